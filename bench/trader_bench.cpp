// One full restock of every trader of a new single-player game on the demo
// data: the campaign's default traders regenerate their goods and spell
// stocks from the demo databases for the new game's hero party.
#include <benchmark/benchmark.h>

#include <string>

#include "ai/ai_parameters.h"
#include "core/random.h"
#include "party/campaign.h"
#include "rpg/item_database.h"
#include "party/party.h"
#include "rpg/spell_database.h"
#include "party/trader.h"
#include "rpg/perk_database.h"
#include "rpg/unit_database.h"

namespace {

void LoadDemoDatabases() {
    static bool loaded = false;
    if (loaded) return;
    const std::string folder = std::string(DM_DEMO_DATA_DIR) + "/res/";
    g_AIParameters.Reset();
    GetPerkDatabase().LoadPerkDatabase(folder, "database.res");
    GetUnitDatabase().LoadUnitDatabase(folder, "database.res");
    GetSpellDatabase().LoadSpellDatabase(folder, "database.res");
    GetItemDatabase().LoadItemDatabase(folder, "database.res");
    GetRandom().InitWithSeed(2024u);
    loaded = true;
}

void BM_RestockEveryTrader(benchmark::State& state) {
    LoadDemoDatabases();
    CCampaign campaign;
    campaign.NewGame();
    CParty party;
    campaign.LoadPlayerParty(party);
    int64_t items = 0;
    for (auto _ : state) {
        campaign.MarkTradersForRestock();
        for (CTrader* trader : campaign.GetTraders()) {
            trader->RestockForParty(party);
            items += static_cast<int64_t>(trader->goodsParty.Inventory().size() + trader->spellParty.Inventory().size());
        }
    }
    state.counters["traders"] = static_cast<double>(campaign.GetTraders().size());
    state.counters["stock entries"] = benchmark::Counter(static_cast<double>(items), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RestockEveryTrader)->Unit(benchmark::kMicrosecond);

} // namespace
BENCHMARK_MAIN();
