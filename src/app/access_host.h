#pragma once
// What the access facades reach of the program beyond the world server: the
// settings, the game flow, the client world with its local player, link,
// named texts and zone exits, the sound manager's StopAll and stream, the
// terrain's ambient sounds and the camera's paths.
#include "server/access_facades.h"
#include "server/client_access.h"

class CGameDataService;
class CGameFlowService;
class CWorldClientService;

class CCamera;

class CAccessHost : public IGameAccessHost, public IClientAccessTarget {
public:
    // The client world's texts, the data service's while there is none.
    CAccessHost(CGameFlowService& flow, CWorldClientService& client, CGameDataService& data);
    // Registers with both facades; the destructor takes it back out.
    void Install();
    ~CAccessHost() override;

    // IGameAccessHost: the settings and the local player's party.
    float GetBorderFogDistance() override;
    void SetBorderFogDistance(float value) override;
    std::string GetGamePath() override;
    std::string GetMoviePath() override;
    std::string GetDefaultStream() override;
    bool IsMultiplayer() override;
    CParty* GetLocalParty() override;
    // The player's pause. The client world shows paused while the world that
    // runs the game says so. Single player and a multiplayer host run that
    // world here: it pauses and goes on at once (a paused world reads no
    // commands, so a resume sent through the link would never be read), and
    // a host's pause is told to every player of the session. A guest asks
    // the host through its link, whose world takes a pause only from its
    // own player.
    bool IsClientPaused() override;
    void SetClientPaused(bool paused) override;
    CTextManager* GetTextManager() override;

    // IClientAccessTarget: the client world's units and time, the local
    // player, its link and the game flow.
    CUnit* GetUnit(int32_t key) override;
    void Deselect(CGameObject* object) override;
    bool RemoveObject(int32_t key) override;
    int32_t BuildPreviewFigure(const std::vector<CPartyMember*>& members, bool everyItem) override;
    float GetWorldTime() override;
    // The client world's zone exits: the one under a point, whether a unit
    // stands in one, and the target name filed under an exit's index.
    int32_t FindZoneExit(const CVector& point, int32_t& exit) override;
    bool StandsInZoneExit(CUnit& unit, int32_t exit) override;
    std::string LookupName(int32_t key) override;
    CParty* GetParty() override { return GetLocalParty(); }
    CPlayerClient* GetPlayerClient() override;
    void LeaveSessionZone() override;
    // Every sound, and with the flag the music stream too.
    void StopAllSounds(int32_t flag) override;
    // The terrain's ambient sounds stop, or play again from the next tick.
    void StopAmbientSounds() override;
    void ResumeAmbientSounds() override;
    // A track on the sound manager's stream channel.
    void PlayStream(const std::string& name, int32_t mode) override;
    // The camera's paths (played from the client time) and position.
    void SetCamera(CCamera* camera) { m_camera = camera; }
    void StopCameraPath() override;
    void StopCameraRecording() override;
    void StartCameraRecording(const std::string& name) override;
    bool PlayCameraPath(const std::string& name, int32_t count) override;
    void JumpToCameraPath(const std::string& name) override;
    int32_t IsCameraPathPlaying() override;
    CVector GetCameraPosition() override;
    // The script's movies: keys end them, the screen is cleared and every
    // sound stops first.
    void PlayMovieModal(const std::string& path) override;

private:
    CGameFlowService& m_flow;
    CWorldClientService& m_client;
    CGameDataService& m_data;
    CCamera* m_camera = nullptr;
};
