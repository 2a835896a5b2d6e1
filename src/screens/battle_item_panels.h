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

#include "core/quaternion.h"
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

    // Figures drawn with the specular light on, so a marked button's added
    // colour shows.
    bool Draw(CD3DVisualizator* renderer) override;

protected:
    struct SButton {
        bool exists = false;
        CHitRegion* region = nullptr;
        CI3DFigure* figure = nullptr;
        // The item's own model figure; false: a flat picture of the cell.
        bool model = false;
        // A flat picture's scale and depth as built over its rectangle.
        float builtScale = 1.0f;
        float builtDepth = 1.0f;
        int32_t slot = -1;
        int32_t value = 0;
        std::string tip;
    };
    // Where button n's figure stands, marked or plain: layout centre, depth
    // and the scale of an item's model figure.
    struct SPlacement {
        float x = 0.0f, y = 0.0f, z = 1.0f, scale = 1.0f;
    };
    // The picture cell of a button in the panel's sheet (texels).
    struct SCell {
        int32_t x = 0, y = 0, width = 64, height = 64;
    };
    // A click on existing button n.
    virtual void Click(int32_t n) = 0;
    virtual SPlacement Placement(int32_t n, bool marked) const = 0;
    // The state in which a flat picture fills the rectangle it was built
    // over; the other state keeps the model figures' size ratio.
    virtual bool FlatFillsWhenMarked(int32_t n) const {
        (void)n;
        return false;
    }
    // The model figure's turn.
    virtual CQuaternion ModelTurn() const = 0;
    void ClearButtons();
    // Button n: its hit region, the item's picture drawn into the sheet
    // cell, shown by the item's model figure or else by a flat picture
    // built over `flat` at the given depth and scale.
    SButton& BuildButton(int32_t n, const platform::Rect& region, const std::string& picture, const std::string& model,
                         const SCell& cell, const platform::Rect& flat, float flatDepth, float flatScale);
    // Places every button's figure for its present mark.
    void PlaceAll();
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
    // Weapon figures are drawn with the alpha test on.
    bool Draw(CD3DVisualizator* renderer) override;
    // The weapon's tooltip.
    std::string WeaponTip(const SBattleItem& item) const;

protected:
    void Click(int32_t n) override { SelectWeapon(n); }
    SPlacement Placement(int32_t n, bool marked) const override;
    bool FlatFillsWhenMarked(int32_t) const override { return true; }
    CQuaternion ModelTurn() const override;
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
    SPlacement Placement(int32_t n, bool marked) const override;
    bool FlatFillsWhenMarked(int32_t) const override { return true; }
    CQuaternion ModelTurn() const override;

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
    SPlacement Placement(int32_t n, bool marked) const override;
    CQuaternion ModelTurn() const override;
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
    SPlacement Placement(int32_t n, bool marked) const override;
    CQuaternion ModelTurn() const override;
};

