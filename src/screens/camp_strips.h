#pragma once
// The item panels of the inventory screens: scrolling strips 800 wide and 100
// high at the top or bottom of the screen (an item list by category, or hero
// portraits by name) and the slot panels over the current hero's equipment
// (weapons and quick items, the armour places on a body picture, spells).
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "screens/inventory_screen.h"

class CParty;

// A strip: two scroll arrows, six category buttons and a row of 100-wide
// cells that scrolls smoothly, keeping one position per category.
class CCampModePanel : public CCampPanel {
public:
    static constexpr int32_t kVisibleCells = 7;
    static constexpr float kMaxVelocity = 7.0f;
    // Hit regions.
    enum : int32_t { kLeftArrow = 0, kRightArrow = 1, kFirstCategory = 2, kItemArea = 8 };

    CCampModePanel(CInterface3D* owner, CInventoryScreen* screen) : CCampPanel(owner, screen) {}

    // The layout at y 0 (top, depth 8) or 500 (bottom, depth 4); category 5.
    void InitStrip(bool top, const std::string& texture);
    void SelectCategory(int32_t n);
    // One frame of scrolling by dt seconds, then the shown entries rebuilt
    // and the position kept within them.
    void Step(float dt);
    void Update() override;

    void OnLButtonDown(uint32_t keys, int32_t x, int32_t y) override;
    void OnLButtonUp(uint32_t keys, int32_t x, int32_t y) override;
    void OnMouseMove(uint32_t keys, int32_t x, int32_t y) override;
    int32_t OnMouseWheel(uint32_t keys, int32_t delta, int32_t x, int32_t y) override;

    int32_t GetCategory() const { return m_category; }
    float GetPosition() const { return m_positions[size_t(m_category)]; }
    float GetPending() const { return m_pending; }
    float GetVelocity() const { return m_velocity; }
    int32_t GetShownCount() const { return m_shownCount; }
    int32_t GetHeldArrow() const { return m_held; }
    int32_t GetStripY() const { return m_y; }
    int32_t GetSelected() const { return m_selected; }
    void SetSelected(int32_t entry) { m_selected = entry; }
    void SetPosition(float p) { m_positions[size_t(m_category)] = p; }

protected:
    // Rebuilds the shown entries of the current category (and their count).
    virtual void CountShown() = 0;
    // The entry index under a screen point of the item area, -1 elsewhere.
    int32_t EntryAt(int32_t x, int32_t y) const;
    // The arrows lit, backgrounds and frames placed for the position; answers
    // the first visible entry and the fraction scrolled past it.
    void PlaceStrip(int32_t& first, float& fraction);
    void SetArrowTips(int32_t left, int32_t right);
    void ReleaseArrow();

    int32_t m_category = 5;
    int32_t m_held = 0;
    float m_timer = 0.0f;
    std::array<float, 6> m_positions{};
    float m_pending = 0.0f;
    float m_velocity = 0.0f;
    int32_t m_selected = -1;
    int32_t m_y = 500;
    float m_depth = 4.0f;
    int32_t m_shownCount = 0;
    bool m_categoriesEnabled = true;

    CI3DFigure* m_leftEnd = nullptr;
    CI3DFigure* m_rightEnd = nullptr;
    std::array<CI3DFigure*, 6> m_buttons{};
    CI3DFigure* m_mark = nullptr;
    CI3DFigure* m_backgrounds = nullptr;
    std::array<CI3DFigure*, 8> m_frames{};
};

// A strip over an item list: the party's inventory, or a trader's spells or items.
class CInventoryPanel : public CCampModePanel {
public:
    enum Scheme : int32_t { kPartyScheme = 0, kSpellWares = 1, kItemWares = 2 };
    static constexpr int32_t kNoPrice = 9;

    CInventoryPanel(CInterface3D* owner, CInventoryScreen* screen) : CCampModePanel(owner, screen) {}

    void Init(CParty* list, bool top);
    void SetCategoryScheme(int32_t scheme);
    void SetPriceKind(int32_t kind) { m_priceKind = kind; }
    // The entries of the list in the current category (all of them in the
    // party scheme's category 5).
    void Rebuild();
    // After an item joined the list: its category (when "SwitchFilters" is
    // on) and a position that shows it.
    void ShowItem(CItem* item);
    void SwitchCategory(int32_t n);
    void CycleCategory(int32_t first, int32_t count);
    int32_t GetCategory(const CItem* item) const;
    using CCampModePanel::GetCategory;

    bool Draw(CD3DVisualizator* renderer) override;
    CItem* HitTest(int32_t x, int32_t y, int32_t& helpCode) override;
    void OnLButtonDown(uint32_t keys, int32_t x, int32_t y) override;

    const std::vector<CItem*>& GetShown() const { return m_shown; }
    int32_t GetScheme() const { return m_scheme; }

protected:
    void CountShown() override { Rebuild(); }

private:
    bool SwitchFilters() const;

    int32_t m_scheme = kPartyScheme;
    std::vector<CItem*> m_shown;
    CParty* m_list = nullptr;
    int32_t m_priceKind = kNoPrice;
    CI3DSurface* m_counts = nullptr;
    CI3DSurface* m_prices = nullptr;
};

// A strip of hero portraits by name (hero management and exchange).
class CMiniInventoryPanel : public CCampModePanel {
public:
    CMiniInventoryPanel(CInterface3D* owner, CInventoryScreen* screen) : CCampModePanel(owner, screen) {}

    void Init(const std::vector<std::string>* names, bool top, bool noTips);
    bool Draw(CD3DVisualizator* renderer) override;
    void OnLButtonDown(uint32_t keys, int32_t x, int32_t y) override;

protected:
    void CountShown() override;

private:
    const std::vector<std::string>* m_names = nullptr;
};

// The body part codes and armour places of the full slot panel.
struct SArmorPlace {
    const char* code;
    int32_t x, y;
};
extern const SArmorPlace kArmorPlaces[7];

// Four weapons and four quick items in a row; the full form adds seven armour
// places on the body picture below.
class CCampSlotsPanel : public CCampPanel {
public:
    CCampSlotsPanel(CInterface3D* owner, CInventoryScreen* screen) : CCampPanel(owner, screen) {}

    void Init(bool full);
    bool Draw(CD3DVisualizator* renderer) override;
    CItem* HitTest(int32_t x, int32_t y, int32_t& helpCode) override;
    void OnRButtonDown(uint32_t keys, int32_t x, int32_t y) override;
    void SetActiveWeapon(CItem* item);
    void MarkQuickItem(CItem* item);
    int32_t GetMarkedQuickItem() const { return m_markedQuick; }

private:
    bool m_full = false;
    int32_t m_markedQuick = -1;
    CI3DFigure* m_weaponMark = nullptr;
    CI3DFigure* m_quickMark = nullptr;
};

// Eight spell cells.
class CCampPanel6 : public CCampPanel {
public:
    CCampPanel6(CInterface3D* owner, CInventoryScreen* screen) : CCampPanel(owner, screen) {}

    void Init(bool top);
    bool Draw(CD3DVisualizator* renderer) override;
    CItem* HitTest(int32_t x, int32_t y, int32_t& helpCode) override;
    void MarkSpell(CItem* item);
    int32_t GetMarkedSpell() const { return m_marked; }

private:
    int32_t m_y = 500;
    int32_t m_marked = -1;
    CI3DFigure* m_mark = nullptr;
};

// Keeps pictures inside layout rectangles: the depth buffer is cleared to 0
// everywhere and to 1 inside the rectangles; the destructor clears it all to
// 1 again. Pending batches are flushed at both ends.
class CDepthMask {
public:
    CDepthMask(CInterface3D* owner, std::initializer_list<platform::Rect> areas);
    ~CDepthMask();
    CDepthMask(const CDepthMask&) = delete;
    CDepthMask& operator=(const CDepthMask&) = delete;

private:
    CInterface3D* m_interface;
};
