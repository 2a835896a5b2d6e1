// The party the console hosts or joins a game with: one human hero, named
// as a new game's hero is, the console's word as the player's name.
#include <gtest/gtest.h>

#include "app/game_flow_service.h"
#include "party/campaign.h"
#include "party/party.h"
#include "support/demo_databases.h"

TEST(ConsoleParty, TheConsolesHeroIsNamedAsANewGamesHero) {
    ASSERT_TRUE(testing_support::LoadDemoDatabases());
    CCampaign campaign;
    campaign.NewGame();
    CParty newGame;
    newGame.Create();
    campaign.LoadPlayerParty(newGame);
    ASSERT_EQ(newGame.Members().size(), 1u);

    const CParty party = ConsoleParty("Serv");
    ASSERT_EQ(party.Members().size(), 1u);
    const CPartyMember& hero = party.Members().front();
    EXPECT_EQ(hero.name, newGame.Members().front().name);
    EXPECT_EQ(hero.name, "Hero");
    EXPECT_EQ(hero.prototype, "Human Hero");
    EXPECT_EQ(hero.displayName, "Serv");
    testing_support::ClearDemoDatabases();
}
