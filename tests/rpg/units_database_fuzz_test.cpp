// Truncated, mutated and random units and perks images: the readers take
// whatever the bytes hold, never read outside them, and leave every resolved
// position pointing into its table or at none.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "support/sample_databases.h"
#include "rpg/perk_database.h"
#include "rpg/unit_database.h"

namespace {

// Runs `read` on every truncation of `image`, on mutations and on random bytes.
template <class Read>
void Shake(const std::vector<uint8_t>& image, uint32_t seed, Read read) {
    for (size_t n = 0; n <= image.size(); ++n) read(std::vector<uint8_t>(image.begin(), image.begin() + n));
    std::mt19937 rng(seed);
    for (int round = 0; round < 400; ++round) {
        std::vector<uint8_t> bytes = image;
        const int edits = 1 + static_cast<int>(rng() % 8);
        for (int e = 0; e < edits; ++e) bytes[rng() % bytes.size()] = static_cast<uint8_t>(rng());
        read(bytes);
    }
    for (int round = 0; round < 200; ++round) {
        std::vector<uint8_t> bytes(rng() % 300);
        for (auto& b : bytes) b = static_cast<uint8_t>(rng());
        if (bytes.size() > 2 && round % 2) bytes[0] = 1;  // a plausible first section header
        read(bytes);
    }
}

} // namespace

TEST(UnitsDatabaseFuzz, UnitsReaderSurvivesBadBytes) {
    CUnitDatabase source;
    testing_support::Fill(source);

    Shake(source.WriteImage(), 4103, [](const std::vector<uint8_t>& bytes) {
        CUnitDatabase db;
        db.ReadImage(bytes.data(), bytes.size());
        const size_t records = db.Prototypes().GetCount() + db.Models().GetCount() + db.BodyParts().GetCount() +
                               db.HeroRecords().GetCount();
        EXPECT_LE(records, bytes.size() / 2);
        for (const CUnitPrototype& p : db.Prototypes().Records()) {
            EXPECT_TRUE(p.modelIndex == -1 || db.GetModel(p.modelIndex)) << p.modelIndex;
            db.GetSoundFolder(p);
        }
        for (const CUnitModel& m : db.Models().Records())
            for (const CModelBodyPart& bp : m.bodyParts) EXPECT_TRUE(bp.index == -1 || db.GetBodyPart(bp.index));
        db.CountSoundNames({"a1", "bb2"});
    });
}

TEST(UnitsDatabaseFuzz, PerksReaderSurvivesBadBytes) {
    CPerkDatabase source;
    testing_support::Fill(source);

    Shake(source.WriteImage(), 4104, [](const std::vector<uint8_t>& bytes) {
        CPerkDatabase db;
        db.ReadImage(bytes.data(), bytes.size());
        EXPECT_LE(db.Skills().size() + db.Perks().size(), bytes.size() / 2);
        for (const CSkillRecord& s : db.Skills()) s.GetGoverningAttribute();
        EXPECT_EQ(db.GetGroupPerk(0, 1), db.GetPerk(0));
        db.FindPerk("quick");
    });
}
