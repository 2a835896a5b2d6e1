/*
 * Lets CShell run in a test without a real window, device or data file. FakeServices owns the log
 * and one fake of each kind; All hands their addresses to the shell, and FakePlatform goes in
 * beside them. A logged call becomes the text prefix.Name, in places followed by arguments, which
 * the test then searches or compares. Plain queries such as IsMinimized, GetFlags or
 * HasActiveScreen, and the message queue calls, leave no entry. Public fields set beforehand steer
 * the answers and so choose the path the shell takes.
 */
#pragma once
// Recording fakes of the shell services and the window layer: every call is
// appended to one shared log so tests can check call order across services.
#include <deque>
#include <string>
#include <vector>

#include "app/shell_platform.h"
#include "app/shell_services.h"

namespace shell_fakes {

using Log = std::vector<std::string>;

// Messages run through an in-memory queue: a test posts input there, and the shell's own posts
// land in the same place, to be taken in order or inspected.
struct FakePlatform : IShellPlatform {
    explicit FakePlatform(Log& l) : log(l) {}
    Log& log;
    bool runningInstance = false;
    bool windowCreated = true;
    bool minimized = false;
    std::deque<platform::Message> queue;

    bool FindRunningInstance() override {
        log.push_back("platform.FindRunningInstance");
        return runningInstance;
    }
    // Only the size is recorded. The entry is written before the answer, so an attempt with
    // windowCreated false shows up too.
    bool CreateMainWindow(const std::string&, int32_t w, int32_t h, bool) override {
        log.push_back("platform.CreateMainWindow " + std::to_string(w) + "x" + std::to_string(h));
        return windowCreated;
    }
    void DestroyMainWindow() override { log.push_back("platform.DestroyMainWindow"); }
    void ShowSystemCursor(bool s) override { log.push_back(s ? "platform.ShowCursor" : "platform.HideCursor"); }
    bool IsMinimized() override { return minimized; }
    void Minimize() override {
        minimized = true;
        log.push_back("platform.Minimize");
    }
    void Restore() override {
        minimized = false;
        log.push_back("platform.Restore");
    }
    bool IsMessageWaiting() override { return !queue.empty(); }
    // An empty queue gives false and leaves out unchanged, so the caller must test the result
    // before reading the message.
    bool TakeMessage(platform::Message& out) override {
        if (queue.empty()) return false;
        out = queue.front();
        queue.pop_front();
        return true;
    }
    void PostMessage(const platform::Message& m) override { queue.push_back(m); }
    // WM_CLOSE queues a WM_DESTROY instead of delivering it at once, so the destroy is seen only
    // on a later TakeMessage. Other messages are just logged by number.
    int64_t DefWindowProc(const platform::Message& m) override {
        log.push_back("platform.DefWindowProc " + std::to_string(m.message));
        if (m.message == platform::WM_CLOSE) queue.push_back({platform::WM_DESTROY, 0, 0});
        return 0;
    }
};

// Works only inside a fake, since it picks up that fake's own log and prefix. The parentheses
// around name matter: a conditional argument such as the one in SetCamera would otherwise be
// split, because + binds tighter than ?:. Starting from std::string lets name be a literal or a
// built string.
#define DM_FAKE_CALL(name) log.push_back(std::string(prefix) + "." + (name))

struct FakeWorldClient : IWorldClientService {
    FakeWorldClient(Log& l) : log(l) {}
    Log& log;
    const char* prefix = "client";
    bool Create() override { DM_FAKE_CALL("Create"); return true; }
    void Destroy() override { DM_FAKE_CALL("Destroy"); }
    // Gives two different entries, so attaching and detaching can be told apart by name: false is
    // logged as client.DetachCamera, which the startup test expects during shutdown.
    void SetCamera(bool a) override { DM_FAKE_CALL(a ? "SetCamera" : "DetachCamera"); }
    void ConnectLocal() override { DM_FAKE_CALL("ConnectLocal"); }
    void ClearSendPartyWithLogin() override { DM_FAKE_CALL("ClearSendPartyWithLogin"); }
    void CreateHitPointNumbers() override { DM_FAKE_CALL("CreateHitPointNumbers"); }
    uint32_t flags = 0x28;
    uint32_t GetFlags() override { return flags; }
    // Clears just the given bits and keeps the rest: from the initial 0x28, ClearFlags(0x08)
    // leaves 0x20. Neither flag call is logged, so a test has to read flags itself.
    void ClearFlags(uint32_t f) override { flags &= ~f; }
};

struct FakeWorldServer : IWorldServerService {
    FakeWorldServer(Log& l) : log(l) {}
    Log& log;
    const char* prefix = "server";
    bool newZoneResult = true;
    std::optional<std::pair<std::string, int>> scriptError;
    bool Create() override { DM_FAKE_CALL("Create"); return true; }
    void Destroy() override { DM_FAKE_CALL("Destroy"); }
    // Both names go into one entry, in argument order. A refused zone is logged as well, since
    // newZoneResult is only looked at afterwards.
    bool NewZone(const std::string& m, const std::string& o) override {
        DM_FAKE_CALL("NewZone " + m + " " + o);
        return newZoneResult;
    }
    void SetRunMode(int mode) override { DM_FAKE_CALL("SetRunMode " + std::to_string(mode)); }
    void SetGameMode(int32_t mode) override { DM_FAKE_CALL("SetGameMode " + std::to_string(mode)); }
    std::optional<std::pair<std::string, int>> LoadScript(const std::string& p) override {
        DM_FAKE_CALL("LoadScript " + p);
        return scriptError;
    }
};

struct FakeCamera : ICameraService {
    FakeCamera(Log& l) : log(l) {}
    Log& log;
    const char* prefix = "camera";
    void Setup(float, float, float) override { DM_FAKE_CALL("Setup"); }
    void SetStartPosition(float, float, float) override { DM_FAKE_CALL("SetStartPosition"); }
};

struct FakeGameFlow : IGameFlowService {
    FakeGameFlow(Log& l) : log(l) {}
    Log& log;
    const char* prefix = "flow";
    void RequestMainMenu() override { DM_FAKE_CALL("RequestMainMenu"); }
    void Execute() override { DM_FAKE_CALL("Execute"); }
    void SetCurrentRequestKind(int k) override { DM_FAKE_CALL("SetCurrentRequestKind " + std::to_string(k)); }
};

struct FakeRenderer : IRendererService {
    FakeRenderer(Log& l) : log(l) {}
    Log& log;
    const char* prefix = "renderer";
    bool flipping = false;
    bool Create(int32_t, int32_t) override { DM_FAKE_CALL("Create"); return true; }
    void Destroy() override { DM_FAKE_CALL("Destroy"); }
    void SetGammaRamp(float b, float c, float g) override {
        (void)b;
        (void)c;
        (void)g;
        DM_FAKE_CALL("SetGammaRamp");
    }
    // Fixed amounts, 33554432, 8388608 and 16777216, give the same result on every machine. All
    // three differ, so a mix-up between the outputs would show.
    void ProbeMemory(uint64_t& v, uint64_t& t, uint64_t& l) override {
        DM_FAKE_CALL("ProbeMemory");
        v = 32u << 20;
        t = 8u << 20;
        l = 16u << 20;
    }
    bool IsFlipping() override { return flipping; }
    void RestoreDisplayMode() override { DM_FAKE_CALL("RestoreDisplayMode"); }
    bool BeginFrame() override { DM_FAKE_CALL("BeginFrame"); return true; }
    void EndFrame() override { DM_FAKE_CALL("EndFrame"); }
    bool Flip() override { DM_FAKE_CALL("Flip"); return true; }
    void FillBlack() override { DM_FAKE_CALL("FillBlack"); }
    void DeleteComposedTextures() override { DM_FAKE_CALL("DeleteComposedTextures"); }
};

struct FakeSound : ISoundService {
    FakeSound(Log& l) : log(l) {}
    Log& log;
    const char* prefix = "sound";
    bool Init(int32_t, int32_t) override { DM_FAKE_CALL("Init"); return true; }
    void OpenStreamTable(const std::string& t, const std::string&) override { DM_FAKE_CALL("OpenStreamTable " + t); }
    void ClearArchives() override { DM_FAKE_CALL("ClearArchives"); }
    void OpenArchive(const std::string& p) override { DM_FAKE_CALL("OpenArchive " + p); }
    void SetVolumes(int32_t sfx, int32_t speech, int32_t streaming) override {
        DM_FAKE_CALL("SetVolumes " + std::to_string(sfx) + " " + std::to_string(speech) + " " +
                     std::to_string(streaming));
    }
    void SetReverseStereo(bool on) override { DM_FAKE_CALL(on ? "SetReverseStereo 1" : "SetReverseStereo 0"); }
    void PauseAll() override { DM_FAKE_CALL("PauseAll"); }
    void ResumeAll() override { DM_FAKE_CALL("ResumeAll"); }
};

struct FakeMovies : IMovieService {
    FakeMovies(Log& l) : log(l) {}
    Log& log;
    const char* prefix = "movies";
    void PlayModal(const std::string& p, bool, bool) override { DM_FAKE_CALL("PlayModal " + p); }
    void ShowLoadingFrame(const std::string& n) override { DM_FAKE_CALL("ShowLoadingFrame " + n); }
};

struct FakeInterface : IInterfaceService {
    FakeInterface(Log& l) : log(l) {}
    Log& log;
    const char* prefix = "ui";
    // True by default, so that PresentFrame draws; false plays the state in which no screen is up.
    bool activeScreen = true;
    bool Create() override { DM_FAKE_CALL("Create"); return true; }
    void Shutdown() override { DM_FAKE_CALL("Shutdown"); }
    bool HasActiveScreen() override { return activeScreen; }
    void Draw() override { DM_FAKE_CALL("Draw"); }
    void DrawOverlays() override { DM_FAKE_CALL("DrawOverlays"); }
    void OnActivate() override { DM_FAKE_CALL("OnActivate"); }
    // Key codes are logged in decimal, so VK_F4, which is 0x73, is found as "ui.OnKeyDown 115".
    // The other two arguments are dropped.
    void OnKeyDown(uint32_t vk, uint32_t, int32_t) override { DM_FAKE_CALL("OnKeyDown " + std::to_string(vk)); }
    void OnKeyUp(uint32_t vk, uint32_t, int32_t) override { DM_FAKE_CALL("OnKeyUp " + std::to_string(vk)); }
    void OnChar(uint32_t c, uint32_t, int32_t) override { DM_FAKE_CALL("OnChar " + std::to_string(c)); }
    void OnMouse(uint32_t m, uint32_t, int32_t x, int32_t y) override {
        DM_FAKE_CALL("OnMouse " + std::to_string(m) + " " + std::to_string(x) + "," + std::to_string(y));
    }
    // The delta is logged as the unsigned value that arrives: a turn of -120 passed on as 16 bits
    // reads 65416. The position is not recorded.
    void OnMouseWheel(uint32_t k, uint32_t d, int32_t, int32_t) override {
        DM_FAKE_CALL("OnMouseWheel " + std::to_string(k) + " " + std::to_string(d));
    }
};

struct FakeCursor : ICursorService {
    FakeCursor(Log& l) : log(l) {}
    Log& log;
    const char* prefix = "cursor";
    void LoadShapes(bool, bool) override { DM_FAKE_CALL("LoadShapes"); }
    void SetVisible(bool v) override { DM_FAKE_CALL(v ? "Show" : "Hide"); }
    void Stop() override { DM_FAKE_CALL("Stop"); }
    void Lock() override { DM_FAKE_CALL("Lock"); }
    void Unlock() override { DM_FAKE_CALL("Unlock"); }
};

struct FakeMouse : IMouseService {
    FakeMouse(Log& l) : log(l) {}
    Log& log;
    const char* prefix = "mouse";
    bool Create() override { DM_FAKE_CALL("Create"); return true; }
    void Release() override { DM_FAKE_CALL("Release"); }
    bool SetAcquired(bool a) override {
        DM_FAKE_CALL(a ? "Acquire" : "Unacquire");
        return true;
    }
};

struct FakeData : IDataService {
    FakeData(Log& l) : log(l) {}
    Log& log;
    const char* prefix = "data";
    void LoadAIParameters(const std::string& p) override { DM_FAKE_CALL("LoadAIParameters " + p); }
    void LoadDatabase(const std::string& w, const std::string& f) override { DM_FAKE_CALL("LoadDatabase " + w + " " + f); }
    void LoadZoneList(const std::string& f) override { DM_FAKE_CALL("LoadZoneList " + f); }
    void RegisterArchiveClasses() override { DM_FAKE_CALL("RegisterArchiveClasses"); }
    // Returns a copy of phrases, which is empty unless a test fills it, and leaves no entry in the
    // log.
    std::vector<std::pair<std::string, std::string>> GetAcknowledgementPhrases() override { return phrases; }
    std::vector<std::pair<std::string, std::string>> phrases;
};

struct FakeNet : INetService {
    FakeNet(Log& l) : log(l) {}
    Log& log;
};

#undef DM_FAKE_CALL

// Keep the object where it was built: the fakes hold references to its log and All gives out
// addresses of its members, so the fakes in a copy would still write to the first object's log.
// The log is declared first, so it is built before the fakes that bind to it and destroyed after
// them.
struct FakeServices {
    Log log;
    FakeWorldClient worldClient{log};
    FakeWorldServer worldServer{log};
    FakeCamera camera{log};
    FakeGameFlow gameFlow{log};
    FakeRenderer renderer{log};
    FakeSound sound{log};
    FakeMovies movies{log};
    FakeInterface interface{log};
    FakeCursor cursor{log};
    FakeMouse mouse{log};
    FakeData data{log};
    FakeNet net{log};
    FakePlatform platform{log};

    // The pointers go in by position, so their order has to follow ShellServices. They are valid
    // only while this object lives, so declare it before the shell. The platform is not among them
    // and is passed to CShell separately.
    ShellServices All() {
        return {&worldClient, &worldServer, &camera, &gameFlow, &renderer, &sound,
                &movies,      &interface,   &cursor, &mouse,    &data,     &net};
    }
    // Compares whole entries, arguments included: "sound.SetVolumes" does not find
    // "sound.SetVolumes 40 70 20". The result says nothing about order or about how often the call
    // was made.
    bool Has(const std::string& call) const {
        for (const auto& c : log)
            if (c == call) return true;
        return false;
    }
};

} // namespace shell_fakes
