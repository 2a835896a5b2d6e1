// Camera paths: files of 36-byte poses, recorded one key at a time while the
// player moves the camera and played back by interpolating between keys.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "client/camera.h"
#include "platform/file.h"
#include "platform/paths.h"

namespace {

// Puts the lowest byte first whatever the host's byte order: 00 00 80 3F gives 0x3F800000, which
// is 1.0. The bits are copied with memcpy because p may be unaligned and a cast pointer would
// break the aliasing rules.
float LoadFloat(const uint8_t* p) {
    uint32_t bits = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                    static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

void StoreFloat(uint8_t* p, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(bits >> (8 * i));
}

// The native form of a folder and a name given the game's way.
std::filesystem::path InFolder(const std::string& folder, const std::string& name) {
    return std::filesystem::path(platform::ToNativePath(platform::JoinGamePath(folder, name)));
}

// The default recording is moved aside under the next free number: one past
// the highest "camera0NNN" there is.
void MoveDefaultRecordingAside(const std::string& folder) {
    const std::filesystem::path recording = InFolder(folder, "camera.cam");
    if (!platform::FileExists(recording)) return;
    int32_t highest = 0;
    std::error_code error;
    const std::filesystem::path dir = std::filesystem::path(platform::ToNativePath(folder));
    // The error-code forms keep a folder that cannot be listed from throwing; highest then stays 0
    // and the name becomes camera0001.cam.
    for (std::filesystem::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
        const std::string stem = it->path().stem().string();
        const std::string extension = platform::ToLowerAscii(it->path().extension().string());
        if (extension != ".cam" || stem.size() < 7 || platform::ToLowerAscii(stem.substr(0, 7)) != "camera0") continue;
        // Only the last four characters count: "camera0012" gives 12, while "camera0" gives "era0"
        // and is skipped as not all digits. Four digits also keep number at 9999 or below, so it
        // cannot overflow.
        const std::string digits = stem.substr(stem.size() - std::min<size_t>(4, stem.size()));
        int32_t number = 0;
        bool valid = !digits.empty();
        for (char c : digits) {
            if (c < '0' || c > '9') valid = false;
            else number = number * 10 + (c - '0');
        }
        if (valid) highest = std::max(highest, number);
    }
    char name[32];
    std::snprintf(name, sizeof name, "camera%.4d.cam", highest + 1);
    const std::filesystem::path target = InFolder(folder, name);
    // A name that is taken stays taken: the default recording stays where it is.
    if (platform::FileExists(target)) return;
    std::filesystem::rename(recording, target, error);
}

} // namespace

// A size over the limit fails before keys is touched. Bytes after the last whole record are
// ignored: 100 bytes give two keys and leave 28 unread. Empty input succeeds with no keys and
// never reads data.
bool DecodeCameraPath(const uint8_t* data, size_t size, std::vector<SCameraPathKey>& keys) {
    if (static_cast<int64_t>(size) > CCamera::kMaxPathFileSize) return false;
    const size_t count = size / CCamera::kPathKeySize;
    keys.assign(count, SCameraPathKey{});
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = data + i * CCamera::kPathKeySize;
        SCameraPathKey& k = keys[i];
        k.time = LoadFloat(p);
        k.reserved = 0;
        k.position = CVector(LoadFloat(p + 8), LoadFloat(p + 12), LoadFloat(p + 16));
        // The quaternion is stored w first, in the order EncodeCameraPathKey writes it; the two
        // must change together.
        k.orientation = CQuaternion(LoadFloat(p + 20), LoadFloat(p + 24), LoadFloat(p + 28), LoadFloat(p + 32));
    }
    if (count == 0) keys.shrink_to_fit();
    return true;
}

// Bytes 4 to 7 of the record are not written here, so the caller clears them beforehand.
void EncodeCameraPathKey(const SCameraPathKey& key, uint8_t (&record)[CCamera::kPathKeySize]) {
    StoreFloat(record, key.time);
    const CVector& p = key.position;
    const CQuaternion& q = key.orientation;
    const float values[7] = {p.x, p.y, p.z, q.w, q.x, q.y, q.z};
    for (int i = 0; i < 7; ++i) StoreFloat(record + 8 + 4 * i, values[i]);
}

bool CCamera::StartRecording(const std::string& name) {
    if (!platform::IsConfinedPath(name)) return false;
    // This must come before the open below: if name is the default recording, kTruncate would
    // erase the earlier one.
    MoveDefaultRecordingAside(m_recordFolder);
    m_world->SetRecordingSwitch(true);
    const std::filesystem::path path = InFolder(m_recordFolder, name);
    platform::File file;
    if (!file.Open(path, platform::File::kWrite | platform::File::kCreate | platform::File::kTruncate)) return false;
    // The path and the flag are set only once the file has opened, since RecordKey reopens it by
    // this path whenever the flag is on.
    m_pathFile = path.string();
    SetFlags(GetFlags() | kRecording);
    return true;
}

int CCamera::RecordKey(float time) {
    if (!(GetFlags() & kRecording)) return 0;
    platform::File file;
    uint8_t record[kPathKeySize] = {};
    EncodeCameraPathKey({time, 0, LocalPosition(), LocalOrientation()}, record);
    // Each key opens the file again without kTruncate and appends at the end, so earlier keys
    // stay. A short write counts as a failure like any other.
    if (!file.Open(m_pathFile, platform::File::kWrite) || file.Seek(0, platform::File::kEnd) < 0 ||
        file.Write(record, sizeof record) != static_cast<int64_t>(sizeof record)) {
        // A recording that can no longer be written ends.
        StopRecording();
        // StopRecording clears only the flag and the path, so the world's switch is turned off
        // separately.
        m_world->SetRecordingSwitch(false);
        return 0;
    }
    return 1;
}

int CCamera::StopRecording() {
    SetFlags(GetFlags() & ~kRecording);
    m_pathFile.clear();
    return 1;
}

int CCamera::LoadPath(const std::string& name, int32_t count) {
    if (!platform::IsConfinedPath(name)) return 0;
    platform::File file;
    if (!file.Open(InFolder(platform::JoinGamePath(m_workPath, "camera"), name), platform::File::kRead)) return 0;
    const int64_t size = file.Size();
    // Checked before the buffer is allocated, so a failed or oversized file costs no memory.
    if (size < 0 || size > kMaxPathFileSize) return 0;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    // An empty file skips the read and loads as a path without keys, which still answers 1.
    if (size > 0 && file.Read(bytes.data(), bytes.size()) != size) return 0;
    return LoadPathBytes(bytes.data(), bytes.size(), count);
}

int CCamera::LoadPathBytes(const uint8_t* data, size_t size, int32_t count) {
    // Decoding goes into a local list, so a failed load leaves the path held so far as it was.
    std::vector<SCameraPathKey> keys;
    if (!DecodeCameraPath(data, size, keys)) return 0;
    m_keys.swap(keys);
    const int32_t n = static_cast<int32_t>(m_keys.size());
    // count limits how many leading keys are searched for the pause; below 2 or from n upwards
    // there is no search.
    if (count > 1 && count < n) {
        // A long pause at the start: the keys before it take the pose after it.
        for (int32_t i = 1; i < count; ++i) {
            if (m_keys[i].time - m_keys[i - 1].time > kPathGap) {
                // With the pause between keys 2 and 3, keys 0 to 2 take the pose of key 3. Their
                // times stay, so the camera stands still until key 3 is due instead of drifting
                // through the pause. Only the first pause is treated.
                for (int32_t j = 0; j < i; ++j) {
                    m_keys[j].position = m_keys[i].position;
                    m_keys[j].orientation = m_keys[i].orientation;
                }
                break;
            }
        }
    }
    return 1;
}

int CCamera::GoToPathStart() {
    if (m_keys.empty()) return 0;
    SetPose(m_keys[0].position, m_keys[0].orientation);
    return 1;
}

// Answers 1 while the pose lies between two keys and 0 once the path has ended or nothing plays.
// The index is kept between calls and only moves forward, so time is expected to grow from call to
// call.
int CCamera::PlayPath(float time) {
    if (!(GetFlags() & kPlaying) || m_keys.empty()) return 0;
    const int32_t n = static_cast<int32_t>(m_keys.size());
    int32_t& i = m_playIndex;
    if (i < 0) i = 0;
    // A path of one key ends here at once, which also guarantees that key i + 1 exists below.
    if (i >= n - 1) {
        SetPose(m_keys[n - 1].position, m_keys[n - 1].orientation);
        return 0;
    }
    float next = m_keys[i + 1].time + m_playOffset;
    // A slow frame may pass several keys in one call. A time equal to next stays in this segment
    // and gives its end pose.
    while (time > next) {
        ++i;
        if (i >= n - 1) {
            SetPose(m_keys[n - 1].position, m_keys[n - 1].orientation);
            SetFlags(GetFlags() & ~kPlaying);
            return 0;
        }
        next = m_keys[i + 1].time + m_playOffset;
    }
    const float current = m_keys[i].time + m_playOffset;
    // Two keys with the same time would divide by zero. Otherwise f is the share of the segment
    // passed: from 100 to 104, time 101 gives 0.25.
    const float f = next == current ? 0.0f : (time - current) / (next - current);
    const SCameraPathKey& a = m_keys[i];
    const SCameraPathKey& b = m_keys[i + 1];
    SetPose(a.position + (b.position - a.position) * f, CQuaternion::Slerp(f, a.orientation, b.orientation));
    return 1;
}

bool CCamera::StartPlaying(const std::string& name, int32_t count, float now) {
    if (!LoadPath(name, count)) return false;
    PlayFrom(now);
    return true;
}

void CCamera::PlayFrom(float now) {
    SetFlags(GetFlags() | kPlaying);
    m_playIndex = 0;
    // Shifts recorded times onto the caller's clock: with a first key at 50 and now at 200 the
    // offset is 150, so a key at 54 is due at 204.
    m_playOffset = m_keys.empty() ? 0.0f : now - m_keys[0].time;
}
