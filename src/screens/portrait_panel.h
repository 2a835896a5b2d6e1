#pragma once
// The row of hero portraits at the bottom centre of the battle display: one
// face per own unit with its hit-point and mana bars, a frame, a red flash
// when the unit is hurt, a face that changes with what happens (speaking,
// hurt, low on mana) and small head motions. The face is a small head model
// wearing the face picture where the unit's body has one, else the flat
// picture. In multiplayer the players whose heroes are not in the zone get a
// dimmed face too. A click on a portrait is a click on its unit; moving over
// it is hovering over the unit. While the display names a player to kick or
// ban, a press on a portrait names the player whose hero it shows.
#include <cstdint>
#include <string>
#include <vector>

#include "core/quaternion.h"
#include "ui/widget.h"

class CBattleScreen;
class CHitRegion;
class CTexture;
class IBattleWorld;

class CPortraitPanel : public CWidget {
public:
    // Motions and expressions.
    enum : int32_t { kNoMotion = 0, kAcknowledge = 1, kTalking = 2, kIdle = 3 };
    enum : int32_t { kNoExpression = 0, kSpeaking = 1, kHurt = 2 };
    // The face variants: plain, speaking ("a"), hurt ("c"), low on mana ("b").
    static constexpr int32_t kLowMana = 3;
    static constexpr int32_t kSlotWidth = 56;
    // Multiplayer slots but the first one of a wide row.
    static constexpr int32_t kNarrowWidth = 40;
    static constexpr int32_t kCellSize = 128;
    static constexpr float kSpeakingSeconds = 4.0f;
    static constexpr float kHurtSeconds = 2.0f;
    // Key action of the first portrait's shortcut ("select1").
    static constexpr int32_t kFirstSelectAction = 55;
    // The session's text commands that kick or ban a player by number.
    static constexpr int32_t kKickCommand = 4;
    static constexpr int32_t kBanCommand = 5;

    CPortraitPanel(CInterface3D* owner, CBattleScreen* screen, IBattleWorld& world);

    // One portrait per own unit, in list order, then in multiplayer one per
    // session player whose hero is elsewhere, unknown or not in the client
    // world. `wide`: the first multiplayer slot is as wide as a single
    // player's (the local hero leads the row).
    void Rebuild(const std::vector<int32_t>& units, bool wide = false);
    void Update() override;
    // The figures, then each running flash blended over them.
    bool Draw(CD3DVisualizator* renderer) override;

    void OnLButtonDown(uint32_t keys, int32_t x, int32_t y) override;
    void OnLButtonUp(uint32_t keys, int32_t x, int32_t y) override;
    void OnMouseMove(uint32_t keys, int32_t x, int32_t y) override;

    // What the display sets: a motion after a delay (negative timer), the
    // expression, the selected pose.
    void StartMotion(int32_t unit, int32_t kind, float delay);
    void SetExpression(int32_t unit, int32_t expression);
    void SetSelectedPose(int32_t unit, bool selected);

    // The left edge of portrait k of n in single player; in multiplayer, of
    // slot k of a row of n with the first slot wide or not.
    static int32_t SlotLeft(int32_t k, int32_t count);
    static int32_t SessionSlotLeft(int32_t k, int32_t count, bool wide);
    // The picture name of a face variant.
    static std::string VariantName(const std::string& face, int32_t variant);
    // The word of a body build: thin below 0.2, fat above 0.8.
    static const char* BuildWord(float build);

    int32_t GetCount() const { return static_cast<int32_t>(m_portraits.size()); }
    int32_t GetLeft(int32_t i) const { return m_portraits[size_t(i)].left; }
    float GetFlash(int32_t i) const { return m_portraits[size_t(i)].flash; }
    // The flash's alpha: trunc(200 x flash).
    int32_t GetFlashAlpha(int32_t i) const { return FlashAlpha(m_portraits[size_t(i)].flash); }
    static int32_t FlashAlpha(float flash) { return static_cast<int32_t>(200.0f * flash); }
    int32_t GetVariant(int32_t i) const { return m_portraits[size_t(i)].variant; }
    int32_t GetExpression(int32_t i) const { return m_portraits[size_t(i)].expression; }
    int32_t GetMotion(int32_t i) const { return m_portraits[size_t(i)].motion; }
    bool IsSelectedPose(int32_t i) const { return m_portraits[size_t(i)].selected; }
    int32_t GetWidth(int32_t i) const { return m_portraits[size_t(i)].width; }
    // Another player's portrait and that player's number (-1 for own units).
    bool IsOtherPlayer(int32_t i) const { return m_portraits[size_t(i)].otherPlayer; }
    int32_t GetPlayerNumber(int32_t i) const { return m_portraits[size_t(i)].playerNumber; }
    // The face figure: a head model (its name) or the flat picture (empty).
    CI3DFigure* GetFace(int32_t i) const { return m_portraits[size_t(i)].faceFigure; }
    bool HasFaceModel(int32_t i) const { return m_portraits[size_t(i)].model; }
    // The face picture the portrait shows ("facem00"; empty: none).
    const std::string& GetFacePicture(int32_t i) const { return m_portraits[size_t(i)].face; }
    // The head's orientation as last shown, the motion's turn included.
    const CQuaternion& GetFaceOrientation(int32_t i) const { return m_portraits[size_t(i)].drawn; }
    // The bars' filled shares, 0 .. 1.
    float GetHitPointShare(int32_t i) const { return m_portraits[size_t(i)].hitShare; }
    float GetManaShare(int32_t i) const { return m_portraits[size_t(i)].manaShare; }

private:
    struct SPortrait {
        int32_t unit = -1;
        int32_t left = 0;
        int32_t width = kSlotWidth;
        int32_t lowestHitPoints = 0;
        float flash = 0.0f;
        int32_t motion = kNoMotion;
        float motionTimer = 0.0f;
        int32_t expression = kNoExpression;
        float expressionTimer = 0.0f;
        int32_t variant = 0;
        bool selected = false;
        std::string face;
        // The head model's name around its build word, and the build last seen.
        std::string modelPrefix, modelSuffix;
        float build = 0.5f;
        bool model = false;
        CI3DFigure* faceFigure = nullptr;
        // Turned to face the viewer; the orientation shown, smoothed towards
        // the pose; the last one drawn with the motion on top.
        CQuaternion base, shown, drawn;
        // The idle motion's turn and speed.
        CQuaternion idleTarget;
        float idleSpeed = 1.0f;
        bool otherPlayer = false;
        int32_t playerNumber = -1;
        CTexture* texture = nullptr;
        int32_t cellX = 0, cellY = 0;
        float hitShare = 0.0f, manaShare = 0.0f;
        CI3DFigure* hitBar = nullptr;
        CI3DFigure* manaBar = nullptr;
        CI3DFigure* flashFigure = nullptr;
        CHitRegion* region = nullptr;
    };

    // What a portrait shows of its unit or of another player's hero.
    struct SLook {
        std::string face;
        std::string model;
        float build = 0.5f;
        int32_t faceModel = 1;
    };
    void AddPortrait(SPortrait p, const SLook& look, int32_t left, int32_t width);
    void DrawFace(SPortrait& portrait, int32_t variant);
    void ReplaceBuild(SPortrait& portrait, float build);
    // The running motion's turn at this frame; the motion ends when its time is up.
    CQuaternion StepMotion(SPortrait& portrait, float dt);
    uint32_t NextRandom();
    static void DrawFlash(CD3DVisualizator* renderer, CI3DFigure& figure, float alpha);
    int32_t PortraitAt(int32_t x, int32_t y) const;
    // The display's kick or ban mode (0 none).
    int32_t KickBanMode() const;
    SPortrait* Find(int32_t unit);

    CBattleScreen* m_screen;
    IBattleWorld& m_world;
    std::vector<SPortrait> m_portraits;
    CI3DFigure* m_followMarker = nullptr;
    bool m_captured = false;
};
