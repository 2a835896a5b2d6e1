/*
 * Lays out a question box around its measured texts and turns a click or key into one answer code
 * for the opener. Build measures first, because the height decides where the texts, field,
 * background and buttons go. The buttons are known afterwards only by hit region index, 0 for OK
 * and 1 for Cancel. Clicks and keys both end in Accept or Decline, which close the screen with the
 * base code and the answer bit.
 */
#include "screens/message_box.h"

#include <cstring>

#include "platform/device_context.h"
#include "platform/window_messages.h"
#include "screens/screen_services.h"
#include "screens/screen_texts.h"
#include "ui/controls.h"
#include "ui/i3d_figure.h"
#include "ui/i3d_surface.h"
#include "ui/interface3d.h"

namespace {

constexpr float kBoxDepth = 3.0f;
constexpr float kBoxScale = 100.0f;
constexpr float kFrameThickness = 5.0f;
constexpr uint32_t kBoxTitleColor = 0x31B3FF;
constexpr uint32_t kBoxTextColor = 0xA7D7E4;
// The surface the texts are drawn into, in layout units.
constexpr platform::Rect kSurface{200, 50, 600, 500};

} // namespace

void PlayExitAndQuit(IScreenServices& services) {
    // The movie is modal, so the quit request is made only after it has ended.
    services.PlayMovieModal("Movies\\Exit.bik", false, true, true);
    services.RequestQuit(0);
}

CMessageBox::CMessageBox(CInterface3D* owner, IScreenServices& services, const std::string& titleKey,
                         const char* textKey, int32_t base, int32_t flags, uint32_t format)
    : CScreen(owner), m_services(services), m_base(base), m_flags(flags), m_format(format) {
    m_title = LookUpText(owner, titleKey);
    if (flags & kTextField)
        m_buffer = const_cast<char*>(textKey);
    else
        m_message = LookUpText(owner, textKey ? textKey : "");
}

void CMessageBox::Build() {
    SetRect(0, 0, 800, 600);
    AddTexture("saveload", 3);
    const int32_t font = m_base == kQuitBase ? 1 : 2;
    auto* surface = AddSurface(new CI3DSurface(m_interface, kSurface, CI3DSurface::kColorKeyed));
    CI3DSurfaceDC dc{*surface};
    surface->Clear();
    // DT_CALCRECT makes the first calls measure without drawing; their results are the text
    // heights.
    const uint32_t measure = platform::DT_CALCRECT | platform::DT_WORDBREAK | platform::DT_CENTER;
    const int32_t h1 = surface->DrawText(m_title, {15, 0, 385, 200}, 2, kBoxTitleColor, measure, false);
    const int32_t h2 = (m_flags & kTextField) ? m_interface->MeasureText("A", font).cy
                                              : surface->DrawText(m_message, {15, 0, 385, 400}, font, kBoxTextColor,
                                                                  measure, false);
    // The 60 units are 15 above the title, 15 between title and message and 30 below. With h1 = 20
    // and h2 = 40 the height is 120, the top (550 - 120) / 2 = 215 and the bottom 335.
    m_height = h1 + h2 + 60;
    m_top = (kCentreSpan - m_height) / 2;
    const int32_t bottom = m_top + m_height;
    // Text rows count from the surface's top at 50, so m_top - 35 is 15 units below the box's top.
    // In the same way, the message's m_top + h1 - 20 matches the field's m_top + h1 + 30.
    surface->DrawText(m_title, {15, m_top - 35, 385, 450}, 2, kBoxTitleColor,
                      platform::DT_CENTER | platform::DT_WORDBREAK, true);
    if (m_flags & kTextField) {
        m_field = new CEditBox(m_interface, 215, m_top + h1 + 30, 585, m_top + h1 + h2 + 30);
        m_field->SetStyle(15, false, font, kFieldLength, kBoxTextColor, kBoxTitleColor);
        if (m_buffer) m_field->SetText(m_buffer);
        AddChild(m_field);
    } else {
        surface->DrawText(m_message, {15, m_top + h1 - 20, 385, 450}, font, kBoxTextColor,
                          m_format | platform::DT_WORDBREAK, true);
    }
    AddBackground(m_top, bottom);
    AddButtons(bottom);
}

void CMessageBox::AddBackground(int32_t top, int32_t bottom) {
    if (CI3DFigure* back = AddFigure(std::string())) {
        back->CreateRect(kBoxDepth, kBoxScale, 200, static_cast<float>(top), 600, static_cast<float>(bottom), 0, 0, 0, 0);
        back->SetTexture(nullptr);
        // Black at alpha 0xA0, so the picture behind shows through dimmed.
        back->SetColor(0xA0000000);
    }
    if (CI3DFigure* frame = AddFigure(std::string()))
        frame->CreateBorder(kBoxDepth, kBoxScale, 195, static_cast<float>(top - 5), 605, static_cast<float>(bottom + 5),
                            kFrameThickness, 2, 254, 180, 249);
}

void CMessageBox::AddButtons(int32_t bottom) {
    const float top = static_cast<float>(bottom + 26);
    const float low = static_cast<float>(bottom + 74);
    auto button = [&](int32_t left, int32_t u0, int32_t u1) {
        if (CI3DFigure* figure = AddFigure(std::string()))
            figure->CreateRect(kBoxDepth, kBoxScale, static_cast<float>(left), top, static_cast<float>(left + kButtonWidth),
                               low, u0, 2, u1, 50);
        // The region is added even when the figure could not be made, so the indices stay in step
        // with the answers.
        CHitRegion* region = AddHitRegion();
        region->SetRect(left, bottom + 26, left + kButtonWidth, bottom + 74);
        return region;
    };
    // The mask drops kTextField: flags 5 give a text field with OK alone.
    switch (m_flags & 3) {
    case 3:
        button(263, 81, 155)->SetTip(kOkTip, 1, 0);
        button(463, 160, 234)->SetTip(kCancelTip, 1, 0);
        break;
    case 1:
        button(363, 81, 155)->SetTip(kOkTip, 1, 0);
        break;
    default:
        // Holds index 0, so that Cancel keeps index 1 for OnLButtonDown.
        AddHitRegion();  // an OK region that nothing hits
        button(363, 160, 234)->SetTip(kCancelTip, 1, 0);
        break;
    }
}

void CMessageBox::Close() {
    ClearHitRegions();
    ClearSurfaces();
    ClearFigures();
    ClearTextures();
}

void CMessageBox::Accept() {
    // The quit box stays open and sends no answer code.
    if (m_base == kQuitBase) {
        PlayExitAndQuit(m_services);
        return;
    }
    m_interface->PlaySound("buttons\\messbox\\ok.wav", false);
    if (m_field && m_buffer) {
        const std::string& text = m_field->GetText();
        // At most 50 characters are copied, so the terminator lands at index 50 at the latest, the
        // last byte of a 51-byte buffer. The copy comes before CloseScreen, so the text is in
        // place when the opener gets its answer.
        const size_t n = std::min<size_t>(text.size(), kFieldLength);
        std::memcpy(m_buffer, text.data(), n);
        m_buffer[n] = '\0';
    }
    // The answer is ORed in, so the opener's base must leave the low bits clear: 0x20000 gives
    // 0x20001.
    m_interface->CloseScreen(m_base | kOk);
}

void CMessageBox::Decline() {
    m_interface->PlaySound("buttons\\messbox\\cancel.wav", false);
    m_interface->CloseScreen(m_base | kCancel);
}

void CMessageBox::OnLButtonDown(uint32_t keys, int32_t x, int32_t y) {
    CScreen::OnLButtonDown(keys, x, y);
    switch (HitTest(x, y)) {
    case 0:
        Accept();
        break;
    case 1:
        Decline();
        break;
    default:
        break;
    }
}

void CMessageBox::OnKeyDown(uint32_t key, uint32_t repeat, uint32_t flags) {
    CScreen::OnKeyDown(key, repeat, flags);
    // A key already used by the base class must not answer the box as well.
    if (IsHandled()) return;
    // Enter and Escape do not look at the flags: a box that shows only OK can still answer Cancel,
    // and the opener must expect it.
    if (key == platform::VK_RETURN) {
        Accept();
        SetHandled(true);
    } else if (key == platform::VK_ESCAPE) {
        Decline();
        SetHandled(true);
    }
}
