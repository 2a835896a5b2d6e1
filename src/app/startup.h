#pragma once
// What the command line and the system-message file give the start-up.
#include <cstdint>
#include <string>
#include <vector>

struct CommandLineResult {
    std::string cameraPathFile = ".\\camera.cam";
    std::string scriptName;
    std::string objectsName;
    std::string mapName;
    std::string captureFolder = ".\\capture\\";
    bool captureFolderSet = false;
    bool clearNoCamFlag = false;       // "-nocam"
    bool clearCaptureFlag = false;     // "-moviepath_"
    bool benchmark = false;            // "-benchmark_": frames in benchmarkFrames
    int32_t benchmarkFrames = 0;
    bool deviceTargetSet = false;      // "-devicetarget_"
    int32_t deviceTarget = 0;
};

// Splits text at a separator: pieces trimmed of white space at both ends,
// empty pieces kept, the text after the last separator counting as a piece.
std::vector<std::string> SplitTrimmed(const std::string& text, char separator);

// Applies the command-line rules to each word in order; cameraPlaying is the
// world client's "playing a camera path" flag, which shields camera words.
CommandLineResult ApplyCommandLine(const std::vector<std::string>& words, bool cameraPlaying);

// The system messages: the lines of the file when it has at least three
// pieces, else the two built-in texts.
std::vector<std::string> LoadSystemMessages(const std::string& fileText, bool fileOpened);

// The C library's decimal conversion: leading blanks, sign, leading digits;
// no digits give 0; values beyond 32 bits saturate.
int32_t LeadingInt(const std::string& text);
