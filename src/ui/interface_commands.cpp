// The interface commands of the world, the quest notes, the script tutorial
// queue, the status overlay's entry points and the texts of player events.
#include <cctype>
#include <sstream>
#include <vector>

#include "core/text_manager.h"
#include "net/session_services.h"
#include "ui/interface3d.h"
#include "ui/screen.h"
#include "ui/status_overlay.h"
#include "world/game_state_vars.h"

namespace {

// Runs of blanks, tabs and line ends count as one break, so no word is ever empty and blank text
// gives an empty list.
std::vector<std::string> SplitWords(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    std::string word;
    while (in >> word) words.push_back(word);
    return words;
}

// Empty parts inside the text are kept, but one after a final separator is not: at '.', "a..b"
// gives "a", "" and "b", while "a.b." gives "a" and "b".
std::vector<std::string> SplitAt(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) parts.push_back(part);
    return parts;
}

} // namespace

std::string FormatPlayerEventText(CTextManager* texts, int32_t kind, const std::vector<std::string>& arguments) {
    const std::string key = PlayerEventKey(kind);
    std::string text = key;
    if (texts) texts->GetString(key, text);
    // An empty first argument means there is nothing to fill in: the text goes out unformatted,
    // even if later arguments are set.
    if (arguments.empty() || arguments.front().empty()) return text;
    return FormatText(text, arguments);
}

std::string FormatPlayerEventText(CTextManager* texts, int32_t kind, const std::string& argument) {
    return FormatPlayerEventText(texts, kind, argument.empty() ? std::vector<std::string>{} : std::vector{argument});
}

// Zero stands for no argument: 0 becomes an empty string and the text stays unformatted, while 5
// is passed on as "5".
std::string FormatPlayerEventText(CTextManager* texts, int32_t kind, int32_t argument) {
    return FormatPlayerEventText(texts, kind, argument != 0 ? std::to_string(argument) : std::string());
}

void CInterface3D::HandleCommand(const char* text) {
    if (!text) return;
    std::vector<std::string> words = SplitWords(text);
    if (words.empty()) return;
    // Only the command word is lowered; the words after it keep their case. The cast matters
    // because tolower is undefined for negative char values.
    for (char& c : words[0]) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string& command = words[0];
    CScreen* top = GetActiveScreen();
    if ((command == "say" || command == "say_block") && words.size() >= 2) {
        const int32_t speaker = words.size() >= 3 ? MakeNameId(words[2]) : 0;
        if (top) top->OnSay(speaker, command == "say_block" ? 43 : 42, words[1]);
    } else if (command == "tutorial" && words.size() >= 2) {
        m_tutorialQueue.push_back(words[1]);
    } else if (command == "briefing" && words.size() >= 2) {
        if (top) top->OnBriefing(words[1]);
    } else if (command == "autosave") {
        m_autosavePending = true;
    } else if (command == "endofgame") {
        if (top) top->OnEndOfGame(true);
    }
}

void CInterface3D::OnQuestNotify(const std::string& textKey, float progress) {
    if (CScreen* top = GetActiveScreen()) top->OnQuestNotify(textKey, progress);
    // Progress of exactly 1 records the quest, from the third part of the key: "a.b.c.d" leaves
    // "c".
    if (progress != 1.0f) return;
    const std::vector<std::string> parts = SplitAt(textKey, '.');
    if (parts.size() >= 3) m_lastQuest = parts[2];
}

void CInterface3D::ShowScriptTutorial(bool replay) {
    if (!replay) {
        if (m_tutorialQueue.empty()) return;
        m_scriptTutorialPage = m_tutorialQueue.front();
        // The page leaves the queue before the tutorial setting is looked at, so with tutorials
        // off it opens no screen but stays the current page, which a replay can still show.
        m_tutorialQueue.pop_front();
        m_scriptTutorialStep = 0;
    }
    if (m_scriptTutorialPage.empty()) return;
    if (!m_host->IsTutorialOn() && !replay) return;
    if (CScreen* tutorial = m_maker->MakeTutorialScreen(*this, m_scriptTutorialPage, m_scriptTutorialStep, true))
        ActivateScreen(tutorial, true, false);
}

void CInterface3D::AddMessage(const std::string& text) {
    if (m_overlay) m_overlay->AddMessage(text);
}

void CInterface3D::ClearMessages() {
    if (m_overlay && !m_overlay->IsInputActive()) m_overlay->ClearMessages();
}

// True means typing was already under way; the call that starts it answers false, as does one
// without an overlay.
bool CInterface3D::BeginMessageInput() {
    if (!m_overlay) return false;
    if (m_overlay->IsInputActive()) return true;
    m_overlay->BeginInput(true);
    return false;
}

bool CInterface3D::IsMessageInputActive() const { return m_overlay && m_overlay->IsInputActive(); }
