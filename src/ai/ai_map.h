#pragma once
// The zone's map as the AI sees it: tiles half a world unit wide with
// passability for eight movement classes, ground and water heights, tile
// kinds, and the spans of objects that cross them; the object grid, the
// occupancy stamps of units and the update batches of passability.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "ai/ai_grid_visitor.h"
#include "ai/ai_load_services.h"
#include "ai/ai_map_object.h"
#include "ai/ai_senses.h"
#include "ai/object_grid.h"
#include "ai/path_smoother.h"
#include "ai/span_list.h"
#include "ai/unit_path.h"
#include "ai/window_search.h"
#include "core/zone_terrain_files.h"

class CAIBlockGraph;
class CVisibilityGrid;

// One tile. The passability word holds eight 4-bit values, class c in bits
// 4c to 4c + 3; 0 means the class cannot stand there.
struct SAITile {
    uint32_t passability = 0;
    uint16_t height = 0;  // ground (or floor top) in height units
    uint16_t water = 0;   // bits 0-5 depth, bit 6 floored, bit 7 water flag
    uint8_t occupancy = 0;
};

// Asks for the tiles of columns c0 to c1 - 1 of rows r0 to r1 - 1 (inside
// the map, whose tile rows are width tiles apart) ahead of a search that
// will read them in an order the processor cannot foresee: a line every 64
// bytes of a row, and the row's last byte so that its last line is named too.
inline void PrefetchTileRect(const SAITile* tiles, int64_t width, int32_t c0, int32_t c1, int32_t r0, int32_t r1) {
    if (c0 >= c1) return;
    const size_t span = static_cast<size_t>(c1 - c0) * sizeof(SAITile);
    for (int32_t r = r0; r < r1; ++r) {
        const char* const row = reinterpret_cast<const char*>(tiles + (static_cast<int64_t>(r) * width + c0));
        for (size_t offset = 0; offset < span; offset += 64) __builtin_prefetch(row + offset);
        __builtin_prefetch(row + span - 1);
    }
}

constexpr uint16_t kWaterDepthMask = 0x3F;
constexpr uint16_t kWaterFloored = 0x40;
constexpr uint16_t kWaterFlag = 0x80;
constexpr int kMaxWaterDepth = 63;

// Span word of a tile.
constexpr uint32_t kSpanKindMask = 0x1F;           // bits 0-4: tile kind
constexpr uint32_t kSpanTransparencyShift = 5;     // bits 5-6: inline transparency class
constexpr uint32_t kSpanChain = 1u << 7;           // head record index in bits 9-28
constexpr uint32_t kSpanNone = 1u << 8;
constexpr uint32_t kSpanInlineKindShift = 9;       // bits 9-11
constexpr uint32_t kSpanInlineTopShift = 12;       // bits 12-21
constexpr uint32_t kSpanInlineBottomShift = 22;    // bits 22-31
constexpr uint32_t kSpanHeadShift = 9;
constexpr uint32_t kSpanHeadMask = 0xFFFFF;

// Span kinds.
constexpr int kSpanDense = 0;
constexpr int kSpanLight = 1;
constexpr int kSpanNeutral = 2;
constexpr int kSpanCostDoubling = 3;
constexpr int kSpanFloor = 4;

// The kind floored tiles get.
constexpr int kFloorTileKind = 7;

constexpr int kTileKinds = 16;
constexpr int kMovementClasses = 8;

// AI tiles along one sector (the terrain files' magics and sizes are
// core/zone_terrain_files.h).
constexpr int kSectorAITiles = 64;

// Rows and columns of tiles along the map's edges that are never passable,
// however the zone widens its walk border.
constexpr int32_t kMinBorderTiles = 3;
// The widest walk border a zone may give, in world units.
constexpr float kMaxWalkBorder = 4096.0f;

struct CTileDescription {
    std::string Name;
    int32_t Speed = -1;
    int32_t CostMul = 1;
    float StepLook = 1.0f;
    float StepSmell = 1.0f;
    float StepSound = 1.0f;
    // Passability of each class on a dry tile of this kind without spans.
    uint32_t packed = 0;
};

// Body height, clearance radius and footprint size of each movement class.
struct SMovementClass {
    float bodyHeight;
    float radius;
    int footprintTiles;
};
extern const std::array<SMovementClass, kMovementClasses> kMovementClassTable;

// Scratch of one tile evaluation.
struct SAITileEval {
    int32_t feet = 0;
    int32_t head = 0;
    int32_t speed = 0;
    int32_t cost = 0;
    int32_t wadeDepth = 0;
    uint8_t doubled = 0;
};

// The terrain header fields the AI map reads.
struct SAITerrainInfo {
    float hmax = 0.0f;
    int32_t sectorsAcross = 0;
    int32_t sectorsDown = 0;
    int64_t textureCount = 0;
    std::vector<int32_t> waterTypes;   // first field of each water record
    std::vector<uint8_t> materialKinds; // tile kind of each material entry
};

// The coarse layer that passability refreshes while the map is live.
class IAIBlockGraph {
public:
    virtual ~IAIBlockGraph() = default;
    // Recomputes blocks [bx0, bx1) x [by0, by1) (clipped by the graph).
    virtual void UpdateBlocks(CAIMap& map, int32_t bx0, int32_t bx1, int32_t by0, int32_t by1) = 0;
    // Sizes the graph for a newly loaded map.
    virtual void Resize(CAIMap& map) = 0;
    virtual void Clear() = 0;
};

class CAIMap {
public:
    CAIMap();
    ~CAIMap();
    CAIMap(const CAIMap&) = delete;
    CAIMap& operator=(const CAIMap&) = delete;

    // --- Tiles, layers and loading -------------------------------------------

    // Back to the state of a new map: every grid 1 x 1, stamps, spans, saved
    // tiles and the object grid emptied.
    void Clear();
    // Loads the zone whose map archive lies at path; false only when the
    // archive cannot be opened, every other fault is fatal.
    bool Load(const std::string& path);
    void SetLoadServices(IAILoadServices* services) { m_services = services; }
    // The map's own block graph: read after the load, refreshed by passability
    // changes while the map is live, searched by the path search.
    CAIBlockGraph& GetBlockGraph() { return *m_ownedGraph; }
    // Sends the passability refreshes to another graph (tests observe them
    // with a fake); nullptr goes back to the map's own graph.
    void SetBlockGraph(IAIBlockGraph* graph);

    // Parses a terrain header entry; fatal "Wrong file format: " + path when it
    // is malformed.
    static SAITerrainInfo ParseTerrainHeader(std::span<const uint8_t> bytes, const std::string& path);
    // Resets the 16 descriptions and reads every numbered section.
    void LoadTileDescriptions(const IAIRegistry& registry);
    // Sizes the map for the terrain and rebuilds the slope tables.
    void SetupGrids(int32_t sectorsAcross, int32_t sectorsDown, float hmax);
    // Applies one sector's bytes to its 64 x 64 tiles; fatal "Wrong format
    // resource: " + name when the sector is malformed.
    void ApplySector(int32_t sx, int32_t sy, std::span<const uint8_t> bytes, const SAITerrainInfo& terrain,
                     const std::string& name);
    // Packs the descriptions, fills the step tables, sizes the second occupancy
    // grid, the block graph and the object grid, and changes the whole map.
    void FinishLoad();
    // The band along the map's edges where no unit stands: the ground there
    // lies in the border fog, where a unit could not be seen. A zone's map
    // archive may give its width in world units (entry base name + ".BRD",
    // read by the load); without it, and never narrower, the band is the
    // three outermost rows and columns of tiles. Takes effect at the next
    // passability computation of the tiles concerned.
    void SetWalkBorder(float units);
    // The band's width in tiles (at least 3).
    int32_t GetBorderTiles() const { return m_borderTiles; }
    // Parses a walk border entry (one little-endian float, 0 up to 4096
    // units); fatal "Wrong file format: " + path when it is malformed.
    static float ParseWalkBorder(std::span<const uint8_t> bytes, const std::string& path);

    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    float GetHmax() const { return m_hmax; }
    // Height units per world unit: 511 / Hmax.
    float GetHeightScale() const { return m_q; }
    bool InMap(int32_t column, int32_t row) const {
        return column >= 0 && row >= 0 && column < m_width && row < m_height;
    }

    SAITile& Tile(int32_t column, int32_t row) { return m_tiles[Index(column, row)]; }
    const SAITile& Tile(int32_t column, int32_t row) const { return m_tiles[Index(column, row)]; }
    uint32_t& SpanWord(int32_t column, int32_t row) { return m_spans[Index(column, row)]; }
    uint32_t SpanWord(int32_t column, int32_t row) const { return m_spans[Index(column, row)]; }
    uint8_t& SecondOccupancy(int32_t column, int32_t row) { return m_secondOccupancy[Index(column, row)]; }
    std::vector<uint8_t>& SecondOccupancyGrid() { return m_secondOccupancy; }

    float GetTileHeight(int32_t column, int32_t row) const { return Tile(column, row).height / m_q; }
    int GetTileKind(int32_t column, int32_t row) const { return static_cast<int>(SpanWord(column, row) & kSpanKindMask); }
    int GetWaterDepth(int32_t column, int32_t row) const { return Tile(column, row).water & kWaterDepthMask; }
    int GetPassability(int32_t column, int32_t row, int movementClass) const {
        return static_cast<int>((Tile(column, row).passability >> (4 * movementClass)) & 15u);
    }
    void SetTileKind(int32_t column, int32_t row, int kind);

    std::array<CTileDescription, kTileKinds>& Descriptions() { return m_descriptions; }
    const std::array<CTileDescription, kTileKinds>& Descriptions() const { return m_descriptions; }
    // Passability nibbles of a dry tile without spans, from a step-cost multiplier.
    static uint32_t PackDescription(int32_t costMul);
    void PackDescriptions();

    // Slope tables by height difference d (-511 .. 511); any other difference
    // answers -1, a step that cannot be taken.
    int32_t GetSlopeCost(int32_t d) const;
    int32_t GetSlopeLimit(int32_t d) const;
    // The entry for d = 0 of either table, so that the searches index it by
    // d directly once they have checked |d| <= kSlopeTableRange; null before
    // the tables are built.
    static constexpr int32_t kSlopeTableRange = 511;
    const int32_t* GetSlopeTableCentre(bool limit) const {
        const std::vector<int32_t>& table = limit ? m_slopeLimit : m_slopeCost;
        return table.size() == 2 * kSlopeTableRange + 1 ? table.data() + kSlopeTableRange : nullptr;
    }
    // The price of one step for a way of pricing steps (the slope table and
    // the cost per passability value): the entry rise * 32 + 16 * diagonal +
    // value, counted from the entry of rise 0, answers the price of a step
    // that rises by rise (|rise| <= kSlopeTableRange) onto or off a tile of
    // that passability value, straight or diagonal, and -1 when the step
    // cannot be taken. Each table is built on first use and kept (rebuilt in
    // place when the slope tables change); null before the slope tables exist.
    const int32_t* GetStepPrices(bool limit, const int32_t (&stepCost)[16]);
    // The same, with the lowest price of a straight and of a diagonal step
    // that can be taken (-1 when none can).
    const int32_t* GetStepPrices(bool limit, const int32_t (&stepCost)[16], int32_t (&lowest)[2]);
    static constexpr int32_t kStepPriceRow = 32;
    // Step tables by passability value 0 to 15.
    static int32_t GetStepCost(int value);
    static int32_t GetUniformCost(int value);
    static int32_t GetStepSpeed(int value);

    bool IsLoaded() const { return m_loaded; }
    bool IsLive() const { return m_live; }
    void SetLive(bool live) { m_live = live; }

    // --- Passability and updates --------------------------------------------

    void BeginUpdate();
    void EndUpdate();
    bool IsBatchOpen() const { return m_batchOpen; }
    SAIRect GetDirtyRect() const { return m_dirty; }
    // Merges the rectangle into an open batch, or recomputes it at once.
    void ChangeRect(int32_t x0, int32_t x1, int32_t y0, int32_t y1);
    void UpdatePassability(int32_t x0, int32_t x1, int32_t y0, int32_t y1);
    int EvaluateTile(SAITileEval& eval, int movementClass, int32_t bodyHeight, int32_t column, int32_t row) const;

    // --- Objects on the map ------------------------------------------------

    CObjectGrid& GetObjectGrid() { return m_objectGrid; }
    const CObjectGrid& GetObjectGrid() const { return m_objectGrid; }
    // The zone's senses object with its footstep store.
    CAISenses& GetSenses() { return m_senses; }
    const CAISenses& GetSenses() const { return m_senses; }
    // Turns a map object: off the grid, new orientation, back on.
    bool SetObjectOrientation(IAIMapObject& object, const CQuaternion& orientation);

    bool MarkObject(IAIMapObject& object, bool unmark);
    bool ApplySpans(const CSpanList& list, bool remove);
    bool AddSpan(const SSpanCandidate& candidate);
    bool RemoveSpan(const SSpanCandidate& candidate);
    bool GetFloorTop(int32_t column, int32_t row, int32_t& top) const;
    bool ApplyFloors(CSpanList& list, bool remove);
    bool AddEffectSpans(int32_t key, const CSpanList& list);
    bool RemoveEffectSpans(const CSpanList& list);
    int32_t GetLastEffectKey() const { return m_lastEffectKey; }
    // A hazard laid on the map: its tiles get a cost-doubling span that the
    // path search goes around, the fear motivation flees and a walking unit
    // plans around (HasCostlySpanAt). Adding keeps the tick as the map's last
    // change (the last effect key); removal takes exactly the same shape.
    bool AddHazard(int32_t tick, const SHazardShape& shape);
    bool RemoveHazard(const SHazardShape& shape);

    // Every span of a tile, inline or chained, head first.
    void GetSpans(int32_t column, int32_t row, std::vector<SSpanRecord>& out) const;

    static int32_t GetClassClearance(int movementClass);
    static int32_t GetUnitClearance(const IAIMapObject& unit);
    bool UnitFitsOnTile(const IAIMapObject& object, int32_t column, int32_t row, int& reason) const;
    bool CanUnitStepOn(const IAIMapObject& unit, int32_t column, int32_t row, int& reason) const;
    bool CanUnitStandAt(IAIMapObject& object, const CVector& point);
    IAIMapObject* FindBlockingUnit(const IAIMapObject& unit, const CVector& point) const;
    void CopySecondGridStamp(const CVector& point, bool add);
    // The disc of a unit radius; none for a radius of 0.2 or less.
    const CAIMapRecord* GetDisc(float radius) const;

    // Saved state of a floored tile.
    struct SSavedTile {
        uint16_t height = 0;
        uint8_t depth = 0;
        uint8_t kind = 0;
    };
    const SSavedTile* FindSavedTile(int32_t column, int32_t row) const;

    // --- Path search ---------------------------------------------------------
    //
    // One search at a time, on the world server's thread: the two windows, the
    // smoother and the path mark grid are scratch of the map, and a warm
    // search allocates nothing.

    // The world server's tick; new movement orders start from the tick before.
    void SetServerTick(int32_t tick) { m_serverTick = tick; }

    // Fills the order with a path from the unit to the goal (world units); the
    // long search stops radius short of the goal and its block route is
    // bounded by maxLength. False when there is no usable path.
    bool FindPath(IAIMapObject& unit, const CVector& goal, CUnitPath& path, float maxLength, float radius);
    // Doubles the goal (world to half units) and may move it to a substitute
    // tile: mode 0 any tile the unit fits on and can pass, mode 1 also
    // connected to the region of the unit's tile.
    bool FindGoalTile(IAIMapObject& unit, CVector& goal, int mode, float radius);
    bool FindLongPath(IAIMapObject& unit, int32_t startColumn, int32_t startRow, int32_t goalColumn,
                      int32_t goalRow, CUnitPath& path, bool mayRetry, int32_t maxLength);
    // Runs the started windows A and B against each other; the path runs from
    // A's start to B's start. Both windows are reset afterwards.
    bool JoinWindows(std::vector<CWaypoint>& list, int32_t* totalCost);
    // The path from the tile marked 0 to the goal, read from the path marks.
    void TraceMarks(int32_t goalColumn, int32_t goalRow, std::vector<CWaypoint>& list);
    void ClearMarksAround(const std::vector<uint32_t>& route);
    // Moves the next waypoints of the remaining path into the order's window.
    void FillPathWindow(IAIMapObject& unit, CUnitPath& path);
    void SetWaypointSpeeds(const IAIMapObject& unit, std::vector<CWaypoint>& window) const;

    // Tile questions of units, scripts and the world server.
    bool IsPassable(int movementClass, const CVector& point) const;
    bool IsPassableForUnit(const IAIMapObject& unit) const;
    // Whether the unit stands where it can walk: a step cost above 0 and below
    // 12000, or under a costly span a tile evaluation below that cost.
    bool IsTileWalkable(const IAIMapObject& unit) const;
    bool HasReachableNeighbour(const IAIMapObject& unit) const;
    // Moves the place (world units) to the nearest tile centre that the unit
    // fits on, can pass and that lies in the reference point's region.
    bool FindFreePlaceNear(const IAIMapObject& unit, const CVector& reference, CVector& place);
    // Whether the tile carries a span of the kind that doubles the step cost
    // (the tile must lie inside the map); the position form answers false
    // outside it.
    bool HasCostlySpan(int32_t column, int32_t row) const;
    bool HasCostlySpanAt(const CVector& position) const;

    CPathMarks& GetPathMarks() { return m_scratch; }
    CPathWindow& GetWindowA() { return m_windowA; }
    CPathWindow& GetWindowB() { return m_windowB; }

    // Octile distance between two tiles in whole steps (diagonals 1448/1024).
    static int32_t OctileDistance(int32_t c0, int32_t r0, int32_t c1, int32_t r1);
    // The code whose move leads from the neighbour the unit faces into its tile.
    static int GetFacingCode(const IAIMapObject& unit);
    // The edge factor of a target point in half units: 1 at a tile centre, 0
    // on a tile edge.
    static float GetEdgeFactor(float targetX, float targetY);

    // Which search the last FindPath ran, and the cells both windows have
    // settled so far; for tests and benchmarks.
    enum ESearchKind { kNoSearch = 0, kSameTileSearch = 1, kShortSearch = 2, kLongSearch = 3 };
    ESearchKind GetLastSearchKind() const { return m_lastSearch; }
    int64_t GetWindowExpansions() const { return m_windowA.GetExpansions() + m_windowB.GetExpansions(); }

    // --- Tile queries and line of sight -------------------------------------
    //
    // Read-only questions about points, lines and areas; positions are world
    // vectors and only x and y choose the tile. A position outside the map
    // gets each query's fallback answer.

    bool IsWater(const CVector& position) const;
    // The water surface where there is water, the ground elsewhere; 0.0 outside.
    float GetSurfaceHeight(const CVector& position) const;
    // The tile kind, -1 outside.
    int GetTileKind(const CVector& position) const;
    // The description of the tile's kind; kind 0's outside.
    const CTileDescription& GetTileDescription(const CVector& position) const;
    // Largest ground step to the four edge neighbours in world units; 0.0 on
    // and next to the map's edge.
    float GetSlopeAt(const CVector& position) const;
    // 0.0 when the ground blocks the line or it leaves the map, else the
    // product of the transparencies of the spans it passes, at least 0.0001.
    float GetLineOfSight(const CVector& from, const CVector& to) const;
    // Largest ground height step between samples along the line, world units;
    // 1.0 for a line of length 0, 100.0 when an end lies outside the map.
    float GetMaxStepOnLine(const CVector& from, const CVector& to) const;
    // Marks in the grid the tiles that an eye sees within the radius: a cone
    // cosine of -1.0 or less switches the cone test off, a target height
    // offset below -100.0 the line of sight test.
    void MarkVisibleTiles(const CVector& eye, float radius, const CVector& direction, float coneCosine,
                          float heightOffset, CVisibilityGrid& grid) const;

    // Called when the unit has walked through its order's window: searches
    // again when a partial path has run out, else moves the next window in.
    // True while the order has not reached its final window.
    bool AdvancePath(IAIMapObject& unit, CUnitPath& path);

private:
    size_t Index(int32_t column, int32_t row) const {
        return static_cast<size_t>(row) * static_cast<size_t>(m_width) + static_cast<size_t>(column);
    }
    static uint32_t SavedKey(int32_t column, int32_t row) {
        return static_cast<uint32_t>(column) * 65536u + (static_cast<uint32_t>(row) & 0xFFFFu);
    }
    void ResizeGrids(int32_t width, int32_t height);
    void RebuildSlopeTables();
    uint32_t EvaluateWord(int32_t column, int32_t row, const std::array<int32_t, kMovementClasses>& bodies) const;
    void RefreshBlockGraph(int32_t x0, int32_t x1, int32_t y0, int32_t y1);
    void ChangeRectWithLive(const SAIRect& rect, bool live);
    int32_t BaseGroundHeight(int32_t column, int32_t row) const;
    bool MarkParts(IAIMapObject& object, bool unmark);
    bool FitsForPath(const IAIMapObject& unit, int32_t column, int32_t row) const;
    bool LongSearchOnce(IAIMapObject& unit, int32_t sc, int32_t sr, int32_t gc, int32_t gr, CUnitPath& path,
                        int32_t maxLength, bool mayRetry, bool& retry);

    // Grids.
    int32_t m_width = 1;
    int32_t m_height = 1;
    std::vector<SAITile> m_tiles;
    std::vector<uint32_t> m_spans;
    // Work grid of the passability computation and path mark grid of the search.
    CPathMarks m_scratch;
    std::vector<uint8_t> m_secondOccupancy;

    float m_hmax = 0.0f;
    float m_q = 1.0f;
    std::array<CTileDescription, kTileKinds> m_descriptions{};
    std::vector<int32_t> m_slopeCost;
    std::vector<int32_t> m_slopeLimit;
    int32_t m_slopeLimit40 = 0;
    int32_t m_slopeLimit60 = 0;
    // Step price tables, one per way of pricing asked for so far (a handful:
    // the two slope tables with the land and the water costs); the version
    // counts rebuilds of the slope tables.
    struct SStepPriceTable {
        bool limit = false;
        std::array<int32_t, 16> stepCost{};
        uint32_t version = 0;
        std::vector<int32_t> prices;
        int32_t lowest[2] = {-1, -1};  // straight, diagonal
    };
    std::vector<SStepPriceTable> m_stepPriceTables;
    uint32_t m_slopeVersion = 0;

    bool m_loaded = false;
    int32_t m_borderTiles = kMinBorderTiles;
    bool m_batchOpen = false;
    bool m_live = false;
    SAIRect m_dirty{10000, 0, 10000, 0};

    std::unordered_map<uint32_t, SSavedTile> m_savedTiles;
    CAIGridVisitorA m_layerA;
    CAIGridVisitorB m_layerB;
    CSpanList m_ordinaryList;
    CSpanList m_floorList;
    CSpanList m_hazardList;  // built afresh for every hazard added or removed
    int32_t m_lastEffectKey = 0;

    CObjectGrid m_objectGrid;
    CAISenses m_senses;
    IAILoadServices* m_services = nullptr;
    std::unique_ptr<CAIBlockGraph> m_ownedGraph;
    IAIBlockGraph* m_blockGraph = nullptr;

    // Path search scratch, kept between searches so that a warm search
    // allocates nothing.
    CPathWindow m_windowA;
    CPathWindow m_windowB;
    CPathSmoother m_smoother;
    CRingCache m_searchRings;
    CRingCache m_freePlaceRings;
    std::vector<uint32_t> m_route;
    std::vector<CWaypoint> m_legs;
    std::vector<int32_t> m_legBlocks;
    std::vector<CWaypoint> m_secondHalf;
    int32_t m_serverTick = 0;
    ESearchKind m_lastSearch = kNoSearch;
};
