#pragma once
// The render lock: one process-wide recursive lock around every surface,
// scene and drawing operation of the graphics device. The main thread, the
// software cursor thread and the loading movie thread take it; a holder may
// take it again.
#include <mutex>

namespace platform {

std::recursive_mutex& RenderLock();

inline void EnterRenderLock() { RenderLock().lock(); }
inline void LeaveRenderLock() { RenderLock().unlock(); }

// Holds the render lock for a scope.
class RenderLockGuard {
public:
    RenderLockGuard() { EnterRenderLock(); }
    ~RenderLockGuard() { LeaveRenderLock(); }
    RenderLockGuard(const RenderLockGuard&) = delete;
    RenderLockGuard& operator=(const RenderLockGuard&) = delete;
};

} // namespace platform
