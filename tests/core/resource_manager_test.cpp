/*
 * Checks how a resource manager finds entries across several archives, using real archive files in
 * a temporary directory. The fixture writes two archives that share one entry name with different
 * contents, so the text read back shows which archive answered. The first test takes one manager
 * through adding, removing, freeing and closing, each step relying on the state left by the one
 * before; the second checks that a missing file ends the process.
 */
#include "core/resource_manager.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

#include <filesystem>
#include <string>

#include "reswriter/res_writer.h"
#include "support/fatal_trap.h"

namespace fs = std::filesystem;

namespace {

class CArchiveTestManager : public CResourceManager {
public:
    CGameObject* CreateInstant(int32_t) override { return nullptr; }
    const char* GetClassName() const override { return "CArchiveTestManager"; }
    int32_t GetClassId() const override { return 997; }
};

class ResourceManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The directory carries the running test's name so that tests do not share archives, and
        // it is wiped first in case an earlier run stopped before TearDown.
        m_dir = testing_support::TestTempDir() /
                ("dm_resmgr_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        m_first = (m_dir / "first.res").string();
        m_second = (m_dir / "second.res").string();
        ASSERT_TRUE(reswriter::WriteArchive(m_first, {{"shared.txt", {'1'}}, {"only1.txt", {'a'}}}));
        // The shared name is in capitals here, so reading it as shared.txt once the first archive
        // is gone also proves that case is ignored.
        ASSERT_TRUE(reswriter::WriteArchive(m_second, {{"SHARED.TXT", {'2'}}, {"only2.txt", {'b'}}}));
    }
    void TearDown() override { fs::remove_all(m_dir); }

    fs::path m_dir;
    std::string m_first, m_second;
};

// Copies the bytes out before releasing the entry, because the pointer is only borrowed from the
// manager.
std::string Text(CResourceManager& m, const char* name) {
    int32_t size = 0;
    const uint8_t* data = m.GetEntry(name, size);
    if (!data) return "<null>";
    std::string text(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
    EXPECT_TRUE(m.ReleaseEntry(data));
    return text;
}

TEST_F(ResourceManagerTest, ArchivesAreAskedInTheOrderAdded) {
    CArchiveTestManager m;
    ASSERT_EQ(m.Create(), 1);
    EXPECT_EQ(m.AddArchive(m_first), 1);
    EXPECT_EQ(m.AddArchive(m_second), 1);
    EXPECT_EQ(m.AddArchive(m_first), 1);  // already there
    EXPECT_EQ(m.GetArchiveCount(), 2);
    EXPECT_EQ(Text(m, "shared.txt"), "1");
    EXPECT_EQ(Text(m, "only2.txt"), "b");
    EXPECT_EQ(Text(m, "none"), "<null>");
    EXPECT_TRUE(m.FindEntry("ONLY1.TXT"));
    EXPECT_FALSE(m.FindEntry("none"));
    EXPECT_FALSE(m.ReleaseEntry(nullptr));

    EXPECT_EQ(m.RemoveArchive(m_first), 1);
    EXPECT_EQ(m.RemoveArchive(m_first), 0);
    EXPECT_EQ(Text(m, "shared.txt"), "2");
    EXPECT_FALSE(m.FindEntry("only1.txt"));

    // Data still held when the caches go is no longer known to any archive.
    int32_t size = 0;
    const uint8_t* held = m.GetEntry("only2.txt", size);
    ASSERT_NE(held, nullptr);
    m.FreeCaches();
    EXPECT_FALSE(m.ReleaseEntry(held));

    EXPECT_EQ(m.CloseArchives(), 1);
    EXPECT_EQ(m.GetArchiveCount(), 0);
    EXPECT_EQ(Text(m, "shared.txt"), "<null>");
    // Adding an archive again gives Destroy something to drop, so the final zero is not just left
    // over from CloseArchives.
    m.AddArchive(m_second);
    m.Destroy();
    EXPECT_EQ(m.GetArchiveCount(), 0);
}

TEST_F(ResourceManagerTest, AMissingArchiveIsFatal) {
    CArchiveTestManager m;
    m.Create();
    std::string missing = (m_dir / "missing.res").string();
    // The trap must exist before the call: it turns the fatal exit into a ProcessEnded exception
    // and keeps the message text.
    testing_support::FatalTrap trap;
    EXPECT_THROW(m.AddArchive(missing), testing_support::ProcessEnded);
    ASSERT_EQ(trap.boxes.size(), 1u);
    EXPECT_EQ(trap.boxes[0].text, "CMappedResource::OpenResource()\nUnable to open file \"" + missing + "\"");
}

} // namespace
