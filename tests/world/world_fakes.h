/*
 * Builds small worlds whose neighbours write down what they are asked to do, so tests can check
 * calls instead of pictures or sound. The fakes keep their records in public members and mostly
 * own what they hand out, so a test may inspect an object after the code under test has let go of
 * it. WorldFixture ties them together: it points the shared settings at a test archive, swaps in
 * the fake figure manager, starts a TestWorld as server or client and undoes the swap at the end.
 * Replicas pairs two such worlds. Several helpers replace a process-wide hook, so their lifetimes
 * have to nest.
 */
#pragma once
// Stand-ins for the neighbours of world objects (models, effects, lights,
// terrain, sound) and a concrete world and map object to test with.
#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/client_specific_manager.h"
#include "core/errors.h"
#include "core/memory_stream.h"
#include "core/resource_manager.h"
#include "support/temp_dir.h"
#include "reswriter/res_writer.h"
#include "gfx/client_services.h"
#include "world/map_object.h"
#include "world/map_object_client.h"
#include "world/map_object_manager.h"
#include "models/model_services.h"
#include "world/server_specific_manager.h"
#include "world/world.h"
#include "world/world_settings.h"

namespace world_test {

// Fields of CSpellState not named here keep their defaults.
inline CSpellState Effect(uint8_t kind, uint8_t level, int32_t duration, float value = 0.0f, uint8_t flag = 0) {
    CSpellState e;
    e.kind = kind;
    e.level = level;
    e.duration = duration;
    e.value = value;
    e.flag = flag;
    return e;
}

// Takes the stream's whole content from its first byte, wherever the stream is currently
// positioned.
inline std::vector<uint8_t> Bytes(const CMemoryStream& s) { return {s.GetData(), s.GetData() + s.GetSize()}; }

inline CMemoryStream StreamOf(const std::vector<uint8_t>& bytes) {
    CMemoryStream s;
    s.Assign(bytes.data(), static_cast<int32_t>(bytes.size()));
    return s;
}

// Collects the texts of silent warnings while alive.
class WarningLog {
public:
    // The hook captures this, so the log must stay where it was built. Logs that overlap have to
    // end in reverse order, or the wrong hook is put back.
    WarningLog() : m_previous(SetTraceWarningHook([this](const std::string& text) { texts.push_back(text); })) {}
    ~WarningLog() { SetTraceWarningHook(m_previous); }
    bool Has(const std::string& part) const {
        return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return t.find(part) != t.npos; });
    }
    std::vector<std::string> texts;

private:
    // Declared after texts on purpose of order: members are initialised in that order, so the list
    // exists before the hook that fills it is installed.
    TraceWarningHook m_previous;
};

// An animation database image: the header factors and entries given by name,
// key and chance.
struct EntrySpec {
    // At most 15 characters reach the database image; a longer name is cut there.
    std::string name;
    uint32_t key;
    uint32_t chance;
};

inline void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t v) {
    // Lowest byte first, whatever the machine's own order: 0x300D becomes 0D 30 00 00. The vector
    // must already reach to at + 4, as nothing is grown here.
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

inline std::vector<uint8_t> AnimationDatabase(const std::vector<EntrySpec>& entries, float h0 = 0.0f, float h1 = 0.0f,
                                       float h2 = 0.0f) {
    // A header of 44 bytes and 88 for each entry, so two entries make 220. Bytes not written below
    // stay zero.
    std::vector<uint8_t> bytes(44 + 88 * entries.size());
    Put32(bytes, 4, static_cast<uint32_t>(entries.size()));
    // The floats are stored as their bit patterns; three of them from offset 32 end exactly where
    // the header does, at 44.
    Put32(bytes, 32, std::bit_cast<uint32_t>(h0));
    Put32(bytes, 36, std::bit_cast<uint32_t>(h1));
    Put32(bytes, 40, std::bit_cast<uint32_t>(h2));
    for (size_t i = 0; i < entries.size(); ++i) {
        const size_t at = 44 + 88 * i;
        // At most 15 bytes are copied into the 16 before the next field, so the name stays
        // terminated by a zero even when it is cut.
        std::memcpy(bytes.data() + at, entries[i].name.c_str(), std::min<size_t>(entries[i].name.size(), 15));
        // The entry's own index, counted from 0, sits between the name and the key.
        Put32(bytes, at + 16, static_cast<uint32_t>(i));
        Put32(bytes, at + 20, entries[i].key);
        Put32(bytes, at + 28, entries[i].chance);
    }
    return bytes;
}

// ---------------------------------------------------------------- models

class FakeFigure : public IFigure {
public:
    explicit FakeFigure(std::string name) : m_name(std::move(name)) {}
    int Create() override { return 1; }
    void Destroy() override {}
    const char* GetClassName() const override { return "CFigure"; }
    int32_t GetClassId() const override { return 68; }
    const char* GetName() const override { return m_name.c_str(); }

    CGameObject* GetFigureOwner() const override { return m_owner; }
    void SetFigureOwner(CGameObject* owner) override { m_owner = owner; }
    CNodeRecord& GetAttachment() override { return m_attachment; }
    int32_t GetTextureKind() const override { return m_textureKind; }
    void SetTextureKind(int32_t kind) override { m_textureKind = kind; }
    int32_t GetMaterialKey() const override { return m_materialKey; }
    void SetMaterialKey(int32_t key) override { m_materialKey = key; }
    void SetColor(uint32_t argb) override { colour = argb; }
    void SetSpecular(uint32_t argb) override { specular = argb; }

    uint32_t colour = 0;
    uint32_t specular = 0;
    // Counted up by FakeFigureManager::RebuildPartFigure; the figure itself does not touch it.
    int rebuilt = 0;

private:
    std::string m_name;
    CGameObject* m_owner = nullptr;
    CNodeRecord m_attachment;
    int32_t m_textureKind = 0;
    int32_t m_materialKey = 0;
};

class FakeAnimationSystem : public IAnimationSystem {
public:
    struct Node {
        std::string name;
        CVector position;
    };

    int Create() override { return 1; }
    void Destroy() override {}
    const char* GetClassName() const override { return "CAnimationSystem2"; }
    int32_t GetClassId() const override { return 33; }

    CObject3D* GetSystemOwner() const override { return owner; }
    void SetSystemOwner(CObject3D* o) override { owner = o; }
    bool AttachObject(IFigure* figure) override {
        // The figure is recorded before the skeleton is asked, so attached also lists figures for
        // which no node of that name exists and the answer was false.
        attached.push_back(figure);
        return std::any_of(nodes.begin(), nodes.end(), [&](const Node& n) { return n.name == figure->GetName(); });
    }
    // Removes each entry for the figure, so one call undoes repeated attaching.
    void DetachObject(IFigure* figure) override { std::erase(attached, figure); }
    void DetachAll() override { attached.clear(); }
    void SetModelName(const std::string& name) override { modelName = name; }
    void SetAnimation(const std::string& name) override { animation = name; }
    void Update() override { ++updates; }
    void Resize(float x, float y, float z) override { size = CVector(x, y, z); }
    void SetTime(uint32_t t) override { time = static_cast<float>(t); }
    void ApplyTime() override { ++applied; }
    // Adds to the same value that SetTime replaces: SetTime(10) followed by AdvanceTime(2.5) gives
    // 12.5.
    void AdvanceTime(float ticks) override { time += ticks; }
    int32_t GetNodeCount() const override { return static_cast<int32_t>(nodes.size()); }
    // The index is not checked; it must lie between 0 and GetNodeCount() - 1.
    std::string GetNodeName(int32_t i) const override { return nodes[static_cast<size_t>(i)].name; }
    CVector GetNodePosition(int32_t i) const override { return nodes[static_cast<size_t>(i)].position; }
    void CollectNodeNames(std::vector<std::string>& names) const override {
        for (const Node& n : nodes) names.push_back(n.name);
    }
    // Just counts the call. The nodes stay, so a test can still read them afterwards.
    void ReleaseNodes() override { ++nodesReleased; }

    std::vector<Node> nodes;
    std::vector<IFigure*> attached;
    CObject3D* owner = nullptr;
    std::string modelName;
    // Starts as a name that differs from the empty string, so a call of SetAnimation with an empty
    // name can be told from no call.
    std::string animation = "?";
    CVector size;
    float time = -1.0f;
    int updates = 0;
    int applied = 0;
    int nodesReleased = 0;
};

// Shared models of the fake library: every listed part has a record.
class FakeInstance : public IFigureInstance {
public:
    void AddRef() override { ++refs; }
    // Reaching zero frees nothing, because the library owns the instance. A test can therefore
    // read the count after the last release.
    void Release() override { --refs; }
    bool HasPart(const std::string& name) const override { return parts.count(name) != 0; }
    const CFigurePartRecord* FindPart(const std::string& name) const override {
        auto found = parts.find(name);
        // The pointer leads into the map and holds for as long as the entry is not erased. A part
        // that is not listed gives null.
        return found == parts.end() ? nullptr : &found->second;
    }

    std::map<std::string, CFigurePartRecord> parts;
    CVector scale;
    int refs = 0;
};

class FakeLibrary : public IFigureLibrary {
public:
    void AddRef() override { ++refs; }
    void Release() override { --refs; }
    // Nothing is shared between calls: asking twice for the same name gives two instances and two
    // lines in calls.
    IFigureInstance* GetFigure(const std::string& name, float x, float y, float z, bool) override {
        calls.push_back("figure " + name);
        return Make(CVector(x, y, z));
    }
    IFigureInstance* GetComposedFigure(const std::string& name, const std::vector<std::string>& names, float x,
                                       float y, float z, bool) override {
        calls.push_back("composed " + name + " " + std::to_string(names.size()));
        return Make(CVector(x, y, z));
    }
    // The source instance is ignored. The new one gets its parts from the library's records, as in
    // the other two calls.
    IFigureInstance* GetRescaledFigure(IFigureInstance*, float x, float y, float z) override {
        calls.push_back("rescaled");
        return Make(CVector(x, y, z));
    }

    FakeInstance* Make(const CVector& scale) {
        instances.push_back(std::make_unique<FakeInstance>());
        FakeInstance* made = instances.back().get();
        // The records are copied at this moment, so parts added to the library later do not appear
        // in instances already made.
        made->parts = records;
        made->scale = scale;
        // The first reference is the caller's, so an instance that has been let go of properly
        // shows 0.
        made->refs = 1;
        return made;
    }

    std::map<std::string, CFigurePartRecord> records;
    std::vector<std::unique_ptr<FakeInstance>> instances;
    std::vector<std::string> calls;
    int refs = 0;
};

// A figure manager that makes a fake figure for every part name not listed
// as missing, fills node records from a table and makes fake animation
// systems (code 0x300D) with the configured skeleton.
class FakeFigureManager : public CResourceManager, public IFigureManager {
public:
    static constexpr int32_t kAnimationSystemCode = 0x300D;

    // Codes other than the animation system's give null. The new system gets a copy of the
    // skeleton, so a test must fill skeleton beforehand. No pointer is kept here, so the fake does
    // not delete it.
    CGameObject* CreateInstant(int32_t code) override {
        if (code != kAnimationSystemCode) return nullptr;
        auto* system = new FakeAnimationSystem;
        system->nodes = skeleton;
        return system;
    }
    const char* GetClassName() const override { return "CFigureManager"; }
    int32_t GetClassId() const override { return 40; }

    CFigureModel* GetModel(const std::string& name) override {
        models.push_back(name);
        // There is no model to hand out, which is why the methods below leave their CFigureModel
        // argument unused.
        return nullptr;
    }
    IFigure* CreatePartFigure(const std::string& object, const std::string& part, CFigureModel*, float, float, float,
                              bool, bool morph) override {
        // Logged before the check for missing parts, so created lists attempts, including those
        // answered with null. A morphing part reads like "object/part morph".
        created.push_back(object + "/" + part + (morph ? " morph" : ""));
        if (std::find(missing.begin(), missing.end(), part) != missing.end()) return nullptr;
        figures.push_back(std::make_unique<FakeFigure>(part));
        // The fixed offset makes a part's local position differ from the origin, so code that
        // drops or overwrites it can be noticed.
        figures.back()->LocalPosition() = CVector(0.5f, 0.0f, 0.0f);
        return figures.back().get();
    }
    void FillNodeRecord(CNodeRecord& record, CFigureModel*, const std::string&, const std::string& node, float, float,
                        float) override {
        auto found = nodeRecords.find(node);
        // An unknown node resets the caller's record to its defaults, so nothing from an earlier
        // call survives in it.
        record = found == nodeRecords.end() ? CNodeRecord{} : found->second;
    }
    void RebuildPartFigure(IFigure* figure, CFigureModel*, float, float, float) override {
        // The cast holds for figures made by CreatePartFigure above; another kind of IFigure must
        // not be passed in.
        static_cast<FakeFigure*>(figure)->rebuilt++;
    }
    // Answers from archive alone. A name in missing has no effect here, and a name in archive has
    // none on CreatePartFigure.
    bool HasPartFigure(CFigureModel*, const std::string& name) override { return archive.count(name) != 0; }

    std::vector<FakeAnimationSystem::Node> skeleton;
    std::map<std::string, CNodeRecord> nodeRecords;
    std::vector<std::string> missing;
    // Part names the model's figure archive holds (armour variants).
    std::set<std::string> archive;
    std::vector<std::string> models;
    std::vector<std::string> created;
    std::vector<std::unique_ptr<FakeFigure>> figures;
};

// ---------------------------------------------------------------- client neighbours

class FakeParticle : public IParticle {
public:
    explicit FakeParticle(int32_t t) : type(t) {}
    int Create() override { return 1; }
    void Destroy() override {}
    // Returns the new step count, so the first call gives 1 and the particle does not report an
    // end by itself.
    int Segment() override { return ++steps; }
    const char* GetClassName() const override { return "CParticle"; }
    int32_t GetClassId() const override { return 74; }
    void SetCarrier(CObject3D* c) override { carrier = c; }
    void Detach() override {
        // The flag tells a particle that was detached from one that never had a carrier, since
        // both have a null carrier.
        detached = true;
        carrier = nullptr;
    }
    // Factors multiply up: Scale(2) and then Scale(1.5) leave 3, not 1.5.
    void Scale(float factor) override { scaleFactor *= factor; }
    float GetScaleFactor() const override { return scaleFactor; }
    void SetPosition(const CVector& p) override { position = p; }
    void SetEmitting(bool on) override { emitting = on; }

    int32_t type;
    CObject3D* carrier = nullptr;
    float scaleFactor = 1.0f;
    CVector position;
    int steps = 0;
    bool detached = false;
    bool emitting = true;
};

class FakeParticleManager : public IParticleManager {
public:
    IParticle* CreateParticle(int32_t type) override {
        made.push_back(std::make_unique<FakeParticle>(type));
        // The manager keeps ownership, and the pointer stays valid when the list grows because the
        // list holds pointers to the particles.
        return made.back().get();
    }
    std::vector<std::unique_ptr<FakeParticle>> made;
};

class FakeLight : public ILight {
public:
    int Create() override { return 1; }
    void Destroy() override {}
    const char* GetClassName() const override { return "CLight"; }
    int32_t GetClassId() const override { return 49; }
    void Place(const float (&c)[4], const CVector& p) override {
        std::copy(std::begin(c), std::end(c), colour);
        position = p;
    }
    const CVector& GetPosition() const override { return position; }
    void SetPosition(const CVector& p) override { position = p; }
    void SetRange(float r) override { range = r; }

    float colour[4] = {};
    CVector position;
    float range = 0.0f;
};

class FakeLightManager : public ILightManager {
public:
    ILight* CreateLight() override {
        made.push_back(std::make_unique<FakeLight>());
        // The size is taken after the new light was added, so keys run from 1 in the order of
        // creation.
        made.back()->SetKey(static_cast<int32_t>(made.size()));
        return made.back().get();
    }
    // The table holds keys, not pointers. A light added twice is listed twice, and one removal
    // takes out both entries.
    void AddToTable(ILight* light) override { table.push_back(light->GetKey()); }
    void RemoveFromTable(int32_t key) override { std::erase(table, key); }

    std::vector<std::unique_ptr<FakeLight>> made;
    std::vector<int32_t> table;
};

class FakeTerrainLights : public ITerrainLights {
public:
    void AddLight(ILight* light) override { lights.push_back(light); }
    void RemoveLight(ILight* light) override { std::erase(lights, light); }
    // Notes just the offset, not which light it was for, and leaves the light's own position
    // alone.
    void MoveLight(ILight*, const CVector& offset) override { moves.push_back(offset); }

    std::vector<ILight*> lights;
    std::vector<CVector> moves;
};

// Records what was played; a sound plays for `length` IsPlaying questions.
class FakeSoundPlayer : public ISoundPlayer {
public:
    // Becomes the current sound player on construction and puts the previous one back at the end,
    // so overlapping fakes must end in reverse order.
    FakeSoundPlayer() { m_previous = SetSoundPlayer(this); }
    ~FakeSoundPlayer() override { SetSoundPlayer(m_previous); }

    int32_t PlaySound3D(const std::string& name, int32_t, const CVector&, float nearest, float farthest,
                        bool) override {
        played.push_back(name);
        distances.push_back({nearest, farthest});
        // Sounds and sequences draw their handles from the same counter, which starts at 100, so a
        // handle is not used twice.
        return next++;
    }
    void StopSound(int32_t handle) override { stopped.push_back(handle); }
    // By default any handle from 0 up counts as playing, even one that was stopped. With
    // playingAlways off, just the newest does: after handles 100 and 101, that is 101.
    bool IsPlaying(int32_t handle) override { return handle >= 0 && (playingAlways || handle == next - 1); }
    int32_t PlaySequence(const std::vector<std::string>& names, const CVector&, float, float) override {
        // The names are logged one by one with a prefix that sets them apart from single sounds,
        // but the sequence as a whole takes one handle. Its distances are not recorded.
        for (const std::string& n : names) played.push_back("seq " + n);
        return next++;
    }
    int32_t PlaySequenceByRule(const std::vector<std::string>& names, int32_t, const CVector& position, float nearest,
                               float farthest, SequenceRule rule) override {
        // The rule is kept for the test to call or inspect; the names are then logged as for a
        // plain sequence.
        rules.push_back(std::move(rule));
        return PlaySequence(names, position, nearest, farthest);
    }
    void MoveSequence(int32_t handle, const CVector&) override { moved.push_back(handle); }
    void StopSequence(int32_t handle) override { stopped.push_back(handle); }

    std::vector<SequenceRule> rules;  // of the sequences played by rule
    std::vector<std::string> played;
    std::vector<std::pair<float, float>> distances;
    std::vector<int32_t> stopped;
    std::vector<int32_t> moved;
    int32_t next = 100;
    bool playingAlways = true;

private:
    ISoundPlayer* m_previous = nullptr;
};

// ---------------------------------------------------------------- worlds and objects

// Writes "database.res" with the given entries into a folder of its own and
// points the world settings' resources path at it.
inline void UseResources(const std::vector<reswriter::ArchiveEntry>& entries, const std::string& folder = "res") {
    const std::filesystem::path dir = testing_support::TestTempDir() / folder;
    std::filesystem::create_directories(dir);
    reswriter::WriteArchive(dir / "database.res", entries);
    // The setting is shared by the whole process and is not put back, so it holds until the next
    // call. The closing slash lets a file name be appended directly.
    WorldSettings().resourcesPath = dir.string() + "/";
}

class TestWorld : public CWorld {
public:
    const char* GetClassName() const override { return "CTestWorld"; }
    int32_t GetClassId() const override { return 9; }
    bool IsServer() const override { return server; }
    // Flat ground: the coordinates are multiplied by zero, so finite ones do not change the
    // result.
    float GetGroundHeight(float x, float y) override { return ground + 0.0f * (x + y); }
    // This and the two floor heights go through the virtual GetGroundHeight, so a derived world
    // that overrides that one changes them as well.
    float GetSurfaceHeight(float x, float y) override { return GetGroundHeight(x, y); }
    float GetFloorHeight(float x, float y) override { return GetGroundHeight(x, y); }
    float GetFloorSurfaceHeight(float x, float y) override { return GetGroundHeight(x, y); }
    // Sets the position and does nothing further, such as filing the object under a new place.
    void MoveObject(CObject3D* object, const CVector& position) override { object->Position() = position; }
    ILightManager* GetLightManager() const override { return lightManager; }
    IParticleManager* GetParticleManager() const override { return particleManager; }
    ITerrainLights* GetTerrainLights() const override { return terrain; }
    void ShowFlyingHitPoints(int32_t key, float amount, int32_t kind) override {
        flying.push_back({key, amount, kind});
    }

    // Read anew on each IsServer call, so a test can turn the world into a client halfway through.
    bool server = true;
    float ground = 0.0f;
    // The three services are null until a test sets them. They are not owned, so the fakes behind
    // them must outlive their use by the world.
    ILightManager* lightManager = nullptr;
    IParticleManager* particleManager = nullptr;
    ITerrainLights* terrain = nullptr;
    struct Flying {
        int32_t key;
        float amount;
        int32_t kind;
    };
    std::vector<Flying> flying;
};

// A map object whose class id is chosen by the test (82 tree, 80 unit...).
class TestMapObject : public CMapObject {
public:
    explicit TestMapObject(int32_t classId = 82) : m_classId(classId) {}
    const char* GetClassName() const override { return "CTestMapObject"; }
    int32_t GetClassId() const override { return m_classId; }
    void HitPointsChanged() override { ++hitPointChanges; }
    void StunChanged(int on) override { stun.push_back(on); }

    int hitPointChanges = 0;
    std::vector<int> stun;

private:
    int32_t m_classId;
};

// A world set up with the figure manager fake and either side-part factory.
class WorldFixture {
public:
    // The order matters: the resources path, the figure manager's maker and the server flag have
    // to be in place before Init, and the specific manager is attached once the world is up.
    explicit WorldFixture(bool server = true, const std::vector<reswriter::ArchiveEntry>& resources = {}) {
        UseResources(resources);
        // The maker is a static setting of CWorld, so the old one is kept for the destructor to
        // restore.
        m_previousMaker = CWorld::SetFigureManagerMaker([]() -> CBaseManager* { return new FakeFigureManager; });
        world.server = server;
        world.Init();
        if (server) {
            world.SetSpecificManager(new CServerSpecificManager);
        } else {
            // The client's parts are registered before the manager that Make later asks for them.
            RegisterWorldClientParts();
            world.SetSpecificManager(new CClientSpecificManager);
        }
        world.GetSpecificManager()->Attach(&world);
    }
    ~WorldFixture() {
        // The world is taken down first, while its figure manager's maker is still the fake one.
        world.Done();
        CWorld::SetFigureManagerMaker(m_previousMaker);
    }

    FakeFigureManager& Figures() { return *static_cast<FakeFigureManager*>(world.GetFigureManager()); }

    // A registered map object of the world with a 3D part and a map-object
    // part from the world's side-part factory, holding one reference.
    template <class T = TestMapObject, class... Args>
    T* Make(int32_t typeCode, Args&&... args) {
        auto* object = new T(std::forward<Args>(args)...);
        // The object is registered before Create runs, so it already belongs to the manager at
        // that point.
        world.GetMapObjectManager()->RegisterInstant(object);
        object->SetTypeCode(typeCode);
        object->Create();
        // The caller has to release this reference before the fixture ends, as Replicas does in
        // its destructor.
        object->AddRef();
        CBaseManager* parts = world.GetSpecificManager();
        // The part codes come from the server's class but serve on a client too; which kind of
        // part results depends on the manager the constructor installed.
        object->SetSpecific(parts->RegisterInstant(CServerSpecificManager::kObject3DPart, -1));
        object->SetSpecific(parts->RegisterInstant(CServerSpecificManager::kMapObjectPart, -1));
        return object;
    }

    TestWorld world;

private:
    CWorld::FigureManagerMaker m_previousMaker = nullptr;
};

// A server world and a client world, each with the same tree: placed, with
// scale 1, and fully flushed, as both sides make their copies.
struct Replicas {
    Replicas() {
        original = server.Make(53);
        copy = client.Make(53);
        for (TestMapObject* o : {original, copy}) {
            o->SetBaseScale(CVector(1.0f, 1.0f, 1.0f));
            o->ResetScale();
            o->Position() = CVector(10.0f, 20.0f, 0.5f);
            // Flushing after the setup leaves no pending changes, so what a test sends afterwards
            // comes from its own edits.
            o->FlushState();
        }
    }
    ~Replicas() {
        // The body of a destructor runs before the members are destroyed, so both trees are let go
        // of while their worlds still exist.
        original->Release();
        copy->Release();
    }
    // A copy would hold the same two pointers without references of its own, and each tree would
    // be released twice.
    Replicas(const Replicas&) = delete;
    Replicas& operator=(const Replicas&) = delete;

    WorldFixture server;
    // Built after the server, so the figure manager maker it saves is the server's; destroyed
    // before it, so the two restore steps unwind in the right order.
    WorldFixture client{false};
    TestMapObject* original = nullptr;
    TestMapObject* copy = nullptr;
};

} // namespace world_test
