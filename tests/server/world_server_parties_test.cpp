// The world server's parties: heroes placed from their member records,
// deployment and withdrawal, experience shares and briefings.
#include <cmath>
#include <numbers>

#include "rpg/item.h"
#include "party/player.h"
#include "rpg/quest_database.h"
#include "support/link_pair.h"
#include "world_services_support.h"

namespace server_testing {
namespace {

// Parties are taken through their time in a zone: heroes are placed from member records, live
// there as units, and are written back or withdrawn. A member and its unit are tied only by the
// unit's key, so the tests look units up in the world each time, and a null tells that the hero is
// not in the zone. Much of what the server does shows in the fixture's recorders, which keep the
// script texts it ran and the quests it handed to the session.
class WorldServerParties : public WorldServicesTest {
protected:
    // The base makes the server that the zone is started on, and the player is read only once the
    // zone runs. The party's managers are created only when absent, so that existing ones are not
    // replaced.
    void SetUp() override {
        WorldServicesTest::SetUp();
        f->StartZone();
        player = f->Player();
        ASSERT_NE(player, nullptr);
        if (!Party().HasManagers()) Party().Create();
    }
    void TearDown() override {
        // The quest database is shared by the whole program, so a briefing left in it would reach
        // the next test.
        GetQuestDatabase().Clear();
        WorldServicesTest::TearDown();
    }
    CParty& Party() { return player->GetParty(); }
    // Null when the member has no unit in the zone, which the tests use to tell that a hero was
    // not deployed or has left.
    CUnit* UnitOf(const CPartyMember& member) { return dynamic_cast<CUnit*>(Server().GetObjectByKey(member.unitId)); }
    // The pointers lead into the party's own list, so collect them after the last member was
    // added.
    std::vector<CPartyMember*> Members() {
        std::vector<CPartyMember*> out;
        for (CPartyMember& m : Party().Members()) out.push_back(&m);
        return out;
    }
    // Two heroes of the party placed at the point.
    void PlaceTwo(const CVector& point = CVector(10.0f, 10.0f, 0.0f), float facing = 0.0f) {
        // The order matters: the member added first stands at the point itself and the next one
        // behind it.
        Party().AddMember("first", "Guard", "First");
        Party().AddMember("second", "Guard", "Second");
        std::vector<CPartyMember*> members = Members();
        Server().PlaceHeroes(player, members, point, CQuaternion::FromAxisAngle(CVector(0, 0, 1), facing), nullptr);
    }

    CPlayer* player = nullptr;
};

TEST_F(WorldServerParties, TheSecondHeroStandsBehindTheFirstAgainstTheFacing) {
    Server().SetMapLoaded(false);  // no free-place search: the line itself
    const float facing = 0.5f;
    PlaceTwo(CVector(10.0f, 10.0f, 0.0f), facing);
    CUnit* first = UnitOf(Party().Members()[0]);
    CUnit* second = UnitOf(Party().Members()[1]);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->Position(), CVector(10.0f, 10.0f, 0.0f));
    // Half a turn from the facing. For 0.5 the cosine is about -0.878 and the sine about -0.479,
    // so the second hero stands near (8.95, 9.42), 1.2 units from the first.
    const float behind = facing + std::numbers::pi_v<float>;
    EXPECT_NEAR(second->Position().x, 10.0f + 1.2f * std::cos(behind), 1e-4f);
    EXPECT_NEAR(second->Position().y, 10.0f + 1.2f * std::sin(behind), 1e-4f);
    EXPECT_EQ(first->GetPlayer(), player);
    ASSERT_EQ(scripts.zoneTexts.size(), 1u);
    // Both heroes go into one script, in the order of their placing, and are named by their keys
    // as text.
    EXPECT_EQ(scripts.zoneTexts[0], "WorldScript(AddObject( Heroes, GetObjectByID( \"" + std::to_string(first->GetKey()) +
                                        "\" ) )AddObject( Heroes, GetObjectByID( \"" +
                                        std::to_string(second->GetKey()) + "\" ) ))");
}

TEST_F(WorldServerParties, AHerosWorldItemsRememberThePartyItemsTheyCopy) {
    CItemMaterial iron;
    iron.name = "iron";
    GetItemDatabase().Materials().Append(iron);
    CPartyMember* member = Party().AddMember("first", "Guard", "First");
    auto* sword = dynamic_cast<CItem*>(Party().GetItemManager()->RegisterInstant(kItemTypeWeapon, -1));
    // The member's own slot is read from here on, not the pointer that was passed in, since the
    // slot is what the hero's weapon is copied from.
    ASSERT_NE(member->AddWeapon(sword), nullptr);
    std::vector<CPartyMember*> members = Members();
    Server().PlaceHeroes(player, members, CVector(10.0f, 10.0f, 0.0f), CQuaternion(), nullptr);
    CUnit* hero = UnitOf(*member);
    ASSERT_NE(hero, nullptr);
    CItem* carried = hero->GetWeapon(0);
    ASSERT_NE(carried, nullptr);
    // The hero carries a separate object, so wear in the zone does not touch the party's sword;
    // the origin key is the way back to it.
    EXPECT_NE(carried, member->weapons[0]);
    EXPECT_EQ(carried->GetOriginKey(), member->weapons[0]->GetKey());
    EXPECT_TRUE(player->HoldsItem(hero->GetKey(), *carried));
}

TEST_F(WorldServerParties, DeploymentMovesTheViewUnlessTheClientHoldsItFixed) {
    Party().AddMember("first", "Guard", "First");
    const struct {
        float viewZ;
        bool moved;
    } cases[] = {{0.0f, true}, {-1313.0f, false}};
    // Both rows deploy the same party and differ only in the height of the view: at 0 the view is
    // moved, at -1313 it stays exactly as it was. The player's game time is set in either case.
    for (const auto& c : cases) {
        const CVector view(1.0f, 2.0f, c.viewZ);
        f->Link()->SetViewPosition(view);
        Server().DeployParty(player, nullptr, false);
        // A quarter of the map's width and height, so a width of 128 gives 32.
        const CVector centre(0.25f * static_cast<float>(Server().GetMap().GetWidth()),
                             0.25f * static_cast<float>(Server().GetMap().GetHeight()), 0.0f);
        EXPECT_EQ(f->Link()->GetViewPosition(), c.moved ? centre : view) << c.viewZ;
        EXPECT_EQ(player->GetGtimeTick(), Server().GetTick());
    }
}

TEST_F(WorldServerParties, DeploymentWaitsForARunningGameOrBriefingZone) {
    Party().AddMember("first", "Guard", "First");
    // In the edge zone the call does nothing and the member stays without a unit. The same party
    // is deployed once the mode allows it, so a refusal leaves nothing behind that blocks a later
    // try.
    Server().SetGameMode(CWorldServer::kEdgeZone);
    Server().DeployParty(player, nullptr, false);
    EXPECT_EQ(UnitOf(Party().Members()[0]), nullptr);
    Server().SetGameMode(CWorldServer::kGameZone);
    Server().DeployParty(player, nullptr, true);
    EXPECT_NE(UnitOf(Party().Members()[0]), nullptr);
    EXPECT_EQ(scripts.zoneTicks, 5);
}

TEST_F(WorldServerParties, ADeadHeroStaysAsACorpseAndLeavesTheSinglePlayerParty) {
    PlaceTwo();
    CUnit* living = UnitOf(Party().Members()[0]);
    CUnit* fallen = UnitOf(Party().Members()[1]);
    // The keys are copied now because the living hero leaves the world in the withdrawal, and its
    // pointer should not be followed after that.
    const int32_t livingKey = living->GetKey(), fallenKey = fallen->GetKey();
    fallen->SetDead(true);
    std::vector<SHeroPlacement> placements;

    Server().WithdrawParty(player, &placements);

    EXPECT_EQ(Server().GetObjectByKey(livingKey), nullptr) << "the living hero leaves the zone";
    // The corpse keeps its key and its place in the world but no longer belongs to the player, so
    // what happens to it later does not touch the party.
    EXPECT_EQ(Server().GetObjectByKey(fallenKey), fallen) << "the corpse stays";
    EXPECT_EQ(fallen->GetPlayer(), nullptr);
    ASSERT_EQ(Party().Members().size(), 1u);
    EXPECT_EQ(Party().Members()[0].unitId, livingKey);
    // Placements are written for the heroes that leave alive; the fallen one gets none.
    ASSERT_EQ(placements.size(), 1u);
    EXPECT_EQ(placements[0].key, livingKey);
}

TEST_F(WorldServerParties, LeavingTellsTheClientThePartysStateExceptFromTheEdgeZone) {
    // A client owner that takes every party form it is sent.
    struct PartyReader : testing_support::LinkOwner {
        // Counts whole party forms and updates apart; the reset flag tells which of the two was
        // sent. Returning true accepts the form.
        bool ReadParty(CStream&, bool reset) override {
            (reset ? full : updates) += 1;
            return true;
        }
        int full = 0, updates = 0;
    } reader;
    // The reader takes over the channel already in use, so the login and the zone stay as they are
    // and only the receiver of the forms changes.
    reader.channel = f->clientOwner.channel;
    f->client.SetOwner(&reader);
    const struct {
        int32_t mode;
        int updates;
    } cases[] = {{CWorldServer::kGameZone, 1}, {CWorldServer::kBriefing, 1}, {CWorldServer::kEdgeZone, 0}};
    for (const auto& c : cases) {
        reader.updates = 0;
        // The mode is read at the withdrawal, and the form reaches the client in the tick after
        // it, so the count is checked only then.
        Server().SetGameMode(c.mode);
        Server().WithdrawParty(player, nullptr);
        f->Tick();
        EXPECT_EQ(reader.updates, c.updates) << c.mode;
    }
    // The reader is a local object, so the fixture's own receiver is put back before it goes away.
    f->client.SetOwner(&f->clientOwner);
}

TEST_F(WorldServerParties, HeroesWrittenBackKeepTheirStacksWhetherTheyStayOrLeave) {
    CQuickItemPrototype potionRecord;
    potionRecord.name = "potion";
    GetItemDatabase().QuickItems().Append(potionRecord);
    CPartyMember* member = Party().AddMember("first", "Guard", "First");
    auto* potion = dynamic_cast<CItem*>(Party().GetItemManager()->RegisterInstant(kItemTypeQuick, -1));
    potion->SetRefillMaximum(10.0f);
    potion->SetRefillValue(10.0f);
    // The count is set on the item that the member returns, which is the one in its slot.
    CItem* stack = member->AddQuickItem(potion);
    ASSERT_NE(stack, nullptr);
    stack->SetCount(3);
    std::vector<CPartyMember*> members = Members();
    Server().PlaceHeroes(player, members, CVector(10.0f, 10.0f, 0.0f), CQuaternion(), nullptr);
    CUnit* hero = UnitOf(*member);
    ASSERT_NE(hero, nullptr);
    CItem* carried = hero->GetQuickItem(0);
    ASSERT_NE(carried, nullptr);
    carried->SetRefillValue(2.5f);  // partly used up in the zone

    // Writes the heroes back without taking them out of the zone: the member gets its items anew
    // while the unit stays and goes on carrying its own.
    Server().SyncPartyFromWorld(*player);

    EXPECT_EQ(UnitOf(*member), hero);
    ASSERT_EQ(member->quickItems.size(), 1u);
    // Read from the slot again, since writing back may have put another item there than the stack
    // above.
    const CItem* back = member->quickItems[0];
    EXPECT_EQ(back->GetCount(), 3);
    EXPECT_FLOAT_EQ(back->GetRefillValue(), 10.0f) << "full again, as a withdrawal gives it back";
    // The carried item has to point at the item now in the slot. With an old origin key, a later
    // use in the zone would not find the party's item to count down.
    EXPECT_EQ(carried->GetOriginKey(), back->GetKey());
    EXPECT_TRUE(player->HoldsItem(hero->GetKey(), *carried));

    // Clearing the party's items empties its inventory, not its heroes.
    auto* loose = dynamic_cast<CItem*>(Party().GetItemManager()->RegisterInstant(kItemTypeQuick, -1));
    Party().AddItem(loose, false, false);
    ASSERT_FALSE(Party().Inventory().empty());
    Server().ClearPartyItems(*player);
    EXPECT_TRUE(Party().Inventory().empty());
    EXPECT_EQ(member->quickItems.size(), 1u);

    // Leaving the zone gives the stack back as it stands.
    carried->SetCount(2);
    Server().WithdrawParty(player, nullptr);
    EXPECT_EQ(UnitOf(*member), nullptr);
    ASSERT_EQ(member->quickItems.size(), 1u);
    EXPECT_EQ(member->quickItems[0]->GetCount(), 2);
    EXPECT_FLOAT_EQ(member->quickItems[0]->GetRefillValue(), 10.0f);
}

TEST_F(WorldServerParties, ItemsThePartyCannotCloneLeaveTheMemberWithoutThem) {
    CPartyMember* member = Party().AddMember("first", "Guard", "First");
    auto* potion = dynamic_cast<CItem*>(Party().GetItemManager()->RegisterInstant(kItemTypeQuick, -1));
    potion->SetCount(2);
    ASSERT_NE(member->AddQuickItem(potion), nullptr);
    std::vector<CPartyMember*> members = Members();
    Server().PlaceHeroes(player, members, CVector(10.0f, 10.0f, 0.0f), CQuaternion(), nullptr);
    ASSERT_NE(UnitOf(*member), nullptr);

    CParty bare;  // no item manager: no clone can be made
    // The member's old items are dropped before the new ones are made, so without a manager to
    // make clones the list ends empty. The hero still leaves the zone.
    Server().WithdrawHeroes(members, bare, nullptr);

    EXPECT_TRUE(member->quickItems.empty());
    EXPECT_EQ(UnitOf(*member), nullptr);
}

TEST_F(WorldServerParties, ExperienceIsSharedByTheLivingHumansOfThePlayer) {
    PlaceTwo();
    CUnit* a = UnitOf(Party().Members()[0]);
    CUnit* b = UnitOf(Party().Members()[1]);
    // Shares are read as free experience, which need not grow by the same number as the amount
    // awarded; the test therefore compares gains with each other.
    auto total = [&](CUnit* u) { return Part(*u).Stats().GetFreeExperience(); };
    const float before = total(a);

    Server().AwardExperience(player, 0.0f);
    EXPECT_EQ(total(a), before);
    EXPECT_EQ(total(b), before);

    Server().AwardExperience(player, 10.0f);
    const float shared = total(a) - before;
    EXPECT_GT(shared, 0.0f);
    EXPECT_FLOAT_EQ(total(b) - before, shared);
    // Gives one hero 5 directly, half of the 10 awarded. If that doubles its gain, the share
    // before it was worth 5 as well.
    Part(*a).AddExperience(5.0f);
    EXPECT_FLOAT_EQ(total(a) - before, 2.0f * shared) << "each share is half the amount";
}

TEST_F(WorldServerParties, ExperienceWithoutAPlayerGoesToLoneHeroesByTheRootOfTheirExperience) {
    // A second player joins through the local connection point.
    testing_support::LinkOwner secondOwner;
    CPlayerClient secondClient{&secondOwner};
    RecordingClientWorld secondWorld;
    // The server's local connection point gets one end of the pair and the second client keeps the
    // other, just as a player on the same machine would join.
    secondOwner.channel.Attach(CQueueChannel::CreatePair(*Server().GetLocalConnections()));
    secondClient.Create();
    secondClient.SetWorld(&secondWorld);
    // The client runs first and the server ticks after it; only then can the new player be found
    // under number 1.
    secondClient.Segment();
    f->Tick();
    CPlayer* second = Server().FindPlayer(1);
    ASSERT_NE(second, nullptr);
    if (!second->GetParty().HasManagers()) second->GetParty().Create();

    // Each player leads one hero; experience 4 and 9 weigh 2 and 3.
    CUnit* heroes[2] = {};
    const float experience[2] = {4.0f, 9.0f};
    CPlayer* players[2] = {player, second};
    for (int i = 0; i < 2; ++i) {
        const std::string name = "hero" + std::to_string(i);
        CPartyMember* member = players[i]->GetParty().AddMember(name, "Guard", name);
        std::vector<CPartyMember*> members = {member};
        const CVector at(10.0f + 4.0f * static_cast<float>(i), 10.0f, 0.0f);
        Server().PlaceHeroes(players[i], members, at, CQuaternion(), nullptr);
        heroes[i] = UnitOf(*member);
        ASSERT_NE(heroes[i], nullptr);
        // Set after the placing, because a unit and its stats exist only from then on. Pending
        // experience is cleared so that nothing but the award moves the numbers.
        Part(*heroes[i]).Stats().totalExperience = experience[i];
        Part(*heroes[i]).Stats().pendingExperience = 0.0f;
    }
    auto freeOf = [&](int i) { return Part(*heroes[i]).Stats().GetFreeExperience(); };
    const float before[2] = {freeOf(0), freeOf(1)};

    // No player is named, so the amount goes by weight: the roots of 4 and 9 are 2 and 3, which
    // splits 10 into 4 and 6.
    Server().AwardExperience(nullptr, 10.0f);

    const float gained0 = freeOf(0) - before[0], gained1 = freeOf(1) - before[1];
    EXPECT_GT(gained0, 0.0f);
    // 6 / 4 is 1.5. The ratio holds whatever factor lies between an award and free experience.
    EXPECT_FLOAT_EQ(gained1 / gained0, 1.5f);
    secondOwner.channel->Close();
}

TEST_F(WorldServerParties, CompletingABriefingPaysItsRewardsAndRunsTheEvent) {
    PlaceTwo();
    CBriefingRecord record;
    record.name = "ford";
    record.exp = 20.0f;
    record.money = 75.0f;
    record.giveQuests = {"q.ford"};
    record.completeQuests = {"q.bridge"};
    record.availableZones = {"z.fen"};
    record.completeZones = {"z.moor", "z.hill"};
    GetQuestDatabase().AddBriefing(&record);
    // Already above the 1 that making a zone available would set, so the briefing must leave it
    // alone.
    player->SetPartyVariable("z.fen", 1.5f);
    const int32_t money = Party().GetMoney();
    CUnit* hero = UnitOf(Party().Members()[0]);
    const float experience = Part(*hero).Stats().GetFreeExperience();
    // Placing the heroes ran a script of its own, which would otherwise stand before the
    // briefing's event.
    scripts.zoneTexts.clear();

    // The record is found by the last part of the dotted name, "ford", while the script gets the
    // whole name.
    Server().CompleteBriefing(0, "bz1g.brief.ford");

    EXPECT_EQ(Party().GetMoney(), money + 75);
    EXPECT_GT(Part(*hero).Stats().GetFreeExperience(), experience);
    // Completed zones and quests are set to 2, given quests and available zones to 1, unless the
    // value is higher already.
    EXPECT_EQ(player->GetPartyVariable("z.moor"), 2.0f);
    EXPECT_EQ(player->GetPartyVariable("z.hill"), 2.0f);
    EXPECT_EQ(player->GetPartyVariable("q.bridge"), 2.0f);
    EXPECT_EQ(player->GetPartyVariable("q.ford"), 1.0f);
    EXPECT_EQ(player->GetPartyVariable("z.fen"), 1.5f) << "raised, never lowered";
    // Sets the briefing's variable to 2 and then calls its event, both for player 0. The text is
    // expected twice in the log for a single completion.
    const std::string event = "WorldScript( GSSetVar( 0,\"bz1g.brief.ford\",2 ) #OnBriefingComplete( 0, \"bz1g.brief.ford\" ) )";
    EXPECT_EQ(scripts.zoneTexts, (std::vector<std::string>{event, event}));
}

TEST_F(WorldServerParties, ABriefingNameThatCouldChangeTheScriptIsRefused) {
    const int32_t money = Party().GetMoney();
    // The name is put between quotes in a script text. A quote in it would end the string early
    // and let the rest run as commands, and a backslash, a bracket or a line break could also
    // change how the text is read, so such names never reach the scripts.
    for (const char* name : {"a.b.c\" ) ConsoleCmd( \"quit", "a.b\\c", "a.b.c)", "a.b.c\nd", ""}) {
        scripts.zoneTexts.clear();
        Server().CompleteBriefing(0, name);
        EXPECT_TRUE(scripts.zoneTexts.empty()) << name;
    }
    EXPECT_EQ(Party().GetMoney(), money);
}

TEST_F(WorldServerParties, InMultiplayerABriefingOnlyHandsItsQuestToTheSession) {
    // The server is closed and made anew so that it can take the host's accept mode. The player
    // from the set-up belongs to the earlier run, so only the recorders are read after this.
    Server().Done();
    Server().Create();
    ASSERT_TRUE(Server().SetAcceptMode(CWorldServer::kAcceptHost));
    Server().CompleteBriefing(0, "bz1g.brief.ford");
    // The session gets the player's number and the last part of the name; no record and no script
    // is involved.
    EXPECT_EQ(sides.quests, (std::vector<std::pair<int32_t, std::string>>{{0, "ford"}}));
    EXPECT_TRUE(scripts.zoneTexts.empty());
}

// Each machine plays a multiplayer game's map zone as a zone of its own; the
// session tells it that a game is on, and the elder's talk takes its quest.
TEST_F(WorldServerParties, InTheMapZoneOfAMultiplayerGameABriefingHandsItsQuestToTheSession) {
    ASSERT_FALSE(Server().IsMultiplayer());
    // The server itself is not in multiplayer, as checked above; the session's word alone turns
    // the briefing into a quest for it.
    sides.multiplayerGame = true;
    const int32_t money = Party().GetMoney();
    Server().CompleteBriefing(0, "b.elder.heath_1");
    // The name is cut at its last dot only, so the underscore and number stay part of the quest.
    EXPECT_EQ(sides.quests, (std::vector<std::pair<int32_t, std::string>>{{0, "heath_1"}}));
    EXPECT_TRUE(scripts.zoneTexts.empty());
    EXPECT_EQ(Party().GetMoney(), money);
}

TEST_F(WorldServerParties, MercenaryVariablesFollowTheOfferAndTheHire) {
    const struct {
        float hired, n8;
        float n1, n3, n11;
    } cases[] = {
        {0.0f, 0.0f, 0.0f, 0.0f, 1.0f},  // not offered yet
        {1.0f, 0.0f, 1.0f, 0.0f, 0.0f},  // offered for hire
        {2.0f, 0.0f, 0.0f, 1.0f, 0.0f},  // hired before
        {1.0f, 1.0f, 0.0f, 0.0f, 0.0f},  // declined
    };
    // All rows use one player and run in order. The third variable is not preset, so the 1 left by
    // the first row must be taken back to 0 by the second.
    for (const auto& c : cases) {
        player->SetPartyVariable("amerc_3", c.hired);
        player->SetPartyVariable("b.merc3.n8_3", c.n8);
        // 7 is a value the update never writes, so finding it afterwards proves that the variable
        // was left alone.
        player->SetPartyVariable("b.merc3.n1_3", 7.0f);
        player->SetPartyVariable("b.merc3.n3_3", 7.0f);
        Server().UpdateMercenaryVariables();
        // Before the offer the update does not touch this variable or the next, so the 7 stays;
        // from the offer on both are written, even when the result is 0.
        EXPECT_EQ(player->GetPartyVariable("b.merc3.n1_3"), c.n1 == 0.0f && c.hired == 0.0f ? 7.0f : c.n1) << c.hired;
        EXPECT_EQ(player->GetPartyVariable("b.merc3.n3_3"), c.n3 == 0.0f && c.hired == 0.0f ? 7.0f : c.n3) << c.hired;
        EXPECT_EQ(player->GetPartyVariable("b.merc3.n11_3"), c.n11) << c.hired;
    }
}

TEST_F(WorldServerParties, LivingHeroesAreCountedLessOne) {
    PlaceTwo();
    EXPECT_EQ(Server().CountLivingHeroes(0), 1);
    UnitOf(Party().Members()[1])->SetDead(true);
    EXPECT_EQ(Server().CountLivingHeroes(0), 0);
    // No player has the number 9. The count stays at 0 and does not fall to -1 when there is
    // nobody to take one from.
    EXPECT_EQ(Server().CountLivingHeroes(9), 0);
    // Needs no server: it compares the key with those in the party's member records.
    EXPECT_TRUE(CWorldServer::PartyHasHero(Party(), Party().Members()[0].unitId));
    EXPECT_FALSE(CWorldServer::PartyHasHero(Party(), 424242));
}

} // namespace
} // namespace server_testing
