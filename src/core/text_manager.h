#pragma once
// Named texts of the game: the open text packs (".res" archives, "texts.res"
// then "textsLmp.res"), the entry found in the first pack that has it, and a
// forward-only reader over one open entry: lines, text blocks, words, records
// found by their heading, keyed texts and the texts of items.
//
// Entries are single-byte text of the game's code page. A line ends at a line
// feed (the line readers also stop at a carriage return); a line whose first
// word begins with "##" is a comment and is skipped wherever the reader moves
// to a new line; a record starts at a heading whose first word begins with a
// single "#", and a text block ends before the next "#".
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/game_object.h"
#include "core/string_helpers.h"

class CMappedResource;

// What the text lookup needs to know of an item; the item classes fill it.
struct CItemTextKey {
    uint32_t typeTag = 0;      // 0x3004 weapon .. 0x3009 quest item
    std::string prototype;     // prototype name of the item's kind
    std::string material;      // material name ("none" for a potion's)
    int32_t bodyPart = 0;      // armour (and armour recipe) body part
    int32_t quickKind = 0;     // quick-item prototype kind (5: wand)
    std::string spell;         // spell carried, "" for none
    int32_t lootKind = 0;      // loot: 0 loot, 1 material, 2 recipe
    int32_t shape = 0;         // recipe: 0 weapon, 1 armour, 2 wand, 3 spell prototype, 4 modifier
    int32_t count = 1;
};

class CTextManager : public CGameObject {
public:
    static constexpr int32_t kClassId = 42;

    CTextManager();
    ~CTextManager() override;

    // Keeps the language the caller took from the settings ("english" by
    // default); returns 1.
    int Create() override;
    // Closes and deletes every pack.
    void Destroy() override;
    const char* GetClassName() const override { return "CTextManager"; }
    int32_t GetClassId() const override { return kClassId; }

    void SetLanguage(std::string language) { m_language = std::move(language); }
    const std::string& GetLanguage() const { return m_language; }

    // Adds a pack; a name already in the list answers 1 and opens nothing.
    // A pack that cannot be opened is fatal (the archive's report).
    int AddSource(const std::string& path);
    void RemoveSource(const std::string& path);
    // The entry from the first pack that has it, or null.
    const char* FindEntry(const std::string& name, int32_t* length);
    void ListEntries(const char* pattern, CStringArray& out);

    // Opens an entry; 1 when it was found and is not empty.
    int Open(const std::string& name);
    // Opens a text the caller holds (it must outlive the reading) for the
    // same reader; 1 when it is not empty.
    int OpenText(const char* data, int32_t length);
    int Close();
    // The characters up to the next carriage return or line feed. With
    // advance, the cursor moves past the line feed and the comment lines after
    // it. 0 (out empty) at the end.
    int ReadLine(std::string& out, bool advance);
    // The characters up to the next "#" or the end; with advance the cursor
    // moves to that "#". 0 at the end.
    int ReadText(std::string& out, bool advance);
    // The words of the line at the cursor; advance as ReadLine. 0 at the end.
    int ReadWords(CStringArray& out, bool advance);
    // Moves past the current line and the comment lines after it; 1 at the
    // start of a line, 0 at the end.
    int NextRecord();
    // Moves to the first line from the cursor on that matches: without a name
    // any heading; one word: the first word, exactly; several words: the
    // line's first words, lower-cased, equal the name's. 0 when the text ends.
    int FindRecord(const char* name);
    // The keyed text "string " + name up to its first "#", without the line
    // ends at its end: 1. Missing or empty: out is the name itself and 0.
    int GetString(const std::string& name, std::string& out);
    // The display name, description and kind text of an item; returns 1.
    int GetItemDescription(const CItemTextKey& item, std::string& name, std::string& description, std::string& kindText);
    // The item's name with its kind text through "format_item1" (kind, name),
    // or "format_item2" (kind, name, count) for two or more; returns 1.
    int FormatItemName(const CItemTextKey& item, std::string& out);

    bool IsOpen() const { return m_start != nullptr; }
    // The reader's place in the open text, to come back to after reading
    // ahead; a place outside the text is taken as its end.
    int32_t GetOffset() const { return m_start ? static_cast<int32_t>(m_cursor - m_start) : 0; }
    void SetOffset(int32_t offset) {
        if (m_start) m_cursor = m_start + (offset < 0 || offset > m_length ? m_length : offset);
    }

private:
    struct Source {
        std::string name;
        std::unique_ptr<CMappedResource> pack;
    };

    const char* End() const { return m_start + m_length; }
    bool AtEnd() const { return !m_start || m_cursor >= End(); }
    // The first word of the line at `from` (skipping blanks and line feeds
    // before it); wordStart receives where it begins.
    std::string FirstWord(const char* from, const char** wordStart = nullptr) const;
    void MovePastLine();
    void SkipComments();
    const char* LineStartOf(const char* at) const;

    std::vector<Source> m_sources;
    const char* m_cursor = nullptr;
    const char* m_start = nullptr;
    int32_t m_length = 0;
    std::string m_language = "english";
};

// Fills the arguments into a keyed format text: each "%s" or "%d" takes the
// next argument as text, "%N$s" or "%N$d" (N 1 to 9) the N-th, so that a
// language may put them in its own order; "%%" is a percent sign, anything
// else is copied as it is. Texts from packs never act as a C format.
std::string FormatText(const std::string& format, const std::vector<std::string>& arguments);
