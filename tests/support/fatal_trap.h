#pragma once
// Test helpers that observe fatal paths: the process end throws instead of
// exiting, and message boxes are recorded instead of shown.
#include <string>
#include <vector>

#include "platform/message_box.h"
#include "platform/process.h"

namespace testing_support {

struct ProcessEnded {
    int code;
};

struct RecordedBox {
    std::string text;
    std::string caption;
    uint32_t type;
};

// While alive: EndProcess throws ProcessEnded, message boxes are recorded and
// answered with `answer` (or the default button when answer is 0).
class FatalTrap final : public platform::MessageBoxService {
public:
    explicit FatalTrap(int answer = 0) : m_answer(answer) {
        m_previousHook = platform::SetProcessEndHook([](int code) { throw ProcessEnded{code}; });
        platform::SetMessageBoxService(this);
    }
    ~FatalTrap() override {
        platform::SetMessageBoxService(nullptr);
        platform::SetProcessEndHook(m_previousHook);
    }
    FatalTrap(const FatalTrap&) = delete;
    FatalTrap& operator=(const FatalTrap&) = delete;

    int Show(std::string_view text, std::string_view caption, uint32_t type) override {
        boxes.push_back({std::string(text), std::string(caption), type});
        return m_answer ? m_answer : platform::DefaultButtonOf(type);
    }

    std::vector<RecordedBox> boxes;

private:
    int m_answer;
    platform::ProcessEndHook m_previousHook;
};

// Runs the action under a fatal trap and answers the text of the fatal
// report it ended with; "<none>" when it returned normally, "<bad end>" when
// the process ended without a report or with a code other than -1.
template <class Action>
std::string FatalTextOf(Action&& action) {
    FatalTrap trap;
    try {
        action();
    } catch (const ProcessEnded& ended) {
        if (ended.code != -1 || trap.boxes.empty()) return "<bad end>";
        return trap.boxes.back().text;
    }
    return "<none>";
}

} // namespace testing_support
