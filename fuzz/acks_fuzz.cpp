// The acknowledgements database ("acks.db"): three keyed chunk archives one
// after another, read whole, then asked for lines of every event kind.
#include "audio/ack_database.h"
#include "fuzz_support.h"

namespace {

// Builds an acknowledgement database by hand, writes it to an image as the seed, and on each run
// reads arbitrary bytes into a fresh database and asks it for lines. The result of the read is not
// looked at, so the queries also run on whatever a refused image leaves behind. The stub unit
// answers with the prototype, model and situation that the seed uses, which gives lookups on
// seed-like input something to match.
struct Unit : IAckUnit {
    std::string prototype = "Hero";
    bool HasNameId() const override { return true; }
    int32_t GetMovementPosture() const override { return 0; }
    bool GetPrototypeName(std::string& name) const override {
        name = prototype;
        return true;
    }
    bool GetModelName(std::string& name) const override {
        name = "wolf";
        return true;
    }
    CVector GetPosition() const override { return {}; }
    bool GetAnimationCode(uint32_t& code) const override {
        code = 5u << 18;
        return true;
    }
    uint32_t GetAckSituation() const override { return 0x2282; }
    void PlayAck(const AckEntry&, int32_t) override {}
    void StopAcks() override {}
};

} // namespace

void DmFuzzSeeds(FuzzSeeds& seeds) {
    CAckDatabase db;
    db.AckSets().resize(2);
    db.AckSets()[0].name = "Hero";
    for (size_t list : {size_t{1}, size_t{3}, AckSet::kRemarks, AckSet::kNamed}) {
        AckEntry entry;
        entry.chance = 100;
        entry.sound = "hero\\line.wav";
        entry.text = "A line.";
        entry.name = "line" + std::to_string(list);
        entry.situation = 0x2282;
        db.AckSets()[0].lists[list].push_back(entry);
    }
    // A second set under the name "Hero", left without lines, puts a duplicate key in the seed.
    db.AckSets()[1].name = "Hero";
    db.AlertAckSets().resize(1);
    db.AlertAckSets()[0].name = "wolf";
    db.AlertAckSets()[0].lists[0].resize(2);
    db.ExtraAckSets().resize(1);
    db.ExtraAckSets()[0].name = "Hero";
    db.RebuildIndexes();
    const FuzzBytes image = db.WriteImage();
    // The first archive's section sizes (a four-byte size code follows each key).
    seeds.AddWithLargeClaims("acks", image, {1, 2});
    seeds.Add("empty", FuzzBytes{});
}

void DmFuzzOne(const uint8_t* data, size_t size) {
    CAckDatabase db;
    db.ReadImage(data, size);
    Unit unit;
    for (int32_t kind = 0; kind <= 50; ++kind) db.PlayUnitAck(&unit, kind);
    // No seed set bears this name, so kind 46 is asked again for a unit whose prototype is unknown
    // while its model is still "wolf".
    unit.prototype = "Nobody";
    db.PlayUnitAck(&unit, 46);
    db.PlayNamedUnitAck(&unit, "line34", true);
    db.GetPhrases();
    db.WriteImage();
}
