/*
 * Builds the setting for tests of the world server's services and records what those services ask
 * of their neighbours. SetUp installs the unit part maker, creates the server, lays the field and
 * hands over the addresses of three recorders. A test then adds units and spells, drives the
 * server and reads the recorders' containers. The server holds plain pointers to the recorders, so
 * TearDown destroys it while they still exist.
 */
#pragma once
// A world server on an open field with real unit server parts (and their
// AI), one logged-in player, and recording stand-ins for the neighbours its
// services reach: spell visuals, the script holders and the session's sides.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ai/block_graph.h"
#include "ai/path_test_support.h"
#include "rpg/spell.h"
#include "units/unit_fixtures.h"
#include "units/unit_server.h"
#include "world_server_support.h"

namespace server_testing {

struct RecordingVisuals : ISpellVisuals {
    struct Shot {
        CGameObject* target;
        CVector point;
        CUnit* caster;
        CVector start;
    };
    bool Launch(CWorldServer&, CSpell&, CGameObject* target, const CVector& point, CUnit* caster, const CVector& start,
                int32_t) override {
        // The target and caster are kept as plain pointers without a reference: compare them
        // freely, but follow them only while the objects live.
        launches.push_back({target, point, caster, start});
        return false;
    }
    std::vector<CGameObject*> Targets() const {
        // Keeps launch order, repeated targets and null targets, so a test can compare the whole
        // sequence.
        std::vector<CGameObject*> out;
        for (const auto& l : launches) out.push_back(l.target);
        return out;
    }
    std::vector<Shot> launches;
};

struct RecordingScripts : IServerScriptHost {
    bool RunZoneScriptText(const std::string& text) override {
        zoneTexts.push_back(text);
        return true;
    }
    void ProcessZoneScript() override { ++zoneTicks; }
    bool RunWorldScriptText(const std::string& text, bool runNow, std::string* message) override {
        worldTexts.push_back(text);
        if (message) *message = "No errors found";
        // The result echoes runNow while the message stays the same, so a text that is only
        // checked yields false together with "No errors found".
        return runNow;
    }
    std::vector<std::string> zoneTexts, worldTexts;
    int zoneTicks = 0;
};

struct FakeSides : ISessionSides {
    int32_t SideOfUnitKey(int32_t key) override {
        // Looks up with find so that asking adds no entry: with sides holding {7, 2}, key 7 gives
        // 2 and key 8 gives -1.
        auto it = sides.find(key);
        return it == sides.end() ? -1 : it->second;
    }
    void TakeQuest(int32_t player, const std::string& quest) override { quests.emplace_back(player, quest); }
    bool IsMultiplayerGame() override { return multiplayerGame; }
    bool multiplayerGame = false;
    std::map<int32_t, int32_t> sides;
    std::vector<std::pair<int32_t, std::string>> quests;
};

class WorldServicesTest : public unit_testing::UnitTest {
protected:
    void SetUp() override {
        unit_testing::UnitTest::SetUp();
        // The part maker is shared by the whole process, so the old one is kept for TearDown to
        // put back.
        m_previousPart = CServerSpecificManager::SetUnitPartMaker(&MakeUnitServerPart);
        f = std::make_unique<ServerFixture>();
        MakeField(1, 1);
        f->server.SetMapLoaded(true);
        f->server.SetSpellVisuals(&visuals);
        f->server.SetScriptHost(&scripts);
        f->server.SetSessionSides(&sides);
    }
    void TearDown() override {
        // Drops the references MakeUnit took while the server and its object manager still exist.
        for (CUnit* unit : m_units) unit->Release();
        f.reset();
        CServerSpecificManager::SetUnitPartMaker(m_previousPart);
        unit_testing::UnitTest::TearDown();
    }

    CWorldServer& Server() { return f->server; }
    // The server's AI map becomes open ground of 32 by 32-unit sectors
    // (before any unit is placed).
    void MakeField(int32_t sectorsAcross, int32_t sectorsDown) {
        CAIMap& map = f->server.GetMap();
        path_test::MakeOpenField(map, sectorsAcross, sectorsDown);
        // The grid takes its size from the map, so the field must be laid first; the block graph
        // is then resized and updated over its full extent.
        map.GetObjectGrid().SetSize(map.GetWidth(), map.GetHeight(), &map);
        map.GetBlockGraph().Resize(map);
        map.GetBlockGraph().UpdateBlocks(map, 0, map.GetBlockGraph().GetBlocksAcross(), 0,
                                         map.GetBlockGraph().GetBlocksDown());
    }

    // A unit of the prototype ("Guard" unless named) filed in the server at
    // the place; the test keeps one reference.
    CUnit* MakeUnit(const CVector& at, IUnitPlayer* player = nullptr, int32_t side = 0,
                    const char* prototype = "Guard") {
        auto* unit = dynamic_cast<CUnit*>(Server().GetMapObjectManager()->RegisterInstant(CUnit::kHuman, -1));
        EXPECT_NE(unit, nullptr);
        unit->AddRef();
        m_units.push_back(unit);
        Server().GetMapObjectManager()->SetupFromPrototype(unit, prototype);
        auto& part = *static_cast<CUnitServer*>(unit->GetUnitSpecific());
        // Every body part starts at 100 of 100 hit points whatever the prototype says, and before
        // Recompute runs.
        for (CBodyPart& body : part.Stats().bodyParts) body.hitPoints = body.maxHitPoints = 100.0f;
        part.Recompute(1);
        // The place is set before the unit enters the grid and the server, so both receive it
        // where it stands.
        unit->Position() = at;
        unit->SetPlayerNumber(side);
        if (player) unit->SetPlayer(player);
        unit->UpdateMotionValues();
        part.EnterGrid();
        part.Stop();
        Server().AddObject(unit);
        return unit;
    }
    // The unchecked cast relies on the part maker SetUp installed.
    static CUnitServer& Part(CUnit& unit) { return *static_cast<CUnitServer*>(unit.GetUnitSpecific()); }

    // A spell of the world's spell manager; the test holds no reference.
    CSpell* MakeSpell(uint32_t prototype, uint32_t flags, int32_t targets, float radius) {
        auto* spell = dynamic_cast<CSpell*>(Server().GetSpellManager()->RegisterInstant(kSpellTypeTag, -1));
        // The prototype fills the code's upper 16 bits: 3 becomes 0x30000, and anything above
        // 0xFFFF loses its high bits.
        spell->SetCode(prototype << 16);
        spell->SetSpellFlags(flags);
        spell->SetTargets(targets);
        spell->State().radius = radius;
        return spell;
    }

    std::unique_ptr<ServerFixture> f;
    RecordingVisuals visuals;
    RecordingScripts scripts;
    FakeSides sides;

private:
    // One reference is held for each entry.
    std::vector<CUnit*> m_units;
    CServerSpecificManager::PartMaker m_previousPart = nullptr;
};

} // namespace server_testing
