// A script's SetCP of an object other than a unit moves the units that the
// object leaves without a tile to step to; SetCPFast moves nobody.
#include <gtest/gtest.h>

#include "ai/ai_math.h"
#include "server/world_server_scripts.h"
#include "units/unit.h"
#include "world_services_support.h"

namespace server_testing {
namespace {

class ScriptPlacement : public WorldServicesTest {
protected:
    // Blocks the unit's tile and its eight neighbours.
    void Wall(const CVector& at) {
        const int32_t c = WorldToTile(at.x), r = WorldToTile(at.y);
        for (int32_t dc = -1; dc <= 1; ++dc)
            for (int32_t dr = -1; dr <= 1; ++dr) path_test::Block(Server().GetMap(), c + dc, r + dr);
    }
};

TEST_F(ScriptPlacement, SetCPMovesAStuckUnitToAFreePlaceAndTheFastFormMovesNobody) {
    const CVector stuckAt(20.25f, 20.25f, 0.0f), freeAt(21.25f, 20.25f, 0.0f), fastAt(30.25f, 30.25f, 0.0f);
    CUnit* stuck = MakeUnit(stuckAt);
    CUnit* free = MakeUnit(freeAt);
    CUnit* untouched = MakeUnit(fastAt);
    Wall(stuckAt);
    Wall(fastAt);
    auto* stone = f->Make(1, CVector(5.0f, 5.0f, 0.0f));
    Server().AddObject(stone);

    Server().GetScripts().SetObjectPosition(stone, stuckAt.x, stuckAt.y, 0.0f, false);
    EXPECT_EQ(stone->Position().x, stuckAt.x);
    const CVector moved = stuck->Position();
    EXPECT_GT(std::hypot(moved.x - stuckAt.x, moved.y - stuckAt.y), 0.9f) << "out of the walled tiles";
    EXPECT_NE(Server().GetMap().GetPassability(WorldToTile(moved.x), WorldToTile(moved.y), 0), 0);
    EXPECT_EQ(free->Position().x, freeAt.x) << "a unit that can step away stays";

    Server().GetScripts().SetObjectPosition(stone, fastAt.x, fastAt.y, 0.0f, true);
    EXPECT_EQ(untouched->Position().x, fastAt.x);
    EXPECT_EQ(untouched->Position().y, fastAt.y);
    Server().RemoveObject(stone->GetKey());
    stone->Release();
}

} // namespace
} // namespace server_testing
