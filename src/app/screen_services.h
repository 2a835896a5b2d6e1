#pragma once
// The program's answers to the game's screens: the game flow, the shell's
// quit, the movies, the sound, the settings, the local party and its zone,
// the camera and the client world's menu object.
#include <memory>

#include "app/battle_world_service.h"
#include "core/random.h"
#include "screens/screen_services.h"

class CCameraService;
class CGameFlowService;
class CShell;
class CWorldClientService;
class CBinkVideo;
class CConnectionService;
class CHeroManagementService;

class CScreenServices final : public IScreenServices {
public:
    CScreenServices(CGameFlowService& flow, CWorldClientService& client, CCameraService& camera);
    // The shell, once made (null: none).
    void SetShell(CShell* shell) { m_shell = shell; }
    // The zone music the credits stop (null: none).
    ~CScreenServices() override;

    void RequestNewGame() override;
    void RequestMainMenu() override;
    void RequestLoadGame(const std::string& folder) override;
    bool SaveGame(const std::string& folder, const std::vector<SSlotFile>& files) override;
    void RequestQuit(int32_t code) override;
    void PlayMovieModal(const std::string& name, bool keysEnd, bool clearFirst, bool stopSounds) override;
    void StopAllSounds() override;
    int32_t GetDifficulty() override;
    void SetDifficulty(int32_t level) override;
    float GetSettingFloat(const std::string& name, float fallback) override;
    void SetSettingFloat(const std::string& name, float value) override;
    std::string GetSettingText(const std::string& name, const std::string& fallback) override;
    float GetGameTime() override;
    std::string GetZoneName() override;
    std::string GetRegionName(const std::string& zone) override;
    uint64_t GetFreeDiskSpace() override;
    int64_t GetTimeNow() override;
    void SetFramePresentation(bool on) override;
    CCamera* GetCamera() override;
    bool HasObject(int32_t key) override;
    void PlayObjectAnimation(int32_t key, int32_t index) override;
    void PlayObjectAnimationEntry(int32_t key, uint32_t value) override;
    void PlayMainMenuMusic() override;
    void PlayBriefingMusic(const std::string& island) override;
    void PlayCampMusic(const std::string& island) override;
    void PlayCameraPath(const std::string& name) override;
    void StopCameraPath() override;
    float GetTimeOfDay() override;
    void LoadGameDatabases(bool multiplayer) override;
    void StartStreamingSound(const std::string& name) override;
    void ResumeAmbientSounds() override;
    void StopAmbientSounds() override;
    void SetNightMode(bool on, float transition) override;
    void StrikeLightning(float x0, float y0, float z0, float x1, float y1, float z1) override;
    bool IsWindowActive() override;
    uint32_t GetTickCount() override;
    CMemoryStream* GetInterfaceState() override;
    float FrameSeconds(float measured) override { return m_fixedFrameSeconds > 0.0f ? m_fixedFrameSeconds : measured; }
    // A fixed time for every frame (0: the measured time).
    void SetFixedFrameSeconds(float seconds) { m_fixedFrameSeconds = seconds; }
    // A fixed answer for the clock that stamps saves (seconds since 1970;
    // negative: the computer's clock).
    void SetFixedTimeNow(int64_t seconds) { m_fixedTimeNow = seconds; }
    uint32_t NextRandom() override;
    KeyActionMap GetKeyMap() override;
    void SetKeyMap(const KeyActionMap& map) override;
    std::vector<SKeyName> GetKeyNames() override;
    void SetSoundVolumes(int32_t effects, int32_t stream, int32_t speech) override;
    void SetReverseStereo(bool on) override;
    void SetGamma(float brightness, float contrast, float gamma) override;
    void ApplyShadowSettings() override;
    void PlayMovies(const std::string& section, bool clearFirst) override;
    bool OpenMovie(const std::string& name) override;
    bool DrawMovie() override;
    void CloseMovie() override;
    void StopMusic() override;
    CClientSession* GetClientSession() override;
    void SetCursorVisible(bool visible) override;
    std::string GetResourcesPath() override;
    IBattleWorld& GetBattleWorld() override { return m_battleWorld; }
    IConnectionSession& GetConnectionSession() override;
    IHeroManagementAccess& GetHeroManagement() override;
    std::string TakeMissingSessionZone() override;

private:
    CGameFlowService& m_flow;
    CWorldClientService& m_client;
    CCameraService& m_camera;
    CBattleWorldService m_battleWorld;
    CShell* m_shell = nullptr;
    std::unique_ptr<CBinkVideo> m_movie;
    std::unique_ptr<CConnectionService> m_connection;
    std::unique_ptr<CHeroManagementService> m_heroes;
    // The screens' own generator: the menu scene's lightning strikes come on
    // the wall clock, so drawing them from the game's sequence, which the
    // world server in the same process plays from, would make seeded runs
    // differ with the machine's speed.
    static constexpr uint32_t kScreensSeed = 0x5C4EE2u;
    CRandom m_random;
    float m_fixedFrameSeconds = 0.0f;
    int64_t m_fixedTimeNow = -1;
};
