/*
 * Lists the saved games in one panel with a picture and details of the chosen one beside it, and
 * saves, loads or deletes from there. Build makes the widgets, ReadList fills m_rows from the
 * saves folder, and m_selected, m_first and m_buffer then decide what DrawList and ShowPicture
 * show. In save mode row 0 stands for a save not yet on disk, so the code treats it apart in many
 * places. Overwriting and deleting first go through a message box, whose answer comes back to
 * OnCommand. The static quick save and quick load need no open screen and share the same folder
 * and file formats.
 */
#include "screens/save_load_screen.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "gfx/texture.h"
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

constexpr float kSaveDepth = 3.0f;
constexpr float kSaveScale = 100.0f;
constexpr uint32_t kSaveTextColor = 0xA7D7E4;
constexpr uint32_t kSaveCaretColor = 0x31B3FF;
constexpr int32_t kSavePictureFormat = 30;  // 5-6-5
// Text is placed relative to this rectangle's corner while figures and hit regions use screen
// units, so a text at x 340 in DrawList lands at 440 on the screen.
constexpr platform::Rect kTextRect{100, 100, 700, 500};
// Regions 0 to 2 are the three buttons, so the list row k places below the top is hit as region 3
// + k. Build must add the regions in that order.
constexpr int32_t kRowRegion = 3;
// A save takes less than a frame here, so the word that the game is being
// saved would flash by unread: it stays this long over the game.
constexpr float kSavingLineSeconds = 1.5f;

// Accepts null, so the result of the quad helper can be passed in unchecked.
void Darken(CI3DFigure* figure) {
    if (!figure) return;
    figure->SetTexture(nullptr);
    figure->SetColor(0xA0000000);
}

// Copies 256 x 192 pixels into the first rows of a 256 x 256 texture.
bool FillPicture(CTexture* texture, const std::vector<uint16_t>& pixels) {
    // The exact size check guards the indexing below, and it also turns away an empty picture,
    // which is how a slot without one ends up showing nothing.
    if (!texture || pixels.size() != save_slots::kShotBytes / 2) return false;
    platform::SurfaceView view;
    if (!texture->Lock(&view)) return false;
    // Both limits are clamped to the locked view, but the source is still stepped by the full
    // picture width: pixel (5, 2) is read from index 2 * 256 + 5 = 517.
    const int32_t rows = std::min(view.height, save_slots::kShotHeight);
    const int32_t columns = std::min(view.width, save_slots::kShotWidth);
    for (int32_t y = 0; y < rows; ++y)
        for (int32_t x = 0; x < columns; ++x)
            view.SetPixel(x, y, pixels[size_t(y) * save_slots::kShotWidth + size_t(x)]);
    texture->Unlock();
    return true;
}

// Gives day, month and local time without the year, such as "05/03, 14:07", or an empty string if
// the time can't be converted.
std::string FormatSaveTime(int32_t seconds) {
    const std::time_t t = seconds;
    std::tm local{};
    if (!localtime_r(&t, &local)) return {};
    char text[32];
    std::strftime(text, sizeof text, "%d/%m, %H:%M", &local);
    return text;
}

} // namespace

CSaveLoadScreen::CSaveLoadScreen(CInterface3D* owner, IScreenServices& services, bool saveMode, bool inGame)
    : CScreen(owner), m_services(services), m_saveMode(saveMode), m_inGame(inGame) {}

std::filesystem::path CSaveLoadScreen::SavesFolder() const { return m_interface->GetHost().GetGameFolder() / "saves"; }

// The text surface, scroll bar and picture figure must exist before the list is read and drawn at
// the end, since ReadList sets the scroll range and DrawList and ShowPicture return early without
// their targets.
void CSaveLoadScreen::Build() {
    SetRect(0, 0, 800, 600);
    AddTexture("saveload", 3);
    m_slotTexture = AddTextureById(256, 256, kSavePictureFormat);

    // Returns null when no figure could be added, so callers that go on to use the figure check it
    // first.
    auto quad = [&](float left, float top, float right, float bottom, int32_t u0, int32_t v0, int32_t u1,
                    int32_t v1, float depth = kSaveDepth) {
        CI3DFigure* figure = AddFigure(std::string());
        if (figure) figure->CreateRect(depth, kSaveScale, left, top, right, bottom, u0, v0, u1, v1);
        return figure;
    };
    quad(163, 526, 237, 574, 81, 2, 155, 50);
    quad(563, 526, 637, 574, 160, 2, 234, 50);
    quad(363, 526, 437, 574, 2, 2, 76, 50);
    // The order of these three regions is what OnLButtonDown relies on: 0 saves or loads, 1
    // cancels, 2 deletes. Each tip goes to back(), so it has to be set before the next region is
    // added.
    AddHitRegion()->SetRect(163, 526, 237, 574);
    GetHitRegions().back()->SetTip(m_saveMode ? 60100 : 60101, 1, 0);
    AddHitRegion()->SetRect(563, 526, 637, 574);
    GetHitRegions().back()->SetTip(60103, 1, 0);
    AddHitRegion()->SetRect(363, 526, 437, 574);
    GetHitRegions().back()->SetTip(60102, 1, 0);

    // The texture is 256 rows high but FillPicture writes at most 192 of them, hence the v range
    // from 256 to 64, a span of 192.
    m_picture = quad(410, 100, 700, 320, 0, 256, 256, 64);
    if (m_picture) {
        m_picture->SetTexture(m_slotTexture);
        m_picture->SetVisible(false);
    }
    m_highlight = quad(108, 108, 370, 132, 0, 0, 0, 0);
    if (m_highlight) {
        m_highlight->SetTexture(nullptr);
        m_highlight->SetColor(0xC8A06800);
    }
    // Each frame stands 5 units outside the dark panel it surrounds: the list panel runs from 100
    // to 390 and its frame from 95 to 395.
    for (const platform::Rect& r : {platform::Rect{95, 95, 395, 505}, platform::Rect{405, 95, 705, 325},
                                    platform::Rect{405, 335, 705, 505}})
        if (CI3DFigure* frame = AddFigure(std::string()))
            frame->CreateBorder(2.0f, kSaveScale, float(r.left), float(r.top), float(r.right), float(r.bottom), 5.0f, 2,
                                254, 180, 249);
    Darken(quad(100, 100, 390, 500, 0, 0, 0, 0, 5.0f));
    Darken(quad(410, 100, 700, 320, 0, 0, 0, 0, 5.0f));
    Darken(quad(410, 340, 700, 500, 0, 0, 0, 0, 5.0f));
    // One region for each visible line, 24 units high, so k = 2 covers y 156 to 180. They exist
    // even when the list is shorter, which is why the click handlers compare the row with the size
    // of m_rows.
    for (int32_t r = 0; r < kRows; ++r) AddHitRegion()->SetRect(108, 108 + 24 * r, 370, 132 + 24 * r);

    m_text = AddSurface(new CI3DSurface(m_interface, kTextRect, CI3DSurface::kColorKeyed));
    m_scroll = static_cast<CScrollBar*>(AddChild(new CScrollBar(m_interface, 108, 108, 384, 492, kSaveDepth, 0, 1.0f)));

    // The stone carries the parts for both modes, so all are hidden before the two for this mode
    // are shown.
    if (CWidgetModel* model = AddMenuStone(*this)) {
        model->ShowAllParts(false);
        model->ShowPart(m_saveMode ? "save" : "load", true);
        model->ShowPart(m_saveMode ? "savelabel" : "loadlabel", true);
    }

    m_current.clear();
    // Over a running game the stone first slides in. Until m_sliding is cleared in Update, mouse
    // and keys are ignored and the tutorial waits; without the slide it is shown at the end of
    // Build.
    if (m_inGame) {
        m_sliding = true;
        m_slide = 0.0f;
    }
    ReadList();
    // Starts on the new save in save mode or on the first slot in load mode; -1 means that there
    // is nothing to choose, and the methods that act on a row check for it.
    m_selected = m_rows.empty() ? -1 : 0;
    m_buffer = m_selected >= 0 ? m_rows[0].title : std::string();
    m_caret = static_cast<int32_t>(m_buffer.size());
    m_editing = false;
    DrawList();
    ShowPicture();
    if (!m_inGame) m_interface->ShowTutorial(false);
}

// Forgets the raw pointers before the containers are emptied, so none of them can outlive what it
// points to. The figures go before the textures they draw with.
void CSaveLoadScreen::Close() {
    m_current.clear();
    m_scroll = nullptr;
    m_picture = m_highlight = nullptr;
    m_text = nullptr;
    m_slotTexture = nullptr;
    ClearHitRegions();
    ClearSurfaces();
    ClearFigures();
    ClearTextures();
}

// The three reserved folders have fixed titles. Otherwise the zone's name is used, and the camp
// text stands in when the slot has no zone or the zone has no text.
std::string CSaveLoadScreen::DefaultTitle(const save_slots::SSlot& slot) const {
    if (slot.folder == save_slots::kQuickSave) return LookUpText(m_interface, "save_quick");
    if (slot.folder == save_slots::kEnterSave) return LookUpText(m_interface, "save_auto_enter");
    if (slot.folder == save_slots::kExitSave) return LookUpText(m_interface, "save_auto_exit");
    std::string zone = slot.info.zone.empty() ? std::string() : LookUpEntry(m_interface, "zone " + slot.info.zone);
    return zone.empty() ? LookUpText(m_interface, "save_camp") : zone;
}

// Rebuilds m_rows and scrolls back to the top, but leaves m_selected alone: the caller has to set
// a valid selection afterwards, as Build and DeleteSelected do.
void CSaveLoadScreen::ReadList() {
    int32_t highest = 0;
    std::vector<save_slots::SSlot> slots = save_slots::ReadSlots(SavesFolder(), highest);
    m_rows.clear();
    if (m_saveMode) {
        save_slots::SSlot current;
        // ReadSlots hands back highest through its argument; with 7 there, the new save goes to
        // "save8".
        current.folder = "save" + std::to_string(highest + 1);
        current.info.gameTime = m_services.GetGameTime();
        current.info.zone = m_services.GetZoneName();
        current.info.region = m_services.GetRegionName(current.info.zone);
        m_rows.push_back({current, DefaultTitle(current)});
        const std::vector<uint16_t>& frozen = m_interface->GetThumbnail();
        // A thumbnail of another size is not taken over. m_current then stays empty after Build,
        // and SaveSelected writes the slot without a picture file.
        if (frozen.size() == save_slots::kShotBytes / 2) m_current = frozen;
    }
    for (auto& slot : slots) {
        // The title is worked out before the slot is moved into the row, because DefaultTitle
        // still reads the slot.
        std::string title = slot.broken ? std::string("Error Save")
                                        : (slot.info.title.empty() ? DefaultTitle(slot) : slot.info.title);
        m_rows.push_back({std::move(slot), std::move(title)});
    }
    if (m_scroll) {
        // The range is the number of rows that don't fit: kRows + 5 rows give 5, and a list that
        // fits gives 0.
        m_scroll->SetRange(static_cast<int32_t>(m_rows.size()) > kRows ? static_cast<int32_t>(m_rows.size()) - kRows
                                                                        : 0);
        m_scroll->SetPosition(0);
    }
    m_first = 0;
}

// Tells whether the title may be edited, which the reserved slots don't allow. The range is
// checked before the row is read, so -1 is fine.
bool CSaveLoadScreen::IsOrdinarySelected() const {
    return m_selected >= 0 && m_selected < static_cast<int32_t>(m_rows.size()) &&
           !save_slots::IsReservedSlot(m_rows[size_t(m_selected)].slot.folder);
}

// Redraws the whole text surface from the current state, so it has to be called after every change
// of rows, selection, scroll position, title or caret.
void CSaveLoadScreen::DrawList() {
    if (!m_text) return;
    // Not named again, but it must live to the end of the function so that all the drawing below
    // happens during its lifetime.
    CI3DSurfaceDC dc{*m_text};
    m_text->Clear();
    // The chosen row may be scrolled out of sight. The highlight is therefore hidden first and
    // comes back only if the loop reaches that row.
    if (m_highlight) m_highlight->SetVisible(false);
    const int32_t count = static_cast<int32_t>(m_rows.size());
    for (int32_t k = 0; k < kRows && m_first + k < count; ++k) {
        const int32_t i = m_first + k;
        const SRow& row = m_rows[size_t(i)];
        const int32_t top = 11 + 24 * k;
        const bool editingRow = m_saveMode && i == m_selected && m_editing;
        m_text->DrawText(editingRow ? m_buffer : row.title, {12, top, 190, top + 21}, 1, kSaveTextColor,
                         platform::DT_NOPREFIX, true);
        if (m_saveMode && i == m_selected && IsOrdinarySelected()) {
            // The caret's place is the measured width of the text before it. Clamping keeps substr
            // within the buffer whatever m_caret holds.
            const std::string head = m_buffer.substr(0, size_t(std::clamp<int32_t>(m_caret, 0, int32_t(m_buffer.size()))));
            const int32_t width = m_interface->MeasureText(head, 1).cx;
            if (width < kTitleWidth) m_text->DrawFrame({12 + width, top, 12 + width, top + 18}, kSaveCaretColor);
        }
        if (i == m_selected && m_highlight) {
            // The position is the middle of the row's region: (108 + 370) / 2 = 239 and (108 +
            // 132) / 2 = 120, plus 24 for each line further down.
            m_highlight->SetScreenPosition(239.0f, 120.0f + 24.0f * float(k), kSaveDepth);
            m_highlight->SetVisible(true);
        }
        // The new save in row 0 has no save time yet, so its time column stays blank.
        if (!(m_saveMode && i == 0))
            m_text->DrawText(FormatSaveTime(row.slot.info.saveTime), {190, top, 265, top + 21}, 1, kSaveTextColor,
                             platform::DT_RIGHT, true);
    }
    // The details on the right belong to the selection even when its row is scrolled away, so they
    // are drawn outside the loop. A broken slot gets none.
    if (m_selected < 0 || m_selected >= count || m_rows[size_t(m_selected)].slot.broken) return;
    const save_slots::SSlot& slot = m_rows[size_t(m_selected)].slot;
    std::string region = slot.info.region.empty() ? std::string() : LookUpEntry(m_interface, "ostel " + slot.info.region);
    if (region.empty()) region = "Unknown";
    std::string zone = slot.info.zone.empty() ? std::string() : LookUpEntry(m_interface, "zone " + slot.info.zone);
    if (zone.empty()) zone = LookUpText(m_interface, "save_camp");
    int32_t day = 0, hour = 0, minute = 0;
    save_slots::GameDayTime(slot.info.gameTime, day, hour, minute);
    char when[160];
    // Day 3, hour 7 and minute 5 come out as "3,  7:05" after the word for the day; a longer
    // translation is cut to fit the buffer.
    std::snprintf(when, sizeof when, "%s  %d,  %d:%02d", LookUpText(m_interface, "save_day").c_str(), day, hour,
                  minute);
    m_text->DrawText(region, {340, 260, 590, 284}, 1, kSaveTextColor, platform::DT_LEFT, false);
    m_text->DrawText(zone, {340, 284, 590, 308}, 1, kSaveTextColor, platform::DT_LEFT, false);
    m_text->DrawText(when, {340, 308, 590, 332}, 1, kSaveTextColor, platform::DT_LEFT, false);
    m_text->DrawText(slot.folder, {340, 360, 580, 385}, 1, kSaveTextColor, platform::DT_RIGHT, false);
}

void CSaveLoadScreen::ShowPicture() {
    if (!m_picture) return;
    // Hidden first, so that every early return and every failed read leaves no picture of the slot
    // chosen before.
    m_picture->SetVisible(false);
    if (m_selected < 0 || m_selected >= static_cast<int32_t>(m_rows.size())) return;
    const save_slots::SSlot& slot = m_rows[size_t(m_selected)].slot;
    if (slot.broken) return;
    std::vector<uint16_t> pixels;
    // The new save has no file to read; its picture is the frozen frame that ReadList kept.
    if (m_saveMode && m_selected == 0)
        pixels = m_current;
    else
        pixels = save_slots::ReadShot(
            save_slots::ReadSmallFile(SavesFolder() / slot.folder / save_slots::kShotFile, save_slots::kShotBytes));
    if (FillPicture(m_slotTexture, pixels)) m_picture->SetVisible(true);
}

bool CSaveLoadScreen::Draw(CD3DVisualizator* renderer) {
    CWidgetModel* model = GetModels().empty() ? nullptr : GetModels().front().get();
    // While sliding, only the rising stone is drawn and the base class is skipped, so the panels,
    // rows and buttons appear together once it has arrived.
    if (m_sliding) {
        if (m_text) m_text->SetVisible(false, false);
        DrawRisingStone(model, renderer, m_slide, m_saveMode ? 80.0f : 150.0f);
        return true;
    }
    if (m_text) m_text->SetVisible(true, false);
    if (model && model->GetObject()) model->SetScreenPosition(400.0f, m_saveMode ? 620.0f : 550.0f, kMenuStoneDepth);
    return CScreen::Draw(renderer);
}

void CSaveLoadScreen::Update() {
    CScreen::Update();
    if (m_sliding) {
        // Counts in fractions of the whole slide, so it takes kSlideSeconds at any frame rate.
        m_slide += m_interface->GetFrameSeconds() / kSlideSeconds;
        if (m_slide > 1.0f) {
            m_sliding = false;
            m_interface->ShowTutorial(false);
        }
    }
    int32_t position = 0;
    if (m_scroll && m_scroll->PollPosition(position)) {
        m_first = position;
        DrawList();
    }
}

// Ends any editing: a title typed but not saved is dropped and the buffer starts again from the
// row's own title. An index outside the list, such as -1, clears it.
void CSaveLoadScreen::Select(int32_t index) {
    m_selected = index;
    m_editing = false;
    m_buffer = index >= 0 && index < static_cast<int32_t>(m_rows.size()) ? m_rows[size_t(index)].title : std::string();
    m_caret = static_cast<int32_t>(m_buffer.size());
    DrawList();
    ShowPicture();
}

void CSaveLoadScreen::MoveSelection(int32_t by) {
    const int32_t count = static_cast<int32_t>(m_rows.size());
    if (count == 0) return;
    // Paging past either end stops at the first or last row instead of wrapping round.
    const int32_t to = std::clamp(m_selected + by, 0, count - 1);
    // Scrolls no further than needed: a target one line below the window moves m_first down by
    // one. This comes before Select, which draws the list from m_first.
    if (to < m_first) m_first = to;
    if (to >= m_first + kRows) m_first = to - kRows + 1;
    if (m_scroll) {
        m_scroll->SetPosition(m_first);
        int32_t ignored = 0;
        // Reads back the position just set and throws it away, so that Update doesn't take it for
        // the player moving the bar.
        m_scroll->PollPosition(ignored);
    }
    Select(to);
}

// The answer is not returned here. It reaches OnCommand as base combined with the button's number,
// so each question needs a base of its own.
void CSaveLoadScreen::Ask(const char* title, const char* text, int32_t base, int32_t flags) {
    m_interface->ActivateScreen(new CMessageBox(m_interface, m_services, title, text, base, flags, 1), true, true);
}

// Shared by the button, the Enter key and the double click. Loading goes ahead at once, as does
// saving to the new row; saving over an existing slot asks first and goes on from OnCommand.
void CSaveLoadScreen::Act() {
    if (m_selected < 0 || m_selected >= static_cast<int32_t>(m_rows.size())) return;
    if (!m_saveMode) {
        const save_slots::SSlot& slot = m_rows[size_t(m_selected)].slot;
        if (slot.broken) return;
        m_interface->ShowMessageLine(LookUpText(m_interface, "notify_loading"));
        m_services.StopAllSounds();
        m_interface->PlaySound("buttons\\messbox\\ok.wav", false);
        m_services.RequestLoadGame(slot.folder);
        return;
    }
    m_interface->PlaySound("buttons\\messbox\\ok.wav", false);
    if (m_selected == 0)
        SaveSelected();
    else
        Ask("overwrite", "overwrite_msg", kOverwriteBase, 3);
}

bool CSaveLoadScreen::HasDiskSpace(CInterface3D& root, IScreenServices& services) {
    const uint64_t free = services.GetFreeDiskSpace();
    // Asks for at least as much room as the present saves take. A reported 0 doesn't block saving,
    // so with 0 free the answer is still yes.
    return free == 0 || free >= save_slots::CurrentSavesSize(root.GetHost().GetGameFolder() / "saves");
}

void CSaveLoadScreen::SaveSelected() {
    if (m_selected < 0 || m_selected >= static_cast<int32_t>(m_rows.size()) || m_rows.empty()) return;
    if (!HasDiskSpace(*m_interface, m_services)) {
        Ask("no_disc_space", "no_disc_space_msg", kDiskFullBase, 1);
        return;
    }
    m_interface->ShowMessageLine(LookUpText(m_interface, "notify_saving"), kSavingLineSeconds);
    m_interface->GetHost().SetCursorShape(CInterface3D::kWaitCursor);
    // Game time, zone and region come from row 0, which describes the running game, even when
    // another slot is overwritten. The selected row supplies only the folder and, if the buffer is
    // empty, the title.
    SSaveInfo info = m_rows[0].slot.info;
    if (!m_buffer.empty())
        info.title = m_buffer;
    else if (m_selected != 0)
        info.title = m_rows[size_t(m_selected)].title;
    else
        info.title.clear();
    info.saveTime = static_cast<int32_t>(m_services.GetTimeNow());
    std::vector<SSlotFile> files{{save_slots::kInfoFile, save_slots::WriteInfo(info)}};
    if (!m_current.empty()) files.push_back({save_slots::kShotFile, save_slots::WriteShot(m_current)});
    const bool saved = m_services.SaveGame(m_rows[size_t(m_selected)].slot.folder, files);
    // Restored before the result is looked at, so that a failed save doesn't leave the wait cursor
    // behind.
    m_interface->GetHost().SetCursorShape(CInterface3D::kDefaultCursor);
    if (!saved) {
        // Nothing was written (no room, no rights): the slot keeps its old
        // save and the player is told, as when the disk is full.
        Ask("no_disc_space", "no_disc_space_msg", kDiskFullBase, 1);
        return;
    }
    m_interface->CloseScreen(kSaved);
}

void CSaveLoadScreen::AskDelete() {
    if (m_selected < 0 || m_selected >= static_cast<int32_t>(m_rows.size())) return;
    // Row 0 in save mode has no folder on disk, so there is nothing to delete.
    if (m_saveMode && m_selected == 0) return;
    m_interface->PlaySound("buttons\\save\\delete.wav", false);
    Ask("delete", "delete_msg", kDeleteBase, 3);
}

void CSaveLoadScreen::DeleteSelected() {
    if (m_selected < 0 || m_selected >= static_cast<int32_t>(m_rows.size())) return;
    const std::string folder = m_rows[size_t(m_selected)].slot.folder;
    std::error_code ec;
    // The error code overload keeps a failed removal from throwing. The list is then read again
    // from disk, so a slot that could not be removed shows up again.
    std::filesystem::remove_all(SavesFolder() / folder, ec);
    ReadList();
    const int32_t count = static_cast<int32_t>(m_rows.size());
    // Keeps the same index, which now holds the following slot. When the last of five rows goes,
    // index 4 becomes min(4, 3) = 3, and an emptied list gives -1.
    Select(count == 0 ? -1 : std::min(m_selected, count - 1));
}

void CSaveLoadScreen::OnCommand(int32_t code) {
    switch (code) {
    case kDeleteBase | 1:
        DeleteSelected();
        break;
    case kOverwriteBase | 1:
        SaveSelected();
        break;
    case kDiskFullBase | 1:
        m_interface->CloseScreen(kSaved);
        break;
    // Any other answer from a box ends here and changes nothing.
    default:
        break;
    }
}

void CSaveLoadScreen::OnLButtonDown(uint32_t keys, int32_t x, int32_t y) {
    if (m_sliding) return;
    const int32_t hit = HitTest(x, y);
    if (hit == 0) {
        Act();
    } else if (hit == 1) {
        m_interface->PlaySound("buttons\\messbox\\cancel.wav", false);
        m_interface->CloseScreen(kCancelled);
    } else if (hit == 2) {
        AskDelete();
    } else if (hit >= kRowRegion && m_first + hit - kRowRegion < static_cast<int32_t>(m_rows.size())) {
        m_interface->PlaySound("buttons\\save\\select.wav", false);
        Select(m_first + hit - kRowRegion);
    }
    CScreen::OnLButtonDown(keys, x, y);
}

void CSaveLoadScreen::OnLButtonDblClk(uint32_t keys, int32_t x, int32_t y) {
    (void)keys;
    if (m_sliding) return;
    const int32_t hit = HitTest(x, y);
    if (hit >= kRowRegion && m_first + hit - kRowRegion < static_cast<int32_t>(m_rows.size())) {
        // Select comes first because Act works on m_selected, which has to be the row under the
        // mouse.
        Select(m_first + hit - kRowRegion);
        Act();
    }
}

// Does nothing when editing has already begun, so callers can invoke it on every key. Typing
// starts from an empty title, while the caret keys pass true to keep the old one.
void CSaveLoadScreen::StartEditing(bool keepTitle) {
    if (!IsOrdinarySelected() || m_editing) return;
    m_editing = true;
    m_buffer = keepTitle ? m_rows[size_t(m_selected)].title : std::string();
    m_caret = static_cast<int32_t>(m_buffer.size());
}

void CSaveLoadScreen::OnKeyDown(uint32_t key, uint32_t repeat, uint32_t flags) {
    if (m_sliding) return;
    CScreen::OnKeyDown(key, repeat, flags);
    switch (key) {
    case platform::VK_RETURN:
        Act();
        SetHandled(true);
        return;
    case platform::VK_ESCAPE:
        m_interface->PlaySound("buttons\\messbox\\cancel.wav", false);
        m_interface->CloseScreen(kCancelled);
        SetHandled(true);
        return;
    case platform::VK_PRIOR:
    case platform::VK_NEXT:
    case platform::VK_UP:
    case platform::VK_DOWN:
        m_interface->PlaySound("buttons\\save\\select.wav", false);
        MoveSelection(key == platform::VK_PRIOR ? -kRows
                      : key == platform::VK_NEXT ? kRows
                      : key == platform::VK_UP   ? -1
                                                 : 1);
        SetHandled(true);
        return;
    default:
        break;
    }
    // The keys above work in both modes; those below change the title, which only save mode
    // allows.
    if (!m_saveMode) return;
    const int32_t size = static_cast<int32_t>(m_buffer.size());
    m_caret = std::clamp(m_caret, 0, size);
    switch (key) {
    case platform::VK_BACK:
        StartEditing(false);
        // The first press only empties the title through StartEditing. After that it removes the
        // character before the caret: "camp" with the caret at 3 becomes "cap" with the caret at
        // 2.
        if (m_caret > 0 && m_caret <= static_cast<int32_t>(m_buffer.size())) m_buffer.erase(size_t(--m_caret), 1);
        break;
    case platform::VK_DELETE:
        StartEditing(false);
        if (m_caret < static_cast<int32_t>(m_buffer.size())) m_buffer.erase(size_t(m_caret), 1);
        break;
    case platform::VK_END:
    case platform::VK_HOME:
    case platform::VK_LEFT:
    case platform::VK_RIGHT:
        // The title is kept and the caret put at its end before it moves, so a first press of Left
        // on "camp" goes from 4 to 3.
        StartEditing(true);
        m_caret = key == platform::VK_END    ? static_cast<int32_t>(m_buffer.size())
                  : key == platform::VK_HOME ? 0
                  : key == platform::VK_LEFT ? std::max(0, m_caret - 1)
                                             : std::min(static_cast<int32_t>(m_buffer.size()), m_caret + 1);
        break;
    default:
        return;
    }
    DrawList();
}

void CSaveLoadScreen::OnChar(uint32_t code, uint32_t repeat, uint32_t flags) {
    if (m_sliding) return;
    CScreen::OnChar(code, repeat, flags);
    // Control codes are left to OnKeyDown, and codes above 0xFF would not fit the single char
    // stored in the title.
    if (!m_saveMode || code == 8 || code == 9 || code == 13 || code == 27 || code > 0xFF || code < 0x20) return;
    StartEditing(false);
    m_caret = std::clamp(m_caret, 0, static_cast<int32_t>(m_buffer.size()));
    if (!m_interface->IsCtrlDown())
        InsertTitleCharacter(m_buffer, m_caret, static_cast<char>(code),
                             [&](const std::string& text) { return m_interface->MeasureText(text, 1).cx; });
    DrawList();
}

// Tries the character on a copy and keeps it only if the title stays below both the length and the
// width limit; on false, the text is unchanged. Putting "m" at 2 in "cap" gives "camp" and moves
// the caret to 3.
bool CSaveLoadScreen::InsertTitleCharacter(std::string& title, int32_t& caret, char c,
                                           const std::function<int32_t(const std::string&)>& width) {
    if (title.size() >= save_slots::kTitleLength) return false;
    caret = std::clamp(caret, 0, static_cast<int32_t>(title.size()));
    std::string next = title;
    next.insert(size_t(caret), 1, c);
    if (width(next) >= kTitleWidth) return false;
    title = std::move(next);
    ++caret;
    return true;
}

// Does nothing in a multiplayer game or when room is short. The info gets no title, so the list
// will show the default one for the folder.
void CSaveLoadScreen::QuickSave(CInterface3D& root, IScreenServices& services, const std::string& folder,
                                bool present) {
    if (root.GetHost().IsMultiplayer() || !HasDiskSpace(root, services)) return;
    // Puts a fresh frame on the screen before it is captured, for callers that can't count on the
    // present one.
    if (present) root.GetHost().PresentFrame(true, true);
    // The picture of the game as it is on the screen now.
    std::vector<uint16_t> shot;
    {
        CI3DSurface grab(&root, 0, 0, root.GetScreenWidth(), root.GetScreenHeight(), 0, false);
        grab.CaptureScreen();
        shot = grab.MakeThumbnail(save_slots::kShotWidth, save_slots::kShotHeight);
    }
    // Shown only after the capture, so that the message doesn't end up in the save's picture.
    root.ShowMessageLine(LookUpText(&root, "notify_saving"), kSavingLineSeconds);
    SSaveInfo info;
    info.gameTime = services.GetGameTime();
    info.zone = services.GetZoneName();
    info.region = services.GetRegionName(info.zone);
    info.saveTime = static_cast<int32_t>(services.GetTimeNow());
    std::vector<SSlotFile> files{{save_slots::kInfoFile, save_slots::WriteInfo(info)}};
    if (shot.size() == save_slots::kShotBytes / 2) files.push_back({save_slots::kShotFile, save_slots::WriteShot(shot)});
    const bool saved = services.SaveGame(folder, files);
    root.GetHost().SetCursorShape(CInterface3D::kDefaultCursor);
    // A save that could not be written must not pass for one: the box the
    // save screen shows for a full disk says so over the game.
    if (!saved)
        root.ActivateScreen(new CMessageBox(&root, services, "no_disc_space", "no_disc_space_msg", kDiskFullBase, 1, 1),
                            true, true);
}

// Returns true when the action was one of the two quick keys, even if the save or load itself was
// refused, and false to leave the action to the caller.
bool CSaveLoadScreen::QuickKey(CInterface3D& root, IScreenServices& services, int32_t action) {
    if (action == kQuickSaveAction)
        QuickSave(root, services, save_slots::kQuickSave, false);
    else if (action == kQuickLoadAction)
        QuickLoad(root, services, save_slots::kQuickSave);
    else
        return false;
    return true;
}

// A missing folder is passed over silently, before the sounds are stopped, so the key has no
// effect until a quick save exists.
void CSaveLoadScreen::QuickLoad(CInterface3D& root, IScreenServices& services, const std::string& folder) {
    std::error_code ec;
    if (root.GetHost().IsMultiplayer() ||
        !std::filesystem::is_directory(root.GetHost().GetGameFolder() / "saves" / folder, ec))
        return;
    root.ShowMessageLine(LookUpText(&root, "notify_loading"));
    services.StopAllSounds();
    services.RequestLoadGame(folder);
}
