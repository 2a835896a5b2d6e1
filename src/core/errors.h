#pragma once
// The three weights of failure: warnings that the program survives
// (TraceWarning), fatal reports that show a box and end the process with -1
// (ReportFatalError, ReportFatalHResult), and exceptions a caller may catch
// (CGameException, CDXException).
//
// Texts from data or file names are always passed as arguments, never as the
// format: the format attributes let the compiler check every call.
#include <cstdint>
#include <exception>
#include <functional>
#include <string>

#define DM_PRINTF_FORMAT(fmtIndex, firstArg) __attribute__((format(printf, fmtIndex, firstArg)))

// A warning the program survives. Shows nothing; the caller goes on with its
// default or failure value. Tests and diagnostics can observe the formatted
// text through a hook; without one the text is not even formatted.
void TraceWarning(const char* format, ...) DM_PRINTF_FORMAT(1, 2);

using TraceWarningHook = std::function<void(const std::string& text)>;
// Installs a hook and returns the previous one (null for none).
TraceWarningHook SetTraceWarningHook(TraceWarningHook hook);

// Shows the formatted text (at most 1023 characters) in a box with the stop
// icon and ends the process with exit code -1.
[[noreturn]] void ReportFatalError(const char* format, ...) DM_PRINTF_FORMAT(1, 2);
// The same with "%s (0x%.8X) %s" of the message, the code and its error text.
[[noreturn]] void ReportFatalHResult(uint32_t hresult, const char* format, ...) DM_PRINTF_FORMAT(2, 3);

// How fatal reports show their text: the application installs its message box
// (window owner, title caption, GDI flip); until then the platform's message
// box is used with the product name as caption. The handler receives the text
// and the box type and returns the answer.
using FatalMessageBoxHandler = std::function<int(const std::string& text, uint32_t type)>;
FatalMessageBoxHandler SetFatalMessageBoxHandler(FatalMessageBoxHandler handler);

// The readable text of a DirectX result code; never null. Every text ends in a
// line feed.
const char* GetDXErrorText(uint32_t hresult);

// Limit of formatted exception and fatal-report texts, without the terminator.
constexpr size_t kMaxReportText = 1023;

class CGameException : public std::exception {
public:
    explicit CGameException(const char* format, ...) DM_PRINTF_FORMAT(2, 3);
    ~CGameException() override;

    const char* GetMessage() const { return m_message.c_str(); }
    const char* what() const noexcept override { return m_message.c_str(); }

protected:
    CGameException() = default;
    std::string m_message;
};

class CDXException : public CGameException {
public:
    explicit CDXException(const char* format, ...) DM_PRINTF_FORMAT(2, 3);
    CDXException(uint32_t hresult, const char* format, ...) DM_PRINTF_FORMAT(3, 4);

    uint32_t GetResult() const { return m_result; }

private:
    uint32_t m_result = 0;
};

// A one-line description of an animation key; the returned buffer is shared and
// overwritten by the next call (main thread only).
const char* DescribeAnimationKey(uint32_t key);
