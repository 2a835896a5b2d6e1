// Zone scripts run. First byte 0: a text is compiled and, when it compiles,
// run for a bounded number of ticks against a small world with a few units, a
// lever and effects; the holder's save block is then written and read back.
// First byte 1: the bytes are a save block, read and run.
#include <cstring>
#include <map>
#include <memory>

#include "core/game_object.h"
#include "core/memory_stream.h"
#include "fuzz_support.h"
#include "script/script.h"

namespace {

// Runs scripts against a toy world that answers the script's questions from a small map of
// objects. RunObject is a bare object with a key and a class id; RunWorld owns these objects and
// creates effects on request. An input is either script text, which is compiled, ticked, saved and
// restored into a second holder, or a save block that is restored and ticked directly. A holder
// needs its world set before it loads or runs anything.
class RunObject final : public CGameObject {
public:
    RunObject(int32_t key, int32_t classId) : m_classId(classId) { SetKey(key); }
    int Create() override { return 1; }
    void Destroy() override {}
    const char* GetClassName() const override { return "RunObject"; }
    int32_t GetClassId() const override { return m_classId; }

private:
    int32_t m_classId;
};

class RunWorld final : public IScriptWorld {
public:
    // Keys 1 to 3 are the units, of the class that HasServerPart accepts; key 4 is the lever,
    // which the second seed fetches with GetObject(4).
    RunWorld() {
        for (int32_t key = 1; key <= 3; ++key) Add(key, 80);
        Add(4, 93);
    }
    // Uses find, not the index operator, since a script may ask for any key and indexing would
    // leave an empty slot that CollectUnitsOfPlayer would then pass on.
    CGameObject* GetObjectByKey(int32_t key) override {
        auto it = m_objects.find(key);
        return it == m_objects.end() ? nullptr : it->second.get();
    }
    // All objects stand at the same point, so the distance between any two is zero.
    bool GetPosition(const CGameObject*, float (&out)[3]) override {
        out[0] = out[1] = out[2] = 1.0f;
        return true;
    }
    bool HasServerPart(CGameObject* object) override { return object->GetClassId() == 80; }
    int32_t GetUnitDead(CGameObject* object) override { return static_cast<int32_t>(object->GetFlags() & 1u); }
    // Ignores the player and adds the whole map, the lever and created effects included.
    void CollectUnitsOfPlayer(float, CScriptGroup& out) override {
        for (auto& entry : m_objects) out.Add(entry.second.get());
    }
    bool HasPlayer(int32_t player) override { return player == 0; }
    // Starts from 1 in a new world and wraps at 32 bits, so an input meets the same numbers on a
    // rerun; the first is 1015568748.
    uint32_t NextRandom() override { return m_random = m_random * 1664525u + 1013904223u; }
    // The effect leaves with a reference added for the caller, while the map's unique_ptr goes on
    // owning the object.
    CGameObject* CreateEffect(const ScriptEffectSpec& spec) override {
        RunObject& effect = Add(m_nextKey++, spec.classId);
        effect.AddRef();
        return &effect;
    }
    CGameObject* GetEffectByKey(int32_t key) override { return GetObjectByKey(key); }
    // Succeeds even for an empty name, which gets type 0. The lifetime follows the name's length,
    // so scripts can reach -1, 9 and 19: "fire" has 4 letters, 4 % 3 is 1, giving 9.
    bool FindParticleType(const std::string& name, int32_t& typeId, int32_t& lifetime) override {
        typeId = name.empty() ? 0 : 8200;
        lifetime = static_cast<int32_t>(name.size() % 3) * 10 - 1;
        return true;
    }
    // Sets the bit GetUnitDead tests. Key 2 has to exist, or the index operator would make an
    // empty slot and the call would go through null.
    void KillOne() { m_objects[2]->SetFlags(1); }

private:
    // Adding under a key in use destroys the object there, so m_nextKey starts at 100, clear of
    // keys 1 to 4, and only counts up.
    RunObject& Add(int32_t key, int32_t classId) {
        auto& slot = m_objects[key];
        slot = std::make_unique<RunObject>(key, classId);
        return *slot;
    }

    std::map<int32_t, std::unique_ptr<RunObject>> m_objects;
    int32_t m_nextKey = 100;
    uint32_t m_random = 1;
};

const char* const kSeeds[] = {
    "GlobalVars( u : object, g : group, n : float )\n"
    "DeclareScript Guard( w : object )\n"
    "Script Guard( if( IsAlive(w) ) then( UMAg(w, 2) MoveToPoint(w, 3, 4) Sleep(2) n = Add(n, 1) ) )\n"
    "WorldScript( For( u, GetPlayerUnits(0) )( Guard(u) ) AddRoundToArea(1, 0, 0, 5) )\n",
    "GlobalVars( lever : object )\n"
    "WorldScript( lever = GetObject(4) SwitchLeverState(lever, 1) CreatePointLight(1, 0, 0, 0, 5, 255, 0, 0)"
    " MovePointLight(1, 5, 5, 0, 3, 1) CreateParticleSource(-1, 0, 0, 0, 1, \"fire\") WaitSegment(4)"
    " QStart(\"Q\") QObjKillUnit(\"lever\") QFinish() )\n",
};

}  // namespace

void DmFuzzSeeds(FuzzSeeds& seeds) {
    int index = 0;
    for (const char* seed : kSeeds) {
        seeds.Add("script" + std::to_string(index), fuzz::Selected(0, FuzzBytes(seed, seed + std::strlen(seed))));
        // Declared before the holder, so it is destroyed after it and the holder's pointer stays
        // valid throughout.
        RunWorld world;
        CScript holder;
        holder.SetWorld(&world);
        std::string text = seed;
        if (holder.LoadSource(text, 1) != 1) continue;
        // Two ticks before saving let the script act first, so the block describes one already
        // under way.
        holder.Process();
        holder.Process();
        CMemoryStream stream;
        holder.WriteState(stream);
        FuzzBytes bytes(stream.GetData(), stream.GetData() + stream.GetSize());
        // Counts of the particle, sound and lightning lists after the lights.
        const size_t lists = 4 + 256 * 32;
        // The first count is at 1, behind the selector byte; the next is at 4 + 8192 + 1 = 8197.
        seeds.AddWithLargeClaims("state" + std::to_string(index), fuzz::Selected(1, bytes), {1, 1 + lists});
        ++index;
    }
}

void DmFuzzOne(const uint8_t* data, size_t size) {
    if (size == 0) return;
    RunWorld world;
    CScript holder;
    holder.SetWorld(&world);
    if (data[0] % 2 == 1) {
        CMemoryStream stream;
        stream.Write(data + 1, static_cast<int32_t>(size - 1));
        // Writing leaves the position at the end, so the stream is rewound before reading.
        stream.Seek(0);
        if (holder.ReadState(stream, 116)) {
            for (int tick = 0; tick < 5; ++tick) holder.Process();
        }
        return;
    }
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (holder.LoadSource(text, 1) != 1) return;
    // The bound is needed because a script may never finish. The unit dies before tick 5 is
    // processed, so ticks 5 to 19 run after the holder was told to drop dead objects.
    for (int tick = 0; tick < 20; ++tick) {
        if (tick == 5) {
            world.KillOne();
            holder.DropDeadObjects();
        }
        holder.Process();
    }
    CMemoryStream stream;
    holder.WriteState(stream);
    stream.Seek(0);
    CScript restored;
    // Restoring into the same world keeps the objects that the saved script used within reach.
    restored.SetWorld(&world);
    if (restored.ReadState(stream, 116)) restored.Process();
}
