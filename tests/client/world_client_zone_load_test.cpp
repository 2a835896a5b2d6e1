// The client world's zone load: where the zone's map comes from.
#include <gtest/gtest.h>

#include "client/client_fixture.h"
#include "support/fatal_trap.h"
#include "core/memory_stream.h"
#include "platform/paths.h"
#include "rpg/item.h"
#include "rpg/item_database.h"
#include "rpg/item_manager.h"
#include "rpg/item_names.h"
#include "units/unit_client.h"
#include "units/unit_state_record.h"
#include "models/model_services.h"
#include "world/water_levels.h"
#include "world/world_settings.h"
#include "world/zone_list.h"

namespace {

using client_testing::ClientTest;

// Builds the packet in the order LoadZone reads it: the tick, the map's name, the objects' name
// and two numbers, the second of which is the light mode. The stream is returned still open at its
// end, so ZoneWithLooks can append the unit looks behind these fields.
CMemoryStream ZonePacket(const std::string& map, const std::string& objects = "") {
    CMemoryStream zone;
    zone.WriteInt32(1);
    zone.WriteSz(map);
    zone.WriteSz(objects);
    zone.WriteInt32(0);
    zone.WriteInt32(0);
    return zone;
}

// Loads one packet per case and compares what the recorder saw the terrain asked for. With the
// network switch on, a bare name is joined to the maps folder, and a rooted name, a drive or a
// step to a parent folder is refused. Two dots inside a name, as in a..b.mp, are no such step. The
// objects' name is held to the same rule, so dale.mp is refused when it comes with ../../secret.
TEST_F(ClientTest, AMapNamedByAnotherMachineStaysInTheMapsFolder) {
    Create();
    const std::string inMaps = platform::JoinGamePath(GetMapsPath(), "dale.mp");
    struct Case {
        const char* map;
        const char* objects;
        bool network;
        bool accepted;
        std::string loaded;  // the pack the terrain was asked for
    } cases[] = {
        {"dale.mp", "", true, true, inMaps},
        {"a..b.mp", "", true, true, platform::JoinGamePath(GetMapsPath(), "a..b.mp")},
        {"/etc/passwd", "", true, false, ""},
        {"\\x.mp", "", true, false, ""},
        {"c:\\games\\x.mp", "", true, false, ""},
        {"..\\x.mp", "", true, false, ""},
        {"sub/../../x.mp", "", true, false, ""},
        {"dale.mp", "../../secret", true, false, ""},
        // The command line of this machine may name any file.
        {"c:\\games\\x.mp", "", false, true, "c:\\games\\x.mp"},
        {"/data/x.mp", "", false, true, "/data/x.mp"},
    };
    for (const Case& c : cases) {
        // The same name is judged differently by this switch, so it is set before each load:
        // c:\games\x.mp is refused with it on and reaches the terrain unchanged with it off.
        client.SetZonesFromNetwork(c.network);
        // The recorder gathers requests across loads, so it is emptied to let each case compare
        // the whole list.
        recorder.maps.clear();
        CMemoryStream zone = ZonePacket(c.map, c.objects);
        EXPECT_EQ(client.LoadZone(zone), c.accepted) << c.map;
        // A refused packet must leave this list empty: the name has to be turned down before the
        // terrain is asked for anything, not after a failed load.
        EXPECT_EQ(recorder.maps, c.accepted ? std::vector<std::string>{c.loaded} : std::vector<std::string>{})
            << c.map;
    }
}

// A zone whose map cannot be loaded: one another machine named ends the
// link, never the program; this machine's own game cannot go on without it.
TEST_F(ClientTest, AMapAnotherMachineNamedThatDoesNotLoadEndsTheLinkNotTheProgram) {
    Create();
    // The name is a plain one that passes the folder check, so what the cases below meet is the
    // failure to load and not a refusal of the name.
    recorder.unloadable = "lost.mp";
    struct Case {
        bool network;
        std::string fatal;
    } cases[] = {
        {true, "<none>"},
        {false, "Can't load terrain or map file \"lost.mp\".\n"},
    };
    for (const Case& c : cases) {
        client.SetZonesFromNetwork(c.network);
        // Starts as true so that the false expected in the network case can only come from
        // LoadZone returning it.
        bool loaded = true;
        CMemoryStream zone = ZonePacket("lost.mp", "lost");
        EXPECT_EQ(testing_support::FatalTextOf([&] { loaded = client.LoadZone(zone); }), c.fatal) << c.network;
        // Only the network case has a result to check; in the other the load ends in the fatal
        // error, and nothing is expected of the variable.
        if (c.network) {
            EXPECT_FALSE(loaded);
        }
    }
}

} // namespace

namespace {

// A sky that draws nothing and notes each texture bound to it. The maker gives the sky away in a
// unique_ptr, so the notes go to a list the test holds and can still read.
class SkyRecorder : public IClientSky {
public:
    explicit SkyRecorder(std::vector<std::string>& bound) : m_bound(bound) {}
    // Name and rotation are joined into one string, so that a single comparison checks both, as in
    // "Sky00 turning".
    void BindTexture(const std::string& name, bool rotating) override {
        m_bound.push_back(name + (rotating ? " turning" : " still"));
    }

private:
    std::vector<std::string>& m_bound;
};

TEST_F(ClientTest, TheZoneTakesItsIslandsLightingAndSkyAndCavesTheirOwn) {
    // The zone list is global. This line puts zone dale in region Fenland, whose lower-cased name,
    // fenland, becomes the lighting set.
    g_ZoneList.ParseText("#zone dale Fenland game\n");
    std::vector<std::string> bound;
    // The makers are copied and only the sky's is replaced, which keeps the fixture's others. They
    // must be in place before AttachDevice, since that is when the sky is made.
    SWorldClientMakers makers = CWorldClient::GetMakers();
    makers.sky = [&bound] { return std::make_unique<SkyRecorder>(bound); };
    CWorldClient::SetMakers(makers);
    Create();
    client.AttachDevice(nullptr);  // the sky is made with the device
    // Each lighting file gives the sun at noon a colour of its own.
    const std::pair<const char*, int> files[] = {
        {"Lightsfenland.ini", 10}, {"LightsCavefenland.ini", 20}, {"Lightsrozuv.ini", 30}};
    // The red of noon tells which file was read: 20 can only have come from the cave file.
    for (const auto& [file, red] : files)
        WriteConfig(file, "[sunlight]\nhour12=" + std::to_string(red) + ",0,0\n");
    // Light mode 1 keeps the island's set name but reads the file with Cave in its name and binds
    // the still sky. The zone is looked up whatever its letter case, so DALE finds dale, while a
    // zone missing from the list falls back to rozuv.
    struct Case {
        const char* zone;
        int32_t lightMode;
        const char* set;
        int red;
        const char* sky;
    } cases[] = {
        {"dale", 0, "fenland", 10, "Sky00 turning"},
        {"DALE", 1, "fenland", 20, "Sky01 still"},
        {"nowhere", 0, "rozuv", 30, "Sky00 turning"},
    };
    for (const Case& c : cases) {
        bound.clear();
        CMemoryStream zone;
        zone.WriteInt32(1);
        zone.WriteSz("m");
        zone.WriteSz(c.zone);
        zone.WriteInt32(0);
        zone.WriteInt32(c.lightMode);
        ASSERT_TRUE(client.LoadZone(zone));
        EXPECT_EQ(client.GetZoneName(), c.zone);
        EXPECT_EQ(client.GetLightingSet(), c.set) << c.zone;
        // The table holds the file's number scaled to the range 0 to 1 in floating point, so it is
        // scaled back and compared with a tolerance: 10 is stored as about 0.0392.
        EXPECT_NEAR(client.GetSunlightTable()[12].r * 255.0f, c.red, 0.01f) << c.zone;
        // The list was emptied before the load, so this also checks that a load binds the sky
        // once.
        EXPECT_EQ(bound, std::vector<std::string>{c.sky}) << c.zone;
    }
    // A zone whose objects are named otherwise is found by the zone its
    // party is in.
    client.GetLocalPlayer()->GetParty().SetZoneName("Dale");
    // The last case left the rozuv set behind, so finding fenland afterwards shows that this load
    // chose it through the party's zone, Dale.
    CMemoryStream zone;
    zone.WriteInt32(1);
    zone.WriteSz("m");
    zone.WriteSz("dale_objects.mob");
    zone.WriteInt32(0);
    zone.WriteInt32(0);
    ASSERT_TRUE(client.LoadZone(zone));
    EXPECT_EQ(client.GetLightingSet(), "fenland");
    EXPECT_NEAR(client.GetSunlightTable()[12].r * 255.0f, 10, 0.01f);
    // Empties the global list again, so that dale is not found by tests that run later in the same
    // program.
    g_ZoneList = CZoneList();
}

} // namespace

namespace {

// One request to compose a skin. The layers run from the lowest to the topmost, so their order
// counts in the comparison.
struct SkinCall {
    std::string target;
    std::vector<std::string> layers;
    int32_t size;
    uint32_t format;
    bool operator==(const SkinCall&) const = default;
};

class RecordingComposer : public ISkinComposer {
public:
    // The composer installs itself and its destructor puts the previous one back, so the restoring
    // happens even when a failed ASSERT leaves the test early.
    RecordingComposer() { m_previous = CUnitClientSpecific::SetSkinComposer(this); }
    ~RecordingComposer() override { CUnitClientSpecific::SetSkinComposer(m_previous); }
    int Compose(const std::string& target, const std::vector<std::string>& layers, std::string&,
                const std::string&, int32_t size, uint32_t format) override {
        calls.push_back({target, layers, size, format});
        return 1;
    }
    std::vector<SkinCall> calls;

private:
    ISkinComposer* m_previous = nullptr;
};

// An armour item id: the prototype in the high half, the material in the low.
int32_t Armour(int32_t prototype) { return prototype << 16; }

CMemoryStream ZoneWithLooks(const CUnitStateCatalog& looks) {
    CMemoryStream zone = ZonePacket("");
    CUnitStateRecord::Write(looks, zone);
    return zone;
}

// Each look with an armour list yields two pictures: a 256 one ending in p, with the body skin and
// the worn parts, and a 128 one ending in s, with the helmet. The second is composed even with no
// layers, as for the guard, who wears no helmet.
TEST_F(ClientTest, TheZoneComposesTheSkinsOfTheLooksItsHumansWear) {
    CItemMaterial iron;
    iron.name = "Iron";
    GetItemDatabase().Materials().Append(iron);
    Create();
    RecordingComposer composer;
    CUnitShortStateRecord guard;  // one unit's look
    guard.type = 0;
    guard.unitId = 7;
    // An empty slot is -1, because 0 is a real item: Armour(0) is the helmet of prototype 0. Here
    // slots 1, 2 and 5 hold the body, legs and gloves.
    guard.armour = {-1, Armour(1), Armour(2), -1, -1, Armour(4), -1};
    guard.weapons = {-1, -1, -1, -1};
    guard.weaponInHand = 0;
    CUnitShortStateRecord shared = guard;  // a look several units share
    shared.type = 1;
    // Without a unit id the pictures are named after the type, prot1p and prot1s, where the
    // guard's are named after unit 7, mo7p and mo7s.
    shared.unitId = -1;
    shared.armour = {Armour(0), -1, -1, -1, -1, -1, -1};
    CUnitShortStateRecord wolf;  // no armour list: not a human
    wolf.type = 1;
    CUnitStateCatalog looks;
    for (const CUnitShortStateRecord& look : {guard, shared, wolf}) looks.shorts.insert({look.type, look});

    // An item's layer is the picture of its part, "<part>.mmp".
    const std::string body = FormatArmorPartName(1, 0) + ".mmp", legs = FormatArmorPartName(2, 0) + ".mmp",
                      gloves = FormatArmorPartName(4, 0) + ".mmp", helmet = FormatArmorPartName(0, 0) + ".mmp";
    // Were the part name empty, the expected and the composed layers could agree while naming no
    // picture at all.
    ASSERT_NE(body, ".mmp");
    struct Case {
        int32_t bodyOrder, legsOrder;
        std::vector<std::string> guardLayers;
    } cases[] = {
        // Equal orders: slot 1 goes below slot 2.
        {0, 0, {"bipedskin_00.mmp", gloves, body, legs}},
        {3, 2, {"bipedskin_00.mmp", gloves, legs, body}},
    };
    for (const Case& c : cases) {
        // The orders are changed between loads of the same looks, so each load has to sort anew.
        // The higher order lies on top: with body 3 and legs 2, the legs come first in the list
        // and the body covers them.
        GetItemDatabase().Armor().Records()[1].textureOrder = c.bodyOrder;
        GetItemDatabase().Armor().Records()[2].textureOrder = c.legsOrder;
        composer.calls.clear();
        CMemoryStream zone = ZoneWithLooks(looks);
        ASSERT_TRUE(client.LoadZone(zone));
        const std::vector<SkinCall> expected = {
            {"mo7p", c.guardLayers, 256, 0x5551},
            {"mo7s", {}, 128, 0x5551},
            {"prot1p", {"bipedskin_00.mmp"}, 256, 0x5551},
            {"prot1s", {helmet}, 128, 0x5551},
        };
        EXPECT_EQ(composer.calls, expected) << c.bodyOrder << " " << c.legsOrder;
    }
}

// The definition entries of items as the server sends them: no spells, then
// one weapon of the key with its tag word.
CMemoryStream Definitions(int32_t key, uint32_t word, bool cut = false) {
    CMemoryStream out;
    out.WriteUInt8(0);
    out.WriteUInt8(1);
    out.WriteInt32(key);
    out.WriteInt32(kItemTypeWeapon);
    out.WriteUInt32(word);
    CItemWeapon weapon;
    weapon.SetItemCode(word);  // an item's word is its code
    weapon.Write(out);
    out.WriteUInt8(0);
    CMemoryStream block;
    // Cutting three bytes takes the closing zero and the two bytes before it, so the entry itself
    // is incomplete and not merely its end mark.
    const int32_t size = out.GetSize() - (cut ? 3 : 0);
    block.Write(out.GetData(), size);
    return block;
}

TEST_F(ClientTest, ItemsDefinedAgainKeepWhoeverHoldsThem) {
    Create();
    CMemoryStream first = Definitions(500, 0x00020003u);
    ASSERT_TRUE(client.ReadDefinitions(first));
    CGameObject* item = client.GetItemManager()->FindInstance(500);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetTag(), 0x00020003u);
    // A party member holds it; the same key comes again with a new word.
    item->AddRef();
    // Counted after the extra reference is taken, so the later comparison shows that defining the
    // item again neither adds nor drops one.
    const int32_t held = item->GetRefCount();
    CMemoryStream again = Definitions(500, 0x00050003u);
    ASSERT_TRUE(client.ReadDefinitions(again));
    // The class is unchanged, so the item under the key is read anew in place: the holder's
    // pointer stays good and shows the new tag.
    EXPECT_EQ(client.GetItemManager()->FindInstance(500), item);
    EXPECT_EQ(item->GetRefCount(), held);
    EXPECT_EQ(item->GetTag(), 0x00050003u);
    // Entries cut short fail the packet.
    CMemoryStream cut = Definitions(501, 1u, true);
    // Key 501 has not been defined before, so the failure comes from the missing bytes and not
    // from a clash with a held item.
    EXPECT_FALSE(client.ReadDefinitions(cut));
    item->Release();
}

TEST_F(ClientTest, TheBodySkinIsThePrototypesSkinPicture) {
    Create();
    RecordingComposer composer;
    GetUnitDatabase().Prototypes().Records()[0].skinNumber = 3;
    CUnitShortStateRecord guard;
    guard.type = 0;
    guard.unitId = 7;
    // A full list of empty slots still marks a human, but adds no layers, which leaves the body
    // skin alone in the picture.
    guard.armour = {-1, -1, -1, -1, -1, -1, -1};
    guard.weapons = {-1, -1, -1, -1};
    guard.weaponInHand = 0;
    CUnitShortStateRecord stranger = guard;  // a prototype the database lacks
    stranger.type = 9;
    stranger.unitId = 8;
    CUnitStateCatalog looks;
    for (const CUnitShortStateRecord& look : {guard, stranger}) looks.shorts.insert({look.type, look});
    CMemoryStream zone = ZoneWithLooks(looks);
    ASSERT_TRUE(client.LoadZone(zone));
    // Two looks give two pictures each, so entries 0 and 2 are the body pictures. Skin number 3
    // becomes bipedskin_03.mmp; without a prototype there is no figure name to put in front, and
    // skin_00.mmp is used.
    ASSERT_EQ(composer.calls.size(), 4u);
    EXPECT_EQ(composer.calls[0].target, "mo7p");
    EXPECT_EQ(composer.calls[0].layers, std::vector<std::string>{"bipedskin_03.mmp"});
    EXPECT_EQ(composer.calls[2].target, "mo8p");
    EXPECT_EQ(composer.calls[2].layers, std::vector<std::string>{"skin_00.mmp"});
}

// A figure library that records the shared figures asked of it.
class RecordingLibrary : public IFigureLibrary {
public:
    // References are only counted, never acted on, because the library lives on the test's stack.
    void AddRef() override { ++refs; }
    void Release() override { --refs; }
    IFigureInstance* GetFigure(const std::string& name, float sx, float, float, bool) override {
        // The scale is written in whole tenths to keep float formatting out of the comparison: 1.5
        // becomes 15. Only the x scale is noted.
        calls.push_back("figure " + name + " " + std::to_string(static_cast<int>(sx * 10)));
        return nullptr;
    }
    IFigureInstance* GetComposedFigure(const std::string& name, const std::vector<std::string>& parts, float sx,
                                       float, float, bool) override {
        std::string call = "composed " + name + " " + std::to_string(static_cast<int>(sx * 10));
        for (const std::string& part : parts) call += " " + part;
        calls.push_back(call);
        // No figure is handed back, so the load must also carry on past a null one to reach the
        // next look.
        return nullptr;
    }
    IFigureInstance* GetRescaledFigure(IFigureInstance*, float, float, float) override { return nullptr; }
    std::vector<std::string> calls;
    int refs = 0;
};

TEST_F(ClientTest, TheZonePreparesTheFigureOfEachLook) {
    Create();
    RecordingLibrary library;
    client.SetFigureLibrary(&library);
    CUnitStateRecord guard;  // a human without named parts: the default parts
    guard.type = 0;
    guard.unitId = 7;
    guard.scale = CVector(1.5f, 1.5f, 1.5f);
    guard.armour = {-1, Armour(1), -1, -1, -1, -1, -1};
    guard.weapons = {-1, -1, -1, -1};
    guard.weaponInHand = 0;
    CUnitStateRecord beast = guard;  // a unit whose record names its parts
    beast.type = 1;
    beast.unitId = 8;
    beast.scale = CVector(2.0f, 2.0f, 2.0f);
    beast.armour.clear();
    beast.weapons.clear();
    beast.bodyParts = {"body00", "tail"};
    CUnitStateRecord stranger = beast;  // a prototype the database lacks
    stranger.type = 9;
    CUnitStateCatalog looks;
    // The catalog groups full records by type and then by a second key. The three types differ, so
    // the same 0 can serve for each of them.
    for (const CUnitStateRecord& look : {guard, beast, stranger}) looks.full[look.type].insert({0u, look});
    CMemoryStream zone = ZoneWithLooks(looks);
    ASSERT_TRUE(client.LoadZone(zone));
    // The guard's armour parts come ahead of the biped's default parts, while the beast gets just
    // the parts its record names. The stranger has named parts too, yet asks for nothing, as it
    // has no prototype to give the figure.
    const std::vector<std::string> expected = {
        "composed biped 15 bd.armor00 rh1.armor00 rh2.armor00 rh3.armor00 lh1.armor00 lh2.armor00 lh3.armor00"
        " hr.01 hd bd rh1 rh2 rh3 lh1 lh2 lh3 hp rl1 rl2 rl3 ll1 ll2 ll3",
        "composed biped 20 body00 tail",
    };
    EXPECT_EQ(library.calls, expected);
    // The client belongs to the fixture and outlives the local library, so it must let go here;
    // the count of 0 then shows that every reference was returned.
    client.SetFigureLibrary(nullptr);
    EXPECT_EQ(library.refs, 0);
}

TEST_F(ClientTest, TheWaterPacketMovesTheTerrainsWater) {
    Create();
    CWaterLevels server;
    server.SetTarget(2, 1.5f, 1);
    server.SetTarget(5, -0.5f, 1);
    // One step is enough to bring both waters to their targets, so the packet is expected to move
    // the terrain to exactly 1.5 and -0.5.
    server.Step();
    CMemoryStream packet;
    server.Write(packet);
    packet.Seek(0);
    ASSERT_TRUE(client.ReadWater(packet));
    const std::vector<std::pair<int32_t, float>> expected = {{2, 1.5f}, {5, -0.5f}};
    EXPECT_EQ(recorder.waterLevels, expected);
    EXPECT_EQ(client.GetWaterLevels().GetLevels().size(), 2u);
    // A table cut short moves nothing.
    recorder.waterLevels.clear();
    CMemoryStream cut;
    cut.WriteInt32(3);
    cut.WriteInt32(1);
    cut.Seek(0);
    // The failure and the empty recorder belong together: a packet reported as bad must not have
    // moved the terrain's water first.
    EXPECT_FALSE(client.ReadWater(cut));
    EXPECT_TRUE(recorder.waterLevels.empty());
}

} // namespace
