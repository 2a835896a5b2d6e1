#pragma once
// The abstract world that the world server and the world client derive from.
// It owns the seven managers every world needs, created in a fixed order, and
// answers them to the objects (an object reaches its world through its
// manager); it keeps the world clock (time of day from the tick count), the
// wind, the tick and frame counters that stamp state changes, the water
// levels and the local source of new player connections.
#include <cstdint>

#include "core/aligned_array.h"
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/aligned_array.h"
#include "core/game_object.h"
#include "core/vector.h"
#include "rpg/item_manager.h"
#include "rpg/spell_manager.h"
#include "world/player_relations.h"
#include "world/water_levels.h"

class CBaseManager;
class CEffectManager;
class CItem;
class CMapObject;
class CMapObjectManager;
class CObject3D;
class CPlayerManager;
class CRandom;
class CStream;
class CWorldMessageSink;
class IUnitClasses;
class IFigureLibrary;
class IFigureManager;
class ILightManager;
class IParticleManager;
class ITerrainLights;
class ILightningBolts;
class IVisibilityDisplay;

class CWorld : public CGameObject, public ISpellOwner, public IItemOwner, public IRelationUnitSource {
public:
    static constexpr int32_t kUnitClassId = 80;
    static constexpr float kHoursPerDay = 24.0f;

    // Makes the world's figure manager: an object that is both a CBaseManager
    // and an IFigureManager. The models subsystem installs its maker; until
    // then worlds get a figure manager that has no models.
    using FigureManagerMaker = CBaseManager* (*)();
    // Installs a maker (null: the built-in one) and returns the previous one.
    static FigureManagerMaker SetFigureManagerMaker(FigureManagerMaker maker);

    CWorld();
    ~CWorld() override;

    // The world's slots 2 and 3: Init and Done.
    int Create() override { return Init(); }
    void Destroy() override { Done(); }
    CWorld* AsWorld() override { return this; }

    // Takes down what an earlier Init made; clears the paused flag, copies
    // the folder settings, resets the wind and the counters, creates and
    // binds the managers (map objects, figures, effects, spell
    // constructor, spells, item constructor, items), makes a new local
    // connection source, seeds the random generator once and empties the
    // water levels. Answers 1.
    int Init();
    // Tears the managers down in the fixed order; harmless when Init never
    // ran or Done already did.
    void Done();

    // Manager accessors.
    virtual CEffectManager* GetEffectManager() const { return m_effectManager; }
    virtual CBaseManager* GetFigureManager() const { return m_figureManager; }
    // The figure manager's model services (null when it has none).
    IFigureManager* GetFigureServices() const { return m_figureServices; }
    CItemConstructor* GetItemConstructor() override { return m_itemConstructor; }
    CSpellConstructor* GetSpellConstructor() override { return m_spellConstructor; }
    CItemManager* GetItemManager() override { return m_itemManager; }
    virtual CMapObjectManager* GetMapObjectManager() const { return m_mapObjectManager; }
    // The players' manager belongs to the worlds that admit players (the
    // party subsystem's class); none in the base.
    virtual CPlayerManager* GetPlayerManager() const { return nullptr; }
    virtual CBaseManager* GetSpecificManager() const { return m_specificManager; }
    CSpellManager* GetSpellManager() override { return m_spellManager; }
    virtual IFigureLibrary* GetFigureLibrary() const { return m_figureLibrary; }
    // A new item of the source's type, prototype and material in this
    // world's item manager, with the source's state and a copy of its spell;
    // null when it cannot be made.
    virtual CItem* CopyItem(const CItem& source);
    // The folder of loose textures; empty in the base.
    virtual std::string GetTexturePath() const { return {}; }
    virtual bool IsServer() const { return false; }
    // The generator this world's objects draw from for what they only show
    // or play (animation variants, sound picks, step jitter): null for the
    // game's shared sequences, which a world that shares its process with
    // the world server must leave alone.
    virtual CRandom* GetShowRandom() { return nullptr; }
    virtual float GetGroundHeight(float x, float y) = 0;
    // Ground height plus the water above it.
    virtual float GetSurfaceHeight(float x, float y) = 0;
    // The highest walkable surface covering the point (client), else the ground.
    virtual float GetFloorHeight(float x, float y) = 0;
    virtual float GetFloorSurfaceHeight(float x, float y) = 0;
    // How clearly one point sees the other, from 0 (the ground rises between
    // them, or the line leaves the map) to 1, as the AI map of this
    // machine's world server answers; 1 where no map is loaded.
    virtual float GetLineOfSight(const CVector& from, const CVector& to) {
        (void)from;
        (void)to;
        return 1.0f;
    }
    virtual void SetWorldTime(float hour);
    // One world hour lasts 15 x s ticks for s > 0 (60 gives 900 ticks); s < 0
    // takes the default time scale; s = 0 stops the clock. The hour never jumps.
    virtual void SetTimeSpeed(float scale);
    // Client managers; none in the base.
    virtual CBaseManager* GetMaterialManager() const { return nullptr; }
    virtual CBaseManager* GetTextureManager() const { return nullptr; }
    virtual ILightManager* GetLightManager() const { return nullptr; }
    virtual IParticleManager* GetParticleManager() const { return nullptr; }
    // A reserved query; every world answers 0.
    virtual int32_t GetReservedValue() const { return 0; }
    // A text of the world server's message base; empty in the base and for
    // a text the message base lacks.
    virtual std::string GetServerMessage(const char* section, const char* key) const {
        (void)section;
        (void)key;
        return {};
    }
    // The map-object manager's instance of the key, or null.
    virtual CGameObject* FindObject(int32_t key);
    // The client stores the position and files the object anew; nothing in
    // the base.
    virtual void MoveObject(CObject3D* object, const CVector& position) {
        (void)object;
        (void)position;
    }
    // What the client parts of objects reach through their world: the
    // terrain's light table and the rising hit-point numbers. None in the base.
    virtual ITerrainLights* GetTerrainLights() const { return nullptr; }
    virtual void ShowFlyingHitPoints(int32_t key, float amount, int32_t kind) {
        (void)key;
        (void)amount;
        (void)kind;
    }
    // The client's walkable surfaces follow an object whose shape changed (a
    // lever that moved); nothing in the base.
    virtual void RefreshWalkableSurfaces(CMapObject* object) { (void)object; }
    // The terrain's fog factor at a point: 255 (clear) in the base.
    virtual uint8_t GetFogFactor(const CVector& point) {
        (void)point;
        return 255;
    }
    // The terrain and object triangles under a shadow quad, projected along
    // the light, with texture coordinates of the quad (two floats a vertex);
    // the arrays are emptied first. Nothing in the base.
    virtual void CollectDecalGeometry(const CVector& direction, const CVector& centre, float radius,
                                      const CVector (&quad)[4], CAlignedArray<CVector>& vertices,
                                      CAlignedArray<float>& texCoords, CAlignedArray<uint16_t>& indices,
                                      int32_t flags, bool withoutBase) {
        (void)direction, (void)centre, (void)radius, (void)quad, (void)flags, (void)withoutBase;
        vertices.SetSize(0);
        texCoords.SetSize(0);
        indices.SetSize(0);
    }
    // Footprints and blood prints of units: the id of the new print, negative
    // when none was made. None in the base.
    virtual int32_t AddFootprint(float x, float y, float width, float length, float angle, int32_t kind,
                                 float intensity, bool visible, int32_t previous) {
        (void)x, (void)y, (void)width, (void)length, (void)angle, (void)kind, (void)intensity, (void)visible,
            (void)previous;
        return -1;
    }
    // Hidden footprints near a point become visible: those within the
    // factor times the print's own reveal factor. None in the base.
    virtual void RevealFootprints(float x, float y, float factor) { (void)x, (void)y, (void)factor; }
    virtual void AddBloodPrint(float x, float y, float size, float length, int32_t kind, int32_t splash) {
        (void)x, (void)y, (void)size, (void)length, (void)kind, (void)splash;
    }
    // The ground kind of the terrain at a point (8 outside the map).
    virtual int32_t GetTileMaterial(float x, float y) {
        (void)x, (void)y;
        return 8;
    }
    // The client's lightning bolts; none in the base.
    virtual ILightningBolts* GetLightningBolts() const { return nullptr; }
    // A scorch mark on the ground: half sizes along and across, the angle of
    // "along" and the opacity. None in the base.
    virtual void AddFirePrint(float x, float y, float halfX, float halfY, float angle, float opacity) {
        (void)x, (void)y, (void)halfX, (void)halfY, (void)angle, (void)opacity;
    }
    // Shakes the camera from a source point.
    virtual void ShakeCamera(const CVector& source, float range, float strength, float time) {
        (void)source, (void)range, (void)strength, (void)time;
    }

    // Objects only a client shows (an arrow in flight, the birds): a key of
    // their own (-1 when the world makes none), filing one with the world's
    // objects, and taking it out again. A world that is no client's files
    // none (false).
    virtual int32_t TakeClientKey() { return -1; }
    virtual bool AddClientObject(CMapObject* object) {
        (void)object;
        return false;
    }
    virtual void RemoveClientObject(int32_t key) { (void)key; }
    // A new display of the cells a visibility effect marks, with one
    // reference for the caller; none in the base.
    virtual IVisibilityDisplay* MakeVisibilityDisplay() { return nullptr; }

    // The object of the key when it is a unit (class id 80), else null.
    CMapObject* GetUnit(int32_t key);

    // Clock.
    float GetHour() const;
    void GetTimeOfDay(float& hour, float& scale) const;
    int IsNight() const;
    // 1 from 0:00 to 8:00, 0 from 8:00 to 20:00, rising from 0 to 1 after 20:00.
    float GetNightFactor() const;

    void SetWind(const CVector& direction, float strength);
    const CVector& GetWindDirection() const { return m_windDirection; }
    float GetWindStrength() const { return m_windStrength; }

    int32_t GetTick() const { return m_tick; }
    void AdvanceTick() { ++m_tick; }
    // Puts the clock back or forward to a saved tick (a restored zone goes on
    // from the tick it was saved at).
    void SetTick(int32_t tick) { m_tick = tick; }
    int32_t GetFrame() const { return m_frame; }
    void AdvanceFrame() { ++m_frame; }
    bool IsPaused() const { return m_paused != 0; }
    void SetPaused(bool paused) { m_paused = paused ? 1 : 0; }
    CWaterLevels& GetWaterLevels() { return m_waterLevels; }
    // The in-process source of new player connections.
    CWorldMessageSink* GetLocalConnections() const { return m_localConnections.get(); }

    // The world client holds a figure library (one reference).
    void SetFigureLibrary(IFigureLibrary* library);
    // The derived world's side-part factory (one reference); Done deletes it.
    void SetSpecificManager(CBaseManager* manager);
    // The unit classes the map-object manager makes units with (the units
    // subsystem's; unit_classes.h); none until a derived world gives them.
    void SetUnitClasses(IUnitClasses* classes) { m_unitClasses = classes; }
    IUnitClasses* GetUnitClasses() const { return m_unitClasses; }

    // Every unit of the map-object manager that takes part in player relations.
    void ForEachUnit(const std::function<void(IRelationUnit&)>& visit) override;

protected:
    // Deletes a manager the world owns whatever its count, and forgets it.
    template <class T>
    static void DeleteManager(T*& manager) {
        if (!manager) return;
        manager->SetRefCount(manager->GetRefCount() - 1);
        delete manager;
        manager = nullptr;
    }

private:

    float m_timeOffset = 0.0f;
    float m_timeRate = 0.0f;
    CVector m_windDirection;
    float m_windStrength = 0.0f;
    IFigureLibrary* m_figureLibrary = nullptr;
    CBaseManager* m_figureManager = nullptr;
    IFigureManager* m_figureServices = nullptr;
    CMapObjectManager* m_mapObjectManager = nullptr;
    CBaseManager* m_specificManager = nullptr;
    CEffectManager* m_effectManager = nullptr;
    CSpellManager* m_spellManager = nullptr;
    CSpellConstructor* m_spellConstructor = nullptr;
    CItemManager* m_itemManager = nullptr;
    CItemConstructor* m_itemConstructor = nullptr;
    IUnitClasses* m_unitClasses = nullptr;
    std::unique_ptr<CWorldMessageSink> m_localConnections;
    int32_t m_tick = 0;
    int32_t m_frame = 0;
    uint8_t m_paused = 0;
    CWaterLevels m_waterLevels;
};

// The world's generator for what its objects only show or play, else (no
// world, or one without its own) the game's shared sequence.
CRandom& ShowRandomOf(CWorld* world);

// Writes each object as byte 1, key, type code and tag word (4 bytes each),
// then its own Write; a byte 0 ends the list.
void WriteObjectList(const std::vector<CGameObject*>& objects, CStream& stream);
