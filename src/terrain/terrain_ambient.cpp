// The ambient sounds: up to three loops for the surfaces that rule the
// sectors around the listener, and now and then a one-shot sound of one of
// them, chosen for the island set and the time of day.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "core/random.h"
#include "terrain/terrain.h"

namespace {

// weight multiplies a sector's count of the material when its ruling one is chosen, so 100 of
// weight 3 beat 299 of weight 1. panLimit bounds the pan on both sides. A chance of 0 rules out
// one-shots but not the loop.
struct SSoundCategory {
    const char* folder;
    float weight;
    int32_t panLimit;
    int32_t chance;  // percent
};

// One row per surface material.
constexpr std::array<SSoundCategory, 16> kCategories = {{
    {"Grass", 1.0f, 30, 6},    {"Ground", 1.0f, 30, 6},  {"Stone", 1.0f, 30, 6},    {"sand", 1.0f, 30, 6},
    {"rock", 1.5f, 100, 4},    {"field", 1.0f, 30, 6},   {"water", 3.0f, 100, 6},   {"road", 3.0f, 30, 6},
    {"", 0.0f, 100, 0},        {"snow", 1.0f, 30, 6},    {"Ice", 3.0f, 30, 6},      {"DryGrass", 1.0f, 30, 6},
    {"SnowBall", 1.0f, 30, 6}, {"lava", 3.0f, 100, 0},   {"swamp", 3.0f, 100, 7},   {"rock", 1.5f, 100, 4},
}};

constexpr int32_t kLoopPriority = 1000;
constexpr int32_t kOneShotPriority = 1;
constexpr float kOneShotNear = 32.0f;
constexpr float kOneShotFar = 48.0f;
constexpr float kJitter = 16.0f;

// "ambient\ISLAND\FOLDER\TIME\N.wav", the one-shot sounds of a time of day.
std::string SoundName(const std::string& island, const char* folder, const char* time, int32_t n) {
    // The precisions keep the name within the buffer: even with full parts and the longest number
    // it has 106 characters.
    char name[160];
    std::snprintf(name, sizeof(name), "ambient\\%.32s\\%.32s\\%.16s\\%i.wav", island.c_str(), folder, time,
                  static_cast<int>(n));
    return name;
}

} // namespace

// The order of the tests matters: once day and night are ruled out, an hour from 6 up can only lie
// between 18 and 22, and the rest between 2 and 6. So 18 is day, 18.5 evening, 22 and 2 night, 4
// morning.
const char* TimeOfDayName(float hour) {
    if (hour >= 6.0f && hour <= 18.0f) return "day";
    if (hour >= 22.0f || hour <= 2.0f) return "night";
    if (hour >= 6.0f) return "evening";
    return "morning";
}

// Probes the files from 1 upwards and stops at the first gap, so 1, 2 and 4 count as 2. The count
// of the day folder also bounds the number drawn at other times of day.
void CTerrain::CountDaySounds() {
    for (size_t m = 0; m < kCategories.size(); ++m) {
        if (m_daySounds[m] >= 0) continue;
        int32_t n = 0;
        while (n < 1000 && m_sound->FindSample(SoundName(m_islandSet, kCategories[m].folder, "day", n + 1)))
            ++n;
        m_daySounds[m] = n;
    }
}

// Clearing the flag keeps Segment from calling UpdateAmbientSounds, which would start the loops
// again at the next tick.
void CTerrain::StopAmbientSounds() {
    m_flags &= ~kTerrainAmbientSounds;
    for (int32_t& handle : m_soundHandles) {
        if (handle >= 0) m_sound->Stop(handle);
        handle = -1;
    }
    m_soundCategories.fill(-1);
}

// Picks one ruling material for each of the 3 x 3 sectors around the listener, adds up their
// strengths by material and keeps the three strongest. Those become the loops, and each may also
// set off a one-shot.
void CTerrain::UpdateAmbientSounds() {
    CVector listener, facing;
    if (!m_loaded || !m_sound->GetListener(listener, facing)) return;
    // Checked before the casts below, because converting a float that does not fit the integer is
    // undefined.
    if (!std::isfinite(listener.x) || !std::isfinite(listener.y) || std::fabs(listener.x) > 1e6f ||
        std::fabs(listener.y) > 1e6f)
        return;
    const int32_t lx = static_cast<int32_t>(std::nearbyint(listener.x)) / kSectorCells;
    const int32_t ly = static_cast<int32_t>(std::nearbyint(listener.y)) / kSectorCells;

    struct SRecord {
        int32_t category = 0;
        float strength = 0.0f;
        int32_t sectors = 0;
        CVector position;
        CVector sum;
    };
    std::array<SRecord, 16> records;
    for (int32_t c = 0; c < 16; ++c) records[static_cast<size_t>(c)].category = c;
    int32_t squareCategory[3][3];
    CVector squareOffset[3][3];
    for (int32_t row = 0; row < 3; ++row) {
        for (int32_t column = 0; column < 3; ++column) {
            // Stays -1 for a sector that is off the map or not ready, so the one-shot draw cannot
            // pick it.
            squareCategory[row][column] = -1;
            const int32_t sx = lx + column - 1, sy = ly + row - 1;
            CTerrainSector* sector = GetSector(sx, sy, kSectorPrepared, true);
            if (!sector) continue;
            const float cx = kSectorCells * (static_cast<float>(sx) + 0.5f);
            const float cy = kSectorCells * (static_cast<float>(sy) + 0.5f);
            const CVector centre(cx, cy, std::max(GetHeight(cx, cy, 0), GetHeight(cx, cy, 1)));
            const CVector o = centre - listener;
            // Starting below zero lets material 0 win when the scores are all 0. The row of weight
            // 0 can therefore not be chosen.
            float best = -1.0f;
            int32_t category = 0;
            for (int32_t m = 0; m < 16; ++m) {
                const float score = static_cast<float>(sector->GetHistogram()[static_cast<size_t>(m)]) *
                                    kCategories[static_cast<size_t>(m)].weight;
                if (score > best) {
                    best = score;
                    category = m;
                }
            }
            const float hearing = kHearing * kHearing;
            // Falls from 100 at the listener to 0 at kHearing and beyond. A centre 24 away gives
            // (2304 - 576) / 2304 * 100 = 75.
            const float w = (hearing - std::min(o.x * o.x + o.y * o.y, hearing)) / hearing * 100.0f;
            SRecord& record = records[static_cast<size_t>(category)];
            record.strength += w * w;
            record.sectors++;
            record.position = o;
            record.sum = record.sum + CVector(w * o.x, w * o.y, w * o.z);
            squareCategory[row][column] = category;
            squareOffset[row][column] = o;
        }
    }
    // Strongest first, so the loop below can stop at the first record too weak to hear. Ties keep
    // the material order, which makes the choice repeatable.
    std::stable_sort(records.begin(), records.end(),
                     [](const SRecord& a, const SRecord& b) { return a.strength > b.strength; });

    struct SKept {
        int32_t category;
        int32_t volume;
        int32_t pan;
    };
    std::array<SKept, 3> kept{};
    int32_t keptCount = 0;
    const char* time = TimeOfDayName(m_sound->GetWorldHour());
    for (const SRecord& record : records) {
        if (keptCount >= 3 || !(record.strength > 0.001f)) break;
        const SSoundCategory& row = kCategories[static_cast<size_t>(record.category)];
        // Only the direction of p counts, as the pan divides by its length.
        const CVector p = record.position + record.sum;
        // The root undoes the squaring of w: one sector at 75 gives 75, two give about 106, capped
        // to 100.
        const int32_t volume = static_cast<int32_t>(std::min(100.0f, std::nearbyint(std::sqrt(record.strength))));
        const float length = std::sqrt(p.x * p.x + p.y * p.y);
        const float q = facing.x * p.x + facing.y * p.y;
        float pan = 0.0f;
        // Also false when p is zero, which avoids dividing by a zero length and leaves the pan
        // centred.
        if (q < length) {
            float a = std::acos(std::clamp(q / length, -1.0f, 1.0f));
            // Folds the rear half onto the front, so 45 and 135 degrees both give a pan of 50 and
            // straight behind gives 0. The sign then turns negative for a direction
            // counterclockwise from the facing.
            if (a > std::numbers::pi_v<float> / 2.0f) a = std::numbers::pi_v<float> - a;
            pan = a * 100.0f / (std::numbers::pi_v<float> / 2.0f);
            if (facing.x * p.y > facing.y * p.x) pan = -pan;
        }
        const float limit = static_cast<float>(row.panLimit);
        const int32_t panValue = static_cast<int32_t>(std::nearbyint(std::clamp(pan, -limit, limit)));

        // The draw is 1 to 100, so a chance of 6 succeeds in about 6 of 100 updates.
        if (static_cast<int32_t>(Random().Next() % 100) + 1 <= row.chance) {
            int32_t r = 0, c = 0;
            // Draws until a sector ruled by this material comes up. It ends because a record has
            // strength only if at least one of the nine sectors added to it.
            do {
                r = static_cast<int32_t>(Random().Next() % 3);
                c = static_cast<int32_t>(Random().Next() % 3);
            } while (squareCategory[r][c] != record.category);
            const int32_t count = m_daySounds[static_cast<size_t>(record.category)];
            if (count > 0) {
                const int32_t n = static_cast<int32_t>(Random().Next() % static_cast<uint32_t>(count)) + 1;
                // The listener plus the offset is the sector's centre; the jitter moves it
                // sideways only and leaves the height.
                CVector at = listener + squareOffset[r][c];
                at.x += Random().Range(-kJitter, kJitter);
                at.y += Random().Range(-kJitter, kJitter);
                m_sound->PlayAt(SoundName(m_islandSet, row.folder, time, n), at,
                                kOneShotPriority, kOneShotNear, kOneShotFar);
            }
        }
        kept[static_cast<size_t>(keptCount++)] = {record.category, volume, panValue};
    }

    // A material that already has a loop keeps its handle and only changes volume and pan, so the
    // sound is not restarted. Taking it empties the old slot, and what remains in the slots
    // afterwards is no longer wanted. If grass, water and road become water, grass and snow, only
    // snow starts and only road stops.
    std::array<int32_t, 3> handles{-1, -1, -1};
    for (int32_t k = 0; k < keptCount; ++k) {
        const SKept& sound = kept[static_cast<size_t>(k)];
        int32_t handle = -1;
        bool taken = false;
        for (size_t slot = 0; slot < 3 && !taken; ++slot) {
            if (m_soundCategories[slot] != sound.category) continue;
            taken = true;
            m_soundCategories[slot] = -1;
            handle = m_soundHandles[slot];
            m_soundHandles[slot] = -1;
            m_sound->SetVolumePan(handle, sound.volume, sound.pan);
        }
        if (!taken) {
            char name[160];
            std::snprintf(name, sizeof(name), "ambient\\%s\\%s\\circle.wav", m_islandSet.c_str(),
                          kCategories[static_cast<size_t>(sound.category)].folder);
            handle = m_sound->PlayLoop(name, kLoopPriority, sound.volume, sound.pan);
        }
        handles[static_cast<size_t>(k)] = handle;
    }
    // Has to run before the new handles are stored, which would overwrite the ones to stop.
    for (size_t slot = 0; slot < 3; ++slot)
        if (m_soundHandles[slot] >= 0) m_sound->Stop(m_soundHandles[slot]);
    for (size_t slot = 0; slot < 3; ++slot) {
        m_soundHandles[slot] = handles[slot];
        m_soundCategories[slot] = slot < static_cast<size_t>(keptCount) ? kept[slot].category : -1;
    }
}
