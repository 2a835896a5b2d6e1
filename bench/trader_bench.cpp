// One full restock of every trader of a new single-player game on the demo
// data: the campaign's default traders regenerate their goods and spell
// stocks from the demo databases for the new game's hero party. The run
// checks that the databases loaded, that the campaign has traders and a
// party, and that the restocks filled every trader's stock.
#include <benchmark/benchmark.h>

#include <string>

#include "../tests/support/demo_databases.h"
#include "bench_main.h"
#include "core/random.h"
#include "party/campaign.h"
#include "party/party.h"
#include "party/trader.h"

namespace {

bool LoadDemoDatabases() {
    static const bool loaded = [] {
        const bool all = testing_support::LoadDemoDatabases();
        GetRandom().InitWithSeed(2024u);
        return all;
    }();
    return loaded;
}

void BM_RestockEveryTrader(benchmark::State& state) {
    if (!dm_bench::Check(state, LoadDemoDatabases(), "the demo databases did not load")) return;
    CCampaign campaign;
    campaign.NewGame();
    CParty party;
    campaign.LoadPlayerParty(party);
    if (!dm_bench::Check(state, !campaign.GetTraders().empty(), "the new game's campaign has no trader")) return;
    int64_t items = 0;
    bool stocked = true;
    for (auto _ : state) {
        campaign.MarkTradersForRestock();
        for (CTrader* trader : campaign.GetTraders()) {
            trader->RestockForParty(party);
            const size_t stock = trader->goodsParty.Inventory().size() + trader->spellParty.Inventory().size();
            stocked = stock > 0 && stocked;
            items += static_cast<int64_t>(stock);
        }
    }
    if (!dm_bench::Check(state, stocked, "a trader's restock left its stock empty")) return;
    state.counters["traders"] = static_cast<double>(campaign.GetTraders().size());
    state.counters["stock entries"] = benchmark::Counter(static_cast<double>(items), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RestockEveryTrader)->Unit(benchmark::kMicrosecond);

} // namespace

DM_BENCHMARK_MAIN();
