// Random well-formed scripts, built from the vocabulary with parameters of the
// right kinds, compile and run for a bounded number of ticks without a crash
// or a hang; the only fatal end they may reach is a KillScript after a wait.
#include <gtest/gtest.h>

#include <string>

#include "support/script_generator.h"
#include "script_fakes.h"
#include "support/fatal_trap.h"

using namespace script_test;
using testing_support::ScriptGenerator;

namespace {

TEST(ScriptRunFuzz, RandomScriptsRunBoundedTicks) {
    ScriptGenerator generator(20261213);
    int compiled = 0;
    for (int round = 0; round < 120; ++round) {
        FakeWorld world;
        for (int32_t key = 1; key <= 4; ++key) world.Add(key, key == 4 ? 93 : 80);
        world.random = static_cast<uint32_t>(round) * 2654435761u;
        CScript holder;
        holder.SetWorld(&world);
        std::string text = generator.Text();
        if (holder.LoadSource(text, 1) != 1) {
            ADD_FAILURE() << holder.GetErrorText() << " in\n" << text;
            continue;
        }
        ++compiled;
        const std::string end = testing_support::FatalTextOf([&] {
            for (int tick = 0; tick < 25; ++tick) {
                if (tick == 10) world.objects[2]->SetFlags(1);
                if (tick == 10) holder.DropDeadObjects();
                holder.Process();
            }
        });
        EXPECT_TRUE(end == "<none>" || end == "KillScript command not allowed here") << end << " in\n" << text;
    }
    EXPECT_EQ(compiled, 120);
}

}  // namespace
