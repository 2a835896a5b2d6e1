/*
 * Builds a unit's movement orders, copies them, and converts them to and from two byte forms. The
 * three kind-specific words are raw 32-bit storage whose meaning depends on the order kind, so the
 * kind has to be known before they are read. An order maker first clears the old plan, then
 * records the unit's present pose as a stand order, and last overlays the wanted kind. The packet
 * form carries the order part in compact, rounded shape, while the stored form keeps order and
 * planning at full width. In both forms the reader has to take the fields in exactly the order in
 * which they were written.
 */
#include "ai/unit_path.h"

#include <bit>
#include <cmath>
#include <numbers>

#include "ai/ai_map_object.h"
#include "core/stream.h"
#include "net/update_stream.h"

namespace {

constexpr float kPathTwoPi = 2.0f * std::numbers::pi_v<float>;
constexpr float kPathPi = std::numbers::pi_v<float>;

void WriteWaypoint(CStream& s, const CWaypoint& w) {
    s.WriteInt16(w.column);
    s.WriteInt16(w.row);
    s.WriteUInt16(w.speed);
    s.WriteUInt16(w.flags);
}

CWaypoint ReadWaypoint(CStream& s) {
    CWaypoint w;
    w.column = s.ReadInt16();
    w.row = s.ReadInt16();
    w.speed = s.ReadUInt16();
    w.flags = s.ReadUInt16();
    return w;
}

// Reads a count of records of the given size, refusing one that the bytes
// left cannot hold.
bool ReadCount(CStream& s, int32_t recordSize, int32_t& count) {
    count = s.ReadInt32();
    // Dividing the bytes left, rather than multiplying the count, cannot overflow. With 20 bytes
    // left and records of 8, a count of 2 passes and 3 is refused. The stream is marked bad as
    // well, so a later IsGood check also fails.
    if (!s.IsGood() || count < 0 || count > s.GetRemaining() / recordSize) {
        s.SetGood(false);
        return false;
    }
    return true;
}

// Sends the low byte first by shifting, so the result does not depend on the byte order of the
// machine. ReadU32 is its mirror.
void WriteU32(CUpdateStream& s, uint32_t v) {
    const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                          static_cast<uint8_t>(v >> 24)};
    s.WriteBytes(b, 4);
}

uint32_t ReadU32(CUpdateStream& s) {
    uint8_t b[4];
    s.ReadBytes(b, 4);
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
           (static_cast<uint32_t>(b[3]) << 24);
}

void WriteRaw16(CUpdateStream& s, uint16_t v) {
    const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    s.WriteRaw(b, 2);
}

uint16_t ReadRaw16(CUpdateStream& s) {
    uint8_t b[2];
    s.ReadRaw(b, 2);
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

// Step code of one coordinate against the previous waypoint's.
uint16_t StepCode(int32_t value, int32_t previous) {
    const int32_t d = value - previous;
    // Codes 0 to 2 stand for a step of -1, 0 or 1, and 3 says that the full coordinate follows.
    // From column 10, column 11 gives code 2 and column 14 gives code 3.
    return d == -1 ? 0 : d == 0 ? 1 : d == 1 ? 2 : 3;
}

} // namespace

float HeadingOf(float dx, float dy) {
    const float length = std::sqrt(dx * dx + dy * dy);
    // A zero direction has no heading, and the division below would produce NaN.
    if (length == 0.0f) return 0.0f;
    return std::atan2(dy / length, dx / length);
}

float WrapAngle(float a) {
    // Infinity would never leave the loops below, and NaN would pass through them unchanged.
    if (!std::isfinite(a)) return 0.0f;
    while (a > kPathPi) a -= kPathTwoPi;
    while (a < -kPathPi) a += kPathTwoPi;
    return a;
}

CVector UnitFacing(const IAIMapObject& unit) {
    const CVector y = unit.GetOrientation().GetAxisY();
    return CVector(-y.x, -y.y, -y.z);
}

// Copies the bits without converting the number, so one array can hold floats and integers and
// travel as plain 32-bit words. Reading a word with the accessor of the other type gives nonsense,
// not a rounded value.
float CUnitPath::GetWordFloat(int i) const { return std::bit_cast<float>(words[i]); }
void CUnitPath::SetWordFloat(int i, float v) { words[i] = std::bit_cast<uint32_t>(v); }

// Touches the order part only; the target, the remaining path and the retry state stay as they
// are.
void CUnitPath::ClearOrder() {
    kind = kStand;
    positionX = positionY = 0.0f;
    heading = 0.0f;
    startTick = 0;
    words[0] = words[1] = words[2] = 0;
    window.clear();
}

void CUnitPath::Reset() {
    remaining.clear();
    ClearOrder();
    targetX = targetY = 0.0f;
    requestedGoal = CVector();
    finalWindow = 1;
    failed = 0;
    firstRetry = 0;
    secondRetry = 1;
    excludedBlocks.clear();
    pathCost = 0;
}

bool CUnitPath::SetStand(const CVector& position, float dx, float dy, int32_t tick) {
    const float h = HeadingOf(dx, dy);
    // Positions are kept in half units, so world x 3.5 is stored as 7. The getters that return
    // world points multiply by 0.5 again.
    const float x = 2.0f * position.x;
    const float y = 2.0f * position.y;
    // Has to be worked out before the fields are overwritten. The start tick is not compared, so a
    // stand order that differs only in time counts as unchanged, although its new tick is stored.
    const bool same = kind == kStand && heading == h && positionX == x && positionY == y;
    heading = h;
    positionX = x;
    positionY = y;
    kind = kStand;
    startTick = tick;
    window.clear();
    return !same;
}

// Replaces only the kind and the words. Position, heading, start tick and window stay from the
// previous order, which is why the order makers call SetStand first.
void CUnitPath::SetTurn(float dx, float dy, float rate) {
    kind = kTurn;
    SetWordFloat(0, HeadingOf(dx, dy));
    SetWordFloat(1, rate);
    words[2] = 0;
}

void CUnitPath::SetFaceObject(int32_t objectId, int32_t sampleTick, int32_t endTick) {
    kind = kFaceObject;
    SetWordInt(0, objectId);
    SetWordInt(1, sampleTick);
    SetWordInt(2, endTick);
}

void CUnitPath::SetFaceDirection(float dx, float dy, int32_t tick1, int32_t tick2) {
    kind = kFaceDirection;
    SetWordFloat(0, HeadingOf(dx, dy));
    SetWordInt(1, tick1);
    SetWordInt(2, tick2);
}

// Expects half units, since GetEndPoint halves these words. The window is left alone and has to be
// filled separately.
void CUnitPath::SetPathTarget(float x, float y) {
    kind = kFollowPath;
    SetWordFloat(0, x);
    SetWordFloat(1, y);
    words[2] = 0;
}

// Differs from Reset in two ways: the target becomes the unit's own position instead of the
// origin, and requestedGoal survives.
void CUnitPath::ResetPlanning(const IAIMapObject& unit) {
    remaining.clear();
    ClearOrder();
    const CVector p = unit.GetPosition();
    targetX = 2.0f * p.x;
    targetY = 2.0f * p.y;
    finalWindow = 1;
    failed = 0;
    firstRetry = 0;
    secondRetry = 1;
    excludedBlocks.clear();
    pathCost = 0;
}

void CUnitPath::MakeStandOrder(const IAIMapObject& unit) {
    ResetPlanning(unit);
    const CVector f = UnitFacing(unit);
    SetStand(unit.GetPosition(), f.x, f.y, 0);
}

void CUnitPath::MakeTurnOrder(int32_t tick, const IAIMapObject& unit, float dx, float dy, float rate) {
    ResetPlanning(unit);
    const CVector f = UnitFacing(unit);
    // Must come before SetTurn, because SetStand would set the kind back to kStand. The pose it
    // stores is the one the turn starts from.
    SetStand(unit.GetPosition(), f.x, f.y, tick);
    SetTurn(dx, dy, rate);
}

void CUnitPath::MakeFaceOrder(int32_t tick, const IAIMapObject& unit, int32_t objectId, int32_t sampleTick,
                              int32_t endTick) {
    ResetPlanning(unit);
    const CVector f = UnitFacing(unit);
    SetStand(unit.GetPosition(), f.x, f.y, tick);
    SetFaceObject(objectId, sampleTick, endTick);
}

void CUnitPath::MakeFaceDirectionOrder(int32_t tick, const IAIMapObject& unit, float dx, float dy, int32_t tick1,
                                       int32_t tick2) {
    ResetPlanning(unit);
    const CVector f = UnitFacing(unit);
    SetStand(unit.GetPosition(), f.x, f.y, tick);
    SetFaceDirection(dx, dy, tick1, tick2);
}

// Writes only the order part of the destination; its planning fields keep their old values.
void CUnitPath::CopyTo(CUnitPath& d) const {
    d.kind = kind;
    d.positionX = positionX;
    d.positionY = positionY;
    d.heading = heading;
    d.startTick = startTick;
    d.words[0] = words[0];
    d.words[1] = words[1];
    d.words[2] = words[2];
    d.window = window;
    if (kind != kFollowPath) return;
    for (const CWaypoint& w : remaining) d.window.push_back(w);
    std::vector<CWaypoint> merged;
    merged.reserve(d.window.size());
    for (const CWaypoint& w : d.window) {
        // Drops a tile equal to the one before it, such as where the window ends on the tile that
        // the remaining path starts with: (4,4) (5,4) joined with (5,4) (6,4) gives three tiles.
        // The first of the two is kept, along with its flags. A tile visited again later in the
        // path is not affected.
        if (!merged.empty() && merged.back().SameTile(w)) continue;
        merged.push_back(w);
    }
    for (CWaypoint& w : merged) w.speed = 512;
    d.window = std::move(merged);
    // The copied end words describe the end of the window; the copy now holds the whole path, so
    // it needs the planned target instead.
    d.SetWordFloat(0, targetX);
    d.SetWordFloat(1, targetY);
}

void CUnitPath::SetWindowSpeeds(uint16_t speed) {
    for (CWaypoint& w : window) w.speed = speed;
}

CVector CUnitPath::GetEndPoint() const {
    if (kind == kFollowPath) return CVector(GetEndX() * 0.5f, GetEndY() * 0.5f, 0.0f);
    return CVector(positionX * 0.5f, positionY * 0.5f, 0.0f);
}

CVector CUnitPath::GetPathEnd() const {
    if (kind == kFollowPath && finalWindow == 0) return CVector(0.5f * targetX, 0.5f * targetY, 0.0f);
    return GetEndPoint();
}

void CUnitPath::ForgetTarget(int32_t objectId) {
    // The kind stays kFaceObject, with -1 as the object, so the order and its ticks carry on
    // without a target. The kind test is needed because word 0 holds float bits in other orders.
    if (kind == kFaceObject && GetTargetObject() == objectId) SetWordInt(0, -1);
}

void CUnitPath::ShiftTime(int32_t ticks) {
    startTick += ticks;
    // In a turn or path order word 1 holds float bits, which adding ticks would corrupt.
    if (kind == kFaceObject) {
        SetWordInt(1, GetSampleTick() + ticks);
        SetWordInt(2, GetEndTick() + ticks);
    }
}

void CUnitPath::Write(CUpdateStream& s) const {
    const uint8_t k = static_cast<uint8_t>(kind);
    s.WriteBytes(&k, 1);
    // The count travels in two bytes, high byte first, unlike the 32-bit words. Waypoints past
    // 65535 are left out, and the loop below uses the same capped count.
    const size_t count = window.size() > 0xFFFF ? 0xFFFF : window.size();
    const uint8_t high = static_cast<uint8_t>(count >> 8);
    const uint8_t low = static_cast<uint8_t>(count);
    s.WriteBytes(&high, 1);
    s.WriteBytes(&low, 1);
    const float position[2] = {positionX, positionY};
    s.WritePosition2D(position);
    s.WriteRange(heading, -kPathTwoPi, kPathTwoPi);
    WriteU32(s, static_cast<uint32_t>(startTick));
    for (uint32_t w : words) WriteU32(s, w);
    // The first waypoint is coded against tile 0, 0; Read has to start from the same tile.
    int32_t previousColumn = 0;
    int32_t previousRow = 0;
    for (size_t i = 0; i < count; ++i) {
        const CWaypoint& w = window[i];
        const uint16_t columnCode = StepCode(w.column, previousColumn);
        const uint16_t rowCode = StepCode(w.row, previousRow);
        const uint16_t speed = w.speed > 1023 ? 1023 : w.speed;
        // Bits 0-1 hold the column code, 2-3 the row code, 4-5 the flags and 6-15 the speed, hence
        // the cap of 1023. Column code 2, row code 1, flags 1 and speed 512 give 2 + 4 + 16 +
        // 32768 = 32790. Higher flag bits are lost.
        const uint16_t code =
            static_cast<uint16_t>(columnCode | (rowCode << 2) | ((w.flags & 3u) << 4) | (speed << 6));
        WriteRaw16(s, code);
        if (columnCode == 3) WriteRaw16(s, static_cast<uint16_t>(w.column));
        if (rowCode == 3) WriteRaw16(s, static_cast<uint16_t>(w.row));
        previousColumn = w.column;
        previousRow = w.row;
    }
}

// Replaces the order part and its window; the planning part is not touched.
void CUnitPath::Read(CUpdateStream& s) {
    uint8_t k = 0;
    uint8_t high = 0;
    uint8_t low = 0;
    s.ReadBytes(&k, 1);
    s.ReadBytes(&high, 1);
    s.ReadBytes(&low, 1);
    kind = k;
    const int32_t count = (high << 8) | low;
    float position[2];
    s.ReadPosition2D(position);
    positionX = position[0];
    positionY = position[1];
    heading = s.ReadRange(-kPathTwoPi, kPathTwoPi);
    startTick = static_cast<int32_t>(ReadU32(s));
    for (uint32_t& w : words) w = ReadU32(s);
    window.clear();
    int32_t column = 0;
    int32_t row = 0;
    for (int32_t i = 0; i < count; ++i) {
        const uint16_t code = ReadRaw16(s);
        const uint16_t columnCode = code & 3u;
        const uint16_t rowCode = (code >> 2) & 3u;
        // Subtracting 1 undoes StepCode, so code 0 after column 10 gives 9. A full value passes
        // through int16_t to regain its sign: -3 travels as 65533. The column has to be read
        // before the row, as both may follow the code.
        column = columnCode == 3 ? static_cast<int16_t>(ReadRaw16(s)) : column + columnCode - 1;
        row = rowCode == 3 ? static_cast<int16_t>(ReadRaw16(s)) : row + rowCode - 1;
        CWaypoint w;
        w.column = static_cast<int16_t>(column);
        w.row = static_cast<int16_t>(row);
        w.speed = static_cast<uint16_t>(code >> 6);
        w.flags = static_cast<uint16_t>((code >> 4) & 3u);
        window.push_back(w);
    }
}

void CUnitPath::WritePacketForm(CMemoryStream& out) const {
    CUpdateStream writer;
    writer.BeginWrite(false);
    Write(writer);
    writer.EndFrame();
    out.Write(writer.GetOutputA().GetData(), writer.GetOutputA().GetSize());
}

// Runs the order through a write and a read in memory. Besides rounding position and heading, this
// caps waypoint speeds at 1023 and cuts flags to two bits. The planning part stays exact, since it
// is not in the packet.
void CUnitPath::MatchPacketForm() {
    CMemoryStream packet;
    WritePacketForm(packet);
    // Writing leaves the position at the end, so the reader has to be put back to the start.
    packet.Seek(0);
    CUpdateStream reader;
    reader.BeginRead(false, packet);
    Read(reader);
    reader.EndFrame();
}

// Unlike the packet form, this keeps full floats, speeds and flags, and includes the planning
// part. A field added here needs its match at the same place in Load.
void CUnitPath::Save(CStream& s) const {
    s.WriteInt32(static_cast<int32_t>(remaining.size()));
    for (const CWaypoint& w : remaining) WriteWaypoint(s, w);
    s.WriteInt32(kind);
    s.WriteFloat(positionX);
    s.WriteFloat(positionY);
    s.WriteFloat(heading);
    s.WriteInt32(startTick);
    for (uint32_t w : words) s.WriteUInt32(w);
    s.WriteInt32(static_cast<int32_t>(window.size()));
    for (const CWaypoint& w : window) WriteWaypoint(s, w);
    s.WriteFloat(targetX);
    s.WriteFloat(targetY);
    s.WriteFloat(requestedGoal.x);
    s.WriteFloat(requestedGoal.y);
    s.WriteFloat(requestedGoal.z);
    s.WriteUInt8(finalWindow);
    s.WriteUInt8(failed);
    s.WriteUInt8(firstRetry);
    s.WriteUInt8(secondRetry);
    s.WriteInt32(static_cast<int32_t>(excludedBlocks.size()));
    for (const auto& [column, row] : excludedBlocks) {
        s.WriteInt32(column);
        s.WriteInt32(row);
    }
    s.WriteInt32(pathCost);
}

bool CUnitPath::Load(CStream& s) {
    int32_t count = 0;
    // A waypoint is four 16-bit fields, thus 8 bytes. The excluded blocks further down also take
    // 8, as two 32-bit integers. On a false return the fields read so far keep their new values,
    // so the object is only partly loaded.
    if (!ReadCount(s, 8, count)) return false;
    for (int32_t i = 0; i < count; ++i) remaining.push_back(ReadWaypoint(s));
    kind = s.ReadInt32();
    positionX = s.ReadFloat();
    positionY = s.ReadFloat();
    heading = s.ReadFloat();
    startTick = s.ReadInt32();
    for (uint32_t& w : words) w = s.ReadUInt32();
    if (!ReadCount(s, 8, count)) return false;
    for (int32_t i = 0; i < count; ++i) window.push_back(ReadWaypoint(s));
    targetX = s.ReadFloat();
    targetY = s.ReadFloat();
    requestedGoal.x = s.ReadFloat();
    requestedGoal.y = s.ReadFloat();
    requestedGoal.z = s.ReadFloat();
    finalWindow = s.ReadUInt8();
    failed = s.ReadUInt8();
    firstRetry = s.ReadUInt8();
    secondRetry = s.ReadUInt8();
    if (!ReadCount(s, 8, count)) return false;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t column = s.ReadInt32();
        const int32_t row = s.ReadInt32();
        excludedBlocks.emplace_back(column, row);
    }
    pathCost = s.ReadInt32();
    return s.IsGood();
}
