#pragma once
// The message box of a desktop session: SDL's message box with the buttons,
// icon and default button of the box type. Where no box can be shown (no
// display) it answers like the headless box.
#include "platform/message_box.h"

namespace platform {

class SdlMessageBox final : public MessageBoxService {
public:
    int Show(std::string_view text, std::string_view caption, uint32_t type) override;
};

} // namespace platform
