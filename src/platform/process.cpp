/*
 * Ends the process through std::exit, first calling a replaceable hook guarded by g_mutex.
 */
#include "platform/process.h"

#include <cstdlib>
#include <mutex>
#include <utility>

namespace platform {

namespace {
std::mutex g_mutex;
ProcessEndHook g_hook;
} // namespace

void EndProcess(int exitCode) {
    ProcessEndHook hook;
    {
        std::lock_guard lock(g_mutex);
        // Copied so that the hook runs unlocked and may itself call SetProcessEndHook without
        // deadlocking.
        hook = g_hook;
    }
    if (hook) hook(exitCode);
    std::exit(exitCode);
}

ProcessEndHook SetProcessEndHook(ProcessEndHook hook) {
    std::lock_guard lock(g_mutex);
    return std::exchange(g_hook, std::move(hook));
}

} // namespace platform
