#pragma once
// The multiplayer hero screen of the main menu: the stored heroes (one party
// file of one member each) listed, created (appearance, attributes, voice,
// name, first skills), renamed, deleted and re-equipped in the camp; OK goes
// on to the connection screen with the selected hero.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "audio/ack_database.h"
#include "screens/hero_management_access.h"
#include "screens/inventory_screen.h"

class CCampPanel6;
class CCampSlotsPanel;
class CEditBox;
class CHeroSheetPanel;
class CI3DFigure;
class CI3DSurface;
class ICampAccess;
class CItemPictureWidget;
class CMiniInventoryPanel;
class CParty;
class CPartyFileList;
class CScrollBar;
class CSkillsPanel;


// A stored hero's name: a fixed part, and optionally " | " and a title.
struct SHeroName {
    std::string fixed;
    std::string title;
    // Split at the first "|", both parts trimmed; no "|": all fixed.
    static SHeroName Split(const std::string& name);
    // The fixed part, followed by " | " and the trimmed title unless it is empty.
    static std::string Join(const std::string& fixed, const std::string& title);
};

// The situation a hero's voice sample is chosen for: walking, by day,
// outside dungeons, a world state other than 1 and 2.
constexpr uint32_t kVoiceSampleSituation = 0x2282;
// The random remarks of a set that may serve as a voice sample: a chance
// other than 0 and a situation mask holding every bit of the situation above.
std::vector<const AckEntry*> VoiceSampleEntries(const AckSet& set);

// Whether a hero can use a spell item: its skill in the spell's school
// (rounded) reaches the spell's level and its power over its stat factor
// (truncated) reaches the spell's cost (truncated). Other items are usable.
bool CanHeroUseItem(const CPartyMember& member, const CItem* item);

class CHeroManagementScreen : public CInventoryScreen {
public:
    enum : int32_t { kModeList = 9, kModeCreation = 10, kModeSkills = 11 };
    // Fixed regions; hero rows (mode 9) or voice rows (mode 10) follow.
    enum : int32_t {
        kRegionBack = 0,
        kRegionOk = 1,
        kRegionTurnLeft = 2,
        kRegionTurnRight = 3,
        kRegionReset = 4,
        kRegionNew = 5,
        kRegionRename = 6,
        kRegionDelete = 7,
        kRegionRedress = 8,
        kFirstRow = 9,
    };
    static constexpr int32_t kHeroRows = 10;
    static constexpr int32_t kVoiceRows = 11;
    // Box results.
    static constexpr int32_t kDeleteConfirmed = 0x10001;
    static constexpr int32_t kDeleteBase = 0x10000;
    static constexpr int32_t kNoHeroBase = 0x20000;
    // The creation's start values of the three attributes and the height.
    static constexpr float kStartAttribute = 25.0f;
    static constexpr float kStartHeight = 0.7f;

    CHeroManagementScreen(CInterface3D* owner, IScreenServices& services, IHeroManagementAccess& access);
    ~CHeroManagementScreen() override;

    void Build() override;
    void Close() override;
    bool Draw(CD3DVisualizator* renderer) override;
    void Update() override;
    void OnCommand(int32_t code) override;
    void OnLButtonDown(uint32_t keys, int32_t x, int32_t y) override;
    void OnLButtonUp(uint32_t keys, int32_t x, int32_t y) override;
    void OnKeyDown(uint32_t key, uint32_t repeat, uint32_t flags) override;

    void ActivateItem(CItem* item, int32_t panelCode) override;
    bool IsItemUsable(CItem* item, int32_t panelCode) override;
    void RefreshHeroStats() override;
    CPartyMember* GetCurrentMember() override;
    void OnEntryClicked(const std::string& name) override;
    float GetEncumbrance() override;

    void SetMode(int32_t mode);
    // The stone tiles: behind the hero's model in the list, behind the
    // creation form otherwise.
    void PlaceTiles(int32_t mode);
    void SelectHero(int32_t index);
    // Mode 10's accept: on to the first skills when the three base
    // attributes sum to exactly 75 and a name is typed.
    void AcceptCreation();
    // Mode 11's accept: the hero is trimmed to its chosen kit, stored under
    // the next free number and selected.
    void CreateHero();
    void SelectVoice(int32_t index);
    void StartRename();
    void FinishRename();
    void CancelRename();
    // Whether the creation may be accepted now (the accept button's brightness).
    bool CanAcceptCreation() const;

    int32_t GetMode() const { return m_mode; }
    int32_t GetSelectedHero() const { return m_selected; }
    int32_t GetSelectedVoice() const { return m_selectedVoice; }
    bool IsRenaming() const { return m_renaming; }
    float GetAcceptBrightness() const { return m_acceptBrightness; }
    float GetModelAngle() const { return m_modelAngle; }
    CUnit* GetDisplayUnit() const { return m_displayUnit; }
    int32_t GetVoiceSample() const { return m_voiceSample; }
    const std::vector<std::string>& GetMaleAppearances() const { return m_male; }
    const std::vector<std::string>& GetFemaleAppearances() const { return m_female; }
    const std::vector<std::pair<std::string, std::string>>& GetVoices() const { return *m_voices; }
    const std::string& GetAppearance() const { return m_appearance; }
    // The hero list's rows as the last drawing wrote them.
    const std::vector<std::string>& GetListLines() const { return m_listLines; }
    CEditBox* GetNameField() const { return m_nameField; }
    CEditBox* GetTitleField() const { return m_titleField; }
    CHeroSheetPanel* GetHeroSheet() const { return m_sheet; }
    CSkillsPanel* GetSkillsPanel() const { return m_skills; }
    CItem* GetChosenWeapon() const { return m_chosenWeapon; }
    CItem* GetChosenQuickItem() const { return m_chosenQuick; }
    CItem* GetChosenSpell() const { return m_chosenSpell; }

private:
    CParty* Party() const;
    int32_t HeroCount() const;
    void ReadAppearances();
    void DrawHeroList();
    void DrawVoices();
    void DrawSkillFigures();
    void SaveHero(int32_t index);
    void SaveAllHeroes();
    void DeleteSelected();
    void PlayVoiceSample();
    void ResetCreation();
    void GoOn();
    void LeaveMultiplayer();
    void SetRegion(int32_t region, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t tip);
    void MoveSelection(int32_t step);
    void ShowChosenKit();
    // The party's members made anew as units of the client world; the first
    // is the display unit. Removing takes them out again.
    void RebuildDisplayUnit();
    void RemoveDisplayUnit();

    IHeroManagementAccess& m_access;
    // The camp over this screen works on the hero being viewed.
    std::unique_ptr<ICampAccess> m_campAccess;
    bool m_built = false;
    int32_t m_mode = 0;
    int32_t m_selected = -1;
    int32_t m_firstHero = 0;
    int32_t m_turning = 0;
    float m_modelAngle = 0.0f;
    float m_acceptBrightness = 1.0f;
    bool m_renaming = false;
    std::string m_renameFixed;
    std::vector<std::string> m_male;
    std::vector<std::string> m_female;
    std::vector<std::pair<std::string, std::string>> m_maleVoices;
    std::vector<std::pair<std::string, std::string>> m_femaleVoices;
    const std::vector<std::pair<std::string, std::string>>* m_voices = &m_maleVoices;
    int32_t m_selectedVoice = 0;
    int32_t m_firstVoice = 0;
    std::string m_appearance;
    CItem* m_chosenWeapon = nullptr;
    CItem* m_chosenQuick = nullptr;
    CItem* m_chosenSpell = nullptr;
    int32_t m_voiceSample = -1;
    std::vector<std::string> m_listLines;
    // The model shown (one reference held) and the keys of the units made with it.
    CUnit* m_displayUnit = nullptr;
    std::vector<int32_t> m_unitKeys;

    CItemPictureWidget* m_info = nullptr;
    CHeroSheetPanel* m_sheet = nullptr;
    CCampSlotsPanel* m_slots = nullptr;
    CCampPanel6* m_spells = nullptr;
    CSkillsPanel* m_skills = nullptr;
    CMiniInventoryPanel* m_maleStrip = nullptr;
    CMiniInventoryPanel* m_femaleStrip = nullptr;
    CScrollBar* m_heroScroll = nullptr;
    CScrollBar* m_voiceScroll = nullptr;
    CEditBox* m_titleField = nullptr;
    CEditBox* m_nameField = nullptr;
    CI3DFigure* m_okFigure = nullptr;
    CI3DFigure* m_cancelFigure = nullptr;
    CI3DFigure* m_highlight = nullptr;
    CI3DFigure* m_small[3] = {};
    // The four stone tiles behind the creation form.
    std::vector<CI3DFigure*> m_tiles;
    // The hero list's and the commands' frames, shades and button faces: the
    // list's alone, so the creation form lies clear of them.
    std::vector<CI3DFigure*> m_listFigures;
    CI3DSurface* m_listSurface = nullptr;
    CI3DSurface* m_commandSurface = nullptr;
    CI3DSurface* m_voiceSurface = nullptr;
    CI3DSurface* m_nameSurface = nullptr;
};
