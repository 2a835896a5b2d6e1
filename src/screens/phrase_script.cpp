/*
 * Reads a talk script one phrase at a time and turns a phrase into the coloured text and the
 * display time a screen needs. After Open, repeated ReadStep calls move one reader forward through
 * the tag lines, gathering what they ask for until a #phrase line closes the step. The tags change
 * nothing here; they are handed to the caller in the step. The text stays in m_text while the
 * reader is open, and Close shuts the reader before clearing it.
 */
#include "screens/phrase_script.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "platform/paths.h"

namespace {

constexpr float kPhrasePi = 3.14159265358979f;
constexpr float kSecondsPerByte = 0.05f;

std::string PhraseLower(const std::string& word) { return platform::ToLowerAscii(word); }

} // namespace

// Text after the digits is ignored and large values are clamped: "3000000000" gives 2147483647.
int32_t ScriptInt(const std::string& word) {
    const long long value = std::strtoll(word.c_str(), nullptr, 10);
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

// An overflow is not clamped as in ScriptInt but read as 0: "1e99" gives 0.
float ScriptFloat(const std::string& word) {
    const float value = std::strtof(word.c_str(), nullptr);
    return std::isfinite(value) ? value : 0.0f;
}

// Five bytes, the last three being raw values: a zero component puts a zero byte inside the
// string, so its length must come from size().
std::string ColourCode(uint8_t red, uint8_t green, uint8_t blue) {
    return std::string{'\x07', 'C', static_cast<char>(red), static_cast<char>(green), static_cast<char>(blue)};
}

std::string ComposePhrase(const std::string& speaker, const std::string& text, bool lips) {
    std::string out = ColourCode(255, 179, 49) + " " + speaker + ":\n";
    out += lips ? ColourCode(228, 215, 167) : ColourCode(168, 168, 168);
    out += " " + text + "\n";
    return out;
}

float PhraseSeconds(const std::string& composed, bool first) {
    // The size includes the speaker and the colour codes: 100 composed bytes stay 5 seconds, or 6
    // as the first phrase.
    return static_cast<float>(composed.size()) * kSecondsPerByte + (first ? 1.0f : 0.0f);
}

bool CPhraseScript::Open(std::string_view text) {
    Close();
    m_text.assign(text.begin(), text.end());
    if (!m_reader.OpenText(m_text.data(), static_cast<int32_t>(m_text.size()))) return false;
    // The title line is the topic list's, never played.
    std::string title;
    m_reader.ReadLine(title, true);
    return true;
}

void CPhraseScript::Close() {
    m_reader.Close();
    m_text.clear();
}

bool CPhraseScript::FollowingPhrase() {
    // The offset is put back so that the next ReadStep still sees the tags before that phrase.
    const int32_t offset = m_reader.GetOffset();
    const bool found = m_reader.FindRecord("#phrase") != 0;
    m_reader.SetOffset(offset);
    return found;
}

bool CPhraseScript::ReadStep(SPhraseStep& out) {
    // Starting from defaults keeps lips, animation and camera from carrying over to the next
    // phrase. Tags after the last phrase are still gathered here, but the result is then false.
    out = SPhraseStep{};
    if (!IsOpen()) return false;
    while (m_reader.FindRecord(nullptr)) {
        CStringArray words;
        m_reader.ReadWords(words, true);
        if (words.empty()) continue;
        const std::string tag = PhraseLower(words[0]);
        if (tag == "#nolips") {
            out.lips = false;
            continue;
        }
        if (words.size() < 2) continue;
        const std::string& name = words[1];
        const int32_t n = words.size() > 2 ? ScriptInt(words[2]) : 0;
        if (tag == "#show") {
            // A slot beyond the int range stays out of the picture table.
            const int32_t slot = n == std::numeric_limits<int32_t>::min() ? -1 : n - 1;
            if (words.size() > 3 && PhraseLower(words[3]) == "weapon")
                out.actions.push_back({SPhraseAction::kShow, name, slot, false});
            out.actions.push_back({SPhraseAction::kShow, name, words.size() == 2 ? -1 : slot, false});
        } else if (tag == "#hide") {
            out.actions.push_back({SPhraseAction::kHide, name, -1, words.size() > 2});
        } else if (tag == "#animation") {
            out.animation = ScriptInt(name);
        } else if (tag == "#camera") {
            // Fewer than five words set the preset alone; an angle of 90 becomes about 1.571
            // radians.
            if (words.size() >= 5) {
                out.customCamera = true;
                out.cameraAngle = ScriptFloat(words[2]) * kPhrasePi / 180.0f;
                out.cameraDistance = ScriptFloat(words[3]);
                out.cameraHeight = ScriptFloat(words[4]);
            }
            out.cameraPreset = ScriptInt(name);
        } else if (tag == "#phrase") {
            out.phraseRead = true;
            out.speaker = name;
            out.speech = std::max(n, 0);
            m_reader.ReadText(out.text, true);
            out.last = !FollowingPhrase();
            return true;
        }
    }
    return false;
}

std::vector<std::string> CPhraseScript::ShownNames(std::string_view text) {
    std::vector<std::string> names;
    CTextManager reader;
    if (!reader.OpenText(text.data(), static_cast<int32_t>(text.size()))) return names;
    while (reader.FindRecord("#show")) {
        CStringArray words;
        reader.ReadWords(words, true);
        if (words.size() >= 2) names.push_back(words[1]);
    }
    return names;
}
