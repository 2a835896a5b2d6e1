// Every command of the script library on the world server, one row each,
// grouped by family: the demo zone (its terrain, units, levers, trap and
// chest) with one logged-in player whose hero stands in it. A row runs its
// commands as a world script of the run-time holder and checks what changed
// in the world, the player's link, the campaign or the holder.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "ai/ai_archive_services.h"
#include "ai/ai_parameters.h"
#include "ai/motivations.h"
#include "core/instance_iterator.h"
#include "party/campaign.h"
#include "rpg/item.h"
#include "rpg/lever_database.h"
#include "rpg/quest_database.h"
#include "rpg/spell.h"
#include "party/trader.h"
#include "script/script_vocabulary.h"
#include "server/access_facades.h"
#include "server/client_access.h"
#include "server/world_server_scripts.h"
#include "support/demo_databases.h"
#include "support/fatal_trap.h"
#include "units/unit.h"
#include "units/unit_ai_host.h"
#include "units/unit_server.h"
#include "world/animation_database.h"
#include "world/lever_object.h"
#include "world/trap_objects.h"
#include "world/world_effects.h"
#include "world_server_support.h"

namespace server_testing {
namespace {

using namespace link_packets;

// Installs MakeUnitServerPart as the maker of unit parts for as long as the object lives, and puts
// the earlier maker back when it goes. The maker is a static setting shared by the whole process,
// so without the second step later tests would get these parts too.
struct ProgramUnitParts {
    ProgramUnitParts() : previous(CServerSpecificManager::SetUnitPartMaker(&MakeUnitServerPart)) {}
    ~ProgramUnitParts() { CServerSpecificManager::SetUnitPartMaker(previous); }
    // Filled from what SetUnitPartMaker hands back at construction, and handed back to it in the
    // destructor.
    CServerSpecificManager::PartMaker previous;
};

// What the scripts ask of the client and the game around the world server.
struct LibraryRecordingClient : IClientAccessTarget {
    // Name and count are joined into one string, so a row compares both at once: PlayCamera
    // expects "intro.cam 1". The path with "..\" in the same row is expected never to reach this
    // method.
    bool PlayCameraPath(const std::string& name, int32_t count) override {
        cameraPaths.push_back(name + " " + std::to_string(count));
        return true;
    }
    // The colour arrives packed. The row SetBackGroundColor( 255, 128, 0 ) expects 0xffff8000: a
    // full top byte, then red ff, green 80 and blue 00.
    void SetBackgroundColor(uint32_t colour) override { background = colour; }
    std::vector<std::string> cameraPaths;
    uint32_t background = 0;
};

// Stands in for the game around the server. GetMoviePath gives a fixed prefix, so the row for
// PlayMovie can check the full joined path: "cd\" plus "Movies\" plus the file name.
struct RecordingGame : IGameAccessHost {
    std::string GetMoviePath() override { return "cd\\"; }
    void PlayMovieModal(const std::string& path) override { movies.push_back(path); }
    std::vector<std::string> movies;
};

// Notes each spell launch in place of showing it. A row thereby sees which spell was cast, at what
// and from whom, without depending on what the spell would do on arrival.
struct RecordingLaunches : ISpellVisuals {
    bool Launch(CWorldServer&, CSpell& spell, CGameObject* target, const CVector& point, CUnit* caster,
                const CVector&, int32_t) override {
        // A spell may come without a prototype. It is then recorded under an empty name, so the
        // launch still counts in the size of the list.
        const CSpellPrototype* prototype = spell.GetPrototype();
        launches.push_back({prototype ? prototype->name : std::string(), target, point, caster});
        return false;
    }
    // The two object pointers are plain and hold no reference. They are compared with the live
    // objects right after the launch, and RunCase empties the list before the next row.
    struct Shot {
        std::string spell;
        CGameObject* target;
        CVector point;
        CUnit* caster;
    };
    std::vector<Shot> launches;
};

// Declared ahead because Case stores functions that take the fixture by reference, while the
// fixture's own methods take Case.
class ScriptLibrary;

// The zone's units wear the model "hero", which walks.
std::vector<reswriter::ArchiveEntry> HeroAnimations() {
    // The one animation here is what the PlayAnimation row looks up. That row asks for "WALK" to
    // show that the case of the name does not matter.
    return {{"hero.adb", world_test::AnimationDatabase({{"walk", 0x80000000u, 100}})}};
}

// One row: the command it is about, the commands of the world script (the
// command itself, with what it needs before it), and the check of its effect.
// `items` go before the world script (declarations and scripts).
struct Case {
    // Used in messages and compared with the vocabulary's names in the last test, so it must be
    // spelled exactly as the command is. The rows fill the fields by position: one with a `before`
    // but no `items` has to write {} in between.
    const char* command;
    std::string text;
    // Runs after the holder's first tick. A check that calls Process itself therefore begins with
    // the second tick of the row's script.
    std::function<void(ScriptLibrary&)> check;
    std::string items = {};
    // Runs when the holder, the outgoing bytes and the console have been emptied but the row's
    // script is not yet compiled. It is the place to note a value that the command is about to
    // change.
    std::function<void(ScriptLibrary&)> before = {};
};

// The zone's objects by the names the rows use.
constexpr int32_t kWarden = 100;   // raider walking the bridge, player 1, two setups
// These numbers are the objects' keys in the zone file. The script texts write them out as
// GetObject( 101 ) and so on, so a changed constant needs the same change in the texts.
constexpr int32_t kCutter = 101;   // raider round the camp fire, player 1
constexpr int32_t kHound = 102;    // the raiders' hound, player 1
constexpr int32_t kLurker = 103;   // monster with a spell and a backpack, player 1
constexpr int32_t kReedman = 110;  // reed cutter, player 2
constexpr int32_t kReedWarden = 111;
constexpr int32_t kChest = 300;

// The fixture builds one live zone per test, and a family's rows run in it one after another.
// RunCase empties the script holder between rows but leaves the world, the player and the campaign
// as they are. Many rows therefore build on what earlier ones left, and moving or removing a row
// can break those after it.
class ScriptLibrary : public testing::Test {
public:
    // The order matters: databases first, then the client and game hosts, then the folders and
    // load services that NewZone reads, and at last the player's link and party. A failed ASSERT
    // here skips the test body, while TearDown still runs.
    void SetUp() override {
        ASSERT_TRUE(testing_support::LoadDemoDatabases());
        ASSERT_EQ(GetQuestDatabase().Load(testing_support::DemoResourcesFolder()), 1);
        GetLeverDatabase().LoadLeverDatabase(testing_support::DemoResourcesFolder());
        // The campaign is reached through a global accessor and outlives a fixture, so it is
        // emptied here as well as in TearDown. The party rows count the stored parties and need to
        // start from none.
        GetCampaign().Clear();
        SetClientAccessTarget(&client);
        SetGameAccessHost(&game);
        f.server.SetMapsFolder((std::filesystem::path(DM_DEMO_DATA_DIR) / "maps").string());
        f.server.SetMapLoadServices(std::make_unique<CAIArchiveServices>(testing_support::DemoResourcesFolder()));
        const std::string zone = "Fenbridge";
        ASSERT_EQ(f.server.NewZone("fenbridge.mpr", "fenbridge.mob", &zone), 1);
        f.server.SetSpellVisuals(&visuals);
        f.StartZone();
        ASSERT_NE(f.Link(), nullptr);
        // The link is put into the in-zone state by hand, so the rows start with a player who is
        // already playing in the zone.
        f.Link()->SetState(CPlayerServer::kInZone);
        CParty& party = f.Player()->GetParty();
        ASSERT_NE(party.AddMember("Ysolde", "Human Hero", "Ysolde"), nullptr);
        // Puts the party's member into the world as a unit. The check below finds it under the id
        // made from its name, which is the key that heroKey holds.
        f.server.DeployParty(f.Player(), nullptr, false);
        ASSERT_NE(Unit(heroKey), nullptr);
        // The trap of the zone carries no name: it is found among the objects.
        CInstanceIterator walk;
        // The walk covers the manager's objects to the end, so with several traps the last one met
        // would be kept. With none, trapKey stays at -1 and the assertion after the loop ends the
        // set-up.
        for (CGameObject* object = walk.First(f.server.GetMapObjectManager()); object; object = walk.Next())
            if (object->GetClassId() == CMagicTrapObject::kClassId) trapKey = object->GetKey();
        ASSERT_NE(f.server.GetObjectByKey(trapKey), nullptr);
    }
    // Undoes SetUp roughly backwards. The world is cleared while the databases are still loaded,
    // and the client and game targets are reset because they point at members of this fixture.
    void TearDown() override {
        // Members are destroyed in reverse order of declaration, so `visuals` goes before the
        // server in `f`. The server is made to drop its pointer while both still exist.
        f.server.SetSpellVisuals(nullptr);
        f.server.ClearWorld();
        SetClientAccessTarget(nullptr);
        SetGameAccessHost(nullptr);
        GetCampaign().Clear();
        GetLeverDatabase().Clear();
        GetQuestDatabase().Clear();
        testing_support::ClearDemoDatabases();
    }

    // Runs a row: its world script is compiled into the emptied run-time
    // holder and runs one tick of the holder, then the row checks.
    void RunCase(const Case& c) {
        // Adds the command's name to each failure message of the row. The checks are lambdas in
        // long tables, so a message without it would be hard to place.
        SCOPED_TRACE(c.command);
        // Takes away the scripts and variables of the row before. Without this n could still be 1
        // from an earlier row, and checks that first expect 0 would fail.
        Scripts().Clear();
        // Sent searches the whole outgoing buffer, so bytes left from an earlier row could satisfy
        // this one. The inert rows also need it to be empty to begin with.
        f.Link()->Outgoing().Clear();
        f.console.clear();
        visuals.launches.clear();
        // Most rows leave this empty, and calling an empty std::function throws, hence the test.
        if (c.before) c.before(*this);
        Compile(c.items, c.text);
        // The first tick of the row. A command that takes effect at once has done so by the time
        // the check begins.
        Process();
        c.check(*this);
    }
    void RunFamily(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            RunCase(c);
            // Stops the family after a fatal failure, since the later rows count on the state this
            // one should have left. Failures from EXPECT do not stop it.
            if (HasFatalFailure()) return;
        }
    }
    // Compiles one more world script into the holder, queued for its next tick.
    void Compile(const std::string& items, const std::string& commands) {
        // Each text declares the same variables and fills the common ones before the row's
        // commands run, so rows can use u, w, lurker, hero, lever, gate and chest at once. `items`
        // stands between the declarations and the world script because scripts must be declared
        // before they are used there.
        std::string text =
            "GlobalVars( u : object, w : object, lurker : object, hero : object, lever : object, gate : object,"
            " trap : object, chest : object, i : object, g : group, Heroes : group, n : float, m : float )\n" +
            items + "WorldScript( u = GetObject( 100 ) w = GetObject( 101 ) lurker = GetObject( 103 )" +
            " hero = GetObjectByName( \"Ysolde\" ) lever = GetObjectByName( \"Sluice lever\" )" +
            " gate = GetObjectByName( \"Flood gate\" ) chest = GetObject( 300 )\n  " + commands + "\n)\n";
        // On a failed load the message shows the parser's error and the whole assembled text, as
        // the row itself holds only a part of it. The ASSERT leaves this function alone; RunFamily
        // stops after the row.
        ASSERT_EQ(Scripts().LoadSource(text, 1), 1) << Scripts().GetErrorText() << " in\n" << text;
        // A key this large has no exact float: the trap is handed over directly.
        CScriptVars& globals = Scripts().GetGlobalsForRun();
        // Script numbers are floats, which hold whole numbers exactly up to 16,777,216; 16,777,217
        // would already read as its neighbour. Assigning the object to the variable avoids the
        // number. It is done after loading, which declares "trap", and before the tick that uses
        // it.
        globals.objectValues[static_cast<size_t>(globals.FindInKind(script_kind::kObject, "trap"))].Assign(
            f.server.GetObjectByKey(trapKey));
    }
    // One tick of the run-time holder alone; a fatal report fails the row.
    void Process() {
        const std::string end = testing_support::FatalTextOf([&] { Scripts().Process(); });
        EXPECT_EQ(end, "<none>");
    }
    // One world step: objects, effects and both holders (the zone's not).
    void WorldStep() {
        // Needed where a command merely starts something that the world completes, such as a death
        // or the running of the clock. A tick of the holder alone does not bring that about.
        const std::string end = testing_support::FatalTextOf([&] { f.server.Step(false); });
        EXPECT_EQ(end, "<none>");
    }

    // Looked up afresh on each call. This is the holder that Compile loads into and Process ticks,
    // apart from the zone's own scripts.
    CScript& Scripts() { return f.server.GetScripts().GetRunTimeScript(); }
    // An unknown name gives -12345, a value that no row expects. A misspelt variable thus fails
    // the comparison instead of passing as an untouched 0.
    float Float(const std::string& name) {
        const int32_t index = Scripts().GetGlobals().FindInKind(script_kind::kFloat, name);
        return index < 0 ? -12345.0f : Scripts().GetGlobals().floatValues[static_cast<size_t>(index)];
    }
    // Null can mean two things: no variable of that name, or a variable whose object is gone or
    // was never set. The row for RemoveUnitFromServer relies on the second.
    CGameObject* Object(const std::string& name) {
        const int32_t index = Scripts().GetGlobals().FindInKind(script_kind::kObject, name);
        return index < 0 ? nullptr : Scripts().GetGlobals().objectValues[static_cast<size_t>(index)].Get();
    }
    // Returns a reference, so the answer for an unknown name must outlive the call; the static
    // empty group serves for that. Callers then see a size of 0.
    const CScriptGroup& Group(const std::string& name) {
        static const CScriptGroup none;
        const int32_t index = Scripts().GetGlobals().FindInKind(script_kind::kGroup, name);
        return index < 0 ? none : Scripts().GetGlobals().groupValues[static_cast<size_t>(index)];
    }
    // Null when the key is not in the world and also when its object is not a unit, since a
    // dynamic_cast of null gives null.
    CUnit* Unit(int32_t key) { return dynamic_cast<CUnit*>(f.server.GetObjectByKey(key)); }
    // The server-side half of a unit, which carries its queued action and stats. It is a
    // CUnitServer because ProgramUnitParts installed the maker before the units were created.
    CUnitServer* Part(int32_t key) {
        CUnit* unit = Unit(key);
        return unit ? dynamic_cast<CUnitServer*>(unit->GetUnitSpecific()) : nullptr;
    }
    // Returns a reference so that rows can chain calls on it. When the unit or its AI is missing,
    // the failure is recorded with the key, and a shared empty AI is returned so that the row can
    // go on without a null pointer.
    CUnitAI& AI(int32_t key) {
        CUnitServer* part = Part(key);
        CUnitAI* ai = part ? GetUnitAI(*part) : nullptr;
        EXPECT_NE(ai, nullptr) << key;
        static CUnitAI none;
        return ai ? *ai : none;
    }
    // Keeps the order of the unit's own list. The rows compare whole lists, so a motivation in the
    // wrong place fails just as a missing one does.
    std::vector<int32_t> Kinds(int32_t key) {
        std::vector<int32_t> kinds;
        for (const CMotivation* motivation : AI(key).Motivations()) kinds.push_back(motivation->GetKind());
        return kinds;
    }
    template <class T>
    T* Motivation(int32_t key, int32_t kind) {
        // Null when the unit has no motivation of that kind, and also when T is not the class of
        // the one found. The caller has to name a matching pair.
        return dynamic_cast<T*>(AI(key).FindMotivation(kind));
    }
    // Named levers are filed under the id made from their name, so no key has to be written into
    // the rows. A name that belongs to something else gives null.
    CLeverObject* Lever(const char* name) {
        return dynamic_cast<CLeverObject*>(f.server.GetObjectByKey(MakeNameId(name)));
    }
    template <class T>
    std::vector<T*> Effects() {
        // Collects from the server's whole effect list, not just from what the current row made.
        // Rows that count the result therefore depend on earlier effects of that type being gone.
        std::vector<T*> found;
        for (const auto& [key, effect] : f.server.GetEffects())
            if (auto* typed = dynamic_cast<T*>(effect)) found.push_back(typed);
        return found;
    }
    template <class T>
    T* EffectAt(const CVector& at) {
        // Effects are told apart by place, so each row makes its own at a spot that no other row
        // uses for that type. The small tolerance allows for the rounding of effects that are
        // moved in steps.
        for (T* effect : Effects<T>())
            if ((effect->GetPosition() - at).Length() < 1e-4f) return effect;
        return nullptr;
    }
    // The experience of the player's first unit.
    float Experience() {
        // Adds the pending part to the total, so a reward shows whether or not it has been booked
        // yet. Without a unit or its server part the answer is -1, which real experience cannot be
        // mistaken for.
        const std::vector<CUnit*> units = f.Player()->GetUnits();
        CUnitServer* part = units.empty() ? nullptr : dynamic_cast<CUnitServer*>(units.front()->GetUnitSpecific());
        return part ? part->Stats().totalExperience + part->Stats().pendingExperience : -1.0f;
    }
    // Reads the variables of the player's own party. A variable that was deleted reads as 0, as
    // the row for GSDelVar expects.
    float Var(const std::string& name) { return f.Player()->GetParty().Vars().GetVar(name); }
    // Whether the link's outgoing bytes hold the packet bytes.
    bool Sent(const std::vector<uint8_t>& bytes) {
        // Looks for the bytes as one unbroken run anywhere in the buffer and pays no heed to where
        // packets begin. A longer run, such as the packet kind with a whole name and its closing
        // zero, says more than a single byte. An empty buffer gives false.
        const CMemoryStream& out = f.Link()->Outgoing();
        const auto* data = static_cast<const uint8_t*>(out.GetData());
        return std::search(data, data + out.GetSize(), bytes.begin(), bytes.end()) != data + out.GetSize();
    }
    // Keeps the order in which the player holds the objects, so rows may use the index: the first
    // thing given is at 0.
    std::vector<CItem*> HandedItems() {
        std::vector<CItem*> items;
        for (CGameObject* object : f.Player()->GetObjects())
            if (auto* item = dynamic_cast<CItem*>(object)) items.push_back(item);
        return items;
    }
    // Some commands take an item's code and not its name. A sample item is created just to read
    // it, so the server must already be set up when this is called.
    uint32_t ItemCode(const std::string& name) {
        CItem* item = f.server.CreateItemByName(name);
        EXPECT_NE(item, nullptr) << name;
        if (!item) return 0;
        const uint32_t code = item->GetItemCode();
        // Takes a reference and gives it back, so that the count runs out and the sample is freed.
        // A Release without the AddRef before it would drop a reference that nobody had taken.
        item->AddRef();
        item->Release();
        return code;
    }

    // Must stay ahead of `f`. Members are built in order of declaration and destroyed in reverse,
    // so the part maker is in place before the server exists and is put back only after the server
    // has gone.
    ProgramUnitParts parts;
    ServerFixture f{HeroAnimations()};
    // The recorders are declared after `f` and so are destroyed before it, which is why TearDown
    // detaches them first.
    LibraryRecordingClient client;
    RecordingGame game;
    RecordingLaunches visuals;
    const int32_t heroKey = MakeNameId("Ysolde");
    // Found in SetUp by the trap's class. Stays -1 until then.
    int32_t trapKey = -1;
    // What a row's `before` keeps for its check.
    float kept = 0.0f;
    // The kept values are plain storage that lasts across the rows of a test. A check may trust
    // them only if its own row's `before` has set them.
    size_t keptCount = 0;
    int32_t keptKind = 0;
    // Holds a reference between `before` and the check, so the item cannot go in between. The
    // check has to release it and set this back to null.
    CItem* keptItem = nullptr;
};

// ---------------------------------------------------------------- flow, groups and the console

std::vector<Case> FlowCases() {
    return {
        {"Sleep", "Sleep( 2 ) n = 1",
         [](ScriptLibrary& t) {
             // The tick in RunCase reaches Sleep( 2 ). This is the second tick, with n still 0,
             // and the next Process is the third, in which the script goes on and sets n.
             t.Process();
             EXPECT_EQ(t.Float("n"), 0.0f) << "two ticks after it was reached";
             t.Process();
             EXPECT_EQ(t.Float("n"), 1.0f);
         }},
        {"WaitSegment", "WaitSegment( 3 ) n = 1",
         [](ScriptLibrary& t) {
             // WaitSegment( 3 ) is called in RunCase's tick and again here, and it lets the script
             // pass at its third call, one tick later.
             t.Process();
             EXPECT_EQ(t.Float("n"), 0.0f) << "the cursor's second call";
             t.Process();
             EXPECT_EQ(t.Float("n"), 1.0f);
         }},
        {"SleepUntil", "SleepUntil( IsAlarm( 3 ) ) n = 1",
         [](ScriptLibrary& t) {
             // A tick without the alarm must leave the script waiting. The alarm is then raised
             // from outside between two ticks, so only a fresh reading of the condition can wake
             // it.
             t.Process();
             EXPECT_EQ(t.Float("n"), 0.0f);
             t.f.server.InvokeAlarm(3, CVector(1.0f, 1.0f, 0.0f), true);
             t.Process();
             EXPECT_EQ(t.Float("n"), 1.0f) << "the condition is read again every tick";
         }},
        {"SleepUntilIdle", "MoveToPoint( w, 95, 85 ) SleepUntilIdle( w ) n = 1",
         [](ScriptLibrary& t) {
             t.Process();
             EXPECT_EQ(t.Float("n"), 0.0f) << "the unit has an order";
             // The order is taken away directly instead of letting the unit walk to its goal, so
             // the row needs no world steps.
             t.AI(kCutter).ClearOrder();
             t.Process();
             EXPECT_EQ(t.Float("n"), 1.0f);
         }},
        {"For", "For( i, GetPlayerUnits( 2 ) )( n = Add( n, 1 ) AddObject( g, i ) )",
         [](ScriptLibrary& t) {
             // Player 2 has the two units 110 and 111, so the body runs twice; n counts the rounds
             // and g collects the units.
             EXPECT_EQ(t.Float("n"), 2.0f);
             EXPECT_EQ(t.Group("g").GetSize(), 2u);
             EXPECT_TRUE(t.Group("g").Contains(t.Unit(kReedman)));
             // The loop goes through the units from the highest address down, while the group has
             // the lowest at index 0. After the loop i keeps its last value, which is that first
             // entry.
             EXPECT_EQ(t.Object("i"), t.Group("g").GetObject(0)) << "the lowest address is visited last";
         }},
        {"ForIf", "ForIf( i, GetPlayerUnits( 1 ), IsEqual( GetObjectID( i ), 102 ) )( n = Add( n, GetObjectID( i ) ) )",
         [](ScriptLibrary& t) { EXPECT_EQ(t.Float("n"), 102.0f); }},
        {"KillScript", "Once()",
         [](ScriptLibrary& t) {
             // KillScript does not cut its section short: the Add after it still runs, once. This
             // extra tick would raise n to 2 if the script were still alive.
             t.Process();
             EXPECT_EQ(t.Float("n"), 1.0f) << "its section ran once";
             EXPECT_TRUE(t.Scripts().GetInstances().empty());
         },
         "DeclareScript Once()\nScript Once( if() then( KillScript() n = Add( n, 1 ) ) )\n"},
        {"AddObject", "AddObject( g, u ) AddObject( g, u ) AddObject( g, GetObject( 9999 ) )",
         [](ScriptLibrary& t) {
             // The same unit added twice is held once, and key 9999 matches no object, so the
             // three commands leave one entry.
             ASSERT_EQ(t.Group("g").GetSize(), 1u) << "once, and an empty cell adds nothing";
             EXPECT_EQ(t.Group("g").GetObject(0), t.Unit(kWarden));
         }},
        {"RemoveObject", "AddObject( g, u ) AddObject( g, w ) RemoveObject( g, u )",
         [](ScriptLibrary& t) {
             ASSERT_EQ(t.Group("g").GetSize(), 1u);
             EXPECT_EQ(t.Group("g").GetObject(0), t.Unit(kCutter));
         }},
        {"ConsoleFloat", "ConsoleFloat( 2.5 ) ConsoleFloat( -17 )",
         [](ScriptLibrary& t) { EXPECT_EQ(t.f.console, "2.5\n-17\n"); }},
        {"ConsoleString", "ConsoleString( \"The gate holds.\" )",
         [](ScriptLibrary& t) { EXPECT_EQ(t.f.console, "The gate holds.\n"); }},
    };
}

// Commands that do nothing: they still evaluate their parameters (the loop
// variable of Any is assigned), go on in the same tick and leave the world
// as it was.
std::vector<Case> InertCases() {
    // A parameter with a visible trace. When it is evaluated, Any goes through player 2's units
    // and assigns i, so a row can tell whether a command that does nothing still read its
    // parameters.
    const std::string any = "Any( i, GetPlayerUnits( 2 ), IsAlive( i ) )";
    // The common check. n must already be 1 after the single tick of RunCase, so the command
    // neither waited nor ended the script. `evaluated` is false for rows that have no Any among
    // their parameters.
    auto inert = [](ScriptLibrary& t, bool evaluated) {
        EXPECT_EQ(t.Float("n"), 1.0f);
        if (evaluated) {
            EXPECT_NE(t.Object("i"), nullptr);
        }
        EXPECT_EQ(t.f.Link()->Outgoing().GetSize(), 0);
        // Compared with the count taken just before the row, because the zone brings effects of
        // its own.
        EXPECT_EQ(t.f.server.GetEffects().size(), t.keptCount);
        // The warden is the unit these rows hand to their commands, so its queued action is the
        // one that might have changed.
        EXPECT_EQ(t.Part(kWarden)->QueuedAction().kind, t.keptKind);
        EXPECT_TRUE(t.f.console.empty());
    };
    // These wrappers capture by value, as the rows live on after this function has returned.
    auto evaluated = [inert](ScriptLibrary& t) { inert(t, true); };
    auto plain = [inert](ScriptLibrary& t) { inert(t, false); };
    // The matching `before` for each row here. Without it the check would compare with numbers
    // left from another row.
    auto count = [](ScriptLibrary& t) {
        t.keptCount = t.f.server.GetEffects().size();
        t.keptKind = t.Part(kWarden)->QueuedAction().kind;
    };
    return {
        {"SetSunLight", "SetSunLight( " + any + ", 1, 1, 1, 1, 1, 1, 1, 1 ) n = 1", evaluated, {}, count},
        {"StartAnimation", "StartAnimation( u, \"walk\" ) n = 1", plain, {}, count},
        {"SetDirectionToObject", "SetDirectionToObject( " + any + " ) n = 1", evaluated, {}, count},
        {"WaitEndAnimation", "WaitEndAnimation( ) n = 1", plain, {}, count},
        {"SetCameraPosition", "SetCameraPosition( 1, 2, " + any + " ) n = 1", evaluated, {}, count},
        {"SetCameraOrientation", "SetCameraOrientation( " + any + " ) n = 1", evaluated, {}, count},
        {"PlayFX", "PlayFX( 100, 60, 0, " + any + ", \"nature\\sluice.wav\" ) n = 1", evaluated, {}, count},
        {"ShowBitmap", "ShowBitmap( " + any + ", \"map.bmp\" ) n = 1", evaluated, {}, count},
        {"ShowCredits", "ShowCredits( \"credits.txt\" ) n = 1", plain, {}, count},
        {"SetPlayerAggression", "SetPlayerAggression( 0, " + any + " ) n = 1", evaluated, {}, count},
        {"SetSpellAggression", "SetSpellAggression( u, " + any + " ) n = 1", evaluated, {}, count},
    };
}

// ---------------------------------------------------------------- unit orders and movement modes

std::vector<Case> OrderCases() {
    // The return type is written out to give a reference to the unit's live action; a plain lambda
    // would deduce a copy.
    auto queued = [](ScriptLibrary& t, int32_t key) -> CUnitAction& { return t.Part(key)->QueuedAction(); };
    // Builds a check for one movement mode of the warden. Stand and Walk both expect kWalk, so
    // their rows first crawl or lie; otherwise the mode the unit already had could pass for the
    // command's work.
    auto mode = [](int32_t wanted) {
        return [wanted](ScriptLibrary& t) { EXPECT_EQ(t.Unit(kWarden)->GetOrderedMoveMode(), wanted); };
    };
    return {
        {"MoveToPoint", "MoveToPoint( u, 130, 61 )",
         [queued](ScriptLibrary& t) {
             // The order mode belongs to the AI and the queued action to the unit's server part.
             // The command has to set both.
             EXPECT_EQ(t.AI(kWarden).GetOrderMode(), CUnitAI::kMoveOrder);
             const CUnitAction& move = queued(t, kWarden);
             EXPECT_EQ(move.kind, CUnitAction::kMove);
             EXPECT_EQ(move.point.x, 130.0f);
             EXPECT_EQ(move.point.y, 61.0f);
             EXPECT_EQ(move.parameter, 0) << "a unit of its own, not a group's";
             EXPECT_EQ(move.walk, 0);
         }},
        {"MoveToObject", "MoveToObject( u, w ) MoveToObject( lurker, GetObject( 9999 ) )",
         [queued](ScriptLibrary& t) {
             const CUnitAction& move = queued(t, kWarden);
             EXPECT_EQ(move.kind, CUnitAction::kMove);
             // The action holds the place where the cutter stands when the order is given. No
             // world step runs in between, so the two positions can be compared exactly.
             EXPECT_EQ(move.point.x, t.Unit(kCutter)->Position().x);
             EXPECT_EQ(move.point.y, t.Unit(kCutter)->Position().y);
             EXPECT_EQ(move.parameter, 0);
             EXPECT_NE(t.AI(kLurker).GetOrderMode(), CUnitAI::kMoveOrder) << "no object, no order";
         }},
        {"RotateTo", "RotateTo( u, 110, 70 )",
         [queued](ScriptLibrary& t) {
             // A turn is filed under the move order too; only the kind of the queued action tells
             // it from a walk.
             EXPECT_EQ(t.AI(kWarden).GetOrderMode(), CUnitAI::kMoveOrder);
             const CUnitAction& turn = queued(t, kWarden);
             EXPECT_EQ(turn.kind, CUnitAction::kTurn);
             EXPECT_EQ(turn.point, CVector(110.0f, 70.0f, 0.0f)) << "toward the point on the ground";
             EXPECT_EQ(turn.second, 0);
         }},
        {"Follow", "Follow( u, w )",
         [](ScriptLibrary& t) {
             // The order keeps the followed unit itself and not a point.
             EXPECT_EQ(t.AI(kWarden).GetOrderMode(), CUnitAI::kFollowOrder);
             EXPECT_EQ(t.AI(kWarden).GetOrderObject(), t.Unit(kCutter));
         }},
        {"Attack", "Attack( u, GetObject( 110 ) ) Attack( w, GetObject( 9999 ) )",
         [](ScriptLibrary& t) {
             EXPECT_EQ(t.AI(kWarden).GetOrderMode(), CUnitAI::kAttackOrder);
             EXPECT_EQ(t.AI(kWarden).GetOrderObject(), t.Unit(kReedman));
             // The second command names an object that does not exist. It must leave the cutter's
             // order alone and also raise no fatal report.
             EXPECT_NE(t.AI(kCutter).GetOrderMode(), CUnitAI::kAttackOrder) << "no target, no order";
         }},
        {"Cast", "Cast( lurker, 145, 100 )",
         [queued](ScriptLibrary& t) {
             EXPECT_EQ(t.AI(kLurker).GetOrderMode(), CUnitAI::kCastOrder);
             const CUnitAction& cast = queued(t, kLurker);
             EXPECT_EQ(cast.parameter, 0) << "spell slot 0";
             // The script gives just x and y, and the height comes from the terrain at that spot.
             // RotateTo differs here, as its point keeps a height of 0.
             EXPECT_EQ(cast.point, CVector(145.0f, 100.0f, t.f.server.GetGroundHeight(145.0f, 100.0f)));
         }},
        // The unit's current setup is applied again: the warden walks the
        // bridge once more.
        {"ResetTarget", "UMClear( u ) ResetTarget( u ) ResetTarget( chest )",
         [](ScriptLibrary& t) {
             // UMClear came first, so a patrol found now can only have come from the setup being
             // applied again. The chest in the last command is no unit and has to be passed over
             // quietly.
             auto* patrol = t.Motivation<CMotivationPatrol>(kWarden, CMotivation::kPatrol);
             ASSERT_NE(patrol, nullptr);
             EXPECT_FALSE(patrol->points.empty());
         }},
        {"Idle", "Idle( w )",
         [](ScriptLibrary& t) {
             // Idle goes further than dropping the order: it empties the list of motivations as
             // well.
             EXPECT_TRUE(t.AI(kCutter).Motivations().empty());
             EXPECT_EQ(t.AI(kCutter).GetOrderMode(), CUnitAI::kNoOrder);
         }},
        {"Crawl", "Crawl( u )", mode(CUnit::kCrawl)},
        {"Stand", "Crawl( u ) Stand( u )", mode(CUnit::kWalk)},
        {"Walk", "Lie( u ) Walk( u )", mode(CUnit::kWalk)},
        {"Run", "Run( u )", mode(CUnit::kRun)},
        {"Lie", "Lie( u )", mode(CUnit::kLie)},
        {"Rest", "Rest( u )",
         [queued](ScriptLibrary& t) { EXPECT_EQ(queued(t, kWarden).kind, CUnitAction::kRest); }},
        {"PlayAnimation", "PlayAnimation( u, \"WALK\" )",
         [queued](ScriptLibrary& t) {
             EXPECT_EQ(queued(t, kWarden).kind, CUnitAction::kPlayOnce) << "the model's walk, by name without case";
             EXPECT_EQ(queued(t, kWarden).second, 0);
         }},
    };
}

// ---------------------------------------------------------------- motivations

std::vector<Case> MotivationCases() {
    using M = CMotivation;
    // Compares the cutter's complete list, order included. Most rows begin with UMClear because
    // the zone gives the cutter motivations of its own. UMSuspection is called twice in its row to
    // show that a repeat adds no second entry.
    auto kinds = [](std::vector<int32_t> wanted) {
        return [wanted](ScriptLibrary& t) { EXPECT_EQ(t.Kinds(kCutter), wanted); };
    };
    return {
        {"UMClear", "UMClear( w )", kinds({})},
        {"UMSentry", "UMClear( w ) UMSentry( w, 90, 80 )",
         [](ScriptLibrary& t) {
             auto* sentry = t.Motivation<CMotivationSentry>(kCutter, M::kSentry);
             ASSERT_NE(sentry, nullptr);
             // The command takes two coordinates, and the post's height is 0.
             EXPECT_EQ(sentry->post, CVector(90.0f, 80.0f, 0.0f));
         }},
        {"UMGuard", "UMClear( w ) UMGuard( w, 90, 80, -1 )",
         [](ScriptLibrary& t) {
             auto* guard = t.Motivation<CMotivationGuard>(kCutter, M::kGuard);
             ASSERT_NE(guard, nullptr);
             EXPECT_EQ(guard->point, CVector(90.0f, 80.0f, 0.0f));
             // With -1 as the radius both the radius and the stay time are taken from the shared
             // AI parameters. UMGuardEx below sets both itself.
             EXPECT_EQ(guard->radius, g_AIParameters.guardRadius) << "a negative radius is the default";
             EXPECT_EQ(guard->stayTime, g_AIParameters.guardStayTime);
         }},
        {"UMGuardEx", "UMClear( w ) UMGuardEx( w, 91, 81, 4, 30 )",
         [](ScriptLibrary& t) {
             auto* guard = t.Motivation<CMotivationGuard>(kCutter, M::kGuard);
             ASSERT_NE(guard, nullptr);
             EXPECT_EQ(guard->radius, 4.0f);
             EXPECT_EQ(guard->stayTime, 30.0f);
         }},
        {"UMPatrol", "UMClear( w ) UMPatrol( w )",
         [](ScriptLibrary& t) {
             auto* patrol = t.Motivation<CMotivationPatrol>(kCutter, M::kPatrol);
             ASSERT_NE(patrol, nullptr);
             // A new patrol has no points; they are added one by one afterwards.
             EXPECT_TRUE(patrol->points.empty());
         }},
        {"UMPatrolAddPoint", "UMClear( w ) UMPatrolAddPoint( w, 1, 1 ) UMPatrol( w ) UMPatrolAddPoint( w, 10, 12 )",
         [](ScriptLibrary& t) {
             auto* patrol = t.Motivation<CMotivationPatrol>(kCutter, M::kPatrol);
             ASSERT_NE(patrol, nullptr);
             // The first UMPatrolAddPoint comes before there is a patrol and is dropped, so just
             // the point ( 10, 12 ) is left.
             ASSERT_EQ(patrol->points.size(), 1u) << "no patrol, no point";
             // Tiles are half a unit wide. 10 falls on tile 20, whose centre is 20.5 * 0.5 =
             // 10.25, and 12 on tile 24, with its centre at 12.25.
             EXPECT_EQ(patrol->points[0].point.x, 10.25f) << "the centre of the half-unit tile";
             EXPECT_EQ(patrol->points[0].point.y, 12.25f);
         }},
        // The turn parameter is the value's 32-bit pattern, as zone files give
        // it for the looks of their setups.
        {"UMPatrolAddPointLook",
         "UMClear( w ) UMPatrol( w ) UMPatrolAddPointLook( w, 1, 1, 1 ) UMPatrolAddPoint( w, 10, 12 )"
         " UMPatrolAddPointLook( w, 1.5, 30, 2 )",
         [](ScriptLibrary& t) {
             auto* patrol = t.Motivation<CMotivationPatrol>(kCutter, M::kPatrol);
             ASSERT_NE(patrol, nullptr);
             // The look given before there was a point is lost. The one given after it belongs to
             // the point added last.
             ASSERT_EQ(patrol->points.size(), 1u);
             ASSERT_EQ(patrol->points[0].steps.size(), 1u) << "no point, no look";
             const CLookStep& look = patrol->points[0].steps[0];
             EXPECT_EQ(look.angle, 1.5f);
             EXPECT_EQ(look.wait, 30.0f);
             // The turn is stored as the bits of the float, not as the number 2. For 2.0 that is
             // 0x40000000, or 1073741824.
             EXPECT_EQ(look.turn, std::bit_cast<int32_t>(2.0f));
             EXPECT_EQ(look.rest, 0);
         }},
        // The walked-to index stays: the route goes on from there.
        {"UMPatrolClear", "UMPatrolClear( u )",
         [](ScriptLibrary& t) {
             auto* patrol = t.Motivation<CMotivationPatrol>(kWarden, M::kPatrol);
             ASSERT_NE(patrol, nullptr);
             EXPECT_TRUE(patrol->points.empty());
             // Clearing removes the points but leaves the index at 2, the value set in `before`.
             // Code that adds points again meets that index and not 0.
             EXPECT_EQ(patrol->index, 2);
         },
         {},
         [](ScriptLibrary& t) {
             auto* patrol = t.Motivation<CMotivationPatrol>(kWarden, M::kPatrol);
             ASSERT_NE(patrol, nullptr);
             // Index 2 is valid only with at least three points, so the setup's route is checked
             // before it is changed.
             ASSERT_GT(patrol->points.size(), 2u) << "the warden's setup";
             patrol->index = 2;
         }},
        {"UMStandard", "UMClear( w ) UMStandard( w )",
         [](ScriptLibrary& t) {
             // The three kinds must come in this order, and the aggression is the plain one
             // without revenge.
             EXPECT_EQ(t.Kinds(kCutter), (std::vector<int32_t>{M::kAggression, M::kSuspection, M::kCorpseWatcher}));
             EXPECT_EQ(t.Motivation<CMotivationAggression>(kCutter, M::kAggression)->revenge, 0);
         }},
        {"UMAggression", "UMClear( w ) UMAggression( w )",
         [](ScriptLibrary& t) {
             auto* aggression = t.Motivation<CMotivationAggression>(kCutter, M::kAggression);
             ASSERT_NE(aggression, nullptr);
             EXPECT_EQ(aggression->revenge, 0);
         }},
        {"UMRevenge", "UMClear( w ) UMRevenge( w )",
         [](ScriptLibrary& t) {
             auto* aggression = t.Motivation<CMotivationAggression>(kCutter, M::kAggression);
             ASSERT_NE(aggression, nullptr);
             // Revenge is no kind of its own. It is the aggression motivation with this field at
             // 1, where UMAggression leaves it at 0.
             EXPECT_EQ(aggression->revenge, 1);
         }},
        {"UMSuspection", "UMClear( w ) UMSuspection( w ) UMSuspection( w )", kinds({M::kSuspection})},
        {"UMCorpseWatcher", "UMClear( w ) UMCorpseWatcher( w )", kinds({M::kCorpseWatcher})},
        {"UMPlayer", "UMStandard( w ) MoveToPoint( w, 95, 85 ) UMPlayer( w )",
         [](ScriptLibrary& t) {
             // Whatever UMStandard had added is replaced by the single player motivation, and the
             // move order given just before is dropped too.
             EXPECT_EQ(t.Kinds(kCutter), (std::vector<int32_t>{M::kPlayer}));
             EXPECT_EQ(t.AI(kCutter).GetOrderMode(), CUnitAI::kNoOrder);
         }},
        {"UMFear", "UMClear( w ) UMFear( w, 0.5 )",
         [](ScriptLibrary& t) {
             auto* fear = t.Motivation<CMotivationFear>(kCutter, M::kFear);
             ASSERT_NE(fear, nullptr);
             EXPECT_EQ(fear->coward, 1);
         }},
        {"UMAg", "UMClear( w ) UMPatrol( w ) UMFear( w, 1 ) UMAg( w, 2.4 )",
         [](ScriptLibrary& t) {
             // The patrol stays in front. The fear that UMFear added earlier now stands behind the
             // aggression, so the command does more than append what is missing.
             EXPECT_EQ(t.Kinds(kCutter),
                       (std::vector<int32_t>{M::kPatrol, M::kAggression, M::kFear, M::kSuspection, M::kCorpseWatcher}));
             // With 2.4 the unit takes revenge and is no coward. UMFear with 0.5 gives coward 1 in
             // the row above.
             EXPECT_EQ(t.Motivation<CMotivationAggression>(kCutter, M::kAggression)->revenge, 1);
             EXPECT_EQ(t.Motivation<CMotivationFear>(kCutter, M::kFear)->coward, 0);
         }},
        {"UMFollow", "UMClear( w ) UMFollow( w, u )",
         [](ScriptLibrary& t) {
             auto* follow = t.Motivation<CMotivationFollow>(kCutter, M::kFollow);
             ASSERT_NE(follow, nullptr);
             // The leader is kept as the unit itself, so the following is not tied to where it
             // stood when the script ran.
             EXPECT_EQ(follow->leader, t.Unit(kWarden));
         }},
        {"Guard", "UMPatrol( w ) MoveToPoint( w, 95, 85 ) Guard( w, 92, 82, -1 )",
         [](ScriptLibrary& t) {
             // Unlike UMGuard, this command needs no UMClear before it: the patrol and the order
             // are swept away, and a full set of five is put in place. Sentry does the same with
             // its own motivation in front.
             EXPECT_EQ(t.Kinds(kCutter), (std::vector<int32_t>{M::kGuard, M::kSuspection, M::kAggression,
                                                                M::kCorpseWatcher, M::kFear}));
             auto* guard = t.Motivation<CMotivationGuard>(kCutter, M::kGuard);
             EXPECT_EQ(guard->point, CVector(92.0f, 82.0f, 0.0f));
             EXPECT_EQ(guard->radius, g_AIParameters.guardRadius);
             EXPECT_EQ(t.AI(kCutter).GetOrderMode(), CUnitAI::kNoOrder);
         }},
        {"Sentry", "UMPatrol( w ) Sentry( w, 92, 82 )",
         [](ScriptLibrary& t) {
             EXPECT_EQ(t.Kinds(kCutter), (std::vector<int32_t>{M::kSentry, M::kSuspection, M::kAggression,
                                                                M::kCorpseWatcher, M::kFear}));
             EXPECT_EQ(t.Motivation<CMotivationSentry>(kCutter, M::kSentry)->post, CVector(92.0f, 82.0f, 0.0f));
         }},
    };
}

// ---------------------------------------------------------------- owners, enemies, damage, places, unit items

std::vector<Case> UnitStateCases(ScriptLibrary& fixture) {
    // RemoveQuestItem takes an item's code, which is known only once the server can create items.
    // This is why the function needs the fixture and must not be called before SetUp.
    const std::string pelt = std::to_string(fixture.ItemCode("reed pelt"));
    // Makes a check for one of the hero's base stats through a pointer to the member. The value
    // must be exactly 2 above what keepStat noted, so the two always belong together in a row.
    auto stat = [](float CUnitStats::*field) {
        return [field](ScriptLibrary& t) { EXPECT_EQ(t.Part(t.heroKey)->Stats().*field, t.kept + 2.0f); };
    };
    auto keepStat = [](float CUnitStats::*field) {
        return [field](ScriptLibrary& t) { t.kept = t.Part(t.heroKey)->Stats().*field; };
    };
    return {
        {"SetPlayer", "SetPlayer( GetObject( 102 ), 2 )",
         [](ScriptLibrary& t) {
             CUnit* hound = t.Unit(kHound);
             EXPECT_EQ(hound->GetPlayerNumber(), 2);
             // Changing the owner has to replace the unit's own enemy mask as well. Otherwise the
             // hound would go on fighting for its old side.
             EXPECT_EQ(static_cast<uint32_t>(hound->GetEnemyMask()), t.f.server.GetRelations().GetHostileMask(2))
                 << "the new player's enemies";
         }},
        {"SetEnemy", "SetEnemy( GetObject( 102 ), 35 )",
         [](ScriptLibrary& t) { EXPECT_NE(t.Unit(kHound)->GetEnemyMask() & (1 << 3), 0) << "player 35 is player 3"; }},
        {"AddUnitUnderControl", "AddUnitUnderControl( 0, GetObject( 102 ) ) AddUnitUnderControl( 7, w )",
         [](ScriptLibrary& t) {
             // The hound gets the player's object and not just a number. For player 7 there is
             // none, and the cutter stays without one.
             EXPECT_EQ(t.Unit(kHound)->GetPlayer(), t.f.Player());
             EXPECT_EQ(t.Unit(kCutter)->GetPlayer(), nullptr) << "no player 7";
         }},
        {"RemoveUnitFromControl", "AddUnitUnderControl( 0, w ) RemoveUnitFromControl( 5, w )",
         [](ScriptLibrary& t) { EXPECT_EQ(t.Unit(kCutter)->GetPlayer(), nullptr) << "the player number is not read"; }},
        {"BlockUnit", "BlockUnit( GetObject( 102 ), 1 ) BlockUnit( w, 1 ) BlockUnit( w, 0 ) n = IsUnitBlocked( GetObject( 102 ) )",
         [](ScriptLibrary& t) {
             // 0x800000 is the flag that BlockUnit sets and clears. The cutter is blocked and
             // freed again, and the script's own IsUnitBlocked must agree with the flag on the
             // hound.
             EXPECT_NE(t.Unit(kHound)->GetFlags() & 0x800000u, 0u);
             EXPECT_EQ(t.Unit(kCutter)->GetFlags() & 0x800000u, 0u);
             EXPECT_EQ(t.Float("n"), 1.0f);
         }},
        {"KillUnit", "KillUnit( GetObject( 110 ) )",
         [](ScriptLibrary& t) {
             // The command alone does not finish the death, which takes a world step. After that
             // the unit may be gone or still lie there dead, and the row accepts either.
             t.WorldStep();
             EXPECT_TRUE(t.Unit(kReedman) == nullptr || t.Unit(kReedman)->IsDead());
         }},
        {"InflictDamage", "InflictDamage( lurker, 5 )",
         [](ScriptLibrary& t) {
             // Only the direction is checked: fewer hit points than before, yet still alive.
             EXPECT_LT(t.Unit(kLurker)->GetServerHitPointRecord()->hitPoints, t.kept);
             EXPECT_FALSE(t.Unit(kLurker)->IsDead());
         },
         {},
         [](ScriptLibrary& t) { t.kept = t.Unit(kLurker)->GetServerHitPointRecord()->hitPoints; }},
        {"SetCP", "MoveToPoint( GetObject( 102 ), 60, 60 ) SetCP( GetObject( 102 ), 70, 72, 0 )",
         [](ScriptLibrary& t) {
             EXPECT_EQ(t.Unit(kHound)->Position(), CVector(70.0f, 72.0f, 0.0f));
             // The same script first orders the hound to walk. Being set down elsewhere must end
             // that walk, or it would set off again from the new place.
             EXPECT_NE(t.Part(kHound)->QueuedAction().kind, CUnitAction::kMove) << "the unit stops";
         }},
        // The object's new place is always marked for the clients, a unit's
        // too (SetCP marks a unit's only when its height changes).
        {"SetCPFast", "SetCPFast( GetObject( 102 ), 75, 72, 0 ) SetCPFast( chest, 105, 71, 0 )",
         [](ScriptLibrary& t) {
             EXPECT_EQ(t.Unit(kHound)->Position(), CVector(75.0f, 72.0f, 0.0f));
             // The bit for the placement aspect shows that the new place is due to be sent to the
             // clients.
             EXPECT_NE(t.Unit(kHound)->GetStateSet().GetSelectedMask() & (1 << CMapObject::kPlacementAspect), 0);
             EXPECT_EQ(dynamic_cast<CMapObject*>(t.f.server.GetObjectByKey(kChest))->Position(),
                       CVector(105.0f, 71.0f, 0.0f));
         },
         {},
         [](ScriptLibrary& t) {
             // The SetCP row has already moved this hound and may have left the mark set. It is
             // flushed first, and the ASSERT makes sure that a mark seen later comes from
             // SetCPFast.
             t.Unit(kHound)->FlushStateDelta();
             ASSERT_EQ(t.Unit(kHound)->GetStateSet().GetSelectedMask() & (1 << CMapObject::kPlacementAspect), 0);
         }},
        {"GiveUnitQuestItem", "GiveUnitQuestItem( lurker, \"drowned lantern\" ) GiveUnitQuestItem( lurker, \"salve flask\" )",
         [](ScriptLibrary& t) {
             const std::vector<CItem*>& backpack = t.Unit(kLurker)->GetBackpack();
             // Two items are offered and one arrives: the salve flask is not a quest item and is
             // refused.
             ASSERT_EQ(backpack.size(), t.keptCount + 1) << "only the quest item";
             EXPECT_EQ(backpack.back()->GetClassId(), kItemQuestClassId);
         },
         {},
         [](ScriptLibrary& t) { t.keptCount = t.Unit(kLurker)->GetBackpack().size(); }},
        {"RemoveQuestItem", "RemoveQuestItem( lurker, " + pelt + " )",
         [](ScriptLibrary& t) { EXPECT_EQ(t.Unit(kLurker)->GetBackpack().size(), t.keptCount - 1); },
         {},
         [](ScriptLibrary& t) { t.keptCount = t.Unit(kLurker)->GetBackpack().size(); }},
        {"GiveUnitSpell", "GiveUnitSpell( lurker, \"Ember Dart\" )",
         [](ScriptLibrary& t) {
             // Slot 0 already holds the lurker's spell from the zone, so the new one goes to slot
             // 1.
             ASSERT_NE(t.Unit(kLurker)->GetSpellItem(1), nullptr) << "the first free slot";
             EXPECT_EQ(t.Unit(kLurker)->GetSpellItem(1)->GetSpell()->GetPrototype()->name, "Ember Dart");
         }},
        {"GiveSkill", "GiveSkill( hero, \"Archery\", 258 ) GiveSkill( hero, \"juggling\", 1 )",
         [](ScriptLibrary& t) {
             // 258 is 0x102, and its low 8 bits are 2, so the skill rises by 2. "juggling" is not
             // a known skill and changes nothing.
             EXPECT_EQ(static_cast<size_t>(t.Part(t.heroKey)->Stats().skills[1]), t.keptCount + 2) << "the low 8 bits of the points";
         },
         {},
         [](ScriptLibrary& t) { t.keptCount = t.Part(t.heroKey)->Stats().skills[1]; }},
        {"GiveStrength", "GiveStrength( hero, 2 )", stat(&CUnitStats::baseStrength), {}, keepStat(&CUnitStats::baseStrength)},
        {"GiveDexterity", "GiveDexterity( hero, 2 )", stat(&CUnitStats::baseDexterity), {},
         keepStat(&CUnitStats::baseDexterity)},
        {"GiveIntelligence", "GiveIntelligence( hero, 2 )", stat(&CUnitStats::baseIntelligence), {},
         keepStat(&CUnitStats::baseIntelligence)},
        {"CastSpellUnit", "CastSpellUnit( \"Ember Dart\", 3, 4, GetObject( 110 ) ) CastSpellUnit( \"Ember Dart\", 3, 4, GetObject( 9999 ) )",
         [](ScriptLibrary& t) {
             // The reed cutter was killed by the KillUnit row of this family. The spell needs the
             // object itself and not a living unit.
             ASSERT_EQ(t.visuals.launches.size(), 1u) << "no target, no spell";
             EXPECT_EQ(t.visuals.launches[0].spell, "Ember Dart");
             EXPECT_EQ(t.visuals.launches[0].target, t.Unit(kReedman));
             // The spell is aimed at where the target is; the numbers 3 and 4 do not show up in
             // the point. A spell cast by a script has no caster.
             EXPECT_EQ(t.visuals.launches[0].point, t.Unit(kReedman)->Position());
             EXPECT_EQ(t.visuals.launches[0].caster, nullptr);
         }},
    };
}

// ---------------------------------------------------------------- the world, its objects and levers

std::vector<Case> WorldCases() {
    return {
        {"SetWind", "SetWind( 0, 1, 0, 5 )",
         [](ScriptLibrary& t) {
             EXPECT_EQ(t.f.server.GetWindDirection(), CVector(0.0f, 1.0f, 0.0f));
             // The script asks for 5 and gets 1. The pending flag below makes the new wind reach
             // the player.
             EXPECT_EQ(t.f.server.GetWindStrength(), 1.0f) << "at most 1";
             EXPECT_NE(t.f.Player()->GetPendingUpdates() & kUpdateWind, 0);
         }},
        {"SetBackGroundColor", "SetBackGroundColor( 255, 128, 0 )",
         [](ScriptLibrary& t) { EXPECT_EQ(t.client.background, 0xffff8000u); }},
        {"RunWorldTime", "FixWorldTime( 6 ) RunWorldTime( 7 )",
         [](ScriptLibrary& t) {
             // The row fixes the clock first, so RunWorldTime has to set the hour and also let the
             // clock go. Fifty steps then move it past 7.
             EXPECT_NEAR(t.f.server.GetHour(), 7.0f, 1e-3f);
             for (int i = 0; i < 50; ++i) t.WorldStep();
             EXPECT_GT(t.f.server.GetHour(), 7.0f) << "the clock runs";
         }},
        {"FixWorldTime", "FixWorldTime( 6 )",
         [](ScriptLibrary& t) {
             for (int i = 0; i < 50; ++i) t.WorldStep();
             EXPECT_NEAR(t.f.server.GetHour(), 6.0f, 1e-3f) << "the clock stands";
         }},
        {"SetWaterLevel", "SetWaterLevel( 4.6, 2, 3.4 )",
         [](ScriptLibrary& t) {
             // The zone may have levels of its own, so the new one is searched for by key: 4.6 is
             // rounded to 5.
             const auto& levels = t.f.server.GetWaterLevels().GetLevels();
             auto it = std::find_if(levels.begin(), levels.end(), [](const auto& level) { return level.key == 5; });
             ASSERT_NE(it, levels.end()) << "the key is rounded";
             EXPECT_EQ(it->stepsLeft, 3);
             // The 3.4 steps become 3, and the change of 2 is spread over them at about 0.667 a
             // step.
             EXPECT_FLOAT_EQ(it->step * 3.0f, 2.0f);
         }},
        {"SetDiplomacy", "SetDiplomacy( 0, 2, -0.1 ) SetDiplomacy( 2, 0, 0.5 ) n = GetDiplomacy( 0, 2 )",
         [](ScriptLibrary& t) {
             // The value -0.1 is stored as relation 2 and read back as -1, so its size is lost.
             // The opposite direction is set apart from it: 0.5 becomes 0 there and leaves the
             // first untouched.
             EXPECT_EQ(t.f.server.GetRelations().GetRelation(0, 2), 2);
             EXPECT_EQ(t.f.server.GetRelations().GetRelation(2, 0), 0);
             EXPECT_EQ(t.Float("n"), -1.0f);
         }},
        {"InvokeAlarm", "InvokeAlarm( 2.7, 5, 6 )",
         [](ScriptLibrary& t) {
             // 2.7 names slot 2. Water levels treat their key differently and round it.
             const SAlarmSlot& alarm = t.f.server.GetAlarm(2);
             EXPECT_EQ(alarm.active, 1) << "the slot is truncated";
             EXPECT_EQ(alarm.x, 5.0f);
             EXPECT_EQ(alarm.y, 6.0f);
         }},
        {"AddMob", "AddMob( \"reedmarsh.mob\" ) AddMob( \"..\\maps\\reedmarsh.mob\" )",
         [](ScriptLibrary& t) { EXPECT_NE(t.f.server.GetObjectByKey(200), nullptr) << "the file's unit joins the zone"; },
         {},
         [](ScriptLibrary& t) { ASSERT_EQ(t.f.server.GetObjectByKey(200), nullptr); }},
        {"CastSpellPoint", "CastSpellPoint( \"Ember Dart\", 1, 2, 10, 20 ) CastSpellPoint( \"No Spell\", 1, 2, 10, 20 )",
         [](ScriptLibrary& t) {
             // The unknown spell launches nothing. The known one has no target, only the point,
             // with a height of 0.
             ASSERT_EQ(t.visuals.launches.size(), 1u);
             EXPECT_EQ(t.visuals.launches[0].target, nullptr);
             EXPECT_EQ(t.visuals.launches[0].point, CVector(10.0f, 20.0f, 0.0f));
         }},
        {"AddUnitToServer", "AddUnitToServer( \"Keeper\", \"Human Hero\", \"\", 95, 70, 0 )",
         [](ScriptLibrary& t) {
             // The new unit is found under the id of its name, as the hero is.
             CUnit* keeper = t.Unit(MakeNameId("Keeper"));
             ASSERT_NE(keeper, nullptr);
             EXPECT_EQ(keeper->Position(), CVector(95.0f, 70.0f, 0.0f));
         }},
        {"RemoveUnitFromServer", "i = GetObject( 111 ) RemoveUnitFromServer( i )",
         [](ScriptLibrary& t) {
             EXPECT_EQ(t.f.server.GetObjectByKey(kReedWarden), nullptr);
             // The variable is cleared along with the object, so scripts that go on holding i read
             // an empty cell and not a removed unit.
             EXPECT_EQ(t.Object("i"), nullptr) << "the script lets it go";
         }},
        {"RemoveObjectFromServer", "RemoveObjectFromServer( chest )",
         [](ScriptLibrary& t) { EXPECT_EQ(t.f.server.GetObjectByKey(kChest), nullptr); }},
        {"HideObject", "HideObject( u, 1 ) HideObject( u, 0 ) HideObject( w, 1 )",
         [](ScriptLibrary& t) {
             // The warden is hidden and shown again, the cutter just hidden. 0x10000 is the flag
             // that HideObject changes.
             EXPECT_EQ(t.Unit(kWarden)->GetFlags() & 0x10000u, 0u);
             EXPECT_NE(t.Unit(kCutter)->GetFlags() & 0x10000u, 0u);
         }},
        {"ActivateTrap", "ActivateTrap( trap, 0 )",
         [](ScriptLibrary& t) {
             EXPECT_FALSE(dynamic_cast<CMagicTrapObject*>(t.f.server.GetObjectByKey(t.trapKey))->GetFlags() &
                          CMagicTrapObject::kArmed);
             // One script cannot show both states, as the check looks at the trap after the tick.
             // So a second one arms it again, and Compile hands the trap to it anew.
             t.Compile("", "ActivateTrap( trap, 1 )");
             t.Process();
             EXPECT_TRUE(dynamic_cast<CMagicTrapObject*>(t.f.server.GetObjectByKey(t.trapKey))->GetFlags() &
                         CMagicTrapObject::kArmed);
         }},
        {"SwitchLeverState", "SwitchLeverState( gate, -1 ) SwitchLeverState( u, 1 )",
         [](ScriptLibrary& t) { EXPECT_EQ(t.Lever("Flood gate")->GetState(), 1) << "a negative state is the next"; }},
        {"SwitchLeverStateEx", "SwitchLeverStateEx( gate, 5, 0 )",
         [](ScriptLibrary& t) { EXPECT_EQ(t.Lever("Flood gate")->GetState(), 1) << "the last state"; }},
        {"EnableLever", "EnableLever( lever, 0 )",
         [](ScriptLibrary& t) {
             EXPECT_EQ(t.Lever("Sluice lever")->IsUsable(), 0);
             t.Compile("", "EnableLever( lever, 1 )");
             t.Process();
             EXPECT_EQ(t.Lever("Sluice lever")->IsUsable(), 1);
         }},
        {"SetScience", "SetScience( lever, 7, 3, 1, 0, 0, 1 )",
         [](ScriptLibrary& t) {
             // The last four numbers are switches for bits 0 to 3. With 1, 0, 0, 1 the mask is 1 +
             // 8 = 9. Before them stand the key, 7, and the level, 3.
             EXPECT_EQ(t.Lever("Sluice lever")->GetLock().mask, 9);
             EXPECT_EQ(t.Lever("Sluice lever")->GetLock().keyId, 7);
             EXPECT_EQ(t.Lever("Sluice lever")->GetLock().level, 3);
         }},
        {"FixItems", "FixItems( )",
         [](ScriptLibrary& t) {
             EXPECT_EQ(t.keptItem->GetDurability(), t.keptItem->GetMaxDurability());
             // Gives back the reference that `before` took, and clears the pointer so that no
             // later row can use it.
             t.keptItem->Release();
             t.keptItem = nullptr;
         },
         {},
         [](ScriptLibrary& t) {
             t.keptItem = t.f.server.CreateItemByName("hatchet.iron");
             ASSERT_NE(t.keptItem, nullptr);
             // The hatchet belongs to no unit and no player. This reference keeps it alive until
             // the check, and it also shows that FixItems reaches items that nobody carries.
             t.keptItem->AddRef();
             t.keptItem->SetDurability(1.0f);
         }},
    };
}

// ---------------------------------------------------------------- players, their items, money and links

std::vector<Case> PlayerCases() {
    // The rows lean on each other: the lantern is the first item, the flask the second, and
    // EraseQuestItem takes the lantern away again. Numbers are cut down to whole ones: 25.9 coins
    // count as 25. GodMode keeps the low 8 bits, so 258 becomes 2.
    return {
        {"GiveQuestItem", "GiveQuestItem( 0, \"drowned lantern\" ) GiveQuestItem( 4, \"drowned lantern\" )",
         [](ScriptLibrary& t) {
             ASSERT_EQ(t.HandedItems().size(), 1u) << "no player 4";
             EXPECT_EQ(t.HandedItems()[0]->GetClassId(), kItemQuestClassId);
         }},
        {"GiveItem", "GiveItem( 0, \"salve flask\" )",
         [](ScriptLibrary& t) { EXPECT_EQ(t.HandedItems().size(), 2u); }},
        // The quest item goes by its quest number.
        {"EraseQuestItem", "n = 1",
         [](ScriptLibrary& t) {
             // The quest number is known only from the item itself. The row's own script is
             // therefore a filler, and the real command is compiled here with the number of the
             // lantern at index 0.
             auto* lantern = dynamic_cast<CItemQuest*>(t.HandedItems()[0]);
             ASSERT_NE(lantern, nullptr);
             t.Compile("", "EraseQuestItem( 0, " + std::to_string(lantern->GetQuestValue()) + " )");
             t.Process();
             ASSERT_EQ(t.HandedItems().size(), 1u);
             // One item is left, and it must be the flask. The lantern's pointer is only compared,
             // never followed, as the item may be gone by now.
             EXPECT_NE(t.HandedItems()[0], lantern);
         }},
        {"GiveMoney", "GiveMoney( 0, 25.9 ) GiveMoney( 3, 25 )",
         [](ScriptLibrary& t) { EXPECT_EQ(t.f.Player()->GetParty().GetMoney(), static_cast<int32_t>(t.kept) + 25); },
         {},
         [](ScriptLibrary& t) { t.kept = static_cast<float>(t.f.Player()->GetParty().GetMoney()); }},
        {"GodMode", "GodMode( 0, 258 )", [](ScriptLibrary& t) { EXPECT_EQ(t.f.Player()->GetGodMode(), 2); }},
        {"PlayMusic", "PlayMusic( 0, \"fen\" )",
         [](ScriptLibrary& t) { EXPECT_TRUE(t.Sent({kMusic, 'f', 'e', 'n', 0})); }},
        {"SendEvent", "SendEvent( 3, 7 )",
         [](ScriptLibrary& t) { EXPECT_TRUE(t.Sent({kServerValue, 0, 7, 0, 0, 0})) << "the value, not the event"; }},
        {"SendStringEvent", "SendStringEvent( 3, \"bell\" )",
         [](ScriptLibrary& t) { EXPECT_TRUE(t.Sent({kCommand, 'b', 'e', 'l', 'l', 0})); }},
        {"PlayCamera", "PlayCamera( \"intro.cam\" ) PlayCamera( \"..\\secret.cam\" )",
         [](ScriptLibrary& t) { EXPECT_EQ(t.client.cameraPaths, (std::vector<std::string>{"intro.cam 1"})); }},
        {"PlayMovie", "PlayMovie( \"intro.bik\" )",
         [](ScriptLibrary& t) { EXPECT_EQ(t.game.movies, (std::vector<std::string>{"cd\\Movies\\intro.bik"})); }},
        {"GSSetVar", "GSSetVar( 0, \"gate\", 3 )",
         [](ScriptLibrary& t) {
             EXPECT_EQ(t.Var("gate"), 3.0f);
             // Checks the packet's kind and the name with its closing zero. The bytes of the value
             // are not looked at.
             EXPECT_TRUE(t.Sent({kPartyVariable, 'g', 'a', 't', 'e', 0}));
         }},
        {"GSSetVarMax", "GSSetVar( 0, \"bell\", 4 ) GSSetVarMax( 0, \"bell\", 2 ) GSSetVarMax( 0, \"horn\", 5 )",
         [](ScriptLibrary& t) {
             // The smaller 2 does not replace 4. "horn" was never set, and so takes the 5.
             EXPECT_EQ(t.Var("bell"), 4.0f);
             EXPECT_EQ(t.Var("horn"), 5.0f);
         }},
        {"GSDelVar", "GSSetVar( 0, \"gone\", 1 ) GSDelVar( 0, \"gone\" )",
         [](ScriptLibrary& t) {
             // Deleting has its own packet kind, so the client is told that the variable is gone
             // and not that it is 0.
             EXPECT_EQ(t.Var("gone"), 0.0f);
             EXPECT_TRUE(t.Sent({kPartyVariableGone, 'g', 'o', 'n', 'e', 0}));
         }},
        // The link closes on it: the family's last row.
        {"LeaveToZone", "LeaveToZone( 0, \"Reedmarsh\", 2.8 )",
         [](ScriptLibrary& t) {
             EXPECT_EQ(t.f.Link()->GetState(), CPlayerServer::kClosed);
             EXPECT_EQ(t.f.Link()->GetZoneChangeName(), "Reedmarsh");
             // 2.8 is cut to 2. Name and value are kept on the link, where they can still be read
             // after it has closed.
             EXPECT_EQ(t.f.Link()->GetZoneChangeValue(), 2);
             while (t.f.clientOwner.channel && t.f.clientOwner.channel->HasMessage()) ASSERT_EQ(t.f.client.Receive(), 1);
             EXPECT_EQ(t.f.clientWorld.zoneRequests, (std::vector<std::string>{"Reedmarsh"})) << "the client is told";
         }},
    };
}

// ---------------------------------------------------------------- effect objects and areas

std::vector<Case> EffectCases() {
    return {
        {"CreatePointLight", "CreatePointLight( 4.4, 40, 60, 2, 6, 255, 128, 0 )",
         [](ScriptLibrary& t) {
             auto* light = t.EffectAt<CEffectPointLight>(CVector(40.0f, 60.0f, 2.0f));
             ASSERT_NE(light, nullptr);
             // The script gives colours from 0 to 255 and the effect stores them from 0 to 1; y is
             // the green part.
             EXPECT_FLOAT_EQ(light->GetColour().y, 128.0f / 255.0f);
             EXPECT_EQ(light->GetRadius(), 6.0f);
             // The id 4.4 is kept as 4. The holder was emptied before the row, so the light takes
             // its first slot.
             EXPECT_EQ(t.Scripts().GetPointLight(0).id, 4);
         }},
        {"MovePointLight", "CreatePointLight( 5, 40, 0, 0, 5, 255, 255, 255 ) MovePointLight( 5, 50, 0, 0, 10, 1 )",
         [](ScriptLibrary& t) {
             // From 40 to 50 in 10 ticks is 1 unit a tick. RunCase's tick brings the light to 41
             // and nine more to 50. It is still there on arrival and disappears in the tick after
             // that.
             ASSERT_NE(t.EffectAt<CEffectPointLight>(CVector(41.0f, 0.0f, 0.0f)), nullptr) << "a tenth in this tick";
             for (int i = 0; i < 9; ++i) t.Process();
             ASSERT_NE(t.EffectAt<CEffectPointLight>(CVector(50.0f, 0.0f, 0.0f)), nullptr);
             t.Process();
             EXPECT_EQ(t.EffectAt<CEffectPointLight>(CVector(50.0f, 0.0f, 0.0f)), nullptr) << "then it goes";
         }},
        {"DeletePointLight", "CreatePointLight( 6, 42, 0, 0, 5, 0, 0, 0 ) DeletePointLight( 6 )",
         [](ScriptLibrary& t) {
             EXPECT_EQ(t.EffectAt<CEffectPointLight>(CVector(42.0f, 0.0f, 0.0f)), nullptr);
             // The slot has to be emptied along with the effect, or later commands for the id
             // would reach a light that is gone.
             EXPECT_TRUE(t.Scripts().GetPointLight(0).light.IsEmpty());
         }},
        {"CreateParticleSource", "CreateParticleSource( -1, 116, 66, 0.5, 1.5, \"bluegas\" ) CreateParticleSource( 3, 1, 1, 1, 1, \"no gas\" )",
         [](ScriptLibrary& t) {
             auto* gas = t.EffectAt<CEffectParticle>(CVector(116.0f, 66.0f, 0.5f));
             ASSERT_NE(gas, nullptr);
             EXPECT_EQ(gas->GetType(), 0x2013) << "the type by name, without case";
             EXPECT_EQ(gas->GetSize(), 1.5f);
             ASSERT_EQ(t.Scripts().GetParticleSources().size(), 1u) << "an unknown type makes nothing";
             // The id -1 given by the script is stored as -2. CreateFXSource treats it in the same
             // way.
             EXPECT_EQ(t.Scripts().GetParticleSources().front().id, -2);
         }},
        {"MoveParticleSource", "CreateParticleSource( 8, 0, 0, 0, 1, \"BlueGas\" ) MoveParticleSource( 8, 8, 0, 0, 4, 1 )",
         [](ScriptLibrary& t) {
             // The way of 8 units takes 4 ticks, 2 at a time: at 2 after RunCase's tick and at 8
             // after three more. One tick later both the effect and the holder's entry are gone.
             ASSERT_NE(t.EffectAt<CEffectParticle>(CVector(2.0f, 0.0f, 0.0f)), nullptr);
             for (int i = 0; i < 3; ++i) t.Process();
             ASSERT_NE(t.EffectAt<CEffectParticle>(CVector(8.0f, 0.0f, 0.0f)), nullptr);
             t.Process();
             EXPECT_EQ(t.EffectAt<CEffectParticle>(CVector(8.0f, 0.0f, 0.0f)), nullptr);
             EXPECT_TRUE(t.Scripts().GetParticleSources().empty());
         }},
        {"DeleteParticleSource", "CreateParticleSource( 9, 3, 3, 0, 1, \"BlueGas\" ) DeleteParticleSource( 9 )",
         [](ScriptLibrary& t) {
             EXPECT_EQ(t.EffectAt<CEffectParticle>(CVector(3.0f, 3.0f, 0.0f)), nullptr);
             EXPECT_TRUE(t.Scripts().GetParticleSources().empty());
         }},
        {"AttachParticleSource", "CreateParticleSource( 9, 4, 4, 0, 1, \"BlueGas\" ) AttachParticleSource( 9, 102.4 )",
         [](ScriptLibrary& t) {
             ASSERT_NE(t.EffectAt<CEffectParticle>(CVector(4.0f, 4.0f, 0.0f)), nullptr);
             // 102.4 stands for key 102, the hound. The source is still found at its own place,
             // since no world step has run.
             EXPECT_EQ(t.EffectAt<CEffectParticle>(CVector(4.0f, 4.0f, 0.0f))->GetCarrier(), kHound);
         }},
        {"AttachParticles", "CreateParticleSource( 9, 5, 5, 0, 1, \"BlueGas\" ) AttachParticles( 9, w )",
         [](ScriptLibrary& t) {
             ASSERT_NE(t.EffectAt<CEffectParticle>(CVector(5.0f, 5.0f, 0.0f)), nullptr);
             // Does the same as the command before, but takes the object itself in place of its
             // key.
             EXPECT_EQ(t.EffectAt<CEffectParticle>(CVector(5.0f, 5.0f, 0.0f))->GetCarrier(), kCutter);
         }},
        {"SetParticleSourceSize", "CreateParticleSource( 9, 6, 6, 0, 1, \"BlueGas\" ) SetParticleSourceSize( 9, 3 )",
         [](ScriptLibrary& t) {
             ASSERT_NE(t.EffectAt<CEffectParticle>(CVector(6.0f, 6.0f, 0.0f)), nullptr);
             EXPECT_EQ(t.EffectAt<CEffectParticle>(CVector(6.0f, 6.0f, 0.0f))->GetSize(), 3.0f);
         }},
        {"CreateFX", "CreateFX( 116, 66, 0, 6, 40, \"nature\\sluice.wav\" )",
         [](ScriptLibrary& t) {
             auto* sound = t.EffectAt<CEffectSound>(CVector(116.0f, 66.0f, 0.0f));
             ASSERT_NE(sound, nullptr);
             EXPECT_EQ(sound->GetSampleName(), "nature\\sluice.wav");
             EXPECT_EQ(sound->GetNear(), 6.0f);
             EXPECT_EQ(sound->GetFar(), 40.0f);
             EXPECT_FALSE(sound->IsLooping()) << "it plays once";
             // A sound that plays once is given to the world and forgotten. CreateFXSource below
             // makes a looping one, which the holder has to keep so that it can be deleted by id.
             EXPECT_TRUE(t.Scripts().GetSoundSources().empty()) << "the holder keeps nothing of it";
         }},
        {"CreateFXSource", "CreateFXSource( -1, 80, 50, 0, 6, 20, \"nature\\frogs1.wav\" )",
         [](ScriptLibrary& t) {
             auto* sound = t.EffectAt<CEffectSound>(CVector(80.0f, 50.0f, 0.0f));
             ASSERT_NE(sound, nullptr);
             EXPECT_TRUE(sound->IsLooping());
             ASSERT_EQ(t.Scripts().GetSoundSources().size(), 1u);
             EXPECT_EQ(t.Scripts().GetSoundSources().front().id, -2);
         }},
        {"CreateRandomizedFXSource", "CreateRandomizedFXSource( 3, 70, 50, 0, 6, 20, 20, 40, 5, \"nature\\frogs2.wav\" )",
         [](ScriptLibrary& t) {
             // Its first sound comes at the end of the tick that made it.
             CEffectSound* sound = nullptr;
             // The place is random, so the sound is looked up by its sample and not by position.
             for (CEffectSound* made : t.Effects<CEffectSound>())
                 if (made->GetSampleName() == "nature\\frogs2.wav") sound = made;
             ASSERT_NE(sound, nullptr);
             // The 5 in the command bounds the distance on each axis, so a corner of the square is
             // allowed too.
             EXPECT_LE(std::fabs(sound->GetPosition().x - 70.0f), 5.0f);
             EXPECT_LE(std::fabs(sound->GetPosition().y - 50.0f), 5.0f);
             // The wait until the next sound is drawn anew between the two limits 20 and 40, both
             // included.
             const int32_t countdown = t.Scripts().GetSoundSources().front().countdown;
             EXPECT_GE(countdown, 20);
             EXPECT_LE(countdown, 40);
         }},
        {"DeleteFXSource", "CreateFXSource( 4, 81, 50, 0, 6, 20, \"nature\\frogs1.wav\" ) DeleteFXSource( 4 )",
         [](ScriptLibrary& t) {
             EXPECT_EQ(t.EffectAt<CEffectSound>(CVector(81.0f, 50.0f, 0.0f)), nullptr);
             EXPECT_TRUE(t.Scripts().GetSoundSources().empty());
         }},
        {"CreateLightning", "CreateLightning( 5, 10, 10, 30, 12, 10, 0, 2 )",
         [](ScriptLibrary& t) {
             ASSERT_EQ(t.Effects<CEffectLightning>().size(), 1u);
             const CEffectLightning& bolt = *t.Effects<CEffectLightning>()[0];
             // After the id come the start point and then the end point, three numbers each, and
             // the strength last.
             EXPECT_EQ(bolt.GetStart(), CVector(10.0f, 10.0f, 30.0f));
             EXPECT_EQ(bolt.GetEnd(), CVector(12.0f, 10.0f, 0.0f));
             EXPECT_EQ(bolt.GetStrength(), 2.0f);
         }},
        {"DeleteLightning", "CreateLightning( 5, 0, 0, 9, 0, 0, 0, 1 ) CreateLightning( 5.7, 0, 0, 9, 0, 0, 0, 1 ) DeleteLightning( 5 )",
         [](ScriptLibrary& t) {
             // 5.7 is cut to 5, so both bolts share one id and go together; had it been rounded to
             // 6, one would remain. The list covers the whole server, so the bolt of the row
             // before must be gone as well.
             EXPECT_TRUE(t.Effects<CEffectLightning>().empty()) << "every lightning of the id";
             EXPECT_TRUE(t.Scripts().GetLightnings().empty());
         }},
        {"AddRectToArea", "AddRectToArea( 1, 0, 0, 10, 10 ) n = IsInArea( 1, 10, 10 ) m = IsInArea( 1, 10.5, 5 )",
         [](ScriptLibrary& t) {
             // The corner ( 10, 10 ) counts as inside. A circle is stricter: in the next row a
             // point at exactly the radius is outside.
             EXPECT_EQ(t.Float("n"), 1.0f) << "the edges are inside";
             EXPECT_EQ(t.Float("m"), 0.0f);
         }},
        {"AddRoundToArea", "AddRoundToArea( 2, 0, 0, 5 ) n = IsInArea( 2, 5, 0 ) m = IsInArea( 2, 4.9, 0 )",
         [](ScriptLibrary& t) {
             EXPECT_EQ(t.Float("n"), 0.0f) << "the circle's edge is outside";
             EXPECT_EQ(t.Float("m"), 1.0f);
         }},
        {"DeleteArea", "AddRectToArea( 3, 0, 0, 1, 1 ) AddRectToArea( 4, 0, 0, 1, 1 ) DeleteArea( 3.4 )"
         " n = IsInArea( 3, 0.5, 0.5 ) m = IsInArea( 4, 0.5, 0.5 )",
         [](ScriptLibrary& t) {
             // 3.4 deletes area 3. Area 4 has the same rectangle and must survive, so areas are
             // matched by id and not by shape.
             EXPECT_EQ(t.Float("n"), 0.0f);
             EXPECT_EQ(t.Float("m"), 1.0f);
         }},
    };
}

// ---------------------------------------------------------------- the campaign's parties and quests

std::vector<Case> PartyCases() {
    // Members are looked up by the id of their name. A missing party gives null just as a missing
    // member does, so the checks need one test for both.
    auto member = [](CParty* party, const char* name) -> CPartyMember* {
        return party ? party->FindMember(MakeNameId(name)) : nullptr;
    };
    auto own = [](ScriptLibrary& t) { return &t.f.Player()->GetParty(); };
    // These rows form a chain. RunCase empties the script holder but not the campaign, so
    // "reserve", Brannock, Aldo and "camp" made by early rows are what the later ones work on.
    return {
        {"CreateParty", "CreateParty( 0, \"reserve\" ) CreateParty( 6, \"nobody\" )",
         [](ScriptLibrary&) {
             ASSERT_EQ(GetCampaign().GetStoredParties().size(), 1u) << "no party for a missing player";
             EXPECT_NE(GetCampaign().FindStoredParty("reserve"), nullptr);
         }},
        {"AddUnitToParty",
         "AddUnitToParty( 0, \"reserve::Brannock\", \"Human Hero\" ) AddUnitToParty( 0, \"Aldo\", \"Human Hero\" )"
         " AddUnitToParty( 0, \"reserve::Ghost\", \"No Such\" )",
         [member, own](ScriptLibrary& t) {
             CParty* reserve = GetCampaign().FindStoredParty("reserve");
             ASSERT_NE(reserve, nullptr);
             // "reserve::" before a name picks the stored party. Ghost names a prototype that does
             // not exist and is not added, so Brannock is alone.
             EXPECT_EQ(reserve->Members().size(), 1u);
             EXPECT_NE(member(reserve, "Brannock"), nullptr);
             EXPECT_NE(member(own(t), "Aldo"), nullptr) << "a name without a party is the player's own";
         }},
        {"RemoveUnitFromParty", "AddUnitToParty( 0, \"Cole\", \"Human Hero\" ) RemoveUnitFromParty( 0, \"Cole\" )",
         [member, own](ScriptLibrary& t) {
             EXPECT_EQ(member(own(t), "Cole"), nullptr);
             // Aldo comes from the row before. He must stay when Cole goes.
             EXPECT_NE(member(own(t), "Aldo"), nullptr);
         }},
        {"CopyStats", "CopyStats( 0, \"Ysolde\", \"reserve::Brannock\" )",
         [member, own](ScriptLibrary& t) {
             CPartyMember* copy = member(GetCampaign().FindStoredParty("reserve"), "Brannock");
             ASSERT_NE(copy, nullptr);
             EXPECT_EQ(copy->stats.baseStrength, member(own(t), "Ysolde")->stats.baseStrength);
             EXPECT_EQ(copy->displayName, "Ysolde the Bold");
             EXPECT_EQ(copy->name, "Brannock") << "the member stays who it is";
         },
         {},
         [member, own](ScriptLibrary& t) {
             CPartyMember* source = member(own(t), "Ysolde");
             ASSERT_NE(source, nullptr);
             // Both members come from the same prototype, so their strength could be equal without
             // any copying. Raising the source first makes the comparison mean something.
             source->stats.baseStrength += 5.0f;
             source->displayName = "Ysolde the Bold";
         }},
        {"CopyItems", "CopyItems( 0, \"Ysolde\", \"Aldo\" )",
         [member, own](ScriptLibrary& t) {
             CPartyMember* copy = member(own(t), "Aldo");
             CPartyMember* source = member(own(t), "Ysolde");
             ASSERT_EQ(copy->quickItems.size(), source->quickItems.size());
             ASSERT_FALSE(copy->quickItems.empty());
             // Different pointers show that each member has an item of its own, so using up one
             // does not touch the other.
             EXPECT_NE(copy->quickItems[0], source->quickItems[0]) << "copies of the items";
             EXPECT_EQ(copy->quickItems[0]->GetCount(), 3) << "with its count";
         },
         {},
         [member, own](ScriptLibrary& t) {
             CItem* flask = t.f.server.CreateItemByName("salve flask");
             ASSERT_NE(flask, nullptr);
             // The count is set on what AddQuickItem returns, as that is the item the member
             // holds. The reference pair below then disposes of the one created here.
             CItem* kept = member(own(t), "Ysolde")->AddQuickItem(flask);
             ASSERT_NE(kept, nullptr);
             kept->SetCount(3);
             flask->AddRef();
             flask->Release();
         }},
        {"CopyLoot", "CreateParty( 0, \"camp\" ) CopyLoot( 0, \"reserve\", \"camp\" )",
         [](ScriptLibrary&) {
             CParty* camp = GetCampaign().FindStoredParty("camp");
             ASSERT_NE(camp, nullptr);
             EXPECT_EQ(camp->Inventory().size(), 1u);
             // The source keeps its goods: the next row adds the same pelt and the same 40 once
             // more.
             EXPECT_EQ(camp->GetMoney(), 40) << "the source's money";
         },
         {},
         [](ScriptLibrary& t) {
             CParty* reserve = GetCampaign().FindStoredParty("reserve");
             ASSERT_NE(reserve, nullptr);
             // The pelt is made by the party's own item manager and not by the server, since the
             // stored party lives in the campaign.
             reserve->AddItem(reserve->GetItemManager()->CreateItem("reed pelt"), true, false);
             reserve->SetMoney(40);
             (void)t;
         }},
        {"AddLoot", "AddLoot( 0, \"reserve\", \"camp\" ) AddLoot( 9, \"reserve\", \"camp\" )",
         [](ScriptLibrary& t) {
             CParty* camp = GetCampaign().FindStoredParty("camp");
             ASSERT_NE(camp, nullptr);
             EXPECT_EQ(camp->Inventory().size(), 1u) << "like items stack";
             // One pelt and 40 coins from CopyLoot plus the same again give 2 and 80. Had the
             // command for player 9 counted too, it would be 3 and 120.
             EXPECT_EQ(camp->Inventory()[0]->GetCount(), 2);
             EXPECT_EQ(camp->GetMoney(), 80) << "added; no player 9";
             (void)t;
         }},
        {"RemoveParty", "RemoveParty( 0, \"camp\" )",
         [](ScriptLibrary& t) {
             for (const CStoredParty* stored : GetCampaign().GetStoredParties()) EXPECT_NE(stored->name, "camp");
             // "reserve" must be left, as the two rows that follow need it.
             EXPECT_EQ(GetCampaign().GetStoredParties().size(), 1u);
             (void)t;
         }},
        {"SetCurrentParty", "SetCurrentParty( 0, \"reserve\" )",
         [](ScriptLibrary& t) {
             // Choosing a party does no more here than note its name. The next row acts on it.
             EXPECT_EQ(GetCampaign().GetLoadName(), "reserve");
             (void)t;
         }},
        // The party chosen above comes back in the player's party's place.
        {"RedeployParty", "RedeployParty( 0 )",
         [own](ScriptLibrary& t) {
             // Ysolde and Aldo are gone: the stored party replaces the player's members and does
             // not join them. Its unit must stand in the world as well.
             ASSERT_EQ(own(t)->Members().size(), 1u);
             EXPECT_EQ(own(t)->Members()[0].name, "Brannock");
             EXPECT_NE(t.f.server.GetObjectByKey(own(t)->Members()[0].unitId), nullptr);
             EXPECT_TRUE(t.Sent({kParty}));
             EXPECT_EQ(t.f.Link()->GetViewPosition().z, -1313.0f);
         }},
        {"QuestComplete", "QuestComplete( 0, \"Q_SLUICE\" ) QuestComplete( 5, \"q_sluice\" )",
         [](ScriptLibrary& t) {
             // Both calls of the row must fail: "Q_SLUICE" differs in case from the quest's name,
             // and there is no player 5. Only then is the right call compiled, so the gain can be
             // put down to it.
             EXPECT_EQ(t.Experience(), t.kept) << "names are exact; no player 5";
             EXPECT_EQ(GetCampaign().GetTraders().front()->restockFlag, 0);
             t.Compile("", "QuestComplete( 0, \"q_sluice\" )");
             t.Process();
             EXPECT_GT(t.Experience(), t.kept);
             EXPECT_EQ(GetCampaign().GetTraders().front()->restockFlag, 1) << "the traders fill up anew";
         },
         {},
         [](ScriptLibrary& t) {
             GetCampaign().CreateDefaultTraders(false);
             ASSERT_FALSE(GetCampaign().GetTraders().empty());
             // The flags are set to 0 first, so a 1 seen later was set by the completed quest.
             for (CTrader* trader : GetCampaign().GetTraders()) trader->restockFlag = 0;
             t.kept = t.Experience();
         }},
        {"RecalcMercBriefings", "RecalcMercBriefings( )",
         [](ScriptLibrary& t) { EXPECT_EQ(t.Var("b.merc1.n11_1"), 1.0f) << "not hired, not turned down"; }},
    };
}

// ---------------------------------------------------------------- quests built by scripts
//
// The quest's scripts are compiled into the holder that finishes it; their
// conditions name the holder's "Heroes" and its loop variable "i". Each
// objective's variable reaches 2 once it is met.

std::vector<Case> QuestCases(ScriptLibrary& fixture) {
    // QObjGetItem wants the item's code, so this family needs a running server as well.
    const std::string flask = std::to_string(fixture.ItemCode("salve flask"));
    // Builds the check for a quest with one objective. The variable's name repeats the quest:
    // "q_b" and ".1" give "q.q_b.q_b.1". It must read 0 before `act` and 2 after it.
    auto done = [](const char* quest, const char* objective, std::function<void(ScriptLibrary&)> act) {
        return [quest, objective, act](ScriptLibrary& t) {
            const std::string name = std::string("q.") + quest + "." + quest + objective;
            // Gives the quest's scripts a second tick with the condition unmet, so an objective
            // that met itself would show up here.
            t.Process();
            EXPECT_EQ(t.Var(name), 0.0f) << "not yet";
            act(t);
            // `act` often just compiles a script. These ticks let that script run and then let the
            // quest's scripts notice the result and set the variable.
            for (int i = 0; i < 3; ++i) t.Process();
            EXPECT_EQ(t.Var(name), 2.0f);
        };
    };
    return {
        {"QStart", "QStart( \"q_a\" ) QFinish( )",
         [](ScriptLibrary& t) {
             // The variable of the quest as a whole has no number at its end. An objective's has
             // one, such as ".1".
             t.Process();
             EXPECT_EQ(t.Var("q.q_a.q_a"), 2.0f) << "a quest without objectives is done at once";
         }},
        {"QObjArea", "AddObject( Heroes, hero ) AddRectToArea( 7, 0, 0, 20, 20 ) QStart( \"q_b\" ) QObjArea( 7.2 ) QFinish( )",
         done("q_b", ".1", [](ScriptLibrary& t) {
             // Sets the hero into the rectangle from ( 0, 0 ) to ( 20, 20 ). Adding the hero to
             // the group a second time does no harm, since a group holds an object once.
             t.Compile("", "SetCP( hero, 10, 10, 0 ) AddObject( Heroes, hero )");
         })},
        {"QObjSeeObject",
         "AddObject( Heroes, hero ) QStart( \"q_c\" ) QObjSeeObject( \"GetObject( 110 )\" ) QFinish( )",
         done("q_c", ".1", [](ScriptLibrary& t) {
             // The reed cutter comes within 7 of the hero.
             const CVector at = t.Unit(t.heroKey)->Position();
             // The place is worked out from where the hero stands now: 3 units along x, well
             // inside the 7. The text form of the numbers is precise enough for that.
             t.Compile("", "SetCP( GetObject( 110 ), " + std::to_string(at.x + 3.0f) + ", " + std::to_string(at.y) +
                               ", 0 )");
         })},
        {"QObjSeeUnit", "QStart( \"q_d\" ) QObjSeeUnit( \"hero\" ) QFinish( )",
         done("q_d", ".1", [](ScriptLibrary& t) { t.f.Tick(); })},
        {"QObjKillUnit", "QStart( \"q_e\" ) QObjKillUnit( \"GetObject( 110 )\" ) QFinish( )",
         done("q_e", ".1", [](ScriptLibrary& t) {
             // The kill takes three stages: this script orders it, the tick runs the script, and
             // the world step completes the death. The ticks in `done` then let the quest see it.
             t.Compile("", "KillUnit( GetObject( 110 ) )");
             t.Process();
             t.WorldStep();
         })},
        {"QObjKillGroup", "AddObject( g, GetObject( 103 ) ) QStart( \"q_f\" ) QObjKillGroup( \"g\" ) QFinish( )",
         done("q_f", ".1", [](ScriptLibrary& t) {
             t.Compile("", "KillUnit( lurker )");
             t.Process();
             t.WorldStep();
         })},
        {"QObjUse", "QStart( \"q_g\" ) QObjUse( \"lever\", 1 ) QFinish( )",
         done("q_g", ".1", [](ScriptLibrary& t) { t.Lever("Sluice lever")->SetState(1, 0); })},
        {"QObjGetItem", "QStart( \"q_h\" ) QObjGetItem( " + flask + " ) QFinish( )",
         done("q_h", ".1", [](ScriptLibrary& t) { t.Compile("", "GiveItem( 0, \"salve flask\" )"); })},
        // Two objectives: the second becomes active when the first is met,
        // and the quest is done after the last.
        {"QFinish", "QStart( \"q_i\" ) QObjUse( \"gate\", 1 ) QObjUse( \"gate\", 0 ) QFinish( )",
         [](ScriptLibrary& t) {
             // Two objectives and the end make three scripts, already there after the first tick.
             EXPECT_EQ(t.Scripts().GetDeclarations().size(), 3u) << "one script per objective, one for the end";
             t.Lever("Flood gate")->SetState(1, 0);
             for (int i = 0; i < 2; ++i) t.Process();
             // With the gate in state 1 the first objective is met and reads 2. The second has
             // become active and reads 1, and the quest itself still stands at 0.
             EXPECT_EQ(t.Var("q.q_i.q_i.1"), 2.0f);
             EXPECT_EQ(t.Var("q.q_i.q_i.2"), 1.0f);
             EXPECT_EQ(t.Var("q.q_i.q_i"), 0.0f);
             // The second objective asks for state 0, so the gate has to go back. Had both
             // objectives been watched from the start, the gate's first state might have met this
             // one too early.
             t.Lever("Flood gate")->SetState(0, 0);
             for (int i = 0; i < 3; ++i) t.Process();
             EXPECT_EQ(t.Var("q.q_i.q_i.2"), 2.0f);
             EXPECT_EQ(t.Var("q.q_i.q_i"), 2.0f);
         }},
    };
}

// ---------------------------------------------------------------- the families

TEST_F(ScriptLibrary, FlowGroupsAndConsole) { RunFamily(FlowCases()); }
TEST_F(ScriptLibrary, CommandsWithoutEffect) { RunFamily(InertCases()); }
TEST_F(ScriptLibrary, UnitOrdersAndMovementModes) { RunFamily(OrderCases()); }
TEST_F(ScriptLibrary, Motivations) { RunFamily(MotivationCases()); }
// The rows are built inside the test body, when SetUp has already made the server that the item
// codes are read from.
TEST_F(ScriptLibrary, OwnersEnemiesDamagePlacesAndUnitItems) { RunFamily(UnitStateCases(*this)); }
TEST_F(ScriptLibrary, WorldObjectsAndLevers) { RunFamily(WorldCases()); }
TEST_F(ScriptLibrary, PlayersItemsMoneyAndVariables) { RunFamily(PlayerCases()); }
TEST_F(ScriptLibrary, EffectObjectsAndAreas) { RunFamily(EffectCases()); }
TEST_F(ScriptLibrary, PartiesAndQuests) { RunFamily(PartyCases()); }
TEST_F(ScriptLibrary, QuestBuilding) { RunFamily(QuestCases(*this)); }

// The families name every command of the vocabulary exactly once.
TEST_F(ScriptLibrary, TheFamiliesCoverEveryCommandOnce) {
    // A multiset keeps repeats, so a command with two rows fails the comparison just as one
    // without a row does.
    std::multiset<std::string> named;
    // The rows are built for their names and none of them is run. A new family has to be added to
    // this list by hand, or its commands will be reported as uncovered.
    for (const auto& family : {FlowCases(), InertCases(), OrderCases(), MotivationCases(), UnitStateCases(*this),
                               WorldCases(), PlayerCases(), EffectCases(), PartyCases(), QuestCases(*this)})
        for (const Case& c : family) named.insert(c.command);
    std::multiset<std::string> commands;
    for (const ScriptVocabularyEntry& entry : GetScriptVocabulary()) {
        // An entry without a name marks the end of the table.
        if (entry.name == nullptr) break;
        // Entries without command parameters are not commands and need no row here.
        if (entry.commandParameters != nullptr) commands.insert(entry.name);
    }
    EXPECT_EQ(named, commands);
}
} // namespace
} // namespace server_testing
