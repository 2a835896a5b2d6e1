// The client world's tick and its registry of objects: the object list, the
// stepped objects, the named units, the grid, the walkable surfaces and the
// selection.
#include <algorithm>
#include <cmath>

#include "client/client_message_sink.h"
#include "client/client_settings.h"
#include "client/world_client.h"
#include "core/instance_iterator.h"
#include "gfx/client_services.h"
#include "models/figure_library.h"
#include "party/player.h"
#include "world/game_state_vars.h"
#include "units/unit.h"
#include "units/unit_specific.h"
#include "world/map_object.h"
#include "world/map_object_manager.h"
#include "world/object3d_client.h"
#include "world/world_effects.h"

namespace {

// The world ticks between two trims of the texture cache.
constexpr int32_t kTrimInterval = 32;
// The segments after a zone load at which the zone has settled (autosave,
// volumes) and at which its music may start.
constexpr int32_t kSettledSegment = 10;
// Segments 1 to 89 release the hold only in combat, segment 90 in either case. Segment 10 takes
// the settling branch instead, so a fight under way then releases it at 11.
constexpr int32_t kMusicSegment = 90;
constexpr const char* kAutosaveCommand = "autosave";

// An object asks to be stepped with flag 0x20000, which units, levers, traps
// and torches always answer.
bool AsksToBeStepped(const CMapObject& object) { return object.IsNamedObject(); }

// The effects an object carries (blood, flashes) let go of it where they
// stand, as their own step does once they see it removed: each holds a
// reference to its carrier, which would keep the object's key taken when the
// server makes the object again under it at once.
void DropCarriedEffects(CMapObject& object) {
    // Walked from a copy, since RemoveEffect changes the object's own list of effects during the
    // loop.
    const std::vector<IParticle*> carried = object.GetCarriedEffects();
    for (IParticle* effect : carried) {
        effect->SetCarrier(nullptr);
        object.RemoveEffect(effect);
    }
}

bool HasWalkableSurfaces(const CMapObject& object) {
    const int32_t id = object.GetClassId();
    return id == CObject3D::kBuildingClassId || id == CWorldClient::kLeverClassId;
}

// Left and top belong to the rectangle, right and bottom do not: with left 10 and right 20, x = 10
// and x = 19 are inside and 20 is outside. A rectangle of no width contains nothing.
bool Contains(const platform::Rect& rect, int32_t x, int32_t y) {
    return x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
}

// Null passes through, so the result of FindHeldObject can be handed in unchecked.
CObject3DSpecific* PartOf(CObject3D* object) { return object ? object->GetSpecific() : nullptr; }

} // namespace

// ---------------------------------------------------------------- the tick

int CWorldClient::Segment() {
    // 1. A zone settles: the interface saves, the volumes apply, the music
    // may start (earlier once a fight begins).
    ++m_segmentCount;
    if (m_segmentCount == kSettledSegment) {
        InterfaceOrNull().HandleCommand(kAutosaveCommand);
        const SWorldClientSettings& settings = ClientSettings();
        m_sound->SetSFXVolume(settings.audioSFX);
        m_sound->SetSpeechVolume(settings.audioSpeech);
        m_sound->SetStreamVolume(settings.audioStreaming);
    } else if (m_segmentCount == kMusicSegment || (m_segmentCount < kMusicSegment && m_combatState == kCombat)) {
        m_music->ReleaseStartHold();
    }
    // 2-3. Terrain, music, sound and fog.
    const bool paused = IsPaused();
    m_terrain->Segment();
    m_music->Segment();
    m_sound->Update();
    if (!paused && m_fog) m_fog->Segment();
    // 4. The sinks' turn; a session pipe takes in what its peer received.
    if (m_sink) m_sink->Tick();
    if (CMessageChannel* channel = GetChannel()) channel->Flush();
    // 5. At most one message from the server, then the link's own step.
    if (m_player) {
        if (!paused) m_player->PurgeChangedItems();
        CPlayerClient* link = GetPlayerClient();
        // Any result but 1 ends the tick here with 0, before the world, the particles and the
        // prints are stepped. With no link or no channel the tick goes on.
        if (link && GetChannel() && link->Receive() != 1) {
            ReportLinkError();
            return 0;
        }
        // The flag outlasts ticks on which the login is not yet through, and is cleared once the
        // message is sent, so each setting of it sends one.
        if (link && m_readyDue && IsLoggedIn()) {
            link->SendReady();
            m_readyDue = false;
        }
        if (link) link->Segment();
    }
    // 6. The world's tick: objects, effects, birds.
    if (!paused) {
        // The tick number moves on before the objects step, so they step in the new tick. During a
        // pause neither happens.
        AdvanceTick();
        StepObjects();
        if (CEffectManager* effects = GetEffectManager()) {
            CInstanceIterator walk;
            for (CGameObject* effect = walk.First(effects); effect; effect = walk.Next()) effect->Segment();
        }
        if (m_birds) m_birds->Segment();
    }
    // 7. Objects nobody draws still live in the client's time.
    if (!m_animatedByDrawing || (IsMultiplayer() && InterfaceOrNull().GetScreenCount() > 1)) AnimateObjects();
    // 8-10. Particles, prints and the prints' light.
    if (m_particles) m_particles->Step(paused);
    if (!paused) StepPrints();
    const SWorldClientSettings& settings = ClientSettings();
    if (!paused && settings.bloodprintsRelight != 0) {
        m_relightCountdown -= settings.tickLength;
        // The countdown restarts from the full interval and drops any overshoot: with an interval
        // of 100 and ticks of 30 it runs 70, 40, 10, -20, relights on the fourth tick and starts
        // again at 100.
        if (m_relightCountdown <= 0) {
            m_relightCountdown = settings.relightInterval;
            RelightBloodPrints();
        }
    }
    // 11. The texture cache keeps to its budget.
    if (GetTick() % kTrimInterval == 0) TrimTextureCache();
    return 1;
}

void CWorldClient::StepObjects() {
    // A step may take objects out of the registry: the stepped ones are
    // walked from a copy, each held while it steps.
    m_stepScratch.assign(m_stepped.begin(), m_stepped.end());
    // The stepped list owns no references, so the copy takes its own. Without them an object
    // removed by another's step would leave a dead pointer later in the walk.
    for (CMapObject* object : m_stepScratch) object->AddRef();
    for (CMapObject* object : m_stepScratch) {
        // An earlier step in this pass may have removed the object, or a new one may have been
        // added under its key. Comparing the pointer as well as the key skips the old object in
        // both cases.
        const auto listed = m_steppedKeys.find(object->GetKey());
        if (listed == m_steppedKeys.end() || *listed->second != object) continue;
        // A step that answers 0 ends the object's stepping only; it stays in m_objects and can
        // still be found by key.
        if (object->Segment() == 0) ForgetSteppedObject(object->GetKey());
    }
    // Let go of only after the whole walk, so an object whose last reference this is goes when the
    // loop no longer needs it.
    for (CMapObject* object : m_stepScratch) object->Release();
    m_stepScratch.clear();
}

// Shares m_stepScratch with StepObjects, so neither may run inside the other. Objects removed
// during this walk still get their ClientStep, as the list is not asked again; the references keep
// them alive until the end.
void CWorldClient::AnimateObjects() {
    const int32_t tick = GetTick();
    m_stepScratch.assign(m_stepped.begin(), m_stepped.end());
    for (CMapObject* object : m_stepScratch) object->AddRef();
    for (CMapObject* object : m_stepScratch) object->ClientStep(tick, m_tickFraction);
    for (CMapObject* object : m_stepScratch) object->Release();
    m_stepScratch.clear();
}

void CWorldClient::StepPrints() {
    // A print whose Step answers false is finished: erasing its unique_ptr destroys it.
    std::erase_if(m_footPrints, [](const std::unique_ptr<IFootPrint>& print) { return !print->Step(); });
    std::erase_if(m_bloodPrints, [](const std::unique_ptr<IBloodPrint>& print) { return !print->Step(); });
    std::erase_if(m_firePrints, [](const std::unique_ptr<IGroundPrint>& print) { return !print->Step(); });
}

// ---------------------------------------------------------------- registry

CMapObject* CWorldClient::FindHeldObject(int32_t key) const {
    // A linear search by key. AddObject refuses a key already held, so the first match is the only
    // one it could have let in. The caller gets no reference of its own and must add one to keep
    // the object.
    const auto found = std::find_if(m_objects.begin(), m_objects.end(),
                                    [key](const CMapObject* object) { return object->GetKey() == key; });
    return found == m_objects.end() ? nullptr : *found;
}

int CWorldClient::AddObject(CMapObject* object) {
    if (!object) return 1;
    const int32_t key = object->GetKey();
    // The object held first keeps the key, and the newcomer enters none of the lists. The answer
    // is 1 all the same, so callers cannot tell a refusal from the result.
    if (FindHeldObject(key)) {
        // The pair leaves the count of an object held elsewhere as it was, while one that nobody
        // holds is let go.
        object->AddRef();
        object->Release();
        return 1;
    }
    StepWhenAsked(*object);
    if (HasWalkableSurfaces(*object)) AddWalkableSurfaces(*object);
    // Only units that arrive on the battle screen after the first segment fade in; those added
    // before it, and those that have a player, are shown without the fade.
    if (object->GetClassId() == kUnitClassId && m_player && m_player->GetScreen() == kBattleScreen &&
        m_segmentCount >= 1) {
        auto* unit = static_cast<CUnit*>(object);
        if (!unit->HasPlayer() && unit->GetUnitSpecific()) unit->GetUnitSpecific()->StartFadeIn();
    }
    object->AddRef();
    m_objects.push_back(object);
    // Taken out first, so an object already in the grid is not entered twice.
    m_grid.Remove(object);
    m_grid.Add(object);
    if (object->GetTypeCode() == kHumanClass && IsNameId(key)) {
        // A second reference, apart from the registry's. RemoveObject and ReleaseRegistry give it
        // back when they empty the entry.
        object->AddRef();
        m_namedUnits.push_back(object);
    }
    return 1;
}

bool CWorldClient::RemoveObject(int32_t key) {
    // Surfaces and stepping are dropped by key before the lookup, so they go even when the
    // registry holds no such object. That case also answers true.
    m_bridges.RemoveSurfaces(key);
    ForgetSteppedObject(key);
    const auto found = std::find_if(m_objects.begin(), m_objects.end(),
                                    [key](const CMapObject* object) { return object->GetKey() == key; });
    if (found == m_objects.end()) return true;
    CMapObject* object = *found;
    for (auto named = std::find(m_namedUnits.begin(), m_namedUnits.end(), object); named != m_namedUnits.end();
         named = std::find(m_namedUnits.begin(), m_namedUnits.end(), object)) {
        m_namedUnits.erase(named);
        // Gives back the reference of the named list. The registry's own, released at the end,
        // keeps the object valid for the steps between.
        object->Release();
    }
    m_grid.Remove(object);
    m_objects.erase(found);
    object->SetFlags(object->GetFlags() | kRemoved);
    DropCarriedEffects(*object);
    // The player's unit list holds the unit too: it lets go as well, so the
    // key is free when the server sends the unit again (a party returning
    // from the camp or an exchange).
    if (auto* unit = dynamic_cast<CUnit*>(object)) unit->SetPlayer(nullptr);
    // The registry's reference goes last, since it may be the only one left; the object must not
    // be touched after this.
    object->Release();
    return true;
}

void CWorldClient::ForgetSteppedObject(int32_t key) {
    const auto listed = m_steppedKeys.find(key);
    if (listed == m_steppedKeys.end()) return;
    // The map holds the iterator into the list, so no search is needed. The list entry goes first,
    // because erasing the map entry destroys that iterator.
    m_stepped.erase(listed->second);
    m_steppedKeys.erase(listed);
}

void CWorldClient::StepWhenAsked(CMapObject& object) {
    if (AsksToBeStepped(object)) AddSteppedObject(&object);
}

// Answers false for null and for a key already stepped. No reference is taken: the object must be
// forgotten here before its last holder lets go, as RemoveObject does.
bool CWorldClient::AddSteppedObject(CMapObject* object) {
    if (!object || m_steppedKeys.contains(object->GetKey())) return false;
    m_stepped.push_back(object);
    m_highestSteppedKey = std::max(m_highestSteppedKey, object->GetKey());
    m_steppedKeys.emplace(object->GetKey(), std::prev(m_stepped.end()));
    return true;
}

// Each part whose node is marked as a base node adds one box. All are filed under the object's
// key, which lets RemoveSurfaces drop them together.
void CWorldClient::AddWalkableSurfaces(CMapObject& object) {
    for (int32_t i = 0; i < object.GetPartCount(); ++i) {
        IFigure* figure = object.GetPartAt(i);
        const CNodeRecord& node = figure->GetAttachment();
        if (!(node.flags & CNodeRecord::kBaseNode)) continue;
        SWalkablePart part;
        part.partOffset = figure->LocalPosition();
        part.centreOffset = node.offset;
        part.radius = node.radius;
        part.boxMin = node.boxMin;
        part.boxMax = node.boxMax;
        m_bridges.AddBox(object.GetKey(), part, object.Position(), object.Orientation());
    }
}

// Rebuilds the boxes from the object's present position and orientation; the old ones go first so
// that none are doubled. Objects outside the registry are ignored, and the pointer decides, not
// the key.
void CWorldClient::UpdateObjectSurfaces(CMapObject* object) {
    if (!object || std::find(m_objects.begin(), m_objects.end(), object) == m_objects.end()) return;
    m_bridges.RemoveSurfaces(object->GetKey());
    if (HasWalkableSurfaces(*object)) AddWalkableSurfaces(*object);
}

void CWorldClient::ReleaseRegistry() {
    m_grid.ReleaseAll();
    m_bridges.Destroy();
    m_stepped.clear();
    m_steppedKeys.clear();
    m_selection.clear();
    std::vector<CMapObject*> named;
    // Swapped out before the releases, so the member list is already empty should one of them lead
    // back here.
    named.swap(m_namedUnits);
    for (CMapObject* object : named) object->Release();
}

void CWorldClient::ResetZoneObjects() {
    // Comes first, while m_objects still holds its references, so the grid and the stepped list
    // let go of objects that are still alive.
    ReleaseRegistry();
    // Prints belong to the zone they were laid in.
    m_footPrints.clear();
    m_bloodPrints.clear();
    m_firePrints.clear();
    // The client's own objects stay; the zone's go.
    std::vector<CMapObject*> gone;
    std::erase_if(m_objects, [&gone](CMapObject* object) {
        // The sign of the key decides: -3 and 0 stay, 1 goes. Those leaving are gathered and
        // released only after the list is compacted, so no release runs in the middle of its walk.
        if (object->GetKey() <= 0) return false;
        gone.push_back(object);
        return true;
    });
    for (CMapObject* object : gone) {
        DropCarriedEffects(*object);
        object->Release();
    }
    if (m_player) m_player->ReleaseObjects();
    if (auto* library = dynamic_cast<CFigureLibraryBase*>(GetFigureLibrary())) library->ClearCache();
    // The pools are freed last, once the zone's objects, the player's holds and the cached figures
    // have been let go.
    CBaseManager* managers[] = {GetFigureManager(), GetMapObjectManager(), GetSpecificManager()};
    for (CBaseManager* manager : managers)
        if (manager) manager->FreePool();
}

void CWorldClient::ClearEffects() {
    m_effects.Clear();
    ReleaseExitMarkers();
    if (m_birds) m_birds->Reset();
}

void CWorldClient::MoveInObjectGrid(CWorldObject* object, const CVector& position) {
    m_grid.MoveObject(object, position);
}

void CWorldClient::MoveObject(CObject3D* object, const CVector& position) { MoveInObjectGrid(object, position); }

void CWorldClient::FindObjectsInRadius(const CVector& point, float radius, std::vector<CWorldObject*>& out) {
    const float width = m_terrain->GetWidth();
    const float height = m_terrain->GetHeight();
    // Written as a negated test so that a width or height that is not a number fails too. A size
    // of at least 1 also keeps the upper limit of the clamp below from falling under 0.
    if (!(width >= 1.0f && height >= 1.0f) || !std::isfinite(point.x) || !std::isfinite(point.y) ||
        !std::isfinite(radius)) {
        // An empty window: the last column and row lie before the first.
        m_windowColumn0 = m_windowRow0 = 0;
        m_windowColumn1 = m_windowRow1 = -1;
        return;
    }
    const auto cell = [](float v, float limit) {
        // Clamped before the conversion, so a point off the map falls into an edge cell: with a
        // limit of 256, -5 becomes 0 and 300 becomes 255.
        return static_cast<int32_t>(std::clamp(v, 0.0f, limit - 1.0f)) / CClientObjectGrid::kCellSize;
    };
    m_windowColumn0 = cell(point.x - radius, width);
    m_windowColumn1 = cell(point.x + radius, width);
    m_windowRow0 = cell(point.y - radius, height);
    m_windowRow1 = cell(point.y + radius, height);
    m_grid.VisitWindow(m_windowColumn0, m_windowRow0, m_windowColumn1, m_windowRow1, [&](CWorldObject* object) {
        // An object that is no CObject3D has no box and counts as a point.
        CVector centre = object->LocalPosition();
        float hx = 0.0f, hy = 0.0f;
        if (auto* placed = dynamic_cast<CObject3D*>(object)) {
            centre += placed->GetBoundsCentre();
            hx = (placed->GetBoxMax().x - placed->GetBoxMin().x) * 0.5f;
            hy = (placed->GetBoxMax().y - placed->GetBoxMin().y) * 0.5f;
        }
        const float dx = centre.x - point.x, dy = centre.y - point.y;
        // The box counts as a circle through its corners, height left out. A box 6 by 8 has half
        // sides 3 and 4 and adds 5: with a radius of 10, a centre 14 away is found. Matches are
        // appended; out is not cleared.
        const float reach = radius + std::sqrt(hx * hx + hy * hy);
        if (dx * dx + dy * dy <= reach * reach) out.push_back(object);
    });
}

void CWorldClient::DropDisabledShadows() {
    for (CMapObject* object : m_objects)
        if (auto* part = dynamic_cast<CObject3DClientSpecific*>(object->GetSpecific()))
            if (!part->WantsShadow()) part->ResetShadow();
}

bool CWorldClient::PickHitPrecise(const SPickRecord& record, int32_t x, int32_t y) {
    // The cheap rectangle test spares the lookup and the finer test. The record names its object
    // by key, so one removed since then is simply no hit.
    if (!Contains(record.rect, x, y)) return false;
    CObject3DSpecific* part = PartOf(FindHeldObject(record.key));
    return part && part->HitTestParts(x, y) != 0;
}

bool CWorldClient::PickHitRect(const SPickRecord& record, int32_t x, int32_t y) {
    if (!Contains(record.rect, x, y)) return false;
    CObject3DSpecific* part = PartOf(FindHeldObject(record.key));
    return part && part->HitTestObject(x, y) != 0;
}

// ---------------------------------------------------------------- selection

void CWorldClient::Select(CObject3D* object) {
    if (!object) return;
    // Done even for an object already selected, so each call brings the bounds up to date.
    object->ComputeFigureBounds();
    if (!(object->GetFlags() & kSelected)) {
        CObject3DSpecific* part = PartOf(object);
        // Colours that a highlight has already turned on are not turned on again.
        if (part && !(object->GetFlags() & kHighlighted)) part->HighlightColors(true);
        object->SetFlags(object->GetFlags() | kSelected);
        if (part) part->Highlight(true);
    }
    // Checked apart from the flag, so selecting twice lists the key once.
    if (std::find(m_selection.begin(), m_selection.end(), object->GetKey()) == m_selection.end())
        m_selection.push_back(object->GetKey());
}

namespace {

// Takes the highlight away with the selection. The list of selected keys is left to the caller,
// which lets Deselect walk it meanwhile.
void Unselect(CObject3D& object) {
    if (!(object.GetFlags() & CWorldClient::kSelected)) return;
    object.SetFlags(object.GetFlags() & ~(CWorldClient::kSelected | CWorldClient::kHighlighted));
    if (CObject3DSpecific* part = object.GetSpecific()) {
        part->Highlight(false);
        part->HighlightColors(false);
    }
}

} // namespace

void CWorldClient::Deselect(CObject3D* object) {
    // Null deselects everything. Keys whose object is gone are skipped, and the list is emptied
    // after the walk.
    if (!object) {
        for (int32_t key : m_selection)
            if (CMapObject* selected = FindHeldObject(key)) Unselect(*selected);
        m_selection.clear();
        return;
    }
    const auto listed = std::find(m_selection.begin(), m_selection.end(), object->GetKey());
    if (listed == m_selection.end()) return;
    m_selection.erase(listed);
    Unselect(*object);
}

bool CWorldClient::IsSelected(int32_t key) {
    CMapObject* object = FindHeldObject(key);
    // Reads the object's flag, not the selection list.
    return object && (object->GetFlags() & kSelected);
}

bool CWorldClient::IsHighlighted(int32_t key) {
    CMapObject* object = FindHeldObject(key);
    return object && (object->GetFlags() & kHighlighted);
}

void CWorldClient::Select(int32_t key) { Select(FindHeldObject(key)); }

void CWorldClient::SetHighlight(int32_t key, bool on) {
    CMapObject* object = FindHeldObject(key);
    if (!object) return;
    const bool lit = (object->GetFlags() & kHighlighted) != 0;
    // Acts only on a change, so repeated calls do not set the colours again.
    if (on == lit) return;
    object->SetFlags(on ? (object->GetFlags() | kHighlighted) : (object->GetFlags() & ~kHighlighted));
    if (CObject3DSpecific* part = object->GetSpecific()) part->HighlightColors(on);
}
