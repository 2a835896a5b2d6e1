// dmcam: camera path files between their readable source form and the
// ".cam" file the camera plays.
//   dmcam build SOURCE FILE   the source into FILE
//   dmcam dump FILE           the file in the source form, to standard output
//
// Source form: one key a line, in the order of its time (world ticks);
// "#" starts a comment.
//   key TIME from X Y Z to X Y Z      the eye at the first point, looking at
//                                     the second, upright
//   key TIME at X Y Z turn W X Y Z    the eye and its orientation as stored
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "client/camera.h"
#include "platform/file.h"

namespace fs = std::filesystem;

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: dmcam build SOURCE FILE\n"
                 "       dmcam dump FILE\n");
    return 2;
}

bool ReadVector(std::istringstream& in, CVector& v) { return static_cast<bool>(in >> v.x >> v.y >> v.z); }

// One "key" line; an error text when it is not one.
std::string ParseKey(std::istringstream& in, SCameraPathKey& key) {
    std::string word;
    if (!(in >> key.time)) return "a key needs its time";
    if (!(in >> word)) return "a key needs \"from\" or \"at\"";
    if (word == "from") {
        CVector to;
        std::string toWord;
        if (!ReadVector(in, key.position) || !(in >> toWord) || toWord != "to" || !ReadVector(in, to))
            return "expected: from X Y Z to X Y Z";
        if (!LookAlongOrientation(to - key.position, key.orientation)) return "the eye and the point it looks at are one";
    } else if (word == "at") {
        std::string turn;
        CQuaternion& q = key.orientation;
        if (!ReadVector(in, key.position) || !(in >> turn) || turn != "turn" || !(in >> q.w >> q.x >> q.y >> q.z))
            return "expected: at X Y Z turn W X Y Z";
    } else {
        return "unknown key form \"" + word + "\"";
    }
    if (in >> word) return "unexpected \"" + word + "\" after the key";
    return {};
}

int Build(const fs::path& source, const fs::path& output) {
    std::string text;
    if (!platform::ReadWholeFile(source, text)) {
        std::fprintf(stderr, "dmcam: cannot read %s\n", source.c_str());
        return 1;
    }
    std::vector<uint8_t> bytes;
    std::istringstream lines(text);
    std::string line;
    float previous = 0.0f;
    for (int number = 1; std::getline(lines, line); ++number) {
        if (const size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream in(line);
        std::string word;
        if (!(in >> word)) continue;
        SCameraPathKey key;
        std::string error = word == "key" ? ParseKey(in, key) : "unknown statement \"" + word + "\"";
        if (error.empty() && !bytes.empty() && key.time < previous) error = "keys must come in the order of their time";
        if (!error.empty()) {
            std::fprintf(stderr, "dmcam: %s:%d: %s\n", source.c_str(), number, error.c_str());
            return 1;
        }
        previous = key.time;
        uint8_t record[CCamera::kPathKeySize] = {};
        EncodeCameraPathKey(key, record);
        bytes.insert(bytes.end(), record, record + sizeof record);
    }
    if (bytes.empty()) {
        std::fprintf(stderr, "dmcam: %s holds no key\n", source.c_str());
        return 1;
    }
    if (!platform::WriteWholeFile(output, bytes.data(), bytes.size())) {
        std::fprintf(stderr, "dmcam: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}

int Dump(const fs::path& path) {
    std::vector<uint8_t> bytes;
    std::vector<SCameraPathKey> keys;
    if (!platform::ReadWholeFile(path, bytes) || !DecodeCameraPath(bytes.data(), bytes.size(), keys)) {
        std::fprintf(stderr, "dmcam: %s is not a readable camera path\n", path.c_str());
        return 1;
    }
    for (const SCameraPathKey& k : keys)
        std::printf("key %.9g at %.9g %.9g %.9g turn %.9g %.9g %.9g %.9g\n", k.time, k.position.x, k.position.y,
                    k.position.z, k.orientation.w, k.orientation.x, k.orientation.y, k.orientation.z);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "build") == 0) return Build(argv[2], argv[3]);
    if (argc == 3 && std::strcmp(argv[1], "dump") == 0) return Dump(argv[2]);
    return Usage();
}
