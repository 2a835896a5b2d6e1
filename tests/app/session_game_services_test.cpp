// The program's side of the multiplayer set-up reads the named texts: a host
// that builds its quest catalogue loads the demo's quest pack ("cairnring.mq"
// in the maps folder), whose quest joins the quest database, and lets the
// pack go from the text sources again; the first multiplayer map offers it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/session_game_services.h"
#include "core/text_manager.h"
#include "net/net_sessions.h"
#include "platform/clock.h"
#include "platform/datagram_hub.h"
#include "rpg/quest_database.h"
#include "server/multiplayer_setup.h"
#include "world/zone_list.h"

namespace {

const std::string kDemo = DM_DEMO_DATA_DIR;

class SessionGameServicesTest : public testing::Test {
protected:
    SessionGameServicesTest() : clock(100000), hub(clock) {
        platform::SetClock(&clock);
        texts.Create();
        texts.AddSource(kDemo + "/res/texts.res");
        texts.AddSource(kDemo + "/res/textsLmp.res");
        g_ZoneList = CZoneList();
        g_ZoneList.Load(texts);
        GetQuestDatabase().Clear();
    }
    ~SessionGameServicesTest() override {
        setup.reset();
        NetSessions().Clear();
        platform::SetClock(nullptr);
        GetQuestDatabase().Clear();
        g_ZoneList = CZoneList();
    }
    void MakeSetup() {
        setup = std::make_unique<CMultiplayerSetup>(services, std::filesystem::path(kDemo) / "maps",
                                                    hub.HostAt({10, 0, 0, 1}), 8890);
    }

    platform::ManualClock clock;
    platform::DatagramHub hub;
    CTextManager texts;
    CSessionGameServices services;
    std::unique_ptr<CMultiplayerSetup> setup;
};

TEST_F(SessionGameServicesTest, TheHostsCatalogueLoadsTheDemoQuestPack) {
    services.SetTexts(&texts);
    MakeSetup();
    ASSERT_TRUE(services.HasTextReader());
    setup->BuildQuestCatalogue();
    const CQuestRecord* quest = GetQuestDatabase().FindQuest("cairnring");
    ASSERT_NE(quest, nullptr);
    EXPECT_GT(quest->exp, 0.0f);
    EXPECT_NE(GetQuestDatabase().FindBriefing("cairnring_1"), nullptr);
    EXPECT_EQ(setup->GetLoadedQuests(), std::vector<std::string>{"cairnring"});
    ASSERT_EQ(setup->GetQuestCatalogue().size(), 1u);
    EXPECT_EQ(setup->GetQuestCatalogue()[0].mapName, "zone2");
    // The arena's map is one of the first multiplayer map's: a host of that
    // map offers its quest.
    EXPECT_EQ(setup->GetQuestCatalogue()[0].mapClass, 0);
    EXPECT_EQ(setup->PickSessionQuests(0, ""), std::vector<std::string>{"cairnring"});
    // The pack is a text source only while a quest needs it.
    EXPECT_TRUE(setup->GetLoadedQuestTexts().empty());
    std::string text;
    EXPECT_FALSE(services.GetNamedText("cairnring\\quest.reg", text));
    ASSERT_TRUE(setup->LoadQuestPack("cairnring"));
    EXPECT_TRUE(services.GetNamedText("cairnring\\quest.reg", text));
    EXPECT_FALSE(text.empty());
    setup->ClearQuestTexts();
    EXPECT_FALSE(services.GetNamedText("cairnring\\quest.reg", text));
}

// Each briefing of the demo quest becomes a topic of the elder at its stage
// (taking the quest, giving it up, coming back from the arena): each has its
// talk in the pack, whose first line titles the topic.
TEST_F(SessionGameServicesTest, EveryBriefingOfTheDemoQuestHasATitledTalk) {
    services.SetTexts(&texts);
    MakeSetup();
    ASSERT_TRUE(setup->LoadQuest("cairnring"));
    for (const char* stage : {"_1", "_2", "_3"}) {
        const std::string briefing = std::string("cairnring") + stage;
        EXPECT_NE(GetQuestDatabase().FindBriefing(briefing), nullptr) << briefing;
        std::string text;
        ASSERT_TRUE(services.GetNamedText("briefing " + briefing, text)) << briefing;
        EXPECT_FALSE(text.substr(0, text.find_first_of("\r\n")).empty()) << briefing;
    }
}

// The client world's own texts, which its screens read, take the quest packs
// too, and let them go with the program's.
TEST_F(SessionGameServicesTest, QuestPacksJoinTheClientWorldsTexts) {
    CTextManager client;
    client.Create();
    services.SetTexts(&texts);
    services.SetClientTexts([&client] { return &client; });
    MakeSetup();
    int32_t length = 0;
    ASSERT_TRUE(setup->LoadQuestPack("cairnring"));
    EXPECT_NE(client.FindEntry("briefing cairnring_1", &length), nullptr);
    EXPECT_NE(texts.FindEntry("briefing cairnring_1", &length), nullptr);
    setup->ClearQuestTexts();
    EXPECT_EQ(client.FindEntry("briefing cairnring_1", &length), nullptr);
    EXPECT_EQ(texts.FindEntry("briefing cairnring_1", &length), nullptr);
    // Without a client world only the program's texts take them.
    services.SetClientTexts([] { return static_cast<CTextManager*>(nullptr); });
    ASSERT_TRUE(setup->LoadQuestPack("cairnring"));
    EXPECT_NE(texts.FindEntry("briefing cairnring_1", &length), nullptr);
    setup->ClearQuestTexts();
    client.Destroy();
}

// Without the program's texts there is no text reader, and no pack loads.
TEST_F(SessionGameServicesTest, WithoutTextsNoPackLoads) {
    MakeSetup();
    EXPECT_FALSE(services.HasTextReader());
    EXPECT_FALSE(setup->LoadQuest("cairnring"));
    EXPECT_EQ(GetQuestDatabase().FindQuest("cairnring"), nullptr);
}

} // namespace
