// Script commands on the world server that make things by name or reach the
// campaign: items and spells from the demo databases, the campaign's stored
// parties, quests, units added by prototype, object files added to the zone,
// levers' locks, the shared perception of the group "Heroes", and a
// multiplayer session's variables and leader.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "core/errors.h"
#include "party/campaign.h"
#include "party/party.h"
#include "party/player.h"
#include "rpg/item.h"
#include "rpg/item_database.h"
#include "rpg/lever_database.h"
#include "rpg/quest_database.h"
#include "rpg/spell.h"
#include "rpg/spell_database.h"
#include "party/trader.h"
#include "server/world_server_scripts.h"
#include "support/demo_databases.h"
#include "support/fatal_trap.h"
#include "rpg/perk_database.h"
#include "units/unit.h"
#include "units/unit_ai_host.h"
#include "rpg/unit_database.h"
#include "rpg/unit_rules.h"
#include "units/unit_server.h"
#include "world/lever_object.h"
#include "world/world_effects.h"
#include "world_server_support.h"

namespace server_testing {
namespace {

// Drives a test world server with short script texts and checks what each command leaves behind.
// The fixture fills the global databases, starts a zone and marks the player's link as in the
// zone. A test passes script source to Run, which loads it and steps the server once, then reads
// the outcome from script globals, the warning log, or the server's units, parties and effects.
// Some tests swap in a local fake for spell visuals, the session or the client's owner, and that
// pointer has to be taken out again before the fake is gone. Databases and campaign outlive a
// test, so TearDown empties them.
const std::filesystem::path kMaps = std::filesystem::path(DM_DEMO_DATA_DIR) / "maps";

// Swaps the static maker of unit parts for the server's own and puts the previous one back at the
// end of its life. Tests cast GetUnitSpecific() to CUnitServer, which works only while this maker
// is installed.
struct CommandsProgramUnitParts {
    CommandsProgramUnitParts() : previous(CServerSpecificManager::SetUnitPartMaker(&MakeUnitServerPart)) {}
    ~CommandsProgramUnitParts() { CServerSpecificManager::SetUnitPartMaker(previous); }
    CServerSpecificManager::PartMaker previous;
};

// Collects the warnings of the test.
struct WarningLog {
    // The hook captures this, so a log must stay where it was built and must not be copied.
    // Members initialise in declaration order, so lines already exists when the initialiser of
    // previous installs the hook. A nested log has to end before the outer one, or the wrong hook
    // would be restored.
    WarningLog() : previous(SetTraceWarningHook([this](const std::string& text) { lines += text + "\n"; })) {}
    ~WarningLog() { SetTraceWarningHook(previous); }
    std::string lines;
    TraceWarningHook previous;
};

// Records the spells launched without a caster.
class RecordingVisuals : public ISpellVisuals {
public:
    struct Launch {
        std::string spell;
        CGameObject* target;
        CVector point;
        CVector start;
    };
    bool Launch(CWorldServer&, CSpell& spell, CGameObject* target, const CVector& point, CUnit* caster,
                const CVector& start, int32_t) override {
        // Checked on each launch, so a script spell that arrives with a caster fails the test that
        // cast it.
        EXPECT_EQ(caster, nullptr);
        // A spell without a prototype is recorded under an empty name instead of dereferencing
        // null.
        const CSpellPrototype* prototype = spell.GetPrototype();
        launches.push_back({prototype ? prototype->name : std::string(), target, point, start});
        return false;
    }
    // The keyword struct is needed here: the class also has a method named Launch, which hides the
    // type's plain name.
    std::vector<struct Launch> launches;
};

// A running session with a table of variables and a host unit.
class FakeSession : public IScriptSession {
public:
    bool IsActive() override { return active; }
    // Looks before it reads, because operator[] would insert a zero entry for an unknown name and
    // spoil the exact comparison of vars in the session test.
    float GetGameVar(const std::string& name) override { return vars.contains(name) ? vars[name] : 0.0f; }
    void SetGameVar(const std::string& name, float value) override {
        // Storing zero removes the entry, so a variable set to zero and one that was never set
        // look the same, as GetGameVar also reports them.
        if (value == 0.0f)
            vars.erase(name);
        else
            vars[name] = value;
    }
    // Keeps the larger value and counts a missing name as 0: gate at 3 raised to 2 stays 3, while
    // an absent bell raised to 4 becomes 4. A negative value for an absent name leaves a stored 0.
    void RaiseGameVar(const std::string& name, float value) override { vars[name] = std::max(vars[name], value); }
    void RemoveGameVar(const std::string& name) override { vars.erase(name); }
    int32_t GetHostUnitKey() override { return hostKey; }
    bool CompleteSessionQuest(const std::string& quest) override { return quest == current; }

    bool active = true;
    std::map<std::string, float> vars;
    int32_t hostKey = -1;
    std::string current;
};

// Shared ground for the command tests: one running zone with player 0 linked, plus helpers to make
// units, run a script and read its globals. The fixture holds one reference to each unit from
// MakeUnit until TearDown.
class ScriptCommandsOnServer : public testing::Test {
protected:
    void SetUp() override {
        // The databases are filled before the zone starts, and quests and levers need loads of
        // their own. A failed ASSERT here keeps the test body from running at all.
        ASSERT_TRUE(testing_support::LoadDemoDatabases());
        ASSERT_EQ(GetQuestDatabase().Load(testing_support::DemoResourcesFolder()), 1);
        GetLeverDatabase().LoadLeverDatabase(testing_support::DemoResourcesFolder());
        GetCampaign().Clear();
        f.StartZone();
        ASSERT_NE(f.Link(), nullptr);
        // Sets the state directly instead of going through the client's ready message and the
        // ticks around it, so a test can run scripts at once.
        f.Link()->SetState(CPlayerServer::kInZone);
    }
    void TearDown() override {
        // Comes first because a FakeSession lives on the test body's stack and is already
        // destroyed when TearDown runs; the scripts must not keep its pointer while the world is
        // cleared.
        f.server.GetScripts().SetSession(nullptr);
        // The world lets go of its objects while the fixture's references still keep the units
        // alive; only then are those references released. The global tables are emptied last,
        // after the objects made from them.
        f.server.ClearWorld();
        for (CUnit* unit : units) unit->Release();
        units.clear();
        GetCampaign().Clear();
        GetLeverDatabase().Clear();
        GetQuestDatabase().Clear();
        GetItemDatabase().Clear();
        GetSpellDatabase().Clear();
        GetUnitDatabase().Clear();
        GetPerkDatabase().Clear();
    }
    // The player argument is only the player number set on the unit. A test that needs the unit to
    // belong to the player's CPlayer object calls SetPlayer as well. The reference added here is
    // given back in TearDown, so tests must not release these units themselves.
    CUnit* MakeUnit(int32_t player, int32_t key = -1) {
        auto* unit = dynamic_cast<CUnit*>(f.server.GetMapObjectManager()->RegisterInstant(CUnit::kHuman, key));
        EXPECT_NE(unit, nullptr);
        unit->AddRef();
        unit->SetPlayerNumber(player);
        f.server.AddObject(unit);
        units.push_back(unit);
        return unit;
    }
    // Runs a world script one step; a fatal report fails the test.
    void Run(const std::string& text) {
        std::string source = text;
        // An ASSERT in a helper returns from the helper alone: if the text does not load, the step
        // is skipped and the failure recorded, but the calling test goes on to its next line.
        ASSERT_EQ(Scripts().LoadSource(source, 1), 1) << Scripts().GetErrorText();
        const std::string end = testing_support::FatalTextOf([&] { f.server.Step(false); });
        EXPECT_EQ(end, "<none>");
    }
    // Returns -12345 for a name that is not a float global, so a missing variable cannot pass for
    // one that holds 0 or -1. The index counts within the float kind, which is why it goes into
    // floatValues.
    float Global(const std::string& name) {
        const int32_t index = Scripts().GetGlobals().FindInKind(script_kind::kFloat, name);
        return index < 0 ? -12345.0f : Scripts().GetGlobals().floatValues[static_cast<size_t>(index)];
    }
    CScript& Scripts() { return f.server.GetScripts().GetRunTimeScript(); }
    // Picks the items out of the player's objects and keeps their order. The pointers are
    // borrowed, without a reference of their own.
    std::vector<CItem*> HandedItems() {
        std::vector<CItem*> items;
        for (CGameObject* object : f.Player()->GetObjects())
            if (auto* item = dynamic_cast<CItem*>(object)) items.push_back(item);
        return items;
    }

    // Must stay declared before f: members are built in order and destroyed in reverse, so the
    // server's part maker is in place before the server exists and is removed only after it is
    // gone.
    CommandsProgramUnitParts parts;
    ServerFixture f;
    std::vector<CUnit*> units;
};

TEST_F(ScriptCommandsOnServer, ItemsAreMadeByNameAndUnknownNamesOnlyWarn) {
    struct Case {
        const char* command;
        int handed;
        bool warned;
    };
    // Names come in three shapes: a plain name, a name with a material after a dot, and a
    // container with its spell in brackets. A name that cannot be resolved gives a warning and no
    // item, whereas a missing player gives neither.
    const Case cases[] = {
        {"GiveItem(0, \"salve flask\")", 1, false},
        {"GiveQuestItem(0, \"drowned lantern\")", 1, false},
        {"GiveItem(0, \"hatchet.iron\")", 1, false},
        {"GiveItem(0, \"spell container[Ember Dart]\")", 1, false},
        {"GiveItem(0, \"no such thing\")", 0, true},
        {"GiveItem(0, \"hatchet\")", 0, true},  // a weapon needs a material
        {"GiveItem(0, \"hatchet.no metal\")", 0, true},
        {"GiveItem(0, \"spell container[No Spell]\")", 0, true},
        {"GiveItem(7, \"salve flask\")", 0, false},  // no player 7
    };
    for (const Case& c : cases) {
        // A fresh log for each case, so a warning from an earlier row cannot satisfy a later one.
        WarningLog log;
        // Items from earlier rows stay with the player, so only the growth of the list tells what
        // this row handed over.
        const size_t before = HandedItems().size();
        Run(std::string("WorldScript( ") + c.command + " )\n");
        EXPECT_EQ(HandedItems().size() - before, static_cast<size_t>(c.handed)) << c.command;
        EXPECT_EQ(!log.lines.empty(), c.warned) << c.command << ": " << log.lines;
    }
    // Index 1 is the quest item because the first two rows each hand over one item. Reordering the
    // table would break this check.
    EXPECT_EQ(HandedItems()[1]->GetClassId(), kItemQuestClassId);
}

TEST_F(ScriptCommandsOnServer, UnitsGetQuestItemsAndSpells) {
    CUnit* unit = MakeUnit(1);
    // The script expression that finds the unit by its key, spliced into each command below.
    const std::string u = "GetObject(" + std::to_string(unit->GetKey()) + ")";
    WarningLog log;
    Run("WorldScript( GiveUnitQuestItem(" + u + ", \"drowned lantern\") GiveUnitQuestItem(" + u +
        ", \"salve flask\") GiveUnitQuestItem(" + u + ", \"no such thing\") GiveUnitSpell(" + u +
        ", \"Ember Dart\") GiveUnitSpell(" + u + ", \"No Spell\") )\n");
    ASSERT_EQ(unit->GetBackpack().size(), 1u) << "only the quest item goes into the backpack";
    EXPECT_EQ(unit->GetBackpack()[0]->GetClassId(), kItemQuestClassId);
    ASSERT_NE(unit->GetSpellItem(0), nullptr);
    EXPECT_EQ(unit->GetSpellItem(0)->GetSpell()->GetPrototype()->name, "Ember Dart");
    // The unknown spell must not use up a slot: Ember Dart sits in slot 0 and slot 1 stays empty.
    EXPECT_EQ(unit->GetSpellItem(1), nullptr);
    EXPECT_NE(log.lines.find("no such thing"), std::string::npos);
    EXPECT_NE(log.lines.find("No Spell"), std::string::npos);

    // Eight spells fill the slots; a ninth is dropped.
    for (int i = 0; i < 8; ++i) Run("WorldScript( GiveUnitSpell(" + u + ", \"Mending Mist\") )\n");
    // Slot 0 still holds Ember Dart, so the eight calls above bring the total to nine: seven fill
    // slots 1 to 7 and the last finds no room.
    for (int32_t slot = 0; slot < CUnit::kSpellSlots; ++slot) EXPECT_NE(unit->GetSpellItem(slot), nullptr) << slot;
}

// A hero of a player keeps the given spell in its party record too, where
// the player's client reads its spells, and the client gets the party again.
TEST_F(ScriptCommandsOnServer, AHeroGivenASpellKeepsItInItsPartyRecord) {
    CUnit* hero = MakeUnit(0);
    hero->SetPlayer(f.Player());
    CPartyMember* member = f.Player()->GetParty().AddMember("first", "Reed Warden", "First");
    ASSERT_NE(member, nullptr);
    // Ties the party record to the unit on the map. The record is looked up by unit key, so
    // without this the new spell would have no member to go to.
    member->unitId = hero->GetKey();
    // The prototype may already bring spells, so the new one is expected at index before, in the
    // record and on the unit alike. With two spells at the start it would land in slot 2.
    const size_t before = member->spells.size();
    // A client owner that counts the party updates it is sent.
    struct PartyReader : testing_support::LinkOwner {
        // Updates flagged as a reset are let through uncounted, so the counter holds only the ones
        // sent without that flag.
        bool ReadParty(CStream&, bool reset) override {
            if (!reset) ++updates;
            return true;
        }
        int updates = 0;
    } reader;
    reader.channel = f.clientOwner.channel;
    f.client.SetOwner(&reader);
    Run("WorldScript( GiveUnitSpell(GetObject(" + std::to_string(hero->GetKey()) + "), \"Ember Dart\") )\n");

    ASSERT_EQ(member->spells.size(), before + 1);
    const CItem* kept = member->spells.back();
    ASSERT_NE(kept->GetSpell(), nullptr);
    EXPECT_EQ(kept->GetSpell()->GetPrototype()->name, "Ember Dart");
    const int32_t slot = static_cast<int32_t>(before);
    EXPECT_EQ(f.Player()->GetMemberItem(hero->GetKey(), EUnitItemGroup::kSpell, slot), kept);
    ASSERT_NE(hero->GetSpellItem(slot), nullptr);
    // The unit carries an item of its own, not the record's: its origin key names the item kept in
    // the party, which is how the two are matched.
    EXPECT_EQ(hero->GetSpellItem(slot)->GetOriginKey(), kept->GetKey());
    f.Tick();
    EXPECT_EQ(reader.updates, 1) << "the client was not sent the party";
    // The reader is a local of this test, so the fixture's owner goes back before it leaves scope.
    f.client.SetOwner(&f.clientOwner);

    // A unit of no player has no record to keep it in.
    CUnit* stranger = MakeUnit(1);
    Run("WorldScript( GiveUnitSpell(GetObject(" + std::to_string(stranger->GetKey()) + "), \"Ember Dart\") )\n");
    EXPECT_NE(stranger->GetSpellItem(0), nullptr);
    EXPECT_EQ(member->spells.size(), before + 1);
}

// The science is the first craft skill; the other names are the eight skills.
TEST_F(ScriptCommandsOnServer, GiveSkillRaisesTheScience) {
    CUnit* unit = MakeUnit(1);
    auto* part = dynamic_cast<CUnitServer*>(unit->GetUnitSpecific());
    ASSERT_NE(part, nullptr);
    const uint8_t science = part->Stats().craftSkills[0];
    const uint8_t melee = part->Stats().skills[0];
    // Both commands run in one step with different amounts, so a mix-up between the craft skills
    // and the ordinary ones would show in the numbers.
    Run("WorldScript( GiveSkill(GetObject(" + std::to_string(unit->GetKey()) +
        "), \"SCIENCE\", 2) GiveSkill(GetObject(" + std::to_string(unit->GetKey()) + "), \"melee\", 1) )\n");
    EXPECT_EQ(part->Stats().craftSkills[0], science + 2);
    EXPECT_EQ(part->Stats().skills[0], melee + 1);
}

TEST_F(ScriptCommandsOnServer, FixItemsRestoresEveryItemsCondition) {
    CItem* made = f.server.CreateItemByName("hatchet.iron");
    ASSERT_NE(made, nullptr);
    // The hatchet is given to nobody, so the test holds a reference to keep it alive over the
    // script step and releases it at the end.
    made->AddRef();
    // With a maximum of 1 or less, lowering the condition to 1 would prove nothing, so the test
    // stops here.
    ASSERT_GT(made->GetMaxDurability(), 1.0f);
    made->SetDurability(1.0f);
    Run("WorldScript( FixItems() )\n");
    EXPECT_EQ(made->GetDurability(), made->GetMaxDurability());
    made->Release();
}

TEST_F(ScriptCommandsOnServer, SpellsCastFromScriptsHaveNoCaster) {
    RecordingVisuals visuals;
    f.server.SetSpellVisuals(&visuals);
    CUnit* target = MakeUnit(1);
    // The position matters because a cast on a unit passes the unit's own place as the point,
    // checked below as (30, 40, 0).
    target->Position() = CVector(30.0f, 40.0f, 0.0f);
    WarningLog log;
    Run("WorldScript( CastSpellPoint(\"Ember Dart\", 1, 2, 10, 20) CastSpellUnit(\"Ember Dart\", 3, 4, GetObject(" +
        std::to_string(target->GetKey()) + ")) CastSpellPoint(\"No Spell\", 1, 2, 10, 20) )\n");
    f.server.SetSpellVisuals(nullptr);
    // Three casts but two launches: the unknown spell is dropped with a warning before it reaches
    // the visuals.
    ASSERT_EQ(visuals.launches.size(), 2u);
    EXPECT_EQ(visuals.launches[0].spell, "Ember Dart");
    EXPECT_EQ(visuals.launches[0].target, nullptr);
    EXPECT_EQ(visuals.launches[0].point, CVector(10.0f, 20.0f, 0.0f));
    EXPECT_EQ(visuals.launches[1].target, target);
    EXPECT_EQ(visuals.launches[1].point, CVector(30.0f, 40.0f, 0.0f));
    EXPECT_NE(log.lines.find("No Spell"), std::string::npos);
}

TEST_F(ScriptCommandsOnServer, TheCampaignsPartyTable) {
    CCampaign& campaign = GetCampaign();
    WarningLog log;
    // A unit's name is written as party::unit. The part before the colons picks the stored party,
    // and the part after them gives the name that the unit's key is made from.
    Run("GlobalVars( mine : float )\n"
        "WorldScript( CreateParty(0, \"reserve\") CreateParty(0, \"camp\") CreateParty(5, \"nobody\")"
        " AddUnitToParty(0, \"reserve::Ysolde\", \"Human Hero\") AddUnitToParty(0, \"reserve::Ghost\", \"No Such\")"
        " SetCurrentParty(0, \"reserve\") )\n");
    CParty* reserve = campaign.FindStoredParty("reserve");
    ASSERT_NE(reserve, nullptr);
    ASSERT_NE(campaign.FindStoredParty("camp"), reserve);
    EXPECT_EQ(campaign.GetStoredParties().size(), 2u) << "no party for a missing player";
    ASSERT_EQ(reserve->Members().size(), 1u) << "an unknown prototype adds nothing";
    EXPECT_EQ(reserve->Members()[0].unitId, MakeNameId("Ysolde"));
    EXPECT_NE(log.lines.find("No Such"), std::string::npos);
    EXPECT_EQ(campaign.GetLoadName(), "reserve");

    // Loot: the reserve carries two stacks and 40 coins.
    CParty* camp = campaign.FindStoredParty("camp");
    for (const char* name : {"salve flask", "reed pelt"}) {
        CItem* item = reserve->GetItemManager()->CreateItem(name);
        reserve->AddItem(item, true, false);
    }
    reserve->SetMoney(40);
    // These five coins must disappear: copying sets the money to 40 and adding makes it 80. A copy
    // that added instead would end at 85.
    camp->SetMoney(5);
    Run("WorldScript( CopyLoot(0, \"reserve\", \"camp\") AddLoot(0, \"reserve\", \"camp\") mine = GetLootItemsCount(0) )\n");
    // Sums the counts within the stacks, since merging like items leaves the number of stacks
    // unchanged and would hide the second helping.
    auto total = [](const CParty& party) {
        int32_t count = 0;
        for (const CItem* item : party.Inventory()) count += item->GetCount();
        return count;
    };
    EXPECT_EQ(camp->Inventory().size(), 2u) << "like items stack";
    EXPECT_EQ(total(*camp), 2 * total(*reserve));
    EXPECT_EQ(camp->GetMoney(), 80) << "set to the source's, then the source's added";
    EXPECT_EQ(reserve->Inventory().size(), 2u);
    // The variable was declared by the first script and is still there after a second one is
    // loaded. The command counts the stacks of the player's own party, not those of a stored one.
    EXPECT_EQ(Global("mine"), static_cast<float>(f.Player()->GetParty().Inventory().size()));

    // Copying empties the target before it reads the source, so when both are the same party
    // nothing is left to copy.
    Run("WorldScript( CopyLoot(0, \"camp\", \"camp\") RemoveParty(0, \"reserve\") )\n");
    EXPECT_TRUE(camp->Inventory().empty()) << "a party copied onto itself loses its items";
    EXPECT_EQ(campaign.FindStoredParty("reserve"), nullptr);
}

TEST_F(ScriptCommandsOnServer, QuestsAwardTheirExperienceAndRestockTheTraders) {
    CUnit* hero = MakeUnit(0);
    hero->SetPlayer(f.Player());
    auto* part = dynamic_cast<CUnitServer*>(hero->GetUnitSpecific());
    ASSERT_NE(part, nullptr);
    GetCampaign().CreateDefaultTraders(false);
    ASSERT_FALSE(GetCampaign().GetTraders().empty());
    // Cleared by hand so that a 1 found later can only come from the completed quest.
    for (CTrader* trader : GetCampaign().GetTraders()) trader->restockFlag = 0;
    // Adds banked and pending experience, so the check holds whichever of the two the award goes
    // to first.
    auto experience = [&] { return part->Stats().totalExperience + part->Stats().pendingExperience; };
    const float before = experience();

    Run("WorldScript( QuestComplete(0, \"Q_SLUICE\") QuestComplete(3, \"q_sluice\") )\n");
    EXPECT_EQ(experience(), before) << "quest names are exact; player 3 does not exist";
    EXPECT_EQ(GetCampaign().GetTraders().front()->restockFlag, 0);

    Run("WorldScript( QuestComplete(0, \"q_sluice\") )\n");
    EXPECT_GT(experience(), before);
    EXPECT_EQ(GetCampaign().GetTraders().front()->restockFlag, 1);
}

// The party goes through the campaign's store: the party chosen with
// SetCurrentParty comes back in its place, a lone hero on the old one's key.
TEST_F(ScriptCommandsOnServer, RedeployedPartiesComeBackFromTheCampaign) {
    CCampaign& campaign = GetCampaign();
    campaign.AddStoredParty("");
    campaign.AddStoredParty("alt");
    ASSERT_NE(campaign.FindStoredParty("alt")->AddMember("Brannock", "Human Hero", "Brannock"), nullptr);
    CParty& party = f.Player()->GetParty();
    ASSERT_NE(party.AddMember("Ysolde", "Human Hero", "Ysolde"), nullptr);
    const int32_t key = MakeNameId("Ysolde");
    f.server.DeployParty(f.Player(), nullptr, false);
    ASSERT_NE(f.server.GetObjectByKey(key), nullptr);

    // Drops what was queued by the first deployment, so a party packet found below was sent by the
    // redeployment.
    f.Link()->Outgoing().Clear();
    // The current party has to be chosen before the redeployment, which reads that choice. Player
    // 9 does not exist, and the call for it must pass without a fatal report.
    Run("WorldScript( SetCurrentParty(0, \"alt\") RedeployParty(0) RedeployParty(9) )\n");
    ASSERT_EQ(party.Members().size(), 1u);
    EXPECT_EQ(party.Members()[0].name, "Brannock");
    EXPECT_EQ(party.Members()[0].unitId, key) << "the lone hero takes the withdrawn unit's key";
    CGameObject* after = f.server.GetObjectByKey(key);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(dynamic_cast<CUnit*>(after)->GetPlayer(), f.Player());
    ASSERT_NE(campaign.FindStoredParty(""), nullptr);
    EXPECT_NE(campaign.FindStoredParty("")->FindMember(key), nullptr) << "the old party was stored";
    const auto* data = static_cast<const uint8_t*>(f.Link()->Outgoing().GetData());
    EXPECT_NE(std::find(data, data + f.Link()->Outgoing().GetSize(), link_packets::kParty),
              data + f.Link()->Outgoing().GetSize());
    EXPECT_EQ(f.Link()->GetViewPosition().z, -1313.0f);
}

TEST_F(ScriptCommandsOnServer, DangerFollowsTheLinksAlertLevel) {
    Run("GlobalVars( danger : float, safe : float, none : float )\n"
        "WorldScript( danger = IsPlayerInDanger(0) safe = IsPlayerInSafety(0) none = IsPlayerInSafety(6) )\n");
    // A link that has met no danger reads as safe. For the missing player 6 the safety query gives
    // 0 too, so a 0 there does not by itself mean danger.
    EXPECT_EQ(Global("danger"), 0.0f);
    EXPECT_EQ(Global("safe"), 1.0f);
    EXPECT_EQ(Global("none"), 0.0f);
}

TEST_F(ScriptCommandsOnServer, UnitsAddedByPrototypeAndTheirAIClass) {
    WarningLog log;
    // The lookups run in the same step as the additions, so an added unit can be found by name at
    // once. For Ghost, whose prototype is unknown, there is no object and the class reads -1.
    Run("GlobalVars( kind : float, other : float )\n"
        "WorldScript( AddUnitToServer(\"Keeper\", \"Human Hero\", \"\", 5, 6, 0)"
        " AddUnitToServer(\"Ghost\", \"No Such\", \"\", 1, 1, 0)"
        " kind = GetAIClass(GetObjectByName(\"Keeper\")) other = GetAIClass(GetObjectByName(\"Ghost\")) )\n");
    auto* keeper = dynamic_cast<CUnit*>(f.server.GetObjectByKey(MakeNameId("Keeper")));
    ASSERT_NE(keeper, nullptr);
    EXPECT_EQ(keeper->Position(), CVector(5.0f, 6.0f, 0.0f));
    EXPECT_EQ(keeper->GetPlayer(), nullptr);
    EXPECT_EQ(f.server.GetObjectByKey(MakeNameId("Ghost")), nullptr);
    EXPECT_NE(log.lines.find("No Such"), std::string::npos);
    EXPECT_EQ(Global("kind"), static_cast<float>(keeper->GetMovementClass()));
    EXPECT_EQ(Global("other"), -1.0f);
}

TEST_F(ScriptCommandsOnServer, ObjectFilesAreAddedOnce) {
    f.server.SetMapsFolder(kMaps.string());
    Run("WorldScript( AddMob(\"fenbridge.mob\") )\n");
    CGameObject* hound = f.server.GetObjectByKey(102);
    ASSERT_NE(hound, nullptr) << "the demo zone's hound";
    EXPECT_GE(f.server.GetScripts().GetZoneScript().GetGlobals().FindInKind(script_kind::kObject, "gate"), 0)
        << "the file's script joins the zone holder";
    Run("WorldScript( AddMob(\"fenbridge.mob\") )\n");
    // Comparing pointers shows that the hound is still the same object, not a new one made under
    // the same key.
    EXPECT_EQ(f.server.GetObjectByKey(102), hound) << "a second time adds nothing";

    WarningLog log;
    Run("WorldScript( AddMob(\"missing.mob\") AddMob(\"../fenbridge.mob\") )\n");
    EXPECT_NE(log.lines.find("missing.mob"), std::string::npos) << "a missing file is refused, not fatal";
}

TEST_F(ScriptCommandsOnServer, LeversTakeTheirLockFromSetScience) {
    f.server.SetMapsFolder(kMaps.string());
    Run("WorldScript( AddMob(\"fenbridge.mob\") )\n");
    auto* lever = dynamic_cast<CLeverObject*>(f.server.GetObjectByKey(MakeNameId("Sluice lever")));
    ASSERT_NE(lever, nullptr);
    Run("WorldScript( SetScience(GetObjectByName(\"Sluice lever\"), 7, 3, 1, 0, 0, 1) )\n");
    // The call's arguments after the lever are the key 7, the level 3 and four flags. The flags 1,
    // 0, 0, 1 are packed into one mask, 8 + 1 = 9.
    EXPECT_EQ(lever->GetLock().mask, 9);
    EXPECT_EQ(lever->GetLock().keyId, 7);
    EXPECT_EQ(lever->GetLock().level, 3);
}

// A quest item is a key: it opens the locks of its quest value, and no other.
TEST_F(ScriptCommandsOnServer, AKeyOpensTheLockOfItsQuestValue) {
    f.server.SetMapsFolder(kMaps.string());
    Run("WorldScript( AddMob(\"fenbridge.mob\") )\n");
    auto* lever = dynamic_cast<CLeverObject*>(f.server.GetObjectByKey(MakeNameId("Sluice lever")));
    ASSERT_NE(lever, nullptr);
    // A key a script's number can name exactly (the zone's named objects
    // hold keys above what a float keeps whole).
    CUnit* unit = MakeUnit(1, 500);
    Run("WorldScript( GiveUnitQuestItem(GetObject(" + std::to_string(unit->GetKey()) + "), \"drowned lantern\") )\n");
    ASSERT_EQ(unit->GetBackpack().size(), 1u);
    const int32_t lantern = unit->GetBackpack()[0]->GetKey();
    auto* part = dynamic_cast<CUnitServer*>(unit->GetUnitSpecific());
    ASSERT_NE(part, nullptr);
    // A lock only a key opens, however skilled the hand.
    auto work = [&](int32_t keyId) {
        CLockRecord lock;
        lock.mask = 8;
        lock.keyId = keyId;
        lock.level = 1000;
        // Replaces the whole lock on each call, so nothing from the previous attempt decides the
        // next.
        lever->SetLock(lock);
        const int32_t before = lever->GetState();
        // Sets up by hand the action of using an object, with the lantern's key as the item used,
        // and carries it out at once. Success is judged only by whether the lever's state changed.
        part->CurrentAction().kind = CUnitAction::kSkill;
        part->CurrentAction().parameter = CUnitServer::kSkillUseObject;
        part->CurrentAction().second = lantern;
        part->UseSkillNow(lever);
        return lever->GetState() != before;
    };
    EXPECT_FALSE(work(2)) << "the lantern's quest value is 1";
    EXPECT_TRUE(work(1));
}

// God mode 2 makes every blow of the player's units kill.
TEST_F(ScriptCommandsOnServer, GodModeAboveOneMakesThePlayersBlowsKill) {
    // Builds a unit from a named prototype and recomputes its figures, so that a hit can be built
    // from them. MakeUnit alone gives it no prototype.
    auto make = [&](int32_t side, const char* prototype) {
        CUnit* unit = MakeUnit(side);
        f.server.GetMapObjectManager()->SetupFromPrototype(unit, prototype);
        static_cast<CUnitServer*>(unit->GetUnitSpecific())->Recompute(1);
        return unit;
    };
    CUnit* hero = make(0, "Reed Warden");
    // God mode is stored on the player object, so the hero's blows feel it only once the hero
    // belongs to that player.
    hero->SetPlayer(f.Player());
    CUnit* raider = make(1, "Fen Cutter");
    auto& heroPart = *static_cast<CUnitServer*>(hero->GetUnitSpecific());
    CHitInfo hit;
    Run("WorldScript( GodMode(0, 1) )\n");
    heroPart.BuildHitInfo(hit, false, 1, false);
    EXPECT_NE(hit.total, CHitInfo::kUnset) << "god mode 1 only spares the player's units";

    Run("WorldScript( GodMode(0, 2) )\n");
    EXPECT_EQ(f.Player()->GetGodMode(), 2);
    heroPart.BuildHitInfo(hit, false, 1, false);
    // An unset total is the mark of a killing blow. The same hit object is built twice, so the
    // number from mode 1 has to be overwritten, and TakeHit below then kills the raider whatever
    // its health.
    EXPECT_EQ(hit.total, CHitInfo::kUnset);
    raider->GetUnitSpecific()->TakeHit(hit, hero, hero);
    EXPECT_TRUE(raider->IsDead());
}

// A weapon that breaks leaves the client's party member of its unit.
TEST_F(ScriptCommandsOnServer, ABrokenWeaponIsTakenFromTheClientsPartyMember) {
    CUnit* hero = MakeUnit(0);
    hero->SetPlayer(f.Player());
    CItem* hatchet = f.server.CreateItemByName("hatchet.iron");
    ASSERT_NE(hatchet, nullptr);
    ASSERT_EQ(hero->AddWeapon(hatchet), 0);
    hatchet->SetDurability(0.4f);
    // Lets the client hear of the hero and its weapon first, so the tick after the drop carries
    // only the loss.
    f.Tick();
    hero->DropBrokenItems();
    f.Tick();
    // Each pair is a unit key and a weapon slot. Comparing the whole list also shows that the loss
    // was reported exactly once.
    EXPECT_EQ(f.clientWorld.weaponsRemoved, (std::vector<std::pair<int32_t, int32_t>>{{hero->GetKey(), 0}}));
    EXPECT_EQ(hero->GetWeapon(0), nullptr);
}

// A casting unit carries its casting particles: an effect of the world
// server's table that reaches the clients that know the unit, until the
// unit lets it go.
TEST_F(ScriptCommandsOnServer, CastingParticlesAreAnEffectTheCasterCarries) {
    CUnit* caster = MakeUnit(0);
    caster->SetPlayer(f.Player());
    caster->Position() = CVector(3.0f, 4.0f, 0.0f);
    CGameObject* made = f.server.MakeCastingEffect(*caster, 8231);
    auto* particle = dynamic_cast<CEffectParticle*>(made);
    ASSERT_NE(particle, nullptr);
    EXPECT_EQ(f.server.FindEffect(particle->GetKey()), particle);
    EXPECT_EQ(particle->GetType(), 8231);
    EXPECT_EQ(particle->GetCarrier(), caster->GetKey());
    auto& part = *static_cast<CUnitServer*>(caster->GetUnitSpecific());
    // The unit takes its own hold on the effect, after which the test gives up the reference it
    // got from MakeCastingEffect. From here on the particle lives only as long as others keep it.
    part.SetHeldEffect(made);
    made->Release();
    f.Tick();
    EXPECT_NE(std::find(f.clientWorld.effects.begin(), f.clientWorld.effects.end(), particle->GetKey()),
              f.clientWorld.effects.end());

    // Copied before Stop, since the particle may be destroyed by it and must not be touched
    // afterwards.
    const int32_t key = particle->GetKey();
    part.Stop();
    EXPECT_EQ(f.server.FindEffect(key), nullptr) << "a stopped unit lets its casting particles go";
    f.Tick();
    EXPECT_TRUE(f.clientWorld.effects.empty());
}

// Whatever the zone script's group "Heroes" holds, every client is told of.
TEST_F(ScriptCommandsOnServer, TheHeroesAreKnownToEveryPlayer) {
    // The flag is static and outlasts this server, so it is switched back at the end of the test.
    CWorldServer::SetGameZoneFlag(true);
    auto* far = f.Make(82, CVector(400.0f, 400.0f, 0.0f));
    f.server.AddObject(far);
    auto knows = [&] {
        for (CGameObject* known : f.Link()->KnownObjects())
            if (known == far) return true;
        return false;
    };
    f.Tick();
    EXPECT_FALSE(knows()) << "far from the view";

    std::string text = "GlobalVars( Heroes : group )\nWorldScript( AddObject(Heroes, GetObject(" +
                       std::to_string(far->GetKey()) + ")) )\n";
    // This goes into the zone script, not the world script that Run loads, and it is executed only
    // once the flag set on the next line allows it.
    ASSERT_EQ(f.server.GetScripts().LoadZoneScript(text), 1);
    f.server.SetRunZoneScript(true);
    f.Tick();
    EXPECT_TRUE(knows());
    ASSERT_NE(f.server.GetScripts().FindHeroes(), nullptr);

    // The test still holds its own reference to the object, so comparing against its pointer in
    // knows() stays valid until the release below.
    f.server.RemoveObject(far->GetKey());
    f.Tick();
    EXPECT_FALSE(knows()) << "a removed object leaves the shared set";
    far->Release();
    CWorldServer::SetGameZoneFlag(false);
}

TEST_F(ScriptCommandsOnServer, ASessionsVariablesAndLeader) {
    CUnit* host = MakeUnit(0);
    FakeSession session;
    session.hostKey = host->GetKey();
    f.server.GetScripts().SetSession(&session);
    // Traces each rule once: gate is set to 3 and raising it to 2 changes nothing, bell starts
    // absent and rises to 4, and gone is set and deleted. Exactly two entries remain.
    Run("GlobalVars( gate : float, leader : object )\n"
        "WorldScript( GSSetVar(0, \"gate\", 3) GSSetVarMax(0, \"gate\", 2) GSSetVarMax(0, \"bell\", 4)"
        " GSSetVar(0, \"gone\", 1) GSDelVar(0, \"gone\") gate = GSGetVar(0, \"gate\") leader = GetLeader() )\n");
    EXPECT_EQ(session.vars, (std::map<std::string, float>{{"bell", 4.0f}, {"gate", 3.0f}}));
    EXPECT_EQ(Global("gate"), 3.0f);
    const int32_t leader = Scripts().GetGlobals().FindInKind(script_kind::kObject, "leader");
    ASSERT_GE(leader, 0);
    // The leader is found through the session's host key, which the test set to the key of this
    // unit.
    EXPECT_EQ(Scripts().GetGlobals().objectValues[static_cast<size_t>(leader)].Get(), host);
    EXPECT_EQ(f.Player()->GetParty().Vars().GetVar("gate"), 0.0f) << "the party's variables are untouched";

    // An inactive session leaves the party's variables in charge.
    session.active = false;
    Run("WorldScript( GSSetVar(0, \"gate\", 5) )\n");
    EXPECT_EQ(f.Player()->GetParty().Vars().GetVar("gate"), 5.0f);
    // The session is still attached but inactive, so the 5 went to the party and the session keeps
    // its 3.
    EXPECT_EQ(session.vars["gate"], 3.0f);
}

} // namespace
} // namespace server_testing
