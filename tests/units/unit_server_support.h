#pragma once
// Units with their real server part in a server world that has a real AI map
// (a flat open field at ground height 0, like the world's own ground, with an
// impassable border), a player link whose bytes the tests read, and recording
// stand-ins for the world server's services.
#include <algorithm>
#include <vector>

#include "ai/ai_map.h"
#include "ai/block_graph.h"
#include "ai/path_test_support.h"
#include "net/player_link.h"
#include "net/update_stream.h"
#include "unit_fixtures.h"
#include "rpg/item_manager.h"
#include "rpg/unit_base_record.h"
#include "rpg/unit_rules.h"
#include "units/unit_server.h"

namespace unit_testing {

class ServerTestWorld : public UnitTestWorld, public IUnitServerWorld {
public:
    ServerTestWorld() {
        path_test::MakeOpenField(map);
        // The units stand on the world's ground at height 0: the map's ground
        // lies there too, so that sight between units is free.
        SetTileHeights(0, 0, map.GetWidth(), map.GetHeight(), 0);
        map.GetObjectGrid().SetSize(map.GetWidth(), map.GetHeight(), &map);
        map.GetBlockGraph().Resize(map);
        RefreshGraph();
    }
    // Tiles [c0, c1) x [r0, r1) get a ground height in map units (a tenth of
    // a world unit); a raised band stands as a wall to sight.
    void SetTileHeights(int32_t c0, int32_t r0, int32_t c1, int32_t r1, uint16_t height) {
        for (int32_t r = r0; r < r1; ++r)
            for (int32_t c = c0; c < c1; ++c) map.Tile(c, r).height = height;
    }
    void RefreshGraph() {
        CAIBlockGraph& graph = map.GetBlockGraph();
        graph.UpdateBlocks(map, 0, graph.GetBlocksAcross(), 0, graph.GetBlocksDown());
    }

    CAIMap* GetAIMap() override { return &map; }
    bool PlansImmediately() const override { return immediate; }
    float GetLightLevel() const override { return light; }
    float GetLightFactor() const override { return 1.0f; }
    bool IsRunningFree() const override { return false; }
    void NotifyUnitDied(CUnit& unit) override {
        died.push_back(GetTick());
        link.SendUnitDied(unit.GetKey());
    }
    void RemoveEffect(int32_t key) override { removedEffects.push_back(key); }
    void EmitSound(CUnit&, float loudness, int32_t kind) override { sounds.push_back({loudness, kind}); }
    void CastSpell(CSpell& spell, CUnit& caster, const CVector&, CGameObject* target, const CVector&) override {
        casts.push_back({&spell, &caster, target, false});
    }
    void ConsumeItem(CUnit&, CItem&) override {}
    bool IsAlly(int32_t a, int32_t b) const override { return a == b; }
    // Who provoked whom, in order.
    std::vector<std::pair<CUnit*, CUnit*>> provoked;
    void Provoke(CUnit& actor, CUnit& target) override {
        provoked.push_back({&actor, &target});
        IUnitServerWorld::Provoke(actor, target);
    }
    void SendAcknowledgement(CUnit&, int32_t) override {}
    CPlayerServer* GetPlayerLink(IUnitPlayer* p) override { return p ? &link : nullptr; }
    bool IsObjectKnown(IUnitPlayer*, CGameObject* object) override {
        return std::find(known.begin(), known.end(), object) != known.end();
    }
    CUnit* GetCurrentUnit(IUnitPlayer*) override { return currentUnit; }
    void OnCurrentUnitDied(IUnitPlayer*) override { ++currentUnitDeaths; }
    int32_t GetPlayerMode(IUnitPlayer*) override { return playerMode; }
    bool IsInvulnerable(IUnitPlayer*) override { return false; }

    // Combat, casts and skills.
    int32_t GetInvulnerabilityLevel(IUnitPlayer*) override { return invulnerability; }
    void AwardExperience(IUnitPlayer* p, float amount) override { awards.push_back({p, amount}); }
    void CastRecurringSpell(CSpell& spell, CUnit& caster, const CVector&, CGameObject* target,
                            const CVector&) override {
        casts.push_back({&spell, &caster, target, true});
    }
    CGameObject* MakeCastingEffect(CUnit&, int32_t typeCode) override {
        castingEffects.push_back(typeCode);
        return nullptr;
    }
    void UpdateSight(CUnit& observer) override { sightUpdates.push_back(&observer); }
    void ForgetUnit(CUnit& unit) override { forgotten.push_back(&unit); }
    bool LootUnit(CUnit& corpse, IUnitPlayer*) override {
        looted.push_back(corpse.GetKey());
        return false;
    }
    void RemoveObject(int32_t key) override { removedObjects.push_back(key); }
    CItem* FindItem(int32_t key) override {
        return dynamic_cast<CItem*>(GetItemManager() ? GetItemManager()->FindInstance(key) : nullptr);
    }
    bool GetItemLock(const CItem& item, CLockRecord& out) override {
        for (const auto& [code, lock] : itemLocks)
            if (item.GetItemCode() == code) {
                out = lock;
                return true;
            }
        return false;
    }

    struct Cast {
        CSpell* spell = nullptr;
        CUnit* caster = nullptr;
        CGameObject* target = nullptr;
        bool recurring = false;
    };
    int32_t invulnerability = 0;
    std::vector<std::pair<IUnitPlayer*, float>> awards;
    std::vector<Cast> casts;
    std::vector<int32_t> castingEffects;
    std::vector<CUnit*> sightUpdates;
    std::vector<CUnit*> forgotten;
    std::vector<int32_t> looted;          // corpses searched, by key
    std::vector<int32_t> removedObjects;  // objects taken out of the world
    std::vector<std::pair<uint32_t, CLockRecord>> itemLocks;

    CAIMap map;
    CPlayerServer link{nullptr};
    bool immediate = false;
    int32_t playerMode = 0;
    std::vector<CGameObject*> known;
    float light = 0.0f;
    std::vector<int32_t> died;
    std::vector<int32_t> removedEffects;
    std::vector<std::pair<float, int32_t>> sounds;
    CUnit* currentUnit = nullptr;
    int currentUnitDeaths = 0;
};

// A server part without a unit AI: the part's own behaviour, with orders
// given straight to it (no motivation stands the unit still).
inline CGameObject* MakeUnitServerPartWithoutAI() { return new CUnitServer; }

// A server world whose units get CUnitServer parts; by default without their
// unit AI, with it when asked.
class ServerUnitWorld : public BasicUnitWorld<ServerTestWorld> {
public:
    explicit ServerUnitWorld(const std::vector<reswriter::ArchiveEntry>& resources = {}, bool withAI = false)
        : BasicUnitWorld<ServerTestWorld>(true, resources, withAI ? &MakeUnitServerPart : &MakeUnitServerPartWithoutAI) {}

    // A "Guard" at the point on the grid, one reference held by the caller.
    // A body of half width w gives the unit a body radius (and a stamp on
    // the AI map); 0 leaves it without. A unit kind other than human makes
    // a beast or monster of the same prototype.
    CUnit* MakeGuard(const CVector& at, IUnitPlayer* player = nullptr, float w = 0.0f,
                     int32_t kind = CUnit::kHuman) {
        auto& figures = *static_cast<world_test::FakeFigureManager*>(world.GetFigureManager());
        figures.skeleton.clear();
        if (w > 0.0f) {
            figures.skeleton = {{"bd", CVector(0.0f, 0.0f, 0.0f)}};
            CNodeRecord body;
            body.boxMin = CVector(-w, -w, 0.0f);
            body.boxMax = CVector(w, w, 1.8f);
            figures.nodeRecords["bd"] = body;
        }
        CUnit* unit = MakeUnit(kind);
        unit->SetModelName("biped");
        if (w > 0.0f) unit->SetModel("biped");
        world.GetMapObjectManager()->SetupFromPrototype(unit, "Guard");
        CUnitServer& part = Server(*unit);
        for (CBodyPart& body : part.Stats().bodyParts) body.hitPoints = body.maxHitPoints = 100.0f;
        part.Recompute(1);
        unit->GetStatsSummary().Fill(part.Stats());
        unit->Position() = at;
        if (player) unit->SetPlayer(player);
        unit->UpdateMotionValues();
        part.EnterGrid();
        part.Stop();
        return unit;
    }
    static CUnitServer& Server(CUnit& unit) { return *static_cast<CUnitServer*>(unit.GetUnitSpecific()); }

    // One world tick: the tick advances, then the unit's part steps.
    void Step(std::initializer_list<CUnit*> units) {
        world.AdvanceTick();
        for (CUnit* unit : units) Server(*unit).Segment();
    }

    // The unit packets written to the player's link so far, in order.
    struct ActionReport {
        int32_t kind = 0;
        int32_t failed = 0;
        float x = 0.0f;
        float y = 0.0f;
        int32_t key = 0;
        float time = 0.0f;
        bool hasOrder = false;
        CUnitPath order;
    };
    struct Packets {
        std::vector<int32_t> notices;
        std::vector<ActionReport> reports;
        std::vector<int32_t> died;
    };
    Packets ReadPackets() {
        Packets packets;
        CMemoryStream& out = world.link.Outgoing();
        CMemoryStream in;
        in.Assign(out.GetData(), out.GetSize());
        in.Seek(0);
        while (in.GetPosition() < in.GetSize()) {
            const uint8_t id = in.ReadUInt8();
            if (id == link_packets::kUnitNotice) {
                in.ReadInt32();
                packets.notices.push_back(in.ReadInt32());
            } else if (id == link_packets::kUnitDied) {
                packets.died.push_back(in.ReadInt32());
            } else if (id == link_packets::kUnitAction) {
                ActionReport r;
                r.kind = in.ReadInt32();
                r.failed = in.ReadInt32();
                r.x = in.ReadFloat();
                r.y = in.ReadFloat();
                r.key = in.ReadInt32();
                r.time = in.ReadFloat();
                if (r.kind != CUnitServer::kReportNoPath) {
                    CUpdateStream reader;
                    reader.BeginRead(false, in);
                    r.order.Read(reader);
                    reader.EndFrame();
                    r.hasOrder = true;
                }
                packets.reports.push_back(std::move(r));
            } else {
                ADD_FAILURE() << "unexpected packet " << static_cast<int>(id);
                break;
            }
        }
        return packets;
    }
    std::vector<int32_t> Notices() { return ReadPackets().notices; }
    void ClearPackets() { world.link.Outgoing().Clear(); }
};

} // namespace unit_testing
