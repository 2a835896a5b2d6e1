/*
 * Fills the process-wide parameter record from the configuration registry. Single numbers go
 * through a table of section, key and target field, with the field's current value as the
 * fallback, while the difficulty arrays are first set to 1 and then overwritten as far as their
 * entries reach. The record is read at most once until it is reset.
 */
#include "ai/ai_parameters.h"

#include <algorithm>

#include "core/aligned_array.h"
#include "core/file_registry.h"

CAIParameters g_AIParameters;

namespace {

// Ties a registry entry to the field it fills; value points into the record being loaded, so the
// table is only good inside Load.
struct FloatKey {
    const char* section;
    const char* key;
    float* value;
};

// Copies the first values of a float array entry (at most the array's length)
// over the array.
template <size_t N>
void ReadFloats(const CFileRegistry& registry, const char* section, const char* key, std::array<float, N>& values) {
    CAlignedArray<float> items;
    if (!registry.GetFloatArray(section, key, items)) return;
    // A negative size is raised to 0 before the unsigned comparison, where it would otherwise turn
    // huge. Five items for an array of three copy three; two items leave the last element as it
    // was.
    const size_t count = std::min(static_cast<size_t>(std::max(items.GetSize(), 0)), N);
    for (size_t i = 0; i < count; ++i) values[i] = items[static_cast<int32_t>(i)];
}

} // namespace

bool CAIParameters::Load(const std::string& path) {
    // False here means "already tried", the same result as a registry that does not open, so
    // callers can't tell the two apart by the return value.
    if (m_loaded) return false;
    // Set before the file is opened, so a failed attempt counts too: later calls return at once
    // and the defaults stay until Reset.
    m_loaded = true;

    CFileRegistry registry;
    if (!registry.Open(path.c_str())) return false;

    const FloatKey keys[] = {
        {"Logic", "GuardStayTime", &guardStayTime},
        {"Logic", "SentryStayTime", &sentryStayTime},
        {"Logic", "FollowMinDist", &followMinDist},
        {"Logic", "FollowMaxDist", &followMaxDist},
        {"Logic", "GuardRadius", &guardRadius},
        {"Logic", "CallForHelpRadius", &callForHelpRadius},
        {"Logic", "CallForHelpRadiusDefault", &callForHelpRadiusDefault},
        {"Logic", "FollowLimit", &followLimit},
        {"Logic", "PlayerCallForHelp", &playerCallForHelp},
        {"Logic", "RangedRunDist", &rangedRunDist},
        {"Logic", "RangedAttackDist", &rangedAttackDist},
        {"Logic", "SwarmRadius", &swarmRadius},
        {"RPG", "HumanCrossAnimationSpeed", &humanCrossAnimationSpeed},
        {"RPG", "BackstabAdd", &backstabAdd},
        {"RPG", "BackstabMult", &backstabMult},
        {"RPG", "RotateSpeedMult", &rotateSpeedMult},
        {"RPG", "DamageLevel1", &damageLevel1},
        {"RPG", "DamageLevel1Value", &damageLevel1Value},
        {"RPG", "DamageLevel2", &damageLevel2},
        {"RPG", "DamageLevel2Value", &damageLevel2Value},
        {"RPG", "DamageLevelRunLimit", &damageLevelRunLimit},
        {"RPG", "Int1ExpBonus", &int1ExpBonus},
        {"RPG", "HP Val 1", &hpVal[0]},
        {"RPG", "HP Val 2", &hpVal[1]},
        {"RPG", "HP Val 3", &hpVal[2]},
        {"RPG", "HP Val 4", &hpVal[3]},
        {"RPG", "HP Val 5", &hpVal[4]},
        {"RPG", "MP Val 1", &mpVal[0]},
        {"RPG", "MP Val 2", &mpVal[1]},
        {"RPG", "MP Val 3", &mpVal[2]},
        {"RPG", "MP Val 4", &mpVal[3]},
        {"RPG", "MP Val 5", &mpVal[4]},
        {"RPG", "Skill Val 1", &skillVal1},
        {"RPG", "Skill Val 2", &skillVal2},
        {"RPG", "Perk Power Base", &perkPowerBase},
        {"RPG", "Consider Modifier", &considerModifier},
        {"RPG", "Consider Log Base", &considerLogBase},
        {"RPG", "Item Durability Critical", &itemDurabilityCritical},
        {"LMP", "Lost Money", &lostMoney},
        {"LMP", "Lost XP", &lostXP},
    };
    // The current value is passed as the default, so a missing key writes the field back
    // unchanged.
    for (const FloatKey& k : keys) *k.value = registry.GetFloat(k.section, k.key, *k.value);
    questsToRespawn = registry.GetInt("Scenario", "QuestsToRespawn", questsToRespawn);

    // Unlike the single values, these don't fall back on what they held before: a level without an
    // entry ends at 1. An "Attack" entry with two numbers sets levels 0 and 1 and leaves level 2
    // at 1.
    absorption.fill(1.0f);
    attack.fill(1.0f);
    defence.fill(1.0f);
    ReadFloats(registry, "DifficultyLevels", "Absorption", absorption);
    ReadFloats(registry, "DifficultyLevels", "Attack", attack);
    ReadFloats(registry, "DifficultyLevels", "Defence", defence);
    return true;
}
