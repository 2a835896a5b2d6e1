#pragma once
// The status overlay the interface root owns: the latest chat and event
// messages in the top-left corner, each for 20 seconds and at most 12 lines,
// with "^n" colour codes, and the chat input line at the bottom of the
// screen.
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "ui/i3d_surface.h"
#include "ui/widget.h"

class CStatusOverlay : public CWidget {
public:
    static constexpr int32_t kMaxMessages = 12;
    static constexpr uint32_t kLifeMilliseconds = 20000;
    static constexpr int32_t kLineWidth = 780;
    static constexpr size_t kMaxChat = 200;
    static constexpr int32_t kFont = 1;

    struct SMessage {
        std::string plain;
        std::string coded;
        uint32_t time = 0;
        std::unique_ptr<CI3DSurface> surface;
    };

    explicit CStatusOverlay(CInterface3D* owner);
    ~CStatusOverlay() override;

    void AddMessage(const std::string& text);
    void ClearMessages() { m_messages.clear(); }
    void BeginInput(bool active);
    bool IsInputActive() const { return m_input; }
    // Drops the messages older than 20 seconds.
    void Update() override;
    void DrawSurfaces() override;
    void OnKeyDown(uint32_t key, uint32_t repeat, uint32_t flags) override;
    void OnChar(uint32_t code, uint32_t repeat, uint32_t flags) override;

    const std::list<SMessage>& GetMessages() const { return m_messages; }
    const std::string& GetChatText() const { return m_text; }
    int32_t GetCaret() const { return m_caret; }

private:
    void RefreshChatLine();
    int32_t Measure(const std::string& text) const;

    std::list<SMessage> m_messages;
    bool m_input = false;
    std::string m_text;
    int32_t m_caret = 0;
};

// The colour of a "^n" code (GDI colour): bit 0 blue, bit 1 green, bit 2 red.
uint32_t MessageCodeColor(int32_t digit);
// A text with colour codes as segments of plain text and their colours; the
// text starts in white, "^" with anything but a digit 0-7 selects white and
// drops that character.
struct SColoredSegment {
    std::string text;
    uint32_t color;
};
std::vector<SColoredSegment> SplitColorCodes(const std::string& coded);
// Display lines of at most `width` units by a measure of plain text, each
// held as (plain, coded); a line after a colour change starts with its code.
std::vector<std::pair<std::string, std::string>> WrapCodedText(
    const std::string& text, int32_t width, const std::function<int32_t(const std::string&)>& measure);
