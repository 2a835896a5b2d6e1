#pragma once
// The program's answers to the battle display: the client world's units,
// picking, selection and zone exits, the local player's link and party, the
// camera's carrier, the units' spoken acknowledgements and the game flow's
// saved interface state.
#include "screens/battle_world.h"

class CZoneList;
struct SZoneRecord;

// The zone list's record of the zone the client names by its objects file
// ("fenbridge.mob", perhaps in the maps folder) or by its id; null when the
// list has none. The program's zone list unless another is given.
const SZoneRecord* FindClientZone(const std::string& clientName);
const SZoneRecord* FindClientZone(const std::string& clientName, const CZoneList& zones);

class CCameraService;
class CClientSession;
class CGameFlowService;
class CWorldClientService;
class CItem;
class CUnit;

class CBattleWorldService final : public IBattleWorld {
public:
    CBattleWorldService(CGameFlowService& flow, CWorldClientService& client, CCameraService& camera)
        : m_flow(flow), m_client(client), m_camera(camera) {}

    CPlayerClient* GetLink() override;
    bool IsMultiplayer() override;
    std::vector<int32_t> GetOwnUnits() override;
    bool GetUnit(int32_t key, SBattleUnit& out) override;
    int32_t GetUnitLevel(int32_t key) override;
    bool IsEnemy(int32_t unit, int32_t other) override;
    int32_t PickUnit(int32_t x, int32_t y) override;
    SBattleObject PickObject(int32_t x, int32_t y) override;
    bool ScreenToGround(int32_t x, int32_t y, CVector& out) override;
    std::vector<int32_t> CollectUnitsInRect(const platform::Rect& rect) override;
    void Select(int32_t key) override;
    void Deselect(int32_t key) override;
    void SetHighlight(int32_t key, bool on) override;
    bool FindZoneExit(const CVector& point, int32_t& index, std::string& name) override;
    bool AreHeroesInExit(int32_t index) override;
    void LeaveSessionZone() override;
    int32_t GetPlayerNumberOfUnit(int32_t key) override;
    void SendSessionCommand(int32_t kind, const std::string& text) override;
    float GetVar(const std::string& name) override;
    int32_t GetMoney() override;
    std::vector<CItem*> GetHandedItems() override;
    std::vector<SBattleHero> GetHeroes() override;
    std::vector<SBattlePlayer> GetSessionPlayers() override;
    void SetHeroSelected(int32_t unitKey, bool selected) override;
    void FollowUnit(int32_t key) override;
    int32_t GetFollowedUnit() override;
    std::string PlayUnitAck(int32_t key, int32_t kind, const std::string& named) override;
    bool GetUnitItem(int32_t unit, int32_t group, int32_t slot, SBattleItem& out) override;
    std::vector<SBattleItem> GetTools(int32_t unit) override;
    int32_t GetActiveWeapon(int32_t unit) override;
    void SetActiveWeapon(int32_t unit, int32_t slot) override;
    void SpendQuickItem(int32_t unit, int32_t slot) override;
    int32_t GetReadiness(int32_t unit, bool quickItem, int32_t slot) override;
    int32_t FindNearestEnemy(int32_t unit) override;
    int32_t GetScienceLevel(int32_t unit) override;
    bool AcceptsTool(int32_t object, int32_t toolKey) override;
    bool GetUnitInfo(int32_t key, SBattleUnitInfo& out) override;
    CObject3D* GetUnitFigure(int32_t key) override;
    SBattleZone GetZone() override;
    bool GetView(SBattleView& out) override;
    void MoveCameraTo(float x, float y) override;
    void ResetCameraHeading() override;
    std::vector<int32_t> GetVisibleUnits() override;
    std::vector<int32_t> GetOtherPlayersUnits() override;
    std::vector<CVector> GetLights() override;
    std::vector<CVector> GetExitCentres() override;
    float GetHourOfDay() override;
    void SetTickLength(int32_t milliseconds) override;
    CMemoryStream* GetStateBlock() override;
    int32_t GetStateVersion() override;

private:
    CUnit* FindUnit(int32_t key);
    // The multiplayer session's client end; none in single player.
    CClientSession* Session();
    // The panel's view of an item.
    SBattleItem DescribeItem(const CItem& item);

    CGameFlowService& m_flow;
    CWorldClientService& m_client;
    CCameraService& m_camera;
};
