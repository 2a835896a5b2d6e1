// Truncated, mutated and random database images: the readers take whatever
// the bytes hold and never read outside them.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "rpg/item_database.h"
#include "rpg/lever_database.h"
#include "rpg/quest_database.h"
#include "rpg/spell_database.h"
#include "support/sample_databases.h"

namespace {

template <class Db>
std::vector<uint8_t> SampleImage() {
    // Builds the valid starting image for one database type from the shared sample records, so
    // that edits hit real structure and not just noise.
    Db db;
    testing_support::Fill(db);
    return db.WriteImage();
}

// Runs `read` on every truncation of `image`, on mutations and on random bytes.
template <class Read>
void Shake(const std::vector<uint8_t>& image, Read read) {
    // Runs from the empty image up to the whole one. Each copy is exactly n bytes long, so a read
    // past n leaves the buffer.
    for (size_t n = 0; n <= image.size(); ++n) read(std::vector<uint8_t>(image.begin(), image.begin() + n));
    // The fixed seed makes a failing round repeat on the next run.
    std::mt19937 rng(1234);
    for (int round = 0; round < 400; ++round) {
        std::vector<uint8_t> bytes = image;
        const int edits = 1 + static_cast<int>(rng() % 8);
        // Taking the remainder needs a non-empty image. An edit may hit the same byte twice or
        // write the value already there.
        for (int e = 0; e < edits; ++e) bytes[rng() % bytes.size()] = static_cast<uint8_t>(rng());
        read(bytes);
    }
    for (int round = 0; round < 200; ++round) {
        std::vector<uint8_t> bytes(rng() % 300);
        for (auto& b : bytes) b = static_cast<uint8_t>(rng());
        // Give some of them a plausible first section header.
        if (bytes.size() > 2 && round % 2) bytes[0] = 1;
        read(bytes);
    }
}

} // namespace

TEST(DatabaseFuzz, ItemsReaderSurvivesBadBytes) {
    Shake(SampleImage<CItemDatabase>(), [](const std::vector<uint8_t>& bytes) {
        CItemDatabase db;
        db.ReadImage(bytes.data(), bytes.size());
        // Whatever was read stays consistent.
        for (size_t i = 0; i < db.Weapons().GetCount(); ++i)
            EXPECT_NE(db.Weapons().Find(db.Weapons().GetAt(i)->name), nullptr);
        // Each weapon read must have used at least two bytes of input, so a damaged count cannot
        // conjure up records.
        EXPECT_LE(db.Weapons().GetCount(), bytes.size() / 2);
    });
}

TEST(DatabaseFuzz, SpellLeverAndQuestReadersSurviveBadBytes) {
    Shake(SampleImage<CSpellDatabase>(), [](const std::vector<uint8_t>& bytes) {
        CSpellDatabase db;
        db.ReadImage(bytes.data(), bytes.size());
        // A rune code has four characters at most, even when no terminating zero was read.
        for (const CRuneRecord& rune : db.Runes().Records()) EXPECT_LE(rune.IndexKey().size(), 4u);
    });

    // Nothing is compared here; the reader only has to return on each input.
    Shake(SampleImage<CLeverDatabase>(), [](const std::vector<uint8_t>& bytes) {
        CLeverDatabase db;
        db.ReadImage(bytes.data(), bytes.size());
    });

    Shake(SampleImage<CQuestDatabase>(), [](const std::vector<uint8_t>& bytes) {
        CQuestDatabase db;
        db.ReadImage(bytes.data(), bytes.size());
        // Quests and briefings share one image, so the limit of two bytes per record applies to
        // their sum.
        EXPECT_LE(db.Quests().GetCount() + db.Briefings().GetCount(), bytes.size() / 2);
    });
}
