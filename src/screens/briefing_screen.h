#pragma once
// The screen of the talk zones: the party walks among the characters, a click
// on one with something to say offers its topics, and a chosen topic plays a
// briefing: the actors are staged, the phrase script runs with camera, speech
// and quest item pictures, the rewards are listed, and at the end the world
// server completes the briefing. Briefings also start by themselves when the
// hero arrives in a zone with a pending one or the world commands one.
//
// The screen reads and moves the world through `IBriefingWorld`; the
// program's form (`GameBriefingWorld`) forwards to the world client, the
// world server's units and player 0's link.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/vector.h"
#include "screens/party_text_world.h"
#include "screens/phrase_script.h"
#include "ui/screen.h"

class CBriefingScreen;
class CPartyPanel;
class IPartyPanelSession;
class CScrollBar;
class ScrollText;
class IScreenServices;

// A unit as the talk sees it (both halves of the world).
struct SBriefingUnit {
    CVector position;
    CVector axisY;         // a unit looks along -Y
    float radius = 0.5f;   // prototype radius
    float height = 2.0f;   // prototype height
    std::string model;     // model name ("unhuma" ...)
    std::string name;      // the unit's own name
    bool dead = false;
    bool serverPart = false;  // the server unit and its part exist here
    bool busy = false;        // unit flag 0x800000
    bool idle = true;         // server state 0 or 11 and no action
};

// The zone record's part the talk uses.
struct SBriefingZone {
    std::string island;
    bool cage = false;
    bool restricted = false;
    float restriction[3] = {};
};

// The rewards of a briefing as listed at its end.
struct SBriefingRewards {
    float experience = 0.0f;
    float money = 0.0f;
    std::vector<std::string> giveItems;
    std::vector<std::string> takeItems;
    std::vector<std::string> giveQuests;
    std::vector<std::string> completeQuests;
    int32_t specials = 0;
};

class IBriefingWorld : public IPartyTextWorld {
public:
    ~IBriefingWorld() override = default;

    // The local party's first member's unit and the player's own units.
    virtual int32_t GetHeroKey() { return -1; }
    virtual bool HasPartyMembers() { return GetHeroKey() >= 0; }
    virtual std::vector<int32_t> GetOwnUnits() { return {}; }
    virtual bool IsMultiplayer() { return false; }
    virtual bool FindZone(const std::string& name, SBriefingZone& out) {
        (void)name;
        (void)out;
        return false;
    }

    // The terrain's map-edge fade width ("BorderFogDistance").
    virtual float GetEdgeFade() { return 0.0f; }
    virtual void SetEdgeFade(float value) { (void)value; }

    // The names of the texts that match a pattern.
    virtual std::vector<std::string> ListTexts(const std::string& pattern) {
        (void)pattern;
        return {};
    }

    // Units by key.
    virtual bool GetUnit(int32_t key, SBriefingUnit& out) {
        (void)key;
        (void)out;
        return false;
    }
    // Puts the unit on the point at once, looking along the direction, and
    // stops it.
    virtual void PlaceUnit(int32_t key, const CVector& point, const CVector& direction) {
        (void)key;
        (void)point;
        (void)direction;
    }
    virtual void OrderMove(int32_t key, const CVector& point, bool run) {
        (void)key;
        (void)point;
        (void)run;
    }
    virtual void OrderRotate(int32_t key, const CVector& direction) {
        (void)key;
        (void)direction;
    }
    virtual void ClearOrder(int32_t key) { (void)key; }
    virtual void SetUnitHeight(int32_t key, float z) {
        (void)key;
        (void)z;
    }
    // False puts the hero's gear away for the talk (the unit's
    // weapon-hidden flag), true shows it again.
    virtual void SetWeaponShown(int32_t key, bool shown) {
        (void)key;
        (void)shown;
    }
    // Holds the unit for the talk (true): its own AI gives it no orders, so
    // only the talk moves and animates it; false hands it back to its AI.
    virtual void HoldUnit(int32_t key, bool held) {
        (void)key;
        (void)held;
    }
    // Resets the server unit; with `watch` the end of its next animation is
    // reported to the listening screen (`OnActorActionDone`), without it
    // nothing is reported any more.
    virtual void ResetUnit(int32_t key, bool watch) {
        (void)key;
        (void)watch;
    }
    // Plays animation number `number` of the unit's model once; nothing when
    // the model has no such animation.
    virtual void PlayAnimation(int32_t key, int32_t number) {
        (void)key;
        (void)number;
    }
    // The screen that hears of its actors' finished animations; a screen
    // that stops listening is forgotten only while it is the listener.
    virtual void ListenToActors(CBriefingScreen* screen) { (void)screen; }
    virtual void StopListening(CBriefingScreen* screen) { (void)screen; }
    virtual void SetLips(int32_t key, bool moving) {
        (void)key;
        (void)moving;
    }
    virtual bool PointInExit(const CVector& point) {
        (void)point;
        return false;
    }

    // Player 0's link and the world server.
    virtual void SendObjectMark(int32_t command, int32_t key) {
        (void)command;
        (void)key;
    }
    virtual void SendCameraPlacement(const CVector& eye, const CVector& target, int32_t flag) {
        (void)eye;
        (void)target;
        (void)flag;
    }
    virtual void SendViewPosition(const CVector& point) { (void)point; }
    virtual void CompleteBriefing(const std::string& variable) { (void)variable; }
    virtual bool HasTrader(int32_t number) {
        (void)number;
        return false;
    }
    virtual void SetConstructorState(float value) { (void)value; }
    virtual void RequestMode(int32_t mode) { (void)mode; }
    virtual std::vector<std::string> GetQuestItemsHeld() { return {}; }

    // The camera: where it looks from and to; its flags.
    virtual void GetCamera(CVector& eye, CVector& target) {
        eye = {};
        target = {};
    }
    virtual void SetCameraFrozen(bool frozen) { (void)frozen; }
    virtual void SetCameraBriefingLimits(bool on) { (void)on; }
    virtual void RestrictCamera(const float (&restriction)[3]) { (void)restriction; }

    // Leaving through the zone's first exit.
    virtual std::string GetExitTarget() { return {}; }
    virtual bool HeroInExit() { return false; }
    virtual void LeaveZone() {}

    // Sound: speech files, the music stream's fades.
    virtual int32_t PlaySpeech(const std::string& file) {
        (void)file;
        return -1;
    }
    virtual bool IsSoundPlaying(int32_t id) {
        (void)id;
        return false;
    }
    virtual void StopSound(int32_t id) { (void)id; }
    virtual void FadeMusic(bool in) { (void)in; }
    virtual void StopAllSounds() {}
    virtual void ResumeAmbientSounds() {}

    // Rewards and items: the briefing's record (false: none), an item's line
    // for the summary (false: the item cannot be made), the quest item
    // picture number of a key (-1: none).
    virtual bool FindRewards(const std::string& topic, SBriefingRewards& out) {
        (void)topic;
        (void)out;
        return false;
    }
    virtual bool ItemLine(const std::string& item, std::string& out) {
        (void)item;
        out.clear();
        return false;
    }
    virtual int32_t QuestItemPicture(const std::string& key) {
        (void)key;
        return -1;
    }

    // The multiplayer session's players for the party panel.
    virtual IPartyPanelSession& GetPartySession(IScreenServices& services);

};

// The program's world.
IBriefingWorld& GameBriefingWorld();

class CBriefingScreen : public CScreen {
public:
    enum EMode : int32_t { kFree = 0, kTopics = 1, kStaging = 2, kPhrases = 3, kClosing = 4 };

    CBriefingScreen(CInterface3D* owner, IScreenServices& services, IBriefingWorld& world);
    ~CBriefingScreen() override;

    void Build() override;
    void Close() override;
    bool Draw(CD3DVisualizator* renderer) override;
    void Update() override;
    // One frame of the given duration.
    void Advance(float seconds);
    void OnCommand(int32_t code) override;
    void OnObjectAdded(CGameObject* object) override;
    void OnObjectRemoved(CGameObject* object) override;
    void OnEndOfGame(bool won) override;
    void OnBriefing(const std::string& name) override;
    bool OnAutosave() override { return true; }
    void OnPlayersChanged(int32_t value) override;

    void OnLButtonDown(uint32_t keys, int32_t x, int32_t y) override;
    void OnMouseMove(uint32_t keys, int32_t x, int32_t y) override;
    void OnLButtonDblClk(uint32_t keys, int32_t x, int32_t y) override;
    void OnKeyDown(uint32_t key, uint32_t repeat, uint32_t flags) override;

    // The talk.
    void OpenTopics(int32_t unit);
    void CollectTopics(int32_t unit);
    std::string GetTopicTitle(const std::string& topic);
    void StartTopic(bool immediate, bool remember);
    void MoveActor(int32_t unit, const CVector& spot, const CVector& direction, bool wait, bool immediate, bool run);
    void BeginPhrases();
    void NextPhrase(bool skip);
    void EndTalk();
    void PlayTalkAnimation(int32_t unit, bool talking);
    void OnActorActionDone(int32_t unit);
    // A unit joined the local player's units (the hero's arrival starts a
    // pending briefing of the zone; one whose talk partner the client does
    // not hold yet starts as soon as it does).
    void OnUnitAdded(int32_t unit);
    void OnUnitRemoved(int32_t unit);
    // Whether the client holds a unit other than the hero that the topic's
    // talk shows (a missing talk counts as ready: it ends at once).
    bool HasTalkPartner(const std::string& topic);

    // Tags.
    void ShowActor(const std::string& name, int32_t slot);
    void HideActor(const std::string& name, bool immediate, bool run);
    void ApplyCameraPreset(int32_t preset);
    void PlaceCamera(int32_t subject, float angle, float distance, float height);

    // Kick and ban picking of the multiplayer console (0 none, 1 kick, 2 ban).
    void SetKickBanMode(int32_t mode) { m_kickBanMode = mode; }
    int32_t GetKickBanMode() const { return m_kickBanMode; }
    // The console's "kick" and "ban" without a name pass their mode here.
    void SetOption(int32_t value) override { SetKickBanMode(value); }

    // State read by tests.
    int32_t GetMode() const { return m_mode; }
    void SetChosenTopic(const std::string& topic) { m_chosenTopic = topic; }
    const std::string& GetChosenTopic() const { return m_chosenTopic; }
    const std::vector<std::string>& GetTopics() const { return m_topics; }
    int32_t GetHero() const { return m_hero; }
    int32_t GetPartner() const { return m_partner; }
    int32_t GetThirdActor() const { return m_third; }
    const CVector& GetSpot(int32_t i) const { return m_spots[i]; }
    const CVector& GetSpotDirection(int32_t i) const { return m_spotDirections[i]; }
    const std::string& GetLog() const { return m_log; }
    float GetPhraseTimer() const { return m_phraseTimer; }
    int32_t GetVoice() const { return m_voice; }
    bool IsAutomatic() const { return m_automatic; }
    size_t GetItemPictureCount() const { return m_pictures.size(); }
    size_t GetWalkerCount() const { return m_walkers.size(); }
    const std::vector<std::pair<int32_t, std::string>>& GetShownActors() const { return m_shown; }
    ScrollText* GetTextPanel() const { return m_textPanel; }
    CScrollBar* GetTopicScrollBar() const { return m_scrollBar; }
    CPartyPanel* GetPartyPanel() const { return m_partyPanel; }
    const std::string& GetPersonName(int32_t id) const;

    static constexpr int32_t kHighlightOn = 1;
    static constexpr int32_t kHighlightOff = 2;
    static constexpr int32_t kClearSelection = 3;
    static constexpr int32_t kSelect = 0;

private:
    struct SWalker {
        CVector spot;
        CVector direction;
        int32_t unit = -1;
        int32_t state = 1;  // 1 walking, 2 turning, 0 done
        bool wait = false;
        float elapsed = 0.0f;
    };
    struct SItemPicture {
        std::string name;
        CI3DFigure* figure = nullptr;
        CI3DFigure* background = nullptr;
        CI3DFigure* frame = nullptr;
        CTexture* texture = nullptr;
    };

    void LoadPersonNames();
    void DrawTopics();
    void UpdateHighlights();
    void UpdateLeaving();
    void UpdateWalkers(float seconds);
    void ListRewards(bool skip);
    void AddLogLine(const std::string& line, bool skip);
    bool SpeechEnded() const;
    void StopVoice();
    void StopLips(int32_t unit);
    void RemovePicture(size_t index);
    void RemoveAllPictures();
    void RemoveTopicRows();
    int32_t FindShown(int32_t unit) const;
    // The display name of a script name.
    std::string SpeakerName(const std::string& name);
    void OpenQuestLog();
    void PlayClick();
    bool IsActor(int32_t unit) const { return unit >= 0 && (unit == m_hero || unit == m_partner || unit == m_third); }
    bool Unit(int32_t key, SBriefingUnit& out) { return key >= 0 && m_world.GetUnit(key, out); }
    // The living unit under a screen point (-1: none, or a dead one) and the
    // ground there.
    int32_t PickUnit(int32_t x, int32_t y, SBriefingUnit& unit);
    bool GroundAt(int32_t x, int32_t y, CVector& out);
    // A click on open ground walks (or runs) the hero there, outside a cage.
    void MoveHeroTo(int32_t x, int32_t y, bool run);

    IScreenServices& m_services;
    IBriefingWorld& m_world;

    int32_t m_mode = kFree;
    std::vector<std::string> m_topics;
    std::string m_chosenTopic;
    int32_t m_hovered = -1;
    bool m_automatic = false;
    // The zone's briefing that waits for its talk partner to arrive (the
    // party's units can reach the client before the zone's own).
    std::string m_waitingBriefing;
    int32_t m_hero = -1;
    int32_t m_partner = -1;
    int32_t m_third = -1;
    CVector m_spots[3];
    CVector m_spotDirections[3];
    CVector m_storedEye, m_storedTarget;
    CVector m_thirdPlace, m_thirdDirection;
    CVector m_partnerPlace, m_partnerDirection;
    bool m_firstPhrase = false;
    std::string m_log;
    float m_phraseTimer = 0.0f;
    int32_t m_voice = -1;
    int32_t m_speaking = -1;
    ScrollText* m_textPanel = nullptr;
    CScrollBar* m_scrollBar = nullptr;
    int32_t m_scrollPosition = 0;
    float m_savedEdgeFade = 0.0f;
    std::map<int32_t, std::string> m_personNames;
    std::vector<SItemPicture> m_pictures;
    std::vector<SWalker> m_walkers;
    bool m_immediate = false;
    bool m_cage = false;
    bool m_hasZone = false;
    SBriefingZone m_zone;
    CPartyPanel* m_partyPanel = nullptr;
    std::vector<int32_t> m_namedUnits;
    std::vector<std::pair<int32_t, std::string>> m_shown;
    int32_t m_kickBanMode = 0;
    bool m_rowRegions = false;
    CPhraseScript m_script;
};
