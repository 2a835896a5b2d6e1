#pragma once
// A client world made over the demo data's text packs, with recording forms
// of the members other subsystems build (terrain, sound, music, interface
// root, weather) and a unit client part that records its fade-in.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "client/client_settings.h"
#include "client/world_client.h"
#include "core/client_specific_manager.h"
#include "gfx/client_services.h"
#include "support/temp_dir.h"
#include "units/unit.h"
#include "units/unit_fixtures.h"
#include "world/map_object_client.h"
#include "world/object3d_client.h"
#include "world/map_object_manager.h"
#include "world/world_settings.h"

namespace client_testing {

struct Recorder {
    std::vector<std::string> commands;
    std::vector<int32_t> musicReleases;  // the segment counts at which the hold went
    std::vector<int32_t> volumes;
    std::vector<std::string> maps;  // the map packs the terrain was asked to load
    std::string unloadable;         // a map pack the terrain fails to load (its name ends so)
    int32_t relights = 0;           // how often the whole ground was lit again
    int32_t screens = 0;
    int32_t weather = IClientWeather::kNone;
    std::vector<std::string> passes;  // what the frame drew, in order
    // Items notices: the keys handed over, the counter's change and the flag.
    struct Items {
        std::vector<int32_t> keys;
        int32_t counterChange = 0;
        int32_t flag = 0;
    };
    std::vector<Items> items;
    // Units that joined the local player (true) or left it (false), by key.
    std::vector<std::pair<int32_t, bool>> ownUnits;
    // The water levels the terrain was given: material, level.
    std::vector<std::pair<int32_t, float>> waterLevels;
};

// A terrain of a given size whose ground height names the point it was asked
// for (1000 x + y), with water of a fixed depth.
class FakeTerrain : public IClientTerrain {
public:
    FakeTerrain(float width, float height, Recorder* recorder = nullptr, bool loaded = false)
        : m_width(width), m_height(height), m_recorder(recorder), m_loaded(loaded) {}
    bool IsLoaded() const override { return m_loaded; }
    int DrawGround(CVisualizator*) override {
        if (m_recorder) m_recorder->passes.push_back("ground");
        return 1;
    }
    int DrawWater(CVisualizator*) override {
        if (m_recorder) m_recorder->passes.push_back("water");
        return 1;
    }
    int LoadMap(const std::string& pack, const std::string&, bool) override {
        if (!m_recorder) return 1;
        m_recorder->maps.push_back(pack);
        const std::string& bad = m_recorder->unloadable;
        return bad.empty() || pack.size() < bad.size() || pack.compare(pack.size() - bad.size(), bad.size(), bad) != 0;
    }
    void Relight(const CVector&, const float (&)[4], const float (&)[4]) override {
        if (m_recorder) ++m_recorder->relights;
    }
    void SetMaterialLevel(int32_t material, float level) override {
        if (m_recorder) m_recorder->waterLevels.emplace_back(material, level);
    }
    float GetWidth() const override { return m_width; }
    float GetHeight() const override { return m_height; }
    float GetGroundHeight(float x, float y, int32_t) const override { return 1000.0f * x + y; }
    void GetGroundAndDepth(float x, float y, float& ground, float& depth) const override {
        ground = GetGroundHeight(x, y, 0);
        depth = 0.5f;
    }

private:
    float m_width, m_height;
    Recorder* m_recorder;
    bool m_loaded;
};


class RecordingInterface : public IClientInterface {
public:
    explicit RecordingInterface(Recorder& r) : m_r(r) {}
    void HandleCommand(const std::string& command) override { m_r.commands.push_back(command); }
    int32_t GetScreenCount() const override { return m_r.screens; }
    void ItemsReceived(const std::vector<CGameObject*>& items, int32_t counterChange, int32_t flag) override {
        Recorder::Items notice{{}, counterChange, flag};
        for (const CGameObject* item : items) notice.keys.push_back(item->GetKey());
        m_r.items.push_back(notice);
    }
    void UnitJoined(CGameObject* unit) override { m_r.ownUnits.emplace_back(unit->GetKey(), true); }
    void UnitLeft(CGameObject* unit) override { m_r.ownUnits.emplace_back(unit->GetKey(), false); }

private:
    Recorder& m_r;
};

// A figure part drawn this frame over a screen rectangle.
class DrawnPart : public world_test::FakeFigure {
public:
    DrawnPart(const char* name, platform::Rect rect) : FakeFigure(name), m_rect(rect) {
        SetFlags(CObject3DClientSpecific::kFigureOnScreen);
    }
    platform::Rect GetScreenRect() const override { return m_rect; }

private:
    platform::Rect m_rect;
};

// The client world, counting its texture cache trims.
class TestClient : public CWorldClient {
public:
    int trims = 0;

protected:
    void TrimTextureCache() override { ++trims; }
};

// The unit client part that records its fade-in.
class FadingPart : public unit_testing::FakeUnitPart {
public:
    FadingPart() : FakeUnitPart(kClientClassId) {}
    void StartFadeIn() override { ++fadeIns; }
    int fadeIns = 0;
};

inline CGameObject* MakeFadingPart() { return new FadingPart; }

class ClientTest : public unit_testing::UnitTest {
protected:
    void SetUp() override {
        UnitTest::SetUp();
        m_saved = WorldSettings();
        work = testing_support::TestTempDir() / "client_work";
        std::filesystem::create_directories(work / "config");
        WorldSettings().workPath = work.string() + "/";
        WorldSettings().resourcesPath = std::string(DM_DEMO_DATA_DIR) + "/res/";
        RegisterWorldClientParts();
        m_previousPart = CClientSpecificManager::RegisterPartFactory(CClientSpecificManager::kUnitPart, &MakeFadingPart);
        Recorder* r = &recorder;
        SWorldClientMakers makers;
        makers.terrain = [this, r] {
            return std::make_unique<FakeTerrain>(terrainWidth, terrainHeight, r, terrainLoaded);
        };
        makers.music = [this, r] {
            struct Music : IClientMusic {
                Music(Recorder& rec, const CWorldClient& c) : m_rec(rec), m_c(c) {}
                void ReleaseStartHold() override { m_rec.musicReleases.push_back(m_c.GetSegmentCount()); }
                Recorder& m_rec;
                const CWorldClient& m_c;
            };
            return std::make_unique<Music>(*r, client);
        };
        makers.sound = [r] {
            struct Sound : IClientSoundManager {
                explicit Sound(Recorder& rec) : m_rec(rec) {}
                void SetSFXVolume(int32_t v) override { m_rec.volumes.push_back(v); }
                void SetSpeechVolume(int32_t v) override { m_rec.volumes.push_back(v); }
                void SetStreamVolume(int32_t v) override { m_rec.volumes.push_back(v); }
                Recorder& m_rec;
            };
            return std::make_unique<Sound>(*r);
        };
        makers.weather = [r] {
            struct Weather : IClientWeather {
                explicit Weather(Recorder& rec) : m_rec(rec) {}
                int32_t GetKind() const override { return m_rec.weather; }
                Recorder& m_rec;
            };
            return std::make_unique<Weather>(*r);
        };
        makers.particles = [this] {
            struct Particles : IClientParticles {
                explicit Particles(IParticleManager*& m) : m_manager(m) {}
                IParticleManager* GetManager() override { return m_manager; }
                IParticleManager*& m_manager;
            };
            return std::make_unique<Particles>(particleManager);
        };
        CWorldClient::SetMakers(makers);
    }
    void TearDown() override {
        client.Destroy();
        CWorldClient::SetMakers({});
        CClientSpecificManager::RegisterPartFactory(CClientSpecificManager::kUnitPart, m_previousPart);
        WorldSettings() = m_saved;
        UnitTest::TearDown();
    }

    void Create() {
        ASSERT_EQ(client.Create(), 1);
        client.SetInterface(&interface);
    }
    // A lighting file of the config folder.
    void WriteConfig(const std::string& name, const std::string& text) {
        std::ofstream(work / "config" / name) << text;
    }
    // A unit of the client's map-object manager (the client world's reference
    // is its only one once it was added).
    CUnit* MakeUnit(int32_t key, const CVector& at = CVector(20.0f, 20.0f, 0.0f)) {
        auto* unit = dynamic_cast<CUnit*>(client.GetMapObjectManager()->RegisterInstant(CUnit::kHuman, key));
        if (unit) unit->Position() = at;
        return unit;
    }

    std::filesystem::path work;
    float terrainWidth = 256.0f;
    float terrainHeight = 128.0f;
    // Whether the terrain says a zone's ground is loaded.
    bool terrainLoaded = false;
    Recorder recorder;
    // The particle manager the client's particles answer (none: null).
    IParticleManager* particleManager = nullptr;
    RecordingInterface interface{recorder};
    TestClient client;

private:
    CWorldSettings m_saved;
    CClientSpecificManager::PartFactory m_previousPart = nullptr;
};

} // namespace client_testing
