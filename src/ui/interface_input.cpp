// The interface root's input routing: the modifier and button flags, the keys
// that work everywhere (console, screenshot, tutorial), text for the console,
// and everything else to the top screen's input part.
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "core/errors.h"
#include "gfx/d3d_device.h"
#include "gfx/dib.h"
#include "platform/file.h"
#include "ui/interface3d.h"
#include "ui/screen.h"
#include "ui/status_overlay.h"

namespace {

// Scan codes (with the extended bit 0x100).
constexpr uint32_t kScanLeftCtrl = 29, kScanRightCtrl = 285;
constexpr uint32_t kScanLeftShift = 42, kScanRightShift = 54;
constexpr uint32_t kScanLeftAlt = 56, kScanRightAlt = 312;
constexpr uint32_t kScanConsole = 41;
constexpr uint32_t kScanScrollLock = 70;
// The key was already down (auto-repeat).
constexpr uint32_t kKeyWasDown = 0x4000;
// Virtual keys of the modifiers.
constexpr uint32_t kVkShift = 16, kVkControl = 17, kVkAlt = 18;

// The low eight bits are the key and 0x100 marks an extended one, so right Ctrl is 29 + 256 = 285
// and can be told from left Ctrl.
uint32_t ScanCode(uint32_t flags) { return flags & 0x1FF; }

// The number of a "shotNNNN.bmp" name, or -1.
int32_t ShotNumber(const std::string& name) {
    // Twelve characters make the shortest name that fits: "shot", four digits, ".bmp". From
    // "shot0012.bmp" the digits are "0012" and the answer is 12.
    if (name.size() < 12 || name.compare(0, 4, "shot") != 0 || name.compare(name.size() - 4, 4, ".bmp") != 0)
        return -1;
    const std::string digits = name.substr(4, name.size() - 8);
    // Nine digits at most keep the number inside int32_t, so stoi can't overflow and throw.
    if (digits.size() < 4 || digits.size() > 9) return -1;
    for (char c : digits)
        if (!std::isdigit(static_cast<unsigned char>(c))) return -1;
    return std::stoi(digits);
}

// One past the highest screenshot number in the folder (0 when none).
int32_t NextFreeShotNumber(const std::filesystem::path& folder) {
    int32_t next = 0;
    std::error_code ec;
    // A folder that can't be read sets ec and ends the loop, so a missing folder answers 0.
    // ShotNumber's -1 is below any value of next and changes nothing.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const int32_t number = ShotNumber(it->path().filename().string());
        if (number >= next) next = number + 1;
    }
    return next;
}

} // namespace

void CInterface3D::ResetInputState() {
    ClearInputFlags();
    if (CScreen* top = GetActiveScreen()) top->OnCancel();
}

bool CInterface3D::TakeScreenshot() {
    CDXDirectDrawSurface* render = m_device ? m_device->GetRenderSurface() : nullptr;
    if (!render) return false;
    std::unique_ptr<CDib> picture = render->CaptureWholeToDib();
    if (!picture) return false;
    // Earlier shots in the folder are kept: numbering goes on after the highest.
    const std::filesystem::path folder = m_host->GetWorkFolder();
    // The larger of the two is taken so that the number doesn't fall back during a run when
    // earlier pictures are deleted.
    m_shotCounter = std::max(m_shotCounter, NextFreeShotNumber(folder));
    char name[32];
    std::snprintf(name, sizeof name, "shot%.4d.bmp", m_shotCounter);
    // The number is used up even if the file can't be created below, so the next try takes another
    // name.
    ++m_shotCounter;
    platform::File file;
    if (!file.Open(folder / name, platform::File::kWrite | platform::File::kCreate | platform::File::kTruncate)) {
        TraceWarning("CInterface3D::TakeScreenshot.\n Can't create file \"%s\".\n", name);
        return false;
    }
    return picture->Write(file) != 0;
}

void CInterface3D::OnKeyDown(uint32_t key, uint32_t repeat, uint32_t flags) {
    const uint32_t scan = ScanCode(flags);
    bool* modifier = nullptr;
    if (scan == kScanLeftCtrl || scan == kScanRightCtrl) modifier = &m_ctrl;
    else if (scan == kScanLeftShift || scan == kScanRightShift) modifier = &m_shift;
    else if (scan == kScanLeftAlt || scan == kScanRightAlt) modifier = &m_alt;
    if (modifier) {
        // A held modifier repeats; the repeats are dropped here, while its first press sets the
        // flag and still goes on to HandOnKeyDown.
        if (flags & kKeyWasDown) return;
        *modifier = true;
    } else if (scan == kScanConsole) {
        // The key toggles the console and goes no further; the character it produces is dropped in
        // OnChar, so it isn't typed into the console.
        if (m_console) m_console->Show(!m_console->IsVisible());
        return;
    } else if (scan == kScanScrollLock) {
        TakeScreenshot();
        return;
    }
    HandOnKeyDown(key, repeat, flags);
}

// One receiver takes each key: a visible console first, then the overlay's message line in
// multiplayer, then the top screen.
void CInterface3D::HandOnKeyDown(uint32_t key, uint32_t repeat, uint32_t flags) {
    if (m_console && m_console->IsVisible()) {
        m_console->OnKeyDown(key, repeat, flags);
        return;
    }
    if (m_overlay && m_overlay->IsInputActive() && m_host->IsMultiplayer()) {
        m_overlay->OnKeyDown(key, repeat, flags);
        return;
    }
    CScreen* top = GetActiveScreen();
    if (!top) return;
    // The mark is cleared first so that what is read after the call speaks of this key alone. The
    // test for the same top screen comes before IsHandled, so a screen that has gone isn't asked.
    top->SetHandled(false);
    top->OnKeyDown(key, repeat, flags);
    // The screen may have closed or replaced itself: ask the one on top now.
    if (GetActiveScreen() == top && !top->IsHandled() && m_host->GetKeyAction(ScanCode(flags)) == kTutorialAction)
        ShowTutorial(true);
}

void CInterface3D::OnChar(uint32_t code, uint32_t repeat, uint32_t flags) {
    if (ScanCode(flags) == kScanConsole) return;
    if (m_console && m_console->IsVisible()) {
        m_console->OnChar(code, repeat, flags);
        return;
    }
    if (m_overlay && m_overlay->IsInputActive() && m_host->IsMultiplayer()) {
        m_overlay->OnChar(code, repeat, flags);
        return;
    }
    if (CScreen* top = GetActiveScreen()) top->OnChar(code, repeat, flags);
}

void CInterface3D::OnKeyUp(uint32_t key, uint32_t repeat, uint32_t flags) {
    // The flags drop before the console is looked at, so a modifier released while it is open
    // doesn't stay set.
    if (key == kVkShift) m_shift = false;
    else if (key == kVkControl) m_ctrl = false;
    else if (key == kVkAlt) m_alt = false;
    if (m_console && m_console->IsVisible()) {
        m_console->OnKeyUp(key, repeat, flags);
        return;
    }
    if (CScreen* top = GetActiveScreen()) top->OnKeyUp(key, repeat, flags);
}

void CInterface3D::OnMouseMove(uint32_t keys, int32_t x, int32_t y) {
    if (CScreen* top = GetActiveScreen()) top->OnMouseMove(keys, x, y);
}

void CInterface3D::OnLButtonDown(uint32_t keys, int32_t x, int32_t y) {
    m_doubleClick = false;
    if (CScreen* top = GetActiveScreen()) top->OnLButtonDown(keys, x, y);
}

void CInterface3D::OnLButtonUp(uint32_t keys, int32_t x, int32_t y) {
    if (CScreen* top = GetActiveScreen()) top->OnLButtonUp(keys, x, y);
    // Cleared after the screen's handler, so that the screen can still see that this release ends
    // a double click.
    m_doubleClick = false;
}

void CInterface3D::OnLButtonDblClk(uint32_t keys, int32_t x, int32_t y) {
    m_doubleClick = true;
    if (CScreen* top = GetActiveScreen()) top->OnLButtonDblClk(keys, x, y);
}

void CInterface3D::OnRButtonDown(uint32_t keys, int32_t x, int32_t y) {
    m_rightButton = true;
    if (CScreen* top = GetActiveScreen()) top->OnRButtonDown(keys, x, y);
}

void CInterface3D::OnRButtonUp(uint32_t keys, int32_t x, int32_t y) {
    m_rightButton = false;
    if (CScreen* top = GetActiveScreen()) top->OnRButtonUp(keys, x, y);
}

void CInterface3D::OnRButtonDblClk(uint32_t keys, int32_t x, int32_t y) {
    // Windows sends the double-click message in place of the second press, so the flag has to be
    // set here as well as in OnRButtonDown.
    m_rightButton = true;
    if (CScreen* top = GetActiveScreen()) top->OnRButtonDblClk(keys, x, y);
}

int32_t CInterface3D::OnMouseWheel(uint32_t keys, int32_t delta, int32_t x, int32_t y) {
    CScreen* top = GetActiveScreen();
    return top ? top->OnMouseWheel(keys, delta, x, y) : 0;
}
