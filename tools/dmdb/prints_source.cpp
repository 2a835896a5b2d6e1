/*
 * Converts the prints database between its line-based text and its three tables, in both
 * directions. The reader splits each line into words, fills one record from the sets of label and
 * three numbers, and appends it to the table its first word names. The writer prints the tables
 * one after another with the same labels and escapes, so its output can be read back. The position
 * of a record in its table comes from the order of the lines, which must therefore be kept.
 */
#include "prints_source.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "terrain/prints_database.h"

namespace {

// Splits a line into words; a quoted word keeps its blanks. False on an
// unterminated quote.
bool SplitWords(const std::string& line, std::vector<std::string>& words) {
    words.clear();
    size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
            ++i;
            continue;
        }
        // Only a "#" at the start of a word begins a comment; inside a word, as in a#b, or inside
        // quotes it is an ordinary character.
        if (line[i] == '#') break;
        std::string word;
        if (line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char c = line[i++];
                // A backslash takes the next character as it stands, so an escaped quote does not
                // end the word.
                if (c == '\\' && i < line.size()) {
                    word += line[i++];
                } else if (c == '"') {
                    closed = true;
                    break;
                } else {
                    word += c;
                }
            }
            if (!closed) return false;
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') word += line[i++];
        }
        // An empty pair of quotes still gives a word, so a record may have an empty name.
        words.push_back(word);
    }
    return true;
}

// The conversion must use up the whole word: "12" passes, "12x" does not.
bool ParseNumber(const std::string& word, double& out) {
    char* end = nullptr;
    out = std::strtod(word.c_str(), &end);
    return !word.empty() && end && *end == '\0';
}

// Adds the escapes that SplitWords takes away again.
std::string Quote(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Nine significant digits are enough to bring a float back exactly when the text is read.
std::string Set(const char* label, const SPrintParams& p) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, " %s %.9g %d %d", label, static_cast<double>(p.opacity), p.lifetime,
                  p.fadeTime);
    return buffer;
}

} // namespace

// The database is emptied first and filled line by line, so after a fault it holds the records
// before the faulty line.
bool ReadPrintsSource(const std::string& text, CPrintsDatabase& database, std::string& error) {
    database = CPrintsDatabase{};
    std::istringstream in(text);
    std::string line;
    std::vector<std::string> words;
    for (int number = 1; std::getline(in, line); ++number) {
        auto fail = [&](const char* reason) {
            error = "line " + std::to_string(number) + ": " + reason;
            return false;
        };
        if (!SplitWords(line, words)) return fail("unterminated quote");
        if (words.empty()) continue;
        const std::string& kind = words[0];
        if (kind != "blood" && kind != "foot" && kind != "fire") return fail("a record is blood, foot or fire");
        if (words.size() < 2) return fail("a record needs a name");
        CFootPrintParams record;
        record.name = words[1];
        // Each set takes four words, in any order of labels. A label given twice keeps its last
        // values, and a set left out keeps the record's defaults.
        for (size_t w = 2; w < words.size(); w += 4) {
            if (w + 3 >= words.size()) return fail("a parameter set is a label and three numbers");
            SPrintParams* set = words[w] == "fair" ? &record.fair
                                : words[w] == "wet" ? &record.wet
                                : words[w] == "third" && kind == "foot" ? &record.third
                                                                         : nullptr;
            if (!set) return fail("unknown parameter set");
            double opacity = 0.0, lifetime = 0.0, fade = 0.0;
            if (!ParseNumber(words[w + 1], opacity) || !ParseNumber(words[w + 2], lifetime) ||
                !ParseNumber(words[w + 3], fade))
                return fail("not a number");
            // Converting a double outside the range of int32_t is undefined, so the range is
            // tested before the casts; a fraction is then cut off.
            if (lifetime < -2147483648.0 || lifetime > 2147483647.0 || fade < -2147483648.0 || fade > 2147483647.0)
                return fail("a tick count out of range");
            *set = {static_cast<float>(opacity), static_cast<int32_t>(lifetime), static_cast<int32_t>(fade)};
        }
        if (kind == "foot") database.Foot().push_back(record);
        else if (kind == "blood") database.Blood().push_back(record);
        else database.Fire().push_back(record);
    }
    return true;
}

// Lines come out grouped by table, blood, foot, then fire, however the source mixed them. The
// order within each table is kept.
std::string WritePrintsSource(const CPrintsDatabase& database) {
    std::string out;
    for (const CPrintParams& r : database.Blood())
        out += "blood " + Quote(r.name) + Set("fair", r.fair) + Set("wet", r.wet) + "\n";
    for (const CFootPrintParams& r : database.Foot())
        out += "foot " + Quote(r.name) + Set("fair", r.fair) + Set("wet", r.wet) + Set("third", r.third) + "\n";
    for (const CPrintParams& r : database.Fire())
        out += "fire " + Quote(r.name) + Set("fair", r.fair) + Set("wet", r.wet) + "\n";
    return out;
}
