/*
 * Turns printf-style calls into text and sends it to a hook, a message box or an exception.
 * Warnings go to an optional hook and return; fatal reports show a box and end the process;
 * exceptions carry their text to whoever catches them. Both handlers are shared state behind one
 * mutex, copied under the lock and called outside it. The animation key describer stands apart
 * from all this.
 */
#include "core/errors.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <utility>

#include "core/dx_error_table.h"
#include "platform/message_box.h"
#include "platform/process.h"

namespace {

std::mutex g_hookMutex;
TraceWarningHook g_traceHook;
FatalMessageBoxHandler g_fatalBox;

// Formats into a buffer of kMaxReportText + 1 bytes; longer texts are cut.
std::string FormatV(const char* format, va_list args) {
    char buffer[kMaxReportText + 1];
    // vsnprintf returns the length the whole text would have had, so a cut text still gives a
    // positive n. A negative value means failure and yields an empty string.
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    if (n < 0) return {};
    return std::string(buffer);
}

std::string ComposeHResult(const std::string& message, uint32_t hresult) {
    char buffer[kMaxReportText + 1];
    // The joined line has the same 1023-character limit, so a message that already fills it leaves
    // no room for the code and its text.
    std::snprintf(buffer, sizeof buffer, "%s (0x%.8X) %s", message.c_str(), hresult, GetDXErrorText(hresult));
    return std::string(buffer);
}

[[noreturn]] void ShowFatalAndEnd(const std::string& text) {
    FatalMessageBoxHandler handler;
    {
        // Copying the handler lets it run unlocked, so it may itself trace or install handlers
        // without deadlock.
        std::lock_guard lock(g_hookMutex);
        handler = g_fatalBox;
    }
    if (handler) {
        handler(text, platform::MB_ICONHAND);
    } else {
        platform::GetMessageBoxService().Show(text, "Duskmoor", platform::MB_ICONHAND);
    }
    platform::EndProcess(-1);
}

} // namespace

void TraceWarning(const char* format, ...) {
    TraceWarningHook hook;
    {
        std::lock_guard lock(g_hookMutex);
        hook = g_traceHook;
    }
    if (!hook) return;
    va_list args;
    va_start(args, format);
    std::string text = FormatV(format, args);
    va_end(args);
    hook(text);
}

TraceWarningHook SetTraceWarningHook(TraceWarningHook hook) {
    std::lock_guard lock(g_hookMutex);
    return std::exchange(g_traceHook, std::move(hook));
}

FatalMessageBoxHandler SetFatalMessageBoxHandler(FatalMessageBoxHandler handler) {
    std::lock_guard lock(g_hookMutex);
    return std::exchange(g_fatalBox, std::move(handler));
}

void ReportFatalError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = FormatV(format, args);
    va_end(args);
    ShowFatalAndEnd(text);
}

void ReportFatalHResult(uint32_t hresult, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string message = FormatV(format, args);
    va_end(args);
    ShowFatalAndEnd(ComposeHResult(message, hresult));
}

const char* GetDXErrorText(uint32_t hresult) {
    if (hresult == 0) return "No error.\n";
    if (const char* text = dx_errors::Lookup(hresult)) return text;
    return "Unrecognized error value.\n";
}

CGameException::CGameException(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // Formatted at once because the arguments do not outlive the call; what() then points into
    // m_message.
    m_message = FormatV(format, args);
    va_end(args);
}

CGameException::~CGameException() = default;

// A variadic list cannot be handed on to the base's variadic constructor, so the protected default
// one runs and the text is set here. The result code stays 0.
CDXException::CDXException(const char* format, ...) {
    va_list args;
    va_start(args, format);
    m_message = FormatV(format, args);
    va_end(args);
}

CDXException::CDXException(uint32_t hresult, const char* format, ...) : m_result(hresult) {
    va_list args;
    va_start(args, format);
    std::string message = FormatV(format, args);
    va_end(args);
    m_message = ComposeHResult(message, hresult);
}

// Each part of the key is masked out in turn: weapons in bits 0 to 6, state in 15 to 17, action in
// 18 to 21, modifier in 22 to 29, stage in 30 and 31. For example 0x40590001 gives "State Attack.
// Action Idle. Modifier Stay. Stage Start. Weapons: sword, ".
const char* DescribeAnimationKey(uint32_t key) {
    static std::string buffer;
    std::string& out = buffer;
    out.clear();

    // The mask includes bit 15, which no named state uses, so a key with that bit set is unknown.
    switch (key & 0x00038000u) {
    case 0x00000: out += "State Neutral."; break;
    case 0x10000: out += "State Attack."; break;
    case 0x20000: out += "State Warry."; break;
    case 0x30000: out += "State Lie."; break;
    default: out += "State Unknown."; break;
    }

    const uint32_t action = key & 0x003C0000u;
    switch (action) {
    case 0x040000: out += " Action Special."; break;
    case 0x080000: out += " Action Attack."; break;
    case 0x0C0000: out += " Action Cast."; break;
    case 0x100000: out += " Action Run."; break;
    case 0x140000: out += " Action Walk."; break;
    case 0x180000: out += " Action Idle."; break;
    case 0x1C0000: out += " Action Death."; break;
    case 0x200000: out += " Action Suffer."; break;
    case 0x240000: out += " Action Cross."; break;
    default: out += " Action Unknown."; break;
    }

    const uint32_t modifier = key & 0x3FC00000u;
    // What the modifier means depends on the action; run and walk add nothing.
    switch (action) {
    case 0x080000:
    case 0x0C0000:
    case 0x200000:
    case 0x1C0000:
        if (modifier != 0) out += " has directions :).";
        break;
    case 0x180000:
        if (modifier == 0x400000) out += " Modifier Stay.";
        else if (modifier == 0x800000) out += " Modifier LookAround.";
        else out += " Modifier Unknown.";
        break;
    case 0x240000:
        if (modifier == 0x400000) out += " Modifier cross-to-neutral.";
        else if (modifier == 0x800000) out += " Modifier cross-to-attack.";
        else if (modifier == 0xC00000) out += " Modifier cross-to-warry.";
        else if (modifier == 0x1000000) out += " Modifier cross-to-lie.";
        break;
    case 0x040000:
        if (modifier != 0) {
            char number[32];
            // Shifting by 22 brings the modifier down to a plain number: 0xC00000 becomes 3.
            std::snprintf(number, sizeof number, " Modifier Special%u", modifier >> 22);
            out += number;
        }
        break;
    default:
        break;
    }

    switch (key & 0xC0000000u) {
    case 0x00000000: out += " Stage Unique."; break;
    case 0x40000000: out += " Stage Start."; break;
    case 0x80000000: out += " Stage Cycle."; break;
    default: out += " Stage End."; break;
    }

    out += " Weapons: ";
    static const char* const kWeapons[] = {"sword, ", "axe, ", "dagger, ", "spear, ", "hammer, ", "bow, ", "crossbow"};
    for (int bit = 0; bit < 7; ++bit) {
        if (key & (1u << bit)) out += kWeapons[bit];
    }
    return out.c_str();
}
