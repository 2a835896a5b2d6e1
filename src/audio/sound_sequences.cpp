// The sound manager's sequences (samples played one after another at one
// place) and ambient sets (random samples around a centre).
#include <cmath>

#include "audio/sound_manager.h"

namespace {

// The low eight bits of a handle name its slot, so kSequenceSlots may not exceed 256.
constexpr int32_t kSlotMask = 0xFF;
// The serial sits above the slot bits: slot 3 with serial 2 gives 3 + 2 * 256 = 515, and 515 &
// 0xFF is 3 again.
constexpr int32_t kSerialStep = 256;
// Keeps the division by outerRadius - d in EvaluateAmbient away from zero.
constexpr float kOuterEdge = 0.001f;
constexpr float kMaxStretch = 255.0f;

} // namespace

// A handle counts only while its slot stores exactly the same value. A freed slot holds -1 and a
// reused one has a new serial, so handles of earlier sequences fail here.
bool CSoundManager::ValidSequence(int32_t handle) const {
    const int32_t slot = handle & kSlotMask;
    return handle >= 0 && slot < kSequenceSlots && m_sequences[static_cast<size_t>(slot)].handle == handle;
}

// Leaves `current` and `serial` alone: StopSequence still needs the first afterwards, and the
// second must go on rising so that the next handle differs.
void CSoundManager::FreeSequence(CSoundSequence& sequence) {
    sequence.active = false;
    sequence.handle = -1;
}

// Starts the next sample; false means the sequence is over, and the caller then frees the slot.
// With a callback, `count` tallies the calls made so far and `index` is the last one chosen.
// Without one, `count` is the number of samples still to start and `index` the next in order.
bool CSoundManager::Advance(CSoundSequence& s) {
    const auto count = static_cast<int32_t>(s.names.size());
    if (s.callback) {
        const int32_t started = s.count++;
        // The first call gets index -1 and tally 0. A negative answer ends the sequence; any other
        // is an index into the names, optionally with kLoopFlag.
        const int32_t answer = s.callback(s.index, started);
        if (answer < 0) return false;
        s.index = answer & ~kLoopFlag;
        if (s.index >= count) return false;
        s.current = PlaySound3D(s.names[static_cast<size_t>(s.index)], s.priority, s.position, s.nearDistance,
                                s.farDistance, (answer & kLoopFlag) != 0, false);
        return s.current != -1;
    }
    // A positive count runs down to 0 and ends the sequence, while a negative one is never lowered
    // and goes on without end. It counts samples, not passes: three names with a count of 2 play
    // only the first two.
    if (s.count == 0) return false;
    if (s.random) s.index = static_cast<int32_t>(Random() % static_cast<uint32_t>(count));
    s.current = PlaySound3D(s.names[static_cast<size_t>(s.index)], s.priority, s.position, s.nearDistance,
                            s.farDistance, false, false);
    if (s.current == -1) return false;
    // In order, three names run 0, 1, 2, 0. In random mode the next call overwrites this index.
    s.index = (s.index + 1) % count;
    if (s.count > 0) --s.count;
    return true;
}

int32_t CSoundManager::PlaySequence(const std::vector<std::string>& names, int32_t priority,
                                    const CVector& position, float nearDistance, float farDistance, bool random,
                                    int32_t count, SequenceCallback callback) {
    // Advance takes remainders by the number of names, so an empty list must not get past here.
    if (!m_running || names.empty()) return -1;
    for (int32_t slot = 0; slot < kSequenceSlots; ++slot) {
        CSoundSequence& s = m_sequences[static_cast<size_t>(slot)];
        if (s.active) continue;
        // Raised before the handle is formed, so the handle of the slot's previous sequence no
        // longer matches.
        ++s.serial;
        s.active = true;
        s.handle = slot + s.serial * kSerialStep;
        s.names = names;
        s.position = position;
        s.nearDistance = nearDistance;
        s.farDistance = farDistance;
        s.priority = priority;
        s.random = random;
        s.count = count;
        s.callback = std::move(callback);
        s.current = -1;
        s.index = 0;
        if (s.callback) {
            s.count = 0;
            s.index = -1;
        }
        // The first sample starts at once, so a sequence that cannot begin gives its slot back and
        // never yields a handle.
        if (!Advance(s)) {
            FreeSequence(s);
            return -1;
        }
        return s.handle;
    }
    return -1;
}

void CSoundManager::StepSequences() {
    for (CSoundSequence& s : m_sequences) {
        if (!s.active) continue;
        if (s.current != -1) {
            // A voice still playing holds the sequence back; a finished one is ended before the
            // next sample starts. If no voice is found, the sequence moves on unless the sample is
            // still listed as a looping sound.
            if (SoundVoice* voice = FindVoice(s.current)) {
                if (!voice->done) continue;
                EndVoice(*voice);
            }
            if (FindLoopingSound(s.current)) continue;
        }
        if (!Advance(s)) FreeSequence(s);
    }
}

int CSoundManager::MoveSequence(int32_t handle, const CVector& position) {
    if (!ValidSequence(handle)) return 0;
    CSoundSequence& s = m_sequences[static_cast<size_t>(handle & kSlotMask)];
    // Stored for the samples still to come; MoveSound shifts the one playing now.
    s.position = position;
    MoveSound(s.current, position, s.nearDistance, s.farDistance);
    return 1;
}

int CSoundManager::SetSequenceParams(int32_t handle, const CVector& position, float nearDistance, float farDistance,
                                     int32_t count) {
    if (!ValidSequence(handle)) return 0;
    CSoundSequence& s = m_sequences[static_cast<size_t>(handle & kSlotMask)];
    s.position = position;
    s.nearDistance = nearDistance;
    s.farDistance = farDistance;
    // Without a callback this is how many more samples start after the current one, whereas the
    // count given to PlaySequence includes the first.
    s.count = count;
    MoveSound(s.current, position, nearDistance, farDistance);
    return 1;
}

int32_t CSoundManager::StopSequence(int32_t handle) {
    if (!ValidSequence(handle)) return -1;
    CSoundSequence& s = m_sequences[static_cast<size_t>(handle & kSlotMask)];
    // Freeing first is fine because FreeSequence keeps `current`, which StopSound needs on the
    // next line.
    FreeSequence(s);
    StopSound(s.current);
    s.current = -1;
    return -1;
}

int32_t CSoundManager::StartAmbientSet(const std::vector<std::string>& names, const CVector& position,
                                       float innerRadius, float outerRadius, int32_t shortest, int32_t longest) {
    if (!m_running || names.empty()) return -1;
    for (int32_t slot = 0; slot < kAmbientSlots; ++slot) {
        AmbientSoundSet& a = m_ambient[static_cast<size_t>(slot)];
        if (a.active) continue;
        a.active = true;
        a.names = names;
        a.position = position;
        a.innerRadius = innerRadius;
        a.outerRadius = outerRadius;
        a.shortest = shortest;
        a.longest = longest;
        // The wait counts from now, so a new set must first sit out its shortest wait.
        a.lastTime = Now();
        return slot;
    }
    return -1;
}

// Leaves lastTime as it is, so moving a set does not restart its wait.
void CSoundManager::MoveAmbientSet(int32_t slot, const CVector& position, float innerRadius, float outerRadius,
                                   int32_t shortest, int32_t longest) {
    if (slot < 0 || slot >= kAmbientSlots) return;
    AmbientSoundSet& a = m_ambient[static_cast<size_t>(slot)];
    if (!a.active) return;
    a.position = position;
    a.innerRadius = innerRadius;
    a.outerRadius = outerRadius;
    a.shortest = shortest;
    a.longest = longest;
}

int32_t CSoundManager::StopAmbientSet(int32_t slot) {
    if (slot >= 0 && slot < kAmbientSlots) m_ambient[static_cast<size_t>(slot)] = AmbientSoundSet{};
    return -1;
}

// Decides for each active set whether a sound is due. Distance is measured in x and y only, and it
// affects how often sounds come, not how loud they are.
void CSoundManager::EvaluateAmbient() {
    const uint32_t now = Now();
    for (AmbientSoundSet& a : m_ambient) {
        if (!a.active) continue;
        const float dx = a.position.x - m_listener.x;
        const float dy = a.position.y - m_listener.y;
        const float d = std::sqrt(dx * dx + dy * dy);
        int64_t lo = a.shortest, hi = a.longest;
        // The negated comparisons also send a NaN distance to `continue`.
        if (!(d < a.innerRadius)) {
            if (!(d <= a.outerRadius - kOuterEdge)) continue;
            // Farther out the waits stretch, up to 255 times.
            const float f = (a.outerRadius - a.innerRadius) / (a.outerRadius - d);
            if (!(f <= kMaxStretch)) continue;
            // With radii 10 and 50 and the listener 40 away, f is 40 / 10 = 4, so waits of 1000 to
            // 3000 become 4000 to 12000. At the inner radius f is 1, so the waits change without a
            // jump.
            lo = std::lround(static_cast<float>(a.shortest) * f);
            hi = std::lround(static_cast<float>(a.longest) * f);
        }
        // The unsigned difference survives a wrap of the clock: from 0xFFFFFFF0 to 0x10 is 32.
        const int64_t e = static_cast<uint32_t>(now - a.lastTime);
        if (e < lo) continue;
        if (e < hi) {
            // Within the window each evaluation fires with a chance of 1 in n.
            const auto n = static_cast<uint32_t>((hi - lo) / 100);
            // A window of 2000 gives n = 20. Below 200, n is 0 or 1 and the sound fires at once,
            // which also avoids a remainder by zero. Past `hi` it fires without a draw.
            if (n > 1 && Random() % n != 0) continue;
        }
        a.lastTime = now;
        const auto names = static_cast<uint32_t>(a.names.size());
        const uint32_t index = names > 1 ? Random() % names : 0;
        // Pan falls within 0 to 100 and volume within 50 to 100; the set's position is not passed
        // on.
        const auto pan = static_cast<int32_t>(Random() % 101);
        const auto volume = static_cast<int32_t>(50 + Random() % 51);
        PlaySound(a.names[index], 1, volume, pan, false, false, false, false);
    }
}
