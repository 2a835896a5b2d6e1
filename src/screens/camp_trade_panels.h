#pragma once
// The panels in the middle square (200, 100)-(600, 500) of the camp: the buy
// and sell grids of a trade, the repair grid, and the spell and item
// constructors with their pulsing invitation frame. They show the camp's
// working lists and report what lies under the pointer; the screen makes
// every change when a shown item is clicked.
#include <cstdint>
#include <string>
#include <vector>

#include "screens/inventory_screen.h"

class CI3DSurface;
class CParty;

// The colour of the constructors' invitation frame at a pulse clock (seconds):
// t = (cos(5 clock) + 1) / 2, alpha 130 (1 - t) + 240 t, base 80 (1 - t);
// yellow lights red and green by 160 t, blue lights blue.
uint32_t ConstructorPulseColour(float clock, bool blue);

// The 4 x 4 cells of the trade and repair grids, with their pictures and counts.
class CGridPanel : public CCampPanel {
public:
    CGridPanel(CInterface3D* owner, CInventoryScreen* screen) : CCampPanel(owner, screen) {}

protected:
    // Regions 0..15, backgrounds and frames from the four quarter textures.
    void BuildGrid(const char* textureStem);
    // Pictures of a list's entries from a first cell on, with their counts and
    // (price kind 9: none) prices.
    void DrawCells(CD3DVisualizator* renderer, const std::vector<CItem*>& entries, int32_t firstCell, int32_t maxCells,
                   int32_t priceKind);
    CI3DSurface* m_surface = nullptr;
};

class CTradePanel : public CGridPanel {
public:
    CTradePanel(CInterface3D* owner, CInventoryScreen* screen) : CGridPanel(owner, screen) {}

    void Init(CParty* buy, CParty* sell, bool spells, bool noPrices);
    bool Draw(CD3DVisualizator* renderer) override;
    CItem* HitTest(int32_t x, int32_t y, int32_t& helpCode) override;
    int32_t GetBuyPriceKind() const { return m_buyKind; }
    int32_t GetSellPriceKind() const { return m_sellKind; }

private:
    CParty* m_buy = nullptr;
    CParty* m_sell = nullptr;
    bool m_spells = false;
    bool m_noPrices = false;
    int32_t m_buyKind = 4;
    int32_t m_sellKind = 5;
};

class CRepairPanel : public CGridPanel {
public:
    CRepairPanel(CInterface3D* owner, CInventoryScreen* screen) : CGridPanel(owner, screen) {}

    void Init(CParty* list);
    bool Draw(CD3DVisualizator* renderer) override;
    CItem* HitTest(int32_t x, int32_t y, int32_t& helpCode) override;

private:
    CParty* m_list = nullptr;
};

// What a constructor's invitation frame lights: hit regions of the panel.
struct SConstructorPulse {
    std::vector<int32_t> regions;
    bool blue = false;
};

class CSpellConstrPanel : public CCampPanel {
public:
    CSpellConstrPanel(CInterface3D* owner, CInventoryScreen* screen) : CCampPanel(owner, screen) {}

    void Init(CParty* list);
    bool Draw(CD3DVisualizator* renderer) override;
    CItem* HitTest(int32_t x, int32_t y, int32_t& helpCode) override;
    // The cells that pulse for the list as it is.
    SConstructorPulse GetPulse() const;
    // The two lines of needs, as last drawn.
    const std::vector<std::string>& GetNeeds() const { return m_needs; }
    float GetPulseClock() const { return m_clock; }

private:
    CParty* m_list = nullptr;
    std::string m_labels[2];
    float m_clock = 0.0f;
    CI3DFigure* m_frame = nullptr;
    CI3DSurface* m_surface = nullptr;
    std::vector<std::string> m_needs;
};

class CItemConstrPanel : public CCampPanel {
public:
    CItemConstrPanel(CInterface3D* owner, CInventoryScreen* screen) : CCampPanel(owner, screen) {}

    void Init(CParty* list);
    bool Draw(CD3DVisualizator* renderer) override;
    CItem* HitTest(int32_t x, int32_t y, int32_t& helpCode) override;
    SConstructorPulse GetPulse() const;
    float GetPulseClock() const { return m_clock; }

private:
    // The list's material units in order, one entry per unit of a stack.
    std::vector<CItem*> MaterialUnits() const;

    CParty* m_list = nullptr;
    float m_clock = 0.0f;
    CI3DFigure* m_frame = nullptr;
    CI3DSurface* m_surface = nullptr;
};
