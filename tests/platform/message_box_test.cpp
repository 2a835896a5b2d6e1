/*
 * Checks which answer a message box gives by default for its type flags, that the service in use
 * here gives that answer without a user and writes title and text to standard error, and that a
 * hook sees the code of a process end.
 */
#include "platform/message_box.h"

#include <gtest/gtest.h>

#include "platform/process.h"

using namespace platform;

TEST(MessageBox, DefaultButtons) {
    struct Case {
        uint32_t type;
        int answer;
    } cases[] = {
        {MB_OK, IDOK},
        {MB_OKCANCEL, IDOK},
        {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
        {MB_YESNO | MB_ICONQUESTION, IDYES},
        {MB_YESNO | MB_DEFBUTTON2, IDNO},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
        {MB_RETRYCANCEL, IDRETRY},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, IDIGNORE},
    };
    for (const auto& c : cases) EXPECT_EQ(DefaultButtonOf(c.type), c.answer) << c.type;
}

TEST(MessageBox, HeadlessWritesToStandardError) {
    ::testing::internal::CaptureStderr();
    int answer = GetMessageBoxService().Show("disk is full", "Warning", MB_OKCANCEL | MB_ICONWARNING);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer, IDOK);
    EXPECT_NE(err.find("Warning"), std::string::npos);
    EXPECT_NE(err.find("disk is full"), std::string::npos);
}

TEST(ProcessEnd, HookObservesTheCode) {
    struct Ended {
        int code;
    };
    // Throwing unwinds out of EndProcess before the process can end, so the test goes on and the
    // code travels in Ended.
    auto previous = SetProcessEndHook([](int code) { throw Ended{code}; });
    try {
        EndProcess(-1);
        FAIL() << "EndProcess returned";
    } catch (const Ended& e) {
        EXPECT_EQ(e.code, -1);
    }
    SetProcessEndHook(previous);
}
