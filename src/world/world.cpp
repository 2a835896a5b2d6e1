/*
 * Builds and tears down the managers a world owns, runs its clock, and gives objects lookups, item
 * copies and walks over the units. Init begins with Done, so a repeated Init and the destructor go
 * through the same teardown. Each manager is held by one reference, which Hold adds and
 * DeleteManager takes off before deleting. The hour is not stored but worked out from the tick
 * count, a rate and an offset, so a new rate needs a new offset.
 */
#include "world/world.h"

#include <cmath>
#include <limits>

#include "core/instance_iterator.h"
#include "core/random.h"
#include "core/stream.h"
#include "net/message_channel.h"
#include "rpg/item.h"
#include "rpg/item_constructor.h"
#include "rpg/spell_constructor.h"
#include "world/map_object.h"
#include "world/map_object_manager.h"
#include "models/model_services.h"
#include "world/world_managers.h"
#include "world/world_settings.h"

namespace {

// Hours per tick are kept as the rate per 15 ticks: one world hour lasts
// 15 x scale ticks.
constexpr double kRatePerTick = 0.06666666666666667;

CWorld::FigureManagerMaker& FigureMaker() {
    static CWorld::FigureManagerMaker maker = nullptr;
    return maker;
}

// Stores a new manager with the world's one reference.
template <class T>
T* Hold(T* manager) {
    manager->AddRef();
    return manager;
}

} // namespace

CWorld::FigureManagerMaker CWorld::SetFigureManagerMaker(FigureManagerMaker maker) {
    FigureManagerMaker previous = FigureMaker();
    FigureMaker() = maker;
    return previous;
}

CWorld::CWorld() = default;

CWorld::~CWorld() {
    Done();
    m_waterLevels.Clear();
    m_localConnections.reset();
    if (m_figureLibrary) {
        m_figureLibrary->Release();
        m_figureLibrary = nullptr;
    }
}

int CWorld::Init() {
    // A world made again takes down what it had first.
    Done();
    m_paused = 0;
    CopyWorldFolders();
    m_windDirection = CVector(1.0f, 0.0f, 0.0f);
    m_windStrength = 0.0f;
    m_tick = 0;
    m_frame = 0;

    // Later managers look earlier ones up through the world while they are
    // created, so the order is fixed. Results are not checked.
    m_mapObjectManager = Hold(new CMapObjectManager);
    m_mapObjectManager->Attach(this);
    // A maker that answers null counts like no maker at all: the manager without models takes its
    // place.
    CBaseManager* figures = FigureMaker() ? FigureMaker()() : nullptr;
    if (!figures) figures = MakeModellessFigureManager();
    m_figureManager = Hold(figures);
    // This is the same object seen through its second interface, with no reference of its own, so
    // Done must clear it together with m_figureManager.
    m_figureServices = dynamic_cast<IFigureManager*>(figures);
    m_figureManager->Attach(this);
    m_effectManager = Hold(new CEffectManager);
    m_effectManager->Attach(this);
    m_spellConstructor = Hold(new CSpellConstructor);
    m_spellConstructor->Create();
    m_spellManager = Hold(new CSpellManager);
    m_spellManager->Attach(this);
    m_itemConstructor = Hold(new CItemConstructor);
    m_itemConstructor->Create();
    m_itemManager = Hold(new CItemManager);
    m_itemManager->Attach(this);

    // A fresh local source; the previous one lets its pending connection go.
    m_localConnections = std::make_unique<CWorldMessageSink>();

    GetRandom().Init();
    m_waterLevels.Clear();
    return 1;
}

void CWorld::Done() {
    // Spells are cleared before the first manager is deleted, so whatever Clear reaches through
    // the world is still there.
    if (m_spellManager) {
        CInstanceIterator walk;
        for (CGameObject* spell = walk.First(m_spellManager); spell; spell = walk.Next()) spell->Clear();
    }
    m_localConnections.reset();
    DeleteManager(m_mapObjectManager);
    DeleteManager(m_figureManager);
    m_figureServices = nullptr;
    if (m_figureLibrary) {
        m_figureLibrary->Release();
        m_figureLibrary = nullptr;
    }
    DeleteManager(m_specificManager);
    DeleteManager(m_itemConstructor);
    DeleteManager(m_itemManager);
    DeleteManager(m_spellConstructor);
    DeleteManager(m_spellManager);
    DeleteManager(m_effectManager);
}

CItem* CWorld::CopyItem(const CItem& source) {
    if (!m_itemManager) return nullptr;
    return CloneItem(*m_itemManager, m_spellManager, source);
}

CGameObject* CWorld::FindObject(int32_t key) {
    return m_mapObjectManager ? m_mapObjectManager->FindInstance(key) : nullptr;
}

CMapObject* CWorld::GetUnit(int32_t key) {
    CGameObject* object = FindObject(key);
    if (!object || object->GetClassId() != kUnitClassId) return nullptr;
    return dynamic_cast<CMapObject*>(object);
}

float CWorld::GetHour() const {
    const float clock = static_cast<float>(m_tick) * m_timeRate + m_timeOffset;
    return static_cast<float>(std::fmod(static_cast<double>(clock), static_cast<double>(kHoursPerDay)));
}

void CWorld::SetWorldTime(float hour) {
    // The offset is the gap between the hours already run, modulo 24, and the hour wanted. After
    // 30 hours of run, asking for 5 gives 5 - 6 = -1, and GetHour then finds 29 modulo 24 = 5.
    const float run = static_cast<float>(m_tick) * m_timeRate;
    m_timeOffset = hour - static_cast<float>(std::fmod(static_cast<double>(run), static_cast<double>(kHoursPerDay)));
}

void CWorld::SetTimeSpeed(float scale) {
    // The hour is read before the rate changes, because the rate applies to all ticks since tick
    // 0: a new rate alone would make the clock jump. SetWorldTime puts the same hour back at the
    // end.
    const float hour = GetHour();
    float rate = 0.0f;
    if (scale > 0.0f) {
        rate = 1.0f / scale;
    } else if (scale < 0.0f) {
        // A default that is not positive would make the clock run infinitely
        // fast; it counts as the built-in 60.
        int32_t fallback = WorldSettings().defaultTimeScale;
        if (fallback <= 0) fallback = 60;
        rate = 1.0f / static_cast<float>(fallback);
    }
    m_timeRate = static_cast<float>(static_cast<double>(rate) * kRatePerTick);
    SetWorldTime(hour);
}

void CWorld::GetTimeOfDay(float& hour, float& scale) const {
    hour = GetHour();
    // This undoes SetTimeSpeed: a rate of 1/900 hour a tick gives 1 / (15/900) = 60. A stopped
    // clock answers infinity, which SetTimeSpeed would turn into a rate of 0 again.
    scale = m_timeRate != 0.0f ? 1.0f / (15.0f * m_timeRate) : std::numeric_limits<float>::infinity();
}

int CWorld::IsNight() const {
    const float hour = GetHour();
    return (hour >= 22.0f || hour < 6.0f) ? 1 : 0;
}

float CWorld::GetNightFactor() const {
    const float hour = GetHour();
    // At 22:00 this gives 0.5. The factor does not follow IsNight: at 7:00 IsNight answers 0 while
    // the factor is still 1.
    if (hour > 20.0f) return (hour - 20.0f) * 0.25f;
    if (hour >= 8.0f) return 0.0f;
    return 1.0f;
}

void CWorld::SetWind(const CVector& direction, float strength) {
    m_windDirection = direction;
    m_windStrength = strength;
}

void CWorld::SetFigureLibrary(IFigureLibrary* library) {
    if (library == m_figureLibrary) return;
    // The new library is referenced before the old one is released, so that release cannot take
    // the new one down with it.
    if (library) library->AddRef();
    if (m_figureLibrary) m_figureLibrary->Release();
    m_figureLibrary = library;
}

void CWorld::SetSpecificManager(CBaseManager* manager) {
    // Setting the same manager again must do nothing, since DeleteManager would delete the very
    // object that is to be held.
    if (manager == m_specificManager) return;
    DeleteManager(m_specificManager);
    if (manager) m_specificManager = Hold(manager);
}

void CWorld::ForEachUnit(const std::function<void(IRelationUnit&)>& visit) {
    if (!m_mapObjectManager) return;
    CInstanceIterator walk;
    for (CGameObject* object = walk.First(m_mapObjectManager); object; object = walk.Next()) {
        if (object->GetClassId() != kUnitClassId) continue;
        if (auto* unit = dynamic_cast<IRelationUnit*>(object)) visit(*unit);
    }
}

void WriteObjectList(const std::vector<CGameObject*>& objects, CStream& stream) {
    // The leading byte tells a reader whether another object follows, so no count is written and
    // an empty list is the single byte 0. Entries must not be null.
    for (CGameObject* object : objects) {
        stream.WriteUInt8(1);
        stream.WriteInt32(object->GetKey());
        stream.WriteInt32(object->GetTypeCode());
        stream.WriteUInt32(object->GetTag());
        object->Write(stream);
    }
    stream.WriteUInt8(0);
}

CRandom& ShowRandomOf(CWorld* world) {
    CRandom* own = world ? world->GetShowRandom() : nullptr;
    return own ? *own : GetRandom();
}
