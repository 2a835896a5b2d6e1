#pragma once
// Damage types: impaling, slashing, crushing, termical, chemical, electrical,
// general. Items carry shares and protection per type, units absorb per type.
constexpr int kDamageTypeCount = 7;
