/*
 * Hides both display variables for one test, so Show has no display to use and must answer with
 * the button the type flags mark as default.
 */
#include "platform/sdl_message_box.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace platform {
namespace {

// Removes a variable for the scope and puts it back afterwards.
class UnsetEnv {
public:
    explicit UnsetEnv(const char* name) : m_name(name) {
        // Copied before unsetenv, which may invalidate the pointer getenv returned.
        if (const char* v = std::getenv(name)) m_value = v;
        unsetenv(name);
    }
    ~UnsetEnv() {
        if (m_value) setenv(m_name, m_value->c_str(), 1);
    }

private:
    const char* m_name;
    // Empty when the variable was not set, so the destructor then leaves it unset.
    std::optional<std::string> m_value;
};

TEST(SdlMessageBoxTest, WithoutADisplayAnswersTheDefaultButton) {
    UnsetEnv display("DISPLAY"), wayland("WAYLAND_DISPLAY");
    SdlMessageBox box;
    struct Case {
        uint32_t type;
        int answer;
    } cases[] = {{MB_OK | MB_ICONHAND, IDOK},
                 {MB_OKCANCEL | MB_ICONEXCLAMATION | MB_DEFBUTTON2, IDCANCEL},
                 {MB_YESNO | MB_ICONQUESTION, IDYES},
                 {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, IDIGNORE}};
    for (const Case& c : cases) EXPECT_EQ(box.Show("text", "Duskmoor", c.type), c.answer) << c.type;
}

} // namespace
} // namespace platform
