// Alert states: announcements, suppression between allies and the stored form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ai/unit_alert.h"
#include "core/memory_stream.h"

namespace {

// A unit with its alert record, its allies among its candidates and what it
// sent and traced.
struct FakeUnit : IAlertUnit {
    explicit FakeUnit(int32_t unitId) : id(unitId) {}

    int32_t GetAlertUnitId() const override { return id; }
    // The ally list is one-way. Putting b into u.allies lets u's step reach b's alert, but b
    // reaches u just when b lists it too.
    void ForEachAllyAlert(const std::function<void(CUnitAlert&)>& visit) override {
        for (FakeUnit* ally : allies) visit(ally->alert);
    }
    void SendAcknowledgement(int32_t event) override { events.push_back(event); }
    void TraceAcknowledgement(const std::string& line) override { traces.push_back(line); }

    // Passes the unit itself as the interface, so the alert finds its id, its allies and its
    // outputs through the overrides above.
    void Step() { alert.Step(*this); }
    // Empties what was recorded but leaves the alert record alone, so a state that is running goes
    // on.
    void ClearOutput() {
        events.clear();
        traces.clear();
    }

    int32_t id;
    CUnitAlert alert;
    // Plain pointers, not owned: a listed unit has to live as long as this one is stepped.
    std::vector<FakeUnit*> allies;
    std::vector<int32_t> events;
    std::vector<std::string> traces;
};

TEST(UnitAlertTest, EachStateIsAnnouncedWithItsTextAndEvent) {
    struct Case {
        int32_t state;
        const char* text;
        int32_t event;  // 0: none sent
    };
    // States 1 and 2 share their text and differ in the event alone. 10 and 1000 have no text of
    // their own, yet they still become the current state.
    const Case cases[] = {
        {1, "idleSound = AAn4XyU", 49},  {2, "idleSound = AAn4XyU", 50}, {3, "back from Suspection", 0},
        {4, "back from Aggression", 0},  {5, "to Suspection", 47},      {6, "to Aggression", 46},
        {7, "to Alarm!", 0},             {8, "ALARM ALARM ALARM", 0},   {9, "to Victory", 48},
        {10, "error... :)", 0},          {1000, "error... :)", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        FakeUnit unit(4711);
        unit.alert.Request(c.state);
        unit.Step();
        EXPECT_EQ(unit.traces, std::vector<std::string>{"Unit 4711 acknowledges with " + std::string(c.text)});
        EXPECT_EQ(unit.events, c.event == 0 ? std::vector<int32_t>{} : std::vector<int32_t>{c.event});
        EXPECT_EQ(unit.alert.state, c.state);
        // The announcing step already uses up one tick of the state's time.
        EXPECT_EQ(unit.alert.ticks, CUnitAlert::kActiveSteps - 1);
        EXPECT_EQ(unit.alert.request, 0);
    }
}

TEST(UnitAlertTest, TheHighestRequestOfAStepIsTheOnlyAnnouncement) {
    FakeUnit unit(7);
    // The highest request comes second of three, so neither a first-wins nor a last-wins rule
    // would pass.
    unit.alert.Request(CUnitAlert::kToSuspicion);
    unit.alert.Request(CUnitAlert::kToAggression);
    unit.alert.Request(CUnitAlert::kIdle1);
    unit.Step();
    EXPECT_EQ(unit.traces, std::vector<std::string>{"Unit 7 acknowledges with to Aggression"});
    EXPECT_EQ(unit.events, std::vector<int32_t>{46});

    // Nothing requested: nothing announced, the state runs on.
    unit.ClearOutput();
    unit.Step();
    EXPECT_TRUE(unit.traces.empty());
    EXPECT_EQ(unit.alert.state, CUnitAlert::kToAggression);
}

TEST(UnitAlertTest, AnAnnouncedStateSilencesEqualAndLowerStatesOfAllies) {
    struct Case {
        int32_t allyRequest;
        bool announced;
    };
    // An equal state is silenced as well; to get through, an ally's request has to be higher than
    // the announced one.
    const Case cases[] = {
        {CUnitAlert::kToSuspicion, false},
        {CUnitAlert::kToAggression, false},
        {CUnitAlert::kAlarm, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.allyRequest);
        FakeUnit u(1), b(2), stranger(3);
        u.allies = {&b};
        b.allies = {&u};
        const auto worldStep = [&] {
            u.Step();
            b.Step();
            stranger.Step();
        };
        // u steps before b, so u's announcement has reached b by the time b requests in the
        // following round.
        u.alert.Request(CUnitAlert::kToAggression);
        worldStep();
        ASSERT_EQ(u.traces.size(), 1u);

        // In the next step B and a unit that is no ally request a state.
        b.alert.Request(c.allyRequest);
        stranger.alert.Request(c.allyRequest);
        worldStep();
        EXPECT_EQ(b.traces.size(), c.announced ? 1u : 0u);
        EXPECT_EQ(stranger.traces.size(), 1u);
        // A silenced request is used up, not kept until the suppression ends.
        EXPECT_EQ(b.alert.request, 0);
    }
}

TEST(UnitAlertTest, SuppressionLastsUntilTheStateRunsOut) {
    FakeUnit u(1), b(2);
    u.allies = {&b};
    u.alert.Request(CUnitAlert::kToAlarm);
    // B steps first, so its suppression after U's step is what U wrote this step.
    for (int step = 0; step <= 18; ++step) {
        SCOPED_TRACE(step);
        b.Step();
        u.Step();
        EXPECT_EQ(u.alert.state, CUnitAlert::kToAlarm);
        EXPECT_EQ(u.alert.ticks, 19 - step);
        EXPECT_EQ(b.alert.suppression, CUnitAlert::kToAlarm);
    }
    // The twentieth step uses the last tick: the state drops to 0 and b's suppression ends in the
    // same round.
    b.Step();
    u.Step();
    EXPECT_EQ(u.alert.state, 0);
    EXPECT_EQ(b.alert.suppression, 0);
    // The state was announced once.
    EXPECT_EQ(u.traces.size(), 1u);
}

TEST(UnitAlertTest, StoredFormIsFourLittleEndianWords) {
    CUnitAlert alert;
    // The values make mistakes visible: -2 checks the sign bytes, and 0x01020304 has four
    // different bytes, stored as 4, 3, 2, 1. The words come in the order suppression, request,
    // state, ticks.
    alert.suppression = 6;
    alert.request = -2;
    alert.state = 0x01020304;
    alert.ticks = 19;
    CMemoryStream out;
    alert.Write(out);
    const std::vector<uint8_t> expected = {6, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 4, 3, 2, 1, 19, 0, 0, 0};
    ASSERT_EQ(out.GetSize(), 16);
    EXPECT_EQ(std::vector<uint8_t>(out.GetData(), out.GetData() + 16), expected);

    out.Seek(0);
    CUnitAlert back;
    ASSERT_TRUE(back.Read(out));
    EXPECT_EQ(back.suppression, 6);
    EXPECT_EQ(back.request, -2);
    EXPECT_EQ(back.state, 0x01020304);
    EXPECT_EQ(back.ticks, 19);

    CMemoryStream shortStream;
    // Ten bytes hold two whole words and half of the third, so Read must report failure.
    shortStream.Write(expected.data(), 10);
    shortStream.Seek(0);
    EXPECT_FALSE(back.Read(shortStream));
}

} // namespace
