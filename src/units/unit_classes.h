#pragma once
// The units subsystem's answer to the map-object manager (IUnitClasses):
// CUnit for the living kinds, CFakeUnit for the model importer's kind, and
// the unit half of the unit builder (the prototype record, the prototype's
// armour, weapons and spells). Every world that holds units is given the one
// instance.
#include "world/unit_classes.h"

// The one instance.
IUnitClasses& UnitClasses();
