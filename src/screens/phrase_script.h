#pragma once
// The phrase scripts of the briefing talks: a named text ("briefing " + topic)
// whose first line is the topic's title and whose tag lines stage the talk:
// actors and quest item pictures shown and hidden, lips, animations and the
// camera of the next phrase, and the phrases themselves ("#phrase" speaker
// [speech number], then the text up to the next "#").
//
// The script is read forward one phrase at a time: each step gathers the tags
// up to and including the next "#phrase" and the phrase's text. What the tags
// do to the world is the briefing screen's; nothing read here names a file or
// a format: the speech number is a number and names are only compared.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/text_manager.h"

// A "#show" or "#hide" line, in the order read.
struct SPhraseAction {
    enum EKind : int32_t { kShow = 0, kHide = 1 };
    EKind kind = kShow;
    std::string name;
    // Show: the picture slot (n - 1; -1 without a number). Hide: whether a
    // third word asks the actor to run back.
    int32_t slot = -1;
    bool run = false;
};

// What one step of the script holds.
struct SPhraseStep {
    std::vector<SPhraseAction> actions;
    bool lips = true;
    int32_t animation = -1;
    int32_t cameraPreset = -1;
    bool customCamera = false;
    float cameraAngle = 0.0f;  // radians
    float cameraDistance = 0.0f;
    float cameraHeight = 0.0f;
    // A "#phrase" line was read: its speaker, speech file number (0: none)
    // and text exactly as written (line ends included).
    bool phraseRead = false;
    std::string speaker;
    int32_t speech = 0;
    std::string text;
    // No further "#phrase" line follows this step's.
    bool last = true;
};

class CPhraseScript {
public:
    CPhraseScript() = default;
    CPhraseScript(const CPhraseScript&) = delete;
    CPhraseScript& operator=(const CPhraseScript&) = delete;

    // Takes a copy of the script and puts the reader after its title line;
    // false for an empty script.
    bool Open(std::string_view text);
    void Close();
    bool IsOpen() const { return m_reader.IsOpen(); }

    // Reads the tags up to and including the next "#phrase" line and its
    // text. False when the script held no further tag line at all.
    bool ReadStep(SPhraseStep& out);

    // The "#show" names of the whole script in order (lines whose first word
    // is exactly "#show" with a name): the actors a talk stages.
    static std::vector<std::string> ShownNames(std::string_view text);

private:
    bool FollowingPhrase();

    std::string m_text;
    CTextManager m_reader;
};

// The phrase as the text panel and the log show it: the speaker's name in the
// title colour, then the text in the phrase colour (grey without lips).
std::string ComposePhrase(const std::string& speaker, const std::string& text, bool lips);
// Seconds a phrase without speech stays: 0.05 a byte, one more for the first.
float PhraseSeconds(const std::string& composed, bool first);
// The colour code of the text panel's markup.
std::string ColourCode(uint8_t red, uint8_t green, uint8_t blue);
// A decimal word as the scripts read numbers: what does not parse is 0.
int32_t ScriptInt(const std::string& word);
float ScriptFloat(const std::string& word);
