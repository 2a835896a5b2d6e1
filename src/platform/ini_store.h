#pragma once
// The ini engine: reads and writes values of text ini files with the rules of
// the classic private-profile functions. Section and key names compare without
// regard to ASCII case; a value loses its surrounding blanks and one pair of
// surrounding double quotes; a line without "=" holds no key; lines end at
// CR LF, LF or a lone CR. A write changes only the line it concerns (or adds
// one) and keeps everything else, including comments and the file's line
// endings; a new file gets CR LF.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The value of the key, or the default (with its trailing blanks removed) when
// the file, section or key is missing. At most bufferSize - 1 characters are
// returned, as a buffer of that size would hold them with a terminator; a
// bufferSize of 0 gives an empty text.
std::string IniReadString(const std::filesystem::path& file, std::string_view section, std::string_view key,
                          std::string_view defaultText, size_t bufferSize);

// The value of the key as an integer: optional sign, then decimal digits or
// "0x" and hexadecimal digits, read up to the first other character (no digits
// gives 0). A missing file, section or key gives the default.
uint32_t IniReadInt(const std::filesystem::path& file, std::string_view section, std::string_view key,
                    int32_t defaultValue);

// A list read into a buffer of a given size: the items that fit, each followed
// by its terminator, with one more terminator at the end. A list that does not
// fit, or fills the buffer exactly, is cut: it keeps as much of its last item
// as fits before the two terminators and `complete` is false.
struct IniList {
    std::vector<std::string> items;
    bool complete = true;
    // What the profile function answers: the characters written before the
    // final terminator, bufferSize - 2 for a cut list.
    size_t length = 0;
};

// Every section name, in file order.
IniList IniReadSectionNames(const std::filesystem::path& file, size_t bufferSize);

// Every line of a section that is neither blank nor a comment, in file order,
// trimmed of surrounding blanks ("key=value" lines as written, and any other
// lines as they are).
IniList IniReadSection(const std::filesystem::path& file, std::string_view section, size_t bufferSize);

// Sets the key to the text, creating the file, the section (at the end of the
// file) or the key (at the end of its section) as needed. The file is replaced
// atomically. Returns false when the file cannot be written.
bool IniWriteString(const std::filesystem::path& file, std::string_view section, std::string_view key,
                    std::string_view text);

} // namespace platform
