/*
 * Stores the footsteps of a zone so that they can be found by place and dropped by age. Each
 * stored record hangs in two linked lists at once, a doubly linked one for its cell and a singly
 * linked one for its wheel slot, both made of indices into one pool. Insert links a record into
 * both; whoever removes one has to take it out of both before Free puts it on the free list.
 * Create or Reset sizes the cells, AdvanceTime expires old steps, and the read and write methods
 * carry the store through saves.
 */
#include "ai/ai_senses.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "ai/ai_load_services.h"
#include "ai/ai_math.h"
#include "core/errors.h"
#include "core/stream.h"
#include "platform/paths.h"

namespace {

// The wheel slot of a footstep made at a tick: (time - 1) mod 1024, taken on
// the unsigned value so that every time has one.
uint32_t SlotOfTime(int32_t time) {
    // AdvanceTime(t) empties slot t mod 1024, so a step made at tick 5 sits in slot 4 and expires
    // at tick 1028, 1023 ticks later. Time 0 wraps to the largest unsigned value and lands in slot
    // 1023.
    return (static_cast<uint32_t>(time) - 1u) % static_cast<uint32_t>(CAISenses::kWheelSlots);
}

// The mask works as a modulo only while kChannels is a power of two. Player 17 shares channel 1
// with player 1, and a negative number still gives a channel from 0 to 15.
int32_t ChannelOf(int32_t playerNumber) { return playerNumber & (CAISenses::kChannels - 1); }

} // namespace

// The wheel heads must be -1 before Reset runs, because ReleaseAll walks them.
CAISenses::CAISenses() : m_wheel(static_cast<size_t>(kWheelSlots) * kChannels, -1) { Reset(); }

void CAISenses::Reset() {
    ReleaseAll();
    m_time = -1;
    SizeCells(1, 1);
}

// With no columns and rows left, Insert turns every footstep away until Reset or Create sizes the
// cells again.
void CAISenses::Clear() {
    ReleaseAll();
    m_cells.clear();
    m_cells.shrink_to_fit();
    m_columns = 0;
    m_rows = 0;
}

void CAISenses::Create(CAIMap* map, int32_t worldWidth, int32_t worldHeight, IAILoadServices& services) {
    // Old records go back to the pool while the wheel still leads to them; SizeCells then replaces
    // the cell heads.
    ReleaseAll();
    m_time = -1;
    m_map = map;
    // floor(w / 8) + 1, as 1 minus the truncation of -w / 8.
    SizeCells(std::max(0, 1 - (-worldWidth / 8)), std::max(0, 1 - (-worldHeight / 8)));

    std::unique_ptr<IAIResourceArchive> aiinfo =
        services.OpenArchive(platform::JoinGamePath(services.GetResourceFolder(), "aiinfo.res"));
    if (!aiinfo) ReportFatalError("Unable to read file aiinfo.res");
    const std::optional<std::vector<uint8_t>> normal = aiinfo->GetEntry("normal.dat");
    if (!normal) ReportFatalError("CAIMap::Load.\n Can't open file \"normal.dat\"");
    // A short entry fills what it has; the rest of the table stays zero.
    m_normal.fill(0);
    std::copy_n(normal->begin(), std::min(normal->size(), kNormalTableSize), m_normal.begin());
}

void CAISenses::SizeCells(int32_t columns, int32_t rows) {
    m_columns = columns;
    m_rows = rows;
    m_cells.assign(static_cast<size_t>(columns) * static_cast<size_t>(rows) * kChannels, -1);
}

// Rounding centres cell n on 8n instead of starting it there: 3 lies in cell 0 and 5 in cell 1,
// while the halves 4 and 12 go to cells 0 and 2.
int32_t CAISenses::CellOf(float v) { return AIRound(static_cast<double>(v / 8.0f)); }

// Takes the head of the free list, adding a block when the list is empty. Growing can move the
// pool, so no reference to a record may be held across this call.
int32_t CAISenses::Allocate() {
    if (m_free < 0) {
        const auto first = static_cast<int32_t>(m_pool.size());
        m_pool.resize(m_pool.size() + kPoolBlock);
        // Linked from the last to the first, so that the new records are handed out in ascending
        // order.
        for (int32_t i = first + kPoolBlock - 1; i >= first; --i) {
            m_pool[static_cast<size_t>(i)].wheelNext = m_free;
            m_free = i;
        }
    }
    const int32_t index = m_free;
    m_free = m_pool[static_cast<size_t>(index)].wheelNext;
    return index;
}

void CAISenses::Free(int32_t index) {
    SRecord& record = m_pool[static_cast<size_t>(index)];
    // Wipes the links as well, so the caller must have read wheelNext and unlinked the cell
    // before.
    record = SRecord{};
    record.wheelNext = m_free;
    m_free = index;
}

// Takes the record out of its cell list only; the wheel list is left to the caller. The back link
// makes this possible without walking the cell.
void CAISenses::UnlinkFromCell(int32_t index) {
    const SRecord& record = m_pool[static_cast<size_t>(index)];
    if (record.cellPrev >= 0) {
        m_pool[static_cast<size_t>(record.cellPrev)].cellNext = record.cellNext;
    } else {
        // No predecessor means that the record is the head, so the cell itself has to point at the
        // next one.
        m_cells[static_cast<size_t>(record.list)] = record.cellNext;
    }
    if (record.cellNext >= 0) m_pool[static_cast<size_t>(record.cellNext)].cellPrev = record.cellPrev;
}

// Every stored record is on exactly one wheel list, so walking the wheel frees them all. The cell
// lists need no unlinking one by one, as their heads are wiped together at the end.
void CAISenses::ReleaseAll() {
    for (int32_t& head : m_wheel) {
        for (int32_t index = head; index >= 0;) {
            const int32_t next = m_pool[static_cast<size_t>(index)].wheelNext;
            Free(index);
            index = next;
        }
        head = -1;
    }
    std::fill(m_cells.begin(), m_cells.end(), -1);
}

// Only the slot of this tick is emptied. A tick that is skipped leaves its slot filled until the
// clock reaches that slot again.
void CAISenses::AdvanceTime(int32_t tick) {
    m_time = tick;
    const uint32_t slot = static_cast<uint32_t>(tick) % static_cast<uint32_t>(kWheelSlots);
    for (int32_t channel = 0; channel < kChannels; ++channel) {
        int32_t& head = m_wheel[WheelIndex(slot, channel)];
        for (int32_t index = head; index >= 0;) {
            const int32_t next = m_pool[static_cast<size_t>(index)].wheelNext;
            UnlinkFromCell(index);
            Free(index);
            index = next;
        }
        head = -1;
    }
}

// Searches all slots but a single channel, so playerNumber must have the same low 4 bits as when
// the steps were stored.
void CAISenses::RemoveFootstepsOf(int32_t maker, int32_t playerNumber) {
    const int32_t channel = ChannelOf(playerNumber);
    for (uint32_t slot = 0; slot < static_cast<uint32_t>(kWheelSlots); ++slot) {
        // link points at the index that leads to the current record, either the slot head or the
        // predecessor's wheelNext. Removal writes through it and stays put, so the successor is
        // tested next.
        int32_t* link = &m_wheel[WheelIndex(slot, channel)];
        while (*link >= 0) {
            const int32_t index = *link;
            SRecord& record = m_pool[static_cast<size_t>(index)];
            if (record.step.maker != maker) {
                link = &record.wheelNext;
                continue;
            }
            *link = record.wheelNext;
            UnlinkFromCell(index);
            Free(index);
        }
    }
}

void CAISenses::Insert(const SFootstep& step) {
    // NaN lies in no cell; out-of-range values round to the int32 bounds,
    // which lie outside every store.
    if (step.x != step.x || step.y != step.y) return;
    const int32_t column = CellOf(step.x);
    const int32_t row = CellOf(step.y);
    if (column < 0 || row < 0 || column >= m_columns || row >= m_rows) return;

    const int32_t channel = ChannelOf(step.channel);
    // Allocation comes after the rejections, so a dropped step costs no record, and before the
    // reference below is taken.
    const int32_t index = Allocate();
    SRecord& record = m_pool[static_cast<size_t>(index)];
    record.step = step;
    // With 10 columns, column 3, row 2 and channel 5 give (2 * 10 + 3) * 16 + 5 = 373.
    // UnlinkFromCell needs this index to find the head again.
    record.list = (row * m_columns + column) * kChannels + channel;
    int32_t& cellHead = m_cells[static_cast<size_t>(record.list)];
    record.cellPrev = -1;
    record.cellNext = cellHead;
    if (cellHead >= 0) m_pool[static_cast<size_t>(cellHead)].cellPrev = index;
    cellHead = index;
    int32_t& wheelHead = m_wheel[WheelIndex(SlotOfTime(step.time), channel)];
    record.wheelNext = wheelHead;
    wheelHead = index;
}

// Adds to what the store already holds; records accepted before a failure stay in it.
bool CAISenses::ReadFootsteps(CStream& s) {
    for (;;) {
        const uint8_t marker = s.ReadUInt8();
        if (!s.IsGood()) return false;
        if (marker == 0) return true;
        SFootstep step;
        step.x = s.ReadFloat();
        step.y = s.ReadFloat();
        step.nextX = s.ReadFloat();
        step.nextY = s.ReadFloat();
        step.time = s.ReadInt32();
        step.look = s.ReadFloat();
        step.smell = s.ReadFloat();
        step.maker = s.ReadInt32();
        step.channel = s.ReadInt32();
        // Checked before Insert, so that a record cut off by the end of the stream is not stored
        // half read.
        if (!s.IsGood()) return false;
        Insert(step);
    }
}

void CAISenses::WriteFootsteps(CStream& s) const {
    for (size_t list = 0; list < m_cells.size(); ++list) {
        for (int32_t index = m_cells[list]; index >= 0; index = m_pool[static_cast<size_t>(index)].cellNext) {
            const SFootstep& step = m_pool[static_cast<size_t>(index)].step;
            s.WriteUInt8(1);
            s.WriteFloat(step.x);
            s.WriteFloat(step.y);
            s.WriteFloat(step.nextX);
            s.WriteFloat(step.nextY);
            s.WriteInt32(step.time);
            s.WriteFloat(step.look);
            s.WriteFloat(step.smell);
            s.WriteInt32(step.maker);
            s.WriteInt32(step.channel);
        }
    }
    s.WriteUInt8(0);
}

// Counts along the wheel, where each stored record appears once.
size_t CAISenses::CountFootsteps() const {
    size_t count = 0;
    for (const int32_t head : m_wheel) {
        for (int32_t index = head; index >= 0; index = m_pool[static_cast<size_t>(index)].wheelNext) ++count;
    }
    return count;
}
