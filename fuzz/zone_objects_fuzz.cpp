// Zone content: a ".mob" zone object file loaded whole into a server world
// (every entry kind made through the map-object manager), and the unit
// appearance catalogue a client reads. The first byte picks the reader.
#include "fuzz_support.h"
#include "units/mob_fixtures.h"
#include "platform/file.h"
#include "world/player_relations.h"
#include "units/unit_state_record.h"
#include "units/mob_file.h"
#include "units/mob_loader.h"
#include "units/zone_objects.h"
#include "world/world_fakes.h"

namespace {

using namespace world_test;

// kCount must stay last: it is the divisor that turns the first input byte into a reader.
enum Reader : uint8_t { kZoneFile, kAppearance, kCount };

// The world server's side of loading: objects are made for real and
// released at the end, the rest is dropped.
class FuzzLoadTarget : public IZoneLoadTarget {
public:
    // Only a reference to the world is kept, so the world must outlive the target, whose
    // destructor still releases objects made in it.
    explicit FuzzLoadTarget(CWorld& world) : m_world(world) {}
    ~FuzzLoadTarget() override {
        for (CMapObject* object : m_made) object->Release();
    }
    FuzzLoadTarget(const FuzzLoadTarget&) = delete;
    FuzzLoadTarget& operator=(const FuzzLoadTarget&) = delete;

    void SetWorldTime(float) override {}
    void SetWind(const CVector&, float) override {}
    // Relations are stored, unlike the other settings, because CreateMapObject asks them for the
    // hostile mask of an object's player. Only relations set before an object is made can affect
    // its mask.
    void SetRelation(int32_t i, int32_t j, int32_t relation) override { m_relations.SetRelation(i, j, relation, nullptr); }
    // The return value is the id by which the loader knows the entry. An entry that is not a
    // CMobObject keeps its own id, an object that could not be made gives -1, and a made object
    // gives its key.
    int32_t CreateMapObject(CMobEntry& entry) override {
        auto* object = dynamic_cast<CMobObject*>(&entry);
        if (!object) return entry.id;
        CMapObject* made = MakeZoneObject(m_world, *object, m_relations.GetHostileMask(object->playerNumber));
        if (!made) return -1;
        // One reference is taken for each object put in m_made, and the destructor releases
        // exactly those.
        made->AddRef();
        m_made.push_back(made);
        return made->GetKey();
    }
    void SetBehaviours(CMapObject*, const std::array<CUnitAISetup, 5>&) override {}
    void ShowProgressMovie(int32_t) override {}
    void LoadZoneScript(std::string&) override {}

private:
    CWorld& m_world;
    CPlayerRelations m_relations;
    std::vector<CMapObject*> m_made;
};

FuzzBytes ZoneFileSeed() {
    const CMobFile file = mob_test::EveryEntryKind();
    const std::filesystem::path path = fuzz::ScratchFolder() / "seed.mob";
    FuzzBytes bytes;
    // The writer works on a path, so the seed goes through a scratch file and is read back. If
    // either step fails the seed is empty.
    if (!WriteMobFile(path, file) || !platform::ReadWholeFile(path, bytes)) return {};
    return bytes;
}

FuzzBytes AppearanceSeed() {
    CUnitStateCatalog catalog;
    CUnitStateRecord human;
    human.type = 4;
    human.armour = {-1, -1, 2 << 16, -1, -1, -1, -1};
    human.weapons = {0, -1, -1, -1};
    human.weaponInHand = 0;
    human.scale = CVector(0.5f, 0.5f, 0.5f);
    // The record is filed under its own type in both maps: full is indexed by type and then by a
    // number, 1 here and 2 for the beast, while shorts is keyed by type alone.
    catalog.full[4].emplace(1u, human);
    catalog.shorts.emplace(uint16_t{4}, human);
    CUnitStateRecord beast;
    beast.type = 7;
    beast.unitId = 12;
    beast.scale = CVector(1.0f, 1.0f, 1.0f);
    beast.bodyParts = {"head", "tail"};
    catalog.full[7].emplace(2u, beast);
    catalog.shorts.emplace(uint16_t{7}, beast);
    return fuzz::Written([&](CStream& s) { CUnitStateRecord::Write(catalog, s); });
}

} // namespace

void DmFuzzSeeds(FuzzSeeds& seeds) {
    seeds.Add("zone", fuzz::Selected(kZoneFile, ZoneFileSeed()));
    // Offset 1 is the first byte of the catalogue itself, since the reader byte sits at offset 0.
    seeds.AddWithLargeClaims("appearance", fuzz::Selected(kAppearance, AppearanceSeed()), {1});
}

void DmFuzzOne(const uint8_t* data, size_t size) {
    // Without a first byte there is no reader to pick, and size - 1 below would wrap round.
    if (size == 0) return;
    // The remainder makes every byte value valid: 0, 2 and 4 pick the zone file, 1, 3 and 5 the
    // appearance catalogue.
    switch (data[0] % kCount) {
    case kZoneFile: {
        const std::filesystem::path path = fuzz::ScratchFile(data + 1, size - 1, "zone.mob");
        WarningLog quiet;
        WorldFixture server;
        // Declared after the fixture, so it is destroyed first and its objects are released while
        // the world still exists.
        FuzzLoadTarget target(server.world);
        fuzz::Guarded([&] { LoadMobFile(path, target, false); });
        break;
    }
    default: {
        CMemoryStream in = fuzz::StreamOf(data + 1, size - 1);
        std::vector<CUnitStateRecord> full;
        std::vector<CUnitShortStateRecord> shorts;
        CUnitStateRecord::Read(in, full, shorts);
        break;
    }
    }
}
