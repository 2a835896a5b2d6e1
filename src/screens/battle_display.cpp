/*
 * Runs the battle view: it builds the panels over the 3D world, keeps the list of shown units in
 * step with the world, and turns clicks and keys into orders on the player link. Selection lives
 * as a flag in the world's units and is read back through GetSelectedUnits. A chosen spell, item
 * or skill waits in the action fields until a click on the world uses it or a panel refresh clears
 * it. Build makes the panels, Update brings the units in each frame, and Close puts the camera,
 * sounds and tick length back.
 */
#include "screens/battle_display.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "client/camera.h"
#include "core/memory_stream.h"
#include "core/text_compare.h"
#include "core/text_manager.h"
#include "gfx/visualizator.h"
#include "net/player_link.h"
#include "platform/window_messages.h"
#include "rpg/item.h"
#include "screens/battle_item_panels.h"
#include "screens/escape_menu.h"
#include "screens/item_picture_widget.h"
#include "screens/menu_scene.h"
#include "screens/message_box.h"
#include "screens/clock_panel.h"
#include "screens/message_log.h"
#include "screens/minimap_panel.h"
#include "screens/move_mode_panel.h"
#include "screens/unit_info_panel.h"
#include "screens/portrait_panel.h"
#include "screens/save_load_screen.h"
#include "screens/save_slots.h"
#include "screens/screen_services.h"
#include "screens/screen_texts.h"
#include "ui/input_listeners.h"
#include "ui/mouse_cursor.h"
#include "ui/interface3d.h"
#include "ui/scroll_text.h"
#include "world/game_state_vars.h"

namespace {

constexpr const char* kOnOff = "buttons\\battle\\on_off.wav";
constexpr const char* kNoMagic = "buttons\\battle\\nomagic.wav";
// Indexed by m_questSound, where a higher number is the more important sound and 0 means none.
constexpr const char* kQuestSounds[] = {nullptr, "buttons\\quest.wav", "buttons\\subcomplete.wav",
                                        "buttons\\complete.wav"};
constexpr const char* kGameOverSound = "buttons\\gameover.wav";
constexpr float kLogViewDepth = 3.0f;
constexpr uint8_t kFrameAlpha = 0x40;
// The message log's colour codes: quests, sub-objectives and the text after.
constexpr char kQuestColour[] = {'\x07', 'C', '\xEE', '\xE3', '\x31', 0};
constexpr char kSubObjectiveColour[] = {'\x07', 'C', '\xFF', '\xB3', '\x31', 0};
constexpr char kTextColour[] = {'\x07', 'C', '\xE4', '\xD7', '\xA7', 0};

// Empty parts are kept, so "a..b" gives "a", "" and "b", and a key without dots gives one part.
// OnQuestNotify tells quests from sub-objectives by this count.
std::vector<std::string> SplitAtDots(const std::string& key) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t dot = key.find('.', start);
        parts.push_back(key.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) return parts;
        start = dot + 1;
    }
}

void TrimLineEnds(std::string& text) {
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
}

} // namespace

// The static object lives until the program ends, so a screen may keep the reference.
IBattleWorld& NoBattleWorld() {
    static IBattleWorld none;
    return none;
}

CBattleScreen::CBattleScreen(CInterface3D* owner, IScreenServices& services, IBattleWorld& world)
    : CScreen(owner), m_services(services), m_world(world) {}

CBattleScreen::~CBattleScreen() = default;

// ---------------------------------------------------------------- building

void CBattleScreen::Build() {
    SetRect(0, 0, 800, 600);
    m_kickBan = 0;
    m_firstEntry = false;
    m_exitIndex = -1;
    m_exitPending = false;
    m_logToRestore.clear();
    m_minimapZoom = 1.0f;
    m_pendingSelection.clear();

    CMemoryStream* block = m_world.GetStateBlock();
    if (block && block->GetSize() > 0) {
        ReadState(*block, m_world.GetStateVersion());
        // Emptied once read, so that a later Build does not take the same state a second time.
        block->Clear();
    } else {
        // With no state to restore, the first hero is queued for selection and m_firstEntry arms
        // the save made in OnAutosave.
        const std::vector<SBattleHero> heroes = m_world.GetHeroes();
        if (!heroes.empty()) {
            m_pendingSelection.push_back(heroes.front().unitKey);
            m_firstEntry = true;
        }
    }

    // Close leaves the listeners in place, so a repeated Build on this screen must not add a
    // second pair.
    if (GetListeners().empty()) {
        AddInputListener(new CViewInputHandler(m_interface));
        AddInputListener(new CHotSpot2(m_interface));
    }
    CTexture* sheet1 = AddTextureById(256, 256, 32);
    CTexture* sheet2 = AddTextureById(256, 256, 32);
    CTexture* atlas = AddTexture("battle00", 3);

    m_weapons = new CItemInfoPanel1(m_interface, *this, m_world, sheet1);
    AddChild(m_weapons);
    m_quickItems = new CItemInfoPanel2(m_interface, *this, m_world, sheet1);
    AddChild(m_quickItems);
    m_spells = new CItemInfoPanel3(m_interface, *this, m_world, sheet2);
    AddChild(m_spells);
    m_skills = new CItemInfoPanel4(m_interface, *this, m_world, sheet2);
    AddChild(m_skills);

    m_portraits = new CPortraitPanel(m_interface, this, m_world);
    m_portraits->AddTextureRef(atlas);
    AddChild(m_portraits);
    m_info = new CBattlePanel5(m_interface, *this, m_world);
    AddChild(m_info);
    // The interface remembers a value and a flag for each panel's root slot; without an interface
    // the panel starts from 0 and false.
    m_info->Init(m_interface ? m_interface->PanelValue(CBattlePanel5::kRootSlot) : 0,
                 m_interface ? m_interface->PanelFlag(CBattlePanel5::kRootSlot) != 0 : false, atlas, sheet2);
    // The panel asks the screen's current unit list at each call rather than holding a copy. The
    // callback captures this, so the panel must not outlive the screen.
    m_minimap = new CBattlePanel4(m_interface, m_world, [this](int32_t key) { return IsOwn(key); });
    AddChild(m_minimap);
    m_minimap->Init(m_minimapZoom, m_interface ? m_interface->PanelFlag(CBattlePanel4::kRootSlot) != 0 : false);
    m_clock = new CBattlePanel3(m_interface, m_services, m_world);
    m_clock->AddTextureRef(atlas);
    AddChild(m_clock);
    m_clock->Init(m_interface ? m_interface->PanelValue(CBattlePanel3::kRootSlot) : 0);
    m_moves = new CBattlePanel2(m_interface, m_world, [this] { return GetSelectedUnits(); });
    m_moves->AddTextureRef(atlas);
    AddChild(m_moves);
    m_moves->Init();
    m_logView = new ScrollText(m_interface, std::string(), CBattlePanel1::kViewRect.left,
                               CBattlePanel1::kViewRect.top, CBattlePanel1::kViewRect.right,
                               CBattlePanel1::kViewRect.bottom, kLogViewDepth);
    m_logView->m_alignment = ScrollText::kLeftAligned;
    AddChild(m_logView);
    // The log writes into m_logView, which therefore has to be made first.
    m_log = new CBattlePanel1(m_interface, m_logView);
    m_log->AddTextureRef(atlas);
    AddChild(m_log);
    const int32_t slot = CBattlePanel1::kRootSlot;
    m_log->Init(m_interface ? m_interface->PanelValue(slot) : 0,
                m_interface ? m_interface->PanelFlag(slot) != 0 : false);
    // Empty unless ReadState took a log from the state block.
    m_log->AppendLog(m_logToRestore);
    m_log->RefreshItemsText(m_world.GetMoney(), CarriedItems());

    // The camera moves and follows its target while the display is up.
    if (CCamera* camera = m_services.GetCamera()) camera->SetFlags(camera->GetFlags() & ~CCamera::kFixed);
    m_services.ResumeAmbientSounds();
    m_services.SetNightMode(false, 0.0f);
    // Starting from an empty list makes the first SyncOwnUnits treat each unit as new, and
    // OnUnitAdded then applies the pending selection and builds the portraits.
    m_ownUnits.clear();
    ClearChosenAction();
    m_leftDown = m_frameDragging = false;
    std::fill(std::begin(m_aim), std::end(m_aim), uint8_t{0});
    m_questSound = 0;
    // An empty remembered roster lets the first UpdateRoster see the players as a change and build
    // the portraits.
    m_rosterUnits.clear();
    m_rosterPlayers.clear();
    m_rosterLocal = -1;
    m_localOwn.clear();

    // Named characters' display names: the first line of each "pers <name>"
    // text under the name's id.
    m_personaNames.clear();
    if (CTextManager* texts = m_interface ? m_interface->GetHost().GetTexts() : nullptr) {
        CStringArray keys;
        texts->ListEntries("pers *", keys);
        // The prefix "pers " is 5 characters long, so "pers guard" is filed under the id of
        // "guard"; a key with nothing after the prefix has no name and is passed over.
        for (const std::string& key : keys)
            if (key.size() > 5) m_personaNames[MakeNameId(key.substr(5))] = FirstLineOf(key);
    }
}

// Mirrors SaveState field by field: key count and keys, zoom, pause, then money and log, then the
// exit. A field added to one must be added to the other at the same place, under a version test,
// or everything after it is read from the wrong bytes.
void CBattleScreen::ReadState(CMemoryStream& block, int32_t version) {
    block.Seek(0);
    const int32_t count = block.ReadInt32();
    // The count is not taken on its word: each key needs 4 bytes, so a count of 1000 with 12 bytes
    // left reads 3 keys and stops.
    for (int32_t i = 0; i < count && block.IsGood() && block.GetRemaining() >= 4; ++i)
        m_pendingSelection.push_back(block.ReadInt32());
    m_minimapZoom = block.ReadFloat();
    const bool paused = block.ReadUInt8() != 0;
    if (m_interface && block.IsGood()) m_interface->GetHost().SetServerPaused(paused);
    if (version >= kLogVersion) {
        block.ReadInt32();  // the money, kept by the party
        block.ReadSz(m_logToRestore, 1 << 20);
        // The saved log keeps the colours the log writes and nothing else.
        m_logToRestore = KnownScrollMarkup(m_logToRestore);
    }
    if (version >= kExitVersion) {
        m_exitPending = block.ReadUInt8() != 0;
        m_exitIndex = block.ReadInt32();
    }
    // A block that ran short leaves half-read values behind, so the zoom and the exit go back to
    // their defaults. Keys already read stay pending and have an effect just when a unit with that
    // key joins.
    if (!block.IsGood()) {
        m_minimapZoom = 1.0f;
        m_exitPending = false;
        m_exitIndex = -1;
    }
}

void CBattleScreen::SaveState() {
    CMemoryStream* block = m_world.GetStateBlock();
    if (!block) return;
    // Stored in the order of the unit list; on reading, the keys go to m_pendingSelection and wait
    // there for their units to appear.
    const std::vector<int32_t> selected = GetSelectedUnits();
    block->WriteInt32(static_cast<int32_t>(selected.size()));
    for (int32_t key : selected) block->WriteInt32(key);
    // Without a minimap panel, the zoom last read or set by Build is written instead.
    block->WriteFloat(m_minimap ? m_minimap->GetZoom() : m_minimapZoom);
    // The pause the game returns to once the screens above this one close.
    bool paused = false;
    if (m_interface)
        paused = m_interface->HasRememberedPause() ? m_interface->GetRememberedPause()
                                                   : m_interface->GetHost().IsServerPaused();
    block->WriteUInt8(paused ? 1 : 0);
    // Holds its place in the layout; ReadState reads past it.
    block->WriteInt32(m_world.GetMoney());
    block->WriteSz(m_log ? m_log->GetLogText() : std::string());
    block->WriteUInt8(m_exitPending ? 1 : 0);
    block->WriteInt32(m_exitIndex);
}

void CBattleScreen::Close() {
    // A speed chosen on the clock would otherwise stay in force after the display is gone.
    m_world.SetTickLength(CBattlePanel3::kNormalTick);
    // Sets the flag that Build cleared, so the camera stays put while no battle display is up.
    if (CCamera* camera = m_services.GetCamera()) camera->SetFlags(camera->GetFlags() | CCamera::kFixed);
    // A camera drag in progress leaves the cursor free.
    GetMouseCursor().SetPositionLocked(false);
    m_services.StopAllSounds();
    m_services.StopAmbientSounds();
    m_ownUnits.clear();
    ClearHitRegions();
    ClearFigures();
    ClearTextures();
}

// ---------------------------------------------------------------- every frame

void CBattleScreen::SyncOwnUnits() {
    const std::vector<int32_t> now = m_world.GetOwnUnits();
    // OnUnitRemoved erases from m_ownUnits, so the loop walks a copy. With {1, 2} before and {2,
    // 3} now, unit 1 is removed, then 3 is added and 2 is left alone.
    const std::vector<int32_t> before = m_ownUnits;
    for (int32_t key : before)
        if (std::find(now.begin(), now.end(), key) == now.end()) OnUnitRemoved(key);
    for (int32_t key : now)
        if (!IsOwn(key)) OnUnitAdded(key);
}

// The multiplayer counterpart of SyncOwnUnits: it rebuilds the whole list from the session's
// players when the roster changes, instead of adding and removing single units.
void CBattleScreen::UpdateRoster(const std::vector<SBattlePlayer>& session) {
    const std::vector<int32_t> own = m_world.GetOwnUnits();
    // The local player's own units are compared apart from the roster, since a change in them
    // clears the log even when the heroes shown stay the same.
    if (own != m_localOwn) {
        if (m_log) m_log->ClearLog();
        m_localOwn = own;
    }
    std::vector<int32_t> units, players;
    int32_t local = -1;
    for (const SBattlePlayer& player : session) {
        SBattleUnit unit;
        // A player counts as present with status 0, a valid key and a unit the world knows; the
        // others are remembered by player number, so their coming and going also counts as a
        // change.
        if (player.status == 0 && player.unitKey >= 0 && m_world.GetUnit(player.unitKey, unit)) {
            units.push_back(player.unitKey);
            if (player.local) local = player.unitKey;
        } else {
            players.push_back(player.number);
        }
    }
    // Sorted so that the session's own order does not matter: {9, 4} and {4, 9} are the same
    // roster, and the test below then skips the rebuild.
    std::sort(units.begin(), units.end());
    std::sort(players.begin(), players.end());
    if (units == m_rosterUnits && players == m_rosterPlayers) return;
    // The players' heroes in key order, the local player's first and selected.
    m_ownUnits.clear();
    if (local >= 0) {
        m_ownUnits.push_back(local);
        m_world.Select(local);
    }
    // The other players' heroes go into the same list, so IsOwn answers true for them as well.
    for (int32_t key : units)
        if (key != local) m_ownUnits.push_back(key);
    if (m_portraits) m_portraits->Rebuild(m_ownUnits, local >= 0);
    // The camera is moved when the local hero itself changes, not each time another player joins
    // or leaves.
    if (local != m_rosterLocal) {
        m_world.FollowUnit(local);
        RefreshPanels();
    }
    m_rosterUnits = std::move(units);
    m_rosterPlayers = std::move(players);
    m_rosterLocal = local;
}

void CBattleScreen::Update() {
    // In a multiplayer session the panels show the heroes of every player in
    // the zone.
    const std::vector<SBattlePlayer> session =
        m_world.IsMultiplayer() ? m_world.GetSessionPlayers() : std::vector<SBattlePlayer>{};
    // An empty list stands for single player but also for a session that names no players yet,
    // which is why OnUnitAdded and OnUnitRemoved have multiplayer branches.
    if (session.empty())
        SyncOwnUnits();
    else
        UpdateRoster(session);
    const std::vector<int32_t> selected = GetSelectedUnits();
    // When the one selected unit dies, the refresh empties the item, spell and skill panels and
    // drops a chosen action that it could no longer carry out.
    if (selected.size() == 1) {
        SBattleUnit unit;
        if (Unit(selected.front(), unit) && unit.dead) RefreshPanels();
    }
    CScreen::Update();
    if (m_interface) m_interface->ShowScriptTutorial(false);

    // Set by OrderMove when the target lies in a blocked exit. The flag is cleared before the box
    // opens, or each later frame would open another; the index stays for the answer in OnCommand.
    if (m_exitPending && m_world.AreHeroesInExit(m_exitIndex)) {
        m_exitPending = false;
        ActivateBox("leave_zone", "leave_zone_msg", kLeaveZoneBase);
    }

    if (m_frameDragging) {
        const std::vector<int32_t> inside = m_world.CollectUnitsInRect(m_frame);
        // The frame may have shrunk since the last frame, so units that are highlighted but not
        // selected lose the highlight first, and those inside get it back below. Selected units
        // are left alone in both loops.
        for (int32_t key : m_ownUnits) {
            SBattleUnit unit;
            if (Unit(key, unit) && !(unit.flags & kSelectedFlag) && (unit.flags & kHighlightFlag))
                m_world.SetHighlight(key, false);
        }
        for (int32_t key : inside) {
            SBattleUnit unit;
            if (IsOwn(key) && Unit(key, unit) && !(unit.flags & kSelectedFlag)) m_world.SetHighlight(key, true);
        }
    }

    // The range test keeps the index inside the sound table. Notices that came since the last
    // frame share one sound: levels 1 and 3 together play just the sound for 3.
    if (m_questSound > 0 && m_questSound < 4 && m_interface) m_interface->PlaySound(kQuestSounds[m_questSound], false);
    m_questSound = 0;
}

bool CBattleScreen::Draw(CD3DVisualizator* renderer) {
    // The world is drawn first, then the selection frame, then the panels, so that the panels
    // cover both.
    if (m_interface) m_interface->DrawWorld();
    if (m_frameDragging && renderer)
        renderer->FillRect(m_frame.left, m_frame.top, m_frame.right, m_frame.bottom, kFrameAlpha, false);
    // The world moved under a cursor that may not have: the hover and the
    // cursor shape follow what lies under it now.
    if (m_interface) OnMouseMove(0, m_interface->GetCursorX(), m_interface->GetCursorY());
    return CScreen::Draw(renderer);
}

void CBattleScreen::ActivateBox(const std::string& title, const std::string& text, int32_t base) {
    if (!m_interface) return;
    m_interface->ActivateScreen(new CMessageBox(m_interface, m_services, title, text.c_str(), base,
                                                CMessageBox::kOk | CMessageBox::kCancel, 1),
                                true, true);
}

// ---------------------------------------------------------------- notifications

void CBattleScreen::OnCommand(int32_t code) {
    switch (code) {
    case kLeaveZoneOk:
        if (m_world.IsMultiplayer()) {
            m_world.LeaveSessionZone();
        } else if (CPlayerClient* link = m_world.GetLink()) {
            // The world reads the party's request only while it runs: a
            // player who paused and then chose to leave sets it going.
            if (m_interface) m_interface->GetHost().SetGamePaused(false);
            // Update cleared the pending flag but kept the index, which still names the exit the
            // box asked about.
            link->SendZoneExit(m_exitIndex);
        }
        break;
    case kGameOverOk:
        if (m_interface) m_interface->ActivateScreen(new CSaveLoadScreen(m_interface, m_services, false, false), true,
                                                     true);
        break;
    case kGameOverCancel:
    case kChildClosedToMenu:
    case kSaveScreenBack:
        // The sessions are closed before the main menu is asked for; declining the game-over box
        // and backing out of the screens above both arrive here.
        if (m_interface) m_interface->GetHost().CloseSessions();
        m_services.RequestMainMenu();
        break;
    default:
        break;
    }
}

void CBattleScreen::OnEndOfGame(bool won) {
    // Done first, so that the game-over sound started below is not stopped along with the rest.
    m_services.StopAllSounds();
    m_services.StopAmbientSounds();
    if (won) {
        ActivateBox("end_of_game", "end_of_game_msg", CMessageBox::kQuitBase);
    } else {
        if (m_interface) m_interface->PlaySound(kGameOverSound, false);
        ActivateBox("game_over", "game_over_msg", kGameOverBase);
    }
}

// Gives an empty string when there is no text manager or no such text. Close is called just after
// a successful Open, so the two stay paired.
std::string CBattleScreen::FirstLineOf(const std::string& name) const {
    CTextManager* texts = m_interface ? m_interface->GetHost().GetTexts() : nullptr;
    if (!texts || !texts->Open(name)) return {};
    std::string line;
    texts->ReadLine(line, false);
    texts->Close();
    TrimLineEnds(line);
    return line;
}

// Looks in three places in turn: the name the unit carries, the persona names collected by Build,
// and the text for its kind. A named character without a "pers" text gets an empty name rather
// than its kind's.
std::string CBattleScreen::GetUnitDisplayName(const SBattleUnit& unit) const {
    if (!unit.name.empty()) return unit.name;
    if (IsNameId(unit.key)) {
        auto it = m_personaNames.find(unit.key);
        return it == m_personaNames.end() ? std::string() : it->second;
    }
    // Text names use underscores for spaces: the kind "cave rat" is looked up as "unit cave_rat".
    std::string kind = unit.kind;
    std::replace(kind.begin(), kind.end(), ' ', '_');
    return FirstLineOf("unit " + kind);
}

void CBattleScreen::OnSay(int32_t speaker, int32_t kind, const std::string& phrase) {
    SBattleUnit unit;
    if (!Unit(speaker, unit)) return;
    const std::string ack = m_world.PlayUnitAck(speaker, kind, phrase);
    if (!ack.empty() && m_log) {
        // The acknowledgement's name leads to its text; without a first line nothing is logged,
        // not even the speaker's name.
        const std::string line = FirstLineOf("say " + ack);
        if (!line.empty()) {
            // The name comes from the network or a save: shown without mark-up.
            m_log->AppendLog(PlainScrollText(GetUnitDisplayName(unit)) + ":\n");
            m_log->AppendLog(line + "\n");
        }
    }
    // A unit the world knows can speak into the log, but the portrait steps below apply just to
    // units in the panel's list.
    if (!IsOwn(speaker) || !m_portraits) return;
    if (kind >= 11 && kind <= 21) StartPortraitMotion(speaker, CPortraitPanel::kTalking);
    if (kind == 48) m_portraits->SetExpression(speaker, CPortraitPanel::kSpeaking);
}

// A key of three parts is a quest and one of four a sub-objective of it: "a.b.c" takes its title
// from the text "quest c", and "a.b.c.d" takes the record after "#subobj d" in that same text.
void CBattleScreen::OnQuestNotify(const std::string& textKey, float progress) {
    const std::vector<std::string> parts = SplitAtDots(textKey);
    std::string line;
    // The progress doubles as the sound level. Progress 2 plays the sub-objective sound, except
    // for a whole quest, which is raised to 3 below.
    int32_t level = static_cast<int32_t>(progress);
    if (parts.size() == 3) {
        const char* caption = "combat_get_quest";
        if (progress == 2.0f) {
            caption = "combat_complete_quest";
            m_questSound = std::max(m_questSound, 3);
        } else if (progress == 3.0f) {
            caption = "combat_failed_quest";
            // A failure has progress 3, which as a level would play the completion sound; it is
            // lowered to 1 instead.
            level = 1;
        }
        line = std::string(kQuestColour) + " " + LookUpText(m_interface, caption) + " " +
               FirstLineOf("quest " + parts[2]);
    } else if (parts.size() == 4) {
        // In single player a sub-objective stays silent, with no log line and no sound, while the
        // variable of the quest it belongs to is 0.
        if (!m_world.IsMultiplayer() && m_world.GetVar(parts[0] + "." + parts[1] + "." + parts[2]) == 0.0f) return;
        const char* caption = "combat_get_subobj";
        if (progress == 2.0f) {
            caption = "combat_complete_subobj";
        } else if (progress == 3.0f) {
            caption = "combat_failed_subobj";
            level = 1;
        }
        std::string text;
        if (CTextManager* texts = m_interface ? m_interface->GetHost().GetTexts() : nullptr) {
            if (texts->Open("quest " + parts[2])) {
                if (texts->FindRecord(("#subobj " + parts[3]).c_str()) && texts->NextRecord())
                    texts->ReadLine(text, false);
                // Outside the record test, so the text is closed even when the sub-objective is
                // not found.
                texts->Close();
            }
        }
        TrimLineEnds(text);
        line = std::string(kSubObjectiveColour) + " " + LookUpText(m_interface, caption) + " " + text;
    }
    line += kTextColour;
    line += "\n";
    if (m_log) m_log->AppendLog(line);
    if (m_clock) m_clock->MarkNewObjective();
    // Keeps the highest level asked for since the last frame; Update plays it and sets it back to
    // 0.
    m_questSound = std::max(m_questSound, level);
}

bool CBattleScreen::OnAutosave() {
    // m_firstEntry is set just when Build found heroes and no state block, so a restored display
    // makes no entry save.
    if (!m_firstEntry) return true;
    // The request may come before the display's first update has taken in
    // the party (a request the zone before left waiting is answered at once):
    // the camera's choice needs the units that have joined by now.
    SyncOwnUnits();
    // The camera is turned to the first unit before the save is written.
    if (!m_ownUnits.empty()) m_world.FollowUnit(m_ownUnits.front());
    if (m_interface && m_services.GetSettingFloat("Autosave", 1.0f) != 0.0f && !m_world.IsMultiplayer())
        CSaveLoadScreen::QuickSave(*m_interface, m_services, save_slots::kEnterSave, true);
    // Cleared even when the setting or multiplayer prevented the save, so the entry is handled
    // once.
    m_firstEntry = false;
    if (m_interface) m_interface->ShowTutorial(false);
    return true;
}

void CBattleScreen::OnItemsReceived(const std::vector<std::string>& itemLines, int32_t money, bool crippled) {
    if (!m_log) return;
    for (const std::string& line : itemLines) m_log->LogItem(line, crippled);
    // The log gets the amount from this call, while the refresh below asks the world for the
    // current money.
    m_log->LogMoney(money);
    m_log->RefreshItemsText(m_world.GetMoney(), CarriedItems());
    RefreshPanels();
}

std::string CBattleScreen::ItemLine(const CItem& item, int32_t count) const {
    CTextManager* texts = m_interface ? m_interface->GetHost().GetTexts() : nullptr;
    if (!texts) return {};
    CItemTextKey key = ItemTextKey(item);
    // Replaces the count taken from the item, so that CarriedItems can ask for the name of a
    // single piece and hold the number apart.
    key.count = count;
    std::string line;
    texts->FormatItemName(key, line);
    return line;
}

// Each entry carries the index of the first equal item as its kind. Items A, B, A give the kinds
// "0", "1", "0"; the third also takes its line from the first, so equal items read alike.
std::vector<SCarriedItem> CBattleScreen::CarriedItems() const {
    // Items of one kind share the kind of the first of them.
    const std::vector<CItem*> items = m_world.GetHandedItems();
    std::vector<SCarriedItem> out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (!items[i]) continue;
        size_t first = i;
        for (size_t j = 0; j < i; ++j)
            if (items[j] && items[j]->IsEqual(*items[i])) {
                first = j;
                break;
            }
        // A count below 1 is shown as 1.
        out.push_back({std::to_string(first), ItemLine(*items[first], 1), std::max(items[i]->GetCount(), 1)});
    }
    return out;
}

// The untyped pointer must be a vector of CGameObject pointers, as the cast cannot check it. A
// null list gives no item lines but the money is still logged, and objects that are not items are
// passed over.
void CBattleScreen::OnObjectList(const void* list, int32_t money, int32_t flag) {
    std::vector<std::string> lines;
    if (const auto* objects = static_cast<const std::vector<CGameObject*>*>(list))
        for (CGameObject* object : *objects)
            if (const auto* item = dynamic_cast<const CItem*>(object)) lines.push_back(ItemLine(*item, item->GetCount()));
    OnItemsReceived(lines, money, flag != 0);
}

void CBattleScreen::OnUnitAdded(int32_t key) {
    // In multiplayer the list alone is kept here; portraits, selection and camera are the work of
    // UpdateRoster.
    if (m_world.IsMultiplayer()) {
        if (m_log) m_log->ClearLog();
        if (!IsOwn(key)) m_ownUnits.push_back(key);
        return;
    }
    const std::vector<SBattleHero> heroes = m_world.GetHeroes();
    auto hero = std::find_if(heroes.begin(), heroes.end(), [&](const SBattleHero& h) { return h.unitKey == key; });
    if (hero == heroes.end()) {
        m_ownUnits.push_back(key);
    } else {
        // Before the first listed unit that comes later in the party.
        auto at = m_ownUnits.end();
        // Keeps the portraits in party order whatever order the units arrive in. With the party A,
        // B, C and the list {A, C}, a joining B finds C behind it and is put before it; if no
        // later hero is listed, it goes last.
        for (auto later = hero + 1; later != heroes.end() && at == m_ownUnits.end(); ++later)
            at = std::find(m_ownUnits.begin(), m_ownUnits.end(), later->unitKey);
        m_ownUnits.insert(at, key);
    }
    // A unit is selected on joining if the party record says so or if its key was restored or
    // queued by Build.
    bool select = hero != heroes.end() && hero->selected;
    auto pending = std::find(m_pendingSelection.begin(), m_pendingSelection.end(), key);
    if (pending != m_pendingSelection.end()) {
        // A pending key is used up, so the same unit leaving and joining again is not selected a
        // second time because of it.
        m_pendingSelection.erase(pending);
        select = true;
    }
    // Comes before the portraits and panels are brought up to date, since both read the selection
    // back from the world.
    if (select) m_world.Select(key);
    if (m_portraits) m_portraits->Rebuild(m_ownUnits);
    ShowSelection();
    RefreshPanels();
}

void CBattleScreen::OnUnitRemoved(int32_t key) {
    if (m_world.IsMultiplayer()) {
        if (m_log) m_log->ClearLog();
        m_ownUnits.erase(std::remove(m_ownUnits.begin(), m_ownUnits.end(), key), m_ownUnits.end());
        return;
    }
    auto it = std::find(m_ownUnits.begin(), m_ownUnits.end(), key);
    // An unknown key ends here, which spares the rebuild and keeps a chosen action from being
    // dropped by RefreshPanels.
    if (it == m_ownUnits.end()) return;
    m_ownUnits.erase(it);
    if (m_portraits) m_portraits->Rebuild(m_ownUnits);
    ShowSelection();
    RefreshPanels();
}

// ---------------------------------------------------------------- selection

bool CBattleScreen::IsOwn(int32_t key) const {
    return std::find(m_ownUnits.begin(), m_ownUnits.end(), key) != m_ownUnits.end();
}

bool CBattleScreen::IsSelected(int32_t key) const {
    SBattleUnit unit;
    // A unit the world does not know counts as not selected.
    return Unit(key, unit) && (unit.flags & kSelectedFlag) != 0;
}

bool CBattleScreen::IsLive(int32_t key) const {
    SBattleUnit unit;
    return key >= 0 && Unit(key, unit) && !unit.dead;
}

// The result follows the order of m_ownUnits, so its front is the first selected portrait.
// Single-unit actions, the info panel and the enemy test all take that one.
std::vector<int32_t> CBattleScreen::GetSelectedUnits() const {
    std::vector<int32_t> out;
    for (int32_t key : m_ownUnits)
        if (IsSelected(key)) out.push_back(key);
    return out;
}

void CBattleScreen::ShowSelection() {
    if (!m_portraits) return;
    for (int32_t key : m_ownUnits) m_portraits->SetSelectedPose(key, IsSelected(key));
}

uint32_t CBattleScreen::NextRandom() { return m_services.NextRandom(); }

void CBattleScreen::StartPortraitMotion(int32_t key, int32_t kind) {
    if (!m_portraits) return;
    // Scales a 32-bit random number to a delay between 0 and about -0.3: 2147483648, half the
    // range, gives -0.15. Units ordered together thus do not all move at the same moment.
    const float delay = static_cast<float>(static_cast<double>(m_services.NextRandom()) * -0.3 / 4294967296.0);
    m_portraits->StartMotion(key, kind, delay);
}

// An index outside the list is ignored, so callers may pass one for a portrait that is not there.
void CBattleScreen::SelectUnit(int32_t index) {
    if (m_world.IsMultiplayer() || index < 0 || index >= static_cast<int32_t>(m_ownUnits.size())) return;
    std::vector<bool> chosen(m_ownUnits.size());
    // The present choice is copied before Deselect(-1) below clears the flags that IsSelected
    // reads.
    for (size_t i = 0; i < m_ownUnits.size(); ++i) chosen[i] = IsSelected(m_ownUnits[i]);
    const size_t n = static_cast<size_t>(index);
    if (m_interface && m_interface->IsShiftDown()) {
        // Shift flips one unit and keeps the others: with units 0 and 1 selected, Shift on 1
        // leaves just 0, while a plain click on 1 leaves just 1.
        chosen[n] = !chosen[n];
    } else {
        std::fill(chosen.begin(), chosen.end(), false);
        chosen[n] = true;
    }
    m_world.Deselect(-1);
    for (size_t i = 0; i < m_ownUnits.size(); ++i) {
        if (chosen[i]) m_world.Select(m_ownUnits[i]);
        // The choice is also passed to the party's hero record, which OnUnitAdded consults when
        // the unit joins a display.
        m_world.SetHeroSelected(m_ownUnits[i], chosen[i]);
    }
    ShowSelection();
    // A unit that Shift has just taken out of the selection does not answer.
    if (chosen[n]) Say(m_ownUnits[n], kSaySelected);
    RefreshPanels();
}

void CBattleScreen::RefreshPanels() {
    const std::vector<int32_t> selected = GetSelectedUnits();
    // The item, spell and skill panels serve one living unit; no selection, several units or a
    // dead one give -1. The info panel instead shows the first selected unit, dead or alive.
    const int32_t shown = selected.size() == 1 && IsLive(selected.front()) ? selected.front() : -1;
    if (m_weapons) m_weapons->ShowUnit(shown);
    if (m_quickItems) m_quickItems->ShowUnit(shown);
    if (m_spells) m_spells->ShowUnit(shown);
    if (m_skills) m_skills->ShowUnit(shown, !selected.empty());
    if (m_info) m_info->SetSelectedUnit(selected.empty() ? -1 : selected.front());
    // A chosen slot refers to what the panels showed before, so each refresh drops it.
    ClearChosenAction();
}

void CBattleScreen::SetChosenAction(int32_t kind, int32_t slot, int32_t value) {
    m_actionKind = kind;
    m_actionSlot = slot;
    m_actionValue = value;
    // Old marks are cleared on all three panels first, because the new action may belong to
    // another panel than the last one.
    if (m_quickItems) m_quickItems->ShowAllPlain();
    if (m_spells) m_spells->ShowAllPlain();
    if (m_skills) m_skills->ShowAllPlain();
    switch (kind) {
    case kSpellAtUnit:
    case kSpellAtPoint:
        // Spell slots need translating to a button; the other two panels use the slot itself as
        // the button number.
        if (m_spells) m_spells->MarkButton(m_spells->ButtonOfSlot(slot), true);
        break;
    case kFollow:
    case kScience:
        if (m_skills) m_skills->MarkButton(slot, true);
        break;
    case kItemAtUnit:
    case kItemAtPoint:
    case kTool:
        if (m_quickItems) m_quickItems->MarkButton(slot, true);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------- mouse

void CBattleScreen::OnCancel() {
    // The releases of held aim keys and of the mouse button may not reach this screen after a
    // cancel, so their state is dropped here.
    std::fill(std::begin(m_aim), std::end(m_aim), uint8_t{0});
    m_leftDown = m_frameDragging = false;
    CScreen::OnCancel();
}

void CBattleScreen::OnLButtonDown(uint32_t keys, int32_t x, int32_t y) {
    if (m_kickBan != 0) {
        // The press only names a player on the portraits.
        if (m_portraits && m_portraits->IsVisible()) m_portraits->OnLButtonDown(keys, x, y);
        return;
    }
    // The panels get the press first, and just one that none of them took begins a click or a
    // frame on the world. If the button still counts as down, the panels are skipped and the press
    // point is set anew.
    if (!m_leftDown) {
        CScreen::OnLButtonDown(keys, x, y);
        if (IsHandled()) return;
    }
    m_leftDown = true;
    m_pressX = x;
    m_pressY = y;
    m_frameDragging = false;
}

void CBattleScreen::OnLButtonDblClk(uint32_t keys, int32_t x, int32_t y) {
    if (m_kickBan != 0) return;
    // The second press of a double click is handled as a normal press; ClickWorld asks the
    // interface for the double click when the button comes up.
    OnLButtonDown(keys, x, y);
}

void CBattleScreen::OnMouseMove(uint32_t keys, int32_t x, int32_t y) {
    if (m_kickBan != 0) {
        if (m_interface) m_interface->GetHost().SetCursorShape(kKickBanCursor);
        if (m_portraits && m_portraits->IsVisible()) m_portraits->OnMouseMove(keys, x, y);
        return;
    }
    if (m_interface) m_interface->GetHost().SetCursorShape(0);
    if (m_leftDown && !m_world.IsMultiplayer()) {
        const float area = m_services.GetSettingFloat(kFrameSetting, kDefaultFrameArea);
        // A frame starts once the cursor is further from the press than the setting on either
        // axis: with 5, a move of 5 pixels is still a click and 6 begins a frame. A setting below
        // 1 turns frames off.
        if (area >= 1.0f && (std::abs(x - m_pressX) > area || std::abs(y - m_pressY) > area)) m_frameDragging = true;
    }
    // Once begun, the frame lasts until the button is released, even if the cursor returns to the
    // press point, and the panels see no moves meanwhile.
    if (m_frameDragging) {
        // The drag may go in any direction: a press at (200, 150) with the cursor at (120, 180)
        // gives left 120, top 150, right 200, bottom 180.
        m_frame = {std::min(x, m_pressX), std::min(y, m_pressY), std::max(x, m_pressX), std::max(y, m_pressY)};
        return;
    }
    CScreen::OnMouseMove(keys, x, y);
    // A panel that took the move chose its own hover (the portraits do).
    if (!IsHandled()) UpdateCursor(m_world.PickUnit(x, y), x, y);
}

int32_t CBattleScreen::OnMouseWheel(uint32_t keys, int32_t delta, int32_t x, int32_t y) {
    if (m_kickBan != 0) return 1;
    // The panels that scroll or zoom come first; else the camera zooms.
    CWidget* first[] = {m_minimap, m_info, m_logView, m_log};
    for (CWidget* panel : first) {
        if (!panel || !panel->IsVisible()) continue;
        // Cleared first, so that the test after the call shows what this panel did with this turn
        // of the wheel.
        panel->SetHandled(false);
        panel->OnMouseWheel(keys, delta, x, y);
        if (panel->IsHandled()) {
            SetHandled(true);
            return 1;
        }
    }
    // These panels have already had their chance; hidden, they are not offered the same turn again
    // by CScreen.
    for (CWidget* panel : first)
        if (panel) panel->SetVisible(false, false);
    const int32_t result = CScreen::OnMouseWheel(keys, delta, x, y);
    for (CWidget* panel : first)
        if (panel) panel->SetVisible(true, false);
    return result;
}

void CBattleScreen::FinishFrame() {
    std::vector<int32_t> collected;
    // Units outside the own list and repeated keys are left out.
    for (int32_t key : m_world.CollectUnitsInRect(m_frame))
        if (IsOwn(key) && std::find(collected.begin(), collected.end(), key) == collected.end())
            collected.push_back(key);
    // A frame around none of the own units keeps the selection as it was.
    if (!collected.empty()) {
        for (int32_t key : m_ownUnits) {
            m_world.SetHighlight(key, false);
            m_world.Deselect(key);
        }
        // Selects by walking the own list, after the loop above has taken the old selection and
        // the drag highlights away.
        for (int32_t key : m_ownUnits)
            if (std::find(collected.begin(), collected.end(), key) != collected.end()) m_world.Select(key);
        ShowSelection();
        Say(collected.front(), kSaySelected);
    }
    RefreshPanels();
    m_frameDragging = false;
}

void CBattleScreen::OnLButtonUp(uint32_t keys, int32_t x, int32_t y) {
    if (m_kickBan != 0) return;
    // The press went to a panel, so the release belongs to the panels too.
    if (!m_leftDown) {
        CScreen::OnLButtonUp(keys, x, y);
        return;
    }
    m_leftDown = false;
    if (m_frameDragging) {
        if (!m_world.IsMultiplayer()) FinishFrame();
        m_frameDragging = false;
        return;
    }
    int32_t unit = m_world.PickUnit(x, y);
    SBattleUnit picked;
    // A unit that may not be targeted is treated as if it were not there, and the click goes to
    // the object or ground behind it.
    if (unit >= 0 && (!Unit(unit, picked) || !(picked.flags & kTargetFlag))) unit = -1;
    ClickWorld(unit, x, y);
}

// ---------------------------------------------------------------- keys

void CBattleScreen::OnKeyDown(uint32_t key, uint32_t repeat, uint32_t flags) {
    if (m_kickBan != 0) {
        // Escape leaves the kick mode; other keys do nothing while it lasts.
        if (key == platform::VK_ESCAPE) m_kickBan = 0;
        return;
    }
    // Taken before the panels and key bindings see them, so in a session these two keys work the
    // message line whatever else is bound to them.
    if (m_world.IsMultiplayer() && m_interface && (key == platform::VK_RETURN || key == platform::VK_BACK)) {
        if (key == platform::VK_RETURN)
            m_interface->BeginMessageInput();
        else
            m_interface->ClearMessages();
        SetHandled(true);
        return;
    }
    CScreen::OnKeyDown(key, repeat, flags);
    // The actions below run once per press: the repeats of a held key would otherwise toggle the
    // pause or the swarm over and over.
    if (IsHandled() || (flags & kRepeatFlag)) return;
    if (key == platform::VK_ESCAPE) {
        // The first Escape gives up a chosen action; with none chosen it opens the menu.
        if (m_actionKind != kNoAction) {
            ClearChosenAction();
        } else if (m_interface) {
            m_interface->ActivateScreen(new CEscapeMenuScreen(m_interface, m_services), true, true);
        }
        SetHandled(true);
        return;
    }
    // Bindings are looked up by the scan code held in the flags, not by the virtual key.
    const int32_t action = m_interface ? m_interface->GetHost().GetKeyAction(flags & kScanMask) : 0;
    if (DoKeyAction(action)) SetHandled(true);
}

// The result tells OnKeyDown whether to mark the key as handled. Many actions that were carried
// out still return false, so it must not be read as success.
bool CBattleScreen::DoKeyAction(int32_t action) {
    if (!m_interface) return false;
    const bool ctrlOrAlt = m_interface->IsCtrlDown() || m_interface->IsAltDown();
    switch (action) {
    case kPauseAction:
        if (m_clock) m_clock->TogglePause();
        return true;
    case kDecelAction:
        if (m_clock) m_clock->SetNormal();
        return false;
    case kAccelAction:
        if (m_clock) m_clock->SetFast();
        return false;
    case kObjectivesAction:
        if (m_clock) m_clock->OpenQuestLog();
        return true;
    case kTrackAction: {
        const std::vector<int32_t> selected = GetSelectedUnits();
        // With nothing selected, -1 is passed as the unit to follow.
        m_world.FollowUnit(selected.empty() ? -1 : selected.front());
        return false;
    }
    case kNorthAction:
        if (m_minimap) m_minimap->ResetHeading();
        return false;
    case kSwarmAction:
        if (m_moves) m_moves->ToggleSwarm();
        return true;
    case kMinimapAction:
        if (m_minimap) m_minimap->ToggleSlide();
        return false;
    case kSelectAllAction:
        if (m_world.IsMultiplayer()) return false;
        m_interface->PlaySound(kOnOff, false);
        for (int32_t key : m_ownUnits) m_world.Select(key);
        ShowSelection();
        if (!m_ownUnits.empty()) Say(m_ownUnits.front(), kSaySelected);
        RefreshPanels();
        return false;
    case kTutorialAction:
        m_interface->ShowScriptTutorial(true);
        return true;
    case kFollowAction:
    case kScienceAction:
        // The difference of the codes is the skill number, 0 for kFollowAction, so the two codes
        // must keep their distance.
        if (m_skills) m_skills->ChooseSkill(action - kFollowAction);
        return false;
    default:
        break;
    }
    if (action >= kFirstAimAction && action < kFirstAimAction + kAimModes) {
        // Stays set while the key is held; OnKeyUp clears it, and ClickWorld reads it through
        // FirstHeldAim.
        m_aim[action - kFirstAimAction] = 1;
    } else if (action >= kFirstMoveAction && action < kFirstMoveAction + 4) {
        if (m_moves) m_moves->SetMoveModeForSelected(action - kFirstMoveAction);
        return true;
    } else if (action >= kFirstInfoAction && action < kFirstInfoAction + CBattlePanel5::kPages) {
        if (m_info) m_info->SelectPage(action - kFirstInfoAction);
    } else if (action == kLogTabAction || action == kItemsTabAction) {
        if (m_log) m_log->SelectTab(action - kLogTabAction);
    } else if (action >= kFirstSpellAction && action < kFirstSpellAction + CItemInfoPanel3::kSlots) {
        if (m_spells) {
            // Ctrl or Alt casts at once, while the plain key just chooses the spell and leaves the
            // target to the next click. Quick items below follow the same rule.
            if (ctrlOrAlt)
                m_spells->CastSpellNow(action - kFirstSpellAction);
            else
                m_spells->ChooseSpell(action - kFirstSpellAction);
        }
    } else if (action >= kFirstWeaponAction && action < kFirstWeaponAction + CItemInfoPanel1::kButtons) {
        if (m_weapons) m_weapons->SelectWeapon(action - kFirstWeaponAction);
    } else if (action >= kFirstItemAction && action < kFirstItemAction + CItemInfoPanel2::kQuickButtons) {
        if (m_quickItems) {
            if (ctrlOrAlt)
                m_quickItems->UseQuickItemNow(action - kFirstItemAction);
            else
                m_quickItems->ChooseQuickItem(action - kFirstItemAction);
        }
    } else if (action >= kFirstSelectAction && action < kFirstSelectAction + 3) {
        const int32_t index = action - kFirstSelectAction;
        m_interface->PlaySound(kOnOff, false);
        SelectUnit(index);
        // SelectUnit ignores an index past the list without telling, so the bound is tested again
        // before the list is read. It can pass in multiplayer, where the key still moves the
        // camera.
        if (ctrlOrAlt && index < static_cast<int32_t>(m_ownUnits.size()))
            m_world.FollowUnit(m_ownUnits[static_cast<size_t>(index)]);
    } else {
        // Codes outside the ranges above are offered to the quick save and load keys.
        CSaveLoadScreen::QuickKey(*m_interface, m_services, action);
    }
    return false;
}

void CBattleScreen::OnKeyUp(uint32_t key, uint32_t repeat, uint32_t flags) {
    if (m_kickBan != 0) return;
    CScreen::OnKeyUp(key, repeat, flags);
    const int32_t action = m_interface ? m_interface->GetHost().GetKeyAction(flags & kScanMask) : 0;
    if (action >= kFirstAimAction && action < kFirstAimAction + kAimModes) m_aim[action - kFirstAimAction] = 0;
}

// ---------------------------------------------------------------- orders

int32_t CBattleScreen::FirstHeldAim() const {
    // With several aim keys held, the lowest mode wins.
    for (int32_t i = 0; i < kAimModes; ++i)
        if (m_aim[i]) return i;
    return kNoAim;
}

// True when the point lies in a zone exit that is named and not yet open. An exit named "cave" is
// looked up as "z.cave": the value 1 lets the move pass, any other value blocks it. The index may
// be written even when the answer is false, so use it just after true.
bool CBattleScreen::ExitBlocksMove(const CVector& point, int32_t& index) const {
    std::string name;
    if (!m_world.FindZoneExit(point, index, name)) return false;
    if (SameTextNoCase(name, "none")) return false;
    return m_world.GetVar("z." + name) != 1.0f;
}

// Decides what a click on the world means, in order of priority: with no selection it can just
// pick an own unit, Alt forces a move, a held aim or Ctrl forces an attack, a chosen action comes
// next, and last the thing under the cursor decides.
void CBattleScreen::ClickWorld(int32_t unit, int32_t x, int32_t y) {
    const bool run = m_interface && m_interface->IsDoubleClick();
    const std::vector<int32_t> selected = GetSelectedUnits();
    SBattleUnit target;
    const bool hasTarget = unit >= 0 && Unit(unit, target);
    const bool live = hasTarget && !target.dead;
    // Worked out on demand, since many clicks end on a unit or object and need no ground point.
    auto ground = [&] {
        CVector point;
        m_world.ScreenToGround(x, y, point);
        return point;
    };
    auto ownClick = [&] {
        if (m_interface) m_interface->PlaySound(kOnOff, false);
        if (run) {
            m_world.FollowUnit(unit);
        } else {
            const auto at = std::find(m_ownUnits.begin(), m_ownUnits.end(), unit);
            // A key that is not in the list would give an index equal to its size, which
            // SelectUnit ignores.
            SelectUnit(static_cast<int32_t>(at - m_ownUnits.begin()));
        }
    };

    if (selected.empty()) {
        if (hasTarget && IsOwn(unit)) ownClick();
        return;
    }
    if (m_interface && m_interface->IsAltDown()) {
        // Alt walks to a unit's place even if it is an enemy, where a plain click would attack.
        OrderMove(hasTarget ? target.position : ground(), false, false);
        return;
    }
    if (FirstHeldAim() != kNoAim || (m_interface && m_interface->IsCtrlDown())) {
        // With a forced attack a living unit becomes the target, own units included; otherwise the
        // units attack the ground point itself.
        if (live)
            OrderTarget(unit, run);
        else
            OrderMove(ground(), true, run);
        return;
    }
    switch (m_actionKind) {
    case kNoAction:
        if (!hasTarget) {
            const SBattleObject object = m_world.PickObject(x, y);
            // An object is used by exactly one unit. With several selected, or when it is locked
            // or not usable, the click becomes a move to the ground there.
            if (object.key >= 0 && object.usable && !object.locked && selected.size() == 1) {
                if (CPlayerClient* link = m_world.GetLink())
                    link->SendAction({selected.front()}, run ? 1 : 0, 0, -1, object.key);
                StartPortraitMotion(selected.front(), CPortraitPanel::kAcknowledge);
            } else {
                const CVector point = ground();
                OrderMove(point, false, run);
                std::printf("Terrain Coords %g %g %g\n", static_cast<double>(point.x), static_cast<double>(point.y),
                            static_cast<double>(point.z));
            }
        } else if (target.dead) {
            OrderSearch(unit, run);
        } else if (IsOwn(unit)) {
            ownClick();
        } else if (m_world.IsEnemy(selected.front(), unit)) {
            OrderTarget(unit, run);
        } else {
            // A living unit that is neither own nor an enemy of the first selected one is walked
            // up to.
            OrderMove(target.position, false, run);
        }
        break;
    default:
        ClickWithAction(unit, x, y);
        break;
    }
}

void CBattleScreen::ClickWithAction(int32_t unit, int32_t x, int32_t y) {
    const bool run = m_interface && m_interface->IsDoubleClick();
    const std::vector<int32_t> selected = GetSelectedUnits();
    if (selected.empty()) return;
    const int32_t first = selected.front();
    SBattleUnit target;
    const bool hasTarget = unit >= 0 && Unit(unit, target);
    const bool live = hasTarget && !target.dead;
    CPlayerClient* link = m_world.GetLink();
    auto pointOf = [&] {
        CVector point;
        if (live)
            point = target.position;
        else
            m_world.ScreenToGround(x, y, point);
        return point;
    };
    // A click that does not suit the action, such as a unit spell on bare ground, sends nothing
    // and leaves the action chosen, so the player can click again. Actions that go through clear
    // it.
    switch (m_actionKind) {
    case kSpellAtUnit:
        if (live) UseActionOnTarget(unit, false, 0);
        break;
    case kItemAtUnit: {
        // A used-up item goes only to its own holder.
        SBattleItem item;
        const bool ownOnly = m_world.GetUnitItem(first, IBattleWorld::kQuickSlots, m_actionSlot, item) &&
                             item.quickKind == 8;
        if (live && (!ownOnly || unit == first)) UseActionOnTarget(unit, true, 0);
        break;
    }
    case kSpellAtPoint:
    case kItemAtPoint: {
        const CVector point = pointOf();
        // A ground point with x and y both 0 is taken as no ground under the cursor. A living unit
        // under it gives its own position and is passed on as the acting unit.
        if (point.x != 0.0f || point.y != 0.0f) UseActionAtPoint(point, live ? unit : -1, m_actionKind == kItemAtPoint);
        break;
    }
    case kTool: {
        SBattleObject object = m_world.PickObject(x, y);
        // A unit under the cursor, living or dead, takes the place of the object picked there.
        if (hasTarget) object = {unit, true, false};
        if (object.key >= 0 && object.usable && m_world.AcceptsTool(object.key, m_actionValue)) {
            const int32_t tool = m_actionValue;
            if (link) link->SendAction({first}, run ? 1 : 0, 0, tool, object.key);
            StartPortraitMotion(first, CPortraitPanel::kAcknowledge);
            ClearChosenAction();
        }
        break;
    }
    case kFollow:
        if (!live) break;
        // Each selected unit gets its own follow order, while tool and science actions use the
        // first one alone.
        for (int32_t key : selected) {
            if (link) link->SendFollow(key, unit);
            Say(key, 7);
            StartPortraitMotion(key, CPortraitPanel::kAcknowledge);
        }
        ClearChosenAction();
        break;
    case kScience:
        if (!hasTarget) {
            const SBattleObject object = m_world.PickObject(x, y);
            if (object.key < 0 || !object.usable) break;
            if (link) link->SendAction({first}, run ? 1 : 0, 0, -1, object.key);
        } else if (IsOwn(unit)) {
            break;
        } else if (link) {
            link->SendAction({first}, run ? 1 : 0, 1, -1, unit);
        }
        StartPortraitMotion(first, CPortraitPanel::kAcknowledge);
        ClearChosenAction();
        break;
    default:
        break;
    }
}

// Every selected unit performs the chosen action on the target. It reads m_actionSlot, so an
// action must have been chosen before the call.
void CBattleScreen::UseActionOnTarget(int32_t target, bool quickItem, uint8_t flag) {
    const int32_t slot = m_actionSlot;
    for (int32_t key : GetSelectedUnits()) {
        // The item is taken off on this side before the order goes out, so the panel refreshed
        // below already shows it as spent.
        if (quickItem) m_world.SpendQuickItem(key, slot);
        // Spells and quick items share one slot number in the message; kQuickItemBit marks the
        // items.
        if (CPlayerClient* link = m_world.GetLink())
            link->SendUseOnTarget(quickItem ? static_cast<int32_t>(uint32_t(slot) | kQuickItemBit) : slot, key, target,
                                  flag);
        if (quickItem && m_quickItems) m_quickItems->ShowUnit(m_quickItems->GetShownUnit());
        // The portrait answers just for a unit whose readiness is 0, although the order was sent
        // for each.
        if (m_world.GetReadiness(key, quickItem, slot) == 0) StartPortraitMotion(key, CPortraitPanel::kAcknowledge);
    }
    ClearChosenAction();
}

void CBattleScreen::UseActionAtPoint(const CVector& point, int32_t actingUnit, bool quickItem) {
    const int32_t slot = m_actionSlot;
    for (int32_t key : GetSelectedUnits()) {
        CVector at = point;
        SBattleUnit unit;
        // A unit acting at its own position gets a point moved against its y axis by
        // kOwnPointShift. With the axis (0, 1, 0), x stays and y drops by that shift; the other
        // units keep the point as it is.
        if (key == actingUnit && Unit(key, unit)) at = at - unit.yAxis * kOwnPointShift;
        if (quickItem) m_world.SpendQuickItem(key, slot);
        if (CPlayerClient* link = m_world.GetLink())
            link->SendUseAtPoint(quickItem ? static_cast<int32_t>(uint32_t(slot) | kQuickItemBit) : slot, key, at, 0);
        if (quickItem && m_quickItems) m_quickItems->ShowUnit(m_quickItems->GetShownUnit());
        if (m_world.GetReadiness(key, quickItem, slot) == 0) StartPortraitMotion(key, CPortraitPanel::kAcknowledge);
    }
    ClearChosenAction();
}

// Uses the chosen action without a click: an enemy spell goes to the enemy nearest to the user,
// any other to the user itself. The slot comes from m_actionSlot and must be set beforehand. False
// comes back just when no enemy was found.
bool CBattleScreen::UseActionNow(int32_t user, const SBattleSpell& spell, bool quickItem) {
    int32_t target = user;
    if (spell.atEnemy) {
        target = m_world.FindNearestEnemy(user);
        if (target < 0) {
            if (m_interface) m_interface->PlaySound(kNoMagic, false);
            ClearChosenAction();
            return false;
        }
    }
    SBattleUnit unit;
    if (spell.atUnits)
        UseActionOnTarget(target, quickItem, 0);
    else if (Unit(target, unit))
        UseActionAtPoint(unit.position, user, quickItem);
    return true;
}

void CBattleScreen::OrderMove(const CVector& point, bool pointTarget, bool run) {
    const std::vector<int32_t> selected = GetSelectedUnits();
    // Each new move forgets the exit of the one before, so a party sent elsewhere is not asked
    // about leaving.
    m_exitPending = false;
    int32_t index = -1;
    if (!selected.empty() && ExitBlocksMove(point, index)) {
        // The move is still sent; Update puts the question once the heroes stand in the exit.
        m_exitPending = true;
        m_exitIndex = index;
    }
    for (int32_t key : selected) StartPortraitMotion(key, CPortraitPanel::kAcknowledge);
    if (selected.empty()) return;
    // One command carries the whole selection, not one per unit.
    if (CPlayerClient* link = m_world.GetLink()) link->SendMoveCommand(selected, run ? 1 : 0, point, pointTarget);
}

void CBattleScreen::OrderTarget(int32_t target, bool run) {
    const std::vector<int32_t> selected = GetSelectedUnits();
    const int32_t aim = FirstHeldAim();
    const int32_t level = m_world.GetUnitLevel(target);
    for (int32_t key : selected) {
        StartPortraitMotion(key, CPortraitPanel::kAcknowledge);
        // Each unit compares its own level with the target's, so in a mixed group just the weaker
        // ones complain. A gap equal to kStrongerLevels is still accepted.
        if (level - m_world.GetUnitLevel(key) > kStrongerLevels) Say(key, kSayTooStrong);
    }
    if (selected.empty()) return;
    // The aim is kNoAim when no aim key is held, as in a plain click on an enemy.
    if (CPlayerClient* link = m_world.GetLink()) link->SendTargetCommand(selected, run ? 1 : 0, aim, target);
}

void CBattleScreen::OrderSearch(int32_t deadUnit, bool run) {
    const std::vector<int32_t> selected = GetSelectedUnits();
    for (int32_t key : selected) StartPortraitMotion(key, CPortraitPanel::kAcknowledge);
    if (selected.empty()) return;
    // The dead unit's key goes where the other actions put an object's key, and -1 says that no
    // tool is used.
    if (CPlayerClient* link = m_world.GetLink()) link->SendAction(selected, run ? 1 : 0, kSearchAction, -1, deadUnit);
}
