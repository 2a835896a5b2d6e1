#pragma once
// The zone's senses object, held by the AI map and shared by every unit of the
// zone: the map it reads and the store of footsteps that zone saves carry.
//
// Footsteps are kept twice: by place, in cells of 8 x 8 world units with one
// list per channel (the maker's player number, low 4 bits), and by age, in a
// wheel of 1024 tick slots, so that advancing the clock expires the footsteps
// of one slot without a search. Records live in a pool that only grows, in
// blocks of 1024; links are indices into it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "ai/unit_perception.h"

class CAIMap;
class CVisibilityGrid;
class CStream;
class IAILoadServices;

struct SFootstep {
    float x = 0.0f;
    float y = 0.0f;
    // Where the maker went next.
    float nextX = 0.0f;
    float nextY = 0.0f;
    // The tick the footstep was made at.
    int32_t time = 0;
    float look = 0.0f;
    float smell = 0.0f;
    // Object id of the unit that made it.
    int32_t maker = -1;
    // The maker's player number; the store files it under the low 4 bits.
    int32_t channel = 0;
};

class CAISenses {
public:
    static constexpr int32_t kWheelSlots = 1024;
    static constexpr int32_t kChannels = 16;
    static constexpr int32_t kPoolBlock = 1024;
    static constexpr size_t kNormalTableSize = 4096;

    CAISenses();
    CAISenses(const CAISenses&) = delete;
    CAISenses& operator=(const CAISenses&) = delete;

    // Time -1, no footsteps, cells 1 x 1.
    void Reset();
    // Returns every footstep to the pool and releases the cells.
    void Clear();
    // Starts the store of a zone of worldWidth x worldHeight units and reads
    // "normal.dat" from "aiinfo.res" in the resource folder; either missing
    // ends the program.
    void Create(CAIMap* map, int32_t worldWidth, int32_t worldHeight, IAILoadServices& services);

    CAIMap* GetMap() const { return m_map; }

    // Trace lines of hearing and sight go here; none while tracing is off.
    void SetTrace(SenseTrace trace) { m_trace = std::move(trace); }
    const SenseTrace& GetTrace() const { return m_trace; }

    // --- Hearing ---------------------------------------------------------------

    // Units within 50 units of the sound (the emitter's place when position is
    // none) that count the emitter as an enemy and are not too alarmed hear it
    // when their hearing reaches the sound; they react after the delay.
    void EmitSound(ISenseUnit& emitter, float loudness, int32_t delay, const CVector* position = nullptr);
    // A walking unit's footstep: its noise on the tile's step sound.
    void MakeStepSound(const CVector& position, ISenseUnit& walker);

    // --- Sight -------------------------------------------------------------------

    // Refreshes the candidates every 8 to 11 steps, drops the seen units that
    // went out of reach, and looks at the candidates not yet known.
    void UpdateSight(ISenseUnit& observer, CUnitPerception& perception);
    // Marks the tiles where the seen unit, standing there, would be noticed by
    // the viewer.
    void MarkVisibilityArea(const ISenseUnit& viewer, const ISenseUnit& seen, CVisibilityGrid& grid) const;

    // --- Footsteps -----------------------------------------------------------

    // Sets the clock to the tick and expires the wheel slot tick mod 1024.
    void AdvanceTime(int32_t tick);
    int32_t GetTime() const { return m_time; }
    // Removes the footsteps of one maker from the channel of its player number
    // (a unit that died).
    void RemoveFootstepsOf(int32_t maker, int32_t playerNumber);
    // Adds the records of a save up to its closing 0 byte; records outside the
    // cells are dropped. False, with the stream's good flag cleared, when the
    // stream ends before the closing byte.
    bool ReadFootsteps(CStream& s);
    // Cells in row order, channels 0 to 15, each list from its head; then a 0 byte.
    void WriteFootsteps(CStream& s) const;

    int32_t GetColumns() const { return m_columns; }
    int32_t GetRows() const { return m_rows; }
    // The cell column (or row) of a world coordinate: the nearest integer of
    // v / 8, halves to even.
    static int32_t CellOf(float v);
    // Footsteps currently in the store.
    size_t CountFootsteps() const;
    std::span<const uint8_t> GetNormalTable() const { return m_normal; }

private:
    struct SRecord {
        SFootstep step;
        int32_t list = -1;      // index of the cell list head it lies in
        int32_t cellNext = -1;
        int32_t cellPrev = -1;
        int32_t wheelNext = -1; // also the free list's link
    };

    static size_t WheelIndex(uint32_t slot, int32_t channel) {
        return static_cast<size_t>(slot) * kChannels + static_cast<size_t>(channel);
    }
    void ReleaseAll();
    void SizeCells(int32_t columns, int32_t rows);
    int32_t Allocate();
    void Free(int32_t index);
    void UnlinkFromCell(int32_t index);
    void Insert(const SFootstep& step);

    void RefreshCandidates(ISenseUnit& observer, CUnitPerception& perception);
    void PassSeen(ISenseUnit& observer, CUnitPerception& perception, float keep);
    void PassNew(ISenseUnit& observer, CUnitPerception& perception);
    void ComputeEye(const ISenseUnit& observer);

    CAIMap* m_map = nullptr;
    SenseTrace m_trace;
    std::vector<IAIMapObject*> m_heard;  // scratch of EmitSound
    CVector m_eye;
    CVector m_look;
    int32_t m_eyeColumn = 0;
    int32_t m_eyeRow = 0;
    uint8_t m_eyeComputed = 0;
    int32_t m_time = -1;
    int32_t m_columns = 0;
    int32_t m_rows = 0;
    std::vector<int32_t> m_cells;  // columns x rows x 16 list heads
    std::vector<int32_t> m_wheel;  // 1024 slots x 16 list heads
    std::vector<SRecord> m_pool;
    int32_t m_free = -1;
    std::array<uint8_t, kNormalTableSize> m_normal{};
};
