// The client world's lifecycle, its lighting tables, heights and the small
// services other subsystems call.
#include "client/world_client.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "client/client_message_sink.h"
#include "client/client_settings.h"
#include "core/client_specific_manager.h"
#include "core/ini_file.h"
#include "core/instance_iterator.h"
#include "core/text_manager.h"
#include "gfx/graphics_managers.h"
#include "gfx/light.h"
#include "gfx/material.h"
#include "gfx/texture.h"
#include "gfx/texture_manager.h"
#include "gfx/visualizator.h"
#include "models/figure_library.h"
#include "party/player.h"
#include "party/player_manager.h"
#include "platform/paths.h"
#include "server/access_facades.h"
#include "units/unit.h"
#include "units/unit_classes.h"
#include "world/map_object_manager.h"
#include "world/world_effects.h"
#include "world/world_settings.h"

namespace {

constexpr float kColourScale = 0.003921569f;  // 1 / 255
constexpr size_t kPickCandidates = 400;
constexpr int32_t kInitialGridCells = 4;
// The seed of the sequence the client's objects draw what they show from.
constexpr uint32_t kShowSeed = 0x5EEDC11Eu;
// The particle manager's statistics line, kept under its class name.
constexpr const char* kParticleManagerName = "CParticleManager";

// The makers are shared by all client worlds and built on first use. Replacing them affects only
// members made afterwards, in MakeMembers or AttachDevice.
SWorldClientMakers& Makers() {
    static SWorldClientMakers makers;
    return makers;
}

template <class T>
std::unique_ptr<T> Make(const std::function<std::unique_ptr<T>()>& maker) {
    // An empty maker, or one that returns null, gives a plain T, so a member filled through here
    // is never null.
    std::unique_ptr<T> made = maker ? maker() : nullptr;
    return made ? std::move(made) : std::make_unique<T>();
}

// The link end of the local player: the client end of the player link.
CGameObject* MakeClientLinkEnd() { return new CPlayerClient(nullptr); }

// The hour a lighting key names: its fifth and sixth characters read as a
// decimal number (0 when they are not digits).
int32_t HourOfKey(const std::string& key) {
    if (key.size() <= 4) return 0;
    // With the key "abcd08" the digits are "08" and the hour is 8; base 10 is given so that the
    // leading zero doesn't mean octal. A key of five characters yields its single digit.
    const std::string digits = key.substr(4, 2);
    return static_cast<int32_t>(std::strtol(digits.c_str(), nullptr, 10));
}

template <class Manager>
void ReleaseGlobal(Manager*& global, const std::unique_ptr<Manager>& ours) {
    // The global is cleared only when it points at this world's manager; one that another world
    // installed stays.
    if (ours && global == ours.get()) global = nullptr;
}

} // namespace

SWorldClientSettings& ClientSettings() {
    static SWorldClientSettings settings;
    return settings;
}

void CWorldClient::SeedShowRandom(uint32_t seed) {
    m_showRandom.Reset();
    // A seed of 0 leaves kShowSeed unchanged, the same seed the constructor uses.
    m_showRandom.InitWithSeed(kShowSeed ^ seed);
}

void CWorldClient::SetMakers(SWorldClientMakers makers) { Makers() = std::move(makers); }

const SWorldClientMakers& CWorldClient::GetMakers() { return Makers(); }

CWorldClient::CWorldClient() {
    SetFlags(kInitialFlags);
    m_showRandom.InitWithSeed(kShowSeed);
    // These null forms let callers, and Destroy, use terrain, weather, sound and music without a
    // test before the first Create.
    m_terrain = std::make_unique<IClientTerrain>();
    m_weather = std::make_unique<IClientWeather>();
    m_sound = std::make_unique<IClientSoundManager>();
    m_music = std::make_unique<IClientMusic>();
    m_bridges.Create();
    SetUnitClasses(&UnitClasses());
}

CWorldClient::~CWorldClient() { Destroy(); }

int CWorldClient::Create() {
    // Starting with Destroy makes a second Create begin from an empty world instead of leaking the
    // first one's members.
    Destroy();
    // 1-2. The base managers, paths and time; the textures folder.
    CWorld::Init();
    // The player manager must stand before MakeMembers, which creates the local player through it.
    // The reference taken here is this world's own.
    m_playerManager = new CPlayerManager;
    m_playerManager->AddRef();
    m_playerManager->Attach(this);
    // The effect manager is fetched after CWorld::Init, which sets up the base managers; Destroy
    // takes it away again before CWorld::Done.
    m_effects.UseManager(GetEffectManager());
    m_texturesPath = GetWorkPath() + "textures\\";
    // 3. The lighting of the start-up scene.
    LoadLights(kStartupLights);
    // 4-13. The members.
    MakeMembers();
    // 14. Shadows as the settings ask.
    SetFlags(WorldSettings().shadowQuality >= 1 ? (GetFlags() | kDrawShadows) : (GetFlags() & ~kDrawShadows));
    // 15. Spells live until the client lets them go.
    if (CSpellManager* spells = GetSpellManager()) {
        CInstanceIterator walk;
        for (CGameObject* spell = walk.First(spells); spell; spell = walk.Next()) {
            // Each spell gets one reference, noted in m_heldItemsAndSpells so that
            // ReleaseItemsAndSpells gives back exactly what was taken.
            spell->AddRef();
            m_heldItemsAndSpells.push_back(spell);
        }
    }
    // 16-19.
    m_pickCandidates.reserve(kPickCandidates);
    // Client keys restart with each Create, after Destroy has released the objects of the previous
    // run.
    m_nextClientKey = kFirstClientKey;
    m_lightMode = 0;
    m_combatState = 0;
    m_grid.Resize(kInitialGridCells, kInitialGridCells);
    m_segmentCount = 0;
    m_relightCountdown = 0;
    return 1;
}

// Builds the members in order of need: the part factory and the managers come before the local
// player, and the terrain is created only once the graphics managers exist. It expects the base
// world to be initialised, since it uses the resources path.
void CWorldClient::MakeMembers() {
    const SWorldClientMakers& makers = Makers();
    m_sound = Make(makers.sound);
    m_texts = std::make_unique<CTextManager>();
    m_terrain = Make(makers.terrain);
    m_terrain->Reset();
    m_prints = Make(makers.prints);
    m_lightingSet = kDefaultLightingSet;

    // The side parts of the client's objects, and the graphics resources.
    CClientSpecificManager::RegisterPartFactory(CClientSpecificManager::kPlayerPart, &MakeClientLinkEnd);
    // The factory for the player's link end is registered before this manager exists, and both
    // come before CreatePlayer below, so that the new player can get its link.
    SetSpecificManager(new CClientSpecificManager);
    GetSpecificManager()->Attach(this);
    m_textures = std::make_unique<CTextureManager>();
    m_textures->SetSettings(ClientSettings().textures);
    m_textures->Attach(this);
    m_materials = std::make_unique<CMaterialManager>();
    m_materials->SetResourcesPath(GetResourcesPath());
    m_materials->Attach(this);
    m_lights = std::make_unique<CLightManager>();
    m_lights->Attach(this);
    // The first world to get here supplies the global managers; a later one keeps its own beside
    // them. ReleaseMembers undoes this only for the pointers that are ours.
    if (!g_TextureManager) g_TextureManager = m_textures.get();
    if (!g_MaterialManager) g_MaterialManager = m_materials.get();
    if (!g_LightManager) g_LightManager = m_lights.get();
    m_particles = Make(makers.particles);

    // The local player, whose link end applies the server's packets here.
    if (CPlayerManager* players = GetPlayerManager()) m_player = players->CreatePlayer();
    // The link tells the server every tick where the camera looks, so that
    // the server sends the objects around it. Without a camera the view is
    // centred where the server last placed it, as the drawing's is.
    if (m_player)
        m_player->SetViewPointSource([this](float& x, float& y) {
            // The camera is handed a copy, so m_viewCentre itself keeps its value. The callback
            // captures this world, so the player must not call it after the world is gone; Destroy
            // releases the player first.
            CVector centre = m_viewCentre;
            CameraOrNull().GetViewCenter(centre);
            x = centre.x;
            y = centre.y;
            return true;
        });
    // The link end keeps a plain pointer to this world until Destroy sets it back to null.
    if (CPlayerClient* link = GetPlayerClient()) link->SetWorld(this);
    m_sink = std::make_unique<CClientMessageSink>();

    m_terrain->Create();
    m_sound->Create();
    m_texts->Create();
    m_texts->AddSource(GetResourcesPath() + "texts.res");
    m_texts->AddSource(GetResourcesPath() + "textsLmp.res");
    m_lightning = Make(makers.lightning);
    m_fog = Make(makers.fog);
    m_music = Make(makers.music);
    m_music->Create();
    m_weather = Make(makers.weather);
    m_weather->Create();
    // Create began with Destroy, which also took down the bridges the constructor had made, so
    // they are made again here.
    m_bridges.Create();
}

void CWorldClient::AttachDevice(CD3DDevice* device) {
    // The texture manager exists only between Create and Destroy, so a device attached outside
    // that time doesn't reach it.
    if (m_textures) m_textures->SetDevice(device);
    const SWorldClientMakers& makers = Makers();
    // The sky is made once; a later attachment keeps it and its texture.
    if (!m_skyRecord) m_skyRecord = Make(makers.sky);
    // Unlike the sky, the hit points are made anew at each attachment; the old object is deleted,
    // and any texture must be attached to the new one.
    m_hitPoints = Make(makers.hitPoints);
    SetFigureLibrary(new CFigureLibrary(device, GetResourcesPath()));
}

// Takes the world down from its users to its resources: what follows or draws objects, then the
// objects, then the player, the base world and the managers. It may run repeatedly or before any
// Create, since pointers are tested or cleared and the null forms return at the end.
void CWorldClient::Destroy() {
    // 1-2. What follows objects and draws goes first.
    CameraOrNull().SetCarrier(nullptr);
    if (m_hitPoints) m_hitPoints->Destroy();
    m_hitPoints.reset();
    if (m_skyRecord) m_skyRecord->Destroy();
    m_skyRecord.reset();
    ReleaseExitMarkers();
    m_exits.clear();
    if (m_birds) {
        m_birds->Release();
        m_birds = nullptr;
    }
    // 3-6. Items and spells, prints, weather, surfaces and the registry.
    ReleaseItemsAndSpells();
    m_footPrints.clear();
    m_bloodPrints.clear();
    m_firePrints.clear();
    m_weather->Destroy();
    m_bridges.Destroy();
    ReleaseRegistry();
    std::vector<CMapObject*> objects;
    // The list is swapped out first, so that code reached from a Release finds m_objects already
    // empty rather than changing it under the loop.
    objects.swap(m_objects);
    for (CMapObject* object : objects) object->Release();
    // 7. The local player and the client's sink.
    if (m_player) {
        m_player->ReleaseLink();
        // The link end's pointer to this world is cleared before the player's reference goes, in
        // case someone else still holds the player.
        if (CPlayerClient* link = GetPlayerClient()) link->SetWorld(nullptr);
        m_player->Release();
        m_player = nullptr;
    }
    m_sink.reset();
    // The effects let go of their manager while it still exists; CWorld::Done below ends the base
    // world it came from.
    m_effects.UseManager(nullptr);
    DeleteManager(m_playerManager);
    // 8. The base world.
    CWorld::Done();
    // 9. The members, in the order they go.
    ReleaseMembers();
    m_visibleUnits.clear();
    // Pending state is cleared too, so that the next Create doesn't inherit a ready signal or a
    // broken link.
    m_readyDue = false;
    m_linkBroken = false;
}

void CWorldClient::ReleaseMembers() {
    if (m_lightning) m_lightning->Destroy();
    m_lightning.reset();
    if (m_fog) m_fog->Destroy();
    m_fog.reset();
    if (m_particles) m_particles->Destroy();
    m_particles.reset();
    // Terrain, music and sound are called without a test because they hold at least a null form at
    // all times; the other members are empty before Create.
    m_terrain->Destroy();
    // The globals are cleared before the managers behind them are destroyed, so that none is left
    // pointing at freed memory.
    ReleaseGlobal(g_LightManager, m_lights);
    ReleaseGlobal(g_MaterialManager, m_materials);
    ReleaseGlobal(g_TextureManager, m_textures);
    if (m_lights) m_lights->Destroy();
    m_lights.reset();
    if (m_materials) m_materials->Destroy();
    m_materials.reset();
    if (m_textures) m_textures->Destroy();
    m_textures.reset();
    m_music->Destroy();
    m_sound->Destroy();
    if (m_texts) m_texts->Destroy();
    m_texts.reset();
    // The null forms stand in again until the next Create.
    m_terrain = std::make_unique<IClientTerrain>();
    m_music = std::make_unique<IClientMusic>();
    m_sound = std::make_unique<IClientSoundManager>();
    m_weather = std::make_unique<IClientWeather>();
}

IClientCamera& CWorldClient::CameraOrNull() { return m_camera ? *m_camera : m_noCamera; }
IClientInterface& CWorldClient::InterfaceOrNull() { return m_interface ? *m_interface : m_noInterface; }

// ---------------------------------------------------------------- lighting

int CWorldClient::LoadLights(const std::string& fileName) {
    // The name carries the zone's lighting set in lower case; the file is
    // found whatever the letter case of its name in the work folder.
    const std::string gamePath = GetWorkPath() + "config\\" + fileName;
    platform::PathResolver folder(".");
    const std::optional<std::filesystem::path> found = folder.Resolve(gamePath);
    // When no name matches in any letter case, the path is tried as built.
    CIniFile ini(found ? found->string() : gamePath);
    struct {
        const char* section;
        LightTable& table;
    } sections[] = {{"sunlight", m_sunlight}, {"ambient", m_ambient}, {"sky", m_sky}};
    for (auto& [section, table] : sections) {
        std::vector<std::string> keys;
        ini.GetKeys(section, keys);
        // Each section starts from hour 0. If its first key names hour 6, hours 1 to 5 are blended
        // from whatever the table already holds at hour 0.
        int32_t previous = 0;
        for (const std::string& key : keys) {
            const int32_t hour = HourOfKey(key);
            std::vector<int32_t> values;
            ini.GetIntList(section, key.c_str(), values);
            // A key beyond the day or without three numbers names no hour.
            if (hour < 0 || hour >= kHoursPerDay || values.size() < 3) continue;
            SLightColour& at = table[static_cast<size_t>(hour)];
            // The file's numbers run from 0 to 255: 255 becomes 1.0 and 128 about 0.502. Larger
            // numbers are not cut off here.
            at = {static_cast<float>(values[0]) * kColourScale, static_cast<float>(values[1]) * kColourScale,
                  static_cast<float>(values[2]) * kColourScale, 1.0f};
            const SLightColour& from = table[static_cast<size_t>(previous)];
            // Hours between two keys are blended in a straight line: with red 0.2 at hour 6 and
            // 0.6 at hour 10, hour 8 has f = 0.5 and gets 0.4. Keys are expected in rising order;
            // one that doesn't rise sets its own hour and fills no gap. Hours after the last key
            // keep their former colours.
            for (int32_t k = previous + 1; k < hour; ++k) {
                const float f = static_cast<float>(k - previous) / static_cast<float>(hour - previous);
                table[static_cast<size_t>(k)] = {from.r + (at.r - from.r) * f, from.g + (at.g - from.g) * f,
                                                 from.b + (at.b - from.b) * f, 1.0f};
            }
            previous = hour;
        }
    }
    return 1;
}

void CWorldClient::DisableStatistics(int32_t bit) {
    m_statistics &= ~bit;
    if (!m_removeOverlay) return;
    // Only a single bit matches a case. A mask of several bits is cleared from m_statistics above,
    // but removes no overlay lines.
    switch (bit) {
    case kFrameRateStatistics: m_removeOverlay("FPS"); break;
    case kGeometryStatistics:
        m_removeOverlay("triangles submitted");
        m_removeOverlay("vertices submitted");
        break;
    case kManagerStatistics:
        for (const std::string& key : GetManagerStatisticsKeys()) m_removeOverlay(key);
        break;
    case kWorldStatistics:
        m_removeOverlay("Last Event");
        m_removeOverlay("World Time");
        break;
    default: break;
    }
}

std::vector<std::string> CWorldClient::GetManagerStatisticsKeys() const {
    std::vector<std::string> keys;
    // A manager that doesn't exist yields no key, while the particle line is listed regardless.
    const CGameObject* managers[] = {GetFigureManager(), GetMapObjectManager(), m_textures.get(), m_lights.get()};
    for (const CGameObject* manager : managers)
        if (manager) keys.emplace_back(manager->GetClassName());
    keys.emplace_back(kParticleManagerName);
    return keys;
}

// ---------------------------------------------------------------- services

CTexture* CWorldClient::CreateTexture(int32_t kind) {
    // The result is null without a texture manager, and also when the registered instance is not a
    // CTexture.
    return m_textures ? dynamic_cast<CTexture*>(m_textures->RegisterInstant(kind, -1)) : nullptr;
}

CMaterial* CWorldClient::CreateMaterial(int32_t kind) {
    return m_materials ? m_materials->CreateMaterial(kind) : nullptr;
}

void CWorldClient::HoldItemsAndSpells() {
    CBaseManager* managers[] = {GetItemManager(), GetSpellManager()};
    for (CBaseManager* manager : managers) {
        if (!manager) continue;
        CInstanceIterator walk;
        for (CGameObject* instance = walk.First(manager); instance; instance = walk.Next()) {
            // An instance already held, such as a spell from Create, gets a second reference and a
            // second place in the list, so that each entry still matches one Release.
            instance->AddRef();
            m_heldItemsAndSpells.push_back(instance);
        }
    }
}

void CWorldClient::ReleaseItemsAndSpells() {
    // Only the references taken here are dropped.
    std::vector<CGameObject*> held;
    // Swapping first leaves the member empty before any Release runs, so no reference can be
    // dropped twice.
    held.swap(m_heldItemsAndSpells);
    for (CGameObject* instance : held) instance->Release();
    // DestroyAll comes after our references are gone, and needs the managers alive; that is why
    // Destroy calls this before CWorld::Done.
    CBaseManager* managers[] = {GetItemManager(), GetSpellManager()};
    for (CBaseManager* manager : managers)
        if (manager) manager->DestroyAll();
}

void CWorldClient::SetWind(const CVector& direction, float force) {
    // The base world, the terrain and the weather each keep their own wind, so a change has to go
    // through here to reach all three.
    CWorld::SetWind(direction, force);
    m_terrain->SetWind(direction, force);
    m_weather->SetWind(direction, force);
}

// Packs the unit's move mode and the surroundings into one mask, with at most one bit from each
// group. Mode 0 in an unlisted lighting set, by day, not underground and without rain or snow
// gives 0x8 + 0x80 + 0x200 + 0x2000 = 0x2288.
uint32_t CWorldClient::GetAckContext(const CUnit& unit) const {
    static constexpr uint32_t kModeBits[] = {0x8, 0x4, 0x2, 0x1};
    uint32_t mask = 0;
    const int32_t mode = unit.GetMoveMode();
    // The test guards the table: a mode outside 0 to 3 adds no bit.
    if (mode >= 0 && mode <= 3) mask |= kModeBits[mode];
    if (m_lightingSet == "rozuv") mask |= 0x10;
    else if (m_lightingSet == "zozid") mask |= 0x20;
    else if (m_lightingSet == "vovarudir") mask |= 0x40;
    mask |= IsNight() ? 0x100 : 0x80;
    mask |= m_lightMode == kUndergroundLight ? 0x400 : 0x200;
    const int32_t weather = m_weather->GetKind();
    mask |= weather == IClientWeather::kRain ? 0x800 : weather == IClientWeather::kSnow ? 0x1000 : 0x2000;
    return mask;
}

// ---------------------------------------------------------------- heights

float CWorldClient::GetGroundHeight(float x, float y) {
    // Coordinates are held between 0 and the size less one: on a terrain 256 wide, 300 becomes 255
    // and -5 becomes 0. The inner max keeps the limit at 0 for an empty terrain, and a NaN fails
    // the comparison and also becomes 0.
    const float right = std::max(m_terrain->GetWidth() - 1.0f, 0.0f);
    const float bottom = std::max(m_terrain->GetHeight() - 1.0f, 0.0f);
    x = x > 0.0f ? std::min(x, right) : 0.0f;
    y = y > 0.0f ? std::min(y, bottom) : 0.0f;
    return m_terrain->GetGroundHeight(x, y, 0);
}

float CWorldClient::GetSurfaceHeight(float x, float y) {
    float ground = 0.0f, depth = 0.0f;
    // Here x and y go to the terrain as given, without the limits GetGroundHeight applies.
    m_terrain->GetGroundAndDepth(x, y, ground, depth);
    return ground + depth;
}

float CWorldClient::GetFloorHeight(float x, float y) {
    // The bridges receive the ground height along with the point and decide the result;
    // GetFloorSurfaceHeight does the same from ground plus depth.
    return m_bridges.GetHeight(CVector(x, y, 0.0f), GetGroundHeight(x, y));
}

float CWorldClient::GetFloorSurfaceHeight(float x, float y) {
    return m_bridges.GetHeight(CVector(x, y, 0.0f), GetSurfaceHeight(x, y));
}

float CWorldClient::GetLineOfSight(const CVector& from, const CVector& to) {
    // The answer comes from the server side's access, not from this world's terrain or bridges.
    return CServerAccess::GetLineOfSight(from, to);
}

// ---------------------------------------------------------------- managers

CBaseManager* CWorldClient::GetMaterialManager() const { return m_materials.get(); }
CBaseManager* CWorldClient::GetTextureManager() const { return m_textures.get(); }
ILightManager* CWorldClient::GetLightManager() const { return m_lights.get(); }
IParticleManager* CWorldClient::GetParticleManager() const {
    // The particle manager belongs to m_particles, so the pointer is null before Create and must
    // not be kept past Destroy.
    return m_particles ? m_particles->GetManager() : nullptr;
}

void CWorldClient::TrimTextureCache() {
    if (m_textures) m_textures->TrimCache();
}

void CWorldClient::RelightBloodPrints() {
    CLight* sun = GetD3DVisualizator().GetLight();
    // The sun's intensity is taken once, at the origin, and serves as the lowest level for all
    // prints; without a sun that is 0.
    const float base = sun ? sun->GetIntensity(CVector()) : 0.0f;
    std::vector<CLight*> lights;
    if (m_lights) {
        CInstanceIterator walk;
        for (CGameObject* object = walk.First(m_lights.get()); object; object = walk.Next()) {
            auto* light = dynamic_cast<CLight*>(object);
            // The sun is left out because the base level already holds it. Collecting the lights
            // once spares a walk through the manager for every print.
            if (light && light != sun && !(light->GetFlags() & ILight::kSwitchedOff)) lights.push_back(light);
        }
    }
    for (const std::unique_ptr<IBloodPrint>& print : m_bloodPrints) {
        const float x = print->GetX(), y = print->GetY();
        float level = base;
        for (CLight* light : lights) {
            const CVector& at = light->GetPosition();
            const float dx = at.x - x, dy = at.y - y;
            // Reach is measured on the ground plane with squared distances, which needs no square
            // root; height plays no part until the intensity itself.
            if (dx * dx + dy * dy > light->GetSquaredRange()) continue;
            const CVector point(x, y, m_terrain->GetGroundHeight(x, y, 0));
            // The strongest light wins and lights are not added up: a base of 0.3 with lamps of
            // 0.5 and 0.4 gives 0.5.
            level = std::max(level, light->GetIntensity(point));
        }
        // Clamping first keeps a level above 1 from spilling into the next colour channel. A level
        // of 0.5 rounds from 127.5 to 128, giving the opaque grey 0xFF808080.
        const auto v = static_cast<uint32_t>(std::lround(std::clamp(level, 0.0f, 1.0f) * 255.0f));
        print->SetColour(0xFF000000u | v << 16 | v << 8 | v);
    }
}
