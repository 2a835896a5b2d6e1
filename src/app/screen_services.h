#pragma once
// The program's answers to the game's screens: the game flow, the shell's
// quit, the movies, the sound, the settings, the local party and its zone,
// the camera and the client world's menu object.
#include "core/random.h"
#include "screens/screen_services.h"

class CCameraService;
class CGameFlowService;
class CShell;
class CWorldClientService;

class CScreenServices final : public IScreenServices {
public:
    CScreenServices(CGameFlowService& flow, CWorldClientService& client, CCameraService& camera)
        : m_flow(flow), m_client(client), m_camera(camera) {
        m_random.InitWithSeed(kScreensSeed);
    }
    // The shell, once made (null: none).
    void SetShell(CShell* shell) { m_shell = shell; }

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
    CCamera* GetCamera() override;
    bool HasObject(int32_t key) override;
    void PlayObjectAnimation(int32_t key, int32_t index) override;
    void PlayObjectAnimationEntry(int32_t key, uint32_t value) override;
    float GetTimeOfDay() override;
    uint32_t GetTickCount() override;
    uint32_t NextRandom() override;

private:
    CGameFlowService& m_flow;
    CWorldClientService& m_client;
    CCameraService& m_camera;
    CShell* m_shell = nullptr;
    // The screens' own generator: the menu scene's lightning strikes come on
    // the wall clock, so drawing them from the game's sequence, which the
    // world server in the same process plays from, would make seeded runs
    // differ with the machine's speed.
    static constexpr uint32_t kScreensSeed = 0x5C4EE2u;
    CRandom m_random;
};
