// The client world's message channels and what the server's packets apply to
// it through the local player's link.
#include <cmath>
#include <cstdio>

#include "ai/unit_path.h"
#include "audio/movie_player.h"
#include "client/client_message_sink.h"
#include "client/client_settings.h"
#include "client/world_client.h"
#include "core/errors.h"
#include "core/text_compare.h"
#include "gfx/client_services.h"
#include "gfx/texture_manager.h"
#include "net/message_channel.h"
#include "net/update_stream.h"
#include "party/player.h"
#include "rpg/item.h"
#include "rpg/item_manager.h"
#include "platform/paths.h"
#include "rpg/unit_database.h"
#include "server/access_facades.h"
#include "units/unit.h"
#include "units/unit_client.h"
#include "units/unit_specific.h"
#include "world/map_object.h"
#include "world/map_object_manager.h"
#include "world/object3d_client.h"
#include "world/water_levels.h"
#include "world/world_settings.h"
#include "world/zone_list.h"

namespace {

// Names and counts of the zone description are bounded all the same.
constexpr int32_t kMaxZoneName = 4096;
constexpr int32_t kMaxExits = 1024;
// The ticks a ground relighting period is counted in, in milliseconds.
constexpr int32_t kRelightTickLength = 66;
// An object whose animations only its owner chooses, never the client.
constexpr uint32_t kNoClientAnimationChoice = 0x10000000;
// The attack kind of the units that throw with a sling.
constexpr int32_t kSlingAttackKind = 5;
// The marsh wisps glow: motes of this particle type follow the creature, at
// this share of the effect's own size.
constexpr const char* kGlowingModel = "unmowi";
constexpr int32_t kCreatureGlow = 0x204d;
constexpr float kCreatureGlowScale = 0.05f;

// Whether a zone file name from another machine would leave the maps
// folder: rooted, with a drive letter, or climbing out through "..".
bool LeavesMapsFolder(const std::string& name) {
    if (name.empty()) return false;
    if (name[0] == '/' || name[0] == '\\' || (name.size() > 1 && name[1] == ':')) return true;
    for (size_t start = 0; start <= name.size();) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos) end = name.size();
        if (end - start == 2 && name.compare(start, 2, "..") == 0) return true;
        start = end + 1;
    }
    return false;
}

// The unit's path report of kind 3 carries no movement order.
constexpr int32_t kReportWithoutOrder = 3;

// Order marks: the dotted path and the two markers where an order points.
constexpr int32_t kPathMarksType = 0x2039;
constexpr int32_t kTargetMarkGreen = 0x203a;
constexpr int32_t kTargetMarkRed = 0x203b;
// The stand-in that walks a reported order for its path marks: a unit, at
// half a unit a tick, turning at once; the marks cover every tick its path
// takes.
constexpr int32_t kOrderWalkerKind = 50;
constexpr float kOrderWalkerSpeed = 0.5f;
constexpr float kOrderWalkerTurn = 10000000000.0f;
constexpr float kPathMarkTicks = 1000000.0f;

// The path marks' colour word of a report kind: a move green (1), an action
// grey (0), an attack orange (2).
float PathMarkColour(int32_t kind) {
    switch (kind) {
    case 0: return 1.0f;
    case 2: return 2.0f;
    default: return 0.0f;
    }
}

} // namespace

// ---------------------------------------------------------------- channels

CPlayerClient* CWorldClient::GetPlayerClient() const {
    return m_player ? dynamic_cast<CPlayerClient*>(m_player->GetLinkEnd()) : nullptr;
}

CMessageChannel* CWorldClient::GetChannel() const { return m_player ? m_player->GetChannel() : nullptr; }

void CWorldClient::InstallChannel(CMessageChannel* channel) {
    CPlayerClient* link = GetPlayerClient();
    if (!m_player || !link) return;
    m_player->ReleaseLink();
    // A fresh link applies the new connection's packets here.
    link->Create();
    link->SetCredentials(ClientSettings().credentials);
    link->SetWorld(this);
    ResetZoneObjects();
    ClearEffects();
    m_linkBroken = false;
    m_readyDue = false;
    m_player->SetLink(channel);
}

void CWorldClient::ConnectLocal(CWorldMessageSink& server) {
    CRefPtr<CMessageChannel> channel;
    channel.Attach(CQueueChannel::CreatePair(server));
    InstallChannel(channel.Get());
    m_zonesFromNetwork = false;
    // A live game: the server's screens are the player's own again.
    if (CPlayerClient* link = GetPlayerClient()) link->SetReplay(false);
}

bool CWorldClient::ConnectFile(const std::filesystem::path& file) {
    if (m_player) m_player->ReleaseLink();
    CRefPtr<CMessageChannel> channel;
    auto* replay = new CFileChannel;
    channel.Attach(replay);
    if (!replay->Open(file)) return false;
    InstallChannel(channel.Get());
    m_zonesFromNetwork = false;
    return true;
}

bool CWorldClient::ConnectNetwork(CMessageChannel* channel) {
    if (!channel) return false;
    InstallChannel(channel);
    if (CPlayerClient* link = GetPlayerClient()) link->SetReplay(false);
    m_zonesFromNetwork = true;
    return true;
}

void CWorldClient::Disconnect() {
    if (m_player) m_player->ReleaseLink();
}

bool CWorldClient::HasIncoming() {
    if (m_sink) m_sink->Tick();
    CMessageChannel* channel = GetChannel();
    if (!channel) return false;
    channel->Flush();
    return channel->Query() >= 0 && channel->HasMessage();
}

int32_t CWorldClient::CountIncoming() {
    if (m_sink) m_sink->Tick();
    CMessageChannel* channel = GetChannel();
    if (!channel) return 0;
    channel->Flush();
    return channel->Query() >= 0 ? channel->GetPendingCount() : 0;
}

bool CWorldClient::IsLoggedIn() const {
    const CPlayerClient* link = GetPlayerClient();
    return link && link->GetState() >= CPlayerClient::kLoggedIn;
}

bool CWorldClient::IsLinkLost() const {
    if (m_linkBroken) return true;
    const CMessageChannel* channel = GetChannel();
    if (!channel) return false;
    if (channel->Query() < 0) return true;
    // A recording played back has no peer and no login: it is lost when it
    // ends. A live link is lost once it was connected and is no longer, and
    // the peer's last messages are read: a server that sent the zone change
    // lets its end of the link go in its next step, which may come before
    // this client's next read.
    const CPlayerClient* link = GetPlayerClient();
    if (link && link->IsReplay()) return !channel->IsOpen();
    return !channel->IsConnected() && !channel->HasMessage() && IsLoggedIn();
}

void CWorldClient::RequestPause(bool on) {
    if (CPlayerClient* link = GetPlayerClient()) link->SendPause(on);
}

void CWorldClient::ReportLinkError() {
    // A packet that does not parse ends the link, never the program.
    m_linkBroken = true;
    const CPlayerClient* link = GetPlayerClient();
    const std::string detail = link ? link->GetLastError() : std::string();
    if (m_player) m_player->ReleaseLink();
    if (!m_missingZone.empty()) {
        const std::string zone = std::move(m_missingZone);
        m_missingZone.clear();
        if (m_zoneMissing) m_zoneMissing(zone);
        else TraceWarning("Zone \"%s\" named by the server is not in this game's data.\n", zone.c_str());
        return;
    }
    if (m_linkError) m_linkError(kLinkErrorText);
    else TraceWarning("%s%s", kLinkErrorText, detail.c_str());
}


// ---------------------------------------------------------------- zone

namespace {

// A file name without its folders and its extension.
std::string FileStem(const std::string& name) {
    const size_t slash = name.find_last_of("/\\");
    std::string stem = slash == std::string::npos ? name : name.substr(slash + 1);
    const size_t dot = stem.rfind('.');
    if (dot != std::string::npos) stem.resize(dot);
    return stem;
}

// What a player is told of a zone another machine named: the name the zone
// list gives the zone of its object file, else the file's own name.
std::string ZoneTitle(const std::string& objects, const std::string& map) {
    const std::string stem = FileStem(objects.empty() ? map : objects);
    for (int32_t i = 0; i < g_ZoneList.GetZoneCount(); ++i) {
        const SZoneRecord* zone = g_ZoneList.GetZone(i);
        if (SameTextNoCase(objects.empty() ? zone->mapFile : zone->objectFile, stem)) return zone->name;
    }
    return stem;
}

} // namespace


bool CWorldClient::LoadZone(CMemoryStream& block) {
    if (m_player) m_player->ReleaseObjects();
    // Quiet while the zone changes; no fight goes on.
    m_sound->SetSFXVolume(0);
    m_sound->StopAll();
    m_combatState = 0;
    block.Seek(0);
    const int32_t tick = block.ReadInt32();
    std::string map, objects;
    if (!block.IsGood() || !block.ReadSz(map, kMaxZoneName) || !block.ReadSz(objects, kMaxZoneName)) return false;
    // The packet names the zone by its objects' file.
    const std::string zoneName = objects;
    const std::string title = ZoneTitle(objects, map);
    // A zone named by another machine comes from the maps folder and nowhere
    // else; the server of this process may name any file it was given.
    if (m_zonesFromNetwork) {
        if (LeavesMapsFolder(map) || LeavesMapsFolder(objects)) return false;
        for (std::string* file : {&map, &objects})
            if (!file->empty()) *file = platform::JoinGamePath(GetMapsPath(), *file);
    }
    m_zoneName = zoneName;
    // The exits, the kind of zone, then the looks of the zone's units.
    int32_t lightMode = 0;
    std::vector<CZoneExit> exits;
    std::vector<CUnitStateRecord> figures;
    std::vector<CUnitShortStateRecord> skins;
    const int32_t count = block.ReadInt32();
    if (block.IsGood() && count >= 0 && count <= kMaxExits) {
        exits.resize(static_cast<size_t>(count));
        for (CZoneExit& exit : exits)
            if (!exit.Read(block)) break;
        const int32_t cave = block.ReadInt32();
        if (block.IsGood()) lightMode = cave;
    }
    if (!block.IsGood()) exits.clear();
    else CUnitStateRecord::Read(block, figures, skins);
    // The zone's files: the server of this process holds them already, or
    // builds them (its static objects) as the client world's zone. A zone
    // another machine named may be missing from this machine's data: the
    // link ends and the player is told which zone it was.
    if (!CServerAccess::ReloadZoneIfChanged(map, objects) && m_zonesFromNetwork) {
        m_missingZone = title;
        CloseProgressMovie();
        return false;
    }
    ShowProgressMovie(8);

    // Nothing of the previous zone stays.
    m_footPrints.clear();
    m_bloodPrints.clear();
    m_firePrints.clear();
    ReleaseExitMarkers();
    ClearEffects();
    if (m_birds) {
        m_birds->Release();
        m_birds = nullptr;
    }
    ResetZoneObjects();
    ReleaseItemsAndSpells();
    if (m_particles) m_particles->PurgeUnused();
    if (m_player) m_player->SetScreen(0);
    ShowProgressMovie(9);
    // The skins composed for the previous zone go, and the textures no one
    // uses.
    if (m_textures) {
        m_textures->DeleteComposedTextures();
        m_textures->ClearCache();
    }
    ShowProgressMovie(10);

    // The zone's lighting set: its island in the zone list. The zone is the
    // one the local player's party is in; the packet names only the zone's
    // object file, which is the zone's name where a zone has no party yet
    // (and where its objects are named like it).
    const std::string partyZone = m_player ? m_player->GetParty().GetZoneName() : std::string();
    const SZoneRecord* listed = partyZone.empty() ? nullptr : g_ZoneList.FindZone(partyZone);
    if (!listed) listed = g_ZoneList.FindZone(m_zoneName);
    m_lightingSet = platform::ToLowerAscii(listed ? listed->region : std::string(kUnlistedLightingSet));
    const bool underground = lightMode == kUndergroundLight;
    // The zone's ground, from the map pack the server found.
    if (!map.empty() && !m_terrain->LoadMap(CServerAccess::FindZoneFile(map), m_lightingSet, underground)) {
        // Input from the network never ends the program.
        if (m_zonesFromNetwork) {
            m_missingZone = title;
            CloseProgressMovie();
            return false;
        }
        ReportFatalError("Can't load terrain or map file \"%s\".\n", map.c_str());
    }
    SetTick(tick);
    m_lightMode = lightMode;
    // The grid covers the zone; the first resize empties every cell.
    m_grid.Resize(1, 1);
    const auto cells = [](float size) {
        return static_cast<int32_t>(std::lround(size)) / CClientObjectGrid::kCellSize;
    };
    const int32_t columns = cells(m_terrain->GetWidth());
    const int32_t rows = cells(m_terrain->GetHeight());
    m_grid.Resize(columns, rows);
    m_grid.SetUsedSize(columns, rows);
    // The ground's switches: caves always have moving water.
    const SWorldClientSettings& settings = ClientSettings();
    uint32_t switches = m_terrain->GetFlags();
    if (!settings.enableWaterWaves) switches &= ~IClientTerrain::kWaves;
    if (underground) switches |= IClientTerrain::kWaves;
    if (!settings.enableSelfShadowing) switches &= ~IClientTerrain::kSelfShadow;
    m_terrain->SetFlags(switches);
    m_terrain->SetDetailDistances(settings.lod1, settings.lod2);
    m_terrain->SetRelightPeriod(settings.terrainLightingFreq / kRelightTickLength);
    if (m_skyRecord) m_skyRecord->BindTexture(underground ? kCaveSky : kOpenSky, !underground);
    LoadLights(std::string("Lights") + (underground ? "Cave" : "") + m_lightingSet + ".ini");
    m_exits = std::move(exits);
    BuildExitMarkers();
    // The new zone is lit at once.
    ForgetLastLitHour();
    UpdateDayLight();
    // The zone's static objects come from the server of this process, right
    // after the description within the same message.
    if (CPlayerClient* link = GetPlayerClient()) link->AppendIncoming(CServerAccess::GetStaticObjectPacket());
    m_segmentCount = 0;
    ComposeUnitSkins(figures, skins);
    if (settings.defaultWindForce != 0.0f) m_terrain->SetWaveStrength(settings.defaultWindForce);
    ShowProgressMovie(11);
    ++m_zoneLoads;
    m_readyDue = true;
    CloseProgressMovie();
    if (m_zoneLoaded) m_zoneLoaded();
    return true;
}


void CWorldClient::SetMainScreen(int32_t screen, int32_t value) {
    (void)value;
    if (m_player) m_player->SetScreen(screen);
    ++m_screensNamed;
}

void CWorldClient::RequestZone(const std::string& name, int32_t value) {
    if (m_zoneRequest) m_zoneRequest(name, value);
}

void CWorldClient::InterfaceCommand(const std::string& text) { InterfaceOrNull().HandleCommand(text); }

// ---------------------------------------------------------------- objects

bool CWorldClient::CreateObject(const SObjectCreation& header, CMemoryStream& state) {
    CMapObjectManager* manager = GetMapObjectManager();
    if (!manager || header.id <= 0) return false;
    // An object the client holds under the key is made anew from the whole state.
    RemoveObject(header.id);
    CGameObject* made = manager->RegisterInstant(header.classId, header.id);
    auto* object = dynamic_cast<CMapObject*>(made);
    if (!object) {
        if (made) {
            made->AddRef();
            made->Release();
        }
        return false;
    }
    object->AddRef();
    object->SetModelName(header.model);
    object->SetName(header.name);
    if (header.flags & CMapObject::kNamed) object->SetFlags(object->GetFlags() | CMapObject::kNamed);
    object->SetBaseScale(header.scale);
    // A unit keeps the prototype the server names, the one its spoken answers
    // and sounds come from; an index outside the table leaves it none.
    // Its tag word holds the prototype's index too: the skins shared by a
    // prototype are named by it.
    if (auto* unit = dynamic_cast<CUnit*>(object)) {
        const CUnitPrototype* prototype = GetUnitDatabase().GetPrototype(header.prototypeIndex);
        unit->SetPrototype(prototype);
        if (prototype) unit->SetTag(static_cast<uint32_t>(header.prototypeIndex));
    }
    if (!GiveObjectItsLook(*object, header)) {
        object->Release();
        return false;
    }
    object->FlushState();
    const bool read = object->ReadState(0, state) != 0;
    if (read) AddObject(object);
    object->Release();
    return read;
}

bool CWorldClient::GiveObjectItsLook(CMapObject& object, const SObjectCreation& header) {
    // The menus' stones play only what the interface asks of them.
    if (header.model == "unmoco1" || header.model == "unmoco2")
        object.SetFlags(object.GetFlags() | kNoClientAnimationChoice);
    // An object of no model (a trap) is never seen.
    if (header.model.empty() || header.model == "none") return true;
    // A model this client has no figure of is a bad announcement: the link
    // is dropped rather than the loader ending the program.
    if (IFigureLibrary* library = GetFigureLibrary(); library && !library->HasFigure(header.model)) {
        TraceWarning("The server named a model without a figure: %s\n", header.model.c_str());
        return false;
    }
    // The figures of the parts the server names, or of every node of the
    // model's skeleton when it names none.
    if (!object.SetFigures(header.model, header.parts, false)) return false;
    if (header.model == "unmogo") {
        // The model carries every weapon of its kind; the prototype's attack
        // kind keeps the pike or the sling.
        const CUnitPrototype* prototype = GetUnitDatabase().GetPrototype(header.prototypeIndex);
        const bool slinger = prototype && prototype->naturalAttackKind == kSlingAttackKind;
        for (const char* name : {"rh3.axeth00", "rh3.sword00", slinger ? "rh3.pike00" : "sling"})
            if (IFigure* part = object.GetPart(name)) object.RemovePart(part);
    }
    if (header.model == kGlowingModel) {
        // The glow is carried, not held: it lets go of the creature when the
        // creature dies or leaves, and ends with its last mote.
        IParticleManager* particles = GetParticleManager();
        if (IParticle* glow = particles ? particles->CreateParticle(kCreatureGlow) : nullptr) {
            glow->SetCarrier(&object);
            const float own = glow->GetScaleFactor();
            glow->Scale(own != 0.0f ? kCreatureGlowScale / own : kCreatureGlowScale);
        }
    }
    const bool unit = object.GetClassId() == CObject3D::kUnitClassId;
    if (!unit) {
        // Nothing but units moves its parts: the rest is drawn from cached transforms.
        object.SetPartFlags(CObject3D::kStaticFigure);
        object.SetFlags(object.GetFlags() | CObject3D::kStatic);
    }
    auto* part = dynamic_cast<CObject3DClientSpecific*>(object.GetSpecific());
    if (part) part->ApplyMaterials();
    object.SetAnimation(0, header.model);
    object.RewindAnimation();
    if (!part) return true;
    if (header.classId == CObject3D::kHumanTypeCode) {
        // A human wears the skins composed for it at zone load.
        char body[32], weapon[32];
        std::snprintf(body, sizeof body, "mo%dp", header.id);
        std::snprintf(weapon, sizeof weapon, "mo%ds", header.id);
        part->SetTextures(body, weapon);
    } else {
        part->SetTextures(header.texture1, header.texture2 == "none" ? std::string() : header.texture2);
    }
    return true;
}

bool CWorldClient::UpdateObject(int32_t key, CMemoryStream& state) {
    // A change for an object the client let go of (the interface takes
    // objects out of the client world) is passed over.
    CMapObject* object = FindHeldObject(key);
    if (!object) return true;
    if (!object->ReadState(1, state)) return false;
    UpdateObjectSurfaces(object);
    // An object that had settled steps again: a lever eases to the position
    // the server gave it.
    StepWhenAsked(*object);
    return true;
}

void CWorldClient::RemoveWeapon(int32_t unitId, int32_t index) {
    CPartyMember* member = m_player ? m_player->GetParty().FindMember(unitId) : nullptr;
    if (member && index >= 0 && static_cast<size_t>(index) < member->weapons.size())
        member->RemoveWeapon(member->weapons[static_cast<size_t>(index)]);
}

void CWorldClient::ObjectsReceived(int32_t counter, int32_t flag, const std::vector<int32_t>& ids) {
    std::vector<CGameObject*> items;
    CItemManager* manager = GetItemManager();
    for (int32_t id : ids)
        if (CGameObject* item = manager ? manager->FindInstance(id) : nullptr) items.push_back(item);
    const int32_t change = counter - m_objectCounter;
    m_objectCounter = counter;
    if (m_player) m_player->AddObject(items, flag);
    InterfaceOrNull().ItemsReceived(items, change, flag);
}

void CWorldClient::DropObject(int32_t id) {
    if (m_player) m_player->RemoveObject(id);
    InterfaceOrNull().ItemsReceived({}, 0, 0);
}

void CWorldClient::SetItemValue(int32_t id, int32_t value, bool changed) {
    CItemManager* items = GetItemManager();
    auto* item = dynamic_cast<CItem*>(items ? items->FindInstance(id) : nullptr);
    if (!item) return;
    item->SetRefillValue(static_cast<float>(value));
    if (changed && m_player) m_player->NoteChangedItem(item);
}

void CWorldClient::PlayMusic(const std::string& track) {
    if (track.empty() || track.find_first_of("/\\:") != std::string::npos || track.find("..") != std::string::npos)
        return;
    if (m_musicTrack) m_musicTrack(track);
}

void CWorldClient::DropAllObjects() {
    if (m_player) m_player->TakeBackObjects();
    InterfaceOrNull().ItemsReceived({}, 0, 0);
}

void CWorldClient::OnUnitsChanged(CGameObject* unit) {
    // The player tells of a unit as it joins and as it leaves, before or
    // after the unit records its player: the player's own list says which.
    auto* held = dynamic_cast<CUnit*>(unit);
    if (!held) return;
    bool joined = false;
    if (m_player)
        for (CUnit* own : m_player->GetUnits()) joined = joined || own == held;
    if (joined)
        InterfaceOrNull().UnitJoined(unit);
    else
        InterfaceOrNull().UnitLeft(unit);
}

std::vector<int32_t> CWorldClient::GetOwnUnits() {
    std::vector<int32_t> units;
    if (!m_player) return units;
    for (const CPartyMember& member : m_player->GetParty().Members())
        if (member.unitId != -1) units.push_back(member.unitId);
    return units;
}

void CWorldClient::OnOwnUnit(int32_t unitId) {
    // Only the hero of the party's first member is the player's own unit in
    // the session's eyes; the player holds it while it is among its units.
    if (!m_player || !m_currentUnit || !IsMultiplayer()) return;
    const auto& members = m_player->GetParty().Members();
    if (members.empty() || members.front().unitId != unitId) return;
    bool held = false;
    for (CUnit* unit : m_player->GetUnits()) held = held || unit->GetKey() == unitId;
    m_currentUnit(held ? unitId : -1);
}

int32_t CWorldClient::GetUnitLevel(int32_t key) {
    auto* unit = dynamic_cast<CUnit*>(FindHeldObject(key));
    CUnitSpecific* part = unit ? unit->GetUnitSpecific() : nullptr;
    return part ? part->GetLevel() : 1;
}

void CWorldClient::ShowFlyingNumber(int32_t key, int32_t amount, int32_t kind) {
    ShowFlyingHitPoints(key, static_cast<float>(amount), kind);
}

void CWorldClient::ShowFlyingHitPoints(int32_t key, float amount, int32_t kind) {
    // Numbers rise only over units this client holds.
    const CMapObject* object = FindHeldObject(key);
    if (object && object->GetClassId() == CObject3D::kUnitClassId && m_hitPoints) m_hitPoints->Show(key, amount, kind);
}

void CWorldClient::SetVisibleUnits(const std::vector<int32_t>& keys, bool paused, int32_t alert) {
    for (int32_t key : m_visibleUnits)
        if (CMapObject* unit = FindHeldObject(key)) unit->SetFlags(unit->GetFlags() & ~kSeenBySide);
    for (int32_t key : keys)
        if (CMapObject* unit = FindHeldObject(key)) unit->SetFlags(unit->GetFlags() | kSeenBySide);
    m_visibleUnits = keys;
    SetPaused(paused);
    m_combatState = alert;
}

bool CWorldClient::ShowUnitAction(int32_t kind, int32_t flag, float x, float y, int32_t actor, CMemoryStream& in) {
    CUnitPath order;
    if (kind != kReportWithoutOrder) {
        CUpdateStream reader;
        reader.BeginRead(false, in);
        order.Read(reader);
        reader.EndFrame();
        if (!in.IsGood()) return false;
    }
    IParticleManager* particles = GetParticleManager();
    if (!particles) return true;
    // The path the unit will walk, dotted in the colour of the order's kind:
    // a stand-in unit of the client's own walks the reported order at a
    // fixed pace while the marks are made, all in one step.
    IParticle* pathMarks = nullptr;
    if (kind != kReportWithoutOrder) {
        CMapObjectManager* manager = GetMapObjectManager();
        const int32_t key = manager ? TakeClientKey() : -1;
        auto* walker = key != -1 ? dynamic_cast<CUnit*>(manager->RegisterInstant(kOrderWalkerKind, key)) : nullptr;
        if (walker) {
            walker->AddRef();
            CUnitSpecific* part = walker->GetUnitSpecific();
            if (CUnitPath* walked = part ? part->GetMoveOrder() : nullptr) {
                *walked = order;
                walker->StartMoveOrderWithSpeeds(kOrderWalkerSpeed, kOrderWalkerTurn);
                if ((pathMarks = particles->CreateParticle(kPathMarksType))) {
                    pathMarks->SetParameters(PathMarkColour(kind), kPathMarkTicks, 0.0f, 0.0f);
                    pathMarks->SetCarrier(walker);
                    pathMarks->Segment();
                    pathMarks->Detach();
                }
            }
            walker->Release();
        }
    }
    // Where the order points: green when the unit gets there, red when not.
    IParticle* target = particles->CreateParticle(flag == 0 ? kTargetMarkGreen : kTargetMarkRed);
    if (target) target->SetPosition(CVector(x, y, 0.0f));
    // The acting unit keeps its order's marks, letting go of the last order's.
    if (auto* unit = dynamic_cast<CUnit*>(FindHeldObject(actor)))
        if (auto* part = dynamic_cast<CUnitClientSpecific*>(unit->GetUnitSpecific())) part->SetEffects(pathMarks, target);
    return true;
}

// ---------------------------------------------------------------- environment

void CWorldClient::SetWeather(int32_t kind, int32_t duration) { m_weather->Start(kind, static_cast<float>(duration)); }

void CWorldClient::SetTime(float hour, float scale) {
    SetTimeSpeed(scale);
    SetWorldTime(hour);
}

bool CWorldClient::ReadWater(CStream& levels) {
    // The water surfaces of the table are the terrain's materials.
    struct SMaterialWater final : IWaterTerrain {
        explicit SMaterialWater(IClientTerrain& terrain) : m_terrain(terrain) {}
        void SetWaterLevel(int32_t layer, float level) override { m_terrain.SetMaterialLevel(layer, level); }
        IClientTerrain& m_terrain;
    } water(*m_terrain);
    return GetWaterLevels().ReadAndApply(levels, water);
}

// ---------------------------------------------------------------- effects

bool CWorldClient::CreateEffect(int32_t key, int32_t classId, CMemoryStream& state) {
    return m_effects.Create(key, classId, state);
}

bool CWorldClient::UpdateEffect(int32_t key, CMemoryStream& state) { return m_effects.Update(key, state); }

bool CWorldClient::RemoveEffect(int32_t key) { return m_effects.Remove(key); }

void CWorldClient::PartyReceived(bool full) {
    (void)full;
    ApplyQuestStates();
    if (m_storeParty) m_storeParty();
}

void CWorldClient::PartyReturning() {
    if (m_storeParty) m_storeParty();
}

// ---------------------------------------------------------------- units' world

IUnitPlayer* CWorldClient::FindReplicatedPlayer(int32_t id) {
    return m_player && m_player->GetReplicatedPlayerId() == id ? m_player : nullptr;
}

void CWorldClient::UncoverAround(const CVector& point, float radius) {
    if (m_fog) m_fog->UncoverAround(point, radius);
}
