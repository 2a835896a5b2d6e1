/*
 * Runs the main menu over a live 3D world, and the dialog that picks a difficulty before a new
 * game. Build sets up the scene, and Close puts back the fog setting and stops the camera path and
 * sounds. Mouse hits on the entry regions drive the stone's animations and open other screens,
 * whose result codes come back through OnCommand. Update runs the random night storm and diverts
 * to the connection screen when a session's zone is missing. The dialog measures its texts first,
 * then lays out everything from those heights.
 */
#include "screens/main_menu.h"

#include "gfx/d3d_device.h"
#include "gfx/visualizator.h"
#include "models/figure_manager.h"
#include "platform/d3d/d3d_device.h"
#include "platform/d3d/d3d_types.h"
#include "platform/render_lock.h"
#include "platform/device_context.h"
#include "platform/window_messages.h"
#include "core/text_manager.h"
#include "screens/connection_screen.h"
#include "screens/hero_management_screen.h"
#include "screens/credits_screen.h"
#include "screens/menu_scene.h"
#include "screens/options_screen.h"
#include "screens/save_load_screen.h"
#include "screens/screen_services.h"
#include "screens/screen_texts.h"
#include "ui/i3d_figure.h"
#include "ui/i3d_surface.h"
#include "ui/interface3d.h"

namespace {

constexpr uint32_t kTextColor = 0xA7D7E4;
constexpr uint32_t kTitleColor = 0x31B3FF;
constexpr float kNightTransition = 20.0f;
// The shortest time between two lightning rolls, not between two strikes.
constexpr uint32_t kLightningStep = 100;  // ms
constexpr const char* kFogSetting = "BorderFogDistance";

// An unsigned random number scaled to [0, range).
float Scaled(uint32_t r, float range) { return static_cast<float>(double(r) * double(range) / 4294967296.0); }

} // namespace

int32_t CMainMenuScreen::EntryAnimation(int32_t entry) {
    // Indexed by entry in the order of the hit regions. The last two break the rising pattern:
    // entry 4 plays 11 and entry 5 plays 9. Any other index gives -1.
    static constexpr int32_t kAnimations[kEntryCount] = {1, 3, 5, 7, 11, 9};
    return entry >= 0 && entry < kEntryCount ? kAnimations[entry] : -1;
}

void CMainMenuScreen::Build() {
    m_interface->ResetPanelStates();
    m_services.LoadGameDatabases(false);
    AddInputListener(new CViewInputHandler(m_interface));
    m_hovered = -1;
    SetRect(0, 0, 800, 600);
    BuildVersionText();
    const MenuHotRectTable& rects = MenuHotRects();
    // The order of these regions fixes the entry numbers that EntryAnimation and the switch in
    // OnLButtonDown rely on.
    for (int32_t i = 0; i < kEntryCount; ++i)
        AddHitRegion()->SetRect(rects[size_t(i)].left, rects[size_t(i)].top, rects[size_t(i)].right,
                                rects[size_t(i)].bottom);
    m_services.StartStreamingSound(m_services.GetSettingText("DefaultStreamingSound", "none"));
    // Must be read before the menu's own distance is written, because Close restores this value.
    m_savedFog = m_services.GetSettingFloat(kFogSetting, 0.0f);
    m_services.SetSettingFloat(kFogSetting, kMenuFogDistance);
    // An even chance of a storm, drawn once for each Build. Without it neither night mode nor
    // lightning is started here or in Update.
    m_storm = (m_services.NextRandom() & 1) != 0;
    const float time = m_services.GetTimeOfDay();
    // Fixed for the menu's whole stay. A menu opened at 15:00 gets no lightning even after
    // midnight, while one opened at 22:00 does.
    m_day = time > 7.0f && time < 21.0f;
    // Covers a menu opened after midnight; one opened at 22:00 waits for Update to see hour 0.
    if (time < 7.0f && m_storm) m_services.SetNightMode(true, kNightTransition);
    m_services.ResumeAmbientSounds();
    m_services.PlayCameraPath("MainMenu.cam");
    // With 0 here, the first Update at hour 1 or later counts as a change of hour. An opening at
    // 7:30 thus asks for night mode off at once, while one at 0:30 relies on the call above.
    m_previousTime = 0.0f;
    m_services.PlayMainMenuMusic();
}

void CMainMenuScreen::BuildVersionText() {
    // The text's right edge is at 675 inside the surface, which is 775 on the screen.
    auto* surface = AddSurface(new CI3DSurface(m_interface, {100, 480, 780, 600}, CI3DSurface::kColorKeyed));
    CI3DSurfaceDC dc{*surface};
    surface->Clear();
    surface->DrawText(LookUpText(m_interface, "version_name"), {0, 0, 675, 120}, 2, kTextColor, platform::DT_RIGHT,
                      true);
}

void CMainMenuScreen::Close() {
    m_services.SetSettingFloat(kFogSetting, m_savedFog);
    // The menu's camera path ends with the menu: a game started before it
    // ended would otherwise fly on to the menu stone's pose.
    m_services.StopCameraPath();
    m_services.StopAllSounds();
    m_services.StopAmbientSounds();
    ClearHitRegions();
    ClearSurfaces();
}

void CMainMenuScreen::Update() {
    const std::string missingZone = m_services.TakeMissingSessionZone();
    if (!missingZone.empty()) {
        // Leaves before the base update and the storm, as other screens now lie over the menu.
        ReturnToConnection(missingZone);
        return;
    }
    CScreen::Update();
    const float time = m_services.GetTimeOfDay();
    const int32_t hour = static_cast<int32_t>(time);
    // Compares whole hours, so the switch is made once when the hour turns and not on each frame.
    if (hour != static_cast<int32_t>(m_previousTime) && m_storm) {
        if (hour == 0) m_services.SetNightMode(true, kNightTransition);
        if (hour == 7) m_services.SetNightMode(false, kNightTransition);
    }
    if (!m_day && m_storm && hour < 6 && m_services.IsWindowActive()) {
        const uint32_t now = m_services.GetTickCount();
        // The unsigned difference stays right when the tick count wraps round to 0.
        if (now - m_lastStrike >= kLightningStep) {
            // Set on every roll, whether or not lightning follows. With one chance in 41 every 100
            // ms, a strike comes about every four seconds on average.
            m_lastStrike = now;
            if (m_services.NextRandom() % 41 == 4) {
                const float x = Scaled(m_services.NextRandom(), 20.0f);
                const float y = Scaled(m_services.NextRandom(), 60.0f);
                const float a = Scaled(m_services.NextRandom(), 4.0f);
                const float b = Scaled(m_services.NextRandom(), 4.0f);
                // The second point lies within 2 units of the first on both axes: a and b run from
                // 0 to 4, and 2 is taken off.
                m_services.StrikeLightning(x, y, 17.0f, x + a - 2.0f, y + b - 2.0f, 1.0f);
            }
        }
    }
    m_previousTime = time;
}

bool CMainMenuScreen::Draw(CD3DVisualizator* renderer) {
    m_interface->DrawWorld();
    // With the world's depth values gone, near parts of the world can't hide the screen drawn
    // next.
    ClearDepthOverWorld(renderer);
    return CScreen::Draw(renderer);
}

void CMainMenuScreen::OnCommand(int32_t code) {
    m_services.LoadGameDatabases(false);
    // Done for every code, including those without a branch below. It lifts the pause set by entry
    // 5 and by ReturnToConnection.
    m_interface->GetHost().SetServerPaused(false);
    if (code == kQuitBase + 1) {
        PlayExitAndQuit(m_services);
    } else if (code == CDifficultyDialog::kBase + 1) {
        m_services.PlayMovieModal("Movies\\Intro.bik", true, true, true);
        m_services.SetFramePresentation(false);
        m_services.RequestNewGame();
    } else if (code == kCreditsClosed) {
        m_services.ResumeAmbientSounds();
        // Clearing first keeps a single version surface, whatever is there when the credits close.
        ClearSurfaces();
        BuildVersionText();
    }
}

void CMainMenuScreen::OnMouseMove(uint32_t keys, int32_t x, int32_t y) {
    const int32_t hit = HitTest(x, y);
    // Only a change of entry plays something, so moving within one region stays quiet. Leaving all
    // regions gives -1, which starts the idle entry and the sound too.
    if (m_services.HasObject(kMenuObject) && hit != m_hovered) {
        if (hit >= 0)
            m_services.PlayObjectAnimation(kMenuObject, EntryAnimation(hit));
        else
            m_services.PlayObjectAnimationEntry(kMenuObject, kIdleEntry);
        m_interface->PlaySound("buttons\\menu\\stone.wav", false);
    }
    // Recorded even when the menu object is absent, so the stone doesn't react to that entry until
    // the pointer changes region.
    m_hovered = hit;
    CScreen::OnMouseMove(keys, x, y);
}

void CMainMenuScreen::OnLButtonDown(uint32_t keys, int32_t x, int32_t y) {
    switch (HitTest(x, y)) {
    case 0:
        m_interface->PlaySound("buttons\\menu\\ok.wav", false);
        m_interface->ActivateScreen(new CDifficultyDialog(m_interface, m_services), true, true);
        break;
    case 1:
        m_interface->PlaySound("buttons\\menu\\ok.wav", false);
        m_interface->ActivateScreen(new CSaveLoadScreen(m_interface, m_services, false, false), true, true);
        break;
    case 2:
        // Quits without asking, unlike Escape, which opens a message box first.
        PlayExitAndQuit(m_services);
        break;
    case 3:
        m_interface->PlaySound("buttons\\menu\\ok.wav", false);
        m_interface->ActivateScreen(new COptionsScreen(m_interface, m_services, false), true, true);
        break;
    case 4:
        m_services.StopAllSounds();
        m_services.StopAmbientSounds();
        m_interface->PlaySound("buttons\\menu\\ok.wav", false);
        // Takes the version text away for the credits; OnCommand builds it again on
        // kCreditsClosed.
        ClearSurfaces();
        m_interface->ActivateScreen(new CCreditsScreen(m_interface, m_services, "Titles", true), false, false);
        break;
    case 5:
        // Making the multiplayer heroes' screen takes a while: the wait line
        // shows at once, and the world stands still under it.
        m_interface->ShowMessageLine(LookUpText(m_interface, "reserved_04"));
        m_interface->GetHost().SetServerPaused(true);
        m_interface->PlaySound("buttons\\menu\\ok.wav", false);
        // The multiplayer screens fill the screen themselves: no grey picture
        // of the menu stays behind them.
        m_interface->ActivateScreen(
            new CHeroManagementScreen(m_interface, m_services, m_services.GetHeroManagement()), false, false);
        break;
    default:
        break;
    }
    CScreen::OnLButtonDown(keys, x, y);
}

// Activates the screens in the order a player would have reached them, heroes first, then
// connection, with the message on top. The box reports under the connection screen's failure code,
// not one of the menu's.
void CMainMenuScreen::ReturnToConnection(const std::string& zone) {
    m_interface->GetHost().SetServerPaused(true);
    m_interface->ActivateScreen(new CHeroManagementScreen(m_interface, m_services, m_services.GetHeroManagement()),
                                false, false);
    m_interface->ActivateScreen(new CConnectionScreen(m_interface, m_services, m_services.GetConnectionSession()),
                                false, false);
    auto* box = new CMessageBox(m_interface, m_services, "lmp_zone_missing", "lmp_zone_missing_msg",
                                CConnectionScreen::kFailureBase, CMessageBox::kOk, 1);
    // The zone name goes into the message's placeholder before the box is activated.
    box->SetMessage(FormatText(box->GetMessage(), {zone}));
    m_interface->ActivateScreen(box, true, true);
}

void CMainMenuScreen::OnKeyDown(uint32_t key, uint32_t repeat, uint32_t flags) {
    CScreen::OnKeyDown(key, repeat, flags);
    // The box's codes start at kQuitBase, and kQuitBase + 1 is the one OnCommand takes as the
    // order to quit.
    if (key == platform::VK_ESCAPE)
        m_interface->ActivateScreen(new CMessageBox(m_interface, m_services, "quit", "quit_msg", kQuitBase, 3, 1),
                                    true, true);
}

// ---------------------------------------------------------------- difficulty

void CDifficultyDialog::Build() {
    SetRect(0, 0, 800, 600);
    AddTexture("saveload", 3);
    auto* surface = AddSurface(new CI3DSurface(m_interface, {200, 100, 600, 500}, CI3DSurface::kColorKeyed));
    CI3DSurfaceDC dc{*surface};
    surface->Clear();
    // DT_CALCRECT only measures. The height of the title is needed before m_top, and so before
    // anything can be placed.
    const int32_t h1 = surface->DrawText(m_title, {15, 0, 385, 200}, 2, kTitleColor,
                                         platform::DT_CALCRECT | platform::DT_WORDBREAK | platform::DT_CENTER, false);
    std::string explanation = LookUpEntry(m_interface, "tip option_difficulty");
    const int32_t he = explanation.empty()
                           ? 0
                           : surface->DrawText(explanation, {15, 0, 385, 300}, 1, kTextColor,
                                               platform::DT_CALCRECT | platform::DT_WORDBREAK, false);
    // The 108 is 93 from the top to the explanation, less the title's height, plus 15 below it.
    // With h1 = 30 and he = 40 the height is 178, and the explanation runs from 123 to 163 below
    // m_top.
    m_height = he + h1 + 108;
    m_top = (kCentreSpan - m_height) / 2;
    // Text positions are relative to the surface at (200, 100), while markers and hit regions use
    // screen positions. So m_top - 85 here is m_top + 15 on the screen.
    surface->DrawText(m_title, {15, m_top - 85, 385, 450}, 2, kTitleColor, platform::DT_CENTER | platform::DT_WORDBREAK,
                      true);
    if (!explanation.empty())
        surface->DrawText(explanation, {15, h1 + m_top - 7, 385, 450}, 1, kTextColor, platform::DT_WORDBREAK, true);
    const std::string easy = LookUpText(m_interface, "difficulty_easy");
    const std::string hard = LookUpText(m_interface, "difficulty_hard");
    // Half the width of a row: a 30 pixel marker column plus the average label width. Labels of 40
    // and 50 give (45 + 30) / 2 = 37, so the markers start at 363 and the labels at 393, roughly
    // centred on 400.
    const int32_t c = ((m_interface->MeasureText(easy, 2).cx + m_interface->MeasureText(hard, 2).cx) / 2 + 30) / 2;
    const int32_t g = m_top + h1 + 30;
    surface->DrawText(easy, {430 - c - 200, g - 100, 585 - 200, g - 100 + 24}, 2, kTextColor, 0, true);
    surface->DrawText(hard, {430 - c - 200, g - 76, 585 - 200, g - 76 + 24}, 2, kTextColor, 0, true);
    m_selection = 0;
    auto marker = [&](int32_t top) {
        CI3DFigure* figure = AddFigure(std::string());
        if (figure)
            figure->CreateRect(2.5f, 100.0f, float(400 - c), float(top), float(421 - c), float(top + 21), 209, 55, 230,
                               76);
        return figure;
    };
    m_easy = marker(g);
    m_hard = marker(g + 24);
    // Needs both markers to exist, as it shifts their texture. Hard is ticked at the start.
    Tick(0);
    const int32_t bottom = m_top + m_height;
    AddBackground(m_top, bottom);
    // Must come before the two marker regions: OnLButtonDown expects the buttons as regions 0 and
    // 1 and the markers as 2 and 3.
    AddButtons(bottom);
    AddHitRegion()->SetRect(400 - c, g, 421 - c, g + 21);
    AddHitRegion()->SetRect(400 - c, g + 24, 421 - c, g + 45);
}

// Selection 1 is easy and 0 is hard, the reverse of their order on the screen. The offset moves
// the picture's left edge from texel 209 to 186 in a texture 256 wide.
void CDifficultyDialog::Tick(int32_t selection) {
    m_selection = selection;
    // A ticked marker shows the picture 23 texels to the left.
    if (m_easy) m_easy->SetTextureOffsets(selection == 1 ? -23.0f / 256.0f : 0.0f, 0.0f);
    if (m_hard) m_hard->SetTextureOffsets(selection == 0 ? -23.0f / 256.0f : 0.0f, 0.0f);
}

void CDifficultyDialog::Accept() {
    // Stored first, so the choice is in place before anything the base Accept sets off, such as
    // the new game.
    m_services.SetDifficulty(m_selection);
    CMessageBox::Accept();
}

// Handles the click entirely by itself and doesn't pass it to the base class. A click on a marker
// only moves the tick; the choice reaches the services in Accept.
void CDifficultyDialog::OnLButtonDown(uint32_t keys, int32_t x, int32_t y) {
    (void)keys;
    switch (HitTest(x, y)) {
    case 0:
        Accept();
        break;
    case 1:
        Decline();
        break;
    case 2:
        Tick(1);
        break;
    case 3:
        Tick(0);
        break;
    default:
        break;
    }
}
