#pragma once
// Message boxes: a text with a caption, an icon and buttons, answering the
// button pressed. The numbers are those of the Win32 message box, which the
// game's code compares against.
#include <cstdint>
#include <string_view>

namespace platform {

// Button sets (low 4 bits of the box type).
constexpr uint32_t MB_OK = 0x0;
constexpr uint32_t MB_OKCANCEL = 0x1;
constexpr uint32_t MB_ABORTRETRYIGNORE = 0x2;
constexpr uint32_t MB_YESNOCANCEL = 0x3;
constexpr uint32_t MB_YESNO = 0x4;
constexpr uint32_t MB_RETRYCANCEL = 0x5;
constexpr uint32_t MB_TYPEMASK = 0xF;
// Icons.
constexpr uint32_t MB_ICONHAND = 0x10;
constexpr uint32_t MB_ICONSTOP = MB_ICONHAND;
constexpr uint32_t MB_ICONERROR = MB_ICONHAND;
constexpr uint32_t MB_ICONQUESTION = 0x20;
constexpr uint32_t MB_ICONEXCLAMATION = 0x30;
constexpr uint32_t MB_ICONWARNING = MB_ICONEXCLAMATION;
constexpr uint32_t MB_ICONASTERISK = 0x40;
constexpr uint32_t MB_ICONINFORMATION = MB_ICONASTERISK;
constexpr uint32_t MB_ICONMASK = 0xF0;
// Default button.
constexpr uint32_t MB_DEFBUTTON1 = 0x000;
constexpr uint32_t MB_DEFBUTTON2 = 0x100;
constexpr uint32_t MB_DEFBUTTON3 = 0x200;
constexpr uint32_t MB_DEFMASK = 0xF00;
// Modality and placement flags are accepted and have no effect here.
constexpr uint32_t MB_APPLMODAL = 0x0000;
constexpr uint32_t MB_SYSTEMMODAL = 0x1000;
constexpr uint32_t MB_TASKMODAL = 0x2000;
constexpr uint32_t MB_SETFOREGROUND = 0x10000;
constexpr uint32_t MB_TOPMOST = 0x40000;

// Answers.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

class MessageBoxService {
public:
    virtual ~MessageBoxService() = default;
    virtual int Show(std::string_view text, std::string_view caption, uint32_t type) = 0;
};

// The answer of the default button of a box type (MB_DEFBUTTONn of its button set).
int DefaultButtonOf(uint32_t type);

// Writes the caption and text to standard error and answers the default button.
class HeadlessMessageBox final : public MessageBoxService {
public:
    int Show(std::string_view text, std::string_view caption, uint32_t type) override;
};

// The process-wide message box (headless unless a window layer installs another).
// SetMessageBoxService with null restores the headless form; the caller keeps
// ownership of what it installs.
MessageBoxService& GetMessageBoxService();
void SetMessageBoxService(MessageBoxService* service);

} // namespace platform
