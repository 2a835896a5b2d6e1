#pragma once
// The tooltip of a hit region: a small framed box of text lines that shows
// near the mouse once it has rested over the region for "ToolTip Time"
// seconds and goes in the frame the mouse leaves. The first line may carry
// the name of the key bound to an action, as "  ( key )".
#include <cstdint>
#include <string>
#include <vector>

#include "ui/widget.h"

class CTextLabel : public CWidget {
public:
    // States: hidden, waiting (the delay runs), appearing, leaving, shown.
    enum : int32_t { kHidden = 0, kWaiting = 1, kAppearing = 2, kLeaving = 3, kShown = 4 };
    static constexpr uint32_t kFillColor = 0x1C2B;
    static constexpr uint32_t kHighlightColor = 0x31B3FF;
    static constexpr uint32_t kTextColor = 0xA7D7E4;

    // Splits the text at line feeds and measures the box in font 0.
    CTextLabel(CInterface3D* owner, CHitRegion* region, const std::string& text, int32_t highlighted,
               int32_t action);

    // A new text (not empty) redraws; the box keeps its size.
    void SetText(const std::string& text);
    // One step of the state machine with the mouse at the layout point.
    void Update(int32_t x, int32_t y);
    using CWidget::Update;
    // Nothing while hidden or waiting.
    bool Draw(CD3DVisualizator* renderer) override;
    void DrawSurfaces() override;

    int32_t GetState() const { return m_state; }
    void SetState(int32_t state) { m_state = state; }
    float GetTimer() const { return m_timer; }
    const std::vector<std::string>& GetLines() const { return m_lines; }
    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    int32_t GetLineStep() const { return m_step; }
    const std::string& GetAnnotation() const { return m_annotation; }
    // The box's layout rectangle while shown.
    const platform::Rect& GetBox() const { return m_box; }
    CHitRegion* GetRegion() const { return m_region; }

private:
    void Redraw();
    std::string FirstLine() const;

    std::vector<std::string> m_lines;
    int32_t m_step = 0;
    int32_t m_annotationWidth = 0;
    int32_t m_highlighted = 0;
    int32_t m_action = 0;
    std::string m_annotation;
    CHitRegion* m_region;
    int32_t m_width = 0;
    int32_t m_height = 0;
    float m_timer = 0.0f;
    int32_t m_state = kHidden;
    platform::Rect m_box;
};

// The text split at line feeds (an empty text has no lines).
std::vector<std::string> SplitLabelLines(const std::string& text);
