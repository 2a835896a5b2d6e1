#include "screens/global_map_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "screens_test_support.h"
#include "ui/i3d_figure.h"
#include "ui/i3d_surface.h"

namespace {

using screens_test::ScreenRig;

struct FakeMapWorld : IGlobalMapWorld {
    std::map<std::string, float> vars;
    std::map<std::string, SGlobalMapZone> zones;
    SGlobalMapIsland island;
    std::vector<float> advanced;
    std::vector<std::pair<std::string, int32_t>> travels;
    std::vector<int32_t> modes;
    int32_t previous = 0;

    VarList SelectVars(const std::string& prefix) override {
        VarList out;
        for (const auto& v : vars)
            if (v.first.rfind(prefix, 0) == 0) out.push_back(v);
        return out;
    }
    float GetVar(const std::string& name) override {
        const auto it = vars.find(name);
        return it == vars.end() ? 0.0f : it->second;
    }
    bool FindZone(const std::string& name, SGlobalMapZone& out) override {
        const auto it = zones.find(name);
        if (it == zones.end()) return false;
        out = it->second;
        return true;
    }
    bool FindIsland(const std::string&, SGlobalMapIsland& out) override {
        out = island;
        return true;
    }
    std::string GetString(const std::string& key) override { return "<" + key + ">"; }
    bool GetText(const std::string& name, std::string& out) override {
        const auto it = texts.find(name);
        if (it == texts.end()) return false;
        out = it->second;
        return true;
    }
    std::map<std::string, std::string> texts;
    void AdvanceGameTime(float hours) override { advanced.push_back(hours); }
    void Travel(const std::string& zone, int32_t exit) override { travels.emplace_back(zone, exit); }
    void RequestMode(int32_t mode) override { modes.push_back(mode); }
    int32_t GetPreviousScreen() override { return previous; }
};

SGlobalMapZone Zone(const std::string& name, int32_t kind, std::vector<SGlobalMapZone::Exit> exits) {
    SGlobalMapZone zone;
    zone.name = name;
    zone.kind = kind;
    zone.markFigure = name + "mark";
    zone.exits = std::move(exits);
    return zone;
}

struct MapRig : ScreenRig {
    FakeMapWorld world;
    IQuestLogWorld questLog;
    CGlobalMapScreen* map = nullptr;

    MapRig() {
        services.zone = "home";
        world.island.name = "isle";
        world.island.zones = {"home", "mid", "far", "brief"};
        world.zones["home"] = Zone("home", 0, {{"brief", 0, 5.0f}, {"mid", 1, 3.0f}});
        world.zones["mid"] = Zone("mid", 0, {{"home", 1, 3.0f}, {"far", 2, 4.0f}});
        world.zones["far"] = Zone("far", 0, {{"mid", 2, 4.0f}});
        world.zones["brief"] = Zone("brief", 2, {{"home", 0, 5.0f}});
        world.vars = {{"z.home", 2.0f}, {"z.mid", 2.0f}, {"z.far", 2.0f}, {"z.brief", 2.0f}, {"gtime", 49.5f}};
    }
    ~MapRig() { root.CloseAllScreens(); }
    void Open() {
        map = new CGlobalMapScreen(&root, services, world, questLog);
        root.SetBaseScreen(map);
    }
};

TEST(GlobalMapScreen, PassabilityByKind) {
    struct Case {
        int32_t kind, state;
        bool pass;
    };
    for (const Case& c : {Case{0, 2, true}, Case{0, 1, false}, Case{0, 0, false}, Case{1, 1, false}, Case{1, 0, true},
                          Case{1, 2, true}, Case{2, 0, false}, Case{2, 1, true}, Case{3, 2, false}})
        EXPECT_EQ(CGlobalMapScreen::MayPass(c.kind, c.state), c.pass) << c.kind << " " << c.state;
}

TEST(GlobalMapScreen, RoutesCountThePassTimesBeforeTheLastExit) {
    MapRig rig;
    rig.Open();
    rig.map->FindRoute("far");
    EXPECT_TRUE(rig.map->IsRouteFound());
    EXPECT_EQ(rig.map->GetTransitList(), (std::map<int32_t, float>{{2, 3.0f}}));

    rig.world.vars["z.mid"] = 1.0f;  // a game zone is passed only at 2
    rig.map->FindRoute("far");
    EXPECT_FALSE(rig.map->IsRouteFound());
}

TEST(GlobalMapScreen, NeighbourBriefingZoneIsReachedWithoutTimePassing) {
    MapRig rig;
    rig.Open();
    ASSERT_EQ(rig.map->GetBriefingMarks().size(), 1u);
    const auto& region = rig.map->GetHitRegions()[3]->GetRect();
    rig.Click((region.left + region.right) / 2, (region.top + region.bottom) / 2);
    EXPECT_EQ(rig.world.advanced, (std::vector<float>{-1.0f}));
    EXPECT_EQ(rig.world.travels, (std::vector<std::pair<std::string, int32_t>>{{"brief", 0}}));
}

TEST(GlobalMapScreen, DateLineAndArrivalSave) {
    EXPECT_EQ(CGlobalMapScreen::DateLine("Day", 49.5f), "Day  3,  1:30");
    MapRig rig;
    rig.Open();
    EXPECT_EQ(rig.map->GetDate(), "<save_day>  3,  1:30");
    EXPECT_TRUE(rig.services.Called("SaveGame saveb"));

    MapRig fromCamp;
    fromCamp.world.previous = 5;
    fromCamp.Open();
    EXPECT_FALSE(fromCamp.services.Called("SaveGame saveb"));
}

// A game saved on the map and loaded again brings the map's state: the
// arrival save is not made a second time, and the state is used up.
TEST(GlobalMapScreen, LoadedOnTheMapItMakesNoArrivalSave) {
    MapRig rig;
    CMemoryStream state;
    rig.services.interfaceState = &state;
    rig.Open();
    EXPECT_TRUE(rig.services.Called("SaveGame saveb"));

    MapRig loaded;
    CMemoryStream saved;
    loaded.services.interfaceState = &saved;
    saved.WriteInt32(0);
    loaded.Open();
    EXPECT_FALSE(loaded.services.Called("SaveGame saveb"));
    EXPECT_EQ(saved.GetSize(), 0);

    loaded.map->SaveState();
    ASSERT_EQ(saved.GetSize(), 4);
    saved.Seek(0);
    EXPECT_EQ(saved.ReadInt32(), 0);
}

// Dark blue behind the island whatever screen came before, and three
// translucent violet cloud layers.
TEST(GlobalMapScreen, ColourSettingsGiveTheBackgroundAndTheCloudLayers) {
    MapRig rig;
    rig.renderer.SetBackgroundColor(0xFF4080C0u);  // a zone's sky
    rig.Open();
    EXPECT_EQ(rig.map->GetBackgroundColour(), 0xFF00000Au);
    EXPECT_EQ(rig.renderer.GetBackgroundColor(), 0xFF00000Au);
    EXPECT_EQ(rig.map->GetLayerColour(0), 0x649B00E1u);
    EXPECT_EQ(rig.map->GetLayerColour(1), 0x6E9B007Du);
    EXPECT_EQ(rig.map->GetLayerColour(2), 0xB9690AC3u);
}

// The map blends its figures by their alpha down to the faintest: the lowest
// cloud layer (alpha 100 of 255) shows over the dark background, where the
// interface's alpha test at half would drop it whole.
TEST(GlobalMapScreen, ItsFaintestCloudLayerShows) {
    MapRig rig;
    rig.Open();
    CI3DFigure* lowest = nullptr;
    for (CI3DFigure* figure : rig.map->GetFigures()) {
        if (std::fabs(figure->GetAlpha() - 100.0f / 255.0f) < 1e-4f) lowest = figure;
        figure->SetVisible(false);
    }
    ASSERT_NE(lowest, nullptr);
    lowest->SetVisible(true);
    lowest->SetTexture(nullptr);  // its colour alone
    rig.Frame();
    // Above the middle band, where the map's arrival save tells that the
    // game is being saved.
    const uint32_t pixel = rig.Pixel(400, 200);
    // (155, 0, 225) at 100/255 over (0, 0, 10): about (61, 0, 94), as near
    // as the 16-bit picture holds it.
    EXPECT_NEAR(static_cast<int>(pixel >> 16), 61, 8) << std::hex << pixel;
    EXPECT_NEAR(static_cast<int>(pixel & 0xFF), 94, 8) << std::hex << pixel;
}

TEST(GlobalMapScreen, TwoSecondsOnATurnButtonTurnNinetyDegrees) {
    MapRig rig;
    rig.Open();
    rig.Click(710, 560);  // the left-hand button turns forward
    EXPECT_EQ(rig.map->GetTurnSpeed(), 1);
    rig.map->Advance(1.0f);
    rig.map->Advance(1.0f);
    EXPECT_NEAR(rig.map->GetTurnAngle(), 3.14159265f / 2, 1e-5f);
    rig.map->OnLButtonUp(0, 710, 560);
    rig.map->Advance(1.0f);
    EXPECT_NEAR(rig.map->GetTurnAngle(), 3.14159265f / 2, 1e-5f);
}

// A click on a turn button, let go after a tenth of a second, turns the map
// on to the click's least turn and stops there; it is picked anew then.
TEST(GlobalMapScreen, AClickOnATurnButtonTurnsTheMapVisibly) {
    for (const int32_t x : {710, 760}) {
        MapRig rig;
        rig.Open();
        rig.Click(x, 560);
        rig.map->Advance(0.1f);
        rig.map->OnLButtonUp(0, x, 560);
        EXPECT_NE(rig.map->GetTurnSpeed(), 0) << "a short press turns on after it is let go";
        for (int32_t frame = 0; frame < 20; ++frame) rig.map->Advance(0.05f);
        EXPECT_EQ(rig.map->GetTurnSpeed(), 0);
        const float turned = x == 710 ? rig.map->GetTurnAngle() : 2.0f * 3.14159265f - rig.map->GetTurnAngle();
        EXPECT_NEAR(turned, CGlobalMapScreen::kClickTurn, 1e-4f) << "button at " << x;
    }
}

// The marks stand on the island: a mark whose centre lies deeper than the
// island's (the party's marker on the island's far edge) is still drawn after
// it, and the two upper cloud layers after every mark; the lowest layer,
// under the island, goes first.
TEST(GlobalMapScreen, MarksOnTheFarEdgeAreDrawnOverTheIsland) {
    MapRig rig;
    rig.world.island = {"Hollowmere", "gmmark", "gmring", "gmisle", "gmquest", {"home", "mid", "far", "brief"}};
    rig.world.zones["home"].markFigure = "gmfen";
    rig.world.texts["map.txt"] = "#zone home\n#position\n0 2.4 0\n";
    rig.Open();
    const auto& figures = rig.map->GetFigures();
    ASSERT_GE(figures.size(), 3u);
    CI3DFigure* marker = figures[0];
    CI3DFigure* island = figures[2];
    ASSERT_GT(marker->LocalPosition().z, island->LocalPosition().z) << "the marker lies beyond the island's centre";
    const std::vector<CI3DFigure*> order = rig.map->DrawOrder();
    const auto at = [&](const CI3DFigure* f) { return std::find(order.begin(), order.end(), f) - order.begin(); };
    EXPECT_GT(at(marker), at(island));
    EXPECT_GT(at(rig.map->GetZoneMarks()[0].figure), at(island));
    int32_t layersBefore = 0, layersAfter = 0;
    for (CI3DFigure* f : figures)
        if (f->GetTexture() == rig.map->GetTextures()[4]) (at(f) < at(island) ? layersBefore : layersAfter) += 1;
    EXPECT_EQ(layersBefore, 1);
    EXPECT_EQ(layersAfter, 2);
    for (CI3DFigure* f : figures) {
        if (f->GetTexture() == rig.map->GetTextures()[4] && at(f) > at(island)) {
            EXPECT_GT(at(f), at(marker));
        }
    }
    EXPECT_EQ(order.size(), figures.size());
}

// A screen opened over the map (the quest log, the escape menu) lies over a
// frozen picture of it without the hovered zone's panel, which would show
// through the new screen's boxes.
TEST(GlobalMapScreen, AScreenOpensOverTheMapWithoutTheHoverPanel) {
    MapRig rig;
    rig.world.texts["zone brief"] = "The warden's camp\n";
    rig.Open();
    rig.Frame();
    const auto& region = rig.map->GetHitRegions()[3]->GetRect();
    rig.map->OnMouseMove(0, (region.left + region.right) / 2, (region.top + region.bottom) / 2);
    const auto shown = [&] { return (rig.map->GetSurfaces()[0]->GetFlags() & CI3DSurface::kVisible) != 0; };
    ASSERT_TRUE(shown());
    rig.map->OnKeyDown(27, 1, 1);  // Escape: the escape menu over the map
    EXPECT_FALSE(shown());
}

// The map turns (and its clouds and noise move) by the program's frame time:
// the headless program gives every frame a fixed time, whatever the renderer
// measured, so two runs draw the same pictures.
TEST(GlobalMapScreen, FramesAdvanceTheMapByTheProgramsFrameTime) {
    MapRig rig;
    rig.services.frameSeconds = 1.0f;
    rig.Open();
    rig.Click(710, 560);
    rig.map->Update();
    rig.map->Update();
    EXPECT_NEAR(rig.map->GetTurnAngle(), 3.14159265f / 2, 1e-5f);
}

// The pick image draws every zone mark untextured in its own grey; once it
// is taken the marks of the known states show their part of the island
// again in their own colours: an unknown zone the grey island as it is, a
// known one the coloured island (a passable one darker). A mark of any other
// state keeps the grey of the pick.
TEST(GlobalMapScreen, AfterThePickImageTheMarksShowTheirPicturesInTheirOwnColours) {
    struct Case {
        float state;
        int texture;  // 0 the coloured island, 2 the grey one, -1 none
        float tint;   // -1: the pick's grey
    };
    for (const Case& c : {Case{0.0f, 2, 1.0f}, Case{1.0f, 0, 1.0f}, Case{2.0f, 0, 0.5f}, Case{5.0f, -1, -1.0f}}) {
        MapRig rig;
        rig.world.island.name = "Hollowmere";
        rig.world.zones["home"].markFigure = "gmfen";
        rig.world.vars["z.home"] = c.state;
        rig.Open();
        ASSERT_FALSE(rig.map->GetZoneMarks().empty());
        const CI3DFigure* mark = rig.map->GetZoneMarks()[0].figure;
        ASSERT_NE(mark, nullptr) << "the demo's mark figure";
        ASSERT_GE(rig.map->GetTextures().size(), 3u);
        EXPECT_EQ(mark->GetTexture(), c.texture < 0 ? nullptr : rig.map->GetTextures()[size_t(c.texture)])
            << "state " << c.state;
        const float grey = static_cast<float>(CGlobalMapScreen::MarkGrey(0)) / 255.0f;
        for (int i = 0; i < 3; ++i)
            EXPECT_FLOAT_EQ(mark->GetTint()[i], c.tint < 0.0f ? grey : c.tint) << "state " << c.state;
    }
}

// Hovering a mark names it in the info panel over the map's top right: the
// briefing zone's name over the panel's dark background. The first hover of
// a visit, and the first after a screen over the map (the escape menu, the
// quest log, a tutorial page) closed again, which puts the map's hidden
// surfaces away into memory while it is covered.
TEST(GlobalMapScreen, HoveringAMarkNamesIt) {
    for (const bool covered : {false, true}) {
        MapRig rig;
        rig.world.texts["zone brief"] = "The warden's camp\n";
        rig.Open();
        rig.Frame();
        if (covered) {
            // What the root does to the screen under one it opens and closes.
            rig.map->Show(false);
            rig.map->Show(true);
        }
        ASSERT_EQ(rig.map->GetBriefingMarks().size(), 1u);
        const auto& region = rig.map->GetHitRegions()[3]->GetRect();
        rig.map->OnMouseMove(0, (region.left + region.right) / 2, (region.top + region.bottom) / 2);
        rig.Frame();
        int32_t written = 0;
        for (int32_t y = 30; y < 60; ++y)
            for (int32_t x = 410; x < 560; ++x) {
                const uint32_t pixel = rig.Pixel(x, y);
                if ((pixel >> 16) > 0x80 && (pixel & 0xFF) > 0x80) ++written;
            }
        EXPECT_GT(written, 100) << "the name in the panel" << (covered ? " after a screen over the map" : "");
    }
}

TEST(GlobalMapScreen, PickValuesNameZoneMarks) {
    for (int32_t mark = 0; mark < 15; ++mark)
        EXPECT_EQ(CGlobalMapScreen::PickedMark(CGlobalMapScreen::MarkGrey(mark), 16), mark);
    EXPECT_EQ(CGlobalMapScreen::PickedMark(CGlobalMapScreen::MarkGrey(15), 16), -1);
    EXPECT_EQ(CGlobalMapScreen::PickedMark(15, 16), -1);
    EXPECT_EQ(CGlobalMapScreen::PickedMark(CGlobalMapScreen::MarkGrey(3), 3), -1);  // beyond the marks
}

TEST(GlobalMapScreen, NoCampHidesTheCampButton) {
    MapRig rig;
    rig.world.vars["i.nocamp"] = 1.0f;
    rig.Open();
    EXPECT_EQ(rig.map->GetTutorialKey(), "global_map_nocamp");
    EXPECT_FALSE(rig.map->IsCampShown());
    rig.Click(60, 550);
    EXPECT_TRUE(rig.world.modes.empty());

    MapRig camp;
    camp.Open();
    EXPECT_EQ(camp.map->GetTutorialKey(), "global_map");
    camp.Click(60, 550);
    EXPECT_EQ(camp.world.modes, (std::vector<int32_t>{5}));
}

} // namespace
