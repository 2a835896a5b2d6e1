#pragma once
// The zone object loader: turns one zone object file into the objects of a
// running world server. It reads the whole file first, so that a malformed
// file changes nothing; then it sets the zone's wind and hour, applies the
// relations between the players, merges the scales of like static objects
// when the settings ask for it, has the world server make one world object
// per entry, gives units their AI behaviours and hands the zone script over.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "ai/unit_ai_setup.h"
#include "core/vector.h"

class CChunkRoot;
class CGameObject;
class CMapObject;
class CMobEntry;
struct CMobFile;

// What the loader needs of the world server.
class IZoneLoadTarget {
public:
    virtual ~IZoneLoadTarget() = default;
    virtual void SetWorldTime(float hour) = 0;
    // The strength is at most the settings' default wind force already.
    virtual void SetWind(const CVector& direction, float strength) = 0;
    // How player i regards player j (0 ally, 1 neutral, 2 enemy); the
    // units' enemy masks follow.
    virtual void SetRelation(int32_t i, int32_t j, int32_t relation) = 0;
    // Makes the world object of one entry and answers its key, or -1 when
    // nothing was made. A made map object becomes the entry's created object
    // and its key the entry's id when that was -1.
    virtual int32_t CreateMapObject(CMobEntry& entry) = 0;
    // The unit's AI keeps the five records and acts on the first.
    virtual void SetBehaviours(CMapObject* unit, const std::array<CUnitAISetup, 5>& records) = 0;
    virtual void ShowProgressMovie(int32_t frame) = 0;
    virtual void LoadZoneScript(std::string& text) = 0;
};

// What editing an entry set read from a zone object file asks of the world
// server beyond loading (mob_edit.cpp).
class IZoneEditTarget : public IZoneLoadTarget {
public:
    // The world server's object, or effect, of the key; none.
    virtual CGameObject* FindServerObject(int32_t key) = 0;
    virtual CGameObject* FindServerEffect(int32_t key) = 0;
    virtual void RemoveMapObject(int32_t key) = 0;
    // The object was moved: the world server puts it where it now stands
    // and its placement goes to the clients.
    virtual void RefreshMapObject(CMapObject& object) = 0;
    virtual float GetGroundHeight(float x, float y) = 0;
};

// Reads the file and loads it. False, with nothing changed and the reason
// traced, when the file is malformed; with `noScript` the zone script is
// not handed over.
bool LoadMobFile(CChunkRoot& root, IZoneLoadTarget& target, bool noScript);
bool LoadMobFile(const std::filesystem::path& path, IZoneLoadTarget& target, bool noScript);
// Loads a file already read: its entries are used up.
void LoadMobEntries(CMobFile& file, IZoneLoadTarget& target, bool noScript);
