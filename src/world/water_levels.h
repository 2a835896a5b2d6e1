#pragma once
// Water surfaces whose height scripts move over a number of world steps. Each
// world owns one; zone saves and the water packet carry it.
#include <cstdint>
#include <vector>

class CStream;

// The terrain's water layers, as far as the levels reach them.
class IWaterTerrain {
public:
    virtual ~IWaterTerrain() = default;
    // Sets the height of a water layer; a layer the terrain lacks is ignored.
    virtual void SetWaterLevel(int32_t layer, float level) = 0;
};

class CWaterLevels {
public:
    struct SLevel {
        int32_t key = 0;
        int32_t stepsLeft = 0;
        float level = 0.0f;
        float step = 0.0f;
    };

    // Moves surface key towards target over steps world steps (below 1 counts
    // as 1); a new surface starts at level 0.
    void SetTarget(int32_t key, float target, int32_t steps);
    // One world step: moving surfaces advance, finished surfaces at level 0 are
    // removed. True when any level moved.
    bool Step();
    void Clear() { m_levels.clear(); }
    const std::vector<SLevel>& GetLevels() const { return m_levels; }

    // Record count, then key, steps left, level, step per record (16 bytes).
    void Write(CStream& stream) const;
    // Replaces the whole array. False (array unchanged) when the count is
    // negative or more records than the stream holds are announced.
    bool Read(CStream& stream);
    // Reads, then sets each record's water layer to its level.
    bool ReadAndApply(CStream& stream, IWaterTerrain& terrain);

private:
    std::vector<SLevel> m_levels;
};
