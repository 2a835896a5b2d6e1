// The game as a player runs it, measured whole. Each measurement runs the
// real program headless in a child process, on a copy of the demo data with
// settings of its own (movies off, so the intro is skipped; the video
// resolution of the measurement), and sends its figures back through a pipe.
//
// GameFrame/WxH: the busiest scene of the demo zone: a new game whose hero
// has walked into the raiders' camp and fights there, at night (23:00), in
// rain, while a fire ball, an ember dart and a marsh gas cloud are cast at
// the raider. A whole frame is one pass of the main loop as the program runs
// it: the world server's step, the client's update, the sound and the
// interface, then the frame drawn as the shell draws it (the world with its
// effects, the battle display over it, the cursor, the present), so the
// fight goes on while it is measured. The time is per frame; the counters
// give the frames per second, the world steps and client steps taken over
// the measured frames (the run fails when either is missing), and the share
// of each stage of the frame (the run also fails when a spell could not be
// cast at the raider or when no foe was hurt by the measured frame):
//   rasteriser  time inside the software device's clears and draws;
//   lists       the rest of a world frame with every drawing switch off
//               (the camera, collecting and sorting the render lists);
//   terrain     what the sky, ground and water switches add, rasteriser
//               time left out (as for the next two);
//   figures     what the static objects, units and shadows add;
//   particles   what the blended effects add (fog, particles, lightning,
//               rain);
//   step        the world server's step and the client's update (a pass
//               less its drawing);
//   interface   the drawn frame less the world alone: screens, cursor,
//               present;
//   other       what the stages above leave (floating numbers, flushes).
// The stages come from differences of timed runs, so a share of a few
// thousandths is within the noise and can come out slightly below zero.
// The scene's particle effects and drops are counters too, to show it is busy.
//
// StartUpToMainMenu: from the program's start to the first frame that shows
// the main menu with its scene (the time of a fresh process's start-up), the
// mean of five starts.
//
// LongRunMemory: a scripted headless run through the demo zone (a new game,
// walks to the camp and the stream, rain, casts, a save and a load, 1500
// frames; a quick run plays each kind of step in 460 frames); the counters are the child's maximum resident memory and, at its
// end, what holds the resident pages: the heap and other anonymous memory,
// the mapped game archives, the program and its libraries. The run fails
// when the program fails or no spell could be cast.
//
// A quick run (--quick) draws only every 16th frame on the way to the fight,
// measures two frames and two of each stage, and starts the program once.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/camera_service.h"
#include "app/game_program.h"
#include "app/interface_service.h"
#include "app/shell.h"
#include "app/world_client_service.h"
#include "app/world_server_service.h"
#include "bench_main.h"
#include "client/camera.h"
#include "client/world_client.h"
#include "core/random.h"
#include "effects/particle_manager.h"
#include "gfx/d3d_device.h"
#include "platform/crt_rand.h"
#include "platform/d3d/d3d_device.h"
#include "platform/registry_store.h"
#include "rpg/named_items.h"
#include "rpg/unit_base_record.h"
#include "screens/battle_display.h"
#include "screens/main_menu.h"
#include "server/world_server.h"
#include "ui/interface3d.h"
#include "units/unit.h"

namespace fs = std::filesystem;

namespace {

namespace d3d = platform::d3d;
using Clock = std::chrono::steady_clock;

// Time spent inside the software device's pixel work.
int64_t g_deviceNanoseconds = 0;

class CTimedCall {
public:
    CTimedCall() : m_start(Clock::now()) {}
    ~CTimedCall() {
        g_deviceNanoseconds +=
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - m_start).count();
    }
    CTimedCall(const CTimedCall&) = delete;
    CTimedCall& operator=(const CTimedCall&) = delete;

private:
    Clock::time_point m_start;
};

// In front of the software device: the calls that clear or draw pixels are timed.
class TimingDevice final : public d3d::Device {
public:
    explicit TimingDevice(d3d::Device* inner) : m_inner(inner) {}
    d3d::HResult GetCaps(d3d::DeviceDesc* desc) override { return m_inner->GetCaps(desc); }
    d3d::HResult EnumTextureFormats(std::vector<platform::PixelFormat>* formats) override {
        return m_inner->EnumTextureFormats(formats);
    }
    d3d::HResult SetRenderTarget(const d3d::RenderTarget* target) override { return m_inner->SetRenderTarget(target); }
    d3d::HResult SetViewport(const d3d::Viewport& viewport) override { return m_inner->SetViewport(viewport); }
    d3d::HResult GetViewport(d3d::Viewport* viewport) override { return m_inner->GetViewport(viewport); }
    d3d::HResult Clear(uint32_t count, const d3d::ClearRect* rects, uint32_t flags, uint32_t color, float z,
                       uint32_t stencil) override {
        CTimedCall timed;
        return m_inner->Clear(count, rects, flags, color, z, stencil);
    }
    d3d::HResult BeginScene() override { return m_inner->BeginScene(); }
    d3d::HResult EndScene() override {
        CTimedCall timed;
        return m_inner->EndScene();
    }
    d3d::HResult SetRenderState(uint32_t state, uint32_t value) override {
        return m_inner->SetRenderState(state, value);
    }
    d3d::HResult GetRenderState(uint32_t state, uint32_t* value) override {
        return m_inner->GetRenderState(state, value);
    }
    d3d::HResult SetTextureStageState(uint32_t stage, uint32_t state, uint32_t value) override {
        return m_inner->SetTextureStageState(stage, state, value);
    }
    d3d::HResult GetTextureStageState(uint32_t stage, uint32_t state, uint32_t* value) override {
        return m_inner->GetTextureStageState(stage, state, value);
    }
    d3d::HResult SetTexture(uint32_t stage, const d3d::Texture* texture) override {
        return m_inner->SetTexture(stage, texture);
    }
    d3d::HResult GetTexture(uint32_t stage, const d3d::Texture** texture) override {
        return m_inner->GetTexture(stage, texture);
    }
    d3d::HResult BeginStateBlock() override { return m_inner->BeginStateBlock(); }
    d3d::HResult EndStateBlock(uint32_t* handle) override { return m_inner->EndStateBlock(handle); }
    d3d::HResult ApplyStateBlock(uint32_t handle) override { return m_inner->ApplyStateBlock(handle); }
    d3d::HResult CaptureStateBlock(uint32_t handle) override { return m_inner->CaptureStateBlock(handle); }
    d3d::HResult DeleteStateBlock(uint32_t handle) override { return m_inner->DeleteStateBlock(handle); }
    d3d::HResult DrawPrimitive(uint32_t type, uint32_t fvf, const void* vertices, uint32_t vertexCount,
                               uint32_t flags) override {
        CTimedCall timed;
        return m_inner->DrawPrimitive(type, fvf, vertices, vertexCount, flags);
    }
    d3d::HResult DrawIndexedPrimitive(uint32_t type, uint32_t fvf, const void* vertices, uint32_t vertexCount,
                                      const uint16_t* indices, uint32_t indexCount, uint32_t flags) override {
        CTimedCall timed;
        return m_inner->DrawIndexedPrimitive(type, fvf, vertices, vertexCount, indices, indexCount, flags);
    }
    d3d::HResult DrawPrimitiveVB(uint32_t type, d3d::VertexBuffer* buffer, uint32_t startVertex,
                                 uint32_t vertexCount, uint32_t flags) override {
        CTimedCall timed;
        return m_inner->DrawPrimitiveVB(type, buffer, startVertex, vertexCount, flags);
    }
    d3d::HResult DrawIndexedPrimitiveVB(uint32_t type, d3d::VertexBuffer* buffer, uint32_t startVertex,
                                        uint32_t vertexCount, const uint16_t* indices, uint32_t indexCount,
                                        uint32_t flags) override {
        CTimedCall timed;
        return m_inner->DrawIndexedPrimitiveVB(type, buffer, startVertex, vertexCount, indices, indexCount, flags);
    }
    d3d::HResult Load(const d3d::Texture* destination, const d3d::Texture* source) override {
        return m_inner->Load(destination, source);
    }
    d3d::HResult ReadDepth(int32_t x, int32_t y, uint32_t* raw) override { return m_inner->ReadDepth(x, y, raw); }

private:
    d3d::Device* m_inner;
};

// ------------------------------------------------------------ child runs

// The figures a child sends back: one "name value" a line.
using Figures = std::map<std::string, double>;

struct SChild {
    int width = 800;
    int height = 600;
    std::vector<std::string> args;
    std::function<void(CGameProgram&, std::ostream&)> schedule;
};

void PutSetting(platform::RegistryStore& store, const char* name, platform::RegistryValue value) {
    const std::string key = "HKEY_CURRENT_USER\\Software\\Vantor Interactive\\Duskmoor\\General Settings";
    store.CreateKey(key);
    store.SetValue(key, name, std::move(value));
}

// Runs the program in a child on a fresh copy of the demo data; the child's
// figures, with its maximum resident memory ("maxrss_mb") and "exit" (0 when
// the program ended well).
Figures RunChild(const SChild& child) {
    const fs::path folder = fs::temp_directory_path() / ("dm_game_bench_" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "run");
    fs::copy(DM_DEMO_DATA_DIR, folder, fs::copy_options::recursive);
    {
        platform::RegistryStore store(folder / "cfg" / "duskmoor");
        const std::string size = std::to_string(child.width) + "x" + std::to_string(child.height);
        PutSetting(store, "VideoResolution", {platform::RegistryType::kString, {size.begin(), size.end()}});
        PutSetting(store, "Video", {platform::RegistryType::kDword, {0, 0, 0, 0}});
        // The console drives the run: a zone's first tutorial page would stop
        // the world it measures, so the player has the pages switched off.
        const std::string game = "HKEY_CURRENT_USER\\Software\\Vantor Interactive\\Duskmoor\\Game Specific Settings";
        store.CreateKey(game);
        store.SetValue(game, "ShowTutorial", {platform::RegistryType::kDword, {0, 0, 0, 0}});
    }
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return {{"exit", 1}};
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeEnds[0]);
        if (chdir(folder.c_str()) != 0) _exit(2);
        setenv("XDG_CONFIG_HOME", (folder / "cfg").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (folder / "run").c_str(), 1);
        // The program's console lines stay out of the benchmark's report.
        if (!std::freopen("/dev/null", "w", stdout)) _exit(2);
        GetRandom().Reset();
        platform::CrtSrand(1);
        CD3DDevice::SetDeviceWrapper(
            [](d3d::Device* inner) -> std::unique_ptr<d3d::Device> { return std::make_unique<TimingDevice>(inner); });
        std::ostringstream out;
        int code = 0;
        {
            CGameProgram program(ParseGameOptions(child.args));
            child.schedule(program, out);
            code = program.Run();
        }
        const std::string text = out.str();
        if (write(pipeEnds[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) code = 4;
        close(pipeEnds[1]);
        _exit(code == 0 ? 0 : 3);
    }
    close(pipeEnds[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    close(pipeEnds[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    fs::remove_all(folder);
    Figures figures;
    std::istringstream in(text);
    std::string name;
    double value = 0.0;
    while (in >> name >> value) figures[name] = value;
    figures["maxrss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    figures["exit"] = WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0.0 : 1.0;
    return figures;
}

std::vector<std::string> NewGameArgs(long long frames) {
    return {"--headless", "--seed", "1", "--frames", std::to_string(frames), "--console", "1", "moorwalker",
            "--console", "1", "newgame"};
}

// The hero of the local party on the server, and the living unit of another
// side nearest to it.
struct SFighters {
    CUnit* hero = nullptr;
    CUnit* foe = nullptr;
};

SFighters FindFighters(CGameProgram& p) {
    SFighters f;
    auto* display = dynamic_cast<CBattleScreen*>(p.GetInterface()->Root().GetActiveScreen());
    if (!display || display->GetOwnUnits().empty()) return f;
    CWorldServer& server = p.GetWorldServer()->Server();
    const int32_t own = display->GetOwnUnits().front();
    f.hero = dynamic_cast<CUnit*>(server.GetObjectByKey(own));
    if (!f.hero) return f;
    float nearest = 1e9f;
    for (CMapObject* object : p.GetWorldClient()->Client().GetObjects()) {
        auto* unit = dynamic_cast<CUnit*>(object);
        if (!unit || unit->IsDead()) continue;
        bool ours = false;
        for (int32_t key : display->GetOwnUnits()) ours = ours || key == unit->GetKey();
        if (ours) continue;
        auto* onServer = dynamic_cast<CUnit*>(server.GetObjectByKey(unit->GetKey()));
        if (!onServer || onServer->IsDead()) continue;
        const float d = (onServer->Position() - f.hero->Position()).Length();
        if (d < nearest) {
            nearest = d;
            f.foe = onServer;
        }
    }
    return f;
}

// The hero casts the named spell at the foe, as the world server casts a
// hero's completed cast; false when there was no hero, foe or spell.
bool Cast(CGameProgram& p, const char* spellName) {
    const SFighters f = FindFighters(p);
    if (!f.hero || !f.foe) return false;
    CWorldServer& server = p.GetWorldServer()->Server();
    CSpell* spell = MakeNamedSpell(server.GetSpellManager(), spellName);
    if (!spell) return false;
    server.CastSpell(*spell, *f.hero, f.hero->Position(), f.foe, f.foe->Position());
    return true;
}

// The units of other sides than the hero's that are hurt or dead.
int32_t FoesHurt(CGameProgram& p) {
    const SFighters f = FindFighters(p);
    if (!f.hero) return 0;
    int32_t hurt = 0;
    CWorldServer& server = p.GetWorldServer()->Server();
    for (CMapObject* object : p.GetWorldClient()->Client().GetObjects()) {
        auto* unit = dynamic_cast<CUnit*>(server.GetObjectByKey(object->GetKey()));
        if (!unit || unit->GetPlayerNumber() == f.hero->GetPlayerNumber()) continue;
        const CUnitBaseRecord* record = unit->GetServerHitPointRecord();
        if (unit->IsDead() || (record && record->hitPoints < record->maxHitPoints)) ++hurt;
    }
    return hurt;
}

// ------------------------------------------------------------ the frame

constexpr int kFightFrame = 262;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The wall and device seconds of `frames` calls of `draw`.
std::pair<double, double> Measure(int frames, const std::function<void()>& draw) {
    g_deviceNanoseconds = 0;
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < frames; ++i) draw();
    return {Seconds(Clock::now() - start), static_cast<double>(g_deviceNanoseconds) * 1e-9};
}

void MeasureFrame(CGameProgram& p, std::ostream& out) {
    CWorldClient& client = p.GetWorldClient()->Client();
    // The camp at night, seen from above the fight.
    const CVector from(82.0f, 72.0f, 4.0f), to(90.5f, 78.0f, 0.0f);
    p.GetCamera()->Camera().LookFrom(CVector(from.x, from.y, from.z + client.GetGroundHeight(from.x, from.y)),
                                     CVector(to.x, to.y, client.GetGroundHeight(to.x, to.y)));
    CShell& shell = *p.GetShell();
    CWorldServer& server = p.GetWorldServer()->Server();
    IInterfaceWorld& world = p.GetInterface()->Root().GetWorld();
    // A pass of the main loop, as the program runs one: the world steps (the
    // headless run credits one tick a pass), the client follows, the frame
    // is drawn.
    const auto whole = [&shell] { shell.GetMainLoop().IdlePass(); };
    const auto drawn = [&shell] { shell.PresentFrame(true, true); };
    const auto worldAlone = [&world] { world.DrawWorld(); };
    const bool quick = dm_bench::Quick();
    // Warm: textures bound, lists and scratch grown, the ground lit.
    Measure(quick ? 2 : 30, whole);
    // The whole frame for at least three seconds.
    int frames = 0;
    const int32_t serverBefore = server.GetTick();
    const int32_t clientBefore = client.GetTick();
    g_deviceNanoseconds = 0;
    const Clock::time_point start = Clock::now();
    while (quick ? frames < 2 : frames < 60 || Clock::now() - start < std::chrono::seconds(3)) {
        whole();
        ++frames;
    }
    const double wall = Seconds(Clock::now() - start) / frames;
    const double raster = static_cast<double>(g_deviceNanoseconds) * 1e-9 / frames;
    out << "frame_seconds " << wall << "\nframes " << frames << "\nserver_steps " << server.GetTick() - serverBefore
        << "\nclient_steps " << client.GetTick() - clientBefore << '\n';

    // The stages, each from frames with some switches off.
    const int kStageFrames = quick ? 2 : 60;
    const uint32_t all = client.GetFlags();
    const auto cpu = [&](uint32_t off, const std::function<void()>& draw) {
        client.SetFlags(all & ~off);
        Measure(3, draw);
        const auto [w, d] = Measure(kStageFrames, draw);
        client.SetFlags(all);
        return (w - d) / kStageFrames;
    };
    using W = CWorldClient;
    const uint32_t drawing = W::kDrawStatic | W::kDrawUnits | W::kDrawTerrain | W::kDrawShadows | W::kDrawBlended |
                             W::kDrawSky | W::kDrawHitPoints;
    const double frameCpu = cpu(0, whole);
    const double drawnCpu = cpu(0, drawn);
    const double worldCpu = cpu(0, worldAlone);
    const double lists = cpu(drawing, worldAlone);
    const double terrain = worldCpu - cpu(W::kDrawTerrain | W::kDrawSky, worldAlone);
    const double figures = worldCpu - cpu(W::kDrawStatic | W::kDrawUnits | W::kDrawShadows, worldAlone);
    const double particles = worldCpu - cpu(W::kDrawBlended, worldAlone);
    const double step = frameCpu - drawnCpu;
    const double interface = drawnCpu - worldCpu;
    const double total = frameCpu + raster;
    out << "share_rasteriser " << raster / total << "\nshare_lists " << lists / total << "\nshare_terrain "
        << terrain / total << "\nshare_figures " << figures / total << "\nshare_particles " << particles / total
        << "\nshare_step " << step / total << "\nshare_interface " << interface / total << "\nshare_other "
        << (total - raster - lists - terrain - figures - particles - step - interface) / total << '\n';

    // How busy the scene is.
    int64_t live = 0;
    int32_t effects = 0;
    if (auto* manager = dynamic_cast<CParticleManager*>(client.GetParticleManager())) {
        effects = manager->GetParticleCount();
        int32_t found = 0;
        for (int32_t key = 0; key < 100000 && found < effects; ++key)
            if (const CParticle* particle = manager->FindParticle(key)) {
                ++found;
                live += particle->GetLiveCount();
            }
    }
    out << "particle_effects " << effects << "\nparticles " << live << "\nserver_effects "
        << p.GetWorldServer()->Server().GetEffects().size() << "\nfoes_hurt " << FoesHurt(p) << '\n';
}

void GameFrame(benchmark::State& state) {
    SChild child;
    child.width = static_cast<int>(state.range(0));
    child.height = static_cast<int>(state.range(1));
    child.args = NewGameArgs(kFightFrame + 1);
    // A quick run draws few of the frames before the measured one.
    if (dm_bench::Quick()) child.args.insert(child.args.end(), {"--draw-every", "16"});
    for (const auto& [frame, line] : std::vector<std::pair<int, std::string>>{{100, "move 90 78"}, {150, "weather rain"}}) {
        child.args.push_back("--console");
        child.args.push_back(std::to_string(frame));
        child.args.push_back(line);
    }
    child.schedule = [](CGameProgram& program, std::ostream& out) {
        auto casts = std::make_shared<int>(0);
        program.ScheduleAction(220, [](CGameProgram& p) { p.GetWorldClient()->Client().SetTime(23.0f, 0.0f); });
        program.ScheduleAction(236, [casts](CGameProgram& p) { *casts += Cast(p, "Marsh Gas"); });
        program.ScheduleAction(248, [casts](CGameProgram& p) { *casts += Cast(p, "Fire Ball"); });
        program.ScheduleAction(254, [casts](CGameProgram& p) { *casts += Cast(p, "Ember Dart"); });
        program.ScheduleAction(kFightFrame, [&out, casts](CGameProgram& p) {
            out << "casts " << *casts << '\n';
            MeasureFrame(p, out);
        });
    };
    Figures figures;
    for (auto _ : state) {
        figures = RunChild(child);
        state.SetIterationTime(figures["frame_seconds"]);
    }
    if (!dm_bench::Check(state, figures["exit"] == 0.0 && figures["frames"] > 0.0, "the game's run failed")) return;
    // The scene is the fight: the three spells were cast at the raider, and
    // blows or spells have hurt some foe.
    if (!dm_bench::Check(state, figures["casts"] == 3.0,
                         "only " + std::to_string(static_cast<int>(figures["casts"])) + " of the 3 spells were cast"))
        return;
    if (!dm_bench::Check(state, figures["foes_hurt"] >= 1.0, "no foe was hurt: the hero did not fight")) return;
    // The measured passes step the world and the client (a headless pass
    // credits one tick); frames that step nothing would be the drawing of a
    // frozen scene.
    if (!dm_bench::Check(state, figures["server_steps"] >= 1.0 && figures["client_steps"] >= 1.0,
                         "the measured frames did not step the world server and the client"))
        return;
    state.counters["fps"] = figures["frame_seconds"] > 0.0 ? 1.0 / figures["frame_seconds"] : 0.0;
    for (const auto& [name, value] : figures)
        if (name.rfind("share_", 0) == 0 || name == "particles" || name == "particle_effects" ||
            name == "server_effects" || name == "server_steps" || name == "client_steps" || name == "foes_hurt")
            state.counters[name] = value;
}
BENCHMARK(GameFrame)
    ->Args({800, 600})
    ->Args({1024, 768})
    ->ArgNames({"width", "height"})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// ------------------------------------------------------------ start-up

void StartUpToMainMenu(benchmark::State& state) {
    SChild child;
    child.args = {"--headless", "--seed", "1", "--frames", "400"};
    child.schedule = [](CGameProgram& program, std::ostream& out) {
        auto start = std::make_shared<Clock::time_point>(Clock::now());
        auto done = std::make_shared<bool>(false);
        for (int frame = 1; frame < 400; ++frame)
            program.ScheduleAction(frame, [start, done, frame, &out](CGameProgram& p) {
                if (*done || !dynamic_cast<CMainMenuScreen*>(p.GetInterface()->Root().GetActiveScreen()) ||
                    !p.GetWorldClient()->Client().Terrain().IsLoaded())
                    return;
                // The menu shows with this frame's drawing.
                p.GetShell()->PresentFrame(true, true);
                out << "startup_seconds " << Seconds(Clock::now() - *start) << "\nmenu_frame " << frame << '\n';
                *done = true;
                p.GetShell()->GetConsole().ExecuteConsoleCommand("quit");
            });
    };
    double frame = 0.0;
    const int starts = dm_bench::Quick() ? 1 : 5;
    for (auto _ : state) {
        double seconds = 0.0;
        for (int i = 0; i < starts; ++i) {
            Figures figures = RunChild(child);
            if (!dm_bench::Check(state, figures["exit"] == 0.0 && figures["startup_seconds"] > 0.0,
                                 "the main menu did not show"))
                return;
            frame = figures["menu_frame"];
            seconds += figures["startup_seconds"];
        }
        state.SetIterationTime(seconds / starts);
    }
    state.counters["menu_frame"] = frame;
}
BENCHMARK(StartUpToMainMenu)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// ------------------------------------------------------------ memory

// Resident memory by what holds it, in megabytes, from /proc/self/smaps.
void WriteResidentMemory(std::ostream& out) {
    std::ifstream smaps("/proc/self/smaps");
    std::map<std::string, double> groups;
    std::string line, group = "anonymous";
    while (std::getline(smaps, line)) {
        if (line.empty()) continue;
        if (std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < line.find(' ')) {
            // A mapping's head: address range, rights, offset, device, inode, path.
            std::istringstream head(line);
            std::string range, rights, offset, device, inode, path;
            head >> range >> rights >> offset >> device >> inode;
            std::getline(head, path);
            path.erase(0, path.find_first_not_of(' '));
            if (path.empty() || path[0] == '[') group = "anonymous";
            else if (path.find(".so") != std::string::npos) group = "libraries";
            else if (path.find("/bin/") != std::string::npos || path.find("_bench") != std::string::npos)
                group = "program";
            else group = "game_files";
            continue;
        }
        if (line.rfind("Rss:", 0) == 0) groups[group] += std::strtod(line.c_str() + 4, nullptr) / 1024.0;
    }
    for (const auto& [name, mb] : groups) out << "rss_" << name << "_mb " << mb << '\n';
}

void LongRunMemory(benchmark::State& state) {
    // A quick run keeps every kind of step (the walk to the camp, rain and
    // snow, the casts there, a save and a load and a cast after it) with the
    // fewest frames between them, and draws every 16th frame.
    const bool quick = dm_bench::Quick();
    const int frames = quick ? 460 : 1500;
    SChild child;
    child.args = NewGameArgs(frames);
    if (quick) child.args.insert(child.args.end(), {"--draw-every", "16"});
    const std::vector<std::pair<int, std::string>> steps =
        quick ? std::vector<std::pair<int, std::string>>{{100, "move 90 78"}, {150, "weather rain"},
                                                         {320, "savegame memory"}, {360, "loadgame memory"},
                                                         {400, "weather snow"}}
              : std::vector<std::pair<int, std::string>>{{100, "move 90 78"},      {150, "weather rain"},
                                                         {400, "move 116 62"},     {600, "savegame memory"},
                                                         {700, "loadgame memory"}, {900, "move 70 50"},
                                                         {1100, "weather snow"},   {1200, "move 90 78"}};
    for (const auto& [frame, line] : steps) {
        child.args.push_back("--console");
        child.args.push_back(std::to_string(frame));
        child.args.push_back(line);
    }
    const std::vector<int> castFrames = quick ? std::vector<int>{240, 300, 420} : std::vector<int>{240, 300, 1300, 1350};
    child.schedule = [frames, castFrames](CGameProgram& program, std::ostream& out) {
        auto casts = std::make_shared<int>(0);
        program.ScheduleAction(220, [](CGameProgram& p) { p.GetWorldClient()->Client().SetTime(23.0f, 0.0f); });
        for (int frame : castFrames)
            program.ScheduleAction(frame, [casts](CGameProgram& p) {
                *casts += Cast(p, "Fire Ball");
                *casts += Cast(p, "Marsh Gas");
            });
        program.ScheduleAction(frames - 1, [&out, casts](CGameProgram&) {
            out << "casts " << *casts << '\n';
            WriteResidentMemory(out);
        });
    };
    Figures figures;
    for (auto _ : state) figures = RunChild(child);
    if (!dm_bench::Check(state, figures["exit"] == 0.0, "the game's run failed")) return;
    // The casts by the camp find the raiders there.
    if (!dm_bench::Check(state, figures["casts"] >= 4.0, "the casts by the camp found no raider")) return;
    for (const auto& [name, value] : figures)
        if (name.rfind("rss_", 0) == 0 || name == "maxrss_mb") state.counters[name] = value;
}
BENCHMARK(LongRunMemory)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

DM_BENCHMARK_MAIN();
