#pragma once
// The developer console: a scrolling text panel with an edit line and a command
// history. This class keeps the console's text, history and edit state and
// reacts to keys; drawing goes through the owner's surface and font services.
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

struct ConsoleRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    bool operator==(const ConsoleRect&) const = default;
};

// What the console needs of the interface that owns it.
class IConsoleOwner {
public:
    virtual ~IConsoleOwner() = default;
    // Scales a rectangle from 800 by 600 interface units to the screen.
    virtual ConsoleRect ScaleRect(const ConsoleRect& r) = 0;
    virtual int32_t GetScreenWidth() = 0;
    virtual int32_t GetScreenHeight() = 0;
    virtual void OnConsoleRectChanged(const ConsoleRect& placed) = 0;
    // Draws the console (output area and edit line) when it is shown.
    virtual void DrawConsole(const class CConsoleWindow& console) = 0;
};

class CConsoleWindow {
public:
    static constexpr int kMaxCommandHistory = 30;
    static constexpr int kDefaultHistoryDepth = 256;

    // Virtual keys and characters the console reacts to.
    static constexpr uint32_t kVkShift = 0x10, kVkControl = 0x11, kVkPrior = 0x21, kVkNext = 0x22, kVkEnd = 0x23,
                              kVkHome = 0x24, kVkLeft = 0x25, kVkUp = 0x26, kVkRight = 0x27, kVkDown = 0x28,
                              kVkDelete = 0x2E;

    using CommandRunner = std::function<void(const std::string& line)>;

    CConsoleWindow(IConsoleOwner* owner, CommandRunner runner);

    void SetRect(const ConsoleRect& rect);
    void Show(bool shown);
    bool IsShown() const { return m_shown; }
    void SetHistoryDepth(int32_t lines);
    void AddText(const std::string& text);
    void OnKeyDown(uint32_t virtualKey);
    void OnKeyUp(uint32_t virtualKey);
    void OnChar(uint32_t character);

    // State read by drawing and tests.
    const std::deque<std::string>& GetLines() const { return m_lines; }
    const std::deque<std::string>& GetCommandHistory() const { return m_history; }
    const std::string& GetEditLine() const { return m_edit; }
    int32_t GetCaret() const { return m_caret; }
    int32_t GetAnchor() const { return m_anchor; }
    int32_t GetScrollOffset() const { return m_scroll; }
    int32_t GetVisibleLines() const { return m_visibleLines; }
    int32_t GetHistoryDepth() const { return m_depth; }
    const ConsoleRect& GetPlacedRect() const { return m_placed; }
    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    // Scroll offset clamped to what the lines allow, as drawing uses it.
    int32_t GetClampedScroll() const;

private:
    void Redraw();
    void DeleteSelection();
    void TrimToDepth();
    void SetEditFromHistory();

    IConsoleOwner* m_owner;
    CommandRunner m_runner;
    std::deque<std::string> m_history;  // newest first
    int32_t m_historyCursor = -1;
    std::string m_edit;
    int32_t m_caret = 0;
    int32_t m_anchor = 0;
    int32_t m_width = 0;
    int32_t m_height = 0;
    ConsoleRect m_requested;
    ConsoleRect m_placed;
    std::deque<std::string> m_lines;  // oldest first
    int32_t m_depth = kDefaultHistoryDepth;
    int32_t m_visibleLines = 0;
    int32_t m_scroll = 0;
    bool m_ctrl = false;
    bool m_shift = false;
    bool m_shown = false;
};

// Splits text at line feeds: pieces trimmed of white space at both ends, empty
// pieces kept, the text after the last line feed counting as a piece.
std::vector<std::string> SplitTrimmedLines(const std::string& text);
