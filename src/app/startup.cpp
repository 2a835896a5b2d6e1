/*
 * Turns the command line's words and the text of the system message file into plain values, which
 * WinMain then applies. The functions change no settings or services and keep no state between
 * calls.
 */
#include "app/startup.h"

#include <cstdlib>

#include "core/string_helpers.h"
#include "platform/paths.h"

namespace {

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

} // namespace

std::vector<std::string> SplitTrimmed(const std::string& text, char separator) {
    CStringArray pieces;
    SplitString(text, pieces, separator);
    return pieces;
}

// "120abc" gives 120 and text that does not start with a number gives 0; values beyond 32 bits are
// clamped to the nearer limit instead of wrapping.
int32_t LeadingInt(const std::string& text) {
    long long v = std::strtoll(text.c_str(), nullptr, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

CommandLineResult ApplyCommandLine(const std::vector<std::string>& words, bool cameraPlaying) {
    CommandLineResult r;
    for (const std::string& word : words) {
        if (word.empty()) continue;
        if (StartsWith(word, "-moviepath_")) {
            r.captureFolder = word.substr(11);
            if (r.captureFolder.empty() || r.captureFolder.back() != '\\') r.captureFolder += '\\';
            r.captureFolderSet = true;
            r.clearCaptureFlag = true;
            continue;
        }
        // With cameraPlaying set, the camera words fall through to the tests below, where "-nocam"
        // and "a.cam" match nothing and are ignored.
        if (!cameraPlaying) {
            if (platform::ToLowerAscii(word) == "-nocam") {
                r.clearNoCamFlag = true;
                continue;
            }
            if (word.find(".cam") != std::string::npos) {
                r.cameraPathFile = word;
                continue;
            }
        }
        // The extension may stand anywhere in the word, and of several words of one kind the last
        // wins.
        if (word.find(".scr") != std::string::npos) {
            r.scriptName = word;
        } else if (word.find(".mob") != std::string::npos) {
            r.objectsName = word;
        } else if (word.find(".mpr") != std::string::npos) {
            r.mapName = word;
        } else if (StartsWith(word, "-benchmark_")) {
            r.benchmark = true;
            r.benchmarkFrames = LeadingInt(word.substr(11));
        } else if (StartsWith(word, "-devicetarget_")) {
            r.deviceTargetSet = true;
            r.deviceTarget = LeadingInt(word.substr(14));
        }
    }
    return r;
}

std::vector<std::string> LoadSystemMessages(const std::string& fileText, bool fileOpened) {
    std::vector<std::string> messages;
    if (fileOpened) messages = SplitTrimmed(fileText, '\n');
    // A file that opens but splits into fewer than three pieces is replaced as well, so indexes 0
    // and 1, which WinMain reads, exist on each path.
    if (messages.size() < 3) {
        messages = {"This Game requires DX7 in order to run!", "Not enough free disk space - play on your own risk!"};
    }
    return messages;
}
