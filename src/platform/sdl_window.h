#pragma once
// The SDL backend of the game window: an SDL window (in full screen a
// borderless window over the whole display, also in SDL's desktop full-screen
// mode), events translated into window messages, and the visible surface
// shown through a streaming texture in the surface's format, scaled to the
// window's real size whenever it changes; mouse positions are scaled back.
// Surfaces presented from another thread (the software cursor) are copied and
// shown by the owning thread's next message pump. A pointer picture becomes
// SDL's colour cursor, scaled as the frames are, which the system moves with
// the mouse between frames.
#include <memory>

#include "platform/window.h"

namespace platform {

std::unique_ptr<Window> CreateSdlWindow();

} // namespace platform
