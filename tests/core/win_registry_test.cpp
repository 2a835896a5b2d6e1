/*
 * Checks CWinRegistry on top of a RegistryStore that keeps its data in a folder under the test
 * directory. Values are written through typed setters and read back through getters that take a
 * default, while Stored asks the store directly to see the raw type and bytes. The fixture gives
 * each test an empty folder and takes the registry object down before the store it works on.
 * TraceCapture collects the warnings, so tests can tell a silent default from a reported one.
 */
#include "core/win_registry.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

#include <filesystem>
#include <string>

#include "core/errors.h"
#include "platform/registry_store.h"

namespace fs = std::filesystem;
using platform::RegistryType;
using platform::RegistryValue;

namespace {

// Replaces the trace hook for as long as it lives and then puts the previous one back, so nested
// captures must end in reverse order.
class TraceCapture {
public:
    TraceCapture() {
        // The hook keeps a pointer to this object, so a capture must not be copied or moved while
        // it is installed.
        m_previous = SetTraceWarningHook([this](const std::string& text) { texts.push_back(text); });
    }
    ~TraceCapture() { SetTraceWarningHook(m_previous); }
    std::vector<std::string> texts;

private:
    TraceWarningHook m_previous;
};

// Open gets only the part after the root key; calls made directly on the store need the full path.
constexpr const char* kRoot = "HKEY_CURRENT_USER\\Software\\Test\\Game";

class WinRegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Naming the folder after the running test keeps the tests apart.
        m_dir = testing_support::TestTempDir() /
                ("dm_winreg_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Clears what a run that broke off before TearDown may have left.
        fs::remove_all(m_dir);
        m_store = std::make_unique<platform::RegistryStore>(m_dir);
        m_reg = std::make_unique<CWinRegistry>(*m_store);
        ASSERT_EQ(m_reg->Open("Software\\Test\\Game"), 1);
    }
    void TearDown() override {
        m_reg.reset();
        m_store.reset();
        fs::remove_all(m_dir);
    }
    // Goes around CWinRegistry. The result of GetValue is not checked here, so a missing value
    // shows up as a failed comparison in the test.
    RegistryValue Stored(const char* sub, const char* name) {
        RegistryValue v;
        m_store->GetValue(std::string(kRoot) + "\\" + sub, name, v);
        return v;
    }

    fs::path m_dir;
    std::unique_ptr<platform::RegistryStore> m_store;
    std::unique_ptr<CWinRegistry> m_reg;
};

TEST_F(WinRegistryTest, IntegersAreDwordsExtendedByTheirSign) {
    // The type of the argument decides how it is widened: int8_t(-1) and uint8_t(255) are both the
    // byte 0xFF, but they are stored as FF FF FF FF and FF 00 00 00.
    ASSERT_EQ(m_reg->SetDWordInt("S", "minus", int8_t(-1)), 1);
    ASSERT_EQ(m_reg->SetDWordInt("S", "full", uint8_t(255)), 1);
    ASSERT_EQ(m_reg->SetDWordInt("S", "word", int16_t(-2)), 1);
    ASSERT_EQ(m_reg->SetDWordInt("S", "flag", true), 1);
    EXPECT_EQ(Stored("S", "minus"), (RegistryValue{RegistryType::kDword, {0xFF, 0xFF, 0xFF, 0xFF}}));
    EXPECT_EQ(Stored("S", "full"), (RegistryValue{RegistryType::kDword, {0xFF, 0x00, 0x00, 0x00}}));
    EXPECT_EQ(m_reg->GetDWordInt("S", "minus", int8_t(0)), -1);
    EXPECT_EQ(m_reg->GetDWordInt("S", "full", uint8_t(0)), 255);
    // The type of the default also sets the type of the result, so the value stored from -1 reads
    // as 0xFFFFFFFF here.
    EXPECT_EQ(m_reg->GetDWordInt("S", "minus", uint32_t(0)), 0xFFFFFFFFu);
    EXPECT_EQ(m_reg->GetDWordInt("S", "word", int16_t(0)), -2);
    EXPECT_TRUE(m_reg->GetDWordInt("S", "flag", false));
    EXPECT_EQ(m_reg->GetDWordInt("S", "missing", int32_t(17)), 17);
    EXPECT_EQ(m_reg->GetDWordInt("Nowhere", "minus", int32_t(17)), 17);
    EXPECT_FALSE(m_store->KeyExists(std::string(kRoot) + "\\Nowhere"));  // reads never create keys
}

TEST_F(WinRegistryTest, WrongTypesGiveTheDefault) {
    m_reg->SetStringInt("S", "text", "12");
    m_reg->SetDWordInt("S", "num", int32_t(5));
    m_reg->SetBinInt("S", "float", 1.5f);
    // Capturing starts after the values are written, so the list holds the warnings of the reads
    // alone.
    TraceCapture trace;
    EXPECT_EQ(m_reg->GetDWordInt("S", "text", int32_t(-4)), -4);
    EXPECT_EQ(m_reg->GetStringInt("S", "num", "def"), "def");
    EXPECT_EQ(m_reg->GetBinInt("S", "num", 0.75f), 0.75f);
    // A float fills four bytes just like a DWORD, so it is the stored type that is checked and not
    // the size.
    EXPECT_EQ(m_reg->GetDWordInt("S", "float", int32_t(3)), 3);
    EXPECT_EQ(trace.texts, (std::vector<std::string>{
                               "CWinRegistry::GetDWordInt().\nRegistry data type is not DWORD.\n",
                               "CWinRegistry::GetStringInt().\nRegistry data type is not SZ.\n",
                               "CWinRegistry::GetBinInt().\nRegistry data type is not BINARY.\n",
                               "CWinRegistry::GetDWordInt().\nRegistry data type is not DWORD.\n",
                           }));
}

TEST_F(WinRegistryTest, StringsOfAnyLength) {
    std::string longText(300, 'z');
    ASSERT_EQ(m_reg->SetStringInt("S", "long", longText), 1);
    EXPECT_EQ(m_reg->GetStringInt("S", "long", ""), longText);
    EXPECT_EQ(m_reg->GetStringInt("S", "missing", std::string("dflt")), "dflt");
    m_reg->SetStringInt("S", "empty", "");
    // A stored empty string is a value, not a missing one, so the default is not used.
    EXPECT_EQ(m_reg->GetStringInt("S", "empty", "dflt"), "");
}

TEST_F(WinRegistryTest, BinaryValuesFillWhatTheyHold) {
    struct Rect {
        int32_t left, top, right, bottom;
    };
    uint8_t shortValue[] = {1, 2};
    m_reg->SetBinInt("B", "short", shortValue, 2);
    uint8_t out[4] = {9, 9, 9, 9};
    uint8_t def[4] = {7, 7, 7, 7};
    // Returns the number of bytes copied. With two bytes stored, the rest of the buffer keeps its
    // 9s; neither the default nor zeros fill it.
    EXPECT_EQ(m_reg->GetBinInt("B", "short", def, 4, out), 2);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{1, 2, 9, 9}));
    // Longer than asked, and missing, give the default bytes.
    m_reg->SetBinInt("B", "double", 2.5);
    // Eight bytes are stored and four asked for: nothing is cut to fit, the result is 0 and the
    // whole default is copied.
    EXPECT_EQ(m_reg->GetBinInt("B", "double", def, 4, out), 0);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{7, 7, 7, 7}));
    EXPECT_EQ(m_reg->GetBinInt("B", "double", 0.0), 2.5);
    EXPECT_EQ(m_reg->GetBinInt("B", "missing", 4.0f), 4.0f);
    // The struct is stored as its bytes in memory, four int32_t making 16, so this suits only
    // plain types without pointers.
    m_reg->SetBinValue("B", "rect", Rect{1, 2, 3, 4});
    Rect r = m_reg->GetBinValue("B", "rect", Rect{0, 0, 0, 0});
    EXPECT_EQ(r.right, 3);
    EXPECT_EQ(Stored("B", "rect").data.size(), 16u);
}

TEST_F(WinRegistryTest, EnumerationsDeletesAndRestart) {
    m_reg->SetDWordInt("One", "a", int32_t(1));
    m_reg->SetDWordInt("One", "b", int32_t(2));
    m_reg->SetDWordInt("Two", "c", int32_t(3));
    std::vector<std::string> keys, values;
    EXPECT_EQ(m_reg->EnumKeys(keys), 1);
    EXPECT_EQ(keys, (std::vector<std::string>{"One", "Two"}));
    EXPECT_EQ(m_reg->EnumValues("One", values), 1);
    EXPECT_EQ(values, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(m_reg->EnumValues("None", values), 0);
    EXPECT_EQ(m_reg->DeleteValue("One", "a"), 1);
    // The second delete finds nothing and answers 0.
    EXPECT_EQ(m_reg->DeleteValue("One", "a"), 0);
    EXPECT_EQ(m_reg->DeleteKey("Two"), 1);
    m_reg->Close();
    // After Close the calls answer 0 instead of working on the key that was open before.
    EXPECT_EQ(m_reg->EnumKeys(keys), 0);
    EXPECT_EQ(m_reg->SetDWordInt("One", "x", int32_t(1)), 0);

    // A new process: a fresh store on the same folder.
    platform::RegistryStore restarted(m_dir);
    // The fixture's store is still alive at this point, so whatever the new one reads must have
    // reached the disk without waiting for a destructor.
    CWinRegistry again(restarted);
    ASSERT_EQ(again.Open("Software\\Test\\Game"), 1);
    EXPECT_EQ(again.GetDWordInt("One", "b", int32_t(0)), 2);
    // The deletion has to survive the restart too; otherwise this would read 1.
    EXPECT_EQ(again.GetDWordInt("One", "a", int32_t(0)), 0);
    again.EnumKeys(keys);
    EXPECT_EQ(keys, std::vector<std::string>{"One"});
}

TEST_F(WinRegistryTest, ACorruptStoreIsReportedOnOpen) {
    // The fixture's objects go first, so that the broken file below is met by a newly made store.
    m_reg.reset();
    m_store.reset();
    // fopen does not create folders, and SetUp removed this one.
    fs::create_directories(m_dir);
    std::FILE* f = std::fopen((m_dir / platform::RegistryStore::kFileName).c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("not a store\n", f);
    std::fclose(f);
    platform::RegistryStore store(m_dir);
    CWinRegistry reg(store);
    // Set up after the store and the registry object, so the single warning expected below has to
    // come from Open.
    TraceCapture trace;
    ASSERT_EQ(reg.Open("Software\\Test\\Game"), 1);
    ASSERT_EQ(trace.texts.size(), 1u);
    EXPECT_NE(trace.texts[0].find("set aside"), std::string::npos);
    // Open succeeds in spite of the bad file, and reads then behave as on an empty store.
    EXPECT_EQ(reg.GetDWordInt("S", "x", int32_t(8)), 8);
}

} // namespace
