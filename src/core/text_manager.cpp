/*
 * Looks up named texts in an ordered list of packs and reads one text at a time through a cursor.
 * Open and OpenText point m_start, m_cursor and m_length at bytes held elsewhere, and the readers
 * then move m_cursor through them. GetString and the item functions build entry names, open, read
 * and close on that same reader, so they can close a text the caller still had open. FormatText
 * keeps no state and only fills arguments into a format.
 */
#include "core/text_manager.h"

#include <algorithm>
#include <cctype>

#include "core/mapped_resource.h"

namespace {

// Both characters end a line for the readers, but MovePastLine goes by the line feed alone, so a
// "\r\n" pair counts as one line end.
bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

std::string Lower(std::string text) {
    // tolower is undefined for negative values other than EOF, so bytes from 0x80 up pass through
    // unsigned char first.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Blanks become underscores and the text is lower-cased.
std::string Normalise(std::string text) {
    ReplaceChar(text, ' ', '_');
    return Lower(std::move(text));
}

const char* ArmorKind(int32_t bodyPart, const char* upper, const char* lower) {
    return bodyPart >= 0 && bodyPart <= 2 ? upper : lower;
}

} // namespace

CTextManager::CTextManager() = default;

CTextManager::~CTextManager() { Destroy(); }

int CTextManager::Create() {
    // Texts are read as single-byte text of the language's code page, so the
    // language only has to be known, not installed as a process locale.
    if (m_language.empty()) m_language = "english";
    return 1;
}

void CTextManager::Destroy() {
    // The reader may point into a pack, so it is reset before the packs are closed and deleted.
    Close();
    for (auto& source : m_sources) {
        if (source.pack) source.pack->Close();
    }
    m_sources.clear();
}

int CTextManager::AddSource(const std::string& path) {
    for (const auto& source : m_sources) {
        if (source.name == path) return 1;
    }
    // The order of adding is the order of searching: an entry in an earlier pack hides one of the
    // same name in a later pack.
    m_sources.push_back({path, std::make_unique<CMappedResource>()});
    return m_sources.back().pack->OpenResource(path.c_str(), false);
}

void CTextManager::RemoveSource(const std::string& path) {
    for (auto it = m_sources.begin(); it != m_sources.end(); ++it) {
        if (it->name != path) continue;
        // The open text may live in this pack.
        Close();
        it->pack->Close();
        m_sources.erase(it);
        return;
    }
}

const char* CTextManager::FindEntry(const std::string& name, int32_t* length) {
    for (auto& source : m_sources) {
        int32_t size = 0;
        if (void* data = source.pack->GetEntry(name.c_str(), &size)) {
            if (length) *length = size;
            return static_cast<const char*>(data);
        }
    }
    if (length) *length = 0;
    return nullptr;
}

void CTextManager::ListEntries(const char* pattern, CStringArray& out) {
    out.clear();
    for (const auto& source : m_sources) {
        std::vector<std::string> names;
        source.pack->FindEntries(names, pattern);
        // Packs are not merged, so a name that two of them report is listed twice.
        out.insert(out.end(), names.begin(), names.end());
    }
}

int CTextManager::Open(const std::string& name) {
    Close();
    int32_t length = 0;
    const char* data = FindEntry(name, &length);
    if (!data) return 0;
    m_start = m_cursor = data;
    // A negative length becomes 0, so End never lies before m_start.
    m_length = std::max(length, 0);
    return m_length > 0 ? 1 : 0;
}

int CTextManager::OpenText(const char* data, int32_t length) {
    Close();
    if (!data || length <= 0) return 0;
    m_start = m_cursor = data;
    m_length = length;
    return 1;
}

// With m_start null AtEnd answers true, which makes the line, text, word and record readers return
// 0 on a closed manager.
int CTextManager::Close() {
    m_start = m_cursor = nullptr;
    m_length = 0;
    return 1;
}

// Skips blanks and line feeds in front, so on an empty line the word comes from a later line. Tabs
// and carriage returns end a word but are not skipped, so a line starting with one yields an empty
// word.
std::string CTextManager::FirstWord(const char* from, const char** wordStart) const {
    const char* p = from;
    const char* end = End();
    while (p < end && (*p == ' ' || *p == '\n')) ++p;
    if (wordStart) *wordStart = p;
    const char* q = p;
    while (q < end && *q != ' ' && *q != '\n' && *q != '\t' && *q != '\r') ++q;
    return std::string(p, q);
}

// Undoes the skipping of FirstWord: goes from the found word back to the start of the line that
// holds it.
const char* CTextManager::LineStartOf(const char* at) const {
    while (at > m_start && at[-1] != '\n') --at;
    return at;
}

void CTextManager::MovePastLine() {
    if (AtEnd()) return;
    const char* end = End();
    const char* p = m_cursor;
    while (p < end && *p != '\n') ++p;
    m_cursor = p < end ? p + 1 : end;
}

// FirstWord looks across empty lines while MovePastLine passes one line at a time, so empty lines
// ahead of a comment are consumed with it. Those ahead of other text stay for the next read.
void CTextManager::SkipComments() {
    while (!AtEnd() && FirstWord(m_cursor).rfind("##", 0) == 0) MovePastLine();
}

// An empty line returns 1 with out empty. With advance, "ab\r\ncd" gives "ab" and leaves the
// cursor on the "c".
int CTextManager::ReadLine(std::string& out, bool advance) {
    out.clear();
    if (AtEnd()) return 0;
    const char* p = m_cursor;
    while (p < End() && !IsLineEnd(*p)) ++p;
    out.assign(m_cursor, p);
    if (advance) {
        MovePastLine();
        SkipComments();
    }
    return 1;
}

// A "#" in the middle of a line ends the block too. The cursor stays on it, so calling again there
// returns 1 with an empty text.
int CTextManager::ReadText(std::string& out, bool advance) {
    out.clear();
    if (AtEnd()) return 0;
    const char* p = m_cursor;
    while (p < End() && *p != '#') ++p;
    out.assign(m_cursor, p);
    if (advance) m_cursor = p;
    return 1;
}

int CTextManager::ReadWords(CStringArray& out, bool advance) {
    out.clear();
    if (AtEnd()) return 0;
    const char* p = m_cursor;
    std::string word;
    while (p < End() && !IsLineEnd(*p)) {
        if (*p == ' ' || *p == '\t') {
            if (!word.empty()) out.push_back(word);
            word.clear();
        } else {
            word += *p;
        }
        ++p;
    }
    if (!word.empty()) out.push_back(word);
    if (advance) {
        MovePastLine();
        SkipComments();
    }
    return 1;
}

int CTextManager::NextRecord() {
    MovePastLine();
    SkipComments();
    return AtEnd() ? 0 : 1;
}

// The line at the cursor is tested too, so after a match the caller must step on with NextRecord
// to find another.
int CTextManager::FindRecord(const char* name) {
    if (!name) {
        while (!AtEnd()) {
            const char* wordStart = nullptr;
            const std::string word = FirstWord(m_cursor, &wordStart);
            if (word.rfind('#', 0) == 0 && word.rfind("##", 0) != 0) {
                m_cursor = LineStartOf(wordStart);
                return 1;
            }
            MovePastLine();
        }
        return 0;
    }
    CStringArray wanted;
    SplitStringAt(name, wanted, ' ');
    if (wanted.size() <= 1) {
        const std::string single = wanted.empty() ? std::string() : wanted.front();
        while (!AtEnd()) {
            const char* wordStart = nullptr;
            if (FirstWord(m_cursor, &wordStart) == single) {
                m_cursor = LineStartOf(wordStart);
                return 1;
            }
            MovePastLine();
            SkipComments();
        }
        return 0;
    }
    while (!AtEnd()) {
        CStringArray words;
        ReadWords(words, false);
        if (words.size() >= wanted.size()) {
            bool same = true;
            // Only the line's words are lower-cased, so a name of several words must already be in
            // lower case to match.
            for (size_t i = 0; i < wanted.size() && same; ++i) same = Lower(words[i]) == wanted[i];
            if (same) return 1;
        }
        MovePastLine();
        SkipComments();
    }
    return 0;
}

int CTextManager::GetString(const std::string& name, std::string& out) {
    Close();
    if (Open("string " + name)) {
        ReadText(out, false);
        while (!out.empty() && IsLineEnd(out.back())) out.pop_back();
        Close();
        return 1;
    }
    // Open answers 0 for an entry of no bytes after it has set m_start, so the reader is closed on
    // this path as well.
    Close();
    out = name;
    return 0;
}

// Chooses an entry name and a kind key, then reads the entry's first line as the name and the text
// up to the next "#" as the description. Tag 0x3004 with "Long Sword" and "Iron" opens "weapon
// long_sword iron". A missing kind text gives its key.
int CTextManager::GetItemDescription(const CItemTextKey& item, std::string& name, std::string& description,
                                     std::string& kindText) {
    name.clear();
    description.clear();
    kindText.clear();
    std::string entry;
    const char* kind = nullptr;
    bool spellLine = false;
    switch (item.typeTag) {
    case 0x3004:
        entry = "weapon " + Normalise(item.prototype) + " " + Normalise(item.material);
        kind = "item_weapon";
        break;
    case 0x3005:
        entry = "armor " + Normalise(item.prototype) + " " + Normalise(item.material);
        kind = ArmorKind(item.bodyPart, "item_armor_upper", "item_armor_lower");
        break;
    case 0x3006:
        if (Lower(item.material) == "none") {
            entry = "qitem " + Normalise(item.prototype);
            kind = "item_potion";
        } else {
            entry = "qitem " + Normalise(item.prototype) + " " + Normalise(item.material);
            if (item.quickKind == 5) {
                kind = "item_wand";
                spellLine = !item.spell.empty();
            }
        }
        break;
    case 0x3007:
        if (item.lootKind == 0) {
            entry = "litem " + Normalise(item.prototype);
            kind = "item_loot";
        } else if (item.lootKind == 1) {
            entry = "material " + Normalise(item.material);
            kind = "item_material";
        } else if (item.lootKind == 2) {
            switch (item.shape) {
            case 0: entry = "instr " + Normalise(item.prototype); kind = "item_weapon_shape"; break;
            case 1:
                entry = "instr " + Normalise(item.prototype);
                kind = ArmorKind(item.bodyPart, "item_armor_shape_upper", "item_armor_shape_lower");
                break;
            case 2: entry = "instr " + Normalise(item.prototype); kind = "item_wand_shape"; break;
            case 3: entry = "spell " + item.prototype; kind = "item_prototype"; break;
            case 4: entry = "modifier " + item.prototype; kind = "item_modifier"; break;
            default: break;
            }
        }
        break;
    case 0x3008:
        if (!item.spell.empty()) {
            entry = "spell " + item.spell;
            kind = "item_spell";
        }
        break;
    case 0x3009:
        entry = "questitem " + Normalise(item.prototype);
        kind = "item_quest";
        break;
    default:
        break;
    }
    // A tag, loot kind or shape outside the cases, or tag 0x3008 without a spell, ends here with
    // all three texts empty.
    if (entry.empty()) return 1;

    if (Open(entry)) {
        ReadLine(name, true);
        ReadText(description, true);
    }
    Close();
    // Only one text can be open at a time, so the spell's name is read after the item's entry is
    // closed.
    if (spellLine) {
        std::string spellName = "Unknown";
        if (Open("spell " + item.spell)) ReadLine(spellName, false);
        Close();
        name += ": " + spellName;
    }
    if (kind) GetString(kind, kindText);
    return 1;
}

int CTextManager::FormatItemName(const CItemTextKey& item, std::string& out) {
    std::string name, description, kind;
    GetItemDescription(item, name, description, kind);
    // When the format text is missing, GetString gives back its key. That holds no percent sign,
    // so the result is the key itself, such as "format_item1".
    std::string format;
    if (item.count >= 2) {
        GetString("format_item2", format);
        out = FormatText(format, {kind, name, std::to_string(item.count)});
    } else {
        GetString("format_item1", format);
        out = FormatText(format, {kind, name});
    }
    return 1;
}

std::string FormatText(const std::string& format, const std::vector<std::string>& arguments) {
    std::string out;
    size_t next = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size()) {
            const char c = format[i + 1];
            if (c == '%') {
                out += '%';
                ++i;
                continue;
            }
            if (c == 's' || c == 'd') {
                if (next < arguments.size()) out += arguments[next];
                ++next;
                ++i;
                continue;
            }
            // A numbered placeholder leaves next alone: "%2$s of %1$s" with {"Ring", "Gold"} reads
            // index 1, then 0, and gives "Gold of Ring".
            if (c >= '1' && c <= '9' && i + 3 < format.size() && format[i + 2] == '$' &&
                (format[i + 3] == 's' || format[i + 3] == 'd')) {
                const auto index = static_cast<size_t>(c - '1');
                if (index < arguments.size()) out += arguments[index];
                i += 3;
                continue;
            }
        }
        out += format[i];
    }
    return out;
}
