/*
 * Gives nested calls value semantics: copying an SSCCmdCall clones its whole command tree, while
 * moving hands the tree over and leaves the source without one.
 */
#include "script/script_cmd.h"

SSCCmdCall::SSCCmdCall() : command(std::make_unique<SSCCmd>()) {}

SSCCmdCall::SSCCmdCall(int32_t callKind, int32_t callSlot)
    : kind(callKind), slot(callSlot), command(std::make_unique<SSCCmd>()) {}

SSCCmdCall::~SSCCmdCall() = default;

SSCCmdCall::SSCCmdCall(const SSCCmdCall& other)
    : kind(other.kind), slot(other.slot), command(std::make_unique<SSCCmd>(*other.command)) {}

SSCCmdCall& SSCCmdCall::operator=(const SSCCmdCall& other) {
    if (this != &other) {
        kind = other.kind;
        slot = other.slot;
        // The clone is complete before the old record is released.
        command = std::make_unique<SSCCmd>(*other.command);
    }
    return *this;
}

SSCCmdCall::SSCCmdCall(SSCCmdCall&&) noexcept = default;
SSCCmdCall& SSCCmdCall::operator=(SSCCmdCall&&) noexcept = default;

void SSCCmd::Reset() {
    *this = SSCCmd();
}
