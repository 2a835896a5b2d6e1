#pragma once
// The options: eleven groups on the left, the chosen group's options (sliders
// and two-state switches) and key actions (with their keys) in up to
// fourteen rows on the right. Volumes, brightness, contrast, gamma and the
// stereo reversal are heard and seen while they are edited; everything else,
// the key map included, reaches the settings only with OK. OK and Cancel
// both close the screen with kClosed. Opened in the game, its panel slides
// up first.
#include <array>
#include <cstdint>
#include <string>

#include "screens/key_map.h"
#include "ui/screen.h"

class CI3DFigure;
class CI3DSurface;
class CWidget;
class IScreenServices;

// How an option's control value v becomes its settings: the setting = v;
// the four keyboard or mouse camera powers = v x 0.02; v x 10; v x 0.02 - 1;
// v x 0.25; -1 when v is 1, else 1; the difficulty level and the current
// difficulty = v.
enum class EOptionConversion { kPlain, kKeyboardPowers, kMousePowers, kTimesTen, kUnitRange, kQuarter, kFlip,
                               kDifficulty };

// One option of the screen: id, name ("option_" + name is its title), slider
// (range 0..max) or switch, group, row, and the setting it writes.
struct SOption {
    int32_t id;
    const char* name;
    bool slider;
    int32_t max;
    int32_t group;
    int32_t row;
    const char* setting;
    EOptionConversion conversion;
};

constexpr int32_t kOptionCount = 26;
const std::array<SOption, kOptionCount>& OptionTable();
// The group names ("option_group_" + name is its title).
const char* OptionGroupName(int32_t group);

class COptionsScreen : public CScreen {
public:
    static constexpr int32_t kClosed = 0x110001;
    static constexpr int32_t kKeyTakenBase = 0x10000;
    static constexpr int32_t kRows = 14;
    static constexpr float kSlideSeconds = 0.5f;
    // Hit regions: OK, Cancel, the groups, the rows.
    static constexpr int32_t kOkRegion = 0;
    static constexpr int32_t kCancelRegion = 1;
    static constexpr int32_t kFirstGroupRegion = 2;
    static constexpr int32_t kFirstRowRegion = 13;
    // Option ids the screen acts on.
    enum : int32_t { kEffectsVolume = 0, kStreamVolume = 1, kSpeechVolume = 2, kBrightness = 14, kContrast = 15,
                     kGamma = 16, kReverseStereo = 24, kDifficulty = 25 };

    // `inGame`: opened from the escape menu, sliding up first.
    COptionsScreen(CInterface3D* owner, IScreenServices& services, bool inGame);

    void Build() override;
    void Close() override {}
    bool Draw(CD3DVisualizator* renderer) override;
    void DrawSurfaces() override;
    void Update() override;
    void OnCommand(int32_t code) override;
    void OnLButtonDown(uint32_t keys, int32_t x, int32_t y) override;
    void OnLButtonDblClk(uint32_t keys, int32_t x, int32_t y) override;
    void OnKeyDown(uint32_t key, uint32_t repeat, uint32_t flags) override;
    std::string GetTutorialKey() override;

    // The control value of an option from the settings (truncating), and the
    // settings an option's value writes (the difficulty only in single player).
    static int32_t ReadOption(const SOption& option, IScreenServices& services);
    static void WriteOption(const SOption& option, int32_t value, IScreenServices& services, bool multiplayer);

    void ShowGroup(int32_t group);
    int32_t GetGroup() const { return m_group; }
    int32_t GetSelectedRow() const { return m_selected; }
    bool IsCapturing() const { return m_capturing; }
    bool IsSliding() const { return m_sliding; }
    // The option's control value, and setting it as the player would.
    int32_t GetValue(int32_t id) const { return m_options[size_t(id)].value; }
    void SetControlValue(int32_t id, int32_t value);
    // The filled row slot: the action (0 none) and the option (-1 none).
    int32_t GetRowAction(int32_t row) const { return m_slots[size_t(row)].action; }
    int32_t GetRowOption(int32_t row) const { return m_slots[size_t(row)].option; }
    const CKeyMapEditor& GetKeys() const { return m_keys; }
    std::string GetKeysText(int32_t action) const { return m_keys.KeysText(action); }

private:
    struct SOptionRow {
        std::string title;
        std::string tip;
        int32_t value = 0;
        CWidget* control = nullptr;
    };
    struct SActionRow {
        std::string title;
        std::string tip;
    };
    struct SSlot {
        int32_t action = 0;
        int32_t option = -1;
        bool Filled() const { return action != 0 || option >= 0; }
    };

    void Redraw();
    void Apply();
    void Revert();
    void Flip(int32_t option);
    void StartCapture();
    void CaptureKey(int32_t code);
    void MoveSelection(int32_t step);
    void PreviewGamma();

    IScreenServices& m_services;
    bool m_sliding;
    float m_slide = 0.0f;
    int32_t m_group = 0;
    int32_t m_selected = 0;
    bool m_capturing = false;
    bool m_shadowsChanged = false;
    int32_t m_capturedKey = -1;
    CKeyMapEditor m_keys;
    std::array<SOptionRow, kOptionCount> m_options;
    std::array<SActionRow, kKeyActionCount> m_actions;
    std::array<SSlot, kRows> m_slots;
    std::array<std::string, kGroupCount> m_groupTitles;
    std::array<CI3DFigure*, kGroupCount> m_groupButtons{};
    CI3DFigure* m_highlight = nullptr;
    CI3DSurface* m_panel = nullptr;
};
