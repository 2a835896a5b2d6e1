/*
 * Tests a registry-like store of keys and typed values that is kept in one file in a folder. A
 * test typically fills a store, lets it go out of scope and opens another on the same folder, so
 * that what the second one knows can only have come from the file. Damaged files are part of the
 * contract too: loading must cope, keep the old content under another name and leave a warning to
 * be taken.
 */
#include "platform/registry_store.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include <stdlib.h>

#include <filesystem>
#include <random>
#include <string>

#include "platform/file.h"

namespace fs = std::filesystem;
using namespace platform;

namespace {

class RegistryStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = testing_support::TestTempDir() /
                ("dm_regstore_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // The folder is only removed, not created: a store must be able to start without one.
        fs::remove_all(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    static RegistryValue Dword(uint32_t v) {
        // A number is stored as four bytes, lowest first, so 7 becomes 7, 0, 0, 0.
        return {RegistryType::kDword, {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}};
    }
    static RegistryValue Text(const std::string& s) { return {RegistryType::kString, {s.begin(), s.end()}}; }

    fs::path m_dir;
};

TEST_F(RegistryStoreTest, ValuesSurviveARestart) {
    // These characters would break a naive text format: a quote, a backslash, a line end, control
    // characters and a byte above 0x7F.
    const std::string odd = "quote\" back\\ line\n tab\t ctl\x01 high\xE9";
    {
        RegistryStore store(m_dir);
        ASSERT_TRUE(store.CreateKey("HKEY_CURRENT_USER\\Software\\Game\\General"));
        ASSERT_TRUE(store.SetValue("HKEY_CURRENT_USER\\Software\\Game\\General", "Width", Dword(0xFFFFFFFF)));
        ASSERT_TRUE(store.SetValue("HKEY_CURRENT_USER\\Software\\Game\\General", "Name", Text(odd)));
        ASSERT_TRUE(store.SetValue("HKEY_CURRENT_USER\\Software\\Game\\General", "Bin",
                                   {RegistryType::kBinary, {0x00, 0x00, 0x80, 0x3F}}));
        ASSERT_TRUE(store.SetValue("HKEY_CURRENT_USER\\Software\\Game\\General", "Empty", {RegistryType::kBinary, {}}));
        // A key without values must be written as well, or it would be gone after the restart.
        ASSERT_TRUE(store.CreateKey("HKEY_CURRENT_USER\\Software\\Game\\Bare"));
    }
    ASSERT_TRUE(fs::exists(m_dir / RegistryStore::kFileName));
    RegistryStore again(m_dir);
    RegistryValue v;
    // Paths and names ignore case.
    ASSERT_TRUE(again.GetValue("hkey_current_user\\software\\GAME\\general", "WIDTH", v));
    EXPECT_EQ(v, Dword(0xFFFFFFFF));
    ASSERT_TRUE(again.GetValue("HKEY_CURRENT_USER\\Software\\Game\\General", "Name", v));
    EXPECT_EQ(v, Text(odd));
    ASSERT_TRUE(again.GetValue("HKEY_CURRENT_USER\\Software\\Game\\General", "Bin", v));
    EXPECT_EQ(v.type, RegistryType::kBinary);
    EXPECT_EQ(v.data, (std::vector<uint8_t>{0x00, 0x00, 0x80, 0x3F}));
    ASSERT_TRUE(again.GetValue("HKEY_CURRENT_USER\\Software\\Game\\General", "Empty", v));
    EXPECT_TRUE(v.data.empty());
    EXPECT_TRUE(again.KeyExists("HKEY_CURRENT_USER\\Software\\Game\\Bare"));
    std::vector<std::string> keys;
    ASSERT_TRUE(again.EnumSubKeys("HKEY_CURRENT_USER\\Software\\Game", keys));
    // Sub-keys come sorted, Bare before General although it was created later; the values below
    // come in the order they were set.
    EXPECT_EQ(keys, (std::vector<std::string>{"Bare", "General"}));
    std::vector<std::string> values;
    ASSERT_TRUE(again.EnumValues("HKEY_CURRENT_USER\\Software\\Game\\General", values));
    EXPECT_EQ(values, (std::vector<std::string>{"Width", "Name", "Bin", "Empty"}));
}

TEST_F(RegistryStoreTest, MissingKeysAndDeletes) {
    RegistryStore store(m_dir);
    RegistryValue v;
    EXPECT_FALSE(store.SetValue("A\\B", "x", Dword(1)));  // key must exist
    EXPECT_FALSE(store.GetValue("A\\B", "x", v));
    // A path of separators alone names no key.
    EXPECT_FALSE(store.CreateKey("\\\\"));
    ASSERT_TRUE(store.CreateKey("A\\B"));
    ASSERT_TRUE(store.SetValue("A\\B", "x", Dword(1)));
    // A number must have exactly its four bytes; two are refused.
    EXPECT_FALSE(store.SetValue("A\\B", "bad", {RegistryType::kDword, {1, 2}}));
    EXPECT_FALSE(store.DeleteKey("A"));  // has a sub-key
    // The name is matched without regard to case, so this removes x and the next call finds
    // nothing.
    EXPECT_TRUE(store.DeleteValue("A\\B", "X"));
    EXPECT_FALSE(store.DeleteValue("A\\B", "x"));
    EXPECT_TRUE(store.DeleteKey("a\\b"));
    EXPECT_FALSE(store.KeyExists("A\\B"));
    // Deleting a key leaves its parent in place, even one that was created only on the way to it.
    EXPECT_TRUE(store.KeyExists("A"));
}

TEST_F(RegistryStoreTest, ACorruptStoreIsSetAsideAndTheDefaultsLoad) {
    // The damaged file has to be there before the store opens, so the test makes the folder
    // itself.
    ASSERT_TRUE(CreateFolder(m_dir));
    ASSERT_TRUE(WriteWholeFile(m_dir / RegistryStore::kFileName, std::string("garbage\nkey \"A\n")));
    {
        RegistryStore store(m_dir);
        EXPECT_FALSE(store.KeyExists("A"));
        std::string warning = store.TakeLoadWarning();
        EXPECT_NE(warning.find("set aside"), std::string::npos);
        // Taking the warning clears it, so it can be shown once.
        EXPECT_TRUE(store.TakeLoadWarning().empty());
        // A new key makes the store write a fresh file beside the one it set aside.
        ASSERT_TRUE(store.CreateKey("Fresh"));
    }
    int aside = 0;
    for (const auto& e : fs::directory_iterator(m_dir)) {
        if (e.path().filename().string().starts_with(std::string(RegistryStore::kFileName) + ".corrupt-")) {
            ++aside;
            std::string kept;
            ReadWholeFile(e.path(), kept);
            // The damaged content is kept byte for byte, so that it can still be rescued by hand.
            EXPECT_EQ(kept, "garbage\nkey \"A\n");
        }
    }
    EXPECT_EQ(aside, 1);
    RegistryStore again(m_dir);
    EXPECT_TRUE(again.KeyExists("Fresh"));
    // The set-aside copy is not looked at again: the fresh file loads without a warning.
    EXPECT_TRUE(again.TakeLoadWarning().empty());
}

TEST_F(RegistryStoreTest, DefaultFolderFollowsTheEnvironment) {
    // Copied into strings, because the pointers from getenv may not survive the setenv calls
    // below.
    std::string oldXdg = getenv("XDG_CONFIG_HOME") ? getenv("XDG_CONFIG_HOME") : "";
    std::string oldHome = getenv("HOME") ? getenv("HOME") : "";
    setenv("XDG_CONFIG_HOME", "/xdg/conf", 1);
    setenv("HOME", "/home/someone", 1);
    // EXPECT lets the test run on after a failure, so the lines that restore the environment are
    // still reached.
    EXPECT_EQ(RegistryStore::DefaultFolder(), fs::path("/xdg/conf/duskmoor"));
    setenv("XDG_CONFIG_HOME", "relative", 1);  // only absolute paths count
    EXPECT_EQ(RegistryStore::DefaultFolder(), fs::path("/home/someone/.config/duskmoor"));
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(RegistryStore::DefaultFolder(), fs::path("/home/someone/.config/duskmoor"));
    if (oldXdg.empty()) unsetenv("XDG_CONFIG_HOME");
    else setenv("XDG_CONFIG_HOME", oldXdg.c_str(), 1);
    if (oldHome.empty()) unsetenv("HOME");
    else setenv("HOME", oldHome.c_str(), 1);
}

TEST_F(RegistryStoreTest, MutatedStoreFilesLoadOrAreSetAside) {
    {
        RegistryStore store(m_dir);
        store.CreateKey("K\\Sub");
        store.SetValue("K\\Sub", "d", Dword(7));
        store.SetValue("K\\Sub", "s", Text("text \"q\""));
        store.SetValue("K\\Sub", "b", {RegistryType::kBinary, {1, 2, 3}});
    }
    std::string good;
    ASSERT_TRUE(ReadWholeFile(m_dir / RegistryStore::kFileName, good));
    // The fixed seed makes the same damage on each run, so a failure can be repeated.
    std::mt19937 rng(99);
    for (int round = 0; round < 100; ++round) {
        std::string text = good;
        // Up to three bytes change, fewer if a position repeats or a byte gets its old value. The
        // remainder needs a non-empty text.
        for (int k = 0; k < 3; ++k) text[rng() % text.size()] = static_cast<char>(rng() % 256);
        // Clears away copies set aside in the round before, so the store meets nothing but the
        // altered file.
        fs::remove_all(m_dir);
        CreateFolder(m_dir);
        WriteWholeFile(m_dir / RegistryStore::kFileName, text);
        // A changed byte may still leave a valid file with other values, so the results are
        // ignored; a round passes when loading and reading come to a normal end.
        RegistryStore store(m_dir);
        RegistryValue v;
        (void)store.GetValue("K\\Sub", "d", v);
        std::vector<std::string> names;
        (void)store.EnumValues("K\\Sub", names);
        (void)store.TakeLoadWarning();
    }
}

} // namespace
