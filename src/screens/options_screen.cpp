/*
 * Shows the game's options and key bindings in groups of rows, and lets the player change them by
 * mouse or keyboard. Build creates the regions, titles and controls and loads the current values;
 * ShowGroup then fills m_slots with the options and actions of one group, and Redraw paints them.
 * Update polls the controls and previews sound and gamma changes at once, while the settings
 * themselves are written in Apply. Leaving by cancel or Escape calls Revert, which undoes the
 * previews from the stored settings. Capturing a key is a mode of its own, in which the next key
 * pressed goes to CaptureKey instead of moving through the rows.
 */
#include "screens/options_screen.h"

#include <algorithm>

#include "core/text_manager.h"
#include "platform/device_context.h"
#include "platform/window_messages.h"
#include "screens/escape_menu.h"
#include "screens/message_box.h"
#include "screens/screen_services.h"
#include "screens/screen_texts.h"
#include "ui/controls.h"
#include "ui/i3d_figure.h"
#include "ui/i3d_surface.h"
#include "ui/interface3d.h"

namespace {

using C = EOptionConversion;

// An entry's id must equal its place in the table, because the handlers index the table with the
// id kept in a slot. Group and row place it on the screen; an option must not share them with a
// key action, since both go into the same slot and the action is the one drawn.
constexpr std::array<SOption, kOptionCount> kOptions = {{
    {0, "volume_sfx", true, 100, kGroupSound, 0, "AudioSFX", C::kPlain},
    {1, "volume_stream", true, 100, kGroupSound, 1, "AudioStreaming", C::kPlain},
    {2, "volume_voice", true, 100, kGroupSound, 2, "AudioSpeech", C::kPlain},
    {3, "power_kbd", true, 100, kGroupSens, 0, "CameraDefaultScrollPowerKeyboard", C::kKeyboardPowers},
    {4, "power_mouse", true, 100, kGroupSens, 1, "CameraDefaultScrollPowerMouse", C::kMousePowers},
    {5, "scroll_border", true, 10, kGroupSens, 2, "CameraBorderScrollArea", C::kPlain},
    {6, "rubber_select", true, 10, kGroupSens, 3, "CameraFrameSelectionSensetiveArea", C::kTimesTen},
    {7, "shadow_units", false, 2, kGroupVideo, 0, "UnitShadow", C::kPlain},
    {8, "shadow_buildings", false, 2, kGroupVideo, 1, "BuildingShadow", C::kPlain},
    {9, "shadow_flora", false, 2, kGroupVideo, 2, "FloraShadow", C::kPlain},
    {10, "marks", false, 2, kGroupVideo, 4, "EnableBloodprints", C::kPlain},
    {11, "footprints", false, 2, kGroupVideo, 5, "EnableFootprints", C::kPlain},
    {12, "select_type", false, 2, kGroupVideo, 6, "SelectionType", C::kPlain},
    {13, "show_path", false, 2, kGroupVideo, 7, "DrawPath", C::kPlain},
    {14, "brightness", true, 100, kGroupVideo, 10, "Brightness", C::kUnitRange},
    {15, "contrast", true, 100, kGroupVideo, 11, "Contrast", C::kUnitRange},
    {16, "gamma", true, 100, kGroupVideo, 12, "Gamma", C::kUnitRange},
    {17, "show_flying_hp", false, 2, kGroupVideo, 8, "DrawFlyingHP", C::kPlain},
    {18, "show_tutorial", false, 2, kGroupWindows, 11, "ShowTutorial", C::kPlain},
    {19, "autosave", false, 2, kGroupGame, 11, "Autosave", C::kPlain},
    {20, "tooltip_time", true, 20, kGroupSens, 4, "ToolTip Time", C::kQuarter},
    {21, "switch_filters", false, 2, kGroupGame, 12, "SwitchFilters", C::kPlain},
    {22, "camera_reverse_x", false, 2, kGroupSens, 6, "CameraFlipXAxis", C::kFlip},
    {23, "camera_reverse_y", false, 2, kGroupSens, 7, "CameraFlipYAxis", C::kFlip},
    {24, "reverse_stereo", false, 2, kGroupSound, 4, "Reverse Stereo", C::kPlain},
    {25, "difficulty", false, 2, kGroupGame, 0, "Difficulty Level", C::kDifficulty},
}};

// The index is the group number, so the order has to follow the group constants. The names are
// also parts of text keys, as in option_group_video.
constexpr const char* kGroupNames[kGroupCount] = {"video", "sound", "sens", "game", "select", "actions",
                                                   "camera", "items", "spells", "cshots", "windows"};

// One slider sets all four of these to the same value. Reading it back uses the scroll power
// alone, the setting named in the option table.
constexpr const char* kKeyboardPowers[] = {"CameraDefaultScrollPowerKeyboard", "CameraDefaultRotatePowerKeyboard",
                                           "CameraDefaultPitchPowerKeyboard", "CameraDefaultZoomPowerKeyboard"};
constexpr const char* kMousePowers[] = {"CameraDefaultScrollPowerMouse", "CameraDefaultRotatePowerMouse",
                                        "CameraDefaultPitchPowerMouse", "CameraDefaultZoomPowerMouse"};

constexpr float kOptionsDepth = 3.0f;
constexpr float kOptionsScale = 100.0f;
constexpr uint32_t kOptionsTextColor = 0xA7D7E4;
constexpr uint32_t kDimColor = 0xA0A0A0;
constexpr uint32_t kCaptureColor = 0x0000FF;
constexpr platform::Rect kPanel{100, 100, 700, 500};
constexpr int32_t kEscapeCode = 1;

// A text looked up by key, or the fallback when the texts lack it.
std::string TextOr(CInterface3D* owner, const std::string& key, const std::string& fallback) {
    CTextManager* texts = owner ? owner->GetHost().GetTexts() : nullptr;
    std::string text;
    if (!texts || !texts->GetString(key, text)) return fallback;
    return text;
}

int32_t Truncate(float v) { return static_cast<int32_t>(v); }

// The question when a key to bind already belongs to another action: its
// message is a format of the key's name and that action's title.
class CKeyTakenBox final : public CMessageBox {
public:
    CKeyTakenBox(CInterface3D* owner, IScreenServices& services, int32_t base, const std::string& key,
                 const std::string& action)
        : CMessageBox(owner, services, "key_already_mapped", "key_already_mapped_msg", base, 3, 1) {
        m_message = FormatText(m_message, {key, action});
    }
};

} // namespace

const std::array<SOption, kOptionCount>& OptionTable() { return kOptions; }

const char* OptionGroupName(int32_t group) { return group >= 0 && group < kGroupCount ? kGroupNames[group] : ""; }

// Turns a stored setting into the control's whole number, cutting off fractions. WriteOption holds
// the opposite formulas, so the two must be changed together.
int32_t COptionsScreen::ReadOption(const SOption& option, IScreenServices& services) {
    // A flip setting that is missing reads as 1, which means not reversed; with 0 as the default
    // it would show as reversed.
    const float s = services.GetSettingFloat(option.setting, option.conversion == C::kFlip ? 1.0f : 0.0f);
    switch (option.conversion) {
    case C::kKeyboardPowers:
    case C::kMousePowers:
    case C::kUnitRange:
        // Brightness, contrast and gamma run from -1 to 1, so 0 becomes slider position 50. The
        // camera powers run from 0 to 2, so 0.5 becomes 25.
        return option.conversion == C::kUnitRange ? Truncate((s + 1.0f) * 50.0f) : Truncate(s * 50.0f);
    case C::kTimesTen:
        return Truncate(s / 10.0f);
    case C::kQuarter:
        return Truncate(s * 4.0f);
    case C::kFlip:
        return s != 1.0f ? 1 : 0;
    case C::kDifficulty:
        // The difficulty comes from the services, not from the setting read above.
        return services.GetDifficulty();
    case C::kPlain:
        break;
    }
    return Truncate(s);
}

void COptionsScreen::WriteOption(const SOption& option, int32_t value, IScreenServices& services, bool multiplayer) {
    const float v = static_cast<float>(value);
    switch (option.conversion) {
    case C::kPlain:
        services.SetSettingFloat(option.setting, v);
        break;
    case C::kKeyboardPowers:
        // Position 25 writes 25 * 0.02 = 0.5 to the four keyboard powers.
        for (const char* name : kKeyboardPowers) services.SetSettingFloat(name, v * 0.02f);
        break;
    case C::kMousePowers:
        for (const char* name : kMousePowers) services.SetSettingFloat(name, v * 0.02f);
        break;
    case C::kTimesTen:
        services.SetSettingFloat(option.setting, v * 10.0f);
        break;
    case C::kUnitRange:
        // Position 75 writes 75 * 0.02 - 1 = 0.5.
        services.SetSettingFloat(option.setting, v * 0.02f - 1.0f);
        break;
    case C::kQuarter:
        services.SetSettingFloat(option.setting, v * 0.25f);
        break;
    case C::kFlip:
        services.SetSettingFloat(option.setting, value == 1 ? -1.0f : 1.0f);
        break;
    case C::kDifficulty:
        // In multiplayer neither the stored difficulty nor the running one is touched, whatever
        // the list box shows.
        if (multiplayer) break;
        services.SetSettingFloat(option.setting, v);
        services.SetDifficulty(value);
        break;
    }
}

COptionsScreen::COptionsScreen(CInterface3D* owner, IScreenServices& services, bool inGame)
    : CScreen(owner), m_services(services), m_sliding(inGame) {}

// The order in which hit regions are added gives them their numbers: the two buttons, the groups,
// then the rows. The mouse handlers and ShowGroup count on this, so a new region in between would
// shift the ones after it.
void COptionsScreen::Build() {
    SetRect(0, 0, 800, 600);
    AddTexture("saveload", 3);
    AddTextureById(256, 256, 30);

    auto quad = [&](float left, float top, float right, float bottom, int32_t u0, int32_t v0, int32_t u1, int32_t v1,
                    float depth) {
        CI3DFigure* figure = AddFigure(std::string());
        if (figure) figure->CreateRect(depth, kOptionsScale, left, top, right, bottom, u0, v0, u1, v1);
        return figure;
    };
    if (CI3DFigure* back = quad(100, 100, 700, 500, 0, 0, 0, 0, 5.0f)) {
        back->SetTexture(nullptr);
        back->SetColor(0xA0000000);
    }
    if (CI3DFigure* frame = AddFigure(std::string()))
        frame->CreateBorder(2.0f, kOptionsScale, 95, 95, 705, 505, 5.0f, 2, 254, 180, 249);
    quad(213, 526, 287, 574, 81, 2, 155, 50, kOptionsDepth);
    quad(513, 526, 587, 574, 160, 2, 234, 50, kOptionsDepth);
    AddHitRegion()->SetRect(213, 526, 287, 574);
    GetHitRegions().back()->SetTip(70100, 1, 0);
    AddHitRegion()->SetRect(513, 526, 587, 574);
    GetHitRegions().back()->SetTip(70101, 1, 0);

    // The rectangle is centred on x 471, the x that Redraw uses when it moves the highlight to the
    // middle of the selected row.
    m_highlight = quad(250, 108, 692, 132, 0, 0, 0, 0, kOptionsDepth);
    if (m_highlight) {
        m_highlight->SetTexture(nullptr);
        m_highlight->SetColor(0xC8A06800);
    }

    for (int32_t g = 0; g < kGroupCount; ++g) {
        const int32_t y = 156 + 24 * g;
        CHitRegion* region = AddHitRegion();
        region->SetRect(100, y, 250, y + 24);
        region->SetTipText(LookUpEntry(m_interface, std::string("tip option_group_") + kGroupNames[g]), 1, 0);
        m_groupButtons[size_t(g)] = quad(110, float(y + 2), 240, float(y + 21), 122, 108, 252, 127, kOptionsDepth);
        m_groupTitles[size_t(g)] = LookUpText(m_interface, std::string("option_group_") + kGroupNames[g]);
    }


    // The rows end at x 520 and the controls start at 530, so a click on a control does not also
    // select its row. Row 2 spans y 204 to 228.
    for (int32_t r = 0; r < kRows; ++r) AddHitRegion()->SetRect(250, 156 + 24 * r, 520, 180 + 24 * r);

    m_panel = AddSurface(new CI3DSurface(m_interface, kPanel, CI3DSurface::kColorKeyed));

    // The menu stone, turned upright as the escape menu shows it, with only
    // its options slab and label: turned any other way the slab would lie
    // across the rows.
    if (CWidgetModel* model = AddMenuStone(*this)) {
        if (model->GetObject()) {
            model->ShowAllParts(false);
            model->ShowPart("options", true);
            model->ShowPart("optionslabel", true);
        }
    }

    m_slide = 0.0f;
    m_capturing = false;
    m_capturedKey = -1;

    const std::string off = TextOr(m_interface, "option_off", "OFF");
    const std::string on = TextOr(m_interface, "option_on", "ON");
    for (const SOption& option : kOptions) {
        SOptionRow& row = m_options[size_t(option.id)];
        // If the texts lack a title, the name from the table is shown instead, for example
        // "marks".
        row.title = TextOr(m_interface, std::string("option_") + option.name, option.name);
        row.tip = LookUpEntry(m_interface, std::string("tip option_") + option.name);
        const int32_t y = 24 * option.row;
        if (option.slider) {
            row.control = AddChild(new CScrollBar2(m_interface, 530, 163 + y, 680, 173 + y, kOptionsDepth, option.max, 1.0f));
        } else {
            // Entry 0 is the text given to the constructor and entry 1 the one added after it. So
            // value 0 means off and 1 on, or hard and easy for the difficulty.
            const bool difficulty = option.conversion == C::kDifficulty;
            auto* box = new CListBox(m_interface, 530, 160 + y, 690, 176 + y,
                                     (difficulty ? LookUpText(m_interface, "difficulty_hard") : off).c_str());
            box->AddEntry((difficulty ? LookUpText(m_interface, "difficulty_easy") : on).c_str());
            row.control = AddChild(box);
        }
    }

    // Bindings are changed in m_keys and handed back by SetKeyMap in Apply. Revert leaves that
    // call out, so it has no key bindings to restore.
    m_keys.Load(m_services.GetKeyMap(), m_services.GetKeyNames());
    for (const SOption& option : kOptions) SetControlValue(option.id, ReadOption(option, m_services));
    // The controls report the values just set once: take those reports here.
    for (SOptionRow& row : m_options) {
        // Left unread, these reports would look like the player's changes to the first Update,
        // which would then mark the shadows as changed and set sound and gamma without need.
        int32_t ignored = 0;
        if (auto* bar = dynamic_cast<CScrollBar*>(row.control)) bar->PollPosition(ignored);
        if (auto* box = dynamic_cast<CListBox*>(row.control)) box->PollSelection(ignored);
    }
    for (const SKeyAction& action : KeyActionTable()) {
        // Code 0 stands for no action, which is also how an empty slot is marked.
        if (action.code == 0) continue;
        SActionRow& row = m_actions[size_t(action.code)];
        row.title = TextOr(m_interface, std::string("action_") + action.name, action.name);
        row.tip = LookUpEntry(m_interface, std::string("tip action_") + action.name);
    }

    m_shadowsChanged = false;
    // Has to come after the loops above, as it shows their controls, tips and titles.
    ShowGroup(0);
    // When the screen slides in, Update makes this call at the end of the slide.
    if (!m_sliding) m_interface->ShowTutorial(false);
}

// Stores the value in the row and in its control. The control reports the new value at the next
// poll, so Update then carries out any preview that goes with it.
void COptionsScreen::SetControlValue(int32_t id, int32_t value) {
    if (id < 0 || id >= kOptionCount) return;
    SOptionRow& row = m_options[size_t(id)];
    row.value = value;
    if (auto* bar = dynamic_cast<CScrollBar*>(row.control))
        bar->SetPosition(value);
    else if (auto* box = dynamic_cast<CListBox*>(row.control))
        box->SetSelection(value);
}

// Numbers outside the range are clamped, so paging up from the first group or down from the last
// shows the same group again. The slots are emptied and refilled, and the selection goes to the
// first filled row, or to row 0 if there is none.
void COptionsScreen::ShowGroup(int32_t group) {
    m_group = std::clamp(group, 0, kGroupCount - 1);
    m_slots.fill(SSlot{});
    // Old tips are cleared first, or a row left empty in this group would keep the tip of the last
    // one.
    for (int32_t r = 0; r < kRows; ++r)
        if (auto* region = GetHitRegions()[size_t(kFirstRowRegion + r)].get()) region->SetTip(0, 1, 0);
    auto rowRegion = [&](int32_t row) { return GetHitRegions()[size_t(kFirstRowRegion + row)].get(); };
    for (const SOption& option : kOptions) {
        if (option.group != m_group || option.row < 0 || option.row >= kRows) continue;
        m_slots[size_t(option.row)].option = option.id;
        rowRegion(option.row)->SetTipText(m_options[size_t(option.id)].tip, 1, 0);
    }
    for (const SKeyAction& action : KeyActionTable()) {
        if (action.code == 0 || action.group != m_group || action.row < 0 || action.row >= kRows) continue;
        m_slots[size_t(action.row)].action = action.code;
        rowRegion(action.row)->SetTipText(m_actions[size_t(action.code)].tip, 1, 0);
    }
    // Controls of all groups share the same places on the screen, so all are hidden before those
    // of the filled slots are shown.
    for (SOptionRow& row : m_options)
        if (row.control) row.control->SetVisible(false, true);
    for (const SSlot& slot : m_slots)
        if (slot.option >= 0 && m_options[size_t(slot.option)].control)
            m_options[size_t(slot.option)].control->SetVisible(true, true);
    m_selected = 0;
    for (int32_t r = 0; r < kRows; ++r)
        if (m_slots[size_t(r)].Filled()) {
            m_selected = r;
            break;
        }
    m_capturing = false;
    Redraw();
}

// Repaints the whole panel surface from the current group, selection, bindings and capture state.
// Code that changes one of these has to call it, since Draw does not repaint the text.
void COptionsScreen::Redraw() {
    for (int32_t g = 0; g < kGroupCount; ++g)
        if (CI3DFigure* button = m_groupButtons[size_t(g)]) {
            const float level = g == m_group ? 1.0f : 0.5f;
            button->SetTint(level, level, level);
        }
    if (m_highlight) m_highlight->SetVisible(false);
    if (!m_panel) return;
    CI3DSurfaceDC dc{*m_panel};
    m_panel->Clear();
    const uint32_t shadowed = platform::DT_CENTER;
    for (int32_t g = 0; g < kGroupCount; ++g)
        m_panel->DrawText(m_groupTitles[size_t(g)], {10, 60 + 24 * g, 140, 80 + 24 * g}, 1,
                          g == m_group ? kOptionsTextColor : kDimColor, shadowed, true);
    m_panel->DrawText(m_groupTitles[size_t(m_group)], {0, 10, 600, 34}, 2, kOptionsTextColor, shadowed, true);
    for (int32_t r = 0; r < kRows; ++r) {
        const SSlot& slot = m_slots[size_t(r)];
        if (r == m_selected && m_highlight && slot.Filled()) {
            // The middle of row r: for row 2 this is y 216, halfway between 204 and 228.
            m_highlight->SetScreenPosition(471.0f, 168.0f + 24.0f * float(r), kOptionsDepth);
            m_highlight->SetVisible(true);
        }
        // Surface coordinates start at the panel's corner, which is at 100, 100 on the screen. Row
        // 0 at y 60 therefore appears at 160, inside its hit region from 156 to 180.
        const platform::Rect left{160, 60 + 24 * r, 420, 80 + 24 * r};
        if (slot.action) {
            const uint32_t color = r == m_selected && m_capturing ? kCaptureColor : kOptionsTextColor;
            m_panel->DrawText(m_actions[size_t(slot.action)].title, left, 1, color, platform::DT_LEFT, true);
            m_panel->DrawText(m_keys.KeysText(slot.action), {430, 60 + 24 * r, 590, 80 + 24 * r}, 1, color,
                              platform::DT_LEFT, true);
        } else if (slot.option >= 0) {
            m_panel->DrawText(m_options[size_t(slot.option)].title, left, 1, kOptionsTextColor, platform::DT_LEFT, true);
        }
    }
}

// While sliding, the rising stone is all that is drawn and the panel stays hidden. Afterwards the
// stone is put at its resting place before the base class draws the screen.
bool COptionsScreen::Draw(CD3DVisualizator* renderer) {
    CWidgetModel* model = GetModels().empty() ? nullptr : GetModels().front().get();
    if (m_sliding) {
        if (m_panel) m_panel->SetVisible(false, false);
        DrawRisingStone(model, renderer, m_slide, 220.0f);
        return true;
    }
    if (m_panel) m_panel->SetVisible(true, false);
    if (model && model->GetObject()) model->SetScreenPosition(400.0f, 480.0f, kMenuStoneDepth);
    return CScreen::Draw(renderer);
}

void COptionsScreen::DrawSurfaces() {
    if (!m_sliding) CScreen::DrawSurfaces();
}

// Uses the same formula as WriteOption does for these sliders, but passes the values straight to
// the services. The stored settings keep the old values, which Revert needs.
void COptionsScreen::PreviewGamma() {
    m_services.SetGamma(float(GetValue(kBrightness)) * 0.02f - 1.0f, float(GetValue(kContrast)) * 0.02f - 1.0f,
                        float(GetValue(kGamma)) * 0.02f - 1.0f);
}

void COptionsScreen::Update() {
    CScreen::Update();
    if (m_sliding) {
        // Adds the share of the slide that this frame took, so its length does not depend on the
        // frame rate.
        m_slide += m_interface->GetFrameSeconds() / kSlideSeconds;
        if (m_slide > 1.0f) {
            m_sliding = false;
            m_interface->ShowTutorial(false);
        }
    }
    for (const SOption& option : kOptions) {
        SOptionRow& row = m_options[size_t(option.id)];
        int32_t value = 0;
        bool changed = false;
        if (auto* bar = dynamic_cast<CScrollBar*>(row.control))
            changed = bar->PollPosition(value) != 0;
        else if (auto* box = dynamic_cast<CListBox*>(row.control))
            changed = box->PollSelection(value) != 0;
        if (!changed) continue;
        // Must be stored before the switch, because the previews read their values from the rows
        // and would otherwise use the old one.
        row.value = value;
        switch (option.id) {
        case kEffectsVolume:
        case kStreamVolume:
        case kSpeechVolume:
            m_services.SetSoundVolumes(GetValue(kEffectsVolume), GetValue(kStreamVolume), GetValue(kSpeechVolume));
            break;
        case kBrightness:
        case kContrast:
        case kGamma:
            PreviewGamma();
            break;
        // The ids of the unit, building and flora shadow options. They have no preview; the flag
        // makes Apply call ApplyShadowSettings once for all three.
        case 7:
        case 8:
        case 9:
            m_shadowsChanged = true;
            break;
        case kReverseStereo:
            m_services.SetReverseStereo(value != 0);
            break;
        default:
            break;
        }
    }
}

// Writes all options, changed or not. The shadows come last, so that the new settings are already
// in place when they are applied.
void COptionsScreen::Apply() {
    m_services.SetKeyMap(m_keys.Map());
    const bool multiplayer = m_interface->GetHost().IsMultiplayer();
    for (const SOption& option : kOptions) WriteOption(option, GetValue(option.id), m_services, multiplayer);
    if (m_shadowsChanged) m_services.ApplyShadowSettings();
}

// The previews did not write to the settings, so these still hold the values to go back to. The
// gamma settings are passed as stored, since they are already in the range from -1 to 1.
void COptionsScreen::Revert() {
    m_services.SetSoundVolumes(Truncate(m_services.GetSettingFloat("AudioSFX", 100.0f)),
                               Truncate(m_services.GetSettingFloat("AudioStreaming", 100.0f)),
                               Truncate(m_services.GetSettingFloat("AudioSpeech", 100.0f)));
    m_services.SetGamma(m_services.GetSettingFloat("Brightness", 0.0f), m_services.GetSettingFloat("Contrast", 0.0f),
                        m_services.GetSettingFloat("Gamma", 0.0f));
    m_services.SetReverseStereo(m_services.GetSettingFloat("Reverse Stereo", 0.0f) != 0.0f);
}

// Meant for the list boxes with two entries: 0 becomes 1, and 1 becomes 2, which wraps to 0.
void COptionsScreen::Flip(int32_t option) {
    const int32_t value = GetValue(option) + 1;
    SetControlValue(option, value >= 2 ? 0 : value);
}

void COptionsScreen::StartCapture() {
    m_capturing = true;
    Redraw();
}

void COptionsScreen::OnLButtonDown(uint32_t keys, int32_t x, int32_t y) {
    if (m_sliding) return;
    const int32_t hit = HitTest(x, y);
    if (hit == kOkRegion) {
        Apply();
        m_interface->PlaySound("buttons\\messbox\\ok.wav", false);
        m_interface->CloseScreen(kClosed);
    } else if (hit == kCancelRegion) {
        Revert();
        m_interface->PlaySound("buttons\\messbox\\cancel.wav", false);
        m_interface->CloseScreen(kClosed);
    } else if (hit >= kFirstGroupRegion && hit < kFirstRowRegion) {
        m_interface->PlaySound("buttons\\save\\select.wav", false);
        m_capturing = false;
        ShowGroup(hit - kFirstGroupRegion);
    } else if (hit >= kFirstRowRegion && m_slots[size_t(hit - kFirstRowRegion)].Filled()) {
        m_interface->PlaySound("buttons\\save\\select.wav", false);
        m_selected = hit - kFirstRowRegion;
        // CaptureKey binds to the action of the selected row, so a capture still running here
        // would give the key to the newly selected action.
        m_capturing = false;
        Redraw();
    }
    CScreen::OnLButtonDown(keys, x, y);
}

// On a key action this starts a capture, and on a list box option it switches the value. Rows with
// a slider or with nothing in them are just redrawn.
void COptionsScreen::OnLButtonDblClk(uint32_t keys, int32_t x, int32_t y) {
    if (m_sliding) return;
    const int32_t hit = HitTest(x, y);
    if (hit >= kFirstRowRegion && hit < kFirstRowRegion + kRows) {
        const int32_t row = hit - kFirstRowRegion;
        const SSlot& slot = m_slots[size_t(row)];
        if (slot.action) {
            m_selected = row;
            m_interface->PlaySound("buttons\\save\\select.wav", false);
            m_capturing = true;
        } else if (slot.option >= 0 && !kOptions[size_t(slot.option)].slider) {
            m_selected = row;
            Flip(slot.option);
            m_interface->PlaySound("buttons\\messbox\\ok.wav", false);
        }
        Redraw();
    }
    CScreen::OnLButtonDblClk(keys, x, y);
}

// Takes the key pressed during a capture. Escape ends the capture without a change, so it cannot
// be bound here.
void COptionsScreen::CaptureKey(int32_t code) {
    if (code == kEscapeCode) {
        m_capturing = false;
        Redraw();
        return;
    }
    const int32_t key = m_keys.FindKey(code);
    // An unknown key gives the cancel sound but leaves the capture running, so the player can
    // press another one.
    if (key < 0) {
        m_interface->PlaySound("buttons\\messbox\\cancel.wav", false);
        return;
    }
    m_capturing = false;
    const int32_t action = m_slots[size_t(m_selected)].action;
    if (action) m_interface->PlaySound("buttons\\messbox\\ok.wav", false);
    const int32_t holder = m_keys.ActionOfKey(key);
    // A key that belongs to another action is not taken over before the player agrees. It waits in
    // m_capturedKey, and the answer comes in through OnCommand. A key already held by this same
    // action goes straight to Bind.
    if (action && holder && holder != action) {
        m_capturedKey = key;
        m_interface->ActivateScreen(new CKeyTakenBox(m_interface, m_services, kKeyTakenBase,
                                                     m_keys.Keys()[size_t(key)].name, m_actions[size_t(holder)].title),
                                    true, true);
        return;
    }
    m_keys.Bind(key, action);
    Redraw();
}

// The box's answer is its base number combined with the button's code. Any answer clears the
// waiting key, so a later command cannot bind it again.
void COptionsScreen::OnCommand(int32_t code) {
    if (code == (kKeyTakenBase | CMessageBox::kOk) && m_capturedKey >= 0)
        m_keys.Bind(m_capturedKey, m_slots[size_t(m_selected)].action);
    m_capturedKey = -1;
    Redraw();
}

// Passes over empty rows: with rows 2 and 4 filled and 3 empty, a step of 1 from row 2 leads to 4.
// If no filled row lies that way the selection stays. The step must not be 0, or the search would
// not move on from an empty row.
void COptionsScreen::MoveSelection(int32_t step) {
    for (int32_t r = m_selected + step; r >= 0 && r < kRows; r += step)
        if (m_slots[size_t(r)].Filled()) {
            m_selected = r;
            break;
        }
    Redraw();
}

void COptionsScreen::OnKeyDown(uint32_t key, uint32_t repeat, uint32_t flags) {
    if (m_sliding) return;
    CScreen::OnKeyDown(key, repeat, flags);
    // Comes before the switch so that keys such as Escape, Return and the arrows reach the
    // capture. Escape then ends the capture and does not close the screen.
    if (m_capturing) {
        SetHandled(true);
        // The key is looked up by the low nine bits of the flags, not by the virtual key code that
        // the switch below uses.
        CaptureKey(static_cast<int32_t>(flags & 0x1FF));
        return;
    }
    const SSlot& slot = m_slots[size_t(m_selected)];
    switch (key) {
    case platform::VK_RETURN:
        if (slot.action) {
            m_interface->PlaySound("buttons\\messbox\\ok.wav", false);
            StartCapture();
        } else if (slot.option >= 0 && !kOptions[size_t(slot.option)].slider) {
            Flip(slot.option);
            m_interface->PlaySound("buttons\\messbox\\ok.wav", false);
            Redraw();
        }
        break;
    case platform::VK_ESCAPE:
        Revert();
        m_interface->PlaySound("buttons\\messbox\\cancel.wav", false);
        m_interface->CloseScreen(kClosed);
        break;
    case platform::VK_PRIOR:
    case platform::VK_NEXT:
        m_interface->PlaySound("buttons\\save\\select.wav", false);
        ShowGroup(m_group + (key == platform::VK_PRIOR ? -1 : 1));
        break;
    case platform::VK_UP:
    case platform::VK_DOWN:
        m_interface->PlaySound("buttons\\save\\select.wav", false);
        MoveSelection(key == platform::VK_UP ? -1 : 1);
        break;
    case platform::VK_LEFT:
    case platform::VK_RIGHT:
        if (slot.option >= 0 && kOptions[size_t(slot.option)].slider)
            if (auto* bar = dynamic_cast<CScrollBar*>(m_options[size_t(slot.option)].control))
                bar->SetPosition(bar->GetPosition() + (key == platform::VK_LEFT ? -1 : 1));
        return;
    default:
        return;
    }
    SetHandled(true);
}

std::string COptionsScreen::GetTutorialKey() { return m_capturing ? std::string() : std::string("options"); }
