#pragma once
// The system mouse the software cursor reads: relative motion and buttons as
// a 16-byte state, acquired while the game has the foreground.
#include <cstdint>

#include "core/ref_counted.h"
#include "platform/system_mouse.h"

class CMouseInput : public CRefCounted {
public:
    ~CMouseInput() override { Destroy(); }

    // Starts the mouse and acquires it; every failure is fatal.
    bool Create();
    void Destroy();
    // False when there is no device; a failed acquisition is fatal.
    bool SetAcquired(bool acquired);
    // The state since the last read; zeros when the device cannot be read.
    const platform::MouseState& GetState();

private:
    bool m_created = false;
    platform::MouseState m_state{};
};
