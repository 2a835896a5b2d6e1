// The demo zone played with the local player's party in it, saved in mid-play
// and restored into a second world server, goes on step for step as the zone
// it was saved from: units (places, hit points, their AI's order, motivation
// and path), the zone script (variables, groups, waiting cursors) and the
// party's game variables. And writing a zone save changes nothing of the
// world that wrote it.
//
// Both worlds run in one process: the process-wide draws (the game's
// random numbers, the C run-time generator, the weather countdown) are kept
// per world and put in place around each of its steps, as if each world had
// the process to itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ai/ai_archive_services.h"
#include "core/instance_iterator.h"
#include "core/memory_stream.h"
#include "core/random.h"
#include "core/text_manager.h"
#include "platform/crt_rand.h"
#include "platform/file.h"
#include "reswriter/res_writer.h"
#include "party/campaign.h"
#include "rpg/item_database.h"
#include "rpg/lever_database.h"
#include "party/party.h"
#include "rpg/spell_database.h"
#include "script/script.h"
#include "server/world_server_scripts.h"
#include "world/zone_list.h"
#include "support/demo_databases.h"
#include "rpg/perk_database.h"
#include "units/unit.h"
#include "units/unit_ai_host.h"
#include "rpg/unit_base_record.h"
#include "rpg/unit_database.h"
#include "units/unit_server.h"
#include "world/map_object_manager.h"
#include "world/server_specific_manager.h"
#include "demo_resources.h"
#include "world_server_support.h"

namespace {

using server_testing::ServerFixture;

constexpr uint32_t kSeed = 7;
constexpr int kStepsCompared = 100;

// What a step draws from process-wide state.
struct ProcessDraws {
    CRandom random;
    uint32_t crt = 0;
    int32_t precipitation = 0;

    static ProcessDraws Current() {
        return {GetRandom(), platform::CrtGetState(), CWorldServer::GetPrecipitationCountdown()};
    }
    void Install() const {
        GetRandom() = random;
        platform::CrtSrand(crt);
        CWorldServer::SetPrecipitationCountdown(precipitation);
    }
    // Every draw the two will hand out next is the same.
    bool SameAs(const ProcessDraws& other) const {
        if (crt != other.crt || precipitation != other.precipitation || random.GetCount() != other.random.GetCount())
            return false;
        for (int i = 0; i < CRandom::kSize; ++i)
            if (random.GetResult(i) != other.random.GetResult(i) || random.GetMemory(i) != other.random.GetMemory(i))
                return false;
        CRandom a = random, b = other.random;
        for (int i = 0; i < 2 * CRandom::kSize; ++i)
            if (a.Next() != b.Next()) return false;
        return true;
    }
};

// The process starts every world from the same draws.
void SeedProcess() {
    GetRandom().Reset();
    GetRandom().InitWithSeed(kSeed);
    platform::CrtSrand(kSeed);
    CWorldServer::SetPrecipitationCountdown(0);
}

// One compared value: the thing it belongs to ("unit 101", "script",
// "party"), its name and its value, printable or (for stored forms) bytes.
struct Field {
    std::string owner;
    std::string name;
    std::string value;
    bool bytes = false;
};

std::string Text(float value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.9g", static_cast<double>(value));
    return buffer;
}
std::string Text(const CVector& v) { return Text(v.x) + " " + Text(v.y) + " " + Text(v.z); }

std::string Bytes(const CMemoryStream& stream) {
    return std::string(reinterpret_cast<const char*>(stream.GetData()), static_cast<size_t>(stream.GetSize()));
}

// The bytes from a little before the offset on, in hexadecimal.
std::string Hex(const std::string& bytes, size_t at) {
    std::string out;
    const size_t from = at >= 8 ? at - 8 : 0;
    for (size_t i = from; i < bytes.size() && i < at + 16; ++i) {
        char buffer[4];
        std::snprintf(buffer, sizeof buffer, i == at ? "|%02x" : " %02x", static_cast<uint8_t>(bytes[i]));
        out += buffer;
    }
    return out;
}

// The first difference of two field lists, in words; empty when equal.
std::string FirstDifference(const std::vector<Field>& expected, const std::vector<Field>& got) {
    for (size_t i = 0; i < expected.size() && i < got.size(); ++i) {
        const Field& e = expected[i];
        const Field& g = got[i];
        if (e.owner != g.owner || e.name != g.name)
            return "expected " + e.owner + " " + e.name + ", the restored world has " + g.owner + " " + g.name;
        if (e.value == g.value) continue;
        if (!e.bytes) return e.owner + " " + e.name + ": expected " + e.value + ", got " + g.value;
        size_t at = 0;
        while (at < e.value.size() && at < g.value.size() && e.value[at] == g.value[at]) ++at;
        return e.owner + " " + e.name + ": " + std::to_string(e.value.size()) + " and " +
               std::to_string(g.value.size()) + " bytes, first difference at byte " + std::to_string(at) +
               "; expected " + Hex(e.value, at) + ", got " + Hex(g.value, at);
    }
    if (expected.size() != got.size())
        return "expected " + std::to_string(expected.size()) + " fields, got " + std::to_string(got.size()) + " (" +
               (expected.size() > got.size() ? expected[got.size()].owner + " " + expected[got.size()].name
                                             : got[expected.size()].owner + " " + got[expected.size()].name) +
               ")";
    return {};
}

// A world server on the demo data with the local player's client, stepped as
// the program steps it: the server's segment, then the client's, which
// answers every zone description with "ready", as the local player does.
class PlayedWorld {
public:
    PlayedWorld() : m_fixture(server_testing::MakeDemoZoneServer()) {}
    CWorldServer& Server() { return m_fixture->server; }
    ServerFixture& Fixture() { return *m_fixture; }
    CPlayer* Player() { return m_fixture->Player(); }
    ProcessDraws& Draws() { return m_draws; }

    // A new game's entry into Fenbridge, as the game flow makes it: the zone
    // from its files, its script started afresh, the hour, weather and exits
    // of its zone record, then the local player, whose party is deployed at
    // the zone's first entrance when its client is ready.
    void EnterNewGame(const SZoneRecord& zone) {
        CWorldServer& server = Server();
        ASSERT_EQ(server.NewZone(zone.mapFile + ".mpr", zone.objectFile + ".mob", &zone.name), 1);
        server.SetWorldTime(4.0f);
        server.GetScripts().GetZoneScript().Restart();
        server.SetZoneExits(zone.exits);
        server.SetWeather(zone.weather);
        server.SetCaveFlag(zone.sky);
        CWorldServer::SetGameZoneFlag(true);
        m_fixture->StartZone();
        m_draws = ProcessDraws::Current();
        for (int i = 0; i < 4 && (!Player() || Player()->GetUnits().empty()); ++i) Step();
        ASSERT_NE(Player(), nullptr);
        ASSERT_FALSE(Player()->GetUnits().empty()) << "the party was deployed";
    }

    // A saved game's load, as the game flow makes it: the local player
    // connects to the ended zone first and is stepped with it twice, then
    // the zone save is restored; the game goes on with the draws given.
    void Load(CMemoryStream& save, const SZoneRecord& zone, const ProcessDraws& draws) {
        CWorldServer& server = Server();
        server.SetAcceptMode(CWorldServer::kAcceptLocal);
        m_fixture->Connect();
        m_fixture->client.Segment();
        m_draws = ProcessDraws::Current();
        Step();
        Step();
        save.Seek(0);
        ASSERT_EQ(server.LoadSave(save, nullptr), 1);
        server.SetZoneExits(zone.exits);
        m_draws = draws;
    }

    // One frame with this world's draws in place.
    void Step() {
        m_draws.Install();
        ServerFixture& f = *m_fixture;
        f.server.Segment();
        while (f.clientOwner.channel && f.clientOwner.channel->HasMessage()) ASSERT_EQ(f.client.Receive(), 1);
        if (f.clientWorld.zoneBlocks.size() != m_descriptions) {
            m_descriptions = f.clientWorld.zoneBlocks.size();
            f.client.SendReady();
        }
        f.client.Segment();
        m_draws = ProcessDraws::Current();
    }

    // Orders the party's units to walk to the point, as the client does.
    void OrderPartyTo(const CVector& point) {
        std::vector<int32_t> units;
        for (CUnit* unit : Player()->GetUnits()) units.push_back(unit->GetKey());
        m_fixture->client.SendMoveCommand(units, 0, point);
    }

    // The zone save; the world's draws stay as they were before it.
    CMemoryStream Save() {
        CMemoryStream save;
        save.SetVersion(116);
        m_draws.Install();
        Server().WriteSave(save);
        m_draws = ProcessDraws::Current();
        return save;
    }

    // The world as the comparison sees it. Reading it draws nothing: the
    // process's draws are put back as they were.
    std::vector<Field> Snapshot(bool storedForms) {
        const ProcessDraws outside = ProcessDraws::Current();
        std::vector<Field> out;
        CWorldServer& server = Server();
        out.push_back({"world", "tick", std::to_string(server.GetTick())});
        out.push_back({"world", "objects", std::to_string(ObjectKeys().size())});
        for (int32_t key : ObjectKeys()) AddObject(out, key, storedForms);
        AddScript(out);
        if (CPlayer* player = Player()) {
            out.push_back({"party", "units", std::to_string(player->GetUnits().size())});
            player->GetParty().Vars().ForEach([&](const std::string& name, float value) {
                out.push_back({"party", "variable " + name, Text(value)});
            });
        }
        outside.Install();
        return out;
    }

private:
    // The keys of the world's map objects, in order.
    std::vector<int32_t> ObjectKeys() {
        std::vector<int32_t> keys;
        CInstanceIterator walk;
        for (CGameObject* object = walk.First(Server().GetMapObjectManager()); object; object = walk.Next())
            if (Server().GetObjectByKey(object->GetKey()) == object) keys.push_back(object->GetKey());
        std::sort(keys.begin(), keys.end());
        return keys;
    }

    void AddObject(std::vector<Field>& out, int32_t key, bool storedForms) {
        CWorldServer& server = Server();
        auto* object = dynamic_cast<CMapObject*>(server.GetObjectByKey(key));
        if (!object) return;
        auto* unit = dynamic_cast<CUnit*>(object);
        const std::string owner = (unit ? "unit " : "object ") + std::to_string(key);
        out.push_back({owner, "position", Text(object->Position())});
        out.push_back({owner, "flags", std::to_string(object->GetFlags())});
        // Whether the world step advances it; its countdown is not part of
        // a zone save, and a restore starts it afresh.
        out.push_back({owner, "active", server.IsUnitActive(key) ? "yes" : "no"});
        if (unit) {
            const CUnitBaseRecord* record = unit->GetServerHitPointRecord();
            out.push_back({owner, "hit points", record ? Text(record->hitPoints) : "none"});
            out.push_back({owner, "dead", unit->IsDead() ? "yes" : "no"});
            if (auto* part = dynamic_cast<CUnitServer*>(unit->GetUnitSpecific())) {
                CMemoryStream path;
                part->GetMoveOrder()->Save(path);
                out.push_back({owner, "path", Bytes(path), true});
                if (auto* host = dynamic_cast<CUnitAIHost*>(&part->GetAI())) {
                    CUnitAI& ai = host->AI();
                    std::string kinds;
                    for (const CMotivation* motivation : ai.Motivations())
                        kinds += std::to_string(motivation->GetKind()) + " ";
                    out.push_back({owner, "ai motivations", kinds});
                    out.push_back({owner, "ai motivation", std::to_string(ai.GetCurrentKind())});
                    out.push_back({owner, "ai order mode", std::to_string(ai.GetOrderMode())});
                    out.push_back({owner, "ai order point", Text(ai.GetOrderPoint())});
                    CGameObject* target = ai.GetOrderObject();
                    out.push_back({owner, "ai order object", target ? std::to_string(target->GetKey()) : "none"});
                    CMemoryStream state;
                    host->Write(state);
                    out.push_back({owner, "ai state", Bytes(state), true});
                }
            }
        }
        if (storedForms) {
            CMemoryStream state;
            state.SetVersion(116);
            object->Write(state);
            out.push_back({owner, "stored form", Bytes(state), true});
        }
    }

    void AddScript(std::vector<Field>& out) {
        const CScript& script = Server().GetScripts().GetZoneScript();
        const CScriptVars& vars = script.GetGlobals();
        for (size_t i = 0; i < vars.floatValues.size() && i < vars.floatNames.size(); ++i)
            out.push_back({"script", "variable " + vars.floatNames[i], Text(vars.floatValues[i])});
        for (size_t i = 0; i < vars.stringValues.size() && i < vars.stringNames.size(); ++i)
            out.push_back({"script", "text " + vars.stringNames[i], vars.stringValues[i]});
        for (size_t i = 0; i < vars.objectValues.size() && i < vars.objectNames.size(); ++i) {
            const CGameObject* object = vars.objectValues[i].Get();
            const std::string key = object ? std::to_string(object->GetKey()) : "none";
            out.push_back({"script", "object " + vars.objectNames[i], key});
        }
        for (size_t i = 0; i < vars.groupValues.size() && i < vars.groupNames.size(); ++i) {
            CMemoryStream members;
            vars.groupValues[i].Write(members);
            out.push_back({"script", "group " + vars.groupNames[i], Bytes(members), true});
        }
        // The waiting cursors: the command list each runs (by its place among
        // the holder's lists), its next command, its tick count and sleep.
        auto listIndex = [&](const SSCCmdList* list) {
            const auto& lists = script.GetCommandLists();
            for (size_t i = 0; i < lists.size(); ++i)
                if (lists[i].get() == list) return "list " + std::to_string(i);
            const auto& world = script.GetWorldCommandLists();
            for (size_t i = 0; i < world.size(); ++i)
                if (world[i].get() == list) return "world list " + std::to_string(i);
            return std::string("another list");
        };
        int index = 0;
        for (const CScriptCursor& cursor : script.GetPendingCursors())
            out.push_back({"script", "cursor " + std::to_string(index++),
                           listIndex(cursor.list) + " at " + std::to_string(cursor.index) + " ticks " +
                               std::to_string(cursor.ticks) + " sleep " + std::to_string(cursor.sleepStart)});
        CMemoryStream state;
        state.SetVersion(116);
        script.WriteState(state);
        out.push_back({"script", "stored state", Bytes(state), true});
    }

    std::unique_ptr<ServerFixture> m_fixture;
    ProcessDraws m_draws;
    size_t m_descriptions = 0;
};

class ZoneSaveReplayTest : public server_testing::DemoContentTest {
protected:
    void SetUp() override {
        DemoContentTest::SetUp();
        if (HasFatalFailure()) return;
        CTextManager texts;
        ASSERT_EQ(texts.Create(), 1);
        ASSERT_EQ(texts.AddSource(testing_support::DemoResourcesFolder() + "texts.res"), 1);
        ASSERT_EQ(texts.AddSource(testing_support::DemoResourcesFolder() + "textsLmp.res"), 1);
        ASSERT_TRUE(g_ZoneList.Load(texts));
        m_zone = g_ZoneList.FindZone("gz1g");
        ASSERT_NE(m_zone, nullptr);
        // A new game's party: its hero goes to the zone's first entrance.
        GetCampaign().NewGame();
        SeedProcess();
    }
    void TearDown() override {
        GetCampaign().Clear();
        g_ZoneList = CZoneList();
        CWorldServer::SetGameZoneFlag(false);
        DemoContentTest::TearDown();
    }

    // A new game in Fenbridge played for the steps; the hero sets off for
    // the raiders' camp early on, so that it plans paths and is seen.
    static void Play(PlayedWorld& world, int steps) {
        for (int i = 0; i < steps; ++i) {
            if (i == 20) world.OrderPartyTo(CVector(114.0f, 90.0f, 0.0f));
            world.Step();
        }
    }

    // What changed over the compared steps: units that walked, planned new
    // paths, and whose hit points changed.
    struct Changes {
        int moved = 0;
        int planned = 0;
        int wounded = 0;
    };
    // Plays a new game for the steps, saves, restores the save into a
    // second server and compares both after each of the next steps.
    static void SaveRestoreAndCompare(const SZoneRecord& zone, int stepsBeforeSave, Changes& changes) {
        PlayedWorld original;
        original.EnterNewGame(zone);
        ASSERT_FALSE(HasFatalFailure());
        Play(original, stepsBeforeSave);

        const ProcessDraws atSave = original.Draws();
        CMemoryStream save = original.Save();
        EXPECT_TRUE(original.Draws().SameAs(atSave)) << "writing the save drew from the game's random numbers";

        PlayedWorld restored;
        restored.Load(save, zone, atSave);
        ASSERT_FALSE(HasFatalFailure());

        std::map<std::string, std::string> first, last;
        for (int step = 0; step < kStepsCompared; ++step) {
            original.Step();
            restored.Step();
            const std::vector<Field> expected = original.Snapshot(true);
            ASSERT_EQ(FirstDifference(expected, restored.Snapshot(true)), "")
                << "step " << step + 1 << " after the restore";
            ASSERT_TRUE(restored.Draws().SameAs(original.Draws())) << "the random draws differ at step " << step + 1;
            for (const Field& field : expected) (step == 0 ? first : last)[field.owner + ", " + field.name] = field.value;
        }
        for (const auto& [name, value] : last) {
            auto before = first.find(name);
            if (before == first.end() || before->second == value) continue;
            if (name.ends_with(", position")) ++changes.moved;
            if (name.ends_with(", path")) ++changes.planned;
            if (name.ends_with(", hit points")) ++changes.wounded;
        }
    }

    const SZoneRecord* m_zone = nullptr;
};

// The hero, walking through the raiders' camp to its far side, is fought when
// the zone is saved; the fight, the reed cutters' raid and the patrols go on
// in both worlds alike. (The walk keeps the raiders near the party, and the
// lurker in the reeds east of the camp, awake: the save holds no activity
// countdowns, so a unit idle at the save would wake on the restore.)
TEST_F(ZoneSaveReplayTest, ARestoredZoneGoesOnStepForStepWithThePartyAndTheAI) {
    Changes changes;
    SaveRestoreAndCompare(*m_zone, 180, changes);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_GE(changes.moved, 2);
    EXPECT_GE(changes.planned, 2);
    EXPECT_GE(changes.wounded, 1);
}

// Two worlds built alike from the same draws play alike; one of them writes
// a zone save every few steps, which must change nothing it plays on with.
TEST_F(ZoneSaveReplayTest, WritingASaveChangesNothingOfTheWorld) {
    PlayedWorld saving;
    saving.EnterNewGame(*m_zone);
    ASSERT_FALSE(HasFatalFailure());
    SeedProcess();
    PlayedWorld plain;
    plain.EnterNewGame(*m_zone);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(FirstDifference(saving.Snapshot(false), plain.Snapshot(false)), "") << "the two worlds start alike";

    for (int step = 0; step < 240; ++step) {
        if (step == 20) {
            saving.OrderPartyTo(CVector(88.0f, 70.0f, 0.0f));
            plain.OrderPartyTo(CVector(88.0f, 70.0f, 0.0f));
        }
        saving.Step();
        plain.Step();
        if (step % 7 == 3) saving.Save();
        ASSERT_EQ(FirstDifference(plain.Snapshot(false), saving.Snapshot(false)), "") << "step " << step + 1;
        ASSERT_TRUE(saving.Draws().SameAs(plain.Draws())) << "the random draws differ at step " << step + 1;
    }
    // At the end both write the same save.
    const CMemoryStream a = saving.Save();
    const CMemoryStream b = plain.Save();
    EXPECT_EQ(Bytes(a), Bytes(b));
}

} // namespace
