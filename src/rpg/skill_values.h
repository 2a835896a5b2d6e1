#pragma once
// The weapon-skill rule over the bytes both a unit's parameter record and its
// parameter summary hold, so that the server and the clients compute the same
// value from either.
#include <array>
#include <cstdint>

class CWeaponPrototype;

// What the weapon skill reads: the skill bytes, the perk-group tiers and the
// three attributes.
struct SkillSource {
    std::array<uint8_t, 8> skills{};
    std::array<uint8_t, 26> tiers{};
    float strength = 0.0f;
    float dexterity = 0.0f;
    float intelligence = 0.0f;
};

// The governing attribute of skill `skill` less 25; 0 when its skill record
// names none.
float GetAttributeTerm(int32_t skill, float strength, float dexterity, float intelligence);
// The weapon prototype's bonus byte for a weapon kind: melee for kinds up to
// 4 and 8, archery for 5 and 6; 0 otherwise or without a prototype.
int32_t GetWeaponBonus(const CWeaponPrototype* weapon, int32_t kind);
// Kinds 0 .. 4 melee and 5, 6 archery with their perk group, 8 unarmed; a
// hero adds the attribute term and the weapon's bonus; other kinds 0.
float ComputeWeaponSkill(const SkillSource& source, int32_t kind, bool hero, const CWeaponPrototype* weapon);
