#include "models/figure_library.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "figure_library_support.h"
#include "support/fatal_trap.h"

using namespace models_test;
using reswriter::ArchiveEntry;

namespace {

// Loose figure "rock" (meshes "top" and "base", eight variants) with its link
// file; model figure "hero" whose parts archive holds its link list and its
// meshes, beside a loose link file that must be ignored; a figure "ghost" whose
// link names a mesh that exists nowhere; "bare" with an empty link file.
std::vector<ArchiveEntry> Pack() {
    std::vector<ArchiveEntry> parts = {
        {"hero", LinkFile({"body", "head"})},
        {"body", TaggedQuad(8)},
        {"head", UntaggedQuad()},
    };
    return {
        {"rocktop.fig", TaggedQuad(8)},
        {"rockbase.fig", UntaggedQuad()},
        {"rock.lnk", LinkFile({"top", "base"})},
        {"hero.mod", ArchiveImage(parts)},
        {"hero.lnk", LinkFile({"cape"})},
        {"herocape.fig", TaggedQuad(1)},
        {"ghost.lnk", LinkFile({"top", "nothing"})},
        {"ghosttop.fig", TaggedQuad(1)},
        {"bare.lnk", LinkFile({})},
    };
}

float FirstX(const CFigureInstance& instance, const std::string& mesh) {
    const SVertexBlock* blocks = nullptr;
    EXPECT_TRUE(instance.GetMesh(mesh, &blocks, nullptr, nullptr, nullptr, nullptr));
    return blocks ? blocks[0].x[0] : -1.0f;
}

} // namespace

TEST(FigureLibrary, PacksOpenOnceAndAMissingOneIsLeftOutWithAWarning) {
    struct HookScope {
        explicit HookScope(std::vector<std::string>& out)
            : previous(SetTraceWarningHook([&out](const std::string& text) {
                  if (text.rfind("Can't open", 0) == 0) out.push_back(text);
              })) {}
        ~HookScope() { SetTraceWarningHook(previous); }
        TraceWarningHook previous;
    };
    std::vector<std::string> warnings;
    HookScope hook(warnings);
    LibraryRig rig(Pack(), "packs");
    EXPECT_EQ(rig.library->GetPackCount(), 1);
    EXPECT_EQ(warnings, std::vector<std::string>{"Can't open resource file \"" + rig.resources + "menus.res\"\n"});
    EXPECT_TRUE(rig.library->OpenPack(rig.resources + "figures.res"));
    EXPECT_EQ(rig.library->GetPackCount(), 1);
    EXPECT_EQ(rig.library->GetLinkedInstance("rock", 0, 0, 0, false)->GetMeshCount(), 2);
}

TEST(FigureLibrary, InstancesAreSharedByNearlyEqualFactors) {
    LibraryRig rig(Pack(), "share");
    CFigureLibrary& library = *rig.library;
    CFigureInstance* first = library.GetLinkedInstance("rock", 0.5f, 0.5f, 0.5f, false);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetRefCount(), 1);  // the cache's reference
    EXPECT_EQ(library.GetLinkedInstance("rock", 0.5f, 0.5f, 0.501f, false), first);
    EXPECT_EQ(library.GetInstanceCount(), 1);
    CFigureInstance* second = library.GetLinkedInstance("rock", 0.5f, 0.5f, 0.51f, false);
    EXPECT_NE(second, first);
    EXPECT_EQ(library.GetInstanceCount(), 2);
    // Fresh always adds, even with a match at hand.
    EXPECT_NE(library.GetLinkedInstance("rock", 0.5f, 0.5f, 0.5f, true), first);
    EXPECT_EQ(library.GetInstanceCount(), 3);
    EXPECT_EQ(library.GetMemoryUsage(), first->GetMemoryUsage() * 3);

    // An empty link file gives a cached instance without meshes.
    CFigureInstance* bare = library.GetLinkedInstance("bare", 0, 0, 0, false);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->GetMeshCount(), 0);
    EXPECT_EQ(library.GetLinkedInstance("bare", 0, 0, 0, false), bare);

    library.ClearCache();
    EXPECT_EQ(library.GetInstanceCount(), 0);
}

TEST(FigureLibrary, ModelFiguresTakeTheirLinksFromThePartsArchive) {
    LibraryRig rig(Pack(), "model");
    CFigureInstance* hero = rig.library->GetLinkedInstance("hero", 0, 0, 0, false);
    ASSERT_NE(hero, nullptr);
    std::vector<std::string> names;
    hero->GetMeshNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"body", "head"}));
    EXPECT_EQ(hero->GetMeshHeader("body").textureMode, 13);
    EXPECT_EQ(hero->GetMeshHeader("body").meshValue, 7);
    EXPECT_TRUE(hero->GetMeshHeader("head").bounds.flags & CBoundingVolume::kBoxValid);

    // A mesh named by a link file but found nowhere is skipped.
    CFigureInstance* ghost = rig.library->GetLinkedInstance("ghost", 0, 0, 0, false);
    EXPECT_TRUE(ghost->HasMesh("top"));
    EXPECT_FALSE(ghost->HasMesh("nothing"));
    EXPECT_FALSE(ghost->EnsureMesh("nothing"));
    // A model figure never reaches for loose entries; the link entry itself is no figure data.
    EXPECT_FALSE(hero->EnsureMesh("cape"));
    EXPECT_FALSE(hero->EnsureMesh("hero"));
    EXPECT_TRUE(hero->RemoveMesh("head"));
    EXPECT_TRUE(hero->EnsureMesh("head"));
}

TEST(FigureLibrary, HasFigureAnswersWithoutTheFatalLoad) {
    LibraryRig rig(Pack(), "has");
    EXPECT_TRUE(rig.library->HasFigure("hero"));   // its link in the parts archive
    EXPECT_TRUE(rig.library->HasFigure("ghost"));  // a loose link entry
    EXPECT_FALSE(rig.library->HasFigure("nobody"));
    EXPECT_EQ(rig.library->GetInstanceCount(), 0);
}

TEST(FigureLibrary, AMissingLinkFileIsFatal) {
    LibraryRig rig(Pack(), "fatal");
    const std::string text =
        testing_support::FatalTextOf([&] { rig.library->GetLinkedInstance("nobody", 0, 0, 0, false); });
    EXPECT_EQ(text, "Can't find link file for \"nobody\"\n");
}

TEST(FigureLibrary, BlendingPicksTheStoredCornersAtTheEnds) {
    LibraryRig rig(Pack(), "blend");
    // Variant v of the quad lies v units along x: eight corners give c0 and
    // c7, six points p0 and p5.
    const struct {
        float factor;
        float top;
        float base;
    } cases[] = {{0.0f, 0.0f, 0.0f}, {1.0f, 7.0f, 5.0f}};
    for (const auto& c : cases) {
        CFigureInstance* rock = rig.library->GetLinkedInstance("rock", c.factor, c.factor, c.factor, false);
        EXPECT_EQ(FirstX(*rock, "top"), c.top);
        EXPECT_EQ(FirstX(*rock, "base"), c.base);
    }
}

TEST(FigureLibrary, ListedMeshesJoinACachedInstanceWithItsOwnFactors) {
    LibraryRig rig(Pack(), "list");
    CFigureInstance* rock = rig.library->GetInstance("rock", {"top"}, 0, 0, 0, false);
    ASSERT_NE(rock, nullptr);
    EXPECT_FALSE(rock->HasMesh("base"));
    CFigureInstance* again = rig.library->GetInstance("rock", {"top", "base"}, 0.001f, 0, 0, false);
    EXPECT_EQ(again, rock);
    EXPECT_EQ(FirstX(*rock, "base"), 0.0f);
    EXPECT_EQ(rig.library->GetInstance("rock", {}, 1, 1, 1, false)->GetMeshCount(), 0);
}

TEST(FigureLibrary, ReblendChangesASharedInstanceOnlyWhenFewHoldIt) {
    LibraryRig rig(Pack(), "reblend");
    CFigureLibrary& library = *rig.library;
    CFigureInstance* rock = library.GetLinkedInstance("rock", 0, 0, 0, false);
    rock->AddRef();  // one object holds it
    EXPECT_EQ(library.Reblend(rock, 1, 1, 1), rock);
    EXPECT_EQ(rock->GetFactor(2), 1.0f);
    EXPECT_EQ(FirstX(*rock, "top"), 7.0f);
    EXPECT_EQ(FirstX(*rock, "base"), 5.0f);

    rock->AddRef();  // a second object
    CFigureInstance* other = library.Reblend(rock, 0, 0, 0);
    EXPECT_NE(other, rock);
    EXPECT_EQ(rock->GetFactor(0), 1.0f);
    EXPECT_EQ(FirstX(*rock, "top"), 7.0f);
    EXPECT_EQ(FirstX(*other, "top"), 0.0f);
    rock->Release();
    rock->Release();
}
