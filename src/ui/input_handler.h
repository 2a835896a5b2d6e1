#pragma once
// The input part of every widget, screen and listener: twelve input
// operations and the handled flag through which a handler tells the
// dispatcher that it consumed an event. Mouse coordinates are client-area
// pixels; key operations take the virtual key (or character), the repeat
// count and the key flags (bits 0-8 the scan code with the extended bit
// 0x100, bit 0x4000 the key was already down).
#include <cstdint>

class CInterface3D;

class CInputHandler {
public:
    explicit CInputHandler(CInterface3D* owner = nullptr) : m_interface(owner) {}
    virtual ~CInputHandler() = default;
    CInputHandler(const CInputHandler&) = delete;
    CInputHandler& operator=(const CInputHandler&) = delete;

    // Drops any pressed state: the screen was covered or closed, or the input reset.
    virtual void OnCancel() {}
    virtual void OnLButtonDown(uint32_t keys, int32_t x, int32_t y) {
        (void)keys;
        (void)x;
        (void)y;
    }
    virtual void OnLButtonUp(uint32_t keys, int32_t x, int32_t y) {
        (void)keys;
        (void)x;
        (void)y;
    }
    virtual void OnMouseMove(uint32_t keys, int32_t x, int32_t y) {
        (void)keys;
        (void)x;
        (void)y;
    }
    virtual void OnRButtonDown(uint32_t keys, int32_t x, int32_t y) {
        (void)keys;
        (void)x;
        (void)y;
    }
    virtual void OnRButtonUp(uint32_t keys, int32_t x, int32_t y) {
        (void)keys;
        (void)x;
        (void)y;
    }
    // A double click acts as a second press unless a handler says otherwise.
    virtual void OnLButtonDblClk(uint32_t keys, int32_t x, int32_t y) { OnLButtonDown(keys, x, y); }
    virtual void OnRButtonDblClk(uint32_t keys, int32_t x, int32_t y) { OnRButtonDown(keys, x, y); }
    virtual void OnKeyDown(uint32_t key, uint32_t repeat, uint32_t flags) {
        (void)key;
        (void)repeat;
        (void)flags;
    }
    virtual void OnChar(uint32_t code, uint32_t repeat, uint32_t flags) {
        (void)code;
        (void)repeat;
        (void)flags;
    }
    virtual void OnKeyUp(uint32_t key, uint32_t repeat, uint32_t flags) {
        (void)key;
        (void)repeat;
        (void)flags;
    }
    virtual int32_t OnMouseWheel(uint32_t keys, int32_t delta, int32_t x, int32_t y) {
        (void)keys;
        (void)delta;
        (void)x;
        (void)y;
        return 0;
    }

    CInterface3D* GetInterface() const { return m_interface; }
    bool IsHandled() const { return m_handled; }
    void SetHandled(bool handled) { m_handled = handled; }

protected:
    CInterface3D* m_interface;
    bool m_handled = false;
};
