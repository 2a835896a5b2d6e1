/*
 * Lets the player host a game or join a listed server, with most of the text drawn onto one
 * surface and child controls and textured figures placed around it. Build makes the widgets, and
 * its hit regions must be added in the order of the region enum, because the mouse handlers act on
 * the region number alone. Update polls the session and the controls and calls Redraw when
 * something moved, while RebuildServerList refills m_entries and finds the selection again by
 * address. Row 0 stands for hosting, so m_selected == 0 decides what is shown and what Connect
 * does. Text prompts share m_edit: a box is opened with a base code, and OnCommand receives that
 * base combined with a button bit, then wipes the buffer.
 */
#include "screens/connection_screen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

#include "core/quaternion.h"
#include "world/object3d.h"
#include "platform/device_context.h"
#include "platform/window_messages.h"
#include "screens/address_book.h"
#include "screens/screen_services.h"
#include "screens/screen_texts.h"
#include "screens/server_list_dialog.h"
#include "ui/controls.h"
#include "ui/i3d_figure.h"
#include "ui/i3d_surface.h"
#include "ui/interface3d.h"

namespace {

// The screen's boxes stand over a picture of the screen as it is (the
// interface's grey picture behind its first screen is the main menu).
constexpr bool kOverThisScreen = true;

constexpr float kConnectionScale = 100.0f;
constexpr uint32_t kConnectionTextColor = 0xA7D7E4;
constexpr uint32_t kConnectionCaretColor = 0x31B3FF;
// Row text colours by an entry's origin: this one for address book entries, the next for master
// list entries. Other origins fall back to kConnectionTextColor.
constexpr uint32_t kBookColor = 0x31B3FF;
constexpr uint32_t kMasterColor = 0x31E3EE;
// Limits both the name box and the hero name put into it at the start, so the first text never
// exceeds what the player could type.
constexpr int32_t kConnectionNameLength = 10;
// The list surface's corner: texts on it are placed relative to it.
constexpr platform::Rect kSurfaceRect{100, 100, 700, 500};
// Check boxes are "on" with their texels moved left by this much, island
// marks with them moved right.
constexpr int32_t kCheckShift = -23;
constexpr int32_t kMarkShift = 23;

const char* const kConnectionSelectSound = "buttons\\save\\select.wav";
const char* const kConnectionOkSound = "buttons\\messbox\\ok.wav";
const char* const kConnectionCancelSound = "buttons\\messbox\\cancel.wav";

// Strips spaces and tabs from both ends and leaves inner ones alone. For "  Bob " first is 2 and
// last is 4, so three characters are kept. Text of blanks only must return early, because substr
// with npos as its start would throw.
std::string ConnectionTrim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// The name box's first text: the hero's name before its title, at most ten
// characters, without blanks at either end.
std::string HeroNameField(const std::string& name) {
    // Without a '|' find gives npos, and substr then takes the whole name.
    std::string fixed = name.substr(0, name.find('|'));
    // The cut comes before the trim, so a blank left at the cut goes too: "Alexander the Great" is
    // cut to "Alexander " and ends as "Alexander".
    if (fixed.size() > static_cast<size_t>(kConnectionNameLength)) fixed.resize(kConnectionNameLength);
    return ConnectionTrim(fixed);
}

std::string FormatAddress(const CNetAddress& address) {
    const auto ip = address.GetIp();
    char text[32];
    std::snprintf(text, sizeof text, "%i.%i.%i.%i:%i", ip[0], ip[1], ip[2], ip[3], address.GetPort());
    return text;
}

// Gives the text key of the message box title; the callers append "_msg" to get the key of its
// body, so both texts must exist for each key returned here. Reasons other than 1 to 3, including
// the 0 passed when hosting fails, become the general failure.
const char* RefusalKey(int32_t reason) {
    switch (reason) {
    case 1:
        return "lmp_server_full";
    case 2:
        return "lmp_you_are_banned";
    case 3:
        return "lmp_wrong_password";
    default:
        return "lmp_cannot_connect";
    }
}

} // namespace

// Hands out one shared session object, made on the first call and kept until the program ends.
// Callers get a reference and must not delete it.
IConnectionSession& NoConnectionSession() {
    static IConnectionSession none;
    return none;
}

// Keeps references to the services and the session, so both must outlive the screen. The controls
// and figures stay null until Build runs.
CConnectionScreen::CConnectionScreen(CInterface3D* owner, IScreenServices& services, IConnectionSession& session)
    : CScreen(owner), m_services(services), m_session(session) {}

// Makes the placeholder for row 0. Its island, 4, lies one past the real ones (0 to 3), so
// IslandName gives an empty string for it.
SServerEntry CConnectionScreen::NewGameEntry() {
    SServerEntry entry;
    entry.name = entry.description = "??";
    entry.ping = kNewGamePing;
    entry.island = kNewGameIsland;
    return entry;
}

// Each header owns two modes, ascending 2h+1 and descending 2h+2, and mode 0 is the unsorted
// start. Header 2 gives 5 on the first click, 6 on the second and 5 again on the third; a click on
// another header starts with that header's ascending mode. No click leads back to mode 0.
int32_t CConnectionScreen::NextSortMode(int32_t sortMode, int32_t header) {
    const int32_t ascending = 2 * header + 1;
    return sortMode == ascending ? ascending + 1 : ascending;
}

// Sorts in place by origin (mode 0), name (1, 2), players (3, 4), island (5, 6) or ping (7, 8).
// std::sort is not stable, so entries with equal keys may come out in any order.
void CConnectionScreen::SortEntries(std::vector<SServerEntry>& entries, int32_t sortMode) {
    auto key = [sortMode](const SServerEntry& e) -> int32_t {
        // Folds a mode pair into one case: 5 and 6 both give 3, the island. Modes 1 and 2 also
        // reach the default here, but the comparator handles names before it asks for a key.
        switch ((sortMode + 1) / 2) {
        case 0:
            return e.origin;
        case 2:
            return e.players;
        case 3:
            return e.island;
        default:
            return e.ping;
        }
    };
    const bool descending = sortMode != 0 && sortMode % 2 == 0;
    const bool byName = sortMode == 1 || sortMode == 2;
    std::sort(entries.begin(), entries.end(), [&](const SServerEntry& a, const SServerEntry& b) {
        // Descending order swaps the operands instead of negating the result. A negated "less"
        // would be true for equal entries, which breaks the strict ordering std::sort requires.
        const SServerEntry& l = descending ? b : a;
        const SServerEntry& r = descending ? a : b;
        if (byName) return std::strcmp(l.name.c_str(), r.name.c_str()) < 0;
        return key(l) < key(r);
    });
}

// Rebuilds the 21 by 21 figure with the texels of its state, since on and off differ only in the
// horizontal offset. A check box that is on reads 186 to 207 (209 - 23), an island mark that is on
// reads 232 to 253 (209 + 23).
void CConnectionScreen::SetCheck(CI3DFigure* figure, bool on, float left, float top, int32_t shift) {
    if (!figure) return;
    const int32_t u = on ? shift : 0;
    const float side = 21.0f;
    figure->CreateRect(4.0f, kConnectionScale, left, top, left + side, top + side, 209 + u, 55, 230 + u, 76);
}

// Switches the figures and hit regions along with the widget itself, so that a hidden control
// neither stays on screen nor catches clicks. A null widget is ignored.
void CConnectionScreen::ShowWidget(CWidget* widget, bool visible) {
    if (!widget) return;
    widget->Show(visible);
    for (CI3DFigure* figure : widget->GetFigures()) figure->SetVisible(visible);
    for (const auto& region : widget->GetHitRegions()) region->SetEnabled(visible);
}

// Returns an empty string for an island outside the name table instead of reading past it.
std::string CConnectionScreen::IslandName(int32_t island) const {
    return island >= 0 && island < kIslandCount ? m_islandNames[island] : std::string();
}

// Makes the widgets, resets the hosting choices and starts the network client, then fills and
// draws the list. Redraw needs the surface, the controls and the entries, so it comes after all of
// them.
void CConnectionScreen::Build() {
    SetRect(0, 0, 800, 600);
    CTexture* panel = AddTexture("saveload", 3);
    CTexture* scrollbar = AddTexture("scrollbar", 3);

    if (CWidgetModel* model = AddModel(); model && model->Load("unmoco2", "MainMenu00", "MainMenu00labels")) {
        model->SetScreenPosition(400.0f, 350.0f, 8.0f);
        // Turns the model about the x axis by 1.2 times a quarter turn, which is 108 degrees.
        if (CObject3D* object = model->GetObject())
            object->LocalOrientation() = CQuaternion::FromAngleAxis(
                static_cast<float>(1.2 * std::numbers::pi / 2), CVector(1.0f, 0.0f, 0.0f));
        model->ShowAllParts(false);
        model->ShowPart("but03", true);
        model->ShowPart("button03_multiplayer", true);
    }

    // Adds one region; its number is its place in the order of these calls. A tip of 0 means that
    // none is set.
    auto region = [&](int32_t l, int32_t t, int32_t r, int32_t b, int32_t tip) {
        CHitRegion* hit = AddHitRegion();
        hit->SetRect(l, t, r, b);
        if (tip) hit->SetTip(tip, 1, 0);
    };
    // The order from here on must follow the region enum: connect, back, server list, address,
    // local game, password, four headers (6 to 9), four islands (10 to 13) and fifteen rows (14 to
    // 28). Inserting a region in between shifts the numbers of those after it and sends their
    // clicks to the wrong action.
    region(163, 526, 237, 574, 40600);
    region(563, 526, 637, 574, 40601);
    region(490, 441, 620, 465, 40610);
    region(490, 465, 620, 489, 40611);
    region(440, 346, 670, 367, 0);
    region(440, 370, 670, 391, 0);
    region(106, 106, 236, 127, 0);
    region(236, 106, 264, 127, 0);
    region(264, 106, 334, 127, 0);
    region(334, 106, 375, 127, 0);
    for (int32_t k = 0; k < kIslandCount; ++k) region(460, 238 + 24 * k, 670, 259 + 24 * k, 0);
    for (int32_t j = 0; j < kRows; ++j) region(108, 132 + 24 * j, 370, 156 + 24 * j, 0);

    // Makes a rectangle textured from the panel picture. The result may be null, which is why the
    // code that uses these figures later tests them first.
    auto quad = [&](float depth, float l, float t, float r, float b, int32_t u0, int32_t v0, int32_t u1,
                    int32_t v1) {
        CI3DFigure* figure = AddFigure(std::string());
        if (figure) {
            figure->CreateRect(depth, kConnectionScale, l, t, r, b, u0, v0, u1, v1);
            figure->SetTexture(panel);
        }
        return figure;
    };
    // Turns a quad into a flat coloured area by taking its texture away; the zero texel
    // coordinates given to such quads then do not matter.
    auto shade = [](CI3DFigure* figure, uint32_t colour) {
        if (!figure) return;
        figure->SetTexture(nullptr);
        figure->SetColor(colour);
    };
    quad(3.0f, 163, 526, 237, 574, 81, 2, 155, 50);
    quad(3.0f, 563, 526, 637, 574, 160, 2, 234, 50);
    m_selectionBar = quad(3.0f, 108, 108, 370, 132, 0, 0, 0, 0);
    shade(m_selectionBar, 0xC8A06800);
    m_sortMark = quad(4.0f, 0, 0, 10, 12, 40, 176, 80, 128);
    if (m_sortMark) {
        m_sortMark->SetTexture(scrollbar);
        m_sortMark->SetVisible(false);
    }
    m_localCheck = quad(4.0f, 440, 346, 461, 367, 209, 55, 230, 76);
    m_passwordCheck = quad(4.0f, 440, 370, 461, 391, 209, 55, 230, 76);
    for (int32_t k = 0; k < kIslandCount; ++k)
        m_islandMarks[k] = quad(4.0f, 460, 238 + 24 * k, 480, 259 + 24 * k, 209, 55, 230, 76);
    quad(3.0f, 490, 444, 620, 465, 122, 108, 252, 127);
    quad(3.0f, 490, 468, 620, 489, 122, 108, 252, 127);
    for (const platform::Rect& r : {platform::Rect{95, 95, 395, 505}, platform::Rect{405, 95, 705, 415},
                                    platform::Rect{405, 425, 705, 505}})
        if (CI3DFigure* frame = AddFigure(std::string())) {
            frame->CreateBorder(2.0f, kConnectionScale, float(r.left), float(r.top), float(r.right), float(r.bottom), 5.0f, 2,
                                254, 180, 249);
            frame->SetTexture(panel);
        }
    for (const platform::Rect& r : {platform::Rect{100, 100, 390, 500}, platform::Rect{410, 100, 700, 410},
                                    platform::Rect{410, 430, 700, 500}})
        shade(quad(5.0f, float(r.left), float(r.top), float(r.right), float(r.bottom), 0, 0, 0, 0), 0xA0000000);
    // These values must agree with the three SetCheck calls below, which bring the figures, all
    // made with the "off" texels, to the starting state.
    m_localGame = true;
    m_password.clear();
    m_island = 0;
    SetCheck(m_localCheck, true, 440, 346, kCheckShift);
    SetCheck(m_passwordCheck, false, 440, 370, kCheckShift);
    for (int32_t k = 0; k < kIslandCount; ++k) SetCheck(m_islandMarks[k], k == 0, 460, 238 + 24 * k, kMarkShift);

    char key[40];
    for (int32_t i = 0; i < kIslandCount; ++i) {
        std::snprintf(key, sizeof key, "lmp_ostel_name_%d", i);
        m_islandNames[i] = LookUpText(m_interface, key);
    }
    for (int32_t i = 0; i < kLabelCount; ++i) {
        std::snprintf(key, sizeof key, "lmp_connection_%d", i);
        m_labels[i] = LookUpText(m_interface, key);
    }

    m_text = AddSurface(new CI3DSurface(m_interface, kSurfaceRect, CI3DSurface::kColorKeyed));
    m_scroll = static_cast<CScrollBar*>(AddChild(new CScrollBar(m_interface, 108, 132, 384, 492, 3.0f, 0, 1.0f)));
    m_players = static_cast<CScrollBar2*>(AddChild(new CScrollBar2(m_interface, 450, 196, 650, 206, 3.0f, 5, 1.0f)));
    // Position 5 stands for six players, since the slider counts from 0 and Update adds 1.
    m_players->SetPosition(5);
    int32_t unused = 0;
    // Polled once with the result dropped, so that the position set above does not count as a move
    // by the player in the first Update.
    m_players->PollPosition(unused);
    m_maxPlayers = 6;
    m_nameBox = static_cast<CEditBox*>(AddChild(new CEditBox(m_interface, 450, 144, 650, 160)));
    m_nameBox->SetStyle(CEditBox::kDigits | CEditBox::kLetters, false, 1, kConnectionNameLength, kConnectionTextColor, kConnectionCaretColor);
    m_nameBox->SetText(HeroNameField(m_session.GetHeroName()));
    m_nameBox->SetDirty(false);

    // The client is started before the address book is handed over, and both come before
    // RebuildServerList below, which reads the session's servers.
    m_session.StartNetworkClient();
    CAddressBook book;
    // When the file cannot be read, the session simply keeps the book it already has.
    if (address_book::ReadFile(address_book::FilePath(m_interface->GetHost().GetGameFolder()), book)) {
        // A tag of 0 counts as not yet given, so a value is mixed from a random number and the
        // tick count. A book that already has a tag keeps it.
        if (book.tag == 0) book.tag = static_cast<int32_t>(m_services.NextRandom() ^ m_services.GetTickCount());
        m_session.SetAddressBook(book);
    }

    m_refreshTimer = 0.0f;
    m_connectingSeen = false;
    m_sortMode = 0;
    // Starts as false although row 0 is about to be selected. The difference makes the first
    // Redraw set the tips of the two hosting check boxes.
    m_hostingTips = false;
    m_selectedAddress = CNetAddress();
    RebuildServerList();
    Redraw();
    m_interface->ShowTutorial(false);

    // The indicator's text does not change, so it is drawn once here, and Update only shows or
    // hides the surface. The inner braces end the life of dc before the surface is hidden.
    m_indicator = AddSurface(new CI3DSurface(m_interface, platform::Rect{0, 0, 300, 20}, CI3DSurface::kColorKeyed));
    {
        CI3DSurfaceDC dc{*m_indicator};
        m_indicator->DrawText(m_labels[8], {0, 0, 300, 20}, 2, kConnectionTextColor, platform::DT_LEFT, true);
    }
    m_indicator->SetVisible(false, false);
}

// Watches the connection attempt, refreshes the list on a timer and then polls the controls,
// redrawing only when something has changed.
void CConnectionScreen::Update() {
    const bool connecting = m_session.GetState() == IConnectionSession::kConnecting;
    if (m_indicator) m_indicator->SetVisible(connecting, false);
    // Fires on the frame where an attempt seen earlier is no longer connecting while this screen
    // still runs. The flag is cleared first so that the box appears once per attempt, and the
    // early return leaves the rest of the frame's work to the next Update.
    if (!connecting && m_connectingSeen) {
        m_connectingSeen = false;
        const std::string title = RefusalKey(m_session.GetRejectReason());
        const std::string message = title + "_msg";
        m_interface->ActivateScreen(
            new CMessageBox(m_interface, m_services, title, message.c_str(), kFailureBase, CMessageBox::kOk, 1),
            kOverThisScreen, false);
        return;
    }
    m_connectingSeen = connecting;
    CScreen::Update();

    m_refreshTimer += m_interface->GetFrameSeconds();
    // One slow frame causes a single refresh, not several: with 1.3 seconds on the timer the loop
    // takes off 0.5 twice and leaves 0.3 towards the next one.
    if (m_refreshTimer > kRefreshSeconds) {
        while (m_refreshTimer > kRefreshSeconds) m_refreshTimer -= kRefreshSeconds;
        // Row 0 is no server, so the session is given an empty address while it is selected.
        const bool real = m_selected > 0 && m_selected < static_cast<int32_t>(m_entries.size());
        m_session.SetSelectedServer(real ? m_entries[size_t(m_selected)].address : CNetAddress());
        m_session.RefreshServers();
        RebuildServerList();
        Redraw();
    }

    int32_t position = 0;
    if (m_scroll && m_scroll->PollPosition(position)) {
        m_topRow = position;
        Redraw();
    }
    if (m_players && m_players->PollPosition(position)) {
        m_maxPlayers = position + 1;
        Redraw();
    }
    // Row 0 of the list shows the typed name, so an edit has to redraw the surface. The flag is
    // cleared first, or the redraw would repeat on each frame.
    if (m_nameBox && m_nameBox->IsDirty()) {
        m_nameBox->SetDirty(false);
        Redraw();
    }
}

// Stores the address next to the index because a refresh rebuilds and sorts the rows again: the
// index may then point at another server, and the address finds the right one. The caller must
// pass an index inside m_entries; row 0 gets an empty address.
void CConnectionScreen::SelectEntry(int32_t index) {
    m_selected = index;
    m_selectedAddress = index > 0 ? m_entries[size_t(index)].address : CNetAddress();
}

void CConnectionScreen::OnLButtonDown(uint32_t keys, int32_t x, int32_t y) {
    const int32_t hit = HitTest(x, y);
    if (hit == kConnectRegion) {
        Connect();
    } else if (hit == kBackRegion) {
        m_interface->PlaySound(kConnectionCancelSound, false);
        SaveAddressBook();
        m_session.CloseSessions();
        m_interface->CloseScreen(kClosed);
    } else if (hit == kServerListRegion) {
        OpenServerList();
    } else if (hit == kAddressRegion) {
        EditAddress();
    } else if (hit == kLocalGameRegion) {
        m_localGame = !m_localGame;
        SetCheck(m_localCheck, m_localGame, 440, 346, kCheckShift);
    } else if (hit == kPasswordRegion) {
        // One click does one of two things: it removes a password that is set, or asks for one
        // when there is none.
        if (!m_password.empty()) {
            m_password.clear();
            SetCheck(m_passwordCheck, false, 440, 370, kCheckShift);
        } else {
            std::snprintf(m_edit, sizeof m_edit, "%s", m_password.c_str());
            AskText(m_labels[18], kHostPasswordBase);
        }
    } else if (hit >= kFirstHeaderRegion && hit < kFirstIslandRegion) {
        m_sortMode = NextSortMode(m_sortMode, hit - kFirstHeaderRegion);
        RebuildServerList();
        Redraw();
    } else if (hit >= kFirstIslandRegion && hit < kFirstRowRegion) {
        // The island can be changed only while the new-game row is selected, the one state in
        // which the marks are visible.
        if (m_selected == 0) {
            m_island = hit - kFirstIslandRegion;
            for (int32_t k = 0; k < kIslandCount; ++k)
                SetCheck(m_islandMarks[k], k == m_island, 460, 238 + 24 * k, kMarkShift);
        }
    } else if (hit >= kFirstRowRegion) {
        // Turns a visible row into a list index: with m_topRow at 3, region 16 is the third row on
        // screen and gives index 5. Rows below the end of a short list still have regions, hence
        // the range test.
        const int32_t index = m_topRow + hit - kFirstRowRegion;
        if (index < static_cast<int32_t>(m_entries.size())) {
            m_interface->PlaySound(kConnectionSelectSound, false);
            SelectEntry(index);
            Redraw();
        }
    }
    CScreen::OnLButtonDown(keys, x, y);
}

// Selects the row under the pointer and connects at once, as a click on the row followed by the
// connect button would. Double clicks elsewhere go only to the base class.
void CConnectionScreen::OnLButtonDblClk(uint32_t keys, int32_t x, int32_t y) {
    const int32_t hit = HitTest(x, y);
    if (hit >= kFirstRowRegion) {
        const int32_t index = m_topRow + hit - kFirstRowRegion;
        if (index < static_cast<int32_t>(m_entries.size())) {
            SelectEntry(index);
            Connect();
        }
    }
    CScreen::OnLButtonDblClk(keys, x, y);
}

void CConnectionScreen::OnKeyDown(uint32_t key, uint32_t repeat, uint32_t flags) {
    CScreen::OnKeyDown(key, repeat, flags);
    // The base class gets the key first, and a key it has handled must not also connect, close the
    // screen or move the selection.
    if (IsHandled()) return;
    int32_t step = 0;
    switch (key) {
    case platform::VK_RETURN:
        Connect();
        SetHandled(true);
        return;
    case platform::VK_ESCAPE:
        m_interface->PlaySound(kConnectionCancelSound, false);
        m_session.CloseSessions();
        m_interface->CloseScreen(kClosed);
        SetHandled(true);
        return;
    case platform::VK_UP:
        step = -1;
        break;
    case platform::VK_DOWN:
        step = 1;
        break;
    case platform::VK_PRIOR:
        step = -kRows;
        break;
    case platform::VK_NEXT:
        step = kRows;
        break;
    default:
        return;
    }
    m_interface->PlaySound(kConnectionSelectSound, false);
    // May leave the list for a moment: Page Up from row 3 gives -12. ScrollToSelection, called
    // next, clamps it before it is used as an index.
    m_selected += step;
    ScrollToSelection();
    SetHandled(true);
}

// Opens a box with a text field on m_edit. The caller fills or clears m_edit beforehand, and the
// answer comes later through OnCommand as base combined with the button.
void CConnectionScreen::AskText(const std::string& titleKey, int32_t base) {
    m_interface->ActivateScreen(new CMessageBox(m_interface, m_services, titleKey, m_edit, base,
                                                CMessageBox::kOk | CMessageBox::kCancel | CMessageBox::kTextField, 1),
                                kOverThisScreen, false);
}

// Receives the results of the boxes this screen opened. Each case must take what it needs from
// m_edit before the switch ends, because the buffer is wiped afterwards for every code.
void CConnectionScreen::OnCommand(int32_t code) {
    switch (code) {
    case kAddressBase | 1: {
        CNetAddress address;
        // Text that does not parse as an address adds nothing; the book is written in both cases.
        if (address.Parse(m_edit, kDefaultGamePort)) m_session.AddServerAddress(address);
        SaveAddressBook();
        Redraw();
        break;
    }
    case kServerListBase | 2:
        Redraw();
        break;
    case kHostPasswordBase | 1:
    case kHostPasswordBase | 2:
        m_password = m_edit;
        // The mark follows the stored password, so an empty answer leaves it off and the game is
        // hosted without one.
        SetCheck(m_passwordCheck, !m_password.empty(), 440, 370, kCheckShift);
        break;
    case kJoinPasswordBase | 1:
        // The answer arrives after Connect has returned, so the selection is tested again before
        // it is used as an index.
        if (m_selected > 0 && m_selected < static_cast<int32_t>(m_entries.size()))
            m_session.JoinServer(m_entries[size_t(m_selected)].address, m_edit, m_entries[size_t(m_selected)].island);
        break;
    default:
        break;
    }
    // The typed password is not kept in the shared buffer.
    std::memset(m_edit, 0, sizeof m_edit);
}

// Hosts when row 0 is selected, otherwise joins the selected server. The address book is written
// before either is tried, so it is on disk whatever the attempt leads to.
void CConnectionScreen::Connect() {
    m_interface->PlaySound(kConnectionOkSound, false);
    if (m_selected == 0) {
        SHostedGame game;
        game.name = m_nameBox ? m_nameBox->GetText() : std::string();
        // An empty name box would give the game no name to list, so a question mark stands in.
        if (game.name.empty()) game.name = "?";
        game.maxPlayers = m_maxPlayers;
        game.island = m_island;
        game.password = m_password;
        game.localOnly = m_localGame;
        game.identity = m_session.GetIdentity();
        SaveAddressBook();
        if (m_session.HostGame(game)) return;
        // A game that cannot be hosted is told as a connection that failed.
        const std::string title = RefusalKey(0);
        const std::string message = title + "_msg";
        m_interface->ActivateScreen(
            new CMessageBox(m_interface, m_services, title, message.c_str(), kFailureBase, CMessageBox::kOk, 1),
            kOverThisScreen, false);
        return;
    }
    if (m_selected < 0 || m_selected >= static_cast<int32_t>(m_entries.size())) return;
    const SServerEntry& entry = m_entries[size_t(m_selected)];
    // Tested before the password, so the player is not asked for one on a server that cannot be
    // joined anyway.
    if (entry.protocolMismatch) {
        m_interface->ActivateScreen(new CMessageBox(m_interface, m_services, "lmp_wrong_protocol",
                                                    "lmp_wrong_protocol_msg", kFailureBase, CMessageBox::kOk, 1),
                                    kOverThisScreen, false);
        return;
    }
    SaveAddressBook();
    if (entry.password) {
        // Cleared so that the box opens empty and not with text from an earlier prompt. The join
        // itself then happens in OnCommand.
        std::memset(m_edit, 0, sizeof m_edit);
        AskText(m_labels[18], kJoinPasswordBase);
        return;
    }
    m_session.JoinServer(entry.address, std::string(), entry.island);
}

// Does one of two things depending on the row: a server from the address book is forgotten, while
// any other row opens the box for typing an address.
void CConnectionScreen::EditAddress() {
    if (m_selected < 0 || m_selected >= static_cast<int32_t>(m_entries.size())) return;
    const SServerEntry& entry = m_entries[size_t(m_selected)];
    if (m_selected > 0 && entry.origin == SServerEntry::kAddressBook) {
        m_session.ForgetServer(entry.address);
        SaveAddressBook();
        return;
    }
    // A server's own address is offered as the starting text, and row 0 starts empty. The
    // temporary string from FormatAddress lives until the end of this statement, so its pointer is
    // still valid while snprintf copies it.
    std::snprintf(m_edit, sizeof m_edit, "%s", m_selected > 0 ? FormatAddress(entry.address).c_str() : "");
    AskText(m_labels[19], kAddressBase);
}

void CConnectionScreen::OpenServerList() {
    std::memset(m_edit, 0, sizeof m_edit);
    CNetAddress master;
    const std::string server = m_services.GetSettingText("Master Server Name", std::string());
    // With no server in the settings, master stays an empty address and is passed to the dialog
    // that way.
    if (!server.empty()) master.Parse(server, kMasterPort);
    m_interface->ActivateScreen(new CServerListDialog(m_interface, m_services, m_session, m_labels[20], m_edit,
                                                      kServerListBase, master, m_session.GetIdentity()),
                                kOverThisScreen, false);
}

void CConnectionScreen::SaveAddressBook() {
    address_book::WriteFile(address_book::FilePath(m_interface->GetHost().GetGameFolder()),
                            m_session.GetAddressBook());
}

// Reads the servers from the session again, sorts them and puts the new-game row in front.
// Afterwards m_entries is never empty, and m_selected is a valid index.
void CConnectionScreen::RebuildServerList() {
    m_entries.clear();
    SServerEntry entry;
    for (size_t n = 0; m_session.GetServerInfo(n, entry); ++n) {
        // Entries from the session must name one of the four islands; any other value is shown and
        // joined as island 0.
        if (entry.island < 0 || entry.island > 3) entry.island = 0;
        m_entries.push_back(entry);
        // Resets the reused entry, so that a field GetServerInfo leaves alone does not carry over
        // from the previous server.
        entry = SServerEntry();
    }
    if (!m_entries.empty()) SortEntries(m_entries, m_sortMode);
    // Inserted after sorting, so that hosting stays at index 0 whatever the sort mode.
    m_entries.insert(m_entries.begin(), NewGameEntry());
    // Falls back to the new-game row when the remembered address is no longer listed; the address
    // is then cleared below to match.
    m_selected = 0;
    for (size_t i = 1; i < m_entries.size(); ++i)
        if (m_entries[i].address == m_selectedAddress) {
            m_selected = static_cast<int32_t>(i);
            break;
        }
    if (m_selected == 0) m_selectedAddress = CNetAddress();
    if (m_scroll) {
        const int32_t count = static_cast<int32_t>(m_entries.size());
        if (count <= kRows) {
            m_scroll->SetRange(0);
        } else {
            // The position is read before the range changes and put back after it. With 20 entries
            // and 15 visible rows the range is 5, the highest index that can be the top row.
            const int32_t position = m_scroll->GetPosition();
            m_scroll->SetRange(count - kRows);
            m_scroll->SetPosition(position);
        }
    }
    m_topRow = 0;
}

// Clamps the selection and moves the window just far enough to show it. From top row 0, selecting
// index 20 gives 20 - 14 = 6, so the selection lands on the last visible row; selecting above the
// window makes it the top row.
void CConnectionScreen::ScrollToSelection() {
    m_selected = std::clamp(m_selected, 0, static_cast<int32_t>(m_entries.size()) - 1);
    SelectEntry(m_selected);
    if (m_selected >= m_topRow + kRows) m_topRow = m_selected - (kRows - 1);
    if (m_selected < m_topRow) m_topRow = m_selected;
    if (m_scroll) m_scroll->SetPosition(m_topRow);
    Redraw();
}

// Brings the whole screen in line with m_selected: hosting controls appear only for row 0, then
// the text surface is cleared and drawn again in full.
void CConnectionScreen::Redraw() {
    const bool hosting = m_selected == 0;
    ShowWidget(m_players, hosting);
    ShowWidget(m_nameBox, hosting);
    if (m_nameBox) m_nameBox->SetActive(hosting);
    if (m_localCheck) m_localCheck->SetVisible(hosting);
    if (m_passwordCheck) m_passwordCheck->SetVisible(hosting);
    for (CI3DFigure* mark : m_islandMarks)
        if (mark) mark->SetVisible(hosting);
    // Tips are touched only when hosting starts or ends, not on each redraw. The size test keeps
    // the two indexes valid if the regions have not been added yet.
    if (hosting != m_hostingTips && GetHitRegions().size() > size_t(kPasswordRegion)) {
        GetHitRegions()[kLocalGameRegion]->SetTip(hosting ? 40612 : 0, 1, 0);
        GetHitRegions()[kPasswordRegion]->SetTip(hosting ? 40613 : 0, 1, 0);
        m_hostingTips = hosting;
    }
    if (!m_text) return;
    // Lives until the end of the function, so it covers the clearing as well as the drawing done
    // by DrawList and DrawDetails.
    CI3DSurfaceDC dc{*m_text};
    m_text->Clear();
    DrawList();
    m_text->DrawText(m_labels[10], {390, 345, 520, 365}, 1, kConnectionTextColor, platform::DT_CENTER, false);
    m_text->DrawText(m_labels[11], {390, 369, 520, 389}, 1, kConnectionTextColor, platform::DT_CENTER, false);
    DrawDetails();
}

void CConnectionScreen::DrawList() {
    m_text->DrawText(m_labels[12], {20, 8, 290, 29}, 1, kConnectionTextColor, platform::DT_LEFT, false);
    m_text->DrawText(m_labels[13], {150, 8, 290, 29}, 1, kConnectionTextColor, platform::DT_LEFT, false);
    m_text->DrawText(m_labels[14], {178, 8, 290, 29}, 1, kConnectionTextColor, platform::DT_LEFT, false);
    m_text->DrawText(m_labels[15], {248, 8, 290, 29}, 1, kConnectionTextColor, platform::DT_LEFT, false);
    if (m_sortMark) {
        m_sortMark->SetVisible(m_sortMode != 0);
        if (m_sortMode != 0) {
            static constexpr float kMarkX[4] = {112, 242, 270, 340};
            // Both modes of a column share one place: mode 6 gives (6 - 1) / 2 = 2 and so 270, six
            // units right of where the island header's region begins.
            const float cx = kMarkX[(m_sortMode - 1) / 2];
            const bool ascending = m_sortMode % 2 == 1;
            // The same picture serves both directions: swapping its top and bottom texel rows
            // turns it upside down.
            m_sortMark->CreateRect(4.0f, kConnectionScale, cx - 5, 110, cx + 5, 122, 40, ascending ? 176 : 128, 80,
                                   ascending ? 128 : 176);
        }
    }
    // The line under the headers, one pixel high in the surface's own pixels.
    if (platform::DeviceContext* dc = m_text->GetDC()) {
        const int32_t w = m_text->GetWidth(), h = m_text->GetHeight();
        // FillRect takes real pixels while the layout counts in 600 by 400 units, so the values
        // are scaled: on a surface 800 pixels high y is 27 * 800 / 400 = 54. Multiplying before
        // dividing keeps the integer result exact to the pixel.
        const int32_t y = 27 * h / (kSurfaceRect.bottom - kSurfaceRect.top);
        dc->FillRect({8 * w / (kSurfaceRect.right - kSurfaceRect.left), y,
                      270 * w / (kSurfaceRect.right - kSurfaceRect.left), y + 1},
                     kConnectionTextColor);
    }
    // Hidden first and shown again only if the selected row is drawn, so no bar is left behind
    // once the selection has scrolled out of view.
    if (m_selectionBar) m_selectionBar->SetVisible(false);
    const std::string name = m_nameBox ? m_nameBox->GetText() : std::string();
    char text[600];
    for (int32_t row = 0; row < kRows; ++row) {
        const int32_t index = m_topRow + row;
        const int32_t screenY = 144 + 24 * row;
        // Stops at the end of the list. The last row has screenY 144 + 24 * 14 = 480, which just
        // passes the second test, so all fifteen rows can be drawn.
        if (index >= static_cast<int32_t>(m_entries.size()) || screenY > 480) break;
        const SServerEntry& entry = m_entries[size_t(index)];
        const int32_t top = 35 + 24 * row;
        const uint32_t color = entry.origin == SServerEntry::kAddressBook ? kBookColor
                               : entry.origin == SServerEntry::kMasterList ? kMasterColor
                                                                           : kConnectionTextColor;
        if (index == m_selected && m_selectionBar) {
            // Placed by its centre: the bar spans 108 to 370, so its middle is 239, and the first
            // row spans 132 to 156, so its middle is 144.
            m_selectionBar->SetScreenPosition(239.0f, float(screenY), 3.0f);
            m_selectionBar->SetVisible(true);
        }
        if (index == 0) {
            std::snprintf(text, sizeof text, "%s %s", m_labels[7].c_str(), name.c_str());
            m_text->DrawText(text, {12, top, 265, top + 21}, 1, color, platform::DT_NOPREFIX, false);
            continue;
        }
        // DT_NOPREFIX makes an '&' in a name appear as typed instead of underlining the character
        // after it.
        m_text->DrawText(entry.name, {12, top, 142, top + 21}, 1, color, platform::DT_NOPREFIX, false);
        std::snprintf(text, sizeof text, "%d/%d", entry.players, entry.maxPlayers);
        m_text->DrawText(text, {142, top, 170, top + 21}, 1, color, platform::DT_LEFT, false);
        m_text->DrawText(IslandName(entry.island), {170, top, 220, top + 21}, 1, color, platform::DT_LEFT, false);
        std::snprintf(text, sizeof text, "%d", entry.ping);
        m_text->DrawText(text, {220, top, 265, top + 21}, 1, color, platform::DT_RIGHT, false);
    }
}

void CConnectionScreen::DrawDetails() {
    char text[700];
    auto line = [&](int32_t n, int32_t x = 340) {
        return platform::Rect{x, 20 + 24 * n, 590, 44 + 24 * n};
    };
    if (m_selected == 0) {
        m_text->DrawText(m_labels[0], line(0), 1, kConnectionTextColor, platform::DT_LEFT, false);
        std::snprintf(text, sizeof text, "%s %d", m_labels[2].c_str(), m_maxPlayers);
        m_text->DrawText(text, line(2), 1, kConnectionTextColor, platform::DT_LEFT, false);
        m_text->DrawText(m_labels[3], line(4), 1, kConnectionTextColor, platform::DT_LEFT, false);
        for (int32_t k = 0; k < kIslandCount; ++k)
            m_text->DrawText(m_islandNames[k], line(5 + k, 390), 1, kConnectionTextColor, platform::DT_LEFT, false);
        const platform::Rect last = line(5 + kIslandCount, 370);
        m_text->DrawText(m_labels[16], {370, last.top + 12, 590, last.bottom + 12}, 1, kConnectionTextColor,
                         platform::DT_LEFT, false);
        m_text->DrawText(m_labels[17], {370, last.top + 36, 590, last.bottom + 36}, 1, kConnectionTextColor,
                         platform::DT_LEFT, false);
        return;
    }
    if (m_selected < 0 || m_selected >= static_cast<int32_t>(m_entries.size())) return;
    const SServerEntry& entry = m_entries[size_t(m_selected)];
    int32_t n = 0;
    std::snprintf(text, sizeof text, "%s %s", m_labels[0].c_str(), entry.name.c_str());
    m_text->DrawText(text, line(n++), 1, kConnectionTextColor, platform::DT_NOPREFIX, false);
    std::snprintf(text, sizeof text, "%s %d / %d", m_labels[1].c_str(), entry.players, entry.maxPlayers);
    m_text->DrawText(text, line(n++), 1, kConnectionTextColor, platform::DT_LEFT, false);
    std::snprintf(text, sizeof text, "%s %s", m_labels[3].c_str(), IslandName(entry.island).c_str());
    m_text->DrawText(text, line(n++), 1, kConnectionTextColor, platform::DT_LEFT, false);
    std::snprintf(text, sizeof text, "%s %s", m_labels[4].c_str(), entry.description.c_str());
    const int32_t wrapped = m_text->DrawTextLines(text, line(n), 3, 1, kConnectionTextColor, platform::DT_NOPREFIX, false);
    // The description takes as many lines as it wrapped to, but at least one and at most the three
    // it was allowed. With two lines n goes from 3 to 5, and the address follows directly below.
    n += std::clamp(wrapped, 1, 3);
    std::snprintf(text, sizeof text, "%s %s", m_labels[5].c_str(), FormatAddress(entry.address).c_str());
    m_text->DrawText(text, line(n++), 1, kConnectionTextColor, platform::DT_LEFT, false);
    std::snprintf(text, sizeof text, "%s %d", m_labels[6].c_str(), entry.ping);
    m_text->DrawText(text, line(n++), 1, kConnectionTextColor, platform::DT_LEFT, false);
    if (entry.password) m_text->DrawText(m_labels[21], line(n), 1, kConnectionTextColor, platform::DT_LEFT, false);
}
