// Stored forms of the party and world records: items of every class, spells
// and traders' assortments. The first byte picks the reader.
#include <memory>

#include "fuzz_support.h"
#include "rpg/item.h"
#include "rpg/spell.h"
#include "rpg/trader_assortment.h"

namespace {

// Feeds the bytes after the first to one of eight readers: six item classes, the spell or the
// trader's assortment. MakeItem turns a number into a fresh item, and the seeds and the reader
// share its numbering, so a seed's first byte leads back to the class that wrote it. Items and
// assortments are written out again after reading, which takes damaged values through the writers
// too.
std::unique_ptr<CItem> MakeItem(int which) {
    switch (which) {
    case 0: return std::make_unique<CItemWeapon>();
    case 1: return std::make_unique<CItemArmor>();
    case 2: return std::make_unique<CItemQuick>();
    case 3: return std::make_unique<CItemSpell>();
    case 4: return std::make_unique<CItemQuest>();
    default: return std::make_unique<CItemLoot>();
    }
}

// Must agree with MakeItem: its default takes 5 and any other number, so a new case there needs a
// higher count here to be reached. The two selectors follow from it, 6 and 7.
constexpr int kItemClasses = 6;
constexpr uint8_t kSpell = kItemClasses;
constexpr uint8_t kTrader = kItemClasses + 1;

} // namespace

void DmFuzzSeeds(FuzzSeeds& seeds) {
    for (int which = 0; which < kItemClasses; ++which) {
        std::unique_ptr<CItem> item = MakeItem(which);
        seeds.Add("item" + std::to_string(which),
                  fuzz::Selected(static_cast<uint8_t>(which), fuzz::Written([&](CStream& s) { item->Write(s); })));
    }
    CSpell spell;
    seeds.Add("spell", fuzz::Selected(kSpell, fuzz::Written([&](CStream& s) { spell.Write(s); })));
    // Six lists of names: counts the bytes cannot hold must be refused.
    FuzzBytes trader;
    // List 1 holds one name followed by three numbers; the other five lists hold two bare names.
    for (int list = 0; list < 6; ++list) {
        fuzz::AppendU32(trader, list == 1 ? 1 : 2);
        for (int n = 0; n < (list == 1 ? 1 : 2); ++n) {
            const std::string name = "name" + std::to_string(n);
            trader.insert(trader.end(), name.begin(), name.end());
            trader.push_back(0);
            if (list == 1) {
                fuzz::AppendU32(trader, 1);
                fuzz::AppendU32(trader, 5);
                fuzz::AppendU32(trader, 3);
            }
        }
    }
    seeds.AddWithLargeClaims("trader", fuzz::Selected(kTrader, trader), {1, 15});
}

void DmFuzzOne(const uint8_t* data, size_t size) {
    if (size == 0) return;
    // The remainder by 8 gives any byte a reader: 14 becomes 6, the spell, and 15 becomes 7, the
    // trader.
    const uint8_t reader = data[0] % (kTrader + 1);
    CMemoryStream stream = fuzz::StreamOf(data + 1, size - 1);
    if (reader < kItemClasses) {
        std::unique_ptr<CItem> item = MakeItem(reader);
        item->Read(stream);
        // The result is dropped; the call runs the calculation on whatever Read left in the item.
        item->GetValue();
        CMemoryStream again;
        item->Write(again);
    } else if (reader == kSpell) {
        CSpell spell;
        spell.Read(stream);
    } else {
        CTraderAssortment assortment;
        assortment.Read(stream);
        CMemoryStream again;
        assortment.Write(again);
    }
}
