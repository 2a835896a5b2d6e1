// The camera: its state record, limits and easing, stored views and shakes,
// following a carrier in the client world, and camera path files.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "client/camera.h"
#include "client/camera_world.h"
#include "client_fixture.h"
#include "core/memory_stream.h"
#include "platform/file.h"
#include "support/temp_dir.h"

namespace {

constexpr float kDegrees = 3.14159265f / 180.0f;

// A flat ground at a fixed height, counting its listener calls.
class FlatWorld : public ICameraWorld {
public:
    bool HasTerrain() const override { return true; }
    float GetSurfaceHeight(float, float) override { return ground; }
    void SetListener(const CVector& position, const CVector&) override { listener = position; }
    void SetRecordingSwitch(bool on) override { recordingSwitch = on; }
    // Tests change this between calls to raise the ground under the camera; the height is the same
    // at every x and y.
    float ground = 0.0f;
    CVector listener;
    bool recordingSwitch = false;
};

class CameraTest : public ::testing::Test {
protected:
    void SetUp() override {
        camera.Create();
        // The later tests rely on these values: 2.0 is the height of the focus above the ground,
        // and 100.0 is the limit that Zoom clamps to. The camera must then be released with
        // SetFixed(false), because an update of a fixed camera only places the listener.
        camera.SetWorld(&world);
        camera.Setup(&settings, 2.0f, 100.0f, CCamera::kFieldOfView);
        camera.SetFixed(false);
    }
    SCameraSettings settings;
    FlatWorld world;
    // Declared last, so it is destroyed before the settings and the world whose addresses it was
    // given.
    CCamera camera;
};

TEST_F(CameraTest, StateRecordIs208BytesAndOldStreamsHoldEightSlots) {
    CMemoryStream out;
    out.SetVersion(116);
    camera.Write(out);
    EXPECT_EQ(out.GetSize(), CCamera::kStateSize);

    // A record of an older stream carries slots 0 to 3 as well.
    CCamera source;
    source.Setup(nullptr, 1.0f, 10.0f, 1.0f);
    source.SetDistance(12.0f);
    source.SetPitch(0.5f);
    for (uint32_t slot = 0; slot < 8; ++slot) source.StoreShortcut(slot);
    CMemoryStream old;
    source.Write(old);
    // The writer keeps slots 4 to 7; slots 0 to 3 go in front of them.
    CMemoryStream eight;
    // The four stored slots are the last 96 bytes of the record: six floats each, which is 24
    // bytes a slot. Everything before them is copied unchanged, so that the older layout can be
    // built by putting four more slots in between.
    eight.Write(old.GetData(), CCamera::kStateSize - 96);
    for (int i = 0; i < 4; ++i) {
        // A slot is written as distance, heading quaternion and pitch. The distances 7, 8, 9 and
        // 10 identify the slots, so slot 2 must read back as 9.
        eight.WriteFloat(7.0f + static_cast<float>(i));
        for (float q : {1.0f, 0.0f, 0.0f, 0.0f}) eight.WriteFloat(q);
        eight.WriteFloat(0.25f);
    }
    eight.Write(old.GetData() + CCamera::kStateSize - 96, 96);
    ASSERT_EQ(eight.GetSize(), CCamera::kStateSize - 96 + CCamera::kOldStateSize);
    // The version must be set before reading, since it decides whether the reader expects eight
    // slots or four. Reading to the exact end of the stream then proves that all eight were taken.
    eight.SetVersion(110);
    eight.Seek(0);
    CCamera reader;
    reader.Read(eight);
    EXPECT_EQ(eight.GetPosition(), eight.GetSize());
    EXPECT_FLOAT_EQ(reader.GetSlot(2).distance, 9.0f);
    EXPECT_FLOAT_EQ(reader.GetSlot(5).distance, 12.0f);
    EXPECT_FLOAT_EQ(reader.GetSlot(5).pitch, 0.5f);
}

TEST_F(CameraTest, FirstPersonChangesOnlyWhenTheRecordSaysSo) {
    struct Case {
        uint32_t savedFlags;
        int32_t savedCarrier;
        bool before;
        bool after;
    };
    const Case cases[] = {
        {0, 42, false, false},                        // bit clear: unchanged
        {0, -1, true, true},                          // bit clear: unchanged
        {CCamera::kFirstPerson, 42, false, true},     // set with a carrier
        {CCamera::kFirstPerson, -1, true, false},     // set without one
    };
    for (const Case& c : cases) {
        CCamera saved;
        saved.SetFlags(c.savedFlags);
        saved.SetCarrierKey(c.savedCarrier);
        CMemoryStream stream;
        stream.SetVersion(116);
        saved.Write(stream);
        stream.Seek(0);
        CCamera reader;
        reader.SetFlags(c.before ? CCamera::kFirstPerson : 0);
        reader.Read(stream);
        EXPECT_EQ((reader.GetFlags() & CCamera::kFirstPerson) != 0, c.after)
            << c.savedFlags << " " << c.savedCarrier;
        // The carrier key is taken from the record in every case, also when the first-person bit
        // is left as it was.
        EXPECT_EQ(reader.GetCarrierKey(), c.savedCarrier);
    }
}

TEST_F(CameraTest, ZoomingOutStopsAt80AndInSpringsBackTowards4NeverBelow3) {
    camera.SetZoomSpeed(5.0f);
    for (int i = 0; i < 200; ++i) {
        // Zooming by speed stops at 80, which is lower than the 100 given to Setup that bounds the
        // Zoom steps.
        camera.Update(1.0f);
        ASSERT_LE(camera.GetDistance(), 80.0f);
    }
    EXPECT_FLOAT_EQ(camera.GetDistance(), 80.0f);

    camera.SetZoomSpeed(-5.0f);
    float lowest = 1000.0f;
    for (int i = 0; i < 100; ++i) {
        camera.Update(1.0f);
        lowest = std::min(lowest, camera.GetDistance());
    }
    // There are two lower limits: 3 is never passed, while 4 may be undershot as long as the
    // inward speed pushes against the spring.
    EXPECT_GE(lowest, 3.0f);
    EXPECT_LT(lowest, 4.0f);
    // Without this the inward speed would go on working against the spring, and the distance could
    // not settle at 4.
    camera.StopMotion();
    for (int i = 0; i < 200; ++i) {
        camera.Update(0.5f);
        ASSERT_GE(camera.GetDistance(), 3.0f);
    }
    EXPECT_NEAR(camera.GetDistance(), 4.0f, 0.01f) << "springs back to the soft minimum";
}

TEST_F(CameraTest, ZoomStepsAreOneFivePercentAndClamped) {
    camera.SetDistance(20.0f);
    camera.Zoom(1.0f);
    // The factor is the float nearest to 1.05, written out so that the product can be compared
    // exactly. The result is about 21.
    EXPECT_EQ(camera.GetDistance(), 20.0f * 1.0499999523162842f);
    camera.Zoom(100.0f);
    EXPECT_EQ(camera.GetDistance(), 100.0f);
    CCamera bare;
    // 200 is already above the 100 that the fixture's camera clamps to, so the result of 210 shows
    // that no limit applies here.
    bare.SetDistance(200.0f);
    bare.Zoom(1.0f);
    EXPECT_FLOAT_EQ(bare.GetDistance(), 210.0f) << "without settings only the multiplication";
}

TEST_F(CameraTest, RotationSpeedsUpAtOnceAndSlowsDownEased) {
    camera.SetRotateSpeed(0.3f);
    EXPECT_EQ(camera.GetHeadingSpeed(), 0.3f);
    camera.SetRotateSpeed(0.0f);
    EXPECT_EQ(camera.GetHeadingSpeed(), 0.3f) << "slowing down waits for the easing";
    camera.Update(1.0f);
    // A unit step covers a third of the way to the target: 0.3 - 0.3 / 3 = 0.2.
    EXPECT_NEAR(camera.GetHeadingSpeed(), 0.2f, 1e-6f);
    // A change of less than 0.001 snaps to the target.
    camera.SetRotateSpeed(0.0f);
    // At a third per update, 0.2 drops to about 0.0023 after 11 updates. The next change would be
    // below 0.001, so the speed becomes exactly 0 well within the 30 updates.
    for (int i = 0; i < 30; ++i) camera.Update(1.0f);
    EXPECT_EQ(camera.GetHeadingSpeed(), 0.0f);
    // The heading turned about z while the speed lasted.
    EXPECT_GT(std::fabs(camera.GetHeading().z), 0.1f);
}

TEST_F(CameraTest, ZeroStepSnapsSmallChangesAndMovesNothingBySpeed) {
    camera.SetPitchSpeed(0.0005f);
    const float pitch = camera.GetPitch();
    // With a step of zero the speed may still reach its target, because the change is tiny, but
    // speed times zero leaves the pitch where it was.
    camera.Update(0.0f);
    EXPECT_EQ(camera.GetPitchSpeed(), 0.0005f);
    EXPECT_EQ(camera.GetPitch(), pitch);
    const float distance = camera.GetDistance();
    camera.SetZoomSpeed(0.002f);
    camera.Update(0.0f);
    EXPECT_EQ(camera.GetZoomSpeed(), 0.002f) << "a change of 0.00067 snaps to the target";
    EXPECT_EQ(camera.GetDistance(), distance);
    // The eased change would be (0.3 - 0.002) / 3, about 0.099, which is far above the snapping
    // limit. Unlike the rotation speed, a higher zoom speed is not taken over at once.
    camera.SetZoomSpeed(0.3f);
    camera.Update(0.0f);
    EXPECT_EQ(camera.GetZoomSpeed(), 0.002f) << "a larger change waits for time to pass";
}

TEST_F(CameraTest, FocusEasesTowardsTheGroundPlusItsHeightEachCall) {
    world.ground = 10.0f;
    const float before = camera.GetFocus().z;
    camera.Update(0.0f);
    // The focus covers a tenth of the way on each call, whatever the step, so even a zero step
    // moves it. With the target at 10 + 2 = 12, a focus at 2 would rise to 3.
    EXPECT_NEAR(camera.GetFocus().z, before + 0.1f * (10.0f + 2.0f - before), 1e-4f);
}

TEST_F(CameraTest, OrbitLooksAtTheFocusFromItsDistanceAndStaysAboveGround) {
    camera.SetDistance(20.0f);
    camera.SetPitch(30.0f * kDegrees);
    camera.SetAngle(0.0f);
    // At angle 0 the camera looks along positive y, and a positive pitch tilts the view down:
    // about (0, 0.866, -0.5) at 30 degrees.
    const CVector view = camera.GetViewAxis();
    EXPECT_NEAR(view.x, 0.0f, 1e-5f);
    EXPECT_NEAR(view.y, std::cos(30.0f * kDegrees), 1e-5f);
    EXPECT_NEAR(view.z, -std::sin(30.0f * kDegrees), 1e-5f);
    const CVector off = camera.GetFocus() - camera.Position();
    EXPECT_NEAR(off.Length(), 20.0f, 1e-3f);

    // Ground higher than the orbit raises the camera and aims it again.
    world.ground = 50.0f;
    // Called directly, since an update would also ease the focus towards the raised ground. The
    // camera is kept 4 above the ground, hence 50 + 4 = 54.
    camera.PlaceOnOrbit();
    EXPECT_NEAR(camera.Position().z, 54.0f, 1e-4f);
    EXPECT_EQ(camera.GetPitch(), 30.0f * kDegrees) << "the stored pitch stays";
    const CVector aim = (camera.GetFocus() - camera.Position()).Normalized();
    EXPECT_NEAR(aim.Dot(camera.GetViewAxis()), 1.0f, 1e-4f);
}

TEST_F(CameraTest, ShakesFadeWithDistanceAndDecay) {
    camera.SetFixed(true);  // the reference point is the camera position
    // The height of 10 shows that distance is measured in the ground plane. The shake at (3, 4, 0)
    // counts as 5 away and gets its full amplitude, although it is about 11.2 away in space.
    camera.SetPose(CVector(0, 0, 10), camera.Orientation());
    camera.Shake(CVector(20, 0, 0), 5.0f, 2.0f, 0.25f);
    EXPECT_TRUE(camera.GetShakes().empty()) << "20 units away: nothing";
    camera.Shake(CVector(0, 14, 0), 5.0f, 2.0f, 0.25f);
    ASSERT_EQ(camera.GetShakes().size(), 1u);
    // The amplitude falls linearly from full at 8 units to nothing at 20: (20 - 14) / (20 - 8) =
    // 0.5, times 2.0.
    EXPECT_FLOAT_EQ(camera.GetShakes()[0].amplitude, 1.0f) << "14 units away: half";
    // Durations are kept in ticks, 30 for each unit passed in: 5.0 becomes 150, and the later
    // shake of 1.0 lasts 30.
    EXPECT_FLOAT_EQ(camera.GetShakes()[0].duration, 150.0f);
    camera.Shake(CVector(3, 4, 0), 1.0f, 2.0f, 0.5f);
    EXPECT_FLOAT_EQ(camera.GetShakes()[1].amplitude, 2.0f) << "within 8: full";

    // Updates add the offsets of both to what a twin without shakes does.
    CCamera twin;
    twin.Create();
    twin.SetWorld(&world);
    twin.Setup(&settings, 2.0f, 100.0f, CCamera::kFieldOfView);
    for (CCamera* c : {&camera, &twin}) {
        c->SetFixed(false);
        c->SetPose(CVector(), camera.Orientation());
    }
    auto step = [&] {
        camera.Update(1.0f);
        twin.Update(1.0f);
        return camera.Position().z - twin.Position().z;
    };
    EXPECT_NEAR(step(), 3.0f, 1e-4f) << "both at full amplitude at first";
    // One swing takes 15 ticks, and each shake also decays by exp(-rate) per tick. After one tick
    // the sum is about 0.71 + 1.11 = 1.82.
    const float turn = std::cos(6.2831853f / 15.0f);
    EXPECT_NEAR(step(), 1.0f * std::exp(-0.25f) * turn + 2.0f * std::exp(-0.5f) * turn, 1e-4f);
    // With the two steps above this makes 42 ticks, past the end of the 30-tick shake but well
    // before that of the 150-tick one.
    for (int i = 0; i < 40; ++i) step();
    EXPECT_EQ(camera.GetShakes().size(), 1u) << "the 30-tick shake ended";
}

TEST_F(CameraTest, ABoundedFocusStaysOnItsCircle) {
    camera.SetFocus(CVector(10, 10, 0));
    camera.SetBounds(CVector(10, 10, 0), 5.0f);
    EXPECT_TRUE(camera.GetFlags() & CCamera::kBounded);
    camera.SetScrollSpeed(3.0f, 0.0f);
    // The scroll alone would carry the focus far beyond the radius of 5, so it must end on the
    // circle itself. Only x and y are measured, because z follows the ground.
    for (int i = 0; i < 50; ++i) camera.Update(1.0f);
    const CVector& f = camera.GetFocus();
    EXPECT_NEAR(std::hypot(f.x - 10.0f, f.y - 10.0f), 5.0f, 1e-3f);
}

TEST_F(CameraTest, StoredViews) {
    EXPECT_FALSE(camera.StoreShortcut(8));
    EXPECT_FALSE(camera.RecallShortcut(8));
    // Converted to unsigned, -1 becomes the largest index, which is refused like 8.
    EXPECT_FALSE(camera.StoreShortcut(static_cast<uint32_t>(-1)));

    // An identity heading is written as axis (1, 0, 0) and angle 0, and reads
    // back as the identity.
    camera.SetDistance(25.0f);
    camera.SetPitch(0.6f);
    ASSERT_TRUE(camera.StoreShortcut(1));
    EXPECT_EQ(settings.shortcuts[1].axisX, 1.0f);
    EXPECT_EQ(settings.shortcuts[1].axisZ, 0.0f);
    EXPECT_EQ(settings.shortcuts[1].angle, 0.0f);
    EXPECT_EQ(settings.shortcuts[1].distance, 25.0f);
    CCamera reloaded;
    reloaded.LoadShortcuts(settings);
    EXPECT_EQ(reloaded.GetSlot(1).heading, CQuaternion());

    // Storing slot 6 still writes slots 0 to 3.
    settings.shortcuts[0].distance = -1.0f;
    ASSERT_TRUE(camera.StoreShortcut(6));
    EXPECT_NE(settings.shortcuts[0].distance, -1.0f);

    // Recalling keeps the heading and stops every motion.
    camera.SetAngle(1.0f);
    const CQuaternion heading = camera.GetHeading();
    camera.SetRotateSpeed(0.5f);
    camera.SetScrollSpeed(1.0f, 0.0f);
    camera.SetDistance(50.0f);
    ASSERT_TRUE(camera.RecallShortcut(1));
    EXPECT_EQ(camera.GetHeading(), heading);
    EXPECT_EQ(camera.GetDistance(), 25.0f);
    EXPECT_EQ(camera.GetPitch(), 0.6f);
    // Both the current speed and its target must be 0. If only the target were cleared, the
    // heading would keep turning while the speed eased out.
    EXPECT_EQ(camera.GetHeadingSpeed(), 0.0f);
    EXPECT_EQ(camera.GetHeadingTarget(), 0.0f);
    EXPECT_EQ(camera.GetScrollTarget().Length(), 0.0f);
}

TEST_F(CameraTest, LookFromTheTargetItselfFailsButFixesTheCamera) {
    const CQuaternion before = camera.Orientation();
    // Equal points give no direction to look in, so the call returns false and keeps the
    // orientation, but it has already moved and fixed the camera.
    EXPECT_FALSE(camera.LookFrom(CVector(5, 5, 5), CVector(5, 5, 5)));
    EXPECT_TRUE(camera.GetFlags() & CCamera::kFixed);
    EXPECT_EQ(camera.Position().x, 5.0f);
    EXPECT_EQ(camera.Orientation(), before);

    ASSERT_TRUE(camera.LookFrom(CVector(0, 0, 10), CVector(10, 0, 0)));
    const CVector view = camera.GetViewAxis();
    // The direction is (10, 0, -10) brought to unit length, about (0.707, 0, -0.707).
    EXPECT_NEAR(view.x, std::sqrt(0.5f), 1e-5f);
    EXPECT_NEAR(view.z, -std::sqrt(0.5f), 1e-5f);
    // Fixed: an update only places the listener.
    const CVector at = camera.Position();
    camera.Update(1.0f);
    EXPECT_EQ(camera.Position().x, at.x);
    EXPECT_EQ(world.listener.z, 10.0f);
}

// ---- following a carrier in the client world

using client_testing::ClientTest;

TEST_F(ClientTest, CameraFollowsItsCarrierByAFifthEachCallAndLetsGoOnScroll) {
    Create();
    CUnit* unit = MakeUnit(7, CVector(50.0f, 40.0f, 3.0f));
    ASSERT_NE(unit, nullptr);
    client.AddObject(unit);
    CClientCameraWorld world(client);
    SCameraSettings settings;
    CCamera camera;
    camera.Create();
    camera.SetWorld(&world);
    camera.Setup(&settings, 2.0f, 100.0f, CCamera::kFieldOfView);
    camera.SetFixed(false);
    camera.SetCarrier(unit);
    EXPECT_EQ(camera.GetCarrierKey(), 7);
    const CVector focus = camera.GetFocus();
    camera.Update(0.0f);
    // In x and y the focus covers a fifth of the way to the carrier on each call, even with a zero
    // step.
    EXPECT_NEAR(camera.GetFocus().x, focus.x + 0.2f * (50.0f - focus.x), 1e-4f);
    EXPECT_NEAR(camera.GetFocus().y, focus.y + 0.2f * (40.0f - focus.y), 1e-4f);
    // The height aims at the carrier's z plus 2, which is 5, and not at the terrain: the fixture's
    // ground at (50, 40) would be 50040. It eases by a tenth, as it does without a carrier.
    EXPECT_NEAR(camera.GetFocus().z, focus.z + 0.1f * (3.0f + 2.0f - focus.z), 1e-4f) << "towards the carrier";

    camera.SetScrollSpeed(1.0f, 0.0f);
    camera.Update(1.0f);
    EXPECT_EQ(camera.GetCarrierKey(), -1);

    // First person without a carrier stays an orbit camera with the bit set
    // (once the scroll, which would clear it, has stopped).
    camera.StopMotion();
    for (int i = 0; i < 100; ++i) camera.Update(1.0f);
    ASSERT_EQ(camera.GetScrollVelocity().Length(), 0.0f);
    camera.SetFlags(camera.GetFlags() | CCamera::kFirstPerson);
    camera.Update(1.0f);
    EXPECT_TRUE(camera.GetFlags() & CCamera::kFirstPerson);
    camera.SetWorld(nullptr);
}

// ---- paths

class CameraPathTest : public CameraTest {
protected:
    void SetUp() override {
        // The base set-up has to run first, as it creates the camera that receives the folders
        // below.
        CameraTest::SetUp();
        root = testing_support::TestTempDir() / "camera_paths";
        // Files left by an earlier test would affect the numbering of recordings and the checks
        // for existing files.
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root / "camera");
        camera.SetWorkPath(root.string());
        camera.SetRecordingFolder((root / "camera").string());
    }
    void WriteKeys(const std::string& name, const std::vector<SCameraPathKey>& keys, size_t extra = 0) {
        std::vector<uint8_t> bytes;
        for (const SCameraPathKey& k : keys) {
            // A key is nine floats, 36 bytes: time, a second value written as 0, position, then
            // the quaternion with w first. The extra bytes appended after the keys stand for an
            // incomplete key.
            const float v[9] = {k.time, 0.0f, k.position.x, k.position.y, k.position.z,
                                k.orientation.w, k.orientation.x, k.orientation.y, k.orientation.z};
            const auto* p = reinterpret_cast<const uint8_t*>(v);
            bytes.insert(bytes.end(), p, p + 36);
        }
        bytes.insert(bytes.end(), extra, uint8_t{0x5a});
        ASSERT_TRUE(platform::WriteWholeFile(root / "camera" / name, bytes.data(), bytes.size()));
    }
    static SCameraPathKey Key(float t, float x) { return {t, 0, CVector(x, 0, 0), CQuaternion()}; }
    std::filesystem::path root;
};

TEST_F(CameraPathTest, FileLengthGivesTheKeysAndPartialKeysAreIgnored) {
    WriteKeys("one.cam", {Key(3.0f, 1.0f)}, 35);  // 71 bytes
    ASSERT_EQ(camera.LoadPath("one.cam", 0), 1);
    ASSERT_EQ(camera.GetPathKeys().size(), 1u);
    EXPECT_EQ(camera.GetPathKeys()[0].position.x, 1.0f);

    // An empty file loads successfully with no keys. The playing bit is then set by hand to show
    // that playback returns 0 instead of reading a first key.
    WriteKeys("empty.cam", {});
    ASSERT_EQ(camera.LoadPath("empty.cam", 0), 1);
    EXPECT_TRUE(camera.GetPathKeys().empty());
    camera.SetFlags(camera.GetFlags() | CCamera::kPlaying);
    EXPECT_EQ(camera.PlayPath(0.0f), 0);

    EXPECT_EQ(camera.LoadPath("missing.cam", 0), 0);
    EXPECT_EQ(camera.LoadPath("../escape.cam", 0), 0);

    // A file beyond the size the camera accepts is refused before any read.
    std::vector<SCameraPathKey> keys;
    const uint8_t byte = 0;
    EXPECT_FALSE(DecodeCameraPath(&byte, static_cast<size_t>(CCamera::kMaxPathFileSize) + 1, keys));
}

TEST_F(CameraPathTest, PlaybackInterpolatesSkipsKeysAndEndsPastTheLast) {
    WriteKeys("path.cam", {Key(100.0f, 0.0f), Key(110.0f, 10.0f), Key(110.0f, 20.0f), Key(120.0f, 30.0f),
                           Key(130.0f, 40.0f)});
    // The start time is matched to the time of the first key, so 1005 means path time 105, halfway
    // between x = 0 and x = 10.
    ASSERT_TRUE(camera.StartPlaying("path.cam", 0, 1000.0f));
    EXPECT_EQ(camera.PlayPath(1005.0f), 1);
    EXPECT_NEAR(camera.Position().x, 5.0f, 1e-4f);
    // Equal times: f = 0 at key 1 (no division by zero).
    EXPECT_EQ(camera.PlayPath(1010.0f), 1);
    // Path time 110 is the end of the first segment and still belongs to it; the index moves on
    // only when the time is past that end.
    EXPECT_EQ(camera.GetPlaybackIndex(), 0);
    // Several keys skipped in one call.
    EXPECT_EQ(camera.PlayPath(1025.0f), 1);
    // Path time 125 lies in the segment from 120 to 130, whose halfway point is x = 35.
    EXPECT_EQ(camera.GetPlaybackIndex(), 3);
    EXPECT_NEAR(camera.Position().x, 35.0f, 1e-4f);
    // Path time 131 is past the last key at 130, so the call returns 0, leaves the camera in the
    // last pose and clears the playing bit.
    EXPECT_EQ(camera.PlayPath(1031.0f), 0);
    EXPECT_EQ(camera.Position().x, 40.0f);
    EXPECT_FALSE(camera.GetFlags() & CCamera::kPlaying);
    // While the camera plays, updates leave its pose to the path.
    WriteKeys("two.cam", {Key(0.0f, 7.0f), Key(10.0f, 8.0f)});
    ASSERT_TRUE(camera.StartPlaying("two.cam", 0, 0.0f));
    camera.PlayPath(0.0f);
    camera.Update(1.0f);
    EXPECT_EQ(camera.Position().x, 7.0f);
}

TEST_F(CameraPathTest, EqualKeyTimesGiveTheFirstPose) {
    WriteKeys("same.cam", {Key(5.0f, 1.0f), Key(5.0f, 9.0f), Key(6.0f, 9.0f)});
    // The elapsed time is 0, so the path time is 5, in a first segment of zero length. The pose
    // must come from key 0 without dividing by that length.
    ASSERT_TRUE(camera.StartPlaying("same.cam", 0, 5.0f));
    EXPECT_EQ(camera.PlayPath(5.0f), 1);
    EXPECT_EQ(camera.Position().x, 1.0f);
}

TEST_F(CameraPathTest, ALongPauseAtTheStartTakesThePoseAfterIt) {
    const std::vector<SCameraPathKey> keys = {Key(0.0f, 1.0f), Key(10.0f, 2.0f), Key(600.0f, 3.0f),
                                              Key(1200.0f, 4.0f), Key(1210.0f, 5.0f)};
    struct Case {
        int32_t count;
        float first;
    };
    // The same five keys are loaded each time and only the count differs. Of these counts only 4
    // replaces the first pose, taking x = 3 from key 2.
    for (const Case& c : {Case{4, 3.0f}, Case{2, 1.0f}, Case{1, 1.0f}, Case{0, 1.0f}, Case{5, 1.0f}}) {
        WriteKeys("pause.cam", keys);
        ASSERT_EQ(camera.LoadPath("pause.cam", c.count), 1);
        EXPECT_EQ(camera.GetPathKeys()[0].position.x, c.first) << c.count;
        EXPECT_EQ(camera.GetPathKeys()[0].time, 0.0f) << "times stay";
        // The count does not shorten the list: key 3 is there even when the count is 1 or 2.
        EXPECT_EQ(camera.GetPathKeys()[3].position.x, 4.0f);
    }
}

TEST_F(CameraPathTest, RecordingAppendsAKeyAFrameAndNumbersTheOldDefault) {
    ASSERT_TRUE(camera.StartRecording("camera.cam"));
    EXPECT_TRUE(world.recordingSwitch);
    camera.SetPose(CVector(1, 2, 3), CQuaternion());
    EXPECT_EQ(camera.RecordKey(4.5f), 1);
    EXPECT_EQ(camera.RecordKey(5.5f), 1);
    // Two keys of 36 bytes each.
    EXPECT_EQ(std::filesystem::file_size(root / "camera" / "camera.cam"), 72u);
    ASSERT_EQ(camera.LoadPath("camera.cam", 0), 1);
    EXPECT_EQ(camera.GetPathKeys()[1].time, 5.5f);
    EXPECT_EQ(camera.GetPathKeys()[1].position.y, 2.0f);
    camera.StopRecording();
    EXPECT_EQ(camera.RecordKey(6.0f), 0);

    // The default recording moves aside under the next number; from 1000 on
    // the names are not counted, so the move fails while that name exists.
    WriteKeys("camera0998.cam", {});
    // The highest number present is 998, so the recording made above moves to 0999. Starting also
    // creates a new camera.cam, which is why the next start has a file to move to 1000 although no
    // key was recorded.
    ASSERT_TRUE(camera.StartRecording("camera.cam"));
    EXPECT_TRUE(std::filesystem::exists(root / "camera" / "camera0999.cam"));
    ASSERT_TRUE(camera.StartRecording("camera.cam"));
    EXPECT_TRUE(std::filesystem::exists(root / "camera" / "camera1000.cam"));
    WriteKeys("camera.cam", {Key(1.0f, 1.0f)});
    // Only a recording under the default name moves the old one aside, so camera.cam keeps its
    // single 36-byte key.
    ASSERT_TRUE(camera.StartRecording("other.cam"));
    EXPECT_EQ(std::filesystem::file_size(root / "camera" / "camera.cam"), 36u) << "stays where it is";
}

TEST_F(CameraPathTest, ARecordingThatCannotBeWrittenEnds) {
    ASSERT_TRUE(camera.StartRecording("gone.cam"));
    // The folder disappears after a successful start, so it is the write of the key that fails.
    // That failure must clear both the recording bit and the world's switch.
    std::filesystem::remove_all(root / "camera");
    EXPECT_EQ(camera.RecordKey(1.0f), 0);
    EXPECT_FALSE(camera.GetFlags() & CCamera::kRecording);
    EXPECT_FALSE(world.recordingSwitch);
    EXPECT_FALSE(camera.StartRecording("x.cam")) << "no folder to write into";
}

} // namespace
