#pragma once
// The AI and unit rule parameters: distances and times of the motivations and
// the constants of the unit rules, read once at start-up from the binary
// configuration registry "config\ai.reg". Every part that needs a value reads
// the process-wide record g_AIParameters directly.
#include <array>
#include <cstdint>
#include <string>

class CAIParameters {
public:
    // Reads the registry at path over the defaults. Only the first call reads;
    // later calls do nothing. A missing file or key keeps the value it had.
    // True when the registry was opened and read.
    bool Load(const std::string& path);
    // Back to the defaults, unread (so that the next Load reads again).
    void Reset() { *this = CAIParameters{}; }
    bool IsLoaded() const { return m_loaded; }

    // Section "Logic".
    float guardStayTime = 10.0f;
    float sentryStayTime = 10.0f;
    float followMinDist = 2.0f;
    float followMaxDist = 4.0f;
    float guardRadius = 10.0f;
    float callForHelpRadius = 7.0f;
    // A unit whose own call-for-help radius equals this uses callForHelpRadius.
    float callForHelpRadiusDefault = 7.0f;
    float followLimit = 15.0f;
    float playerCallForHelp = 16.0f;
    float rangedRunDist = 4.0f;
    float rangedAttackDist = 7.0f;
    float swarmRadius = 10.0f;

    // Section "RPG".
    float humanCrossAnimationSpeed = 1.0f;
    float backstabAdd = 3.0f;
    float backstabMult = 0.0f;
    float rotateSpeedMult = 100.0f;
    float damageLevel1 = 0.5f;
    float damageLevel1Value = 0.5f;
    float damageLevel2 = 0.0f;
    float damageLevel2Value = 0.33f;
    float damageLevelRunLimit = 0.5f;
    float int1ExpBonus = 0.2f;
    // "HP Val 1" .. "HP Val 5" and "MP Val 1" .. "MP Val 5": the two level curves.
    std::array<float, 5> hpVal = {25.0f, 30.0f, 50.0f, 1.1f, 1.61f};
    std::array<float, 5> mpVal = {25.0f, 30.0f, 50.0f, 1.1f, 1.61f};
    float skillVal1 = 50.0f;
    float skillVal2 = 5.0f;
    float perkPowerBase = 2.0f;
    float considerModifier = 200.0f;
    float considerLogBase = 1.61f;

    // Section "LMP".
    float lostMoney = 0.1f;
    float lostXP = 0.1f;
    // Section "Scenario".
    int32_t questsToRespawn = 3;
    // Section "RPG".
    float itemDurabilityCritical = 0.3f;

    // Section "DifficultyLevels": multipliers by difficulty level 0 .. 2.
    std::array<float, 3> absorption = {1.0f, 1.0f, 1.0f};
    std::array<float, 3> attack = {1.0f, 1.0f, 1.0f};
    std::array<float, 3> defence = {1.0f, 1.0f, 1.0f};

private:
    bool m_loaded = false;
};

// The process-wide parameter record, filled with the defaults at program start.
extern CAIParameters g_AIParameters;
