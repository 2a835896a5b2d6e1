// The particle families drawn by the software renderer with the demo's
// atlases, one picture for each group of families, at a fixed seed and step
// count, against stored pictures. The camera stands at (0, -10, 2) looking
// along +y; the effects stand in a row ten ahead of it.
#include "family_rig.h"
#include "picture_rig.h"

namespace {

using namespace effects_test;
using world_test::FakeFigure;

// Runs groups of effects for a set number of steps and compares the drawn result with the picture
// stored under the group's name. Table entries become effects, free or hung on a carrier; the test
// body places them, steps the manager, draws once over the dusk colour, looks for something drawn
// around every effect's starting column and then compares the whole picture. The effects of a
// picture share one seeded random source, so their order and the step count belong to the result.
// A separate test writes particle colours by hand to check that vertex alpha decides what a sprite
// covers.
constexpr uint32_t kDusk = 0xFF283848u;

// One effect of a picture: its type, place, how it moves each step, the
// radius of the object carrying it (0: none), its scale and whether it is
// kept alive while it has no particle (as a world effect keeps a fog), and
// what its maker sets on it after the scale.
struct SPlaced {
    int32_t type;
    CVector at;
    // The offset for one step. The place is worked out afresh as at plus motion times the step
    // number, so nothing accumulates: 0.25 a step from x -2 gives 0.75 at step 11.
    CVector motion;
    float carrier = 0.0f;
    float scale = 1.0f;
    bool kept = false;
    void (*setup)(CParticle& effect) = nullptr;
};

// The name both labels the test and selects the stored picture. The steps include the first one
// that a free effect takes while it is placed, so 12 means that one and eleven rounds of the
// manager.
struct SPictureCase {
    const char* name;
    std::vector<SPlaced> effects;
    int32_t steps;
};

class FamilyPicture : public ::testing::TestWithParam<SPictureCase> {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes the framework skip the test body, so missing data is
        // reported as such and not as a wrong picture.
        ASSERT_TRUE(std::filesystem::exists(kDemoResources + "textures.res")) << "the demo data is not built";
    }
    PictureRig rig;
};

TEST_P(FamilyPicture, LooksAsStored) {
    const SPictureCase& c = GetParam();
    CRandom random;
    // The manager draws from this one source for all its effects, so adding or reordering entries
    // in a case can change how the others look and call for a new stored picture.
    random.InitWithSeed(21u);
    CParticleManager manager;
    manager.SetRandom(&random);
    manager.Create();
    // Figures and carriers are held by pointer because a growing vector moves its elements, while
    // the carriers are built on the figures and the effects are given the carriers' addresses.
    std::vector<std::unique_ptr<FakeFigure>> parts;
    std::vector<std::unique_ptr<SizedCarrier>> carriers;
    std::vector<CParticle*> effects;
    // Runs parallel to effects, with null for a free one, so that one index serves both lists.
    std::vector<SizedCarrier*> carrierOf;
    for (const SPlaced& placed : c.effects) {
        CParticle* p = manager.CreateParticle(placed.type);
        ASSERT_NE(p, nullptr);
        // The scale comes before the setup because a setup may build on what it finds: Reversed
        // only flips the sign of the StartSize already there.
        p->Scale(placed.scale);
        if (placed.setup) placed.setup(*p);
        if (placed.kept) p->Start();
        if (placed.carrier > 0.0f) {
            parts.push_back(std::make_unique<FakeFigure>("bd"));
            carriers.push_back(std::make_unique<SizedCarrier>(*parts.back(), placed.carrier, placed.carrier));
            carriers.back()->Position() = placed.at;
            p->SetCarrier(carriers.back().get());
            carrierOf.push_back(carriers.back().get());
        } else {
            carrierOf.push_back(nullptr);
            p->SetPosition(placed.at);
            p->Segment();  // the first step starts where it stands
        }
        effects.push_back(p);
    }
    // Starts at 1 because the placing above stands for step 0. All places are set before the
    // manager steps, so no effect is a step ahead of the others.
    for (int32_t step = 1; step < c.steps; ++step) {
        for (size_t i = 0; i < effects.size(); ++i) {
            const SPlaced& placed = c.effects[i];
            const CVector at = placed.at + placed.motion * static_cast<float>(step);
            if (carrierOf[i]) {
                carrierOf[i]->Position() = at;
            } else {
                effects[i]->SetPosition(at);
            }
        }
        manager.Segment(false);
    }
    SParticleFrame frame;
    frame.fraction = 0.5f;
    // A fatal assertion inside the lambda leaves only the lambda, so the checks below still run
    // when the draw reports something other than 1.
    const std::vector<uint8_t> picture = rig.Draw(kDusk, [&] { ASSERT_EQ(manager.Draw(&rig.renderer, frame), 1); });
    // Every effect shows: something is drawn in the column of each (the
    // camera's field of view is 0.9 across the picture's width).
    const float focal = static_cast<float>(kWidth) / 2.0f / std::tan(0.45f);
    for (const SPlaced& placed : c.effects) {
        // Projects the starting place: sideways distance over depth, where the depth is 10 plus y
        // because the camera stands at y -10. At x -4 and y 10 the depth is 20 and the ratio -0.2,
        // about 0.41 of the half width left of the middle. Height plays no part, since the column
        // spans the whole picture.
        const int32_t centre = kWidth / 2 + static_cast<int32_t>(placed.at.x / (10.0f + placed.at.y) * focal);
        // The column is 80 wide and is clamped, as an effect near the edge would push it outside
        // the picture. A moving effect is still looked for where it began.
        const SCoverage column = Coverage(picture, kDusk, std::max(0, centre - 40), 0,
                                          std::min(kWidth, centre + 40), kHeight);
        EXPECT_GT(column.inside, 30) << c.name << " type " << std::hex << placed.type;
    }
    ExpectLikeReference(picture, c.name);
    // The carriers go while the manager still exists, and before the figures they were built on.
    carriers.clear();
    manager.Destroy();
}

const CVector kStill;
const CVector kAcross(0.25f, 0.0f, 0.0f);

// What the makers of the effects set on them.
void HardHit(CParticle& p) {
    p.Strength = 1.0f;
    p.Param2 = 0.033333335f;
    p.LocalPosition() = CVector(0.0f, 0.0f, 0.1f);
}
void SparksOfAHit(CParticle& p) { p.Strength = 10.0f; }
void ShortWall(CParticle& p) { p.Direction = CVector(1.5f, 0.0f, 0.0f); }
void Reversed(CParticle& p) { p.StartSize = -p.StartSize; }
void SmallExit(CParticle& p) {
    p.Strength = 1.5f;
    p.Param2 = 1.0f;
    p.Param3 = 1.0f;
    p.Param4 = 0.0f;
}

// Members left out at the end of an entry take their defaults, so three values make a free effect
// at scale 1. The setup is the last member, so an entry that has one must spell out everything
// before it. The lambda makes the case name the test name, which has to be unique and may hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Families, FamilyPicture,
    ::testing::Values(
        SPictureCase{"fire_and_trails",
                     {{0x2001, CVector(-3.0f, 0.0f, -1.0f), kStill},
                      {0x2000, CVector(-2.0f, 0.0f, 2.0f), kAcross},
                      {0x2011, CVector(-2.0f, 0.0f, 0.5f), kAcross},
                      {0x2012, CVector(-2.0f, 0.0f, 3.5f), kAcross}},
                     12},
        SPictureCase{"explosions",
                     {{0x2002, CVector(-3.0f, 0.0f, 1.0f), kStill},
                      {0x200c, CVector(0.0f, 0.0f, -1.0f), kStill},
                      {0x200e, CVector(3.0f, 0.0f, -1.0f), kStill}},
                     8},
        SPictureCase{"clouds_and_fountains",
                     {{0x2007, CVector(-3.0f, 0.0f, -1.0f), kStill, 0.0f, 2.0f, true},
                      {0x2013, CVector(0.0f, 0.0f, 0.0f), kStill, 1.0f},
                      {0x2005, CVector(2.5f, 2.0f, -1.5f), kStill, 0.0f, 0.5f},
                      {0x2009, CVector(4.0f, 0.0f, -1.0f), kStill}},
                     30},
        SPictureCase{"auras",
                     {{0x200b, CVector(-3.0f, 0.0f, -1.0f), kStill, 1.0f, 3.0f},
                      {0x2006, CVector(0.0f, 0.0f, -1.0f), kStill, 1.0f, 2.0f},
                      {0x200d, CVector(3.0f, 0.0f, -1.0f), kStill, 1.0f, 3.0f}},
                     12},
        SPictureCase{"tornado_and_curse",
                     {{0x200a, CVector(-4.0f, 10.0f, -6.0f), CVector(0.05f, 0.0f, 0.0f)},
                      {0x2050, CVector(3.0f, 0.0f, -1.0f), kStill, 1.0f}},
                     60},
        SPictureCase{"spheres_and_link",
                     {{0x2017, CVector(-3.0f, 0.0f, 0.0f), kStill, 1.0f},
                      {0x201a, CVector(0.0f, 0.0f, 0.0f), kStill, 1.0f},
                      {0x2014, CVector(4.0f, 0.0f, 1.0f), kStill}},
                     40},
        SPictureCase{"impact_bursts",
                     {{0x200f, CVector(-1.5f, -6.0f, 0.5f), kStill, 1.0f, 2.5f, false, HardHit},
                      {0x2034, CVector(-3.0f, 0.0f, 1.5f), kStill, 0.3f},
                      {0x2043, CVector(1.0f, 0.0f, -0.5f), kStill, 1.0f, 2.0f, false, SparksOfAHit},
                      {0x2042, CVector(3.0f, 0.0f, -1.0f), kStill, 1.0f, 3.0f}},
                     3},
        SPictureCase{"blast_and_wall",
                     {{0x2030, CVector(-2.0f, 0.0f, -1.5f), kStill},
                      {0x2010, CVector(2.5f, 0.0f, -1.5f), kStill, 0.0f, 1.0f, false, ShortWall}},
                     6},
        SPictureCase{"casting",
                     {{0x2027, CVector(-3.0f, 0.0f, -1.0f), kStill, 1.0f},
                      {0x202b, CVector(-1.0f, 0.0f, -1.0f), kStill, 1.0f},
                      {0x202f, CVector(1.0f, 0.0f, 0.0f), kStill, 1.0f},
                      {0x203f, CVector(3.0f, 0.0f, -1.0f), kStill, 1.0f}},
                     12},
        SPictureCase{"status_marks",
                     {{0x201b, CVector(-3.0f, 0.0f, -1.0f), kStill, 1.0f},
                      {0x2018, CVector(-1.0f, 0.0f, -1.5f), kStill, 0.0f, 1.5f},
                      {0x2045, CVector(1.0f, 0.0f, -1.5f), kStill, 1.0f, 3.0f},
                      {0x204f, CVector(1.5f, -6.0f, -0.5f), kStill, 1.0f, 1.5f}},
                     14},
        SPictureCase{"body_states",
                     {{0x2047, CVector(-3.0f, 0.0f, -1.0f), kStill, 1.0f, 2.0f},
                      {0x2048, CVector(-1.0f, 0.0f, -1.0f), kStill, 1.0f, 2.0f},
                      {0x2049, CVector(1.0f, 0.0f, -1.5f), kStill, 1.0f, 2.0f},
                      {0x204b, CVector(3.0f, 0.0f, -1.5f), CVector(0.0f, 0.1f, 0.0f), 1.0f, 2.0f}},
                     12},
        SPictureCase{"portals_and_exits",
                     {{0x2019, CVector(-3.0f, 0.0f, -1.0f), kStill, 0.0f, 1.5f},
                      {0x2019, CVector(-1.0f, 0.0f, -1.0f), kStill, 0.0f, 1.5f, false, Reversed},
                      {0x203e, CVector(1.0f, 0.0f, -1.5f), kStill},
                      {0x2051, CVector(3.0f, 0.0f, -1.0f), kStill, 1.0f},
                      {0x2038, CVector(0.0f, 0.0f, -2.0f), kStill, 0.0f, 1.0f, false, SmallExit}},
                     15},
        SPictureCase{"orders_and_swarm",
                     {{0x203a, CVector(-1.5f, -2.0f, -1.5f), kStill, 0.0f, 1.0f},
                      {0x203b, CVector(0.5f, -2.0f, -1.5f), kStill},
                      {0x203c, CVector(2.5f, 0.0f, 0.0f), kStill, 1.0f, 2.0f}},
                     5}),
    [](const ::testing::TestParamInfo<SPictureCase>& param) { return std::string(param.param.name); });

} // namespace

namespace {

// The sprites' alpha is the texture's times the vertex colour's: a star made
// transparent by its colour leaves the picture as it was, a half one shows.
TEST(ParticleAlpha, TheVertexAlphaScalesWhatASpriteCovers) {
    ASSERT_TRUE(std::filesystem::exists(kDemoResources + "textures.res")) << "the demo data is not built";
    PictureRig rig;
    CRandom random;
    random.InitWithSeed(3u);
    CParticleManager manager;
    manager.SetRandom(&random);
    manager.Create();
    world_test::FakeFigure part("bd");
    SizedCarrier carrier(part, 1.0f, 1.0f);
    CParticle* star = manager.CreateParticle(0x2043);
    star->Scale(8.0f);
    star->SetCarrier(&carrier);
    manager.Segment(false);
    manager.Segment(false);
    // FirstParticle gives read access only; the cast lets the test write colours straight into the
    // effect's own records.
    auto* flash = const_cast<CParticleRecord*>(star->FirstParticle());
    ASSERT_NE(flash, nullptr);
    // A flash without size would cover nothing whatever its alpha, and the check for the
    // transparent colour would then prove nothing.
    ASSERT_GT(flash->Size, 0.0f);
    std::vector<int32_t> covered;
    for (const uint32_t alpha : {0u, 0xFFu}) {
        // Alpha 0 gives 0x00FFFFFF and alpha 0xFF gives 0xFFFFFFFF, so only the top byte differs
        // between the rounds. PrevColour is set too, so that no mix of the two colours can bring
        // the old alpha back. No step runs between the rounds, so both draw the same particles in
        // the same places.
        for (CParticleRecord* r = flash; r; r = r->Next) r->Colour = r->PrevColour = alpha << 24 | 0x00FFFFFFu;
        SParticleFrame frame;
        frame.fraction = 1.0f;
        const std::vector<uint8_t> picture = rig.Draw(kDusk, [&] { ASSERT_EQ(manager.Draw(&rig.renderer, frame), 1); });
        covered.push_back(Coverage(picture, kDusk, 0, 0, kWidth, kHeight).inside);
    }
    EXPECT_EQ(covered[0], 0) << "a transparent colour draws nothing";
    EXPECT_GT(covered[1], 100);
    carrier.Destroy();
    manager.Destroy();
}

} // namespace
