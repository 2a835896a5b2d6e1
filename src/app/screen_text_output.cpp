/*
 * Keeps named text values and a clamped rectangle for them, and has the owner draw the overlay
 * when it is shown and at intervals while Update is called. Create stores the owner before placing
 * the rectangle, since scaling and screen size come from it. Changing a value draws nothing at
 * once; a later redraw shows it.
 */
#include "app/screen_text_output.h"

#include <algorithm>

#include "platform/clock.h"

void CScreenTextOutput::Create(ITextOverlayOwner* owner) {
    m_owner = owner;
    SetRect({10, 10, 290, 290});
}

void CScreenTextOutput::SetText(const std::string& key, const std::string& value) { m_entries[key] = value; }

void CScreenTextOutput::RemoveText(const std::string& key) { m_entries.erase(key); }

void CScreenTextOutput::SetRect(const ConsoleRect& rect) {
    m_requested = rect;
    ConsoleRect scaled = m_owner ? m_owner->ScaleRect(rect) : rect;
    int32_t screenW = m_owner ? m_owner->GetScreenWidth() : 800;
    int32_t screenH = m_owner ? m_owner->GetScreenHeight() : 600;
    // The minimum is applied first, so a screen narrower than 100 still limits the width.
    int32_t w = std::min(std::max(scaled.right - scaled.left, 100), screenW);
    int32_t h = std::min(std::max(scaled.bottom - scaled.top, 15), screenH);
    m_placed = {scaled.left, scaled.top, scaled.left + w, scaled.top + h};
    if (m_shown) {
        Show(false);
        Show(true);
    }
}

void CScreenTextOutput::Show(bool shown) {
    m_shown = shown;
    if (shown) {
        m_lastDraw = platform::TimeGetTime();
        Draw();
    }
}

void CScreenTextOutput::Update() {
    if (!m_shown) return;
    uint32_t now = platform::TimeGetTime();
    // Unsigned subtraction survives the clock's wrap: from 0xFFFFFF00 to 0x100 counts as 512 ms
    // and redraws.
    if (now - m_lastDraw > kRedrawInterval) {
        m_lastDraw = now;
        Draw();
    }
}

void CScreenTextOutput::Draw() {
    if (m_owner) m_owner->DrawOverlay(*this);
}

CScreenTextOutput& GetScreenTextOutput() {
    static CScreenTextOutput overlay;
    return overlay;
}
