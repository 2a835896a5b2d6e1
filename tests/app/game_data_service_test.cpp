// The program's data service fills the process-wide AI parameters.
#include <gtest/gtest.h>

#include "support/temp_dir.h"

#include "ai/ai_parameters.h"
#include "app/game_data_service.h"
#include "reswriter/reg_writer.h"

namespace {

TEST(GameDataServiceTest, LoadsTheProcessWideAIParametersOnce) {
    g_AIParameters.Reset();
    reswriter::RegistryBuilder registry;
    registry.Float("Logic", "GuardRadius", 12.0f);
    const auto path = testing_support::TestTempDir() / "service_ai.reg";
    ASSERT_TRUE(registry.Write(path));

    CGameDataService service;
    service.LoadAIParameters(path.string());
    EXPECT_TRUE(g_AIParameters.IsLoaded());
    EXPECT_EQ(g_AIParameters.guardRadius, 12.0f);
    g_AIParameters.Reset();
}

} // namespace
