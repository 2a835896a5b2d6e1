#pragma once
// The battle display: the main screen while the party is in a zone. It shows
// the zone behind its panels, keeps the list of the player's own units with
// their selection, the chosen action waiting for a target and the held aim
// modes, turns mouse clicks into the orders the local player's link sends,
// logs what happens in the message log, opens the leave-zone, game-over and
// end-of-game boxes, and keeps its selection and log in saved games.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/vector.h"
#include "screens/battle_world.h"
#include "ui/screen.h"

class CBattlePanel1;
class CBattlePanel2;
class CBattlePanel3;
class CBattlePanel4;
class CBattlePanel5;
class CItemInfoPanel1;
class CItemInfoPanel2;
class CItemInfoPanel3;
class CItemInfoPanel4;
class CPortraitPanel;
class CItem;
class CMemoryStream;
struct SCarriedItem;
class IScreenServices;
class ScrollText;

class CBattleScreen : public CScreen {
public:
    // Result codes of the boxes it opens.
    static constexpr int32_t kLeaveZoneBase = 0x10000;
    static constexpr int32_t kLeaveZoneOk = 0x10001;
    static constexpr int32_t kGameOverBase = 0x20000;
    static constexpr int32_t kGameOverOk = 0x20001;
    static constexpr int32_t kGameOverCancel = 0x20002;
    static constexpr int32_t kChildClosedToMenu = 0x90001;
    static constexpr int32_t kSaveScreenBack = 0x100001;
    // Saved-state versions: the money and the log from 71, the exit from 98.
    static constexpr int32_t kLogVersion = 71;
    static constexpr int32_t kExitVersion = 98;
    // Chosen action kinds.
    enum : int32_t { kNoAction = 0, kSpellAtUnit = 1, kSpellAtPoint = 2, kItemAtUnit = 3, kItemAtPoint = 4,
                     kTool = 6, kFollow = 7, kScience = 8 };
    // Aim modes in the order of their bytes; 6 none.
    static constexpr int32_t kAimModes = 6;
    static constexpr int32_t kNoAim = 6;
    // Key actions the display answers itself.
    static constexpr int32_t kFirstAimAction = 17;  // cs_head .. cs_lhand: 17 .. 22
    static constexpr int32_t kLogTabAction = 50;
    static constexpr int32_t kItemsTabAction = 51;  // quick save and load: CSaveLoadScreen::QuickKey
    enum : int32_t { kPauseAction = 1, kDecelAction = 2, kAccelAction = 3, kObjectivesAction = 4, kTrackAction = 11,
                     kNorthAction = 12, kFirstMoveAction = 23, kSwarmAction = 27, kFirstInfoAction = 46,
                     kFollowAction = 28, kScienceAction = 29, kFirstSpellAction = 30, kFirstWeaponAction = 38,
                     kFirstItemAction = 42, kMinimapAction = 52, kFirstSelectAction = 55, kSelectAllAction = 58, kTutorialAction = 59 };
    // A key's flags: the scan code, and the bit of a key held down repeating.
    static constexpr uint32_t kScanMask = 0x1FF;
    static constexpr uint32_t kRepeatFlag = 0x4000;
    // Unit flags it reads.
    static constexpr uint32_t kSelectedFlag = 0x10;
    static constexpr uint32_t kHighlightFlag = 0x100;
    static constexpr uint32_t kTargetFlag = 0x400000;
    // Acknowledgement kinds it raises.
    static constexpr int32_t kSaySelected = 0;
    static constexpr int32_t kSayTooStrong = 10;
    // The slot bit of a quick item's use, and how far a unit's own point
    // moves back along its y axis.
    static constexpr uint32_t kQuickItemBit = 0x80000000u;
    static constexpr float kOwnPointShift = 0.1f;
    // Levels above the unit's at which a target is too strong.
    static constexpr int32_t kStrongerLevels = 5;
    // The use-object action of a search order.
    static constexpr int32_t kSearchAction = 101013;
    static constexpr const char* kFrameSetting = "CameraFrameSelectionSensetiveArea";
    static constexpr float kDefaultFrameArea = 20.0f;
    // The cursor over the view while a player is being named for a kick or ban.
    static constexpr int32_t kKickBanCursor = 13;
    enum : int32_t { kNoKickBan = 0, kKickMode = 1, kBanMode = 2 };

    CBattleScreen(CInterface3D* owner, IScreenServices& services, IBattleWorld& world);
    ~CBattleScreen() override;

    void Build() override;
    void Close() override;
    void Update() override;
    bool Draw(CD3DVisualizator* renderer) override;
    void OnCommand(int32_t code) override;
    void OnEndOfGame(bool won) override;
    void OnSay(int32_t speaker, int32_t kind, const std::string& phrase) override;
    void OnQuestNotify(const std::string& textKey, float progress) override;
    bool OnAutosave() override;
    void SaveState() override;

    void OnCancel() override;
    void OnLButtonDown(uint32_t keys, int32_t x, int32_t y) override;
    void OnLButtonDblClk(uint32_t keys, int32_t x, int32_t y) override;
    void OnLButtonUp(uint32_t keys, int32_t x, int32_t y) override;
    void OnMouseMove(uint32_t keys, int32_t x, int32_t y) override;
    void OnKeyDown(uint32_t key, uint32_t repeat, uint32_t flags) override;
    void OnKeyUp(uint32_t key, uint32_t repeat, uint32_t flags) override;
    int32_t OnMouseWheel(uint32_t keys, int32_t delta, int32_t x, int32_t y) override;

    // The world's notifications of the player's units joining and leaving.
    void OnUnitAdded(int32_t key);
    void OnUnitRemoved(int32_t key);
    // Items received: each item's line, the money, whether crippled.
    void OnItemsReceived(const std::vector<std::string>& itemLines, int32_t money, bool crippled);
    // The interface root's object notice: `list` is the received items (a
    // std::vector<CGameObject*>, possibly empty), then the money and the
    // crippled flag.
    void OnObjectList(const void* list, int32_t money, int32_t flag) override;

    // Selection.
    void SelectUnit(int32_t index);
    void RefreshPanels();
    // The orders (the run flag is the double-click flag).
    void ClickWorld(int32_t unit, int32_t x, int32_t y);
    // The click rules of a chosen item, spell, tool or skill action.
    void ClickWithAction(int32_t unit, int32_t x, int32_t y);
    // The hover over a unit (or none) at a screen point: the unit info
    // panel's hovered unit and the cursor shape the click there would earn.
    void UpdateCursor(int32_t unit, int32_t x, int32_t y);
    // The cursor shape for the unit (or none) at the point, -1 to keep the
    // shape as it is.
    int32_t ChooseCursor(int32_t unit, int32_t x, int32_t y);
    void OrderMove(const CVector& point, bool pointTarget, bool run);
    void OrderTarget(int32_t target, bool run);
    void OrderSearch(int32_t deadUnit, bool run);
    // Sends the chosen action's slot at a target or a point for every
    // selected unit (quick items with their bit), then clears the action.
    void UseActionOnTarget(int32_t target, bool quickItem, uint8_t flag);
    void UseActionAtPoint(const CVector& point, int32_t actingUnit, bool quickItem);
    // Uses the chosen spell or quick item of the user at once: at the nearest
    // enemy for a spell aimed at enemies, else at the user itself. False,
    // with the no-magic sound and the action cleared, when no enemy is seen.
    bool UseActionNow(int32_t user, const SBattleSpell& spell, bool quickItem);
    // Sets the chosen action and marks the button that shows it.
    void SetChosenAction(int32_t kind, int32_t slot, int32_t value);
    void ClearChosenAction() { SetChosenAction(kNoAction, -1, -1); }

    // What tests and the panels read.
    const std::vector<int32_t>& GetOwnUnits() const { return m_ownUnits; }
    std::vector<int32_t> GetSelectedUnits() const;
    int32_t GetActionKind() const { return m_actionKind; }
    int32_t GetActionSlot() const { return m_actionSlot; }
    int32_t GetActionValue() const { return m_actionValue; }
    CItemInfoPanel1* GetWeapons() const { return m_weapons; }
    CItemInfoPanel2* GetQuickItems() const { return m_quickItems; }
    CItemInfoPanel3* GetSpells() const { return m_spells; }
    CItemInfoPanel4* GetSkills() const { return m_skills; }
    int32_t GetExitIndex() const { return m_exitIndex; }
    bool IsExitPending() const { return m_exitPending; }
    bool IsFrameDragging() const { return m_frameDragging; }
    const platform::Rect& GetFrameRect() const { return m_frame; }
    float GetMinimapZoom() const { return m_minimapZoom; }
    const std::vector<int32_t>& GetPendingSelection() const { return m_pendingSelection; }
    int32_t GetQuestSoundLevel() const { return m_questSound; }
    CBattlePanel1* GetMessageLog() const { return m_log; }
    CPortraitPanel* GetPortraits() const { return m_portraits; }
    // The program's generator, shared by the panels' random motions.
    uint32_t NextRandom();
    ScrollText* GetLogView() const { return m_logView; }
    CBattlePanel2* GetMovePanel() const { return m_moves; }
    CBattlePanel3* GetClock() const { return m_clock; }
    CBattlePanel4* GetMinimap() const { return m_minimap; }
    CBattlePanel5* GetUnitInfo() const { return m_info; }
    int32_t GetKickBanMode() const { return m_kickBan; }
    bool IsAimHeld(int32_t mode) const { return mode >= 0 && mode < kAimModes && m_aim[mode] != 0; }
    // Kick (1) or ban (2) mode, set by the console's "kick" and "ban" without
    // a name: the next portrait click names the player; 0 ends it.
    void SetKickBanMode(int32_t mode) { m_kickBan = mode; }
    void SetOption(int32_t value) override { SetKickBanMode(value); }

    // The first line of a named text that is not a comment, without its line
    // ends; empty when there is none.
    std::string FirstLineOf(const std::string& name) const;
    // The name shown for a unit: its own; else, for a key that is a name
    // id, the persona name stored under it; else the first line of the text
    // "unit " + its kind's name with spaces as "_".
    std::string GetUnitDisplayName(const SBattleUnit& unit) const;
    const std::map<int32_t, std::string>& GetPersonaNames() const { return m_personaNames; }

private:
    void ReadState(CMemoryStream& block, int32_t version);
    void SyncOwnUnits();
    bool IsOwn(int32_t key) const;
    bool IsSelected(int32_t key) const;
    bool Unit(int32_t key, SBattleUnit& out) const { return m_world.GetUnit(key, out); }
    // An item's log line ("format_item1", or "format_item2" with a count
    // above 1) and the player's handed items by kind for the items tab.
    std::string ItemLine(const CItem& item, int32_t count) const;
    std::vector<SCarriedItem> CarriedItems() const;
    bool IsLive(int32_t key) const;
    int32_t FirstHeldAim() const;
    bool ExitBlocksMove(const CVector& point, int32_t& index) const;
    void Say(int32_t key, int32_t kind) { OnSay(key, kind, std::string()); }
    void FinishFrame();
    // The portrait's nod (or other motion) after a random delay of up to 0.3 s.
    void StartPortraitMotion(int32_t key, int32_t kind);
    void ShowSelection();
    void ActivateBox(const std::string& title, const std::string& text, int32_t base);
    // The key map's action of a key; whether the display handled it.
    bool DoKeyAction(int32_t action);

    IScreenServices& m_services;
    IBattleWorld& m_world;
    std::vector<int32_t> m_ownUnits;
    int32_t m_actionKind = kNoAction;
    int32_t m_actionSlot = -1;
    int32_t m_actionValue = -1;
    int32_t m_exitIndex = -1;
    bool m_exitPending = false;
    uint8_t m_aim[kAimModes] = {};
    bool m_leftDown = false;
    bool m_frameDragging = false;
    int32_t m_pressX = 0, m_pressY = 0;
    platform::Rect m_frame;
    std::vector<int32_t> m_pendingSelection;
    // The multiplayer roster last seen: the unit keys of the players in the
    // zone, the numbers of the others (both ascending) and the local
    // player's unit key (-1 none).
    std::vector<int32_t> m_rosterUnits, m_rosterPlayers;
    int32_t m_rosterLocal = -1;
    // The local player's own units last seen (a join or leave empties the
    // message log in a multiplayer session).
    std::vector<int32_t> m_localOwn;
    void UpdateRoster(const std::vector<SBattlePlayer>& players);
    // Display names of named characters by name id, from the "pers" texts.
    std::map<int32_t, std::string> m_personaNames;
    std::map<int32_t, std::string> m_personas;
    int32_t m_questSound = 0;
    bool m_firstEntry = false;
    int32_t m_kickBan = 0;
    float m_minimapZoom = 1.0f;
    std::string m_logToRestore;
    CItemInfoPanel1* m_weapons = nullptr;
    CItemInfoPanel2* m_quickItems = nullptr;
    CItemInfoPanel3* m_spells = nullptr;
    CItemInfoPanel4* m_skills = nullptr;
    CPortraitPanel* m_portraits = nullptr;
    ScrollText* m_logView = nullptr;
    CBattlePanel1* m_log = nullptr;
    CBattlePanel2* m_moves = nullptr;
    CBattlePanel3* m_clock = nullptr;
    CBattlePanel4* m_minimap = nullptr;
    CBattlePanel5* m_info = nullptr;
};
