// dmsound: the generator of the demo's sound packs and music.
//   dmsound build SOURCE ARCHIVE   makes every sound the source list names
//                                  (tools/soundwriter/sound_writer.h) and
//                                  writes them as entries of ARCHIVE
//   dmsound music SCORE MP3        renders a music score
//                                  (tools/soundwriter/score.h) as an MP3 track
//   dmsound cues FOLDER REGISTRY   writes the cue registry of every score
//                                  ("*.score") of FOLDER
// A fault in the source ends with "SOURCE: line N: reason" and exit code 1;
// wrong usage with exit code 2. The same source always gives the same bytes.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file.h"
#include "reswriter/res_writer.h"
#include "soundwriter/score.h"
#include "soundwriter/sound_writer.h"

namespace {

int Fail(const std::string& text) {
    std::fprintf(stderr, "dmsound: %s\n", text.c_str());
    return 1;
}

bool ReadScore(const std::string& path, soundwriter::Score& score, std::string& error) {
    std::string text;
    if (!platform::ReadWholeFile(path, text)) return error = "cannot read " + path, false;
    if (!soundwriter::ParseScore(text, score, error)) return error = path + ": " + error, false;
    return true;
}

int BuildPack(const std::string& source, const std::string& archive) {
    std::string text;
    if (!platform::ReadWholeFile(source, text)) return Fail("cannot read " + source);
    std::vector<reswriter::ArchiveEntry> entries;
    std::string error;
    if (!soundwriter::BuildSoundEntries(text, entries, error)) return Fail(source + ": " + error);
    if (!reswriter::WriteArchive(archive, entries, &error)) return Fail("cannot write " + archive + ": " + error);
    return 0;
}

int BuildMusic(const std::string& source, const std::string& output) {
    soundwriter::Score score;
    std::string error;
    if (!ReadScore(source, score, error)) return Fail(error);
    const std::vector<uint8_t> mp3 = soundwriter::BuildScore(score);
    if (mp3.empty()) return Fail(source + ": the encoder refuses the format");
    if (!platform::WriteWholeFile(output, mp3.data(), mp3.size())) return Fail("cannot write " + output);
    return 0;
}

int BuildCues(const std::string& folder, const std::string& output) {
    std::vector<std::string> scores;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        if (entry.path().extension() == ".score") scores.push_back(entry.path().string());
    if (ec) return Fail("cannot list " + folder);
    std::sort(scores.begin(), scores.end());
    reswriter::RegistryBuilder registry;
    for (const std::string& path : scores) {
        soundwriter::Score score;
        std::string error;
        if (!ReadScore(path, score, error)) return Fail(error);
        soundwriter::AddScoreCues(score, registry);
    }
    const std::vector<uint8_t> image = registry.Build();
    if (!platform::WriteWholeFile(output, image.data(), image.size())) return Fail("cannot write " + output);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string verb = argc == 4 ? argv[1] : "";
    if (verb == "build") return BuildPack(argv[2], argv[3]);
    if (verb == "music") return BuildMusic(argv[2], argv[3]);
    if (verb == "cues") return BuildCues(argv[2], argv[3]);
    std::fputs("usage: dmsound build SOURCE ARCHIVE\n"
               "       dmsound music SCORE MP3\n"
               "       dmsound cues FOLDER REGISTRY\n",
               stderr);
    return 2;
}
