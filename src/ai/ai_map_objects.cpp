// Objects on the AI map: the spans that map objects lay from their parts, the
// floors that raise tiles, the occupancy stamps of units and the tests that
// units run against them.
#include <algorithm>
#include <cmath>

#include "ai/ai_map.h"
#include "ai/ai_math.h"
#include "core/errors.h"

namespace {

// Sampled part heights stop a little below 1023, the largest value the ten-bit height fields of a
// span word can hold.
constexpr int32_t kMaxSampleHeight = 1020;

// A span word gives top and bottom ten bits each, so a larger value would spill into the
// neighbouring field: a top of 1024 shifted by 12 sets bit 22, the lowest bit of the bottom.
// Adding and removing must both clamp, or a removal would look for heights that were never stored.
int32_t ClampSpanHeight(int32_t v) { return std::clamp(v, 0, 1023); }

// The object's address identifies its stamp in the occupancy layers, so a stamp can only be taken
// off through the same object at the same address.
uint64_t OwnerOf(const IAIMapObject& object) { return reinterpret_cast<uintptr_t>(&object); }

CAIDiscCache& DiscCache() {
    // Built on first use and shared by all maps, since a disc depends on nothing but its radius.
    static CAIDiscCache cache;
    return cache;
}

} // namespace

const CAIMapRecord* CAIMap::GetDisc(float radius) const {
    if (radius <= 0.2f) return nullptr;
    // Rounds to tenths of a unit and adds one tenth, so that close radii share one cached disc:
    // 0.5 gives 5 + 1 = 6, a disc of radius 0.6.
    const float discRadius = static_cast<float>(AIRound(static_cast<double>(radius * 10.0f + 1.0f))) * 0.1f;
    return &DiscCache().Get(discRadius);
}

// The highest occupancy value a body of this class tolerates on a tile, in sixteenths of a unit:
// radius 0.5 gives (2.0 - 0.5) * 16 = 24. From radius 2 on the answer is 0, so any occupancy at
// all blocks; an unknown class gets 0 as well.
int32_t CAIMap::GetClassClearance(int movementClass) {
    if (movementClass < 0 || movementClass >= kMovementClasses) return 0;
    const float r = kMovementClassTable[static_cast<size_t>(movementClass)].radius;
    return std::max(AIRound(static_cast<double>((2.0f - r) * 16.0f)), 0);
}

// Same scale as the class clearance, but taken from the unit's own radius. The tests below refuse
// a tile when its occupancy is greater than this value, so an equal value still passes.
int32_t CAIMap::GetUnitClearance(const IAIMapObject& unit) {
    return std::max(AIRound(static_cast<double>((2.0f - unit.GetRadius()) * 16.0f)), 0);
}

void CAIMap::GetSpans(int32_t column, int32_t row, std::vector<SSpanRecord>& out) const {
    // Emptied before the first test, so a tile outside the map or without spans leaves no records
    // from an earlier call.
    out.clear();
    if (!InMap(column, row)) return;
    const uint32_t word = SpanWord(column, row);
    if ((word & kSpanNone) != 0) return;
    if ((word & kSpanChain) == 0) {
        SSpanRecord record;
        record.kind = static_cast<int8_t>((word >> kSpanInlineKindShift) & 7u);
        record.top = static_cast<int16_t>((word >> kSpanInlineTopShift) & 1023u);
        record.bottom = static_cast<int16_t>((word >> kSpanInlineBottomShift) & 1023u);
        record.transparency = static_cast<int8_t>((word >> kSpanTransparencyShift) & 3u);
        out.push_back(record);
        return;
    }
    // Chain indices count within the record pool of the tile's own grid block and mean nothing in
    // another block.
    const CAIMapBlock* block = m_objectGrid.GetBlockOfTile(column, row);
    if (block == nullptr) return;
    for (int32_t i = static_cast<int32_t>((word >> kSpanHeadShift) & kSpanHeadMask); i != -1;) {
        // An index beyond the pool ends the walk with the records gathered so far.
        if (i < 0 || static_cast<size_t>(i) >= block->PoolSize()) break;
        out.push_back(block->Record(i));
        i = block->Record(i).next;
    }
}

// A tile's word moves through three states: no span, one span packed inline, or a chain of two or
// more records in the block's pool. An empty candidate (bottom not below top) counts as laid;
// false means a tile outside the map, no block or a full pool, and the tile then keeps its old
// word.
bool CAIMap::AddSpan(const SSpanCandidate& candidate) {
    if (!InMap(candidate.column, candidate.row)) return false;
    if (candidate.bottom >= candidate.top) return true;
    const int32_t top = ClampSpanHeight(candidate.top);
    const int32_t bottom = ClampSpanHeight(candidate.bottom);
    const int32_t kind = candidate.kind & 7;
    // Two bits are all the inline form has room for, so of the four-bit value read from a figure
    // node only the low two survive: 6 is stored as 2.
    const int32_t transparency = candidate.transparency & 3;
    uint32_t& word = SpanWord(candidate.column, candidate.row);
    if ((word & kSpanNone) != 0) {
        // Only the tile kind is carried over. Rebuilding the rest clears the none and chain bits,
        // which marks the word as inline.
        word = (word & kSpanKindMask) | (static_cast<uint32_t>(transparency) << kSpanTransparencyShift) |
               (static_cast<uint32_t>(kind) << kSpanInlineKindShift) |
               (static_cast<uint32_t>(top) << kSpanInlineTopShift) |
               (static_cast<uint32_t>(bottom) << kSpanInlineBottomShift);
        return true;
    }
    CAIMapBlock* block = m_objectGrid.GetBlockOfTile(candidate.column, candidate.row);
    if (block == nullptr) return false;
    int32_t head = -1;
    if ((word & kSpanChain) == 0) {
        // The inline span moves into a record of its own first.
        head = block->AllocSpanRecord();
        // Nothing has been changed yet, so the inline span simply stays in place.
        if (head == -1) return false;
        SSpanRecord& moved = block->Record(head);
        moved.kind = static_cast<int8_t>((word >> kSpanInlineKindShift) & 7u);
        moved.top = static_cast<int16_t>((word >> kSpanInlineTopShift) & 1023u);
        moved.bottom = static_cast<int16_t>((word >> kSpanInlineBottomShift) & 1023u);
        moved.transparency = static_cast<int8_t>((word >> kSpanTransparencyShift) & 3u);
        moved.next = -1;
    } else {
        // The head index lies in bits 9-28, over the inline kind, top and bottom, so the word may
        // be read this way only when the chain bit is set.
        head = static_cast<int32_t>((word >> kSpanHeadShift) & kSpanHeadMask);
    }
    // The second record is taken before the word is touched, so a failure here can still be
    // undone. In the chained case the head belongs to the existing chain and must not be freed.
    const int32_t index = block->AllocSpanRecord();
    if (index == -1) {
        // A full pool refuses the span and leaves the tile as it was.
        if ((word & kSpanChain) == 0) block->FreeSpanRecord(head);
        return false;
    }
    SSpanRecord& record = block->Record(index);
    record.top = static_cast<int16_t>(top);
    record.bottom = static_cast<int16_t>(bottom);
    record.kind = static_cast<int8_t>(kind);
    record.transparency = static_cast<int8_t>(transparency);
    record.next = static_cast<int16_t>(head);
    // The new span becomes the head and the older ones follow it. The word is written last, once
    // the record it points to is complete.
    word = (word & kSpanKindMask) | kSpanChain | (static_cast<uint32_t>(index) << kSpanHeadShift);
    return true;
}

// Undoes AddSpan and keeps the rule that a chain has at least two records. An empty candidate
// succeeds, as it did when added; false means the tile holds no such span.
bool CAIMap::RemoveSpan(const SSpanCandidate& candidate) {
    if (!InMap(candidate.column, candidate.row)) return false;
    if (candidate.bottom >= candidate.top) return true;
    uint32_t& word = SpanWord(candidate.column, candidate.row);
    if ((word & kSpanNone) != 0) return false;
    // The only span of a tile is cleared without comparing it with the candidate, so callers must
    // pass only spans that they have laid on this tile.
    if ((word & kSpanChain) == 0) {
        word = (word & kSpanKindMask) | kSpanNone;
        return true;
    }
    CAIMapBlock* block = m_objectGrid.GetBlockOfTile(candidate.column, candidate.row);
    if (block == nullptr) return false;
    // The values go through the same clamps and masks as in AddSpan; otherwise a candidate with a
    // top of 1100, stored as 1023, would not be found again.
    const int32_t top = ClampSpanHeight(candidate.top);
    const int32_t bottom = ClampSpanHeight(candidate.bottom);
    const int32_t kind = candidate.kind & 7;
    const int32_t transparency = candidate.transparency & 3;
    const int32_t head = static_cast<int32_t>((word >> kSpanHeadShift) & kSpanHeadMask);
    // The chain is searched first, so that unlinking runs only when a matching record exists.
    bool found = false;
    for (int32_t i = head; i != -1; i = block->Record(i).next) {
        const SSpanRecord& r = block->Record(i);
        if (r.top == top && r.bottom == bottom && r.kind == kind && r.transparency == transparency) {
            found = true;
            break;
        }
    }
    if (!found) return false;
    const int32_t newHead = block->UnlinkSpanRecord(head, top, bottom, kind, transparency);
    // A chain holds at least two records, so one is still there after the unlink and the new head
    // is a valid index.
    const SSpanRecord& first = block->Record(newHead);
    if (first.next == -1) {
        // One span left: it goes back inline.
        word = (word & kSpanKindMask) | (static_cast<uint32_t>(first.transparency & 3) << kSpanTransparencyShift) |
               (static_cast<uint32_t>(first.kind & 7) << kSpanInlineKindShift) |
               (static_cast<uint32_t>(first.top & 1023) << kSpanInlineTopShift) |
               (static_cast<uint32_t>(first.bottom & 1023) << kSpanInlineBottomShift);
        // The record goes back to the pool only after its fields have been copied into the word.
        block->FreeSpanRecord(newHead);
    } else {
        word = (word & kSpanKindMask) | kSpanChain | (static_cast<uint32_t>(newHead) << kSpanHeadShift);
    }
    return true;
}

// Adding is all or nothing, while removing goes through the whole list even after a failure and
// reports whether every entry was found.
bool CAIMap::ApplySpans(const CSpanList& list, bool remove) {
    const std::vector<SSpanCandidate>& entries = list.GetEntries();
    if (remove) {
        bool result = true;
        // The removal stands on the left of the && so that it still runs once an earlier entry has
        // failed.
        for (const SSpanCandidate& candidate : entries) result = RemoveSpan(candidate) && result;
        return result;
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        if (!AddSpan(entries[i])) {
            // Takes back the entries before the refused one: if entry 5 fails, entries 0 to 4 are
            // removed. A candidate outside the map also refuses the list, which is why MarkParts
            // drops such samples beforehand.
            for (size_t j = 0; j < i; ++j) RemoveSpan(entries[j]);
            return false;
        }
    }
    return true;
}

bool CAIMap::GetFloorTop(int32_t column, int32_t row, int32_t& top) const {
    std::vector<SSpanRecord> spans;
    GetSpans(column, row, spans);
    bool found = false;
    for (const SSpanRecord& span : spans) {
        if (span.kind != kSpanFloor) continue;
        // The first floor replaces whatever the caller had in top, later ones only raise it.
        // Without a floor, top is left untouched.
        top = found ? std::max<int32_t>(top, span.top) : span.top;
        found = true;
    }
    return found;
}

// The pointer stays valid until this tile's entry is erased, which happens when its last floor
// goes.
const CAIMap::SSavedTile* CAIMap::FindSavedTile(int32_t column, int32_t row) const {
    const auto it = m_savedTiles.find(SavedKey(column, row));
    return it == m_savedTiles.end() ? nullptr : &it->second;
}

// Lays or removes floor parts. The first floor on a tile saves its ground height, water depth and
// kind, and removing the last one restores them. For example, ground 50 with depth 10 under a
// floor of top 80 becomes height 80 and depth 0, and returns to 50 and 10 afterwards. Entries that
// are empty or outside the map are skipped.
bool CAIMap::ApplyFloors(CSpanList& list, bool remove) {
    std::vector<SSpanCandidate>& entries = list.GetEntries();
    auto removeFloor = [&](const SSpanCandidate& candidate) {
        const int32_t x = candidate.column;
        const int32_t y = candidate.row;
        // The span must go first, so that the floor search below sees only the floors that remain.
        RemoveSpan(candidate);
        SAITile& tile = Tile(x, y);
        const uint32_t key = SavedKey(x, y);
        const auto saved = m_savedTiles.find(key);
        int32_t top = 0;
        if (GetFloorTop(x, y, top)) {
            // Other floors still cover the tile: it stays floored at the
            // highest of them.
            tile.height = static_cast<uint16_t>(std::max<int32_t>(top, saved != m_savedTiles.end() ? saved->second.height : 0));
        } else if ((tile.water & kWaterFloored) != 0) {
            // No floor is left on the tile, so the saved ground comes back and its entry is
            // dropped; the next floor will save the tile afresh.
            if (saved != m_savedTiles.end()) {
                tile.height = saved->second.height;
                tile.water = static_cast<uint16_t>((tile.water & ~kWaterDepthMask) | saved->second.depth);
                SetTileKind(x, y, saved->second.kind);
                m_savedTiles.erase(saved);
            }
            tile.water = static_cast<uint16_t>(tile.water & ~kWaterFloored);
        }
        // The water flag is derived from the depth again: a restored depth of 10 sets it, while a
        // tile that is still floored has depth 0 and stays dry.
        const bool wet = (tile.water & kWaterDepthMask) > 0;
        tile.water = static_cast<uint16_t>(wet ? (tile.water | kWaterFlag) : (tile.water & ~kWaterFlag));
    };

    for (size_t i = 0; i < entries.size(); ++i) {
        SSpanCandidate& candidate = entries[i];
        if (!InMap(candidate.column, candidate.row) || candidate.bottom >= candidate.top) continue;
        // Overrides the kind given by the figure node, because GetFloorTop recognises floors by
        // this kind. It is set for removal too, so that the candidate matches the stored span.
        candidate.kind = kSpanFloor;
        if (remove) {
            removeFloor(candidate);
            continue;
        }
        const int32_t x = candidate.column;
        const int32_t y = candidate.row;
        SAITile& tile = Tile(x, y);
        const uint32_t key = SavedKey(x, y);
        // Must run before the tile is changed below. Later floors on the same tile find it floored
        // and leave the saved ground alone.
        if ((tile.water & kWaterFloored) == 0 && m_savedTiles.find(key) == m_savedTiles.end()) {
            m_savedTiles[key] = SSavedTile{tile.height, static_cast<uint8_t>(tile.water & kWaterDepthMask),
                                           static_cast<uint8_t>(GetTileKind(x, y))};
        }
        if (!AddSpan(candidate)) {
            // Undo the floors laid so far so that a refused object leaves no trace.
            for (size_t j = 0; j < i; ++j) {
                if (InMap(entries[j].column, entries[j].row) && entries[j].bottom < entries[j].top) {
                    removeFloor(entries[j]);
                }
            }
            // Looked up again because undoing an earlier floor on this tile may have erased the
            // entry. A tile that is still floored needs it and keeps it.
            const auto saved = m_savedTiles.find(key);
            if ((tile.water & kWaterFloored) == 0 && saved != m_savedTiles.end()) m_savedTiles.erase(saved);
            return false;
        }
        // Water under a floor does not count: the depth and flag are cleared, and the depth
        // survives only in the saved tile.
        tile.water = static_cast<uint16_t>((tile.water & ~(kWaterDepthMask | kWaterFlag)) | kWaterFloored);
        // A floor never lowers a tile: with ground 50, floors of top 80 and 60 leave it at 80, and
        // a floor of top 30 alone leaves it at 50.
        tile.height = static_cast<uint16_t>(std::max<int32_t>(tile.height, ClampSpanHeight(candidate.top)));
        SetTileKind(x, y, kFloorTileKind);
    }
    return true;
}

// Runs one change with another live setting and puts the map's own setting back, so that a caller
// can hold off the block graph refresh for this rectangle.
void CAIMap::ChangeRectWithLive(const SAIRect& rect, bool live) {
    const bool saved = m_live;
    m_live = live;
    ChangeRect(rect.x0, rect.x1, rect.y0, rect.y1);
    m_live = saved;
}

// Lays spans with the live state off during the passability change. The key is recorded even when
// the spans are refused.
bool CAIMap::AddEffectSpans(int32_t key, const CSpanList& list) {
    const bool saved = m_live;
    m_live = false;
    const bool result = ApplySpans(list, false);
    const SAIRect bounds = list.GetBounds();
    // The rectangle is widened by three tiles on each side, as in MarkParts, so passability is
    // also recomputed around the spans: columns from 10 become columns from 7.
    ChangeRect(bounds.x0 - 3, bounds.x1 + 3, bounds.y0 - 3, bounds.y1 + 3);
    m_live = saved;
    m_lastEffectKey = key;
    return result;
}

bool CAIMap::RemoveEffectSpans(const CSpanList& list) {
    const bool saved = m_live;
    m_live = false;
    const bool result = ApplySpans(list, true);
    const SAIRect bounds = list.GetBounds();
    ChangeRect(bounds.x0 - 3, bounds.x1 + 3, bounds.y0 - 3, bounds.y1 + 3);
    m_live = saved;
    return result;
}

bool CAIMap::AddHazard(int32_t tick, const SHazardShape& shape) {
    m_hazardList.FillHazard(*this, shape);
    return AddEffectSpans(tick, m_hazardList);
}

bool CAIMap::RemoveHazard(const SHazardShape& shape) {
    // The list is not kept from the time of adding, so removal relies on the shape producing the
    // same candidates again.
    m_hazardList.FillHazard(*this, shape);
    return RemoveEffectSpans(m_hazardList);
}

// Gives the ground below any floor. A tile raised from 50 to 80 still answers 50, so an object's
// parts are placed at the same height before and after floors are laid there. Outside the map it
// is 0.
int32_t CAIMap::BaseGroundHeight(int32_t column, int32_t row) const {
    if (!InMap(column, row)) return 0;
    const SAITile& tile = Tile(column, row);
    if ((tile.water & kWaterFloored) != 0) {
        if (const SSavedTile* saved = FindSavedTile(column, row)) return saved->height;
    }
    return tile.height;
}

bool CAIMap::MarkObject(IAIMapObject& object, bool unmark) {
    // Both lists are members reused from call to call; entries left from the previous object would
    // be marked along with this one.
    m_ordinaryList.Clear();
    m_floorList.Clear();
    if (object.IsUnit()) {
        const CVector position = object.GetPosition();
        // The stamp is placed by its corner, so the centre offset is subtracted to bring its
        // middle onto the unit's tile.
        const int32_t column = WorldToTile(position.x) - CAIMapRecord::kCentre;
        const int32_t row = WorldToTile(position.y) - CAIMapRecord::kCentre;
        CAIGridVisitor& layer = object.UsesSecondOccupancyLayer() ? static_cast<CAIGridVisitor&>(m_layerB)
                                                                  : static_cast<CAIGridVisitor&>(m_layerA);
        // Taking a unit off removes whatever stamp it left, whatever its
        // radius or life are now: a unit whose radius shrank below a disc's
        // (its equipment changed) or that died while placed would otherwise
        // leave its stamp behind for good.
        if (unmark) {
            layer.Remove(OwnerOf(object), column, row);
            return true;
        }
        // Dead units, and below them units too small for a disc, leave no stamp; this still counts
        // as success.
        if (object.IsDead()) return true;
        const CAIMapRecord* disc = GetDisc(object.GetRadius());
        if (disc == nullptr) return true;
        layer.Add(OwnerOf(object), disc->GetMask().data(), column, row);
        return true;
    }
    return MarkParts(object, unmark);
}

// Samples the six faces of every part's box, collects a top and a bottom height per tile, then
// applies the lists. Unmarking repeats the same sampling to find the spans, so position and
// orientation must not have changed since the object was marked.
bool CAIMap::MarkParts(IAIMapObject& object, bool unmark) {
    const CVector position = object.GetPosition();
    CMatrix matrix = CMatrix::Identity();
    object.GetOrientation().ToMatrix(matrix);
    matrix.m[3][0] = position.x;
    matrix.m[3][1] = position.y;
    matrix.m[3][2] = position.z;
    object.SetPlacementMatrix(matrix);
    // World height of the object's origin. With 10 height units per world unit, ground 50 and z
    // 1.5 give 1.5 + 5.0 = 6.5. The matrix above keeps the plain z, and the ground enters only
    // through origin.
    const float base =
        position.z + static_cast<float>(BaseGroundHeight(WorldToTile(position.x), WorldToTile(position.y))) / m_q;
    const CVector origin{position.x, position.y, base};

    bool anyFloor = false;
    for (const std::string& name : object.GetAIPartNames()) {
        const int index = object.FindNodeIndex(name);
        if (index < 0) {
            // The node access below needs a valid index, so this call must not return.
            ReportFatalError("Bodypart \"%s\" for object \"%s\" not found\n", name.c_str(), object.GetName().c_str());
        }
        const SAIFigureNode& node = object.GetNode(index);
        if ((node.flags & kNodeNotOnAIMap) != 0) continue;
        const int8_t kind = static_cast<int8_t>((node.flags >> kNodeSpanKindShift) & 7u);
        const int8_t transparency = static_cast<int8_t>((node.flags >> kNodeTransparencyShift) & 15u);
        const bool floor = (node.flags & kNodeFloorPart) != 0;
        anyFloor = anyFloor || floor;
        CSpanList& list = floor ? m_floorList : m_ordinaryList;

        const CVector shift = node.position + node.offset;
        const CVector lo = node.boxMin + shift;
        const CVector hi = node.boxMax + shift;
        // Each face: its axis, side, and the two edges from its first corner.
        for (int axis = 0; axis < 3; ++axis) {
            for (int side = 0; side < 2; ++side) {
                const float a0[3] = {lo.x, lo.y, lo.z};
                const float a1[3] = {hi.x, hi.y, hi.z};
                // The other two axes, which span the face: axis 0 gives 1 and 2, axis 2 gives 0
                // and 1.
                const int e = (axis + 1) % 3;
                const int f = (axis + 2) % 3;
                float p[3] = {a0[0], a0[1], a0[2]};
                p[axis] = side == 0 ? a0[axis] : a1[axis];
                float ev[3] = {0, 0, 0};
                float fv[3] = {0, 0, 0};
                ev[e] = a1[e] - a0[e];
                fv[f] = a1[f] - a0[f];
                float n[3] = {0, 0, 0};
                n[axis] = side == 0 ? -1.0f : 1.0f;
                const CVector corner = RotateVector(matrix, {p[0], p[1], p[2]}) + origin;
                const CVector edgeE = RotateVector(matrix, {ev[0], ev[1], ev[2]});
                const CVector edgeF = RotateVector(matrix, {fv[0], fv[1], fv[2]});
                // Decided after rotation, so a box lying on its side is handled too. The walls of
                // an upright box have a normal with z 0 and therefore count with the underside.
                const bool up = RotateVector(matrix, {n[0], n[1], n[2]}).z > 0.0f;
                // Samples follow the horizontal length of the edge: 2 units give 6 + 2 = 8
                // samples, 0.25 apart. The spacing stays below the half unit of a tile, so no tile
                // under the face is stepped over; a vertical edge still gets two.
                const int32_t countE =
                    AIRound(static_cast<double>(3.0f * std::sqrt(edgeE.x * edgeE.x + edgeE.y * edgeE.y))) + 2;
                const int32_t countF =
                    AIRound(static_cast<double>(3.0f * std::sqrt(edgeF.x * edgeF.x + edgeF.y * edgeF.y))) + 2;
                for (int32_t i = 0; i < countE; ++i) {
                    for (int32_t j = 0; j < countF; ++j) {
                        // Samples sit in the middle of their steps, at 1/16 to 15/16 for eight of
                        // them, so none falls exactly on the border of the face and marks the tile
                        // beyond it.
                        const CVector sample = corner +
                                                 edgeE * ((static_cast<float>(i) + 0.5f) / static_cast<float>(countE)) +
                                                 edgeF * ((static_cast<float>(j) + 0.5f) / static_cast<float>(countF));
                        const int32_t tx = WorldToTile(sample.x);
                        const int32_t ty = WorldToTile(sample.y);
                        // An object that reaches over the map's edge is clipped here; ApplySpans
                        // would refuse the whole list for one tile outside.
                        if (!InMap(tx, ty)) continue;
                        const int32_t height =
                            std::clamp(AIRound(static_cast<double>(sample.z * m_q)), 0, kMaxSampleHeight);
                        if (up) {
                            list.AddTop(tx, ty, height, kind, transparency);
                        } else {
                            list.AddBottom(tx, ty, height, kind, transparency);
                        }
                    }
                }
            }
        }
    }

    bool result = true;
    // Floors go first, and if they are refused the ordinary spans are not tried.
    if (anyFloor) result = ApplyFloors(m_floorList, unmark);
    if (result) {
        result = ApplySpans(m_ordinaryList, unmark);
        // A refused object keeps no floors either.
        if (!result && !unmark && anyFloor) ApplyFloors(m_floorList, true);
    }

    // The change covers the tiles of both lists together, and it runs even when the object was
    // refused.
    SAIRect rect = m_ordinaryList.GetBounds();
    const SAIRect floors = m_floorList.GetBounds();
    rect.x0 = std::min(rect.x0, floors.x0) - 3;
    rect.x1 = std::max(rect.x1, floors.x1) + 3;
    rect.y0 = std::min(rect.y0, floors.y0) - 3;
    rect.y1 = std::max(rect.y1, floors.y1) + 3;
    // The block graph follows only when the map is live and this object asks for it.
    ChangeRectWithLive(rect, m_live && object.RefreshesBlockGraph());
    return result;
}

bool CAIMap::SetObjectOrientation(IAIMapObject& object, const CQuaternion& orientation) {
    // The object must come off while it still has the old orientation, because its spans are found
    // again by sampling it as it stands.
    m_objectGrid.RemoveObject(object);
    object.SetOrientation(orientation);
    return m_objectGrid.AddObject(object);
}

// The reason is 1 for the first occupancy grid and 2 for the second; it stays 0 when the tile lies
// outside the map. The unit's own stamp counts like any other, so a placed unit can be refused by
// itself unless it is taken off first.
bool CAIMap::UnitFitsOnTile(const IAIMapObject& object, int32_t column, int32_t row, int& reason) const {
    reason = 0;
    if (!InMap(column, row)) return false;
    if (!object.IsUnit()) return true;
    const int32_t limit = GetUnitClearance(object);
    if (Tile(column, row).occupancy > limit) {
        reason = 1;
        return false;
    }
    if (m_secondOccupancy[Index(column, row)] > limit) {
        reason = 2;
        return false;
    }
    return true;
}

// Unlike UnitFitsOnTile, this allows a crowded tile that is no more occupied than the one the unit
// stands on, so a unit caught in another's stamp can walk out. With limit 24 and 30 on its own
// tile, 28 is allowed and 32 is refused.
bool CAIMap::CanUnitStepOn(const IAIMapObject& unit, int32_t column, int32_t row, int& reason) const {
    reason = 0;
    if (!InMap(column, row)) return false;
    const int32_t limit = GetUnitClearance(unit);
    const CVector position = unit.GetPosition();
    const int32_t ownX = WorldToTile(position.x);
    const int32_t ownY = WorldToTile(position.y);
    const bool ownInMap = InMap(ownX, ownY);
    // A unit standing outside the map gets 0 here, which leaves the limit alone to decide.
    const int32_t ownOccupancy = ownInMap ? Tile(ownX, ownY).occupancy : 0;
    const int32_t ownSecond = ownInMap ? m_secondOccupancy[Index(ownX, ownY)] : 0;
    const int32_t occupancy = Tile(column, row).occupancy;
    const int32_t second = m_secondOccupancy[Index(column, row)];
    if (occupancy > limit && occupancy > ownOccupancy) {
        reason = 1;
        return false;
    }
    if (second > limit && second > ownSecond) {
        reason = 2;
        return false;
    }
    return true;
}

bool CAIMap::CanUnitStandAt(IAIMapObject& object, const CVector& point) {
    if (!object.IsUnit()) return true;
    // Only a unit that was on the grid is put back afterwards.
    const bool removed = m_objectGrid.RemoveObject(object);
    const int32_t column = WorldToTile(point.x);
    const int32_t row = WorldToTile(point.y);
    int reason = 0;
    // The fit test also checks that the tile is inside the map, so it has to come before the
    // passability lookup, which does not.
    const bool result = UnitFitsOnTile(object, column, row, reason) &&
                        GetPassability(column, row, std::clamp(object.GetMovementClass(), 0, 7)) != 0;
    if (removed) m_objectGrid.AddObject(object);
    return result;
}

// Returns the first living candidate whose body would overlap the unit's at the point, in the
// order the grid lists them and not by distance, or null when there is none.
IAIMapObject* CAIMap::FindBlockingUnit(const IAIMapObject& unit, const CVector& point) const {
    std::vector<IAIMapObject*> candidates;
    m_objectGrid.FindInRadius(point, candidates, 10.0f);
    const int32_t limit = GetUnitClearance(unit);
    const CVector own = unit.GetPosition();
    const int32_t ux = WorldToTile(own.x);
    const int32_t uy = WorldToTile(own.y);
    for (IAIMapObject* other : candidates) {
        if (other == &unit) continue;
        const CVector p = other->GetPosition();
        const float dx = p.x - point.x;
        const float dy = p.y - point.y;
        const float reach = other->GetRadius() + unit.GetRadius();
        // Bodies that only touch do not block: two radii of 0.5 at distance 1.0 pass.
        if (!(std::sqrt(dx * dx + dy * dy) < reach) || other->IsDead()) continue;
        const CAIMapRecord* disc = GetDisc(other->GetRadius());
        if (disc != nullptr) {
            // Measured from the other's tile to the tile the unit stands on now, not to the point
            // being tested.
            const int32_t ox = ux - WorldToTile(p.x);
            const int32_t oy = uy - WorldToTile(p.y);
            // The range check keeps the lookup inside the 16 x 16 stamp. An overlapping neighbour
            // is passed over when its stamp is below the unit's limit there; outside the stamp it
            // blocks.
            if (ox >= -8 && ox <= 7 && oy >= -8 && oy <= 7 &&
                disc->At(oy + CAIMapRecord::kCentre, ox + CAIMapRecord::kCentre) < limit) {
                continue;
            }
        }
        return other;
    }
    return nullptr;
}

// Copies the second grid's occupancy around a point into the first layer as a stamp of its own, or
// takes that stamp off. The values are those of the moment, so later changes in the second grid do
// not reach the copy.
void CAIMap::CopySecondGridStamp(const CVector& point, bool add) {
    const int32_t tx = static_cast<int32_t>(2.0f * point.x);
    const int32_t ty = static_cast<int32_t>(2.0f * point.y);
    // The key is built from the tile, so removal needs a point on the same tile: column 20, row 10
    // gives 2058 * 65536 + 20. The 2048 keeps the sum positive for rows slightly below 0.
    const uint64_t owner = static_cast<uint64_t>((static_cast<int64_t>(ty) + 2048) * 65536 + tx);
    // The corner is computed before the branch, so adding and removing use the same one.
    const int32_t x0 = std::max(tx - 7, 0);
    const int32_t y0 = std::max(ty - 7, 0);
    if (!add) {
        m_layerA.Remove(owner, x0, y0);
        return;
    }
    // The last column copied is tx + 6, or the last but one of the map: tx 20 covers columns 13 to
    // 26, but only up to 20 on a map 22 wide.
    const int32_t x1 = std::min(tx + 7, m_width - 1) - 1;
    const int32_t y1 = std::min(ty + 7, m_height - 1) - 1;
    // Entries outside the copied window hold 0.
    std::array<uint8_t, 256> mask{};
    for (int32_t y = y0; y <= y1 && y - y0 < 16; ++y) {
        for (int32_t x = x0; x <= x1 && x - x0 < 16; ++x) {
            // The mask is row by row, 16 wide, and counted from the clamped corner, so a window
            // cut off at the map's low edge still starts at entry 0.
            mask[static_cast<size_t>((y - y0) * 16 + (x - x0))] = m_secondOccupancy[Index(x, y)];
        }
    }
    m_layerA.Add(owner, mask.data(), x0, y0);
}
