// The campaign state: the new game's party, the name rule, storing and
// loading the party in play, network parties, and the campaign block.
#include <gtest/gtest.h>

#include "core/tag_archive.h"
#include "party_test_support.h"
#include "party/campaign.h"
#include "party/trader.h"
#include "world/save_container.h"

namespace party_testing {
namespace {

// Gives the tests an empty campaign on top of the party fixture, with helpers that fill it, load
// from it and save it. The archive class registration is global, so it is made before a test and
// undone after it.
class CampaignTest : public PartyTest {
protected:
    void SetUp() override {
        PartyTest::SetUp();
        RegisterCampaignArchiveClasses();
    }
    void TearDown() override {
        // The campaign is emptied while the base fixture's setup is still in place, because the
        // member itself is destroyed only after TearDown.
        campaign.Clear();
        ClearArchiveClasses();
        PartyTest::TearDown();
    }

    // Stored parties named in order, each with one member of that name.
    void StoreNamed(const std::vector<std::string>& names) {
        // A party without a name gets a member called "Blank", so that a test can tell from the
        // member which party was loaded. New parties are appended, hence back().
        for (const std::string& name : names) {
            campaign.AddStoredParty(name);
            campaign.GetStoredParties().back()->party.AddMember(name.empty() ? "Blank" : name, "Bare", "");
        }
    }
    // Loads by the current load name into a fresh party and returns its first member, or "none"
    // when the party came back empty. The load also sets the campaign's play name, which matters
    // for a later store.
    std::string LoadedMember() {
        CParty party;
        campaign.LoadPlayerParty(party);
        return party.Members().empty() ? std::string("none") : party.Members()[0].name;
    }
    // The campaign block written with the stream's version, ready to read.
    CMemoryStream Saved() {
        CMemoryStream stream;
        // The version is set before Save, and the rewind afterwards lets the caller pass the
        // stream straight to Load.
        stream.SetVersion(kSaveVersion);
        campaign.Save(stream);
        stream.Seek(0);
        return stream;
    }

    CCampaign campaign;
};

TEST_F(CampaignTest, NewGameHasOneHeroPartyThatEveryNameLoads) {
    campaign.SetLoadName("somebody");
    // A new game also resets the load name. Its one stored party has an empty name, which serves
    // as the fall-back for names that match nothing.
    campaign.NewGame();
    ASSERT_EQ(campaign.GetStoredParties().size(), 1u);
    const CStoredParty& stored = *campaign.GetStoredParties()[0];
    EXPECT_EQ(stored.name, "");
    ASSERT_EQ(stored.party.Members().size(), 1u);
    EXPECT_EQ(stored.party.Members()[0].name, "Hero");
    EXPECT_EQ(stored.party.Members()[0].prototype, "Human Hero");
    EXPECT_EQ(stored.party.GetZoneName(), "gz1g");
    EXPECT_EQ(stored.party.GetZoneEntryIndex(), 0);
    EXPECT_EQ(stored.party.Vars().GetVar("gtime"), 6.0f);
    EXPECT_EQ(campaign.GetLoadName(), "");
    campaign.SetLoadName("anyone");
    EXPECT_EQ(LoadedMember(), "Hero");
    // The play name takes the name that was asked for, even though the party came from the
    // fall-back.
    EXPECT_EQ(campaign.GetPlayName(), "anyone");
}

TEST_F(CampaignTest, TheNameRuleTakesTheExactNameElseTheLastEmptyName) {
    StoreNamed({"A", "", "B", ""});
    // Only the member is renamed; the stored party's own name stays empty. This tells the two
    // unnamed parties apart.
    campaign.GetStoredParties()[3]->party.Members()[0].name = "FourthBlank";
    campaign.SetLoadName("C");
    // "C" matches no party, so the last one with an empty name is taken, at index 3.
    EXPECT_EQ(LoadedMember(), "FourthBlank");
    campaign.SetLoadName("");
    // An empty load name is an exact match, and there the first party wins: index 1, not index 3.
    EXPECT_EQ(LoadedMember(), "Blank");
    campaign.SetLoadName("B");
    EXPECT_EQ(LoadedMember(), "B");

    campaign.Clear();
    StoreNamed({"A", "Z", "A"});
    campaign.GetStoredParties()[2]->party.Members()[0].name = "SecondA";
    // Of two parties with the same name the first is found, while RemoveStoredParties below
    // removes both.
    EXPECT_EQ(campaign.FindStoredParty("A")->Members()[0].name, "A");
    EXPECT_EQ(campaign.FindStoredParty("Q"), nullptr);
    campaign.RemoveStoredParties("A");
    ASSERT_EQ(campaign.GetStoredParties().size(), 1u);
    EXPECT_EQ(campaign.GetStoredParties()[0]->name, "Z");
    campaign.SetLoadName("Q");
    EXPECT_EQ(LoadedMember(), "none");  // no match and no fall-back: emptied
}

TEST_F(CampaignTest, StoringSpreadsVariablesZoneAndEntryOverEveryStoredParty) {
    CParty inPlay;
    inPlay.AddMember("Hero", "Bare", "");
    inPlay.SetZoneName("fen");
    inPlay.Vars().SetVar("gtime", 11.0f);
    campaign.StorePlayerParty(inPlay);  // no stored parties: nothing to change
    EXPECT_TRUE(campaign.GetStoredParties().empty());

    StoreNamed({"old", "new"});
    campaign.SetLoadName("old");
    CParty party;
    // This load makes "old" the play name, which decides where the later store puts the members
    // and the money.
    campaign.LoadPlayerParty(party);
    party.SetZoneName("reeds");
    party.SetZoneEntryIndex(2);
    party.Vars().SetVar("q.x.y", 1.0f);
    party.SetMoney(70);
    // The script's RedeployParty after SetCurrentParty("new").
    campaign.SetLoadName("new");
    // The store goes to the play name "old", not to the load name "new". Variables, zone and entry
    // index are also copied to the other stored parties, so loading "new" next gives its own
    // member in the zone just reached.
    campaign.StorePlayerParty(party);
    campaign.LoadPlayerParty(party);
    EXPECT_EQ(party.Members()[0].name, "new");
    EXPECT_EQ(party.GetZoneName(), "reeds");
    EXPECT_EQ(party.GetZoneEntryIndex(), 2);
    EXPECT_EQ(party.Vars().GetVar("q.x.y"), 1.0f);
    EXPECT_EQ(campaign.GetPlayName(), "new");
    EXPECT_EQ(campaign.FindStoredParty("old")->GetMoney(), 70);
}

TEST_F(CampaignTest, PartiesByIdFetchKeepAndHandOutFreeIds) {
    CParty party;
    party.AddMember("Hero", "Bare", "");
    // Id 0 stands for no party: the fetch succeeds and empties the target.
    EXPECT_TRUE(campaign.FetchPartyById(0, party));
    EXPECT_TRUE(party.Members().empty());

    party.AddMember("Hero", "Bare", "");
    // An unknown id fails and leaves the caller's party as it was, unlike id 0.
    EXPECT_FALSE(campaign.FetchPartyById(12, party));
    EXPECT_EQ(party.Members().size(), 1u);
    EXPECT_TRUE(campaign.KeepPartyById(12, party));
    CParty fetched;
    EXPECT_TRUE(campaign.FetchPartyById(12, fetched));
    EXPECT_EQ(fetched.Members().size(), 1u);

    uint32_t id = 0;
    campaign.KeepPartyById(1, party);
    campaign.KeepPartyById(2, party);
    // Ids 1 and 2 are taken, so 3 is the first free one. The second call goes on to 4 although no
    // party was kept under 3.
    campaign.NewPartyId(id);
    EXPECT_EQ(id, 3u);
    campaign.NewPartyId(id);
    EXPECT_EQ(id, 4u);
}

TEST_F(CampaignTest, SaveAndLoadRestoreEveryPart) {
    campaign.NewGame();
    StoreNamed({"Wren"});
    campaign.SetLoadName("Wren");
    CParty scratch;
    // Loading makes "Wren" the play name, and the next line changes only the load name. With two
    // different names, a mix-up of the two when saving or loading would show.
    campaign.LoadPlayerParty(scratch);
    campaign.SetLoadName("next");
    CParty kept;
    kept.AddMember("Kept", "Human Hero", "");
    kept.SetMoney(9);
    campaign.KeepPartyById(77, kept);
    campaign.ReservedRecords().push_back({"one", "two", {3, -4}});
    campaign.SetReservedValue(99);
    // The traders come from NewGame. Changing some of their fields makes sure that the checks
    // below cannot pass on freshly made default traders.
    campaign.FindTrader(3)->restockFlag = 0;
    campaign.FindTrader(1)->priceFactors[4] = 1.5f;
    campaign.FindTrader(1)->RestockForParty(scratch);

    CMemoryStream stream = Saved();
    CCampaign loaded;
    ASSERT_TRUE(loaded.Load(stream));
    // Load must consume the whole block, so that data stored after it would be read from the right
    // place.
    EXPECT_EQ(stream.GetRemaining(), 0);
    ASSERT_EQ(loaded.GetPartyTable().size(), 1u);
    const CParty& table = *loaded.GetPartyTable().at(77);
    EXPECT_EQ(table.GetMoney(), 9);
    EXPECT_EQ(table.Members().at(0).name, "Kept");
    ASSERT_EQ(loaded.ReservedRecords().size(), 1u);
    EXPECT_EQ(loaded.ReservedRecords()[0].second, "two");
    EXPECT_EQ(loaded.ReservedRecords()[0].values, (std::vector<int32_t>{3, -4}));
    EXPECT_EQ(loaded.GetReservedValue(), 99);
    ASSERT_EQ(loaded.GetStoredParties().size(), 2u);
    EXPECT_EQ(loaded.GetStoredParties()[0]->name, "");
    EXPECT_EQ(loaded.GetStoredParties()[1]->name, "Wren");
    EXPECT_EQ(loaded.GetStoredParties()[0]->party.Vars().GetVar("gtime"), 6.0f);
    EXPECT_EQ(loaded.GetLoadName(), "next");
    EXPECT_EQ(loaded.GetPlayName(), "Wren");
    ASSERT_EQ(loaded.GetTraders().size(), 5u);
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(loaded.GetTraders()[i]->number, static_cast<int32_t>(i + 1));
    EXPECT_EQ(loaded.FindTrader(3)->restockFlag, 0);
    EXPECT_EQ(loaded.FindTrader(2)->restockFlag, 1);
    EXPECT_EQ(loaded.FindTrader(1)->priceFactors[4], 1.5f);
    EXPECT_EQ(loaded.FindTrader(1)->goodsParty.Inventory().size(),
              campaign.FindTrader(1)->goodsParty.Inventory().size());
    EXPECT_EQ(loaded.FindTrader(2)->spellFlag, 1);
    EXPECT_EQ(loaded.FindTrader(2)->goodsFlag, 0);
}

// A block holding only the given top-level parts of a campaign.
CMemoryStream BlockWith(bool traders, bool stored) {
    CMemoryStream block;
    CTagArchive archive;
    archive.Open(block, false, kSaveVersion);
    int32_t value = 5;
    // Tag 3 is the campaign's reserved value. It is written in both variants, and the test below
    // expects it back as 5.
    archive.ExchangeValue(3, value);
    if (traders) {
        // Chunk 4 is the trader part, and chunk 1 inside it holds the list as pointers with tag 1.
        // The stored parties use the same layout under chunk 5.
        archive.BeginChunk(4);
        archive.BeginChunk(1);
        auto* trader = new CTrader;
        trader->number = 9;
        // The test holds its own reference until after Close, so that the trader stays alive for
        // as long as the archive may need it.
        trader->AddRef();
        archive.WritePointer(1, trader);
        archive.EndChunk();
        archive.EndChunk();
        archive.Close(block);
        trader->Release();
    } else {
        if (stored) {
            // An empty list is written on purpose: a part that is present but empty must clear the
            // stored parties, while an absent part leaves them alone.
            archive.BeginChunk(5);
            archive.BeginChunk(1);
            archive.EndChunk();
            archive.EndChunk();
        }
        archive.Close(block);
    }
    CMemoryStream stream;
    stream.SetVersion(kSaveVersion);
    stream.WriteBlock(block);
    stream.Seek(0);
    return stream;
}

TEST_F(CampaignTest, AbsentPartsOfABlockStayAsTheyWere) {
    campaign.NewGame();
    campaign.SetLoadName("L");
    CMemoryStream onlyTraders = BlockWith(true, false);
    // The block replaces the five default traders with its single one. The stored party and the
    // load name are not in it and stay.
    ASSERT_TRUE(campaign.Load(onlyTraders));
    EXPECT_EQ(campaign.GetStoredParties().size(), 1u);
    EXPECT_EQ(campaign.GetLoadName(), "L");
    ASSERT_EQ(campaign.GetTraders().size(), 1u);
    EXPECT_EQ(campaign.GetTraders()[0]->number, 9);
    EXPECT_EQ(campaign.GetReservedValue(), 5);

    // A new game brings back the five default traders, so the next load can show that they survive
    // a block without a trader part.
    campaign.NewGame();
    CMemoryStream onlyStored = BlockWith(false, true);
    ASSERT_TRUE(campaign.Load(onlyStored));
    EXPECT_EQ(campaign.GetTraders().size(), 5u);
    EXPECT_TRUE(campaign.GetStoredParties().empty());
}

TEST_F(CampaignTest, ABlockWithADamagedPartyIsRefusedWhole) {
    campaign.NewGame();
    campaign.GetStoredParties()[0]->party.SetMoney(123);
    CMemoryStream good = Saved();
    std::vector<uint8_t> bytes = Bytes(good);
    CCampaign target;
    // A multiplayer game has four traders while the saved one has five, so traders taken over from
    // a refused block would show in the count.
    target.NewMultiplayerGame();
    // Flip bytes one at a time across the block: each damaged block either
    // loads or is refused without changing the campaign.
    int refused = 0;
    // A step of 13 samples the block instead of trying each byte, which keeps the number of loads
    // small.
    for (size_t at = 2; at < bytes.size(); at += 13) {
        std::vector<uint8_t> damaged = bytes;
        damaged[at] ^= 0xA5;
        CMemoryStream stream = StreamOf(damaged, kSaveVersion);
        if (!target.Load(stream)) {
            ++refused;
            EXPECT_EQ(target.GetTraders().size(), 4u);
            EXPECT_EQ(target.GetStoredParties().size(), 1u);
        } else {
            // A load that succeeded has replaced the target's state, so it is set up again before
            // the next damaged block.
            target.NewMultiplayerGame();
        }
    }
    // Without this the loop would also pass if no damaged block were refused.
    EXPECT_GT(refused, 0);
    // Three bytes are missing at the end, so the stream stops before the block is complete.
    CMemoryStream cut = StreamOf({bytes.begin(), bytes.end() - 3}, kSaveVersion);
    EXPECT_FALSE(target.Load(cut));
}

TEST_F(CampaignTest, TooManyReferencesAreRefused) {
    CMemoryStream block;
    CTagArchive archive;
    archive.Open(block, false, kSaveVersion);
    archive.BeginChunk(5);
    archive.BeginChunk(1);
    auto* stored = new CStoredParty;
    stored->AddRef();
    // The loop runs up to and including the limit, which writes one reference too many. They all
    // point to one object, so the refusal depends on the number of references and not on the
    // number of parties.
    for (int i = 0; i <= CCampaign::kMaxStoredParties; ++i) archive.WritePointer(1, stored);
    archive.EndChunk();
    archive.EndChunk();
    archive.Close(block);
    stored->Release();
    CMemoryStream stream;
    stream.SetVersion(kSaveVersion);
    stream.WriteBlock(block);
    stream.Seek(0);
    campaign.NewGame();
    EXPECT_FALSE(campaign.Load(stream));
    // The party of the new game is still there, so the refused list has replaced nothing.
    EXPECT_EQ(campaign.GetStoredParties().size(), 1u);
}

} // namespace
} // namespace party_testing
