#pragma once
// The modal question box: a title, a message (or a one-line text field) and
// OK, Cancel or both. The opener gives a base code in the high bits and reads
// the answer in its own OnCommand: base | 1 for OK, base | 2 for Cancel. The
// base kQuitBase makes the quit box, whose OK plays the exit movie and ends
// the program instead of answering.
#include <cstdint>
#include <string>

#include "ui/screen.h"

class CEditBox;
class IScreenServices;

class CMessageBox : public CScreen {
public:
    // Flag bits.
    static constexpr int32_t kOk = 1;
    static constexpr int32_t kCancel = 2;
    static constexpr int32_t kTextField = 4;
    static constexpr int32_t kQuitBase = static_cast<int32_t>(0xFFFF0000u);
    // The most characters the text field takes; the caller's buffer holds one more.
    static constexpr int32_t kFieldLength = 50;
    // Tooltips of the two buttons.
    static constexpr int32_t kOkTip = 50100;
    static constexpr int32_t kCancelTip = 50101;
    // Layout: the box is centred on this height and its surface spans these rows.
    static constexpr int32_t kCentreSpan = 550;
    static constexpr int32_t kButtonWidth = 74;

    // `textKey` is the message's key, or with kTextField the caller's buffer
    // (at least kFieldLength + 1 bytes), shown first and overwritten on OK.
    CMessageBox(CInterface3D* owner, IScreenServices& services, const std::string& titleKey, const char* textKey,
                int32_t base, int32_t flags, uint32_t format);

    void Build() override;
    void Close() override;
    void OnLButtonDown(uint32_t keys, int32_t x, int32_t y) override;
    void OnKeyDown(uint32_t key, uint32_t repeat, uint32_t flags) override;

    const std::string& GetTitle() const { return m_title; }
    const std::string& GetMessage() const { return m_message; }
    // Replaces the question before the box is built (a text filled in by
    // its opener).
    void SetMessage(const std::string& message) { m_message = message; }
    int32_t GetBase() const { return m_base; }
    int32_t GetFlags() const { return m_flags; }
    // The box's top and height in layout units, known after Build.
    int32_t GetTop() const { return m_top; }
    int32_t GetHeight() const { return m_height; }
    CEditBox* GetTextField() const { return m_field; }

protected:
    // OK as the player gives it (click or Enter), and Cancel.
    virtual void Accept();
    void Decline();
    // The two buttons' figures, hit regions 0 and 1, for a box ending at `bottom`.
    void AddButtons(int32_t bottom);
    // The dark background and its frame around (200, top)-(600, bottom).
    void AddBackground(int32_t top, int32_t bottom);

    IScreenServices& m_services;
    std::string m_title;
    std::string m_message;
    int32_t m_base;
    int32_t m_flags;
    uint32_t m_format;
    CEditBox* m_field = nullptr;
    char* m_buffer = nullptr;
    int32_t m_top = 0;
    int32_t m_height = 0;
};

// Plays the exit movie (keys do not end it) and asks the program to end with 0.
void PlayExitAndQuit(IScreenServices& services);
