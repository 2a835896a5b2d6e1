#pragma once
// The hero's data sheet at the left of the camp and of hero management: the
// name with arrows through the party and, by the screen's layout, the armour
// per body part and the active weapon's values (equipment), the main
// parameters, or the creation form in which a new hero's three base
// attributes and height are chosen. It tells the screen which line lies under
// the pointer as a hint for the info panel.
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "screens/inventory_screen.h"
#include "screens/item_picture_widget.h"

class CI3DSurface;
class CParty;

class CHeroSheetPanel : public CCampPanel {
public:
    // Layouts.
    enum : int32_t { kEquipment = 0, kParameters = 1, kCreation = 10, kManagementParameters = 11 };
    // The creation form's rules.
    static constexpr int32_t kAttributeLow = 15;
    static constexpr int32_t kAttributeHigh = 35;
    static constexpr int32_t kAttributePoints = 75;
    static constexpr uint32_t kTextColour = 0xA7D7E4;
    static constexpr uint32_t kGrey = 0x828282;
    static constexpr uint32_t kWarning = 0x0000FF;

    CHeroSheetPanel(CInterface3D* owner, CInventoryScreen* screen) : CCampPanel(owner, screen) {}

    // The panel over (0,100)-(200,400) showing members of the party.
    void Init(const CParty* party);
    // The member shown and its name (null keeps the name); the hero arrows
    // only for a party of two or more.
    void SetHero(int32_t member, const std::string* name);
    void SetLayout(int32_t layout);
    void Redraw();
    void GetHint(int32_t x, int32_t y, SCampHint& hint);

    void OnLButtonDown(uint32_t keys, int32_t x, int32_t y) override;
    void OnLButtonUp(uint32_t keys, int32_t x, int32_t y) override;
    void Update() override;

    int32_t GetLayout() const { return m_layout; }
    int32_t GetHeightValue() const { return m_height; }
    bool AreArrowsShown() const;
    // The texts the last Redraw wrote with their colours, in order (for
    // those who read the sheet).
    const std::vector<std::pair<std::string, uint32_t>>& GetDrawn() const { return m_drawn; }

private:
    // A creation button's step: true when the value changed.
    bool Step(int32_t region);
    void DrawLine(const std::string& text, int32_t left, int32_t top, int32_t right, uint32_t colour, uint32_t format,
                  int32_t font = 0);
    void DrawValueLine(int32_t top, int32_t right, const std::string& name, int32_t value, int32_t limit);
    void DrawBodyPartLine(int32_t top, const std::string& part, int32_t bodyPart);
    void AddRegionRow(int32_t left, int32_t top, int32_t right);
    CPartyMember* Member() const;

    const CParty* m_party = nullptr;
    int32_t m_member = 0;
    std::string m_name;
    int32_t m_layout = kEquipment;
    std::array<std::string, 8> m_texts;
    int32_t m_height = 0;
    int32_t m_held = -1;
    float m_timer = 0.0f;
    CI3DSurface* m_surface = nullptr;
    CI3DFigure* m_arrows[2] = {};
    std::array<CI3DFigure*, 8> m_buttons{};
    std::vector<std::pair<std::string, uint32_t>> m_drawn;
};
