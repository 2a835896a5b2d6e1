/*
 * Compiles a line-based text into a binary image: a 44-byte header followed by one 88-byte record
 * for each entry. The first word of a line decides which bytes it writes, and numbers go in as
 * 32-bit words at fixed offsets. An "entry" line appends a zeroed record, which the field lines
 * after it fill until the next one opens. Included text runs through the same routine on the same
 * state, so its entries join the same sequence.
 */
#include "adb_source.h"

#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

constexpr size_t kHeaderSize = 44;
constexpr size_t kEntrySize = 88;
constexpr size_t kMaxName = 15;
constexpr size_t kMaxEntries = 256;

// Stores the lowest byte first on any host: 0x11223344 becomes 44 33 22 11. The four bytes must
// already be in the vector, as nothing grows here.
void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

bool ReadNumber(const std::string& word, uint32_t& out) {
    if (word.empty()) return false;
    errno = 0;
    char* end = nullptr;
    // Base 0 takes decimal, 0x hexadecimal and, after a leading zero, octal, so 010 reads as 8.
    // strtoul would accept a minus sign and wrap the value, hence the test for it below; the upper
    // limit matters where unsigned long is wider than 32 bits.
    const unsigned long value = std::strtoul(word.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || word[0] == '-' || value > 0xFFFFFFFFul) return false;
    out = static_cast<uint32_t>(value);
    return true;
}

bool ReadFloat(const std::string& word, float& out) {
    if (word.empty()) return false;
    char* end = nullptr;
    out = std::strtof(word.c_str(), &end);
    // A word that holds no number leaves end at its first character, which is not the terminator,
    // so it is refused as well.
    return *end == '\0';
}

// The image as it is compiled: the open entry's offset (0 for none) and the
// entries so far.
struct Compilation {
    std::vector<uint8_t>& image;
    const AnimationIncludeReader& include;
    // An offset rather than a pointer, because growing the image can move it. No entry can start
    // at 0, where the header lies.
    size_t entry = 0;
    uint32_t count = 0;
};

// The lines of a source into the image; `outer` is false in an included
// file, which includes nothing further. False with the fault in `fault`.
bool CompileLines(const std::string& source, bool outer, Compilation& c, std::string& fault) {
    std::vector<uint8_t>& image = c.image;
    std::istringstream lines(source);
    std::string line;
    int number = 0;
    auto fail = [&](const std::string& what) {
        fault = "line " + std::to_string(number) + ": " + what;
        return false;
    };
    while (std::getline(lines, line)) {
        ++number;
        if (const size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::string word;
        if (!(words >> word)) continue;
        std::vector<std::string> args;
        for (std::string arg; words >> arg;) args.push_back(arg);
        if (word == "include") {
            if (!outer) return fail("an included file includes nothing");
            if (args.size() != 1) return fail("include takes one file name");
            std::string included, inner;
            if (!c.include || !c.include(args[0], included)) return fail("cannot include \"" + args[0] + "\"");
            if (!CompileLines(included, false, c, inner)) return fail(args[0] + ": " + inner);
            continue;
        }
        if (word == "factors") {
            if (args.size() != 3) return fail("factors takes three numbers");
            for (size_t i = 0; i < 3; ++i) {
                float f = 0.0f;
                if (!ReadFloat(args[i], f)) return fail("bad factor " + args[i]);
                // The factors fill offsets 32, 36 and 40, the last twelve bytes of the header, so
                // they need no open entry.
                Put32(image, 32 + 4 * i, std::bit_cast<uint32_t>(f));
            }
            continue;
        }
        if (word == "entry") {
            if (args.size() != 1 || args[0].size() > kMaxName) return fail("entry takes one name of at most 15 characters");
            if (c.count == kMaxEntries) return fail("too many entries");
            c.entry = image.size();
            // The zero fill gives every field not named later the value 0. It also ends the name:
            // at most 15 characters lie before the entry's zero-based index at offset 16.
            image.resize(image.size() + kEntrySize, 0);
            std::memcpy(image.data() + c.entry, args[0].data(), args[0].size());
            Put32(image, c.entry + 16, c.count);
            ++c.count;
            continue;
        }
        if (c.entry == 0) return fail("\"" + word + "\" outside an entry");
        std::vector<uint32_t> values;
        // Handled ahead of the loop below, which takes whole numbers only and would refuse a value
        // such as 1.5.
        if (word == "stride") {
            float f = 0.0f;
            if (args.size() != 1 || !ReadFloat(args[0], f)) return fail("stride takes one number");
            Put32(image, c.entry + 36, std::bit_cast<uint32_t>(f));
            continue;
        }
        for (const std::string& arg : args) {
            uint32_t v = 0;
            if (!ReadNumber(arg, v)) return fail("bad number " + arg);
            values.push_back(v);
        }
        struct Field {
            const char* name;
            size_t offset;
            size_t least, most;
        };
        // Offsets are relative to the entry, and the last two columns bound how many values a word
        // takes. Each range must stay clear of its neighbours: "steps" covers 48 to 63 with four
        // values, just before "hit" at 64, and "sound" with five ends at 88, the size of the
        // entry.
        static const Field kFields[] = {{"key", 20, 1, 1},    {"flags", 24, 1, 1}, {"chance", 28, 1, 1},
                                        {"frames", 32, 1, 1}, {"arrows", 40, 2, 2}, {"steps", 48, 0, 4},
                                        {"hit", 64, 1, 1},    {"sound", 68, 1, 5}};
        const Field* field = nullptr;
        for (const Field& f : kFields)
            if (word == f.name) field = &f;
        if (!field) return fail("unknown word \"" + word + "\"");
        if (values.size() < field->least || values.size() > field->most)
            return fail(std::string(field->name) + " takes " + std::to_string(field->least) + " to " +
                        std::to_string(field->most) + " numbers");
        for (size_t i = 0; i < values.size(); ++i) Put32(image, c.entry + field->offset + 4 * i, values[i]);
    }
    return true;
}

} // namespace

bool CompileAnimationDatabase(const std::string& text, std::vector<uint8_t>& image, std::string& error,
                              const AnimationIncludeReader& include) {
    image.assign(kHeaderSize, 0);
    Compilation c{image, include};
    if (!CompileLines(text, true, c, error)) return false;
    // Written last, when the entries of included texts are counted too. After a fault the image
    // keeps what was compiled so far, with this count still 0.
    Put32(image, 4, c.count);
    return true;
}
