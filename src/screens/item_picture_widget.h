#pragma once
// The info panel of the inventory screens: the turning picture of one item
// and beside it, on a 200 x 300 surface, its name, kind, description and the
// values that matter for its kind (with Ctrl held over an enchanted item, its
// spell's); or the hint for a hero value under the pointer; or a numbered
// help page. Every text is looked up by key.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "party/party.h"
#include "screens/inventory_screen.h"

class CI3DSurface;
class CTextManager;
struct CItemTextKey;
class CUnitStats;

// What the hero sheet and the skills panel say is under the pointer.
struct SCampHint {
    enum Kind : int32_t {
        kNone = -1,
        kParameter = 0,
        kSkill = 1,
        kScience = 2,
        kPerk = 3,
        kBodyPart = 4,
        kWeaponValue = 5,
        kMagicSkills = 6,
        kTextKey = 7,
    };
    int32_t kind = kNone;
    int32_t index = 0;
    int32_t bodyPart = 0;
    CItem* item = nullptr;
    const CUnitStats* stats = nullptr;
    std::string key;
};

// What the text lookup needs of an item (its names, kind and material).
CItemTextKey ItemTextKey(const CItem& item);

// The head of an item's tooltip: its display name, its kind and its
// description, a line each (a part without text is left out).
std::string ItemTipText(CTextManager* texts, const CItem& item);

// The protection text of seven values: the base (the seventh value, whole or
// with one decimal), the damage kinds above it and those below it, each a
// list of "dmg_%d" texts joined by ", ".
struct SProtectionTexts {
    std::string base;
    std::string stronger;
    std::string weaker;
};
SProtectionTexts FormatProtection(CTextManager* texts, const float (&values)[7], bool integers);

// "<label> <rune>, <rune>." for the rune names; the label alone without runes.
std::string FormatRuneList(const std::string& label, const std::vector<std::string>& names);

// A perk level's price as shown: 2147483647 for a price below 0.
int32_t ShownPerkPrice(int32_t price);

class CItemPictureWidget : public CCampPanel {
public:
    static constexpr int32_t kWidth = 200;
    static constexpr int32_t kHeight = 300;
    static constexpr int32_t kLabelCount = 45;
    static constexpr int32_t kSkillLabelCount = 25;
    static constexpr uint32_t kTextColour = 0xA7D7E4;
    static constexpr uint32_t kTitleColour = 0xFFFFFF;

    CItemPictureWidget(CInterface3D* owner, CInventoryScreen* screen);
    ~CItemPictureWidget() override;

    // The surface over (x, y)-(x + 200, y + 300), the label texts and the list.
    void Init(int32_t x, int32_t y);
    // Shows a copy of the item (count 1), unless one of its kind is shown
    // already; null empties the panel. Redraws the text on a change.
    void SetItem(CItem* item);
    CItem* GetItem() const;
    // Clears the surface and draws the shown item's text.
    void Refresh();
    void ShowHint(const SCampHint& hint);
    void ShowCampHelp(int32_t code);

    bool Draw(CD3DVisualizator* renderer) override;
    void OnKeyDown(uint32_t key, uint32_t repeat, uint32_t flags) override;
    void OnKeyUp(uint32_t key, uint32_t repeat, uint32_t flags) override;
    void OnCancel() override;

    // What the surface shows, line by line, since it was last cleared: the
    // texts in the order drawn (for those who read the panel).
    const std::vector<std::string>& GetLines() const { return m_lines; }
    const std::string& GetLabel(int32_t n) const { return m_labels[size_t(n)]; }
    int32_t GetOriginX() const { return m_x; }
    int32_t GetOriginY() const { return m_y; }

private:
    class CWriter;
    void Clear() override;
    void DrawItemText(const CItem& item);
    void DrawSpellText(const CSpell* spell, CWriter& w);

    CParty m_list;
    std::array<std::string, kLabelCount> m_labels;
    std::array<std::string, kSkillLabelCount> m_skillLabels;
    int32_t m_x = 0;
    int32_t m_y = 0;
    CI3DSurface* m_surface = nullptr;
    std::vector<std::string> m_lines;
};
