// Zone quest files ("quest.reg") added to the quest database.
#include "fuzz_support.h"
#include "rpg/quest_database.h"
#include "reswriter/reg_writer.h"

void DmFuzzSeeds(FuzzSeeds& seeds) {
    reswriter::RegistryBuilder quest;
    // The values include awkward ones on purpose of coverage: a zone index with a fraction, and
    // three places of which one is a pair of numbers, one has a letter for a number and one has no
    // braces at all.
    quest.String("quest", "name", "Lost lantern")
        .Float("quest", "exp", 150.0f)
        .Float("quest", "money", 20.0f)
        .Float("quest", "zone index", 4.9f)
        .Int("quest", "order", 2)
        .StringArray("quest", "questplaces", {"{10;20}", "{3.5;x}", "bad"});
    // Each briefing hands out the quest's own name, so the quest refers back to itself.
    for (const char* section : {"briefing receive", "briefing reject", "briefing complete"})
        quest.String(section, "name", section)
            .Float(section, "exp", 1.0f)
            .StringArray(section, "give items", {"key", "map"})
            .String(section, "give quests", "Lost lantern");
    seeds.AddWithLargeClaims("quest", quest.Build(), {4, 8, 12, 16});
}

void DmFuzzOne(const uint8_t* data, size_t size) {
    CQuestDatabase db;
    db.LoadZoneQuests(data, size);
    // Loading the same data again makes every quest meet an entry of its own name that the first
    // pass may have added.
    db.LoadZoneQuests(data, size);
}
