// The archive readers against archives built by the project's writer.
#include <gtest/gtest.h>

#include "support/temp_dir.h"

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/mapped_file_resource.h"
#include "core/mapped_resource.h"
#include "core/mmio_resource.h"
#include "platform/file.h"
#include "reswriter/res_writer.h"
#include "support/fatal_trap.h"

namespace fs = std::filesystem;
using reswriter::ArchiveEntry;
using testing_support::FatalTrap;
using testing_support::ProcessEnded;

namespace {

// Copies the characters without a terminator, so an entry's size equals the length of its text.
std::vector<uint8_t> BytesOf(const std::string& s) { return {s.begin(), s.end()}; }

// "ab" and "ba" share a hash, and with five names "ab", "ba" and "textures\b.mmp"
// all fall on slot 0 (each sum is a multiple of five), so chains are exercised.
std::vector<ArchiveEntry> SampleEntries() {
    // The byte sums of "ab" and "ba" are 195 and that of "textures\a.mmp" is 1465, each a multiple
    // of five. The last entry is empty, which lets the tests tell a zero-length entry from a
    // missing one.
    return {
        {"ab", BytesOf("first")},
        {"ba", BytesOf("second")},
        {"textures\\a.mmp", BytesOf("texture a")},
        {"textures\\sub\\c.mmp", BytesOf("nested")},
        {"textures\\b.txt", BytesOf("")},
    };
}

// Collects warning texts for as long as it is in scope. The hook captures this object's address,
// so the destructor has to put the previous hook back.
class ArchiveTraceCapture {
public:
    ArchiveTraceCapture() {
        m_previous = SetTraceWarningHook([this](const std::string& text) { texts.push_back(text); });
    }
    ~ArchiveTraceCapture() { SetTraceWarningHook(m_previous); }
    std::vector<std::string> texts;

private:
    TraceWarningHook m_previous;
};

class ArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = testing_support::TestTempDir() /
                ("dm_res_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Clears leftovers of an interrupted run, so that a test sees only files it wrote itself.
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::string Write(const std::string& name, const std::vector<ArchiveEntry>& entries) {
        std::string path = (m_dir / name).string();
        std::string error;
        // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
        // function that returns a string.
        EXPECT_TRUE(reswriter::WriteArchive(path, entries, &error)) << error;
        return path;
    }
    // Bypasses the archive writer, which lets tests store damaged images.
    std::string WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::string path = (m_dir / name).string();
        EXPECT_TRUE(platform::WriteWholeFile(path, bytes.data(), bytes.size()));
        return path;
    }

    fs::path m_dir;
};

// Copies the text before CloseFile, after which the pointer may no longer be used, and leaves the
// use count as it found it. The marker "<null>" keeps a missing name apart from an empty entry.
std::string EntryText(CMappedResource& archive, const char* name) {
    int32_t size = -1;
    void* data = archive.GetEntry(name, &size);
    if (!data) return "<null>";
    std::string text(static_cast<const char*>(data), static_cast<size_t>(size));
    archive.CloseFile(data);
    return text;
}

TEST(ResourceNameHash, LowerCasesOnlyLettersAndSumsBytes) {
    EXPECT_EQ(ResourceNameHash("AB"), ResourceNameHash("ab"));
    EXPECT_EQ(ResourceNameHash("ab"), 97u + 98u);
    // The byte must count as unsigned, 201, and must not be lowered although it is a capital
    // letter in Latin-1. Taken as a signed char it would add -55.
    EXPECT_EQ(ResourceNameHash("\xC9"), 0xC9u);
    EXPECT_EQ(ResourceNameHash(""), 0u);
}

TEST_F(ArchiveTest, EveryReaderFindsEveryNameInAnyCase) {
    std::vector<ArchiveEntry> entries = SampleEntries();
    std::string path = Write("sample.res", entries);
    // Declared before the readers, so the image outlives the one attached to it.
    std::vector<uint8_t> image;
    ASSERT_TRUE(platform::ReadWholeFile(path, image));

    CMappedResource fromFile;
    ASSERT_EQ(fromFile.OpenResource(path.c_str()), 1);
    CMappedResource attached;
    ASSERT_EQ(attached.AttachImage(image.data(), image.size()), 1);
    CMappedFileResource mapped;
    ASSERT_EQ(mapped.OpenResource(path.c_str()), 1);

    // The three readers share a base class, so the same checks run on an archive read from a file,
    // one attached in memory and one mapped.
    for (CMappedResource* archive : std::initializer_list<CMappedResource*>{&fromFile, &attached, &mapped}) {
        EXPECT_EQ(archive->GetEntryCount(), 5);
        for (const ArchiveEntry& e : entries) {
            std::string upper = e.name;
            // The cast to unsigned char is needed because toupper is undefined for negative
            // values.
            for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            std::string expected(e.data.begin(), e.data.end());
            EXPECT_EQ(EntryText(*archive, e.name.c_str()), expected) << e.name;
            EXPECT_EQ(EntryText(*archive, upper.c_str()), expected) << upper;
            // Equal indices show that both spellings reach the same directory entry, not merely
            // equal data.
            EXPECT_EQ(archive->FindIndex(upper.c_str()), archive->FindIndex(e.name.c_str()));
        }
        EXPECT_EQ(archive->FindIndex("a"), -1);         // differs only in length
        EXPECT_EQ(archive->FindIndex("abc"), -1);
        EXPECT_EQ(EntryText(*archive, "missing"), "<null>");
    }
}

TEST_F(ArchiveTest, EntriesAreSharedUntilTheLastRelease) {
    std::string path = Write("sample.res", SampleEntries());
    CMappedResource archive;
    archive.OpenResource(path.c_str());
    int32_t size = 0;
    // Two requests with the same spelling return one address and count two uses, so two closes are
    // needed.
    void* first = archive.GetEntry("ab", &size);
    void* second = archive.GetEntry("ab", &size);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    // The same name in capitals is cached as its own record.
    void* upper = archive.GetEntry("AB", &size);
    EXPECT_NE(upper, first);
    EXPECT_TRUE(archive.CloseFile(upper));

    // Installed ahead of the closes below. Only the two failing ones, the third close of first and
    // the null pointer, leave a warning.
    ArchiveTraceCapture trace;
    EXPECT_TRUE(archive.CloseFile(first));
    EXPECT_EQ(std::string(static_cast<const char*>(first), 5), "first");  // still held once
    EXPECT_TRUE(archive.CloseFile(first));
    EXPECT_FALSE(archive.CloseFile(first));
    EXPECT_FALSE(archive.CloseFile(nullptr));
    ASSERT_EQ(trace.texts.size(), 2u);
    EXPECT_EQ(trace.texts[0], "CMappedResource::CloseFile()\nFile already closed\n");

    // The cache can be dropped whatever the use counts.
    void* again = archive.GetEntry("ba", &size);
    ASSERT_NE(again, nullptr);
    archive.FreeCache();
    // Once the cache is dropped the address is unknown to the archive, so closing it fails
    // although it was never released.
    EXPECT_FALSE(archive.CloseFile(again));
}

TEST_F(ArchiveTest, AttachedImageHandsOutAddressesInPlace) {
    std::vector<uint8_t> image;
    ASSERT_TRUE(reswriter::BuildArchive(SampleEntries(), image));
    CMappedResource archive;
    archive.AttachImage(image.data(), image.size());
    int32_t size = 0;
    auto* data = static_cast<uint8_t*>(archive.GetEntry("textures\\a.mmp", &size));
    ASSERT_NE(data, nullptr);
    // The pointer lies inside the caller's own buffer: nothing is copied, so the image must stay
    // alive while its entries are in use.
    EXPECT_GE(data, image.data());
    EXPECT_LT(data, image.data() + image.size());
    EXPECT_EQ(size, 9);
    EXPECT_TRUE(archive.CloseFile(data));
    // With an attached image a null pointer closes successfully, while the reader opened from a
    // file reports it as an error.
    EXPECT_TRUE(archive.CloseFile(nullptr));
}

TEST_F(ArchiveTest, AnEmptyArchiveFindsNothing) {
    std::string path = Write("empty.res", {});
    CMappedResource archive;
    ASSERT_EQ(archive.OpenResource(path.c_str()), 1);
    EXPECT_EQ(archive.GetEntryCount(), 0);
    // With no entries there is no slot to search, so lookup has to return before it reduces a hash
    // by the entry count. The empty name, with hash 0, is tried as well.
    EXPECT_EQ(archive.FindIndex("x"), -1);
    EXPECT_EQ(archive.FindIndex(""), -1);
    // The size pointer may be null.
    EXPECT_EQ(archive.GetEntry("x", nullptr), nullptr);
    // The stale item shows that the output is cleared even when nothing is found.
    std::vector<std::string> names{"stale"};
    archive.FindEntries(names, nullptr);
    EXPECT_TRUE(names.empty());
}

// Matching ignores case and works on folder, name and extension separately. "textures\*.mmp" does
// not reach into textures\sub, but a pattern without a folder, such as "*.txt", matches in any
// folder. Names come back in their stored spelling.
TEST_F(ArchiveTest, PatternsMatchByPathParts) {
    std::vector<ArchiveEntry> entries = {
        {"textures\\a.mmp", {}},       {"TEXTURES\\B.MMP", {}},    {"textures\\sub\\c.mmp", {}},
        {"textures\\d.txt", {}},       {"e.mmp", {}},              {"textures\\noext", {}},
        {"textures\\.mmp", {}},        {"other\\f.mmp", {}},
    };
    std::string path = Write("names.res", entries);
    CMappedResource archive;
    archive.OpenResource(path.c_str());
    struct Case {
        const char* pattern;
        std::vector<std::string> expected;
    } cases[] = {
        // A lone star also matches the empty file name of "textures\.mmp".
        {"textures\\*.mmp", {"textures\\a.mmp", "TEXTURES\\B.MMP", "textures\\.mmp"}},
        {"*", {"textures\\a.mmp", "TEXTURES\\B.MMP", "textures\\sub\\c.mmp", "textures\\d.txt", "e.mmp",
               "textures\\noext", "textures\\.mmp", "other\\f.mmp"}},
        {"textures\\?.*", {"textures\\a.mmp", "TEXTURES\\B.MMP", "textures\\d.txt", "textures\\.mmp"}},
        {"textures\\??.*", {"textures\\a.mmp", "TEXTURES\\B.MMP", "textures\\d.txt", "textures\\.mmp"}},
        {"textures\\a?b.mmp", {}},
        {"*.txt", {"textures\\d.txt"}},
        {"textures\\.mmp", {"textures\\.mmp"}},  // empty name matches only an empty name
        {"textures\\a", {"textures\\a.mmp"}},    // empty extension matches any
        {"*.mm", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> found;
        archive.FindEntries(found, c.pattern);
        // Both lists are sorted because the order of the results is not part of what is tested.
        std::sort(found.begin(), found.end());
        std::vector<std::string> expected = c.expected;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(found, expected) << c.pattern;
    }
    std::vector<std::string> all;
    // A null pattern selects all eight entries.
    archive.FindEntries(all, nullptr);
    EXPECT_EQ(all.size(), entries.size());
}

TEST_F(ArchiveTest, AcceleratorTable) {
    std::string path = Write("sample.res", SampleEntries());
    CMappedResource archive;
    archive.OpenResource(path.c_str());
    // Each pair gives a name and the slot it should fill. The highest slot is 4, so the table gets
    // five slots. Slot 0 stays at -1 because its name is missing, which does not make the call
    // fail, and slot 1 because no pair names it.
    CResourceAccelName names[] = {{"ba", 2}, {"missing", 0}, {"AB", 4}};
    ASSERT_TRUE(archive.CreateAccelTable(names, 3));
    EXPECT_EQ(archive.GetAccelTableLength(), 5);
    EXPECT_EQ(archive.GetAccelIndex(2), archive.FindIndex("ba"));
    EXPECT_EQ(archive.GetAccelIndex(4), archive.FindIndex("ab"));
    EXPECT_EQ(archive.GetAccelIndex(0), -1);
    EXPECT_EQ(archive.GetAccelIndex(1), -1);
    // A slot past the end of the table also gives -1 instead of reading beyond it.
    EXPECT_EQ(archive.GetAccelIndex(9), -1);

    ArchiveTraceCapture trace;
    // Slot 4 was accepted above for this archive of five entries; slot 6 is refused with a
    // warning.
    CResourceAccelName tooFar[] = {{"ab", 6}};
    EXPECT_FALSE(archive.CreateAccelTable(tooFar, 1));
    ASSERT_EQ(trace.texts.size(), 1u);
    EXPECT_EQ(trace.texts[0], "CResourceBase::CreateAccelTable().\nIndex out of range.\n");
    // A null list with a count of zero removes the table, and the length falls back to 0.
    EXPECT_TRUE(archive.CreateAccelTable(nullptr, 0));
    EXPECT_EQ(archive.GetAccelTableLength(), 0);
}

TEST_F(ArchiveTest, WriteAccessWritesTheLastReleaseBack) {
    std::string path = Write("rw.res", SampleEntries());
    {
        CMappedResource archive;
        // The second argument asks for write access.
        archive.OpenResource(path.c_str(), true);
        int32_t size = 0;
        auto* data = static_cast<char*>(archive.GetEntry("ba", &size));
        ASSERT_EQ(size, 6);
        data[0] = 'S';
        // This is the only use of the entry, so this close is the last release and stores the
        // changed bytes in the file. The neighbouring entry "ab" is checked below to be untouched.
        EXPECT_TRUE(archive.CloseFile(data));
    }
    CMappedResource reread;
    reread.OpenResource(path.c_str());
    EXPECT_EQ(EntryText(reread, "ba"), "Second");
    EXPECT_EQ(EntryText(reread, "ab"), "first");
}

TEST_F(ArchiveTest, OpenFailuresAreFatalWithTheirTexts) {
    std::vector<uint8_t> good;
    reswriter::BuildArchive(SampleEntries(), good);

    std::vector<uint8_t> wrongMagic = good;
    // Changing the first byte breaks the format mark, while the rest of the file stays valid.
    wrongMagic[0] ^= 0xFF;
    std::string wrongPath = WriteBytes("wrong.res", wrongMagic);
    // The directory sits behind the data: cutting the file cuts the directory.
    std::vector<uint8_t> truncated(good.begin(), good.end() - 30);
    std::string truncPath = WriteBytes("trunc.res", truncated);
    // Ten bytes are less than a header, which holds at least the directory offset in bytes 8 to
    // 11.
    std::string shortPath = WriteBytes("short.res", std::vector<uint8_t>(good.begin(), good.begin() + 10));
    std::vector<uint8_t> badLink = good;
    // The directory offset is little-endian. The top byte is widened to uint32_t before the shift,
    // since a plain int could overflow into its sign bit.
    uint32_t dirOffset = good[8] | good[9] << 8 | good[10] << 16 | uint32_t(good[11]) << 24;
    // The directory begins with the first record's chain link. With five entries, 77 points
    // outside the table.
    badLink[dirOffset] = 77;  // chain link past the table
    std::string linkPath = WriteBytes("link.res", badLink);
    std::vector<uint8_t> hugeCount = good;
    // Byte 7 is the high byte of the entry count, so 5 becomes 0x40000005. Such a directory cannot
    // fit in the file, and the open must fail with the read error.
    hugeCount[7] = 0x40;  // about a billion entries
    std::string hugePath = WriteBytes("huge.res", hugeCount);

    // One object takes all the failing opens in turn, so a failed open must leave it fit for
    // another try.
    CMappedResource archive;
    EXPECT_EQ(testing_support::FatalTextOf([&] { archive.OpenResource(wrongPath.c_str()); }),
              "Wrong format resource file \"" + wrongPath + "\"");
    EXPECT_EQ(testing_support::FatalTextOf([&] { archive.OpenResource(truncPath.c_str()); }),
              "CMappedResource::OpenResource()\nUnable to read file \"" + truncPath + "\"");
    EXPECT_EQ(testing_support::FatalTextOf([&] { archive.OpenResource(shortPath.c_str()); }),
              "CMappedResource::OpenResource()\nUnable to read file \"" + shortPath + "\"");
    EXPECT_EQ(testing_support::FatalTextOf([&] { archive.OpenResource(hugePath.c_str()); }),
              "CMappedResource::OpenResource()\nUnable to read file \"" + hugePath + "\"");
    // The directory can be read in full here and only its content is bad, so the text speaks of
    // the format and not of reading.
    EXPECT_EQ(testing_support::FatalTextOf([&] { archive.OpenResource(linkPath.c_str()); }),
              "Wrong format resource file \"" + linkPath + "\"");
    std::string missing = (m_dir / "none.res").string();
    EXPECT_EQ(testing_support::FatalTextOf([&] { archive.OpenResource(missing.c_str()); }),
              "CMappedResource::OpenResource()\nUnable to open file \"" + missing + "\"");
    // An attached image has no path, so its message names none. A truncated image gets the same
    // text as a wrong mark.
    EXPECT_EQ(testing_support::FatalTextOf([&] { archive.AttachImage(wrongMagic.data(), wrongMagic.size()); }),
              "Wrong format resource\n");
    EXPECT_EQ(testing_support::FatalTextOf([&] { archive.AttachImage(truncated.data(), truncated.size()); }),
              "Wrong format resource\n");

    CMappedFileResource mapped;
    // The mapped reader gives the same text as AttachImage, not the one with the path.
    EXPECT_EQ(testing_support::FatalTextOf([&] { mapped.OpenResource(wrongPath.c_str()); }), "Wrong format resource\n");
    ArchiveTraceCapture trace;
    EXPECT_EQ(mapped.OpenResource(missing.c_str()), 0);  // not fatal
    ASSERT_FALSE(trace.texts.empty());
    // Only the last warning is compared, since others may come before it.
    EXPECT_EQ(trace.texts.back(), "CMappedFile::Open().\nUnable to open file \"" + missing + "\".\n");

    // The streaming reader has its own texts, none of which contains the path. A file of ten bytes
    // already fails at the header, while the one cut by 30 fails later.
    CMMIOResource mmio;
    EXPECT_EQ(testing_support::FatalTextOf([&] { mmio.OpenResource(wrongPath.c_str()); }),
              "CMappedResource::OpenResource().\nWrong format resource file.\n");
    EXPECT_EQ(testing_support::FatalTextOf([&] { mmio.OpenResource(truncPath.c_str()); }),
              "CMappedResource::OpenResource().\nUnable to read resource file.\n");
    EXPECT_EQ(testing_support::FatalTextOf([&] { mmio.OpenResource(shortPath.c_str()); }),
              "CMMIOResource::OpenResource().\nUnable to read header of resource file.\n");
    EXPECT_EQ(testing_support::FatalTextOf([&] { mmio.OpenResource(missing.c_str()); }),
              "CMMIOResource::OpenResource().\nUnable to open resource file.\n");
}

// Has no expectations about the results: a round passes if the readers either work or end through
// the fatal path. A read outside the image would show as a crash or under a memory checker.
TEST_F(ArchiveTest, MutatedArchivesNeverReadOutsideTheImage) {
    std::vector<uint8_t> good;
    reswriter::BuildArchive(SampleEntries(), good);
    std::mt19937 rng(4242);
    const char* names[] = {"ab", "ba", "textures\\a.mmp", "textures\\sub\\c.mmp", "textures\\b.txt", "zz"};
    for (int round = 0; round < 200; ++round) {
        std::vector<uint8_t> image = good;
        int flips = 1 + static_cast<int>(rng() % 4);
        // Overwrites one to four random bytes, anywhere in header, data or directory.
        for (int k = 0; k < flips; ++k) image[rng() % image.size()] = static_cast<uint8_t>(rng());
        // About one round in four also cuts the image, possibly down to nothing.
        if (rng() % 4 == 0) image.resize(rng() % image.size());
        // The same file is rewritten in each round, which works because the readers below live
        // inside the try blocks and have closed it by then.
        std::string path = WriteBytes("fuzz.res", image);
        // Turns a fatal error into a ProcessEnded exception, so a rejected archive ends its try
        // block and not the test run.
        FatalTrap trap;
        try {
            CMappedResource fromFile;
            fromFile.OpenResource(path.c_str());
            CMappedFileResource mapped;
            mapped.OpenResource(path.c_str());
            for (const char* n : names) {
                int32_t size = 0;
                if (void* d = fromFile.GetEntry(n, &size)) fromFile.CloseFile(d);
                // Reads the whole entry through the mapped view, so a wrong offset or size is
                // actually touched. The volatile sum keeps these reads from being optimised away.
                if (auto* d = static_cast<uint8_t*>(mapped.GetEntry(n, &size))) {
                    volatile uint8_t sum = 0;
                    for (int32_t i = 0; i < size; ++i) sum = static_cast<uint8_t>(sum + d[i]);
                }
            }
            std::vector<std::string> found;
            fromFile.FindEntries(found, "*.mmp");
        } catch (const ProcessEnded&) {
        }
        // A separate block, so the streaming reader is tried even when the other two have rejected
        // the image.
        try {
            CMMIOResource mmio;
            mmio.OpenResource(path.c_str());
            for (const char* n : names) {
                int32_t size = 0;
                if (mmio.OpenEntry(n, &size)) {
                    // The extra byte keeps the buffer pointer valid for an entry of size 0.
                    std::vector<uint8_t> buf(static_cast<size_t>(size) + 1);
                    mmio.ReadEntry(buf.data(), size);
                }
            }
        } catch (const ProcessEnded&) {
        }
    }
}

// Switches the working folder, which belongs to the whole process, and switches it back on scope
// exit. The old path is saved in the initialiser list, before the body changes it.
class CurrentFolder {
public:
    explicit CurrentFolder(const fs::path& dir) : m_old(fs::current_path()) { fs::current_path(dir); }
    ~CurrentFolder() { fs::current_path(m_old); }

private:
    fs::path m_old;
};

// Leaves the entry open, so a caller can still ask whether it came from a loose file; the next
// OpenEntry takes its place.
std::string ReadOpenEntry(CMMIOResource& mmio, const char* name) {
    int32_t size = -1;
    if (!mmio.OpenEntry(name, &size)) return "<none>";
    std::string text(static_cast<size_t>(size), '\0');
    EXPECT_EQ(mmio.ReadEntry(text.data(), size), size);
    return text;
}

TEST_F(ArchiveTest, StreamingReaderEntriesSeeksAndLooseFiles) {
    fs::create_directories(m_dir / "game" / "sounds");
    // Lies one level above the folder used as the working folder below. The archive has entries
    // under both its relative and its absolute path, so the text that comes back tells which
    // source was used.
    fs::path secret = m_dir / "secret.wav";
    platform::WriteWholeFile(secret, std::string("outside"));
    std::vector<ArchiveEntry> entries = {
        {"sounds\\Hit.wav", BytesOf("packed hit")},
        {"sounds\\miss.wav", BytesOf("0123456789")},
        {"..\\secret.wav", BytesOf("packed secret")},
        {secret.string(), BytesOf("packed absolute")},
    };
    std::string path = Write("sfx.res", entries);
    platform::WriteWholeFile(m_dir / "game" / "sounds" / "hit.wav", std::string("loose hit"));

    // Goes out of scope after the reader and before TearDown, so the folder is no longer the
    // current one when it is deleted.
    CurrentFolder cwd(m_dir / "game");
    CMMIOResource mmio;
    // Slot 0 is miss.wav and slot 1 is hit.wav, the reverse of the order given to the writer, so
    // the calls by index below must go through this table.
    CResourceAccelName accel[] = {{"sounds\\miss.wav", 0}, {"sounds\\hit.wav", 1}};
    ASSERT_EQ(mmio.OpenResource(path.c_str(), accel, 2), 1);

    EXPECT_EQ(ReadOpenEntry(mmio, "sounds\\hit.wav"), "loose hit");  // the loose file wins, any case
    EXPECT_TRUE(mmio.IsLooseFileOpen());
    EXPECT_EQ(ReadOpenEntry(mmio, "..\\secret.wav"), "packed secret");  // never leaves the folder
    EXPECT_EQ(ReadOpenEntry(mmio, secret.string().c_str()), "packed absolute");
    EXPECT_FALSE(mmio.IsLooseFileOpen());

    int32_t size = 0;
    ASSERT_TRUE(mmio.OpenEntryByIndex(1, &size));  // no loose-file check by slot
    EXPECT_EQ(size, 10);
    std::string text(10, '\0');
    EXPECT_EQ(mmio.ReadEntry(text.data(), 10), 10);
    EXPECT_EQ(text, "packed hit");

    ASSERT_TRUE(mmio.OpenEntryByIndex(0, &size));
    char c = 0;
    // The second argument is the origin: 0 for the start, 1 for the current position, 2 for the
    // end. After seeking to 4 and reading one byte the position is 5, so 2 further gives 7. One
    // back from the end of ten bytes gives 9.
    EXPECT_EQ(mmio.SeekEntry(4, 0), 4);
    EXPECT_EQ(mmio.ReadEntry(&c, 1), 1);
    EXPECT_EQ(c, '4');
    EXPECT_EQ(mmio.SeekEntry(2, 1), 7);
    EXPECT_EQ(mmio.SeekEntry(-1, 2), 9);
    EXPECT_EQ(mmio.ReadEntry(&c, 1), 1);
    EXPECT_EQ(c, '9');
    // An unknown origin returns -1.
    EXPECT_EQ(mmio.SeekEntry(0, 7), -1);
    EXPECT_FALSE(mmio.OpenEntryByIndex(5, &size));

    ASSERT_TRUE(mmio.OpenEntry("SOUNDS\\HIT.WAV", &size));
    // The loose file has 9 bytes, so four back from its end is 5. The packed entry has 10 and
    // would give 6, which shows that seeking uses the loose file's own length.
    EXPECT_EQ(mmio.SeekEntry(-4, 2), 5);
    mmio.CloseEntry();
    // With no entry open, reading and seeking both return -1, which cannot be mistaken for a count
    // or a position.
    EXPECT_EQ(mmio.ReadEntry(&c, 1), -1);
    EXPECT_EQ(mmio.SeekEntry(0, 0), -1);
    EXPECT_FALSE(mmio.OpenEntry("nothing", &size));
}

} // namespace
