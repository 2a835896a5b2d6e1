// Party files: saving through a temporary file, names confined to their
// folder, the container check, the scan and the numbering of new heroes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "party_test_support.h"
#include "platform/file.h"
#include "party/party_files.h"
#include "world/save_container.h"
#include "support/temp_dir.h"

namespace party_testing {
namespace {

namespace fs = std::filesystem;

// Gives each test its own folder, named after the running test, so that the files of one test
// cannot disturb another.
class PartyFilesTest : public PartyTest {
protected:
    void SetUp() override {
        PartyTest::SetUp();
        folder = testing_support::TestTempDir() / ("mp_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Files left behind by an interrupted run are removed first, because several tests compare
        // the complete folder listing.
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override {
        fs::remove_all(folder);
        PartyTest::TearDown();
    }

    // Builds an entry in memory only; nothing reaches the disk until it is saved. The member count
    // can be raised to get a party that Scan leaves out.
    std::unique_ptr<CPartyFileEntry> Hero(const std::string& fileName, int members = 1) {
        auto entry = std::make_unique<CPartyFileEntry>();
        for (int i = 0; i < members; ++i) entry->AddMember("Hero" + std::to_string(i), "Human Hero", "");
        entry->Vars().SetVar("gtime", 9.0f);
        entry->SetMoney(300);
        entry->fileName = fileName;
        return entry;
    }
    // The content is not a valid container. It is enough for tests in which only the name or the
    // presence of the file matters.
    static void Touch(const fs::path& path) { std::ofstream(path) << "x"; }
    // The container of a party stream with the given type and version.
    static void WriteContainer(const fs::path& path, int32_t type, int32_t version, CParty& party) {
        CMemoryStream payload;
        party.Write(payload, true);
        CMemoryStream file;
        // A failed assertion here leaves only this helper, not the calling test, which goes on and
        // reports its own failures.
        ASSERT_TRUE(WriteSaveContainer(file, type, version, payload));
        ASSERT_TRUE(platform::WriteWholeFile(path, file.GetData(), static_cast<size_t>(file.GetSize())));
    }
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
        // Directory order is unspecified, so the names are sorted. They sort as text, which puts
        // "12.mp" before "7.mp".
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path folder;
};

TEST_F(PartyFilesTest, SaveAllWritesNumberedFilesDeletesTheRestAndScanKeepsOneMemberParties) {
    Touch(folder / "a1.mp");
    Touch(folder / "hero");
    Touch(folder / "old.txt");
    CPartyFileList list;
    list.folder = folder;
    list.entries.push_back(Hero("12.mp"));
    list.entries.push_back(Hero("a1.mp"));
    list.entries.push_back(Hero("hero"));
    list.entries.push_back(Hero("7.mp", 2));
    // Only entries with a numbered name are written. "a1.mp" and "hero" are deleted although
    // entries for them exist, and "old.txt" goes because no entry names it.
    list.SaveAll();
    EXPECT_EQ(Files(), (std::vector<std::string>{"12.mp", "7.mp"}));

    // Scan rebuilds the list from the folder. "7.mp" was written but holds two members, so only
    // "12.mp" remains.
    list.Scan();
    ASSERT_EQ(list.entries.size(), 1u);
    const CPartyFileEntry& entry = *list.entries[0];
    EXPECT_EQ(entry.fileName, "12.mp");
    EXPECT_EQ(entry.GetMoney(), 300);
    // Scan drops the variables of a party. The file still has them: the next test gets "gtime"
    // back through LoadFromFile.
    EXPECT_EQ(entry.Vars().GetCount(), 0);
    EXPECT_EQ(entry.Members().at(0).weapons.size(), 1u);
}

TEST_F(PartyFilesTest, SavingReplacesTheFileWithoutLeavingTemporaries) {
    auto entry = Hero("3.mp");
    ASSERT_TRUE(entry->SaveToFile(folder));
    entry->SetMoney(5);
    // The second save meets an existing file and must replace it; the listing then shows that no
    // temporary file stays next to it.
    ASSERT_TRUE(entry->SaveToFile(folder));
    EXPECT_EQ(Files(), std::vector<std::string>{"3.mp"});
    CPartyFileEntry loaded;
    loaded.fileName = "3.mp";
    ASSERT_TRUE(loaded.LoadFromFile(folder));
    EXPECT_EQ(loaded.GetMoney(), 5);
    EXPECT_EQ(loaded.Vars().GetVar("gtime"), 9.0f);
}

TEST_F(PartyFilesTest, NamesThatLeaveTheFolderAreNeitherWrittenNorDeletedNorRead) {
    const fs::path inner = folder / "inner";
    fs::create_directories(inner);
    // This file lies one level above the folder given to the calls, so "../1.mp" names something
    // real and a deletion through it would be noticed.
    Touch(folder / "1.mp");
    // The names cover both kinds of slash, a subfolder, an empty name, the parent folder itself
    // and a drive prefix.
    for (const char* name : {"../1.mp", "..\\1.mp", "sub/2.mp", "", "..", "c:1.mp"}) {
        auto entry = Hero(name);
        EXPECT_FALSE(entry->SaveToFile(inner)) << name;
        CPartyFileEntry loaded;
        loaded.fileName = name;
        EXPECT_FALSE(loaded.LoadFromFile(inner)) << name;
    }
    auto entry = Hero("../hero");  // not numbered either: would be deleted if it were confined
    // The result is not checked; what counts is the state on disk, where the inner folder must
    // stay empty.
    entry->SaveToFile(inner);
    EXPECT_TRUE(fs::exists(folder / "1.mp"));
    EXPECT_TRUE(fs::is_empty(inner));
}

TEST_F(PartyFilesTest, ContainersOfAnotherTypeOrVersionAndDamagedFilesAreRefused) {
    auto hero = Hero("1.mp");
    struct Case {
        int32_t type;
        int32_t version;
        bool accepted;
    };
    // The party data is the same in all four cases, so a refusal comes from the header alone.
    // Version 116 is accepted, while the higher 117 and the lower 65 are both refused.
    for (const Case& c : {Case{276, 116, true}, Case{275, 116, false}, Case{276, 117, false}, Case{276, 65, false}}) {
        WriteContainer(folder / "1.mp", c.type, c.version, *hero);
        CPartyFileEntry loaded;
        loaded.fileName = "1.mp";
        EXPECT_EQ(loaded.LoadFromFile(folder), c.accepted) << c.type << " " << c.version;
    }

    // A party stream cut short inside a good container: refused whole.
    CMemoryStream payload;
    hero->Write(payload, true);
    // The payload is cut before it is wrapped, so the container matches the shortened data and
    // only reading the party itself can fail.
    payload.SetSize(payload.GetSize() - 6);
    CMemoryStream file;
    ASSERT_TRUE(WriteSaveContainer(file, kSaveSignatureParty, kSaveVersion, payload));
    ASSERT_TRUE(platform::WriteWholeFile(folder / "2.mp", file.GetData(), static_cast<size_t>(file.GetSize())));
    CPartyFileEntry loaded;
    loaded.fileName = "2.mp";
    EXPECT_FALSE(loaded.LoadFromFile(folder));
    // The members read before the cut must not remain in the entry after the failure.
    EXPECT_TRUE(loaded.Members().empty());
    loaded.fileName = "9.mp";
    EXPECT_FALSE(loaded.LoadFromFile(folder));  // missing
}

TEST_F(PartyFilesTest, NewHeroesAreNumberedAboveTheHighestFile) {
    Touch(folder / "4.mp");
    // The name is not purely a number, so its 9 is ignored and the highest file is 4.
    Touch(folder / "x9.mp");
    CPartyFileList list;
    list.folder = folder;
    CParty party;
    party.AddMember("Hero", "Human Hero", "");
    // The new hero is saved at once under the next number, 4 + 1 = 5, and the entry is added to
    // the list. The next call therefore gets 6.
    CPartyFileEntry* entry = list.StoreNewHero(party);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->fileName, "5.mp");
    EXPECT_TRUE(fs::exists(folder / "5.mp"));
    EXPECT_EQ(list.StoreNewHero(party)->fileName, "6.mp");
    ASSERT_EQ(list.entries.size(), 2u);
    // Copying an entry keeps its file name along with the party.
    CPartyFileEntry copy(*list.entries[0]);
    EXPECT_EQ(copy.fileName, "5.mp");
    EXPECT_EQ(copy.Members().size(), 1u);
}

} // namespace
} // namespace party_testing
