/*
 * Tests map objects from their state blocks to their saved form. A change is marked by aspect, a
 * flush writes the marked aspects into output A, which gathers changes, and output B, which holds
 * one frame, and a client copy reads them with ReadState. Other tests follow effects into scale,
 * stun and quest light, and send effects and whole objects through their stored bytes. The broken
 * inputs share one rule: what is refused leaves the object exactly as it was. Expected bytes are
 * spelled out, so a change to a stored or sent layout fails here.
 */
#include "world/map_object.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/memory_stream.h"
#include "world/map_object_specific.h"
#include "world/object_ref.h"
#include "world/spell_state.h"
#include "world_fakes.h"

using namespace world_test;

namespace {

// The mask leads the block, low byte first, and bit n stands for aspect n. The block must hold at
// least two bytes.
uint16_t MaskOf(const std::vector<uint8_t>& block) { return static_cast<uint16_t>(block[0] | (block[1] << 8)); }

// Everything of a map object that a received block may change.
struct Snapshot {
    CHitPointSummary summary;
    CVector scale;
    CVector position;
    CQuaternion orientation;
    uint32_t flags;
    std::vector<CSpellState> effects;
    // The comparison covers each field by itself, so a new field joins it without more work.
    bool operator==(const Snapshot&) const = default;
};

Snapshot Take(const CMapObject& o) {
    // Filled by position: the values must stand in the order in which Snapshot declares its
    // fields.
    return {o.GetSummary(), o.GetScale(), o.Position(), o.Orientation(), o.GetFlags(), o.GetEffects()};
}

} // namespace

TEST(MapObjectReplication, NoChangeGivesEmptyMasksAndNoData) {
    Replicas replicas;
    TestMapObject* tree = replicas.original;
    // Before the first delta flush output A is empty. After it even an unchanged object writes its
    // two mask bytes.
    EXPECT_EQ(tree->GetStateSet().GetOutputA().GetSize(), 0);
    tree->FlushStateDelta();
    EXPECT_EQ(Bytes(tree->GetStateSet().GetOutputA()), (std::vector<uint8_t>{0, 0}));
    EXPECT_EQ(Bytes(tree->GetStateSet().GetOutputB()), (std::vector<uint8_t>{0, 0}));
    EXPECT_FALSE(tree->GetFlags() & CMapObject::kDirty);
}

TEST(MapObjectReplication, OutputAAccumulatesAndOutputBHoldsTheFrame) {
    Replicas replicas;
    TestMapObject* tree = replicas.original;
    tree->MarkChanged(2);
    // Marking an aspect twice sets the same bit, so aspects 2 and 3 give 0b1100.
    tree->MarkChanged(2);
    tree->MarkChanged(3);
    EXPECT_TRUE(tree->GetFlags() & CMapObject::kDirty);
    tree->FlushStateDelta();
    EXPECT_EQ(MaskOf(Bytes(tree->GetStateSet().GetOutputA())), 0b1100);
    EXPECT_EQ(MaskOf(Bytes(tree->GetStateSet().GetOutputB())), 0b1100);
    // Aspect 0 joins the gathered bits in A, giving 0b1101, while B starts anew with the frame and
    // holds only 0b0001.
    tree->MarkChanged(0);
    tree->FlushStateDelta();
    EXPECT_EQ(MaskOf(Bytes(tree->GetStateSet().GetOutputA())), 0b1101);
    EXPECT_EQ(MaskOf(Bytes(tree->GetStateSet().GetOutputB())), 0b0001);
}

TEST(MapObjectReplication, MarksStampTheWorldsFrame) {
    WorldFixture server;
    TestMapObject* tree = server.Make(53);
    EXPECT_EQ(tree->GetLastChange(), -1);
    server.world.AdvanceFrame();
    server.world.AdvanceFrame();
    // With -1 the object is stamped and made dirty without an aspect being selected, so the mask
    // stays 0.
    tree->MarkChanged(-1);
    EXPECT_EQ(tree->GetLastChange(), 2);
    EXPECT_EQ(tree->GetStateSet().GetSelectedMask(), 0);
    EXPECT_TRUE(tree->GetFlags() & CMapObject::kDirty);

    TestMapObject loose;  // not referenced, no world: no stamp
    loose.Create();
    loose.MarkChanged(1);
    EXPECT_EQ(loose.GetLastChange(), -1);
    EXPECT_EQ(loose.GetStateSet().GetSelectedMask(), 0b10);
    tree->Release();
}

TEST(MapObjectReplication, AClientCopyFollowsTheServer) {
    Replicas replicas;
    TestMapObject* original = replicas.original;
    TestMapObject* copy = replicas.copy;

    // First frame: the object moves, turns and takes two effects.
    original->Position() = CVector(11.0f, 21.5f, 0.25f);
    original->Orientation() = CQuaternion(0.0f, 0.0f, 0.0f, 1.0f);
    original->SetFlags(original->GetFlags() | CMapObject::kNoShadow);
    original->MarkChanged(CMapObject::kPlacementAspect);
    // 70000 does not fit in 16 bits, so the copy will see 70000 - 65536 = 4464 as the duration.
    original->AddEffect(Effect(9, 3, 70000));
    original->AddEffect(Effect(37, 1, 200));
    original->FlushStateDelta();
    std::vector<uint8_t> a = Bytes(original->GetStateSet().GetOutputA());
    CMemoryStream first = StreamOf(a);
    // The first argument tells how the block was written: 0 for output A, 1 for the single frame
    // of output B.
    ASSERT_EQ(copy->ReadState(0, first), 1);

    // Second frame: it is hurt and shrinks again.
    CUnitBaseRecord record;
    record.hitPoints = 37.0f;
    record.maxHitPoints = 50.0f;
    original->SetHitPointRecord(record);
    original->AddEffect(Effect(38, 1, 200));
    original->FlushStateDelta();
    // Only the second frame is sent here. Position, turn and the shadow flag were not marked
    // again, so the copy must have kept them from the first block.
    std::vector<uint8_t> b = Bytes(original->GetStateSet().GetOutputB());
    CMemoryStream second = StreamOf(b);
    ASSERT_EQ(copy->ReadState(1, second), 1);

    EXPECT_EQ(copy->GetScale(), original->GetScale());
    EXPECT_EQ(copy->Position(), original->Position());
    EXPECT_EQ(copy->Orientation(), original->Orientation());
    EXPECT_TRUE(copy->GetFlags() & CMapObject::kNoShadow);
    EXPECT_EQ(copy->GetSummary().hitPoints, 37);
    EXPECT_EQ(copy->GetSummary().maxHitPoints, 50);
    // The copy is told of changed hit points once, since only the second frame carried them.
    EXPECT_EQ(copy->hitPointChanges, 1);
    ASSERT_EQ(copy->GetEffects().size(), 3u);
    // Aspect 3 carries kind, level, the low 16 bits of the duration and the flag.
    EXPECT_EQ(copy->GetEffects()[0].kind, 9);
    EXPECT_EQ(copy->GetEffects()[0].level, 3);
    EXPECT_EQ(copy->GetEffects()[0].duration, 70000 & 0xFFFF);
    EXPECT_EQ(copy->GetEffects()[2].kind, 38);
}

// A copy made after the object was set up and moved starts from its own
// fresh baseline, not the one of the object's full flush: output A leaves
// out the values that equal that flush (here the y of the position and the
// summary), the whole state carries every value, and the copy then follows
// the object's frames.
TEST(MapObjectReplication, ALateCopyTakesEveryValueFromTheWholeState) {
    WorldFixture server;
    WorldFixture client{false};
    TestMapObject* original = server.Make(53);
    original->SetBaseScale(CVector(1.0f, 1.0f, 1.0f));
    original->ResetScale();
    original->Position() = CVector(10.0f, 20.0f, 0.5f);
    CUnitBaseRecord record;
    record.hitPoints = 40.0f;
    record.maxHitPoints = 50.0f;
    original->SetHitPointRecord(record);
    // The full flush sets the baseline, position (10, 20, 0.5), that later blocks are written
    // against.
    original->FlushState();
    // Only x moves away from the baseline. All aspects are marked below, yet y still equals 20 and
    // is therefore left out of output A.
    original->Position().x = 12.0f;
    for (int aspect = 0; aspect < original->GetAspectCount(); ++aspect) original->MarkChanged(aspect);
    original->FlushStateDelta();
    const std::vector<uint8_t> heldA = Bytes(original->GetStateSet().GetOutputA());

    auto freshCopy = [&] {
        TestMapObject* copy = client.Make(53);
        // The copy flushes its own fresh state, so its baseline differs from that of the original.
        copy->FlushState();
        return copy;
    };
    TestMapObject* partial = freshCopy();
    CMemoryStream a = StreamOf(heldA);
    ASSERT_EQ(partial->ReadState(0, a), 1);
    // The block is accepted although it does not suit this copy: ReadState cannot tell that a
    // left-out value was meant to be 20.
    EXPECT_NE(partial->Position().y, 20.0f) << "output A assumes the flushed baseline";

    TestMapObject* copy = freshCopy();
    original->WriteWholeState();
    CMemoryStream whole = StreamOf(Bytes(original->GetStateSet().GetOutputWhole()));
    ASSERT_EQ(copy->ReadState(0, whole), 1);
    EXPECT_EQ(Bytes(original->GetStateSet().GetOutputA()), heldA) << "the object's own outputs stay";
    EXPECT_EQ(Take(*copy), Take(*original));

    // Once it has the whole state, the copy can follow single frames like one that was there from
    // the start.
    original->Position().y = 22.0f;
    original->MarkChanged(CMapObject::kPlacementAspect);
    original->FlushStateDelta();
    CMemoryStream b = StreamOf(Bytes(original->GetStateSet().GetOutputB()));
    ASSERT_EQ(copy->ReadState(1, b), 1);
    EXPECT_EQ(Take(*copy), Take(*original));
    for (TestMapObject* o : {original, partial, copy}) o->Release();
}

TEST(MapObjectReplication, ABrokenBlockIsRefusedAndChangesNothing) {
    Replicas replicas;
    TestMapObject* original = replicas.original;
    TestMapObject* copy = replicas.copy;
    original->Position() = CVector(3.0f, 4.0f, 5.0f);
    original->MarkChanged(CMapObject::kPlacementAspect);
    original->AddEffect(Effect(37, 2, 100));
    original->AddEffect(Effect(11, 1, 100));
    CUnitBaseRecord record;
    record.hitPoints = 5.0f;
    original->SetHitPointRecord(record);
    original->FlushStateDelta();
    const std::vector<uint8_t> good = Bytes(original->GetStateSet().GetOutputB());
    const Snapshot before = Take(*copy);
    // Tries each shorter length, the empty block included. One snapshot serves them all because
    // none may change the copy.
    for (size_t length = 0; length < good.size(); ++length) {
        CMemoryStream cut = StreamOf(std::vector<uint8_t>(good.begin(), good.begin() + length));
        EXPECT_EQ(copy->ReadState(1, cut), 0) << length;
        EXPECT_TRUE(Take(*copy) == before) << length;
    }

    // Aspects the object does not have, too many effects, an effect kind of
    // 40 or more.
    struct Case {
        const char* what;
        std::vector<uint8_t> block;
    };
    // The mask 0x10 selects aspect 4 and 0x08 aspect 3. Aspect 3 is a count byte and then 5 bytes
    // per effect: kind, level, two of duration and the flag. The second block promises 3 effects
    // but holds the bytes of one.
    const Case cases[] = {
        {"unknown aspect", {0x10, 0x00}},
        {"effects beyond the block", {0x08, 0x00, 3, 9, 1, 5, 0, 0}},
        {"effect kind 40", {0x08, 0x00, 1, 40, 1, 5, 0, 0}},
    };
    for (const Case& c : cases) {
        CMemoryStream s = StreamOf(c.block);
        EXPECT_EQ(copy->ReadState(1, s), 0) << c.what;
        EXPECT_TRUE(Take(*copy) == before) << c.what;
    }
    // The same block with kind 39, the highest one allowed, is taken, so the case above fails for
    // its kind and not for its layout. The list that was read replaces the old one.
    CMemoryStream effects = StreamOf({0x08, 0x00, 1, 39, 1, 5, 0, 0});
    EXPECT_EQ(copy->ReadState(1, effects), 1);
    EXPECT_EQ(copy->GetEffects().size(), 1u);
}

TEST(MapObjectReplication, AScaleThatIsNotFiniteIsRefused) {
    Replicas replicas;
    TestMapObject* original = replicas.original;
    TestMapObject* copy = replicas.copy;
    // The sending side writes the NaN as it is; the check lies with the reader.
    original->SetCurrentScale(CVector(1.0f, std::numeric_limits<float>::quiet_NaN(), 1.0f));
    original->MarkChanged(CMapObject::kScaleAspect);
    original->FlushStateDelta();
    std::vector<uint8_t> b = Bytes(original->GetStateSet().GetOutputB());
    CMemoryStream s = StreamOf(b);
    EXPECT_EQ(copy->ReadState(1, s), 0);
    EXPECT_EQ(copy->GetScale(), CVector(1.0f, 1.0f, 1.0f));
}

TEST(MapObjectEffects, ScaleEffectsChangeTheScale) {
    struct Case {
        int32_t type;
        CVector base;
        std::vector<uint8_t> kinds;
        CVector expected;
    };
    // Kind 37 adds 0.4 on each axis and 38 takes 0.4 off. Kinds 29 and 30 do so on x alone for
    // type 50 and on x and z for type 53. A result below zero is cut: 0.3 - 0.4 gives 0. A growing
    // and a shrinking kind together give the plain base scale, even 38 with 29, which differ in
    // their axes.
    const Case cases[] = {
        {56, {1, 1, 1}, {37}, {1.4f, 1.4f, 1.4f}},
        {56, {1, 1, 1}, {37, 29}, {1.8f, 1.8f, 1.8f}},
        {50, {1, 1, 1}, {29}, {1.4f, 1, 1}},
        {53, {1, 1, 1}, {29}, {1.4f, 1, 1.4f}},
        {53, {0.3f, 1, 0.3f}, {30}, {0, 1, 0}},
        {53, {1, 1, 1}, {37, 38}, {1, 1, 1}},
        {53, {1, 1, 1}, {38, 29}, {1, 1, 1}},
        {53, {1, 1, 1}, {29, 30}, {1, 1, 1}},
        {53, {1, 1, 1}, {38}, {0.6f, 0.6f, 0.6f}},
    };
    WorldFixture server;
    for (const Case& c : cases) {
        TestMapObject* o = server.Make(c.type);
        o->SetBaseScale(c.base);
        // The current scale must take over the base before effects are added.
        o->ResetScale();
        for (uint8_t kind : c.kinds) o->AddEffect(Effect(kind, 1, 100));
        EXPECT_NEAR(o->GetScale().x, c.expected.x, 1e-6f) << c.type << " " << c.kinds.size();
        EXPECT_NEAR(o->GetScale().y, c.expected.y, 1e-6f) << c.type << " " << c.kinds.size();
        EXPECT_NEAR(o->GetScale().z, c.expected.z, 1e-6f) << c.type << " " << c.kinds.size();
        EXPECT_TRUE(o->GetStateSet().GetSelectedMask() & (1 << CMapObject::kScaleAspect));
        o->Release();
    }
}

TEST(MapObjectEffects, ValuesStunAndClearing) {
    WorldFixture server;
    TestMapObject* o = server.Make(53);
    o->SetBaseScale(CVector(1, 1, 1));
    EXPECT_EQ(o->GetEffectValue(12), 0.0f);
    o->AddEffect(Effect(12, 1, 10, 5.0f));
    o->AddEffect(Effect(12, 1, 10, 12.0f));
    o->AddEffect(Effect(13, 1, 10, -3.0f));
    // Of several records of a kind the highest value counts, 12 and not the sum of 17.
    EXPECT_EQ(o->GetEffectValue(12), 12.0f);
    // A negative value gives 0, the same as a missing effect, so only HasEffect can tell the two
    // apart.
    EXPECT_EQ(o->GetEffectValue(13), 0.0f);
    EXPECT_EQ(o->HasEffect(13), 1);
    EXPECT_EQ(o->HasEffect(14), 0);
    o->AddEffect(Effect(25, 1, 10));
    o->AddEffect(Effect(37, 1, 10));
    EXPECT_EQ(o->stun, std::vector<int>{1});
    o->ClearEffects();
    EXPECT_TRUE(o->GetEffects().empty());
    // Clearing ends the stun as well: the log gains a 0 after the 1 that effect 25 put there.
    EXPECT_EQ(o->stun, (std::vector<int>{1, 0}));
    EXPECT_EQ(o->GetScale(), CVector(1, 1, 1));
    o->Release();
}

TEST(MapObjectEffects, QuestStatesReachTheSidePart) {
    struct Part : CMapObjectServer {
        void SetQuestLight(int32_t state) override { states.push_back(state); }
        std::vector<int32_t> states;
    };
    WorldFixture server;
    TestMapObject* o = server.Make(53);
    Part part;
    part.SetTypeCode(CMapObjectSpecific::kPartCode);
    // The part lives on the stack. This reference belongs to the test and keeps the count above
    // zero when the object lets go of the part, which the last check confirms.
    part.AddRef();
    o->SetSpecific(&part);
    // 0 and 1 map to states 0 and 1; 0.5 and 7 both become state 2.
    for (float value : {0.0f, 1.0f, 0.5f, 7.0f}) o->SetQuestState(value);
    EXPECT_EQ(part.states, (std::vector<int32_t>{0, 1, 2, 2}));
    o->Release();
    EXPECT_EQ(part.GetRefCount(), 1);
}

TEST(MapObject, StandsAboveTheGround) {
    WorldFixture server;
    server.world.ground = 2.0f;
    TestMapObject* stone = server.Make(55);
    stone->Position() = CVector(4, 5, 0);
    // The ground lies at 2, so a height of 1 puts z at 3.
    stone->SetHeightAboveGround(1.0f);
    EXPECT_EQ(stone->Position().z, 3.0f);
    stone->Position().z = 0.5f;
    // The box centre (0, 0, 0 for an object without bounds) above the ground.
    EXPECT_EQ(stone->GetTopPosition(), CVector(4, 5, 2.5f));
    EXPECT_EQ(stone->GetRadius(), 0.75f);
    stone->Release();
}

TEST(SpellState, CountsDownAndKeepsItsStoredForm) {
    // Each case is a pair of states: the duration before the step, then the duration after it with
    // the expected result. The bool of the first pair is not used. The result is true only while
    // steps remain, and a duration of 0 still goes down to -1.
    const std::pair<int32_t, bool> cases[][2] = {{{1, false}, {0, false}}, {{0, false}, {-1, false}},
                                                 {{5, true}, {4, true}}};
    for (const auto& c : cases) {
        CSpellState e = Effect(1, 1, c[0].first);
        EXPECT_EQ(e.CountDown(), c[1].second) << c[0].first;
        EXPECT_EQ(e.duration, c[1].first) << c[0].first;
    }

    CSpellState original = Effect(33, 7, -2, 1.25f);
    original.word = 0xA1B2C3D4;
    original.flag = 9;
    CMemoryStream s;
    original.Write(s);
    ASSERT_EQ(s.GetSize(), 14);
    // Kind and level take a byte each, then duration, value and word take 4 bytes each, low byte
    // first: -2 is FE FF FF FF and 1.25 is 00 00 A0 3F. That makes 14 bytes, and the flag is not
    // among them.
    EXPECT_EQ(Bytes(s), (std::vector<uint8_t>{33, 7, 0xFE, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0xA0, 0x3F, 0xD4, 0xC3,
                                               0xB2, 0xA1}));
    CSpellState copy;
    copy.flag = 4;
    s.Seek(0);
    ASSERT_TRUE(copy.Read(s));
    // The flag is not stored, so Read must leave the 4 that was there. It is set by hand below so
    // that the whole records can be compared.
    EXPECT_EQ(copy.flag, 4);
    copy.flag = original.flag;
    EXPECT_EQ(copy, original);

    copy.Clear();
    // Clear zeroes the record but leaves the word as it was.
    EXPECT_EQ(copy, (CSpellState{0, 0, 0, 0.0f, 0xA1B2C3D4, 0}));
}

TEST(SpellState, RefusesShortAndImpossibleRecords) {
    const CSpellState before = Effect(3, 3, 3, 3.0f);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // The kind is byte 0 and the value bytes 6 to 9, where 00 00 C0 7F is a NaN and 00 00 80 7F is
    // infinity. The record for kind 40 has the valid value 1, so its kind alone is at fault.
    const Case cases[] = {
        {"short", {1, 2, 3}},
        {"kind 40", {40, 1, 1, 0, 0, 0, 0, 0, 0x80, 0x3F, 0, 0, 0, 0}},
        {"value not finite", {1, 1, 1, 0, 0, 0, 0, 0, 0xC0, 0x7F, 0, 0, 0, 0}},
        {"value infinite", {1, 1, 1, 0, 0, 0, 0, 0, 0x80, 0x7F, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        CSpellState e = before;
        CMemoryStream s = StreamOf(c.bytes);
        EXPECT_FALSE(e.Read(s)) << c.what;
        EXPECT_EQ(e, before) << c.what;
    }
}

namespace {

// A server object with everything its saved form carries.
void Furnish(CMapObject& o) {
    auto* server = dynamic_cast<CMapObjectServer*>(o.GetMapSpecific());
    // A failure here ends only Furnish; the calling test goes on with an object that is not
    // furnished.
    ASSERT_NE(server, nullptr);
    CUnitBaseRecord record;
    record.hitPoints = 12.0f;
    record.maxHitPoints = 40.0f;
    server->SetHitPointRecord(record);
    server->SetTextures("bark", "none");
    server->BodyPartNames() = {"trunk", "CROWN01"};
    o.SetSpeedFactor(0.75f);
    o.Position() = CVector(1, 2, 3);
    o.Orientation() = CQuaternion(0.5f, 0.5f, 0.5f, 0.5f);
    o.SetModelName("st.tr.130");
    o.SetBaseScale(CVector(1.5f, 1.5f, 2.0f));
    // The axes differ from one another and from the base scale, so values swapped or mixed up on
    // reading would show. Effect 31, added below, does not alter them.
    o.SetCurrentScale(CVector(1.1f, 1.2f, 1.3f));
    CSpellState e = Effect(31, 4, 90, 2.5f);
    e.word = 77;
    o.AddEffect(e);
    o.SetName("old oak");
    o.SetFlags(o.GetFlags() | CMapObject::kNamed);
}

std::vector<uint8_t> Saved(CMapObject& o) {
    CMemoryStream s;
    o.Write(s);
    return Bytes(s);
}

// A furnished tree of a server world and its saved form.
struct SavedTree {
    SavedTree() {
        original = server.Make(53);
        Furnish(*original);
        bytes = Saved(*original);
    }
    // The body runs before the members are destroyed, so the tree is released while its world
    // still exists.
    ~SavedTree() { original->Release(); }
    // A copy would release the same tree a second time.
    SavedTree(const SavedTree&) = delete;
    SavedTree& operator=(const SavedTree&) = delete;

    WorldFixture server;
    TestMapObject* original = nullptr;
    std::vector<uint8_t> bytes;
};

} // namespace

TEST(MapObjectPersistence, RoundTripsItsSavedForm) {
    SavedTree saved;
    TestMapObject* copy = saved.server.Make(53);
    CMemoryStream in = StreamOf(saved.bytes);
    copy->Read(in);
    ASSERT_TRUE(in.IsGood());
    // The reader must use up the form to its last byte; bytes left over would mean that reader and
    // writer disagree on the layout.
    EXPECT_EQ(in.GetPosition(), in.GetSize());
    EXPECT_EQ(Saved(*copy), saved.bytes);
    EXPECT_EQ(copy->GetObjectName(), "old oak");
    EXPECT_EQ(copy->GetBaseScale(), CVector(1.5f, 1.5f, 2.0f));
    ASSERT_EQ(copy->GetEffects().size(), 1u);
    // The saved form carries the word, which the 5-byte effect of a state block has no room for.
    EXPECT_EQ(copy->GetEffects()[0].word, 77u);
    copy->Release();
}

TEST(MapObjectPersistence, OlderFormsHaveNoBaseScale) {
    SavedTree saved;
    for (int32_t version : {78, 79}) {
        TestMapObject* copy = saved.server.Make(53);
        copy->SetBaseScale(CVector(9, 9, 9));
        CMemoryStream in = StreamOf(saved.bytes);
        // The same bytes are read as two versions. At 78 the base scale is not read and the 9s set
        // before stay; from 79 it is. Bytes that remain unread do not fail the stream.
        in.SetVersion(version);
        copy->Read(in);
        ASSERT_TRUE(in.IsGood()) << version;
        EXPECT_EQ(copy->GetBaseScale(), version == 78 ? CVector(9, 9, 9) : CVector(1.5f, 1.5f, 2.0f)) << version;
        copy->Release();
    }
}

TEST(MapObjectPersistence, BrokenFormsAreRefusedWithoutAPartialObject) {
    SavedTree saved;
    const std::vector<uint8_t>& good = saved.bytes;
    TestMapObject* target = saved.server.Make(53);
    const std::vector<uint8_t> untouched = Saved(*target);
    for (size_t length = 0; length < good.size(); ++length) {
        CMemoryStream in = StreamOf(std::vector<uint8_t>(good.begin(), good.begin() + length));
        target->Read(in);
        EXPECT_FALSE(in.IsGood()) << length;
        // Stops at the first difference, because a target once changed would fail the comparison
        // for each later length too.
        ASSERT_EQ(Saved(*target), untouched) << length;
    }

    // Values read back that no object can hold.
    const size_t partSize = 88 + 5 + 5 + 4 + 6 + 8;
    // The part takes 88 bytes, two texture names of 5, a count of 4 and the body-part names of 6
    // and 8, which makes 116. With 4, 12, 16 and the model name's 10 bytes the scale starts at
    // 158. The offsets depend on the strings in Furnish and must change with them.
    const size_t scaleAt = partSize + 4 + 12 + 16 + 10;
    const size_t countAt = scaleAt + 12;
    struct Case {
        const char* what;
        size_t at;
        std::vector<uint8_t> bytes;
    };
    // The counts are 256 effects and 0x10000000 body parts, both far more than the remaining bytes
    // can hold. An effect's value lies 6 bytes into its record, after kind, level and duration,
    // and the bytes put there are minus infinity.
    const Case cases[] = {
        {"scale not finite", scaleAt, {0x00, 0x00, 0xC0, 0x7F}},
        {"negative effect count", countAt, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"effect count beyond the data", countAt, {0x00, 0x01, 0x00, 0x00}},
        {"effect value not finite", countAt + 4 + 6, {0x00, 0x00, 0x80, 0xFF}},
        {"body-part count beyond the data", 88 + 5 + 5, {0x00, 0x00, 0x00, 0x10}},
    };
    // Guards the offsets: 1.1 is stored as CD CC 8C 3F. If the layout shifts, this fails first,
    // before bytes are changed in the wrong place.
    ASSERT_EQ(good[scaleAt], 0xCD);  // 1.1f
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        std::copy(c.bytes.begin(), c.bytes.end(), bad.begin() + static_cast<std::ptrdiff_t>(c.at));
        CMemoryStream in = StreamOf(bad);
        target->Read(in);
        EXPECT_FALSE(in.IsGood()) << c.what;
        EXPECT_EQ(Saved(*target), untouched) << c.what;
    }
    target->Release();
}

TEST(ObjectRef, HoldsObjectsByKey) {
    WorldFixture server;
    TestMapObject* tree = server.Make(53);
    const int32_t held = tree->GetRefCount();
    CObjectRef ref;
    CMemoryStream minusOne = StreamOf({0xFF, 0xFF, 0xFF, 0xFF});
    // The key -1 stands for no object.
    ref.Read(minusOne, &server.world);
    EXPECT_TRUE(ref.IsEmpty());

    CMemoryStream key;
    key.WriteInt32(tree->GetKey());
    key.Seek(0);
    ref.Read(key, &server.world);
    EXPECT_EQ(ref.Get(), tree);
    EXPECT_EQ(tree->GetRefCount(), held + 1);
    key.Seek(0);
    // Reading the key of the object already held must not count it twice.
    ref.Read(key, &server.world);  // the object already held
    EXPECT_EQ(tree->GetRefCount(), held + 1);

    CMemoryStream written;
    ref.Write(written);
    EXPECT_EQ(Bytes(written), Bytes(key));
    {
        // A copy of the reference takes its own count and gives it back at the end of the block.
        CObjectRef copy = ref;
        EXPECT_EQ(tree->GetRefCount(), held + 2);
    }
    CMemoryStream unknown = StreamOf({0x39, 0x30, 0x00, 0x00});
    // No object has the key 12345. The reference becomes empty and lets go of the tree instead of
    // keeping the old object.
    ref.Read(unknown, &server.world);
    EXPECT_TRUE(ref.IsEmpty());
    EXPECT_EQ(tree->GetRefCount(), held);
    CMemoryStream empty;
    ref.Write(empty);
    EXPECT_EQ(Bytes(empty), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
    tree->Release();
}
