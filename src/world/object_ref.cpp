/*
 * Stores a reference as its object's key and turns the key back into an object through the world's
 * map-object manager, so the objects must be registered there before references are read.
 */
#include "world/object_ref.h"

#include "core/stream.h"
#include "world/map_object_manager.h"
#include "world/world.h"

void CObjectRef::Write(CStream& stream) const { stream.WriteInt32(m_object ? m_object->GetKey() : -1); }

void CObjectRef::Read(CStream& stream, CWorld* world) {
    const int32_t key = stream.ReadInt32();
    if (!stream.IsGood()) return;
    if (key == -1) {
        Reset();
        return;
    }
    CMapObjectManager* manager = world ? world->GetMapObjectManager() : nullptr;
    Assign(manager ? manager->FindInstance(key) : nullptr);
}

void ResetObjectRefs(std::vector<CObjectRef>& refs) {
    for (CObjectRef& ref : refs) ref.Reset();
}
