#pragma once
// The four item panels of the battle display: the selected hero's weapons,
// quick items and tools, spells, and the two skill buttons. Each button is a
// picture in one of the display's picture sheets with a hit region and a
// tooltip made from the item's values; choosing one sets the display's
// chosen action, which the next click in the zone sends.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "screens/battle_world.h"
#include "ui/widget.h"

class CBattleScreen;
class CTexture;

class CItemInfoPanel : public CWidget {
public:
    CItemInfoPanel(CInterface3D* owner, CBattleScreen& screen, IBattleWorld& world, CTexture* sheet,
                   const std::vector<int32_t>& labelNumbers);

    int32_t GetShownUnit() const { return m_unit; }
    int32_t GetButtonCount() const;
    int32_t GetMarked() const { return m_marked; }
    bool HasButton(int32_t n) const;
    // The tooltip text of button n (empty without one).
    std::string GetTipText(int32_t n) const;
    bool IsButtonMarked(int32_t n) const;
    // The label looked up from "infoitem_<number>" (empty when the panel
    // has none of that number).
    std::string Label(int32_t number) const;

    virtual void MarkButton(int32_t n, bool on);
    void ShowAllPlain();

    void OnLButtonDown(uint32_t keys, int32_t x, int32_t y) override;
    void OnLButtonDblClk(uint32_t keys, int32_t x, int32_t y) override { OnLButtonDown(keys, x, y); }
    void OnLButtonUp(uint32_t keys, int32_t x, int32_t y) override;
    void OnMouseMove(uint32_t keys, int32_t x, int32_t y) override;

protected:
    struct SButton {
        bool exists = false;
        CHitRegion* region = nullptr;
        CI3DFigure* figure = nullptr;
        float baseScale = 1.0f;
        int32_t slot = -1;
        int32_t value = 0;
        std::string tip;
    };
    // A click on existing button n.
    virtual void Click(int32_t n) = 0;
    // The scale of a marked and a plain button, against the built size.
    virtual float MarkedScale(int32_t n, bool marked) const {
        (void)n;
        return marked ? 1.0f : 0.87f;
    }
    void ClearButtons();
    // Button n over the rectangle, its picture drawn into the sheet cell.
    SButton& BuildButton(int32_t n, const platform::Rect& rect, const std::string& picture, int32_t cellX,
                         int32_t cellY, int32_t cellW, int32_t cellH, float depth);
    void SetTip(int32_t n, const std::string& text, int32_t action);
    void PlayClick();
    int32_t ButtonAt(int32_t x, int32_t y) const;

    CBattleScreen& m_screen;
    IBattleWorld& m_world;
    CTexture* m_sheet;
    std::vector<std::pair<int32_t, std::string>> m_labels;
    std::vector<SButton> m_buttons;
    int32_t m_unit = -1;
    int32_t m_marked = -1;
    bool m_captured = false;
};

// The four weapons, one of them active.
class CItemInfoPanel1 : public CItemInfoPanel {
public:
    static constexpr int32_t kButtons = 4;
    static constexpr int32_t kFirstAction = 38;
    CItemInfoPanel1(CInterface3D* owner, CBattleScreen& screen, IBattleWorld& world, CTexture* sheet);
    void ShowUnit(int32_t unit);
    void SelectWeapon(int32_t n);
    void Update() override;
    void MarkButton(int32_t n, bool on) override;
    // The weapon's tooltip.
    std::string WeaponTip(const SBattleItem& item) const;

protected:
    void Click(int32_t n) override { SelectWeapon(n); }
};

// The four quick items in the bottom row and up to four tools above them.
class CItemInfoPanel2 : public CItemInfoPanel {
public:
    static constexpr int32_t kButtons = 8;
    static constexpr int32_t kQuickButtons = 4;
    static constexpr int32_t kFirstAction = 42;
    CItemInfoPanel2(CInterface3D* owner, CBattleScreen& screen, IBattleWorld& world, CTexture* sheet);
    void ShowUnit(int32_t unit);
    void ChooseQuickItem(int32_t n);
    void UseQuickItemNow(int32_t n);
    void Update() override;
    // The quick item's tooltip.
    std::string QuickItemTip(const SBattleItem& item) const;
    // The tool chosen last (its key, -1 none).
    int32_t GetChosenTool() const { return m_chosenTool; }

protected:
    void Click(int32_t n) override;
    float MarkedScale(int32_t n, bool marked) const override;

private:
    int32_t m_chosenTool = -1;
};

// Up to eight spells, stacked upwards from the bottom one.
class CItemInfoPanel3 : public CItemInfoPanel {
public:
    static constexpr int32_t kSlots = 8;
    static constexpr int32_t kFirstAction = 30;
    CItemInfoPanel3(CInterface3D* owner, CBattleScreen& screen, IBattleWorld& world, CTexture* sheet);
    void ShowUnit(int32_t unit);
    void ChooseSpell(int32_t n);
    void CastSpellNow(int32_t n);
    // The spell sheet of a spell item.
    std::string SpellTip(const SBattleItem& item) const;
    // The slot shown by button n (-1 none).
    int32_t SlotOf(int32_t n) const;
    int32_t ButtonOfSlot(int32_t slot) const;

protected:
    void Click(int32_t n) override;
};

// The follow and use-science buttons.
class CItemInfoPanel4 : public CItemInfoPanel {
public:
    static constexpr int32_t kFollowAction = 28;
    static constexpr int32_t kScienceAction = 29;
    CItemInfoPanel4(CInterface3D* owner, CBattleScreen& screen, IBattleWorld& world, CTexture* sheet);
    void ShowUnit(int32_t unit, bool anythingSelected);
    void ChooseSkill(int32_t n);
    int32_t ValueOf(int32_t n) const;

protected:
    void Click(int32_t n) override { ChooseSkill(n); }
};

