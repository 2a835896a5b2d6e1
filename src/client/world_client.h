#pragma once
// The client half of the world: the copy of the zone that the player sees,
// built from what the world server sends over the local player's link. It
// keeps every object the server describes (units, map objects, effects) with
// its own objects beside them, files them in a grid of 16-unit cells, steps
// them once per client tick, lays the walkable surfaces of buildings and
// levers over the ground, and holds the lighting of each hour of the day.
// Its members that other subsystems build (terrain, sound, music, fog,
// particles, lightning, weather, sky, floating hit points, interface root,
// camera) are reached through world_client_parts.h.
//
// Lifecycle: constructed empty, Create (members made, no zone), AttachDevice
// (drawing possible), zones come and go through the link, Destroy.
// world_client.cpp: lifecycle, lighting, heights and small services;
// world_client_segment.cpp: the tick and the object registry;
// world_client_link.cpp: the message channels and what the packets apply.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "client/bridge_manager.h"
#include "client/client_object_grid.h"
#include "client/frame_device.h"
#include "client/world_client_parts.h"
#include "core/projected_mesh_builder.h"
#include "core/random.h"
#include "core/zone_exit.h"
#include "net/player_link.h"
#include "platform/surface_types.h"
#include "units/unit_player.h"
#include "units/unit_state_record.h"
#include "world/world.h"
#include "world/world_effects_client.h"

class CClientMessageSink;
class CD3DDevice;
class IParticle;
class CEffectMoshka;
class CLightManager;
class CMaterial;
class CMaterialManager;
class CMessageChannel;
class CObject3D;
class CPartyMember;
class CPlayer;
class CTextManager;
class CTexture;
class CTextureManager;
class CTransformLibrary;
class CUnit;
class CWorldMessageSink;

// A colour of the lighting tables: red, green, blue and alpha, 0 .. 1.
struct SLightColour {
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
    bool operator==(const SLightColour&) const = default;
    // The colour as an opaque 0xAARRGGBB, each channel rounded.
    uint32_t ToArgb() const;
};

// The lighting of one moment of the day: where the fog starts, the sun's
// direction (from the sun down), and the sun, ambient and sky colours.
struct SDayLight {
    float fogStart = 0.0f;
    CVector sunDirection;
    SLightColour sun, ambient, sky;
};

// What the last frame drew and may be picked: the object's class id and key
// and its screen rectangle.
struct SPickRecord {
    int32_t classId = 0;
    int32_t key = 0;
    platform::Rect rect;
};

class CWorldClient : public CWorld, public IClientLinkWorld, public IUnitWorld {
public:
    static constexpr int32_t kClassId = 7;
    // Switches of the flags word.
    static constexpr uint32_t kCameraSwitch = 0x08;
    static constexpr uint32_t kRecordingPath = 0x10;
    static constexpr uint32_t kPlayingPath = 0x20;
    static constexpr uint32_t kDrawStatic = 0x40;
    static constexpr uint32_t kDrawUnits = 0x80;
    static constexpr uint32_t kDrawTerrain = 0x100;
    static constexpr uint32_t kDrawShadows = 0x200;
    static constexpr uint32_t kDrawBlended = 0x400;
    static constexpr uint32_t kReservedSwitch = 0x800;
    static constexpr uint32_t kDrawSky = 0x1000;
    static constexpr uint32_t kDrawHitPoints = 0x2000;
    static constexpr uint32_t kInitialFlags =
        kDrawStatic | kDrawUnits | kDrawTerrain | kDrawBlended | kReservedSwitch | kDrawSky | kDrawHitPoints;
    // Bits of the statistics flags.
    static constexpr int32_t kFrameRateStatistics = 1;
    static constexpr int32_t kGeometryStatistics = 2;
    static constexpr int32_t kManagerStatistics = 4;
    static constexpr int32_t kWorldStatistics = 8;
    static constexpr int32_t kInitialStatistics = kFrameRateStatistics | kGeometryStatistics | kWorldStatistics;
    // Keys of the client's own objects count down from here; the server's
    // are positive.
    static constexpr int32_t kFirstClientKey = -100000;
    static constexpr int32_t kHoursPerDay = 24;
    // The light mode of caves, and the combat state of a fight.
    static constexpr int32_t kUndergroundLight = 1;
    static constexpr int32_t kCombat = 2;
    // Object flags the client reads and sets.
    static constexpr uint32_t kRemoved = 0x1;
    static constexpr uint32_t kSelected = 0x10;
    static constexpr uint32_t kHighlighted = 0x100;
    static constexpr uint32_t kSeenBySide = 0x400000;
    // The main screens that change what a new unit or a removal does.
    static constexpr int32_t kBattleScreen = 1;
    static constexpr int32_t kBriefingScreen = 3;
    // The registration class of humans, whose named units are listed apart.
    static constexpr int32_t kHumanClass = 50;
    static constexpr int32_t kLeverClassId = 93;
    static constexpr const char* kDefaultLightingSet = "ziredu";
    static constexpr const char* kStartupLights = "LightsRozuv.ini";
    // The lighting set of a zone the zone list does not know.
    static constexpr const char* kUnlistedLightingSet = "rozuv";
    // The sky textures in the open (a turning dome) and below ground.
    static constexpr const char* kOpenSky = "Sky00";
    static constexpr const char* kCaveSky = "Sky01";
    static constexpr const char* kLinkErrorText =
        "CWorldClient::Segment().\nDisconnecting client due to packet parsing error.\n";

    using LightTable = std::array<SLightColour, kHoursPerDay>;

    CWorldClient();
    ~CWorldClient() override;

    // The client's objects draw what they show from a sequence of their own.
    CRandom* GetShowRandom() override { return &m_showRandom; }
    // Starts the show generator anew from the program's seed (a seeded run
    // then repeats what the client chooses to show and play).
    void SeedShowRandom(uint32_t seed);

    // Makers of the members other subsystems build (an empty maker: the
    // member's null form). Create takes the makers installed at that time.
    static void SetMakers(SWorldClientMakers makers);
    static const SWorldClientMakers& GetMakers();

    // ---- lifecycle (world_client.cpp)
    int Create() override;
    void Destroy() override;
    // Gives the texture manager the started device and makes what draws
    // through it: the sky, the floating hit points and the figure library.
    void AttachDevice(CD3DDevice* device);
    int Segment() override;
    const char* GetClassName() const override { return "CWorldClient"; }
    int32_t GetClassId() const override { return kClassId; }

    // The program's interface root and camera (not owned; null: none).
    void SetInterface(IClientInterface* root) { m_interface = root; }
    void SetCamera(IClientCamera* camera) { m_camera = camera; }
    // Whether the game flow plays a multiplayer game.
    void SetMultiplayerQuery(std::function<bool()> query) { m_multiplayer = std::move(query); }
    // Whether the frame drawing gives the objects their time update; until it
    // does, the segment gives it to the stepped objects.
    void SetObjectsAnimatedByDrawing(bool on) { m_animatedByDrawing = on; }

    // Fills the sunlight, ambient and sky tables from a lighting file of the
    // "config" folder; 1.
    int LoadLights(const std::string& fileName);
    const LightTable& GetSunlightTable() const { return m_sunlight; }
    const LightTable& GetAmbientTable() const { return m_ambient; }
    const LightTable& GetSkyTable() const { return m_sky; }
    LightTable& SunlightTable() { return m_sunlight; }
    const std::string& GetLightingSet() const { return m_lightingSet; }
    void SetLightingSet(const std::string& name) { m_lightingSet = name; }

    // Statistics lines: enabling sets the bit; disabling clears it and takes
    // its lines off the on-screen overlay.
    void EnableStatistics(int32_t bit) { m_statistics |= bit; }
    void DisableStatistics(int32_t bit);
    int32_t GetStatisticsFlags() const { return m_statistics; }
    void SetOverlayRemover(std::function<void(const std::string&)> remover) { m_removeOverlay = std::move(remover); }
    // The overlay lines of the managers' statistics: their class names.
    std::vector<std::string> GetManagerStatisticsKeys() const;

    // A key for an object only the client makes.
    int32_t TakeClientKey() override { return m_nextClientKey--; }
    // The client's own objects that effects show (arrows, birds), filed and
    // taken out like every object; their visibility displays are fogs.
    bool AddClientObject(CMapObject* object) override { return AddObject(object) != 0; }
    void RemoveClientObject(int32_t key) override { RemoveObject(key); }
    IVisibilityDisplay* MakeVisibilityDisplay() override { return m_fog ? m_fog->MakeDisplay() : nullptr; }
    // A new texture or material of a kind; null without the manager.
    CTexture* CreateTexture(int32_t kind);
    CMaterial* CreateMaterial(int32_t kind);
    // One reference on every item and spell, dropped again (and the
    // managers' instances destroyed) by ReleaseItemsAndSpells.
    void HoldItemsAndSpells();
    void ReleaseItemsAndSpells();

    // ---- heights
    float GetGroundHeight(float x, float y) override;
    float GetSurfaceHeight(float x, float y) override;
    float GetFloorHeight(float x, float y) override;
    float GetFloorSurfaceHeight(float x, float y) override;
    // The client keeps no AI map: this machine's world server, which holds
    // the zone the client shows, answers.
    float GetLineOfSight(const CVector& from, const CVector& to) override;
    std::string GetTexturePath() const override { return m_texturesPath; }

    // ---- managers
    CBaseManager* GetMaterialManager() const override;
    CBaseManager* GetTextureManager() const override;
    ILightManager* GetLightManager() const override;
    // The terrain's table of dynamic lights, which the lights of torches,
    // map objects and effects join so that they light the ground.
    ITerrainLights* GetTerrainLights() const override { return m_terrain->GetTerrainLights(); }
    IParticleManager* GetParticleManager() const override;
    CTextManager* GetTextManager() const { return m_texts.get(); }

    // ---- the tick and the registry (world_client_segment.cpp)
    // Files an object: in the object list (one reference), the segment list
    // when it asks to be stepped, the walkable surfaces of its walkable parts,
    // its grid cell and the named units. 1, also for an object already held.
    int AddObject(CMapObject* object);
    // The walkable surfaces of a held building or lever, laid again.
    void UpdateObjectSurfaces(CMapObject* object);
    // The figures, part flags, animation and skins of an object the server
    // announces; false when its figures cannot be set up.
    bool GiveObjectItsLook(CMapObject& object, const SObjectCreation& header);
    // Empties the registry for a new zone or link; the client's own objects
    // (keys 0 or below) stay listed, in no cell.
    void ResetZoneObjects();
    // Releases every effect.
    void ClearEffects();
    void MoveInObjectGrid(CWorldObject* object, const CVector& position);
    // Every object of the grid whose box comes within the radius of the
    // point in x and y (no reference taken).
    void FindObjectsInRadius(const CVector& point, float radius, std::vector<CWorldObject*>& out);
    // The object joins the segment list; false when it is listed already.
    bool AddSteppedObject(CMapObject* object);
    // Frees the shadows of objects whose category now casts none.
    void DropDisabledShadows();
    // Whether a screen point picks the record's object: by its parts'
    // rectangles (precise) or its whole rectangle.
    bool PickHitPrecise(const SPickRecord& record, int32_t x, int32_t y);
    bool PickHitRect(const SPickRecord& record, int32_t x, int32_t y);

    // ---- picking (world_client_picking.cpp), over the pick list the last
    // frame's object drawing left
    // Appends the record of an object drawn this frame and not hidden; false
    // for any other.
    bool AddPickRecord(CObject3D* object, std::vector<SPickRecord>& list);
    // Whether record a's object comes before b's under the mouse: a living
    // one before a dead one, then the nearer along the transform's depth row.
    // False when either object is gone.
    bool ComparePickOrder(const SPickRecord& a, const SPickRecord& b, const CMatrix& worldToScreen) const;
    // The object under a screen point: by its whole screen rectangle
    // (PickAt) or by the rectangles of its drawn parts (PickPreciseAt); null
    // for none. Each query refills the candidates and leaves the cursor on
    // its answer.
    CMapObject* PickAt(int32_t x, int32_t y);
    CMapObject* PickPreciseAt(int32_t x, int32_t y);
    // The unit under a point: precisely (PickUnitAt), or failing that by the
    // whole rectangles (PickUnitNear).
    CUnit* PickUnitAt(int32_t x, int32_t y);
    CUnit* PickUnitNear(int32_t x, int32_t y);
    // Appends the objects of the pick list one of whose drawn parts meets
    // the screen rectangle (a dragged frame).
    void CollectObjectsInRect(const platform::Rect& rect, std::vector<CMapObject*>& out);
    // The camera's focus moves to the point; 1.
    int FocusCameraAt(const CVector& point);
    // The living unit the link lists as visible, nearest to the reference in
    // x and y, that counts the reference's side as an enemy; null for none.
    CUnit* FindNearestVisibleUnit(const CUnit* reference);
    const std::vector<SPickRecord>& GetPickCandidates() const { return m_pickCandidates; }

    // ---- selection
    void Select(CObject3D* object);
    // Null deselects everything.
    void Deselect(CObject3D* object);
    const std::vector<int32_t>& GetSelection() const { return m_selection; }

    // The circumstances of a unit's acknowledgements as a mask: its movement
    // mode, the island, night or day, the zone's kind and the weather.
    uint32_t GetAckContext(const CUnit& unit) const;

    // ---- message channels (world_client_link.cpp)
    // Single player: a new queue pair whose far end waits at the server's
    // local accept point.
    void ConnectLocal(CWorldMessageSink& server);
    // Replay of a recorded link; false (no channel) when the file does not open.
    bool ConnectFile(const std::filesystem::path& file);
    // Multiplayer: the channel to the session's host; false without one.
    bool ConnectNetwork(CMessageChannel* channel);
    void Disconnect();
    // Whether zone packets come from another machine (a network link), whose
    // map names must stay inside the maps folder.
    void SetZonesFromNetwork(bool on) { m_zonesFromNetwork = on; }
    bool AreZonesFromNetwork() const { return m_zonesFromNetwork; }
    bool HasIncoming();
    int32_t CountIncoming();
    bool IsLoggedIn() const;
    bool IsLinkLost() const;
    void RequestPause(bool on);
    CPlayerClient* GetPlayerClient() const;
    CPlayer* GetLocalPlayer() const { return m_player; }
    // The manager of the local player; Create makes it, Destroy takes it
    // down before the world's managers.
    CPlayerManager* GetPlayerManager() const override { return m_playerManager; }
    // What the program hears of the link: the server's zone changes, each
    // zone loaded, each party received, and the text of a link broken by a
    // packet that did not parse (TraceWarning when none is set).
    void SetZoneRequestHandler(std::function<void(const std::string&, int32_t)> handler) {
        m_zoneRequest = std::move(handler);
    }
    void SetZoneLoadedHandler(std::function<void()> handler) { m_zoneLoaded = std::move(handler); }
    // In a multiplayer game: the key of the player's hero each time it joins
    // the local player, -1 each time it leaves it (the session tells the
    // other machines which unit is the player's).
    void SetCurrentUnitHandler(std::function<void(int32_t)> handler) { m_currentUnit = std::move(handler); }
    // The track a script of the server makes the music play (its name
    // without folder or extension).
    void SetMusicTrackHandler(std::function<void(const std::string&)> handler) {
        m_musicTrack = std::move(handler);
    }
    // Keeps the party where the session stores it: called when the party
    // arrives from the server and before it goes back to it.
    void SetPartyStoreHandler(std::function<void()> handler) { m_storeParty = std::move(handler); }
    void SetLinkErrorHandler(std::function<void(const std::string&)> handler) { m_linkError = std::move(handler); }
    // A zone another machine named whose files this machine lacks ends the
    // link: the handler hears the zone's name (as the zone list names it)
    // instead of the link error (TraceWarning when none is set).
    void SetZoneMissingHandler(std::function<void(const std::string&)> handler) {
        m_zoneMissing = std::move(handler);
    }

    // ---- IClientLinkWorld
    bool LoadZone(CMemoryStream& block) override;
    bool ReadStaticObjects(CMemoryStream& block) override { return ApplyItemsAndSpells(block); }
    const std::string& GetZoneName() const override { return m_zoneName; }
    // The view centres on the point (the camera's focus moves there).
    void SetViewCentre(const CVector& centre) override;
    void SetCameraView(float distance, float pitch) override { CameraOrNull().SetView(distance, pitch); }
    void RecallCameraShortcut(int32_t slot) override { CameraOrNull().RecallShortcut(slot); }
    void SetCameraAngle(float angle) override { CameraOrNull().SetAngle(angle); }
    void SetMainScreen(int32_t screen, int32_t value) override;
    void ForwardKey(int32_t) override {}
    void RequestZone(const std::string& name, int32_t value) override;
    // The interface's active screen hears the unit's notice (and has the unit speak it).
    void UnitNotice(int32_t unitKey, int32_t kind) override { InterfaceOrNull().UnitNotice(unitKey, kind); }
    void InterfaceCommand(const std::string& text) override;
    bool CreateObject(const SObjectCreation& header, CMemoryStream& state) override;
    bool UpdateObject(int32_t key, CMemoryStream& state) override;
    // Takes the object of the key out of the registry (flagged removed);
    // only walkable surfaces go for a key no object has.
    bool RemoveObject(int32_t key) override;
    std::vector<int32_t> GetOwnUnits() override;
    void OnUnitsChanged(CGameObject* unit) override;
    int32_t GetUnitLevel(int32_t key) override;
    void ShowFlyingNumber(int32_t key, int32_t amount, int32_t kind) override;
    void SetVisibleUnits(const std::vector<int32_t>& keys, bool paused, int32_t alert) override;
    bool IsSelected(int32_t key) override;
    bool IsHighlighted(int32_t key) override;
    void Select(int32_t key) override;
    void SetHighlight(int32_t key, bool on) override;
    void ClearSelection() override { Deselect(nullptr); }
    void SetWeather(int32_t kind, int32_t duration) override;
    void SetTime(float hour, float scale) override;
    // The world's wind, then the terrain's and the weather's.
    void SetWind(const CVector& direction, float force) override;
    bool ReadWater(CStream& levels) override;
    // The value of the server's last script event.
    void SetServerValue(int32_t value) override { m_serverValue = value; }
    int32_t GetServerValue() const { return m_serverValue; }
    // A track named with a folder or a drive is refused: the name comes from
    // the network and may only pick one of the music folder's tracks.
    void PlayMusic(const std::string& track) override;
    bool ShowUnitAction(int32_t kind, int32_t flag, float x, float y, int32_t actor, CMemoryStream& in) override;
    void UnitPing(int32_t) override {}
    bool ReadDefinitions(CMemoryStream& block) override { return ReadItemsAndSpells(block); }
    // Items handed to the local player (their definitions came just before):
    // the player keeps them and the interface is told.
    void ObjectsReceived(int32_t counter, int32_t flag, const std::vector<int32_t>& ids) override;
    void DropObject(int32_t id) override;
    void DropAllObjects() override;
    // The refill value (charges) of the client's copy of an item; a changed
    // item is noted by the local player.
    void SetItemValue(int32_t id, int32_t value, bool changed) override;
    void CameraLookAt(const CVector& from, const CVector& to, bool fixed) override {
        CameraOrNull().LookFrom(from, to, fixed);
    }
    // The party member of the unit loses the weapon at the index.
    void RemoveWeapon(int32_t unitId, int32_t index) override;
    void HeroLost() override { InterfaceOrNull().GameOver(); }
    bool CreateEffect(int32_t key, int32_t classId, CMemoryStream& state) override;
    bool UpdateEffect(int32_t key, CMemoryStream& state) override;
    bool RemoveEffect(int32_t key) override;
    void PartyReceived(bool full) override;
    void PartyReturning() override;
    void QuestNotify(const std::string& name, float value) override {
        SetQuestState(name, value);
        InterfaceOrNull().QuestNote(name, value);
    }
    bool IsMultiplayer() override { return m_multiplayer && m_multiplayer(); }
    void OnOwnUnit(int32_t unitId) override;

    // ---- IUnitWorld
    IUnitPlayer* FindSavedPlayer(int32_t) override { return nullptr; }
    // The local player, when the unit names it.
    IUnitPlayer* FindReplicatedPlayer(int32_t id) override;
    bool AcceptsDeadPosition(const CVector&) override { return true; }
    void UncoverAround(const CVector& point, float radius) override;

    // ---- the interface's hero scenes (world_client_preview.cpp)
    // A client unit for each hero, under the hero's unit key, standing still
    // in the hero's model, scale and parameters, with its weapons (the first
    // in hand), quick items and armour (every piece with `everyItem`, else
    // those not worn on the head). The first hero whose unit cannot be made
    // ends the list; answers how many were made.
    int32_t BuildPreviewFigure(const std::vector<CPartyMember*>& heroes, bool everyItem);

    // ---- ground queries, decals and prints (world_client_ground.cpp)
    // The point of the ground that shows at a screen pixel: with walkable
    // surfaces (ScreenToTerrain) or the bare ground (ScreenToGround); the
    // zero vector without a world-to-screen transform.
    CVector ScreenToTerrain(int32_t x, int32_t y);
    CVector ScreenToGround(int32_t x, int32_t y);
    // The matrix stacks whose camera stack holds the world-to-screen
    // transform: the device's, unless others are given (null: the device's).
    void SetScreenStacks(CTransformLibrary* stacks) { m_screenStacks = stacks; }
    // Whether a frame has left the world-to-screen transform the screen
    // queries need.
    bool HasScreenTransform() const;
    // The triangles of the ground and, when asked, of the walkable surfaces
    // under a projected image, clipped to it: the terrain is left out when
    // asked and the centre stands on a walkable surface.
    void CollectDecalGeometry(const CVector& direction, const CVector& centre, float size,
                              const CProjectedMeshBuilder::ProjectorMatrix& projector,
                              CAlignedArray<CVertexBlock4>& positions, CAlignedArray<CTexCoord>& texCoords,
                              CAlignedArray<uint16_t>& indices, bool skipTerrainOnSurface, bool withSurfaces);
    // The shadows' form: the quad's corners 0, 1 and 3 span the image.
    void CollectDecalGeometry(const CVector& direction, const CVector& centre, float radius,
                              const CVector (&quad)[4], CAlignedArray<CVector>& vertices,
                              CAlignedArray<float>& texCoords, CAlignedArray<uint16_t>& indices, int32_t flags,
                              bool withoutBase) override;
    // Prints, with the parameters of the ground under them.
    void AddBloodPrint(float x, float y, float halfSize, float targetHalfSize, int32_t atlasBits,
                       int32_t flag) override;
    // The variant of the fresh blood pool the foot stepped into, else -1.
    int32_t AddFootPrint(float x, float y, float halfX, float halfY, float angle, uint32_t atlasBits, float reveal,
                         bool visible, int32_t variant);
    int32_t AddFootprint(float x, float y, float width, float length, float angle, int32_t kind, float intensity,
                         bool visible, int32_t previous) override {
        return AddFootPrint(x, y, width, length, angle, static_cast<uint32_t>(kind), intensity, visible, previous);
    }
    void AddFirePrint(float x, float y, float halfX, float halfY, float angle, float opacity) override;
    ILightningBolts* GetLightningBolts() const override { return m_lightning ? m_lightning->Bolts() : nullptr; }
    // Hidden footprints within factor x their reveal factor of the point show.
    void RevealFootprints(float x, float y, float factor) override;
    // The print kinds and the prints database (the null form until made).
    IClientPrints& Prints() { return *m_prints; }
    uint8_t GetFogFactor(const CVector& point) override;
    int32_t GetTileMaterial(float x, float y) override { return m_terrain->GetTileMaterial(x, y); }
    void ShakeCamera(const CVector& source, float range, float strength, float time) override {
        CameraOrNull().Shake(source, range, strength, time);
    }
    // The sun's colour at the current hour, 0 .. 1.
    SLightColour GetSunColour() const;

    // ---- zone exits and quest states (world_client_exits.cpp)
    // The particle type of an exit's marker of rising sparkles.
    static constexpr int32_t kExitMarkerType = 0x2038;
    // The first exit region (not named "none") that holds the ground point;
    // its index goes to the out pointer when one is given.
    bool FindZoneExit(float x, float y, int32_t* index) const;
    // The centre of the exit's rectangle; the origin for an unknown index.
    CVector GetExitCentre(int32_t index) const;
    // True when the list holds a living unit and every living unit stands in
    // the exit; the out list takes the living entries that stand in it.
    bool GetUnitsInExit(const std::vector<int32_t>& units, int32_t index, std::vector<int32_t>& out);
    // One marker per real exit, grown to full size, then tinted.
    void BuildExitMarkers();
    // Tints the markers of the exits whose "z." variable is 1.
    void UpdateExitMarkers();
    // The objects named after the variable's second dot take the value as
    // their quest state; 2 on a dot-free name starts the birds.
    void SetQuestState(const std::string& variable, float value);
    // "q." + the current zone + "." + the object's name.
    std::string MakeQuestVariableName(const std::string& objectName) const;
    // Every named object takes the state its variable holds (0 without one).
    void ApplyQuestStates();
    void SetZoneExits(std::vector<CZoneExit> exits) { m_exits = std::move(exits); }
    const std::vector<CZoneExit>& GetZoneExits() const { return m_exits; }
    const std::vector<IParticle*>& GetExitMarkers() const { return m_exitMarkers; }
    CEffectMoshka* GetBirds() const { return m_birds; }

    // ---- bulk data of a zone (world_client_zone.cpp)
    // The body (256 pixels) and weapon (128 pixels) skins of every look of
    // a human the records list, composed and loaded into the texture cache;
    // then the figures of the full records.
    void ComposeUnitSkins(const std::vector<CUnitStateRecord>& figures,
                          const std::vector<CUnitShortStateRecord>& skins);
    // Builds the shared figure of each look into the figure library.
    void PrepareUnitFigures(const std::vector<CUnitStateRecord>& figures);
    // The layer pictures of a record's body or weapon skin, bottom first.
    static std::vector<std::string> SkinLayers(bool body, const CUnitShortStateRecord& record);
    // The item and spell instances of a stream, held until the next zone:
    // whole manager tables (ApplyItemsAndSpells) or the server's definition
    // entries (ReadItemsAndSpells; false as soon as the stream fails).
    bool ApplyItemsAndSpells(CMemoryStream& stream);
    bool ReadItemsAndSpells(CMemoryStream& stream);
    // An instance whose key the server gave to one of another class leaves
    // the client's hold and the manager; other holders keep it.
    void LetGoOfReplacedInstance(CBaseManager& manager, CGameObject& instance);
    // Removes each object of the list by its key; the list's length.
    int32_t RemoveObjects(const std::vector<CMapObject*>& objects);

    // ---- the frame (world_client_frame.cpp)
    // Draws one frame of the world: the day light brought to the hour, the
    // camera's transform, then sky, ground, objects, water, the blended
    // effects and the floating numbers. 1.
    int Draw();

    // ---- the object pass (world_client_draw.cpp)
    // The device the frame's passes set states on (null: none, the null form).
    void SetFrameDevice(IFrameDevice* device);
    IFrameDevice& GetFrameDevice() { return *m_frameDevice; }
    // The millisecond clock the frame reads (null: the system's).
    void SetDrawClock(std::function<uint32_t()> clock) { m_drawClock = std::move(clock); }
    // Draws the objects within 100 units of the view's centre and rebuilds
    // the pick list; 0 without a zone's ground.
    int DrawObjects();
    // Sorts one object into the render lists (units wait for the deferred
    // pass unless unitsNow; named humans only in the named pass); 1 when it
    // went on the relight list.
    int32_t CollectObject(CMapObject* object, const CMatrix& view, uint32_t now, bool unitsNow, bool namedPass);
    // A pick record for an object drawn this frame and not hidden; 1 when added.
    int AddPickRecord(CMapObject* object);

    // ---- day light (world_client_daylight.cpp)
    // The lighting at an hour of the day (0 <= hour < 24) from the tables;
    // below ground the light stands still at hour 0's.
    static SDayLight ComputeDayLight(float hour, bool underground, const LightTable& sunlight,
                                     const LightTable& ambient, const LightTable& sky, float fogDay, float fogNight);
    // Brings the lighting up to the world's hour: the exit markers' tint,
    // the current colours, the sky's light and, once per game hour (and at
    // once after a zone load), the ground's lighting. 1 when it relit the
    // ground, else 0.
    int UpdateDayLight();
    const SDayLight& GetDayLight() const { return m_dayLight; }
    float GetLastLitHour() const { return m_lastLitHour; }
    // The next update relights the ground.
    void ForgetLastLitHour() { m_lastLitHour = -1.0f; }

    // ---- CWorld services of the client parts
    void MoveObject(CObject3D* object, const CVector& position) override;
    void RefreshWalkableSurfaces(CMapObject* object) override { UpdateObjectSurfaces(object); }
    void ShowFlyingHitPoints(int32_t key, float amount, int32_t kind) override;

    // ---- state
    const std::vector<CMapObject*>& GetObjects() const { return m_objects; }
    CMapObject* FindHeldObject(int32_t key) const;
    // The last frame's transform from the world to the screen (its rows give
    // x, y, depth and w).
    CMatrix GetWorldToScreen() const;
    const std::list<CMapObject*>& GetSteppedObjects() const { return m_stepped; }
    const std::vector<CMapObject*>& GetNamedUnits() const { return m_namedUnits; }
    CClientObjectGrid& GetObjectGrid() { return m_grid; }
    CBridgeManager& GetBridges() { return m_bridges; }
    std::vector<SPickRecord>& PickList() { return m_pickList; }
    std::vector<std::unique_ptr<IFootPrint>>& FootPrints() { return m_footPrints; }
    std::vector<std::unique_ptr<IBloodPrint>>& BloodPrints() { return m_bloodPrints; }
    std::vector<std::unique_ptr<IGroundPrint>>& FirePrints() { return m_firePrints; }
    const CClientEffectTable& GetEffects() const { return m_effects; }
    int32_t GetSegmentCount() const { return m_segmentCount; }
    int32_t GetCombatState() const { return m_combatState; }
    int32_t GetLightMode() const { return m_lightMode; }
    void SetLightMode(int32_t mode) { m_lightMode = mode; }
    int32_t GetRelightCountdown() const { return m_relightCountdown; }
    int32_t GetZoneLoads() const { return m_zoneLoads; }
    // How many main screens the server has named for the local player (its
    // kind stays with the player until a zone description clears it).
    int32_t GetScreensNamed() const { return m_screensNamed; }
    const CVector& GetViewCentre() const { return m_viewCentre; }
    float GetTickFraction() const { return m_tickFraction; }
    void SetTickFraction(float fraction) { m_tickFraction = fraction; }
    // The client time: the tick count and the part of the tick elapsed.
    float GetClientTime() const { return static_cast<float>(GetTick()) + m_tickFraction; }
    IClientTerrain& Terrain() { return *m_terrain; }
    IClientWeather& Weather() { return *m_weather; }
    IClientSoundManager& Sound() { return *m_sound; }
    IClientMusic& Music() { return *m_music; }

protected:
    // Drops the least recently used textures beyond the texture memory's budget.
    virtual void TrimTextureCache();

private:
    CRandom m_showRandom;  // see GetShowRandom
    // world_client.cpp
    IClientCamera& CameraOrNull();
    CVector ScreenToHeight(int32_t x, int32_t y, bool withSurfaces);
    // The stacks given to the screen queries, else the renderer's or the
    // device's (null: none).
    CTransformLibrary* GetScreenStacks() const;
    IClientInterface& InterfaceOrNull();
    void MakeMembers();
    void ReleaseMembers();
    void RelightBloodPrints();
    // world_client_draw.cpp
    uint32_t DrawClock() const;
    // The blood, foot and fire prints on the ground, after the units.
    void DrawPrints(IFrameDevice& device);
    void DrawSelectionMarkers(IFrameDevice& device);
    // world_client_picking.cpp
    template <class Hit>
    CMapObject* Pick(int32_t x, int32_t y, Hit hit);
    CUnit* NextUnitCandidate();
    // world_client_exits.cpp
    float GetPartyVariable(const std::string& name) const;
    void ReleaseExitMarkers();
    // world_client_segment.cpp
    void StepObjects();
    void AnimateObjects();
    void StepPrints();
    void AddWalkableSurfaces(CMapObject& object);
    void ReleaseRegistry();
    void ForgetSteppedObject(int32_t key);
    // Steps the object from the next tick on when it is of those that step
    // (a named object), until its step says it has settled.
    void StepWhenAsked(CMapObject& object);
    // world_client_link.cpp
    void InstallChannel(CMessageChannel* channel);
    CMessageChannel* GetChannel() const;
    void ReportLinkError();

    // Keys and statistics.
    int32_t m_nextClientKey = kFirstClientKey;
    int32_t m_statistics = kInitialStatistics;
    // The registry: every object (one reference each), the stepped ones in
    // the order they came with their keys, the named units (one reference
    // each), the pick list and candidates, the grid.
    std::vector<CMapObject*> m_objects;
    std::list<CMapObject*> m_stepped;
    std::unordered_map<int32_t, std::list<CMapObject*>::iterator> m_steppedKeys;
    int32_t m_highestSteppedKey = 0;
    std::vector<CMapObject*> m_stepScratch;
    std::vector<CMapObject*> m_namedUnits;
    std::vector<SPickRecord> m_pickList;
    std::vector<SPickRecord> m_pickCandidates;
    size_t m_pickCursor = 0;
    CClientObjectGrid m_grid;
    // The window the last radius search visited (columns and rows).
    int32_t m_windowColumn0 = 0, m_windowRow0 = 0, m_windowColumn1 = -1, m_windowRow1 = -1;
    // Members.
    std::unique_ptr<IClientTerrain> m_terrain;
    std::string m_lightingSet;
    std::unique_ptr<CMaterialManager> m_materials;
    std::unique_ptr<CTextureManager> m_textures;
    std::unique_ptr<CLightManager> m_lights;
    std::unique_ptr<IClientParticles> m_particles;
    std::unique_ptr<IClientLightning> m_lightning;
    std::unique_ptr<IClientVisibilityFog> m_fog;
    std::unique_ptr<IClientMusic> m_music;
    std::unique_ptr<IClientSky> m_skyRecord;
    CEffectMoshka* m_birds = nullptr;
    // The zone's exits as the zone packet gave them, and the marker of each
    // (null for "none" and without particles), one reference each.
    std::vector<CZoneExit> m_exits;
    std::vector<IParticle*> m_exitMarkers;
    std::unique_ptr<IClientHitPoints> m_hitPoints;
    std::vector<std::unique_ptr<IFootPrint>> m_footPrints;
    std::unique_ptr<IClientPrints> m_prints;
    // The decal builder of this world and the stacks of the screen queries.
    CProjectedMeshBuilder m_decals;
    CTransformLibrary* m_screenStacks = nullptr;
    IFrameDevice m_noFrameDevice;
    IFrameDevice* m_frameDevice = &m_noFrameDevice;
    std::function<uint32_t()> m_drawClock;
    std::vector<CMapObject*> m_deferredScratch;
    std::vector<std::unique_ptr<IBloodPrint>> m_bloodPrints;
    std::vector<std::unique_ptr<IGroundPrint>> m_firePrints;
    int32_t m_relightCountdown = 0;
    std::unique_ptr<CClientMessageSink> m_sink;
    std::unique_ptr<IClientSoundManager> m_sound;
    std::unique_ptr<CTextManager> m_texts;
    CBridgeManager m_bridges;
    CPlayer* m_player = nullptr;
    // The server's counter value of the last items handed over.
    int32_t m_objectCounter = 0;
    CPlayerManager* m_playerManager = nullptr;
    IClientCamera* m_camera = nullptr;
    IClientInterface* m_interface = nullptr;
    std::string m_texturesPath;
    LightTable m_sunlight{};
    LightTable m_ambient{};
    LightTable m_sky{};
    SDayLight m_dayLight;
    float m_lastLitHour = -1.0f;
    int32_t m_lightMode = 0;
    int32_t m_combatState = 0;
    int32_t m_segmentCount = 0;
    float m_tickFraction = 0.0f;
    std::unique_ptr<IClientWeather> m_weather;
    std::vector<int32_t> m_selection;
    // The items and spells held until ReleaseItemsAndSpells.
    std::vector<CGameObject*> m_heldItemsAndSpells;
    // The effects the server announced, made in this world's effect manager.
    CClientEffectTable m_effects;
    // Null forms of the members that are not owned.
    IClientCamera m_noCamera;
    IClientInterface m_noInterface;
    // What the link brought and what the program hears of it.
    std::string m_zoneName;
    CVector m_viewCentre;
    std::vector<int32_t> m_visibleUnits;
    bool m_readyDue = false;
    bool m_linkBroken = false;
    bool m_zonesFromNetwork = false;
    int32_t m_zoneLoads = 0;
    int32_t m_screensNamed = 0;
    bool m_animatedByDrawing = false;
    std::function<bool()> m_multiplayer;
    std::function<void(const std::string&)> m_removeOverlay;
    std::function<void(const std::string&, int32_t)> m_zoneRequest;
    std::function<void()> m_zoneLoaded;
    std::function<void(int32_t)> m_currentUnit;
    std::function<void(const std::string&)> m_musicTrack;
    int32_t m_serverValue = 0;
    std::function<void()> m_storeParty;
    std::function<void(const std::string&)> m_linkError;
    std::function<void(const std::string&)> m_zoneMissing;
    // The zone a network link named that could not be loaded here, until
    // the broken link is reported.
    std::string m_missingZone;
};
