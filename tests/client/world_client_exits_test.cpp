// The client world's zone exits, their markers and the quest states of named
// objects.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "client/client_fixture.h"
#include "core/memory_stream.h"
#include "party/player.h"
#include "world/map_object_kinds.h"
#include "world/map_object_specific.h"
#include "world/world_effects.h"
#include "world/world_fakes.h"

namespace {

using client_testing::ClientTest;

// A map object's client part that keeps the quest state it was given.
class QuestPart : public CMapObjectSpecific {
public:
    const char* GetClassName() const override { return "QuestPart"; }
    int32_t GetClassId() const override { return kPartCode; }
    bool IsDead() const override { return false; }
    bool IsDestroyed() const override { return false; }
    // The value is only stored, so a test can read back through QuestState what the client last
    // sent.
    void SetQuestLight(int32_t s) override { state = s; }
    // Starts at -1, a state no test here sends, so an object the client passed over can be told
    // from one that was given 0.
    int32_t state = -1;
};

// A plain function, because its address is registered as the part factory in SetUp; every map
// object part the client asks for then is a QuestPart.
CGameObject* MakeQuestPart() { return new QuestPart; }

// A particle that keeps the parameters and direction it was given.
class MarkerParticle : public world_test::FakeParticle {
public:
    using FakeParticle::FakeParticle;
    void SetParameters(float strength, float p2, float p3, float p4) override {
        params[0] = strength, params[1] = p2, params[2] = p3, params[3] = p4;
    }
    void SetDirection(const CVector& d) override { direction = d; }
    float params[4] = {};
    // Starts away from CVector(), so a marker found with direction CVector() was really given it
    // and not merely left alone.
    CVector direction{-1.0f, -1.0f, -1.0f};
};

class MarkerManager : public IParticleManager {
public:
    // The manager owns the particle and hands out a bare pointer. A test can therefore still read
    // a marker's reference count after the client has let go of it.
    IParticle* CreateParticle(int32_t type) override {
        made.push_back(std::make_unique<MarkerParticle>(type));
        return made.back().get();
    }
    std::vector<std::unique_ptr<MarkerParticle>> made;
};

// Takes two opposite corners, the lower one first, and an angle in radians; 0 leaves the rectangle
// unturned.
CZoneExit MakeExit(const std::string& name, float x0, float y0, float x1, float y1, float angle = 0.0f) {
    CZoneExit exit;
    exit.name = name;
    exit.x0 = x0, exit.y0 = y0, exit.x1 = x1, exit.y1 = y1;
    exit.angle = angle;
    return exit;
}

class ExitTest : public ClientTest {
protected:
    // The particle manager and the part factory are put in place before Create, so the client has
    // both from its start. The factory registered before is kept for TearDown.
    void SetUp() override {
        ClientTest::SetUp();
        particleManager = &markers;
        m_previousPart = CClientSpecificManager::RegisterPartFactory(CClientSpecificManager::kMapObjectPart,
                                                                     &MakeQuestPart);
        Create();
    }
    // The factory is registered for the whole process, so the earlier one is put back once the
    // base class has finished with the client; otherwise later tests would get QuestParts.
    void TearDown() override {
        ClientTest::TearDown();
        CClientSpecificManager::RegisterPartFactory(CClientSpecificManager::kMapObjectPart, m_previousPart);
    }
    // Returns a reference into the local player's party, so setting a variable here is what the
    // client sees on its next look.
    CGameStateVars& Vars() { return client.GetLocalPlayer()->GetParty().Vars(); }
    CUnit* AddUnit(int32_t key, float x, float y) {
        CUnit* unit = MakeUnit(key, CVector(x, y, 0.0f));
        client.AddObject(unit);
        return unit;
    }
    // A named object of the zone.
    CMapObject* AddNamed(int32_t key, const std::string& name) {
        // The object is registered under a given key, which lets a test name it later, for example
        // as a party member's unit.
        auto* object = dynamic_cast<CMapObject*>(client.GetMapObjectManager()->RegisterInstant(kMobObject, key));
        object->SetName(name);
        client.AddObject(object);
        return object;
    }
    // Answers -100 for an object without a QuestPart, so a missing part is not mistaken for the
    // untouched state -1.
    static int32_t QuestState(CMapObject* object) {
        auto* part = dynamic_cast<QuestPart*>(object->GetMapSpecific());
        return part ? part->state : -100;
    }

    MarkerManager markers;

private:
    CClientSpecificManager::PartFactory m_previousPart = nullptr;
};

TEST_F(ExitTest, APointFindsTheFirstRealExitThatHoldsIt) {
    const float quarter = std::numbers::pi_v<float> / 4.0f;
    // The indexes expected below are positions in this list, with "none" at 0 counted too.
    // "Turned" is a square of half side 1 around (10, 10): turned by 45 degrees its corners lie
    // about 1.414 from the centre along the axes, so x = 11.2 falls inside, while unturned it ends
    // at 11.
    client.SetZoneExits({MakeExit("none", 0, 0, 100, 100), MakeExit("North", 20, 0, 40, 20),
                         MakeExit("South", 30, 10, 50, 30), MakeExit("None", 60, 60, 70, 70),
                         MakeExit("Turned", 9, 9, 11, 11, quarter)});
    struct Case {
        float x, y;
        bool found;
        int32_t index;
    } cases[] = {
        {25, 5, true, 1},     // "none" covers it too, but is no exit
        {35, 15, true, 1},    // in both: the earlier wins
        {45, 25, true, 2},    // the second alone
        {65, 65, true, 3},    // "None" is not "none"
        {80, 80, false, -1},  // only "none" holds it
        {11.2f, 10, true, 4}, // outside the square unturned, inside it turned
        {200, 200, false, -1},
    };
    for (const Case& c : cases) {
        // Set afresh for each case, so an index found by the previous one cannot pass for this
        // one's answer.
        int32_t index = -1;
        EXPECT_EQ(client.FindZoneExit(c.x, c.y, &index), c.found) << c.x << "," << c.y;
        EXPECT_EQ(index, c.index) << c.x << "," << c.y;
    }
    EXPECT_FALSE(MakeExit("x", 9, 9, 11, 11).Contains(11.2f, 10.0f));
    // The middle of "South": (30 + 50) / 2 = 40 and (10 + 30) / 2 = 20, at height 0.
    EXPECT_EQ(client.GetExitCentre(2), CVector(40.0f, 20.0f, 0.0f));
}

TEST_F(ExitTest, APartyIsInTheExitOnlyWhenEveryLivingMemberStandsInIt) {
    client.SetZoneExits({MakeExit("none", 0, 0, 200, 200), MakeExit("Gate", 0, 0, 10, 10),
                         MakeExit("Other", 20, 0, 30, 10)});
    AddUnit(11, 5, 5);
    AddUnit(12, 6, 6);
    AddUnit(13, 25, 5)->SetDead(true);
    AddUnit(14, 50, 50);  // only "none" holds it
    AddUnit(15, 25, 5);
    // The leftover 99 shows that the call replaces the list's contents instead of adding to them.
    std::vector<int32_t> out{99};
    // Units 11 and 12 stand in "Gate"; 13 is dead and stands elsewhere, and 404 names no object,
    // so neither spoils the answer.
    EXPECT_TRUE(client.GetUnitsInExit({11, 12, 13, 404}, 1, out)) << "the dead and the missing do not count";
    EXPECT_EQ(out, (std::vector<int32_t>{11, 12}));
    EXPECT_FALSE(client.GetUnitsInExit({11, 14, 12}, 1, out));
    EXPECT_EQ(out, (std::vector<int32_t>{11, 12})) << "the members inside, whatever the answer";
    EXPECT_FALSE(client.GetUnitsInExit({11, 15}, 1, out)) << "one stands in another exit";
    // Unit 13 does stand inside exit 2, but a party with no one alive is in no exit.
    EXPECT_FALSE(client.GetUnitsInExit({13}, 2, out)) << "no living member";
    EXPECT_TRUE(out.empty());
    // An empty party is not taken as one whose members are all inside.
    EXPECT_FALSE(client.GetUnitsInExit({}, 1, out));
}

TEST_F(ExitTest, RealExitsGetGrownMarkersTintedWhenTheirVariableIsExactlyOne) {
    const float quarter = std::numbers::pi_v<float> / 4.0f;
    // Markers skip "none" in any case, unlike FindZoneExit, for which "None" is a real exit.
    client.SetZoneExits(
        {MakeExit("none", 0, 0, 8, 8), MakeExit("Gate", 10, 20, 14, 30, quarter), MakeExit("NONE", 40, 40, 50, 50)});
    Vars().SetVar("z.Gate", 0.99f);
    client.BuildExitMarkers();
    const auto& held = client.GetExitMarkers();
    // The list has one entry per exit, null where there is no marker, so a marker's index is also
    // its exit's index.
    ASSERT_EQ(held.size(), 3u);
    EXPECT_EQ(held[0], nullptr);
    EXPECT_EQ(held[2], nullptr) << "\"none\" in any case gets no marker";
    ASSERT_EQ(markers.made.size(), 1u);
    MarkerParticle& marker = *markers.made[0];
    EXPECT_EQ(held[1], &marker);
    EXPECT_EQ(marker.type, CWorldClient::kExitMarkerType);
    // The client holds the one reference.
    EXPECT_EQ(marker.GetRefCount(), 1);
    EXPECT_EQ(marker.steps, 20) << "it starts fully grown";
    EXPECT_EQ(marker.position, CVector(12.0f, 25.0f, 0.0f));
    // The parameters are the half sizes, (14 - 10) / 2 = 2 and (30 - 20) / 2 = 5, then the cosine
    // and sine of the exit's angle.
    EXPECT_FLOAT_EQ(marker.params[0], 2.0f);
    EXPECT_FLOAT_EQ(marker.params[1], 5.0f);
    EXPECT_FLOAT_EQ(marker.params[2], std::cos(quarter));
    EXPECT_FLOAT_EQ(marker.params[3], std::sin(quarter));
    EXPECT_EQ(marker.direction, CVector()) << "0.99 is not marked";
    Vars().SetVar("z.Gate", 1.0f);
    // The existing marker is tinted anew from the variable's current value; no second particle is
    // needed.
    client.UpdateExitMarkers();
    EXPECT_EQ(marker.direction, CVector(1.0f, 0.0f, 0.0f));
    client.ClearEffects();
    EXPECT_TRUE(client.GetExitMarkers().empty());
    EXPECT_EQ(marker.GetRefCount(), 0);
}

TEST_F(ExitTest, TheZonePacketBringsTheExitsAndTheirMarkers) {
    CMemoryStream zone;
    // The fields must be written in the order LoadZone reads them: a number, two strings, the
    // count of exits, the exits themselves and a closing number.
    zone.WriteInt32(3);
    zone.WriteSz("m");
    zone.WriteSz("o");
    zone.WriteInt32(2);
    MakeExit("none", 0, 0, 4, 4).Write(zone);
    MakeExit("Bridge", 10, 10, 20, 30, 0.5f).Write(zone);
    zone.WriteInt32(0);
    ASSERT_TRUE(client.LoadZone(zone));
    ASSERT_EQ(client.GetZoneExits().size(), 2u);
    EXPECT_EQ(client.GetZoneExits()[1].name, "Bridge");
    EXPECT_EQ(client.GetZoneExits()[1].angle, 0.5f);
    EXPECT_EQ(client.GetExitMarkers().size(), 2u);
    // Two entries but one particle, since "none" keeps a null place.
    EXPECT_EQ(markers.made.size(), 1u);
    // A packet cut inside the exits leaves the zone without any.
    CMemoryStream cut;
    cut.WriteInt32(3);
    cut.WriteSz("m");
    cut.WriteSz("o");
    // The count promises two exits and only one follows, so reading runs off the end at the
    // second.
    cut.WriteInt32(2);
    MakeExit("Bridge", 10, 10, 20, 30).Write(cut);
    // The load itself still succeeds, and the first zone's exits and markers do not survive it.
    ASSERT_TRUE(client.LoadZone(cut));
    EXPECT_TRUE(client.GetZoneExits().empty());
    EXPECT_TRUE(client.GetExitMarkers().empty());
}

TEST_F(ExitTest, AQuestValueSetsTheStateOfEveryObjectOfTheNameAndTwoSendsTheBirds) {
    CMapObject* lamp1 = AddNamed(21, "lamp");
    CMapObject* lamp2 = AddNamed(22, "lamp");
    CMapObject* dotted = AddNamed(23, "gate.b");
    CMapObject* other = AddNamed(24, "LAMP");
    // The party's first member is given lamp1's key, which is the carrier expected of the birds
    // below.
    client.GetLocalPlayer()->GetParty().Members().emplace_back().unitId = 21;
    // The object's name is all that follows the second dot, here "gate.b", so a name may hold dots
    // itself.
    client.SetQuestState("q.zone.gate.b", 2.0f);
    EXPECT_EQ(QuestState(dotted), 2);
    EXPECT_EQ(client.GetBirds(), nullptr) << "a name with a dot sends no birds";
    // A value of 1 changes the state but sends no birds; that takes 2.
    client.SetQuestState("q.zone.lamp", 1.0f);
    EXPECT_EQ(QuestState(lamp1), 1);
    EXPECT_EQ(client.GetBirds(), nullptr);
    client.SetQuestState("q.zone.lamp", 2.0f);
    EXPECT_EQ(QuestState(lamp1), 2);
    EXPECT_EQ(QuestState(lamp2), 2);
    EXPECT_EQ(QuestState(other), -1) << "names compare with regard to case";
    ASSERT_NE(client.GetBirds(), nullptr);
    EXPECT_EQ(client.GetBirds()->GetCarrier(), 21) << "the birds fly to the party's hero";
    // The party's arrival sets every named object from its variable.
    client.GetLocalPlayer()->GetParty().SetZoneName("dale");
    EXPECT_EQ(client.MakeQuestVariableName("lamp"), "q.dale.lamp");
    Vars().SetVar("q.dale.LAMP", 1.0f);
    // Each object's variable is looked up under the zone "dale". Only "q.dale.LAMP" exists, so the
    // lamps fall from 2 back to 0 and "LAMP" rises from -1 to 1.
    client.PartyReceived(true);
    EXPECT_EQ(QuestState(lamp1), 0) << "no variable: state 0";
    EXPECT_EQ(QuestState(other), 1);
}

} // namespace
