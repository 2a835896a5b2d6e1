#pragma once
// The message log panel at the top centre of the battle display: a dark strip
// with two tab buttons over a translucent box in which the combat log (tab 0)
// or the list of carried money and items (tab 1) scrolls. The text itself is
// shown by the display's log view, which the panel moves with itself as it
// slides up out of view and back down in 0.3 s. Its hidden flag and tab
// outlive a rebuilt display through the interface root.
#include <cstdint>
#include <string>
#include <vector>

#include "ui/widget.h"

class ScrollText;

// A carried thing of the items tab: its line and count; things of one kind
// are added up into one line.
struct SCarriedItem {
    std::string kind;  // what makes two things the same kind
    std::string name;  // the line shown ("format_item1" or "format_item2")
    int32_t count = 1;
};

class CBattlePanel1 : public CWidget {
public:
    static constexpr int32_t kTravel = 95;
    static constexpr float kSlideSeconds = 0.3f;
    // Where the interface root keeps the hidden flag and the tab.
    static constexpr int32_t kRootSlot = 0;
    // Key actions of the tab keys.
    static constexpr int32_t kLogTabAction = 50;
    static constexpr int32_t kItemsTabAction = 51;
    // The log view's rectangle when shown.
    static constexpr platform::Rect kViewRect{190, 25, 610, 89};

    CBattlePanel1(CInterface3D* owner, ScrollText* view);

    void Init(int32_t tab, bool hidden);
    // The tab keys' rule: hidden, shown with the tab and the sling sound;
    // shown on another tab, switched silently; shown on that tab, hidden.
    void SelectTab(int32_t tab);
    void RefreshView();
    // Appends to the log text and, on the log tab, to the view.
    void AppendLog(const std::string& text);
    void ClearLog();
    // "combat_picked_up" (or "combat_crippled") and the item's line.
    void LogItem(const std::string& itemLine, bool crippled);
    // Nothing below 1.
    void LogMoney(int32_t amount);
    // The items text from the money and the carried things, one line per kind.
    void RefreshItemsText(int32_t money, const std::vector<SCarriedItem>& items);

    void Update() override;
    void OnLButtonDown(uint32_t keys, int32_t x, int32_t y) override;
    void OnLButtonUp(uint32_t keys, int32_t x, int32_t y) override;
    void OnMouseMove(uint32_t keys, int32_t x, int32_t y) override;
    int32_t OnMouseWheel(uint32_t keys, int32_t delta, int32_t x, int32_t y) override;

    const std::string& GetLogText() const { return m_logText; }
    const std::string& GetItemsText() const { return m_itemsText; }
    int32_t GetTab() const { return m_tab; }
    bool IsHidden() const { return m_direction > 0.0f; }
    bool IsSliding() const { return m_sliding; }
    int32_t GetOffset() const { return m_offset; }
    float GetProgress() const { return m_progress; }
    // The slide button's arrow.
    CI3DFigure* GetArrow() const { return m_arrow; }

    // The eased share of the slide at progress p (0 .. 1).
    static float Ease(float p);

private:
    void PlaceFigures();
    // A layout point in pixels of the screen.
    bool HitRegionAt(int32_t x, int32_t y, int32_t& region) const;
    std::string Text(const std::string& key) const;

    ScrollText* m_view;
    std::string m_logText;
    std::string m_itemsText;
    int32_t m_tab = 0;
    bool m_sliding = false;
    int32_t m_offset = 0;
    float m_progress = 0.0f;
    float m_direction = -1.0f;
    bool m_captured = false;
    CI3DFigure* m_background = nullptr;
    CI3DFigure* m_strip = nullptr;
    CI3DFigure* m_arrow = nullptr;
    CI3DFigure* m_tabs[2] = {};
    CI3DFigure* m_frame = nullptr;
};
