// Editing the entries of a zone object file that were read into memory: the
// world objects and effects they made are moved, rebuilt and refreshed, and
// entries take the fields of others of their kind.
#include <algorithm>
#include <array>

#include "world/map_object.h"
#include "world/mob_file.h"
#include "world/mob_loader.h"
#include "world/world.h"
#include "world/world_effects.h"

namespace {

// The key under which a client keeps its own object of an effect source.
int32_t ClientKeyOfSource(int32_t id) { return -id - 3001; }

} // namespace

CMobEntry& CMobEntry::operator=(const CMobEntry& other) {
    id = other.id;
    position = other.position;
    orientation = other.orientation;
    firstNote = other.firstNote;
    secondNote = other.secondNote;
    spare = other.spare;
    return *this;
}

CMapObject* CMobEntry::GetMadeObject(IZoneEditTarget& world) {
    if (created && world.FindServerObject(id) != created) created = nullptr;
    return created;
}

CGameObject* CMobEntry::FindClientObject(CWorld& client) const { return client.FindObject(id); }

void CMobEntry::MoveBy(IZoneEditTarget& world, const CVector& delta) {
    position = position + delta;
    Apply(world);
}

void CMobEntry::Recreate(IZoneEditTarget& world) {
    if (CMapObject* made = GetMadeObject(world)) {
        created = nullptr;
        world.RemoveMapObject(made->GetKey());
    }
    Apply(world);
}

void CMobEntry::Apply(IZoneEditTarget& world) {
    CMapObject* made = GetMadeObject(world);
    if (!made) {
        world.CreateMapObject(*this);
        if (!created) return;
        if (category == kMobEntryUnit) world.SetBehaviours(created, static_cast<const CMobUnit&>(*this).behaviours);
        // Made outside a zone load, the object steps onto the map itself.
        world.RefreshMapObject(*created);
        return;
    }
    made->Position() = position;
    made->Orientation() = orientation;
    if (const auto* object = dynamic_cast<const CMobObject*>(this)) {
        made->SetBaseScale(object->scale);
        made->SetScale(object->scale);
    }
    world.RefreshMapObject(*made);
}

void CMobEntry::Touch(IZoneEditTarget& world) {
    if (CMapObject* made = GetMadeObject(world)) made->MarkChanged(CMapObject::kPlacementAspect);
}

// ---------------------------------------------------------------- effect sources

CMobEffectSource::~CMobEffectSource() { SetMadeEffect(nullptr); }

CMobEffectSource& CMobEffectSource::operator=(const CMobEffectSource& other) {
    CMobEntry::operator=(other);
    enabled = 1;
    return *this;
}

void CMobEffectSource::SetMadeEffect(CGameObject* effect) {
    if (effect == m_effect) return;
    if (effect) effect->AddRef();
    if (m_effect) m_effect->Release();
    m_effect = effect;
}

CGameObject* CMobEffectSource::GetMadeEffect(IZoneEditTarget& world) {
    // An effect the world server let go is no longer the entry's.
    if (m_effect && world.FindServerEffect(m_effect->GetKey()) != m_effect) SetMadeEffect(nullptr);
    return m_effect;
}

CGameObject* CMobEffectSource::FindClientObject(CWorld& client) const {
    return client.FindObject(ClientKeyOfSource(id));
}

void CMobEffectSource::MoveBy(IZoneEditTarget& world, const CVector& delta) {
    position = position + delta;
    position.z = std::max(position.z, world.GetGroundHeight(position.x, position.y));
    Apply(world);
}

void CMobEffectSource::Apply(IZoneEditTarget& world) {
    auto* made = dynamic_cast<CEffect*>(GetMadeEffect(world));
    if (!made) {
        world.CreateMapObject(*this);
        SetEnabled(world, enabled != 0);
        return;
    }
    made->SetPosition(position);
    made->MarkChanged();
}

void CMobEffectSource::SetEnabled(IZoneEditTarget& world, bool on) {
    enabled = on ? 1 : 0;
    if (CGameObject* made = GetMadeEffect(world))
        made->SetFlags(on ? made->GetFlags() & ~kDisabledEffect : made->GetFlags() | kDisabledEffect);
}

bool CMobSoundSource::CopyFrom(const CMobEntry& other) {
    if (!CopyMobEntry(*this, other)) return false;
    ambient = 0;
    secondFlag = 0;
    return true;
}
