/*
 * Keeps a list of water surfaces that move in equal steps towards a target, and saves and restores
 * it. SetTarget works out the step once and Step adds it until the steps run out. Of these methods
 * only ReadAndApply passes levels to the terrain.
 */
#include "world/water_levels.h"

#include "core/stream.h"

namespace {
// Four values of four bytes each, as Write puts them out; the two have to change together.
constexpr int32_t kRecordBytes = 16;
}

void CWaterLevels::SetTarget(int32_t key, float target, int32_t steps) {
    // This also keeps the divisions below from dividing by zero.
    if (steps < 1) steps = 1;
    for (auto& record : m_levels) {
        if (record.key == key) {
            // The way is measured from the current level, so a surface can be redirected while
            // moving: from 2 to 5 in 6 steps gives 0.5 a step.
            record.step = (target - record.level) / static_cast<float>(steps);
            record.stepsLeft = steps;
            return;
        }
    }
    m_levels.push_back(SLevel{key, steps, 0.0f, target / static_cast<float>(steps)});
}

bool CWaterLevels::Step() {
    bool moved = false;
    for (size_t i = 0; i < m_levels.size();) {
        SLevel& record = m_levels[i];
        if (record.stepsLeft > 0) {
            --record.stepsLeft;
            record.level += record.step;
            // A surface that has just arrived at 0 stays listed until the next step, so its final
            // level can still be seen.
            moved = true;
        } else if (record.level == 0.0f) {
            m_levels.erase(m_levels.begin() + static_cast<std::ptrdiff_t>(i));
            // The index stays, because the next record has moved into this place.
            continue;
        }
        ++i;
    }
    return moved;
}

void CWaterLevels::Write(CStream& stream) const {
    stream.WriteInt32(static_cast<int32_t>(m_levels.size()));
    for (const auto& record : m_levels) {
        stream.WriteInt32(record.key);
        stream.WriteInt32(record.stepsLeft);
        stream.WriteFloat(record.level);
        stream.WriteFloat(record.step);
    }
}

bool CWaterLevels::Read(CStream& stream) {
    if (stream.GetRemaining() < 4) return false;
    const int32_t count = stream.ReadInt32();
    // The count is checked before memory is taken for it: 40 bytes left allow at most 2 records.
    if (count < 0 || count > stream.GetRemaining() / kRecordBytes) return false;
    std::vector<SLevel> levels(static_cast<size_t>(count));
    for (auto& record : levels) {
        record.key = stream.ReadInt32();
        record.stepsLeft = stream.ReadInt32();
        record.level = stream.ReadFloat();
        record.step = stream.ReadFloat();
    }
    m_levels.swap(levels);
    return true;
}

bool CWaterLevels::ReadAndApply(CStream& stream, IWaterTerrain& terrain) {
    if (!Read(stream)) return false;
    for (const auto& record : m_levels) terrain.SetWaterLevel(record.key, record.level);
    return true;
}
