/*
 * Runs a figure manager against two archives written to a temporary folder and checks what it
 * finds, caches, pools and refuses. WriteResources builds the archives, Resources hands out their
 * shared path, and the fixture opens a manager that logs its lookups. Model data sits either in
 * nested archives named after the model or in loose entries whose names join model, part and
 * extension, and the tests walk both routes. The path must be set before Create, which opens the
 * archives and fills the global menu table. Fatal errors are checked through the text that
 * FatalTextOf returns.
 */
#include "models/figure_manager.h"

#include <gtest/gtest.h>

#include "models/figure.h"
#include "models_test_support.h"
#include "reswriter/reg_writer.h"
#include "support/fatal_trap.h"

using models_test::ArchiveImage;
using models_test::PipelineScope;
using models_test::TaggedQuad;
using models_test::WriteArchiveFile;
using reswriter::ArchiveEntry;
using testing_support::FatalTextOf;

namespace {

// Variant k of a bone: (k, 10 k, 100 k).
std::vector<uint8_t> BoneFile(int variants) {
    std::vector<CVector> v;
    // The axes differ by factors of ten, so a swapped axis or a wrong variant shows up at once:
    // variant 3 is (3, 30, 300).
    for (int k = 0; k < variants; ++k) v.emplace_back(float(k), 10.0f * k, 100.0f * k);
    return modelwriter::WriteBoneRecord(v);
}

// A running number gives each rectangle its own values: NewGame is {0, 1, 2, 3}, Multiplayer {5,
// 6, 7, 8}, ResumeGame starts at 8 and ExitMM at 9. A value found in the wrong table slot
// therefore tells which key it came from. Options starts at 100 to stand apart from the run.
std::vector<uint8_t> Menus(int escOptionsItems) {
    reswriter::RegistryBuilder reg;
    int n = 0;
    for (const char* key : {"NewGame", "LoadGame", "ExitGame", "Options", "Credits", "Multiplayer"}) {
        reg.IntArray("MainMenu", key, {n, n + 1, n + 2, n + 3});
        ++n;
    }
    for (const char* key : {"SaveGame", "LoadGame", "ResumeGame", "ExitMM"}) {
        reg.IntArray("EscMenu", key, {n, n + 1, n + 2, n + 3});
        ++n;
    }
    std::vector<int32_t> options = {100, 101, 102, 103};
    // Four leaves the rectangle whole, three cuts off its last number and five appends a zero, so
    // a caller can ask for either wrong length.
    options.resize(size_t(escOptionsItems));
    reg.IntArray("EscMenu", "Options", options);
    return reg.Build();
}

// figures.res and menus.res in a folder of their own.
std::string WriteResources(const std::string& folder, const std::vector<uint8_t>& menus) {
    const std::vector<uint8_t> quad = TaggedQuad(8);
    // The second link names the first as its parent. The same bytes serve as the nested "hero"
    // entry and as the loose bare.lnk.
    const std::vector<uint8_t> links = modelwriter::WriteNamePairs({{"pelvis", ""}, {"torso", "pelvis"}});
    // Two rotations and two empty lists, which is why the track tests expect a rotation count of
    // 2.
    const std::vector<uint8_t> track = modelwriter::WriteTrackImage({{1, 0, 0, 0}, {0, 1, 0, 0}}, {}, {});
    // "hero" is packed in nested archives, "bare" is all loose entries. The flawed entries each
    // serve one failure: "odd" is a 12-byte bone record, too short for six variants, bareneck.fig
    // lacks its last byte, and broken.fig ends right after its tag.
    const std::vector<ArchiveEntry> figures = {
        {"hero.mod", ArchiveImage({{"torso", quad}, {"hero", links}})},
        {"hero.bon", ArchiveImage({{"pelvis", BoneFile(6)}, {"torso", BoneFile(8)}, {"odd", std::vector<uint8_t>(12)}})},
        {"hero.anm", ArchiveImage({{"walk", ArchiveImage({{"torso", track}})}})},
        {"barebody.fig", quad},
        {"bareneck.fig", std::vector<uint8_t>(quad.begin(), quad.end() - 1)},
        {"barebone.bon", BoneFile(6)},
        {"bare.lnk", links},
        {"baretorsowave.ast", track},
        {"panel.fig", models_test::TaggedQuad(1)},
        {"broken.fig", {'F', 'I', 'G', '8'}},
    };
    WriteArchiveFile(folder + "/figures.res", figures);
    WriteArchiveFile(folder + "/menus.res", {{"menus.reg", menus}});
    // The trailing slash is needed because the tests append file names such as "figures.res"
    // directly to this path.
    return (testing_support::TestTempDir() / folder).string() + "/";
}

// The archives are written on the first call and then shared by the tests that follow in the same
// process, so no test may change them.
const std::string& Resources() {
    static const std::string path = WriteResources("figman", Menus(4));
    return path;
}

// A manager on the test archives that counts its entry lookups.
class CountingManager : public CFigureManager {
public:
    // Logs the name before searching, so failed lookups count too. It sees the calls that go
    // through virtual dispatch; a call qualified with CFigureManager:: bypasses the log.
    const uint8_t* GetEntry(const std::string& name, int32_t& size) override {
        lookups.push_back(name);
        return CFigureManager::GetEntry(name, size);
    }
    std::vector<std::string> lookups;
};

// Gives each test a fresh manager on the shared archives. The scope is declared before the
// manager, so it is built first and outlives it.
struct ManagerFixture : testing::Test {
    void SetUp() override {
        manager.SetResourcesPath(Resources());
        ASSERT_EQ(manager.Create(), 1);
        // Whatever Create looked up is dropped here, so the tests count their own lookups from
        // zero.
        manager.lookups.clear();
    }
    void TearDown() override { manager.Destroy(); }

    PipelineScope scope;
    CountingManager manager;
};

// Blended values may round, so each axis is compared with the float tolerance of gtest, four units
// in the last place.
void ExpectVector(const CVector& actual, const CVector& expected) {
    EXPECT_FLOAT_EQ(actual.x, expected.x);
    EXPECT_FLOAT_EQ(actual.y, expected.y);
    EXPECT_FLOAT_EQ(actual.z, expected.z);
}

} // namespace

// A path that is already open still returns 1, so the return value does not tell whether an
// archive was added; the count does.
TEST_F(ManagerFixture, AddingAnArchiveTwiceKeepsOne) {
    EXPECT_EQ(manager.GetArchiveCount(), 2);
    EXPECT_EQ(manager.AddArchive(Resources() + "figures.res"), 1);
    EXPECT_EQ(manager.GetArchiveCount(), 2);
    // A missing archive is kept but finds nothing.
    EXPECT_EQ(manager.AddArchive(Resources() + "absent.res"), 1);
    EXPECT_EQ(manager.GetArchiveCount(), 3);
    int32_t size = 0;
    // The entry is still found with the absent archive in the list, so a useless archive does not
    // stop the search of the others.
    EXPECT_NE(manager.CFigureManager::GetEntry("panel.fig", size), nullptr);
    EXPECT_STREQ(manager.GetGroupName(), "figures");
}

// A model that was found is cached and costs its three lookups once. "bare" has no .mod, .bon or
// .anm entry; that failure is not remembered, so two calls make 2 x 3 = 6 lookups and the model
// count stays at 1.
TEST_F(ManagerFixture, ModelsAreReadOnceAndMissingOnesLookedUpAgain) {
    CFigureModel* hero = manager.GetModel("hero");
    ASSERT_NE(hero, nullptr);
    EXPECT_EQ(manager.lookups, (std::vector<std::string>{"hero.mod", "hero.bon", "hero.anm"}));
    EXPECT_EQ(manager.GetModel("hero"), hero);
    EXPECT_EQ(manager.lookups.size(), 3u);
    manager.lookups.clear();
    EXPECT_EQ(manager.GetModel("bare"), nullptr);
    EXPECT_EQ(manager.GetModel("bare"), nullptr);
    EXPECT_EQ(manager.lookups.size(), 6u);
    EXPECT_EQ(manager.GetModelCount(), 1);
}

TEST_F(ManagerFixture, AnimationsOfAModelShareOneNestedArchive) {
    CFigureModel* hero = manager.GetModel("hero");
    ASSERT_NE(hero, nullptr);
    CMappedResource* walk = hero->GetAnimation("walk");
    ASSERT_NE(walk, nullptr);
    // The second request returns the same object, so callers share one archive per animation and
    // must not treat it as their own.
    EXPECT_EQ(hero->GetAnimation("walk"), walk);
    EXPECT_EQ(hero->GetAnimation("run"), nullptr);
    int32_t size = 0;
    const auto* image = static_cast<const uint8_t*>(walk->GetEntry("torso", &size));
    STrackImage track;
    ASSERT_TRUE(ReadTrackImage(image, size, track));
    EXPECT_EQ(track.rotationCount, 2);
}

// Codes 65 and 66 report the same class name and id, as both are plain figures to a caller. A
// dynamic_cast is the way to tell the two types apart.
TEST_F(ManagerFixture, CreationCodesMakeTheFigureKinds) {
    struct Case {
        int32_t code;
        const char* className;
        int32_t classId;
    };
    for (const Case& k : {Case{65, "CFigure", 68}, Case{66, "CFigure", 68}, Case{67, "CI3DFigure", 70},
                          Case{68, "CSkyObject", 32}, Case{0x300B, "CAnimationTrack", 34},
                          Case{0x300C, "CAnimationNode", 33}, Case{0x300D, "CAnimationSystem2", 33}}) {
        std::unique_ptr<CGameObject> object(manager.CreateInstant(k.code));
        ASSERT_NE(object, nullptr) << k.code;
        EXPECT_STREQ(object->GetClassName(), k.className);
        EXPECT_EQ(object->GetClassId(), k.classId);
        // Among the listed codes, those below 0x300B are figures and the animation objects start
        // there.
        EXPECT_EQ(dynamic_cast<CFigure*>(object.get()) != nullptr, k.code < 0x300B);
    }
    // The temporary unique_ptr lives until the end of the full expression, so the cast is checked
    // before the object is deleted.
    EXPECT_NE(dynamic_cast<CFigureVariant2*>(std::unique_ptr<CGameObject>(manager.CreateInstant(65)).get()), nullptr);
    EXPECT_NE(dynamic_cast<CMorphFigure*>(std::unique_ptr<CGameObject>(manager.CreateInstant(66)).get()), nullptr);
    // Zero, both neighbours of the range 65 to 68, and 70 must give null and not some default
    // object.
    for (int32_t code : {0, 64, 69, 70})
        EXPECT_EQ(std::unique_ptr<CGameObject>(manager.CreateInstant(code)), nullptr) << code;
    EXPECT_STREQ(manager.GetClassName(), "CFigureManager");
    EXPECT_EQ(manager.GetClassId(), 40);
}

namespace {

// Differs from its base in the class name alone, which reveals whether the installed maker was
// used.
class SkyStandIn final : public CMorphFigure {
public:
    const char* GetClassName() const override { return "Sky"; }
};

} // namespace

// SetFigureMaker returns the maker it replaces, null when there was none. Code 68 uses the
// installed maker, while code 66 goes on building its usual figure even after one was passed for
// that kind.
TEST_F(ManagerFixture, InstalledMakersReplaceTheStandIns) {
    CFigureManager::FigureMaker maker = [] { return static_cast<CFigure*>(new SkyStandIn); };
    EXPECT_EQ(CFigureManager::SetFigureMaker(CFigureManager::kSkyFigure, maker), nullptr);
    EXPECT_EQ(CFigureManager::SetFigureMaker(CFigureManager::kMorphFigure, maker), nullptr);
    std::unique_ptr<CGameObject> sky(manager.CreateInstant(68));
    EXPECT_STREQ(sky->GetClassName(), "Sky");
    std::unique_ptr<CGameObject> morph(manager.CreateInstant(66));
    EXPECT_STREQ(morph->GetClassName(), "CFigure");
    // Makers belong to the class, not to one manager, so the sky maker has to be taken out again
    // or later tests would get it.
    EXPECT_EQ(CFigureManager::SetFigureMaker(CFigureManager::kSkyFigure, nullptr), maker);
}

namespace {

class TestPart final : public CFigureSpecific {
public:
    int Create() override { return 1; }
    void Destroy() override {}
    const char* GetClassName() const override { return "CFigureClientSpecific"; }
    int32_t GetClassId() const override { return 54; }
};

// Answers code 69, the code under which a figure's client part is requested, and refuses the rest
// with null.
class TestPartManager final : public CBaseManager {
public:
    CGameObject* CreateInstant(int32_t code) override { return code == 69 ? new TestPart : nullptr; }
    const char* GetClassName() const override { return "CClientSpecificManager"; }
    int32_t GetClassId() const override { return 48; }
};

// The lookup lambda captures nothing, so it reaches the test's part manager through this global.
TestPartManager* g_parts = nullptr;

} // namespace

// Follows a client part through its life: the lookup yields the part manager, the new figure holds
// the part with one reference, and the part points back at both figure and manager.
TEST_F(ManagerFixture, FiguresGetAClientPartFromTheWorld) {
    TestPartManager parts;
    parts.Create();
    g_parts = &parts;
    auto previous = CFigureManager::SetPartManagerLookup([](CGameObject*) -> CBaseManager* { return g_parts; });
    CFigure* figure = manager.CreateFigure("bare", "body", true);
    ASSERT_NE(figure, nullptr);
    ASSERT_NE(figure->GetSpecific(), nullptr);
    EXPECT_EQ(figure->GetSpecific()->GetFigure(), figure);
    EXPECT_EQ(figure->GetSpecific()->GetRefCount(), 1);
    EXPECT_EQ(figure->GetSpecific()->GetManager(), &parts);
    EXPECT_EQ(figure->GetTypeCode(), 66);
    EXPECT_STREQ(figure->GetName(), "body");
    EXPECT_EQ(figure->GetFolder(), "bare");
    // Figures given back to the manager let their part go.
    figure->AddRef();
    // Dropping the last reference sends the figure to the pool of code 66, and its part leaves the
    // part manager's count.
    figure->Release();
    EXPECT_EQ(parts.GetInstanceCount(), 0);
    EXPECT_EQ(manager.GetPoolCount(66), 1);
    // The old lookup goes back before the local part manager is destroyed, so no later figure can
    // ask it for a part.
    CFigureManager::SetPartManagerLookup(previous);
    parts.Destroy();
}

// Factors (1, 1, 1) select variant 7, whose first corner has x = 7, and (0, 0, 1) selects variant
// 4. With a null model the name is joined from the figure's folder and name: "bare" + "body" +
// ".fig".
TEST_F(ManagerFixture, FigureDataComesFromTheModelOrTheLooseFile) {
    CFigureModel* hero = manager.GetModel("hero");
    CFigure* part = manager.CreateFigure("hero", "torso", false);
    EXPECT_EQ(manager.LoadFigureData(hero, part, 1, 1, 1), 1);
    EXPECT_EQ(part->GetVertexBlocks().data[0].x[0], 7.0f);
    CFigure* loose = manager.CreateFigure("bare", "body", true);
    EXPECT_EQ(manager.LoadFigureData(nullptr, loose, 0, 0, 1), 1);
    EXPECT_EQ(loose->GetVertexBlocks().data[0].x[0], 4.0f);
    EXPECT_EQ(manager.lookups.back(), "barebody.fig");
}

// An absent part and a cut one end with different texts, "Can't open" and "Can't read". For a part
// missing from the model archive the message names the loose entry, heroarm.fig.
TEST_F(ManagerFixture, MissingOrBrokenFigureFilesAreFatal) {
    CFigure* missing = manager.CreateFigure("hero", "arm", true);
    EXPECT_EQ(FatalTextOf([&] { manager.LoadFigureData(manager.GetModel("hero"), missing, 0, 0, 0); }),
              "Can't open file \"heroarm.fig\"\n");
    CFigure* cut = manager.CreateFigure("bare", "neck", true);
    EXPECT_EQ(FatalTextOf([&] { manager.LoadFigureData(nullptr, cut, 0, 0, 0); }),
              "Can't read file \"bareneck.fig\"\n");
}

TEST_F(ManagerFixture, InterfaceFigures) {
    CFigure* empty = manager.CreateInterfaceFigure(nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetClassId(), 70);
    EXPECT_EQ(empty->GetVertexBlocks().count, 0);

    CFigure* panel = manager.CreateInterfaceFigure("panel");
    ASSERT_NE(panel, nullptr);
    EXPECT_STREQ(panel->GetName(), "panel");
    EXPECT_EQ(panel->GetVertexBlocks().count, 1);
    // The quad carries stored bounds, yet an interface figure leaves its bounding volume unfilled.
    EXPECT_EQ(panel->Bounds().flags, 0u);

    // The count is taken as a baseline because figures made above may already be in it; the two
    // failing calls raise it by two.
    const int32_t pooled = manager.GetPoolCount(67);
    EXPECT_EQ(manager.CreateInterfaceFigure("absent"), nullptr);
    EXPECT_EQ(manager.CreateInterfaceFigure("broken"), nullptr);
    EXPECT_EQ(manager.GetPoolCount(67), pooled + 2);
}

// A figure taken back from the released ones belongs to nobody: the object
// that owned it in its last life may be gone.
TEST_F(ManagerFixture, AReusedInterfaceFigureHasNoOwner) {
    CFigure* owner = manager.CreateInterfaceFigure(nullptr);
    CFigure* first = manager.CreateInterfaceFigure("panel");
    ASSERT_NE(owner, nullptr);
    ASSERT_NE(first, nullptr);
    first->SetOwner(owner);
    manager.ReleaseInstant(first);
    CFigure* again = manager.CreateInterfaceFigure("panel");
    // Without the same pointer coming back, the null owner below would prove nothing about reuse.
    ASSERT_EQ(again, first) << "the released figure is used again";
    EXPECT_EQ(again->GetOwnerObject(), nullptr);
}

// The centre of variant v is (v + 0.5, 10v + 0.5, 100v), so variant 4 gives (4.5, 40.5, 400) and
// variant 1 gives (1.5, 10.5, 100). Unlike LoadFigureData, a missing or unreadable entry returns 0
// and does not end the program.
TEST_F(ManagerFixture, BoundsOfAPart) {
    CBoundingVolume volume;
    EXPECT_EQ(manager.LoadBounds(volume, manager.GetModel("hero"), "hero", "torso", 0, 0, 1), 1);
    EXPECT_EQ(volume.flags, 3u);
    ExpectVector(volume.centre, {4.5f, 40.5f, 400});
    CBoundingVolume loose;
    EXPECT_EQ(manager.LoadBounds(loose, nullptr, "bare", "body", 1, 0, 0), 1);
    ExpectVector(loose.centre, {1.5f, 10.5f, 100});
    CBoundingVolume none;
    EXPECT_EQ(manager.LoadBounds(none, nullptr, "bare", "arm", 0, 0, 0), 0);
    EXPECT_EQ(manager.LoadBounds(none, nullptr, "", "broken", 0, 0, 0), 0);
    EXPECT_EQ(none.flags, 0u);
}

// The record's size picks the blend. In six variants the third factor adds 3, so (0, 0, 1) gives
// variant 3, and (1, 1, 0) gives 2; eight variants would give 4 and 3 there.
TEST_F(ManagerFixture, BoneRecordsBlendByTheirSize) {
    CFigureModel* hero = manager.GetModel("hero");
    struct Case {
        const char* model;
        const char* node;
        float f1, f2, f3;
        float variant;
    };
    for (const Case& k : {Case{"hero", "pelvis", 0, 0, 1, 3}, Case{"hero", "pelvis", 1, 1, 0, 2},
                          Case{"hero", "torso", 1, 1, 1, 7}, Case{"bare", "bone", 0, 0, 1, 3}}) {
        CVector offset;
        EXPECT_EQ(manager.LoadBone(std::string(k.model) == "hero" ? hero : nullptr, k.model, k.node, k.f1, k.f2,
                                   k.f3, offset),
                  1);
        ExpectVector(offset, {k.variant, 10 * k.variant, 100 * k.variant});
    }
    // A failed load must leave the caller's offset alone, so it starts from values that no bone
    // record holds.
    CVector kept(9, 9, 9);
    EXPECT_EQ(manager.LoadBone(hero, "hero", "odd", 0, 0, 0, kept), 0);
    EXPECT_EQ(manager.LoadBone(hero, "hero", "absent", 0, 0, 0, kept), 0);
    EXPECT_EQ(manager.LoadBone(nullptr, "bare", "absent", 0, 0, 0, kept), 0);
    ExpectVector(kept, {9, 9, 9});
}

TEST_F(ManagerFixture, SkeletonLinksAndLooseTracks) {
    std::vector<SNamePair> links;
    EXPECT_EQ(manager.LoadSkeletonLinks(manager.GetModel("hero"), "hero", links), 1);
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[1].name, "torso");
    EXPECT_EQ(links[1].parent, "pelvis");
    EXPECT_EQ(manager.LoadSkeletonLinks(nullptr, "bare", links), 1);
    // Still two links and not four: loading replaces the list's contents.
    EXPECT_EQ(links.size(), 2u);
    EXPECT_EQ(FatalTextOf([&] { manager.LoadSkeletonLinks(nullptr, "tree", links); }),
              "Can't load skeleton file for \"tree\"\n");

    STrackImage track;
    // The loose entry's name joins model, node and animation: "bare" + "torso" + "wave" + ".ast".
    EXPECT_EQ(manager.LoadTrack("bare", "torso", "wave", track), 1);
    EXPECT_EQ(track.rotationCount, 2);
    EXPECT_EQ(manager.LoadTrack("bare", "torso", "", track), 0);
    EXPECT_EQ(manager.LoadTrack("bare", "torso", "run", track), 0);
}

TEST(FigureManagerMenus, ACompleteTableFillsEveryRectangle) {
    PipelineScope scope;
    // The table is global and keeps values from earlier managers, so it is filled with -1 to make
    // sure the checks see this run's numbers.
    MenuHotRects().fill({-1, -1, -1, -1});
    CFigureManager manager;
    manager.SetResourcesPath(Resources());
    ASSERT_EQ(manager.Create(), 1);
    const MenuHotRectTable& t = MenuHotRects();
    EXPECT_EQ(t[0].left, 0);
    EXPECT_EQ(t[5].bottom, 8);
    EXPECT_EQ(t[8].left, 8);  // ResumeGame
    EXPECT_EQ(t[9].left, 9);  // ExitMM
    EXPECT_EQ(t[10].left, 100);
    EXPECT_EQ(t[10].bottom, 103);
    manager.Destroy();
}

TEST(FigureManagerMenus, MissingOrShortRectanglesEndTheProgram) {
    PipelineScope scope;
    struct Case {
        const char* folder;
        std::vector<uint8_t> menus;
        const char* text;
        // How many leading table slots are filled when the program ends.
        int stored;
    };
    const Case cases[] = {
        {"menus3", Menus(3), "Can't get rect for EM Options\n", 8},
        {"menus5", Menus(5), "Can't get rect for EM Options\n", 8},
        {"menusbad", {1, 2, 3, 4, 5, 6, 7, 8}, "Can't open \"menus.reg\" as .reg with the main/esc menu rects\n", 0},
    };
    for (const Case& k : cases) {
        MenuHotRects().fill({-1, -1, -1, -1});
        CFigureManager manager;
        manager.SetResourcesPath(WriteResources(k.folder, k.menus));
        EXPECT_EQ(FatalTextOf([&] { manager.Create(); }), k.text);
        // Options is read before ResumeGame and ExitMM although its slot 10 lies after theirs. A
        // bad Options therefore leaves the six main menu slots plus SaveGame and LoadGame filled,
        // 8 in all. A registry that cannot be parsed fills none.
        for (int i = 0; i < kMenuHotRectCount; ++i) EXPECT_EQ(MenuHotRects()[size_t(i)].left != -1, i < k.stored) << i;
    }
    CFigureManager manager;
    manager.SetResourcesPath((testing_support::TestTempDir() / "nothing").string());
    EXPECT_EQ(FatalTextOf([&] { manager.Create(); }), "Can't open file \"menus.reg\" with the main/esc menu rects\n");
}
