/*
 * Checks how the game's settings object and the registry store agree: defaults, the stored form of
 * values, and how odd stored values are read. The fixture installs a store on a folder of its own
 * as the process-wide one, which the settings' read and write calls then use without being handed
 * it. Tests either put raw values into that store and read them through a settings object, or
 * write an object and look at the raw values. Whole objects are compared as lists of texts, one
 * for each visited key. The store must be installed before any read or write, and the former one
 * put back before the fixture's is destroyed.
 */
#include "app/game_settings.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/win_registry.h"
#include "net/player_link.h"
#include "platform/registry_store.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kRoot = "HKEY_CURRENT_USER\\Software\\Vantor Interactive\\Duskmoor";

// The folder is named after the running test, so tests of this fixture never see each other's
// values.
class GameSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = testing_support::TestTempDir() /
                ("dm_settings_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Clears what an interrupted run may have left; stale values would break the tests that
        // start from an empty store.
        fs::remove_all(m_dir);
        m_store = std::make_unique<platform::RegistryStore>(m_dir);
        m_previous = platform::SetRegistryStore(m_store.get());
    }
    void TearDown() override {
        // The order matters: the global pointer leaves our store before the store is destroyed,
        // and the folder goes last, once no store of ours works on it.
        platform::SetRegistryStore(m_previous);
        m_store.reset();
        fs::remove_all(m_dir);
    }
    // Writes one value straight into the store, as another program might.
    void Put(const char* section, const char* key, platform::RegistryValue value) {
        std::string path = std::string(kRoot) + "\\" + section;
        ASSERT_TRUE(m_store->CreateKey(path));
        ASSERT_TRUE(m_store->SetValue(path, key, std::move(value)));
    }
    // The bytes are in little-endian order: 300 (0x12C) becomes 2C 01 00 00.
    static platform::RegistryValue Dword(uint32_t v) {
        return {platform::RegistryType::kDword, {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}};
    }
    // The text is held without a terminating zero, so "800x600" is exactly 7 bytes.
    static platform::RegistryValue Text(const std::string& s) {
        return {platform::RegistryType::kString, {s.begin(), s.end()}};
    }
    platform::RegistryValue Get(const char* section, const char* key) {
        platform::RegistryValue v;
        m_store->GetValue(std::string(kRoot) + "\\" + section, key, v);
        return v;
    }

    fs::path m_dir;
    std::unique_ptr<platform::RegistryStore> m_store;
    platform::RegistryStore* m_previous = nullptr;
};

// Every key with its value as a comparable text.
std::vector<std::string> Snapshot(CGameSettings& s) {
    // The visitor hands out untyped field pointers, so the kind alone decides the cast; a kind
    // with its own field type needs its own case here, or it is read as a float.
    std::vector<std::string> out;
    s.VisitKeys([&](const char* section, const char* key, CGameSettings::Kind kind, void* field) {
        std::string value;
        switch (kind) {
        case CGameSettings::Kind::kInt:
        case CGameSettings::Kind::kIntZeroDefault: value = std::to_string(*static_cast<int32_t*>(field)); break;
        case CGameSettings::Kind::kUInt: value = std::to_string(*static_cast<uint32_t*>(field)); break;
        case CGameSettings::Kind::kString: value = *static_cast<std::string*>(field); break;
        // One key covers two fields, so the text is built from the settings object and not from
        // the field pointer.
        case CGameSettings::Kind::kResolution:
            value = std::to_string(s.videoWidth) + "x" + std::to_string(s.videoHeight);
            break;
        case CGameSettings::Kind::kColour:  // compared as the stored 0..255
            value = std::to_string(static_cast<int32_t>(*static_cast<float*>(field) * 255.0f));
            break;
        case CGameSettings::Kind::kDifficulty:
            value = std::to_string(s.currentDifficulty) + "/" + std::to_string(s.storedDifficulty);
            break;
        default: {
            // The remaining kinds are floats, compared by their bit pattern: a decimal text of six
            // places would hide small differences.
            float f = *static_cast<float*>(field);
            uint32_t bits;
            std::memcpy(&bits, &f, 4);
            value = std::to_string(bits);
        }
        }
        out.push_back(std::string(section) + "/" + key + "=" + value);
    });
    return out;
}

TEST_F(GameSettingsTest, DefaultsOfTheTables) {
    CGameSettings s;
    EXPECT_EQ(s.videoWidth, 800);
    EXPECT_EQ(s.videoHeight, 600);
    EXPECT_EQ(s.workPath, ".\\");
    EXPECT_EQ(s.resourcesPath, ".\\res\\");
    EXPECT_EQ(s.shadowLightingFreq, 10000);
    EXPECT_EQ(s.terrainLightingFreq, 1000);
    EXPECT_EQ(s.numberOfFrames, -1);
    EXPECT_EQ(s.cameraFlipXAxis, 1.0f);
    EXPECT_EQ(s.defaultWindForce, 0.4f);
    EXPECT_EQ(s.keyboardLayout, 1033u);
    EXPECT_EQ(s.fontCharSet, "english");
    EXPECT_EQ(s.heroLightR, 1.0f);
    EXPECT_EQ(s.heroLightRadius, 10.0f);
    EXPECT_EQ(s.defaultMapName, "none");
    EXPECT_TRUE(s.masterServerName.empty());
    for (const CCameraShortcut& c : s.cameraShortcuts) {
        EXPECT_EQ(c.distance, 30.0f);
        EXPECT_EQ(c.axisZ, 1.0f);
        EXPECT_EQ(c.pitch, 45.0f);
    }
    size_t keys = 0;
    std::vector<std::string> network;
    s.VisitKeys([&](const char* section, const char* key, CGameSettings::Kind, void*) {
        ++keys;
        if (std::string(section) == "Network Settings") network.push_back(key);
    });
    // 118 keys and 4 camera shortcuts of 6, then the login password and the
    // console's unlock word.
    EXPECT_EQ(keys, 144u);
    EXPECT_EQ(s.consoleUnlockWord, "moorwalker");
    // The login password's default is the text every client has sent. A
    // fresh settings folder names no player: there is no login name key.
    EXPECT_EQ(s.loginPassword, LinkCredentials{}.password);
    // Comparing whole lists also fixes the order in which the keys are visited.
    EXPECT_EQ(network, (std::vector<std::string>{"Master Server Name", "Login Password"}));
}

TEST_F(GameSettingsTest, AnEmptyStoreKeepsTheDefaultsAndWritingCreatesEverySection) {
    CGameSettings defaults;
    CGameSettings s;
    ASSERT_TRUE(s.ReadRegistry());
    EXPECT_EQ(Snapshot(s), Snapshot(defaults));
    ASSERT_TRUE(s.WriteRegistry());

    std::vector<std::string> sections;
    ASSERT_TRUE(m_store->EnumSubKeys(kRoot, sections));
    EXPECT_EQ(sections, (std::vector<std::string>{"Camera Settings", "Game Specific Settings", "General Settings",
                                                  "Network Settings", "Path Settings", "Shadow Settings",
                                                  "Statistics Output Settings", "Terrain Settings"}));
    // The value kinds as stored.
    EXPECT_EQ(Get("General Settings", "VideoResolution"), Text("800x600"));
    EXPECT_EQ(Get("General Settings", "FullScreen"), Dword(1));
    // The default of -1 is stored as its two's complement bits.
    EXPECT_EQ(Get("Statistics Output Settings", "NumberOfFrames"), Dword(0xFFFFFFFF));
    EXPECT_EQ(Get("Terrain Settings", "LOD1").type, platform::RegistryType::kBinary);
    // These bytes are 0x42200000 in little-endian order, the float 40.0.
    EXPECT_EQ(Get("Terrain Settings", "LOD1").data, (std::vector<uint8_t>{0x00, 0x00, 0x20, 0x42}));
    // A flip is held as a factor but stored as a flag: 1.0 becomes 0, and -1.0 becomes 1.
    EXPECT_EQ(Get("Camera Settings", "CameraFlipXAxis"), Dword(0));
    EXPECT_EQ(Get("Game Specific Settings", "Hero Light G"), Dword(236));
    EXPECT_EQ(Get("Game Specific Settings", "Hero Light B"), Dword(170));
    EXPECT_EQ(Get("Game Specific Settings", "Quest Light R"), Dword(200));
    EXPECT_EQ(Get("Game Specific Settings", "Hero Light Radius"), Dword(10));
    EXPECT_EQ(Get("Network Settings", "Master Server Name"), Text(""));
    // Two sections use the same key name for different fields, so only the section tells 10000
    // from 1000.
    EXPECT_EQ(Get("Shadow Settings", "LightingFreq"), Dword(10000));
    EXPECT_EQ(Get("Terrain Settings", "LightingFreq"), Dword(1000));

    // Read back in a new process: every key equal.
    platform::RegistryStore* installed = platform::SetRegistryStore(nullptr);
    // The first store stays alive while a second one opens the same folder, so its values have to
    // be on disk by now.
    m_store->Flush();
    platform::RegistryStore restarted(m_dir);
    platform::SetRegistryStore(&restarted);
    CGameSettings again;
    // Moved off their defaults first, so that equality afterwards proves the values came from the
    // store.
    again.videoWidth = 1;
    again.heroLightG = 0.0f;
    ASSERT_TRUE(again.ReadRegistry());
    EXPECT_EQ(Snapshot(again), Snapshot(defaults));
    // The second store is a local of this test and must not stay installed after its end.
    platform::SetRegistryStore(installed);
}

TEST_F(GameSettingsTest, ChangedValuesRoundTrip) {
    CGameSettings s;
    s.workPath = "C:\\Games\\";
    s.videoWidth = 1280;
    s.videoHeight = 1024;
    s.videoColorDepthInBits = 32;
    s.brightness = -0.25f;
    s.cameraFlipYAxis = -1.0f;
    s.cameraShortcuts[2] = {12.5f, 0.5f, -0.5f, 0.0f, 1.5f, 60.0f};
    // A whole step of the 0..255 scale, which the stored integer can hold.
    s.questLightB = 17.0f / 255.0f;
    s.heroLightRadius = 7.0f;
    // Only the stored level is changed here; after reading, both levels are 2, so the two
    // snapshots may differ in this key and the loop below leaves it out.
    s.storedDifficulty = 2;
    s.masterServerName = "master.example";
    s.numberOfFrames = 500;
    ASSERT_TRUE(s.WriteRegistry());
    CGameSettings back;
    ASSERT_TRUE(back.ReadRegistry());
    std::vector<std::string> a = Snapshot(s), b = Snapshot(back);
    // The current difficulty follows the stored one on reading.
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].find("Difficulty Level") == std::string::npos) {
            EXPECT_EQ(a[i], b[i]);
        }
    }
    EXPECT_EQ(back.currentDifficulty, 2);
    EXPECT_EQ(back.storedDifficulty, 2);
    EXPECT_EQ(back.cameraFlipYAxis, -1.0f);
}

TEST_F(GameSettingsTest, StoredValuesAreInterpreted) {
    Put("General Settings", "VideoResolution", Text("1024x768"));
    // Any nonzero flag means flipped: 5 reads as -1.0 and is written back as 1.
    Put("Camera Settings", "CameraFlipXAxis", Dword(5));
    // Above the colour scale on purpose: 300 / 255 gives about 1.176, and writing gives 300 again.
    Put("Game Specific Settings", "Hero Light R", Dword(300));
    // A value of the wrong type or size is passed over and the field keeps its default, here 40
    // for LOD1 and 75 for LOD2.
    Put("Terrain Settings", "LOD1", Dword(7));                      // float stored as DWORD
    Put("Terrain Settings", "LOD2", {platform::RegistryType::kBinary, {1, 2}});  // wrong size
    Put("General Settings", "Joystick", Dword(3));
    Put("Game Specific Settings", "Difficulty Level", Dword(1));
    Put("Path Settings", "Work path", Dword(1));                    // string stored as DWORD
    CGameSettings s;
    s.joystick = 9;
    ASSERT_TRUE(s.ReadRegistry());
    EXPECT_EQ(s.videoWidth, 1024);
    EXPECT_EQ(s.videoHeight, 768);
    EXPECT_EQ(s.cameraFlipXAxis, -1.0f);
    EXPECT_NEAR(s.heroLightR, 1.176f, 0.001f);
    EXPECT_EQ(s.lod1, 40.0f);
    EXPECT_EQ(s.lod2, 75.0f);
    EXPECT_EQ(s.joystick, 3);
    EXPECT_EQ(s.currentDifficulty, 1);
    EXPECT_EQ(s.storedDifficulty, 1);
    EXPECT_EQ(s.workPath, ".\\");

    ASSERT_TRUE(s.WriteRegistry());
    EXPECT_EQ(Get("Camera Settings", "CameraFlipXAxis"), Dword(1));
    EXPECT_EQ(Get("Game Specific Settings", "Hero Light R"), Dword(300));  // no clamping
}

TEST_F(GameSettingsTest, ResolutionTexts) {
    struct Case {
        const char* stored;
        int32_t width, height;
    } cases[] = {
        {"1024x768", 1024, 768},
        {"640", 800, 600},       // no x: unchanged
        {"abcx480", 0, 480},     // a malformed half gives 0
        {"1600x1200x9", 1600, 1200},
    };
    for (const Case& c : cases) {
        Put("General Settings", "VideoResolution", Text(c.stored));
        // A fresh object for each case starts at 800 x 600, which is what "640" must leave in
        // place; the store is shared, and each Put replaces the text before it.
        CGameSettings s;
        ASSERT_TRUE(s.ReadRegistry());
        EXPECT_EQ(s.videoWidth, c.width) << c.stored;
        EXPECT_EQ(s.videoHeight, c.height) << c.stored;
    }
}

// With nothing stored, reading resets this field to 0 and does not keep the 4 set beforehand.
TEST_F(GameSettingsTest, JoystickReadsWithDefaultZero) {
    CGameSettings s;
    s.joystick = 4;
    ASSERT_TRUE(s.ReadRegistry());
    EXPECT_EQ(s.joystick, 0);
}

} // namespace
