#pragma once
// Ending the process. Tests install a hook (which must not return; it usually
// throws) so that fatal paths can be observed without ending the test run.
#include <functional>

namespace platform {

using ProcessEndHook = std::function<void(int exitCode)>;

// Ends the process with the code: static destructors run (std::exit). When a
// hook is installed it is called first; if it returns, the process still ends.
[[noreturn]] void EndProcess(int exitCode);

// Installs a hook and returns the previous one.
ProcessEndHook SetProcessEndHook(ProcessEndHook hook);

} // namespace platform
