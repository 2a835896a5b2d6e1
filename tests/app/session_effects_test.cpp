// A fire ball in a multiplayer game between two runs of the real program,
// headless, on this machine: the host opens the demo arena, whose cairn
// teaches its hero the fire ball, the joining machine's hero walks a few
// steps off, and the host's hero casts the fire ball at a unit on the way
// there. The host writes
// its world server's effect table after every server step (and the target's
// hit points before and after); the joining machine writes its client
// world's copies of the effects after every step its world takes (one per
// message of the host). Both tables must agree at every step of the flight,
// positions within the quantum of the wire. The cast is the host player's
// order to its hero, as its battle display sends it.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/game_program.h"
#include "app/interface_service.h"
#include "app/shell.h"
#include "app/world_client_service.h"
#include "app/world_server_service.h"
#include "client/world_client.h"
#include "net/player_link.h"
#include "core/base_manager.h"
#include "core/instance_iterator.h"
#include "platform/file.h"
#include "rpg/item.h"
#include "rpg/spell.h"
#include "rpg/spell_database.h"
#include "rpg/unit_base_record.h"
#include "screens/battle_display.h"
#include "server/world_server.h"
#include "support/own_network.h"
#include "support/program_run.h"
#include "ui/interface3d.h"
#include "units/unit.h"
#include "units/unit_server.h"
#include "world/world_effects.h"

namespace fs = std::filesystem;

namespace {

// Both runs end once the play is done; a run that waits for something that
// never comes is stopped at the play's time limit.
constexpr int kEffectsFrameMs = 10;
constexpr int kHostFrames = testing_support::MeetingPlayFrames(kEffectsFrameMs);
constexpr int kGuestFrames = testing_support::MeetingPlayFrames(kEffectsFrameMs);
// Where the joining machine's hero walks from the arena's first entrance,
// where both heroes come in: far enough that the ball flies a while, within
// the fire ball's reach.
constexpr float kGuestWalkX = 61.0f, kGuestWalkY = 56.0f;
// The joining machine's step recorder's key in its effect manager.
constexpr int32_t kRecorderKey = 0x7FFF0000;
// The quantum of positions on the wire.
constexpr double kQuantum = 1.0 / 120.46875;

// One line per effect: "tick key class x y z hand", hand being the key of
// the unit whose hand a particle effect starts from (-1 for none); a step
// without effects is written as "tick -".
void WriteTable(std::ostream& out, int32_t tick, const std::map<int32_t, CEffect*>& effects) {
    bool any = false;
    for (const auto& [key, effect] : effects) {
        if (!effect) continue;
        const CVector& at = effect->GetPosition();
        const auto* particle = dynamic_cast<const CEffectParticle*>(effect);
        out << tick << ' ' << key << ' ' << effect->GetClassName() << ' ' << at.x << ' ' << at.y << ' ' << at.z
            << ' ' << (particle ? particle->GetHandUnit() : -1) << '\n';
        any = true;
    }
    if (!any) out << tick << " -\n";
}

// The unit's hit points on the server: those of its body parts (not a
// number when there is no such unit).
float HitPoints(CWorldServer& server, int32_t key) {
    auto* unit = dynamic_cast<CUnit*>(server.GetObjectByKey(key));
    auto* part = unit ? dynamic_cast<CUnitServer*>(unit->GetUnitSpecific()) : nullptr;
    if (!part) return std::nanf("");
    float sum = 0.0f;
    for (const CBodyPart& body : part->Stats().bodyParts) sum += body.hitPoints;
    return sum;
}

// The host: waits for the other hero to stand still away from its own, puts
// a unit of no player on the way there, and once it knows that unit its hero
// casts the fire ball at it. From then on it writes the server's effect table
// after each step.
struct SHost {
    std::ofstream table, log;
    int step = 0;
    int32_t target = -1;
    CVector last;
    int still = 0;
    int castFrame = 0;
    int emptySince = 0;
    bool flown = false;
    float before = 0.0f;

    void Poll(CGameProgram& p, int frame) {
        if (p.GetWorldServer()->GetZoneName() != "CairnRing") return;
        if (step == 0) {
            log << "up" << std::endl;
            step = 1;
        }
        CWorldServer& server = p.GetWorldServer()->Server();
        CWorldClient& client = p.GetWorldClient()->Client();
        auto* display = dynamic_cast<CBattleScreen*>(p.GetInterface()->Root().GetActiveScreen());
        if (!display || display->GetOwnUnits().empty()) return;
        const int32_t own = display->GetOwnUnits().front();
        auto* hero = dynamic_cast<CUnit*>(server.GetObjectByKey(own));
        if (!hero) return;
        switch (step) {
        case 1: {
            // The other hero in this machine's world, standing still.
            CUnit* other = nullptr;
            for (CMapObject* object : client.GetObjects())
                if (auto* unit = dynamic_cast<CUnit*>(object); unit && unit->GetKey() != own && !unit->IsDead())
                    other = unit;
            if (!other) return;
            const CVector at = other->Position();
            still = (at - last).Length() < 0.001f ? still + 1 : 0;
            last = at;
            const platform::Rect r = other->ScreenRect();
            const float apart = std::hypot(at.x - hero->Position().x, at.y - hero->Position().y);
            if (still < 20 || apart < 5.0f || r.right <= r.left) return;
            // The blast's mark: a unit of no player on the way to the other
            // hero (a hero of another player takes no harm from this one's
            // spells).
            target = server.CreateHeroUnit(-1, "Reed Warden", "Cairn dummy",
                                           hero->Position() + (at - hero->Position()) * 0.8f);
            log << "target " << target << std::endl;
            step = target == -1 ? 9 : 2;
            return;
        }
        case 2: {
            // Once this machine's world knows the mark, the hero casts.
            CMapObject* aimed = client.GetUnit(target);
            if (!aimed || ++still < 40) return;
            // The cairn's gift is the hero's second spell.
            CItem* spell = hero->GetSpellItem(1);
            CPlayerClient* link = client.GetPlayerClient();
            if (!spell || !link) return;
            before = HitPoints(server, target);
            log << "spell " << spell->GetSpell()->GetPrototype()->name << "\nbefore " << before << std::endl;
            // The hero's own order, as the battle display sends it when the
            // player casts the spell at a unit.
            link->SendUseOnTarget(1, own, target, 0);
            castFrame = frame;
            step = 3;
            return;
        }
        case 3:
            WriteTable(table, server.GetTick(), server.GetEffects());
            table.flush();
            if (!server.GetEffects().empty()) flown = true;
            emptySince = server.GetEffects().empty() ? emptySince + 1 : 0;
            // The table stays empty a while after the flight and the blast.
            if ((flown && emptySince > 20) || frame > castFrame + 600) {
                log << "after " << HitPoints(server, target) << std::endl;
                step = 9;
            }
            return;
        case 9:
            // Done: the joining machine ends once it reads this line.
            log << "done" << std::endl;
            p.GetShell()->RequestQuit(0);
            step = 10;
            return;
        default:
            return;
        }
    }
};

// Steps with the joining machine's client world: the effect manager steps its
// instances once per world step, in the order they came in, and this one
// goes to the end of that order again at each step, so that on its second
// turn in a step it writes the copies of the effects as that step left them.
class CStepRecorder : public CGameObject {
public:
    CStepRecorder(CWorldClient& client, const fs::path& file) : m_client(client), m_out(file) {}
    int Create() override { return 1; }
    void Destroy() override {}
    const char* GetClassName() const override { return "CStepRecorder"; }
    int32_t GetClassId() const override { return -77; }
    int Segment() override {
        CEffectManager* manager = m_client.GetEffectManager();
        const int32_t tick = m_client.GetTick();
        if (!manager || tick == m_writtenAt) return 1;
        // Effects that come after this one in the order have not been
        // stepped yet: it goes behind them and writes on its second turn.
        CInstanceIterator walk;
        bool behind = false;
        for (CGameObject* object = walk.First(manager); object; object = walk.Next()) behind = object == this;
        if (!behind) {
            manager->SetInstance(GetKey(), this);
            return 1;
        }
        m_writtenAt = tick;
        WriteTable(m_out, tick, m_client.GetEffects().GetEffects());
        m_out.flush();
        return 1;
    }

private:
    CWorldClient& m_client;
    std::ofstream m_out;
    int32_t m_writtenAt = -1;
};

struct SEntry {
    std::string className;
    double x = 0.0, y = 0.0, z = 0.0;
    int32_t hand = -1;
};
using Table = std::map<int32_t, std::map<int32_t, SEntry>>;  // tick -> key -> effect

Table ReadTables(const fs::path& file) {
    Table tables;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        int32_t tick = 0;
        std::string key;
        fields >> tick >> key;
        std::map<int32_t, SEntry>& table = tables[tick];
        if (key == "-") continue;
        SEntry entry;
        fields >> entry.className >> entry.x >> entry.y >> entry.z >> entry.hand;
        table[std::stoi(key)] = entry;
    }
    return tables;
}

std::string ReadEffectsFile(const fs::path& file) {
    std::string text;
    platform::ReadWholeFile(file, text);
    return text;
}

TEST(SessionEffects, AFireBallCastByTheHostFliesTheSameOnTheJoiningMachine) {
    // The session port is the fixed one: in a network of the test's own no
    // other program on the machine holds it.
    SCOPED_TRACE(testing_support::UseOwnNetwork() ? "in a network of its own" : "on the machine's network");

    const auto deadline = testing_support::MeetingPlayDeadline();
    auto host = testing_support::StartProgramOnDemoData(
        "dm_fireball_host",
        {"--headless", "--seed", "7", "--frame-ms", std::to_string(kEffectsFrameMs), "--draw-every", "8", "--frames",
         std::to_string(kHostFrames), "--console", "1", "moorwalker", "--console", "1", "server CairnRing"},
        [](CGameProgram& program, const fs::path& folder) {
            auto play = std::make_shared<SHost>();
            play->table.open(folder / "table.txt");
            play->log.open(folder / "host.txt");
            for (int frame = 2; frame < kHostFrames; ++frame)
                program.ScheduleAction(frame, [play, frame](CGameProgram& p) { play->Poll(p, frame); });
        });
    // The joining machine comes once the host plays its arena, however long
    // that takes on this machine.
    if (!testing_support::WaitForMarker(host, host.folder / "host.txt", "up", deadline))
        FAIL() << "the host ended or was stopped before it played its arena: " << host.status;
    auto guest = testing_support::StartProgramOnDemoData(
        "dm_fireball_guest",
        {"--headless", "--seed", "7", "--frame-ms", std::to_string(kEffectsFrameMs), "--draw-every", "8", "--frames",
         std::to_string(kGuestFrames), "--console", "1", "moorwalker", "--console", "1", "join 127.0.0.1"},
        [hostFolder = host.folder](CGameProgram& program, const fs::path& folder) {
            auto recorder = std::make_shared<CStepRecorder*>(nullptr);
            auto walked = std::make_shared<bool>(false);
            for (int frame = 2; frame < kGuestFrames; ++frame)
                program.ScheduleAction(frame, [recorder, walked, folder, hostFolder, frame](CGameProgram& p) {
                    CWorldClient& client = p.GetWorldClient()->Client();
                    // The units this machine's world holds: its own hero's,
                    // and the others'.
                    const std::vector<int32_t> own = client.GetOwnUnits();
                    bool units = false, others = false;
                    for (CMapObject* object : client.GetObjects())
                        if (dynamic_cast<CUnit*>(object)) {
                            units = true;
                            others = others || own.empty() || object->GetKey() != own.front();
                        }
                    // The host's world, reached over the network: on its way
                    // there the joining machine plays the session's map
                    // zone of its own a few frames, where its hero stands
                    // among other units too.
                    const bool hosts = client.AreZonesFromNetwork();
                    // The hero walks off as soon as it stands in the host's
                    // arena beside the host's hero: how long the join takes
                    // depends on the machine.
                    if (!*walked && hosts && others && !own.empty() && client.GetUnit(own.front()))
                        *walked = p.GetWorldClient()->OrderPartyMove(kGuestWalkX, kGuestWalkY);
                    // The run ends once the host is done with its play.
                    if (frame % 10 == 0 && testing_support::FileHasLine(hostFolder / "host.txt", "done"))
                        p.GetShell()->RequestQuit(0);
                    // Once the arena is there (its loading empties the manager).
                    if (*recorder || !hosts || !client.GetEffectManager() || !units) return;
                    *recorder = new CStepRecorder(client, folder / "table.txt");
                    (*recorder)->AddRef();
                    // Under a key far above those of the server's effects, which
                    // the client's copies take.
                    client.GetEffectManager()->SetInstance(kRecorderKey, *recorder);

                });
        });
    testing_support::WaitProgram(guest, deadline);
    testing_support::WaitProgram(host, deadline);
    EXPECT_FALSE(host.stopped) << "the host's run had not ended its steps at the time limit";
    EXPECT_FALSE(guest.stopped) << "the joining run had not ended its steps at the time limit";
    ASSERT_TRUE(host.Succeeded()) << "the host's run ended with " << host.status;
    ASSERT_TRUE(guest.Succeeded()) << "the joining run ended with " << guest.status;

    // The host cast the fire ball at the unit, and the blast hurt it.
    const std::string log = ReadEffectsFile(host.folder / "host.txt");
    std::istringstream lines(log);
    std::string word, spell;
    float before = std::nanf(""), after = std::nanf("");
    while (lines >> word) {
        if (word == "spell") std::getline(lines >> std::ws, spell);
        else if (word == "before") lines >> before;
        else if (word == "after") lines >> after;
    }
    ASSERT_EQ(spell, "Fire Ball") << log;
    ASSERT_FALSE(std::isnan(before) || std::isnan(after)) << log;
    EXPECT_LT(after, before) << "the blast did no damage\n" << log;

    // The flight: from the host's first step with an effect to the first
    // step after it with none.
    const Table hostTables = ReadTables(host.folder / "table.txt");
    const Table guestTables = ReadTables(guest.folder / "table.txt");
    int32_t first = -1, last = -1;
    for (const auto& [tick, table] : hostTables) {
        if (first < 0 && !table.empty()) first = tick;
        if (first >= 0 && table.empty()) {
            last = tick;
            break;
        }
    }
    ASSERT_GE(first, 0) << "the host's world made no effect";
    ASSERT_GT(last, first + 10) << "the flight ended at once";
    // The joining machine counts its steps from its own start; its first
    // step with effects takes the host's first message with them. It makes,
    // keeps and drops the same effects as the server at each step; it steps
    // a message's effects in the step that brings them, where the server
    // steps those it makes from the next step on, so its positions are those
    // of the server's next step (the server moves no effect it drops).
    int32_t shift = 0;
    for (const auto& [tick, table] : guestTables)
        if (!table.empty()) {
            shift = tick - first;
            break;
        }
    // An effect that starts from a unit's hand starts there on the joining
    // machine, where that machine shows the hand, and from the caster's
    // centre on the server: its copy flies the server's flight at the same
    // speed to the same target, its distance from the server's effect
    // shrinking as both close in on that target.
    std::map<int32_t, double> apart;  // hand-started effect -> its distance from the server's
    const auto distance = [](const SEntry& a, const SEntry& b, bool withHeight) {
        const double dz = withHeight ? a.z - b.z : 0.0;
        return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + dz * dz);
    };
    bool ball = false;
    for (int32_t tick = first; tick <= last; ++tick) {
        SCOPED_TRACE("server step " + std::to_string(tick));
        const auto hostAt = hostTables.find(tick);
        const auto hostNext = hostTables.find(tick + 1);
        const auto guestAt = guestTables.find(tick + shift);
        const auto guestBefore = guestTables.find(tick + shift - 1);
        ASSERT_NE(hostAt, hostTables.end());
        ASSERT_NE(hostNext, hostTables.end());
        ASSERT_NE(guestAt, guestTables.end()) << "the joining machine's world did not take this step";
        const std::map<int32_t, SEntry>& shown = guestAt->second;
        ASSERT_EQ(shown.size(), hostAt->second.size());
        for (const auto& [key, effect] : hostAt->second) {
            SCOPED_TRACE("effect " + std::to_string(key) + " " + effect.className);
            const auto copy = shown.find(key);
            ASSERT_NE(copy, shown.end());
            EXPECT_EQ(copy->second.className, effect.className);
            ball = ball || effect.className == "CEffectParticle";
            // A hand is within a unit's reach of its centre.
            if (effect.hand != -1) apart.emplace(key, 1.0);
            const auto next = hostNext->second.find(key);
            if (next == hostNext->second.end()) continue;
            if (!apart.contains(key)) {
                EXPECT_NEAR(copy->second.x, next->second.x, kQuantum);
                EXPECT_NEAR(copy->second.y, next->second.y, kQuantum);
                EXPECT_NEAR(copy->second.z, next->second.z, kQuantum);
                continue;
            }
            const double now = distance(copy->second, next->second, true);
            EXPECT_LE(now, apart[key] + kQuantum) << "the copy drifts away from the server's flight";
            apart[key] = now;
            if (guestBefore == guestTables.end() || !guestBefore->second.contains(key)) continue;
            EXPECT_NEAR(distance(copy->second, guestBefore->second.at(key), false),
                        distance(next->second, effect, false), 2.0 * kQuantum)
                << "the copy flies at another speed";
        }
    }
    EXPECT_FALSE(apart.empty()) << "no effect started from the caster's hand";
    EXPECT_TRUE(ball) << "no particle effect flew";
}

} // namespace
