// The client world's object pass: what is classified, drawn, shadowed,
// relit and marked in a frame, and with which alpha reference.
#include <gtest/gtest.h>

#include "client/client_fixture.h"
#include "client/render_lists.h"
#include "core/client_specific_manager.h"
#include "party/player.h"
#include "world/map_object_kinds.h"
#include "world/object3d_specific.h"

namespace {

using client_testing::ClientTest;

// A frame device that keeps the states set on it.
class RecordingDevice : public IFrameDevice {
public:
    // The state is used as an index without a check, so it must lie below kStateCount.
    void SetState(EState state, uint32_t value) override { states[state] = value; }
    uint32_t GetState(EState state) const override { return states[state]; }
    void DrawSelectionMarker(const CVector& point, float, const CVector&, const CVector&) override {
        markers.push_back(point);
    }
    uint32_t states[kStateCount] = {};
    std::vector<CVector> markers;
};

// The part factory takes no arguments, so the parts reach the test's device and pass list through
// these two pointers. While one is null, the parts skip that note.
RecordingDevice* g_device = nullptr;
std::vector<std::string>* g_passes = nullptr;

// An object's drawing part that counts what the frame asks of it and notes
// the alpha reference it was drawn with.
class CountingPart : public CObject3DSpecific {
public:
    int Create() override { return 1; }
    void Destroy() override {}
    const char* GetClassName() const override { return "CountingPart"; }
    int32_t GetClassId() const override { return 55; }
    int AddFigure(IFigure*) override { return 1; }
    IFigure* RemoveFigureByName(const std::string&) override { return nullptr; }
    int RemoveFigure(IFigure*) override { return 0; }
    IFigure* FindFigureByName(const std::string&) override { return nullptr; }
    IFigure* FindFigureByType(int32_t) override { return nullptr; }
    // A rectangle is passed only when the caller wants the object measured on the screen, so its
    // presence is what gets counted; it is never filled in here. The alpha reference is read
    // during the call, because the device keeps only the latest value and later draws may change
    // it.
    int Draw(CVisualizator*, platform::Rect* rect) override {
        ++draws;
        if (rect) ++measured;
        if (g_passes) g_passes->push_back("object");
        alphaRef = g_device ? g_device->states[IFrameDevice::kAlphaRef] : 0;
        return 1;
    }
    int DrawShadow(CVisualizator*) override {
        ++shadows;
        return 1;
    }
    uint32_t GetLightingStamp() const override { return stamp; }
    void SetLightingStamp(uint32_t value) override { stamp = value; }
    // With the part always willing, whether a shadow is drawn depends on the world's own switches.
    bool MayShowShadow() const override { return true; }

    int draws = 0;
    int measured = 0;
    int shadows = 0;
    uint32_t alphaRef = 0;
    uint32_t stamp = 0;
};

class DrawTest : public ClientTest {
protected:
    // The factory must be in place before any object is made, because Part() casts to CountingPart
    // without a check. The terrain answer is also set before Create(), the order the test without
    // ground repeats. The earlier factory is kept so that TearDown can put it back.
    void SetUp() override {
        ClientTest::SetUp();
        m_previous = CClientSpecificManager::RegisterPartFactory(CClientSpecificManager::kObject3DPart,
                                                                 []() -> CGameObject* { return new CountingPart; });
        terrainLoaded = true;
        Create();
        client.SetFrameDevice(&device);
        client.SetDrawClock([this] { return now; });
        g_device = &device;
        ClientSettings() = SWorldClientSettings{};
    }
    // The device pointer is dropped first, as it points into this fixture. The factory and the
    // settings outlive a test, so they are put back for the next one.
    void TearDown() override {
        g_device = nullptr;
        ClearRenderLists();
        ClientTest::TearDown();
        CClientSpecificManager::RegisterPartFactory(CClientSpecificManager::kObject3DPart, m_previous);
        ClientSettings() = SWorldClientSettings{};
    }
    // The position is set before the object joins the world, so that it is taken in where it will
    // stand.
    CMapObject* AddStatic(int32_t kind, int32_t key, const CVector& at) {
        auto* object = dynamic_cast<CMapObject*>(client.GetMapObjectManager()->RegisterInstant(kind, key));
        object->Position() = at;
        client.AddObject(object);
        return object;
    }
    CUnit* AddUnit(int32_t key, const CVector& at = CVector(20.0f, 20.0f, 0.0f)) {
        CUnit* unit = MakeUnit(key, at);
        client.AddObject(unit);
        return unit;
    }
    // Valid only for objects made while the fixture's factory is registered. The counters add up
    // over frames, so a second DrawObjects() raises draws to 2.
    static CountingPart& Part(CObject3D* object) { return *static_cast<CountingPart*>(object->GetSpecific()); }

    RecordingDevice device;
    uint32_t now = 100000;

private:
    CClientSpecificManager::PartFactory m_previous = nullptr;
};

// The world has to be destroyed and made again, since SetUp created it with its ground loaded. The
// pick record is put in by hand to show that the pass returns 0 before it clears the list.
TEST_F(DrawTest, NoGroundNoObjects) {
    client.Destroy();
    terrainLoaded = false;
    Create();
    CUnit* unit = AddUnit(5);
    client.PickList().push_back({80, 5, {}});
    EXPECT_EQ(client.DrawObjects(), 0);
    EXPECT_EQ(Part(unit).draws, 0);
    EXPECT_EQ(client.PickList().size(), 1u) << "the pick list is left as it was";
}

TEST_F(DrawTest, StaticObjectsAndUnitsDrawWithTheirAlphaReferencesAndArePicked) {
    CMapObject* building = AddStatic(kMobBuilding, 40, CVector(30.0f, 30.0f, 0.0f));
    CMapObject* lever = AddStatic(kMobLever, 41, CVector(32.0f, 30.0f, 0.0f));
    CMapObject* tree = AddStatic(kMobTree, 42, CVector(34.0f, 30.0f, 0.0f));
    CUnit* unit = AddUnit(5);
    ASSERT_EQ(client.DrawObjects(), 1);
    EXPECT_EQ(Part(building).draws, 1);
    EXPECT_EQ(Part(tree).draws, 1);
    // Only what can be picked has its screen rectangle measured: trees and
    // buildings, the bulk of a zone, are drawn without one.
    EXPECT_EQ(Part(building).measured, 0);
    EXPECT_EQ(Part(tree).measured, 0);
    EXPECT_EQ(Part(lever).measured, 1);
    EXPECT_EQ(Part(unit).measured, 1);
    EXPECT_EQ(Part(building).alphaRef, 200u);
    EXPECT_EQ(Part(lever).alphaRef, 200u);
    EXPECT_EQ(Part(unit).draws, 1);
    EXPECT_EQ(Part(unit).alphaRef, 10u);
    // Levers and units are picked; trees and buildings are not.
    std::vector<int32_t> picked;
    for (const SPickRecord& record : client.PickList()) picked.push_back(record.key);
    // The order counts too: the static lever comes before the unit, although the unit has the
    // smaller key.
    EXPECT_EQ(picked, (std::vector<int32_t>{41, 5}));
    // Shadows are drawn only when the switch is on.
    EXPECT_EQ(Part(unit).shadows, 0);
    client.SetFlags(client.GetFlags() | CWorldClient::kDrawShadows);
    client.DrawObjects();
    // One shadow after two frames: the first frame, with the switch off, added none.
    EXPECT_EQ(Part(unit).shadows, 1);
    EXPECT_EQ(Part(building).shadows, 1);
    // A hidden object is drawn (its part skips it) but never picked.
    lever->SetFlags(lever->GetFlags() | CObject3D::kHidden);
    client.DrawObjects();
    picked.clear();
    for (const SPickRecord& record : client.PickList()) picked.push_back(record.key);
    // The list is built anew for each frame, so the lever picked in the two frames before is gone.
    EXPECT_EQ(picked, (std::vector<int32_t>{5}));
}

// Named units are drawn wherever they stand, while others must lie in the window around the view
// centre. The near unit qualifies both ways, and its count of exactly 1 shows that it is not
// handled twice. The far one is about 251 units from the centre: 230 in x and 100 in y.
TEST_F(DrawTest, ANamedHumanIsClassifiedOnceWhereverItStands) {
    const int32_t named = 1000000005;  // a name id
    CUnit* near = AddUnit(named);
    CUnit* far = AddUnit(named + 1, CVector(250.0f, 120.0f, 0.0f));  // beyond 100 units of the view
    CUnit* plain = AddUnit(6);
    client.SetViewCentre(CVector(20.0f, 20.0f, 0.0f));
    client.DrawObjects();
    EXPECT_EQ(Part(near).draws, 1);
    EXPECT_EQ(Part(far).draws, 1);
    EXPECT_EQ(Part(plain).draws, 1);
    // Stands at the same point as the named far unit, so only its ordinary key keeps it from being
    // drawn.
    CUnit* outside = AddUnit(7, CVector(250.0f, 120.0f, 0.0f));
    client.DrawObjects();
    EXPECT_EQ(Part(outside).draws, 0) << "an unnamed unit outside the window is not visited";
}

TEST_F(DrawTest, OnTheBattleScreenOnlySeenUnitsAreDrawnWhenTheSettingAsks) {
    ClientSettings().drawVisibleOnly = 1;
    client.SetFlags(client.GetFlags() | CWorldClient::kDrawShadows);
    CUnit* seen = AddUnit(5);
    seen->SetFlags(seen->GetFlags() | CWorldClient::kSeenBySide);
    CUnit* unseen = AddUnit(6);
    client.SetMainScreen(CWorldClient::kBattleScreen, 0);
    client.DrawObjects();
    EXPECT_EQ(Part(seen).draws, 1);
    EXPECT_EQ(Part(unseen).draws, 0);
    EXPECT_EQ(Part(unseen).shadows, 0);
    // The setting stays on, so the change of screen alone brings the unseen unit back. Its count
    // of 1 comes entirely from this second frame.
    client.SetMainScreen(CWorldClient::kBriefingScreen, 0);
    client.DrawObjects();
    EXPECT_EQ(Part(unseen).draws, 1) << "any other main screen draws it";
}

// The limit for a frame is the larger of ten and an eighth of the stale objects. Five stale
// objects fit under ten and are all relit; of 200, 200 / 8 = 25 are.
TEST_F(DrawTest, TheMostRecentlyLitStaleObjectsAreRelitTenOrAnEighthAFrame) {
    struct Case {
        int stale;
        int relit;
    } cases[] = {{5, 5}, {200, 25}};
    int32_t key = 1000;
    for (const Case& c : cases) {
        std::vector<CMapObject*> objects;
        for (int i = 0; i < c.stale; ++i) {
            // The key runs on across both cases, so no key is used twice. Rows of 50 keep the 200
            // objects between x 10 and 59 and y 10 and 13.
            CMapObject* object = AddStatic(kMobStone, ++key, CVector(10.0f + i % 50, 10.0f + i / 50, 0.0f));
            // A relit object loses kCached, and the loop after the draw counts relights by that.
            object->SetFlags(object->GetFlags() | CObject3D::kStatic | CObject3D::kCached);
            // The stamp equals the index, so a higher index means more recently lit; against a
            // clock of 100000 the ages run from 99801 to 100000.
            Part(object).stamp = static_cast<uint32_t>(i);  // all older than the relight interval
            objects.push_back(object);
        }
        client.DrawObjects();
        int relit = 0;
        for (int i = 0; i < c.stale; ++i) {
            const bool cleared = !(objects[static_cast<size_t>(i)]->GetFlags() & CObject3D::kCached);
            relit += cleared;
            // The most recently lit go first.
            if (cleared) {
                // With 200 stale objects and 25 relit, only indices 175 to 199 may have been
                // cleared.
                EXPECT_GE(i, c.stale - c.relit) << c.stale;
            }
        }
        EXPECT_EQ(relit, c.relit) << c.stale;
        // Removed so that the next case counts its own stale objects only.
        for (CMapObject* object : objects) client.RemoveObject(object->GetKey());
    }
}

// The marker pass is also what drops dead units from the selection. The living unit gets the one
// marker, and the dead one loses its place in the list and both of its flags. With selectionType 0
// that pass does not run, so unit 7 stays selected though dead.
TEST_F(DrawTest, ADeadSelectedUnitLosesItsSelectionInTheMarkerPass) {
    CUnit* living = AddUnit(5);
    CUnit* dead = AddUnit(6);
    client.Select(living);
    client.Select(dead);
    dead->SetDead(true);
    client.DrawObjects();
    EXPECT_EQ(client.GetSelection(), (std::vector<int32_t>{5}));
    EXPECT_EQ(dead->GetFlags() & (CWorldClient::kSelected | CWorldClient::kHighlighted), 0u);
    ASSERT_EQ(device.markers.size(), 1u);
    EXPECT_EQ(device.markers[0], living->Position());
    // Without markers the selection stays.
    ClientSettings().selectionType = 0;
    CUnit* other = AddUnit(7);
    client.Select(other);
    other->SetDead(true);
    client.DrawObjects();
    EXPECT_EQ(client.GetSelection(), (std::vector<int32_t>{5, 7}));
}

TEST_F(DrawTest, TheFrameDrawsGroundThenObjectsThenWaterAndNoGroundWhenSwitchedOff) {
    // The parts write into the same list as the recorder, which puts ground, objects and water in
    // one common order.
    g_passes = &recorder.passes;
    AddUnit(5);
    EXPECT_EQ(client.Draw(), 1);
    EXPECT_EQ(recorder.passes, (std::vector<std::string>{"ground", "object", "water"}));
    recorder.passes.clear();
    // This switch takes away the ground and the water but not the objects, unlike a world whose
    // ground is not loaded, where no object is drawn.
    client.SetFlags(client.GetFlags() & ~CWorldClient::kDrawTerrain);
    client.Draw();
    EXPECT_EQ(recorder.passes, (std::vector<std::string>{"object"}));
    // The list belongs to the fixture, so the pointer must not outlast this test.
    g_passes = nullptr;
}

} // namespace
