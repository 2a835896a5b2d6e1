/*
 * Codes the fields of an update as differences from remembered earlier values. CUpdateStream
 * writes each field twice, against baseline A and baseline B, into two outputs; a reader decodes
 * one output against the baseline it names. CUpdateStreamSet holds one such stream per aspect and
 * joins their outputs into messages: a 16-bit mask, then the data of the masked aspects in
 * ascending order. A pass begins with BeginWrite, BeginWholeWrite or BeginRead, goes through
 * SelectAspect, the fields and EndFrame for each aspect, and ends with WriteChanges. Fields carry
 * no names, so both sides must code the same fields in the same order and sizes.
 */
#include "net/update_stream.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace {

// Reading scales, as single-precision constants.
const float kPosXYScale = std::bit_cast<float>(0x3C080088u);  // 544 / 65535
const float kPosZScale = std::bit_cast<float>(0x3B4000C0u);   // 192 / 65535
const float kPos2DScale = std::bit_cast<float>(0x3C880088u);  // 1088 / 65535
const float kRangeScale = std::bit_cast<float>(0x37800080u);  // 1 / 65535

// The low 16 bits of the value rounded to the nearest integer, ties to even.
uint16_t Low16(double value) {
    double r = std::nearbyint(value);
    // Checked before the cast, since converting a double outside the integer's range is undefined.
    // Values that pass wrap instead of clamping: 65536 gives 0 and -1 gives 65535.
    if (!std::isfinite(r) || std::fabs(r) > 9.0e15) return 0;
    return static_cast<uint16_t>(static_cast<int64_t>(r) & 0xFFFF);
}

// Codes n bytes against one baseline into one output (the block rule).
void CodeAgainst(const uint8_t* v, int32_t n, CMemoryStream& base, CMemoryStream& out, bool keep) {
    const int32_t p = base.GetPosition();
    const int32_t words = n / 4;
    const int32_t tail = n % 4;
    // The baseline has no full counterpart for this field, so everything is marked changed, in the
    // same layout the reader expects. The bytes are stored even without keep, which gives later
    // frames something to compare with.
    if (base.GetSize() < p + n) {
        out.WriteBit(false);
        for (int32_t w = 0; w < words; ++w) {
            out.WriteBit(false);
            out.Write(v + 4 * w, 4);
        }
        if (tail) out.Write(v + 4 * words, tail);
        base.Write(v, n);
        return;
    }
    const uint8_t* old = base.GetData() + p;
    if (std::memcmp(v, old, static_cast<size_t>(n)) == 0) {
        out.WriteBit(true);
    } else {
        out.WriteBit(false);
        for (int32_t w = 0; w < words; ++w) {
            if (std::memcmp(v + 4 * w, old + 4 * w, 4) == 0) {
                out.WriteBit(true);
            } else {
                out.WriteBit(false);
                out.Write(v + 4 * w, 4);
            }
        }
        if (tail) out.Write(v + 4 * words, tail);
    }
    if (keep) {
        base.Write(v, n);  // at p: the write starts at the cursor
    } else {
        // Only the cursor moves on, so the old value stays and the next field meets its own old
        // bytes.
        base.Seek(p + n);
    }
}

} // namespace

// With both baselines empty, the next frame written goes out in full.
void CUpdateStream::Empty() {
    m_baseA.Clear();
    m_baseB.Clear();
    m_outA.Clear();
    m_outB.Clear();
    m_baseline = m_reader = nullptr;
}

// The baselines are rewound, not cleared, because their old bytes are what the fields are compared
// with. B takes over the values of each frame, while A does so only in a non-delta frame; output A
// therefore tells the changes since that frame and output B those since the last one.
void CUpdateStream::BeginWrite(bool delta) {
    m_baseA.Seek(0);
    m_baseB.Seek(0);
    m_outA.Clear();
    m_outB.Clear();
    m_keepA = !delta;
    m_keepB = true;
    m_baseline = m_reader = nullptr;
}

void CUpdateStream::PrepareWrite(bool keepA) {
    BeginWrite(!keepA);
}

// Keeps a pointer to the source, which must outlive the reads up to EndFrame.
void CUpdateStream::BeginRead(bool againstB, CMemoryStream& source) {
    m_baseA.Seek(0);
    m_baseB.Seek(0);
    m_baseline = againstB ? &m_baseB : &m_baseA;
    m_reader = &source;
}

void CUpdateStream::EndFrame() {
    if (m_reader) {
        // Ends the bit group on the reading side, as the flushes below do on the writing side, so
        // that the next aspect starts level with the writer.
        m_reader->FlushBits();
        m_baseline = m_reader = nullptr;
        return;
    }
    m_outA.FlushBits();
    m_outB.FlushBits();
    // Cuts off what a longer earlier frame left behind. After 12 bytes and then 8, the baseline
    // holds 8, and a later 12-byte frame sends its last 4 in full.
    if (m_keepA) m_baseA.SetSize(m_baseA.GetPosition());
    if (m_keepB) m_baseB.SetSize(m_baseB.GetPosition());
}

void CUpdateStream::WriteBytes(const void* bytes, int32_t n) {
    if (n <= 0) return;
    const auto* v = static_cast<const uint8_t*>(bytes);
    CodeAgainst(v, n, m_baseA, m_outA, m_keepA);
    CodeAgainst(v, n, m_baseB, m_outB, m_keepB);
}

// The mirror of CodeAgainst: a set bit takes bytes from the chosen baseline, a clear one from the
// message. Without a reader the value is all zeros.
void CUpdateStream::ReadBytes(void* out, int32_t n) {
    if (n <= 0) return;
    auto* value = static_cast<uint8_t*>(out);
    std::memset(value, 0, static_cast<size_t>(n));
    if (!m_reader || !m_baseline) return;
    CMemoryStream& base = *m_baseline;
    CMemoryStream& in = *m_reader;
    const int32_t p = base.GetPosition();
    const int32_t words = n / 4;
    const int32_t tail = n % 4;
    if (in.ReadBit()) {
        base.Read(value, n);
    } else {
        for (int32_t w = 0; w < words; ++w) {
            // Words read from the message do not move the baseline's cursor, so it is placed anew
            // for each word.
            base.Seek(p + 4 * w);
            if (in.ReadBit()) base.Read(value + 4 * w, 4);
            else in.Read(value + 4 * w, 4);
        }
        if (tail) in.Read(value + 4 * words, tail);
        // A changed value is stored in B even when reading against A, which keeps its old bytes.
        // The seek is needed because the word loop may have moved this very cursor.
        m_baseB.Seek(p);
        m_baseB.Write(value, n);
    }
    base.Seek(p + n);
}

// Splitting by shifts fixes the low byte first, whatever the byte order of the machine.
void CUpdateStream::Code16(uint16_t value) {
    uint8_t b[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    WriteBytes(b, 2);
}

uint16_t CUpdateStream::Read16() {
    uint8_t b[2];
    ReadBytes(b, 2);
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

// Maps x and y from -16..528 and z from -32..160 onto 0..65535. An x of 0 gives 16 * 120.46875 =
// 1927.5, rounded to 1928, which reads back as about 0.004. Values outside wrap: -17 gives 65416
// and reads back near 527.
uint16_t CUpdateStream::PositionCode(float v, bool isZ) {
    return isZ ? Low16((v + 32.0f) * 341.328125f) : Low16((v + 16.0f) * 120.46875f);
}

void CUpdateStream::WritePosition(const float v[3]) {
    Code16(PositionCode(v[0], false));
    Code16(PositionCode(v[1], false));
    Code16(PositionCode(v[2], true));
}

void CUpdateStream::ReadPosition(float out[3]) {
    out[0] = static_cast<float>(Read16()) * kPosXYScale - 16.0f;
    out[1] = static_cast<float>(Read16()) * kPosXYScale - 16.0f;
    out[2] = static_cast<float>(Read16()) * kPosZScale - 32.0f;
}

// Covers -32..1056 on both axes, twice the span of x and y in WritePosition and so with steps
// twice as coarse.
void CUpdateStream::WritePosition2D(const float v[2]) {
    Code16(Low16((v[0] + 32.0f) * 60.234375f));
    Code16(Low16((v[1] + 32.0f) * 60.234375f));
}

void CUpdateStream::ReadPosition2D(float out[2]) {
    out[0] = static_cast<float>(Read16()) * kPos2DScale - 32.0f;
    out[1] = static_cast<float>(Read16()) * kPos2DScale - 32.0f;
}

// In 0..10, 2.5 gives 16383.75, stored as 16384 and read as about 2.50004. An empty range sends 0,
// which avoids the division and reads back as min. Nothing is clamped, so callers must keep the
// value within the range.
void CUpdateStream::WriteRange(float value, float min, float max) {
    float span = max - min;
    Code16(span != 0.0f ? Low16(65535.0f / span * (value - min)) : 0);
}

float CUpdateStream::ReadRange(float min, float max) {
    const float s = (max - min) * kRangeScale;
    return static_cast<float>(Read16()) * s + min;
}

// Packs a float into a sign bit, 7 exponent bits and 8 fraction bits. For 1.5 the exponent field
// 127 becomes 63 and the fraction 128, giving 0x3F80. Exponent fields below 64 are stored as 0.
uint16_t CUpdateStream::Float16Code(float value) {
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    const uint32_t sign = bits >> 31;
    const uint32_t e = (bits >> 23) & 0xFF;
    const uint32_t m = bits & 0x7FFFFF;
    const uint32_t exponent = e >= 64 ? (e - 64) % 128 : 0;
    const uint32_t fraction = ((m + 0x4000) / 32768) % 256;
    return static_cast<uint16_t>((sign << 15) | (exponent << 8) | fraction);
}

float CUpdateStream::Float16Value(uint16_t code) {
    const uint32_t sign = code >> 15;
    const uint32_t k = (code >> 8) & 0x7F;
    const uint32_t fraction = static_cast<uint32_t>(code & 0xFF) << 15;
    // A stored exponent of 0 stays 0 instead of becoming 64, so code 0 reads as 0.0 and not as 2
    // to the power -63.
    const uint32_t exponent = k != 0 ? k + 64 : 0;
    return std::bit_cast<float>((sign << 31) | (exponent << 23) | fraction);
}

void CUpdateStream::WriteFloat16(float value) { Code16(Float16Code(value)); }
float CUpdateStream::ReadFloat16() { return Float16Value(Read16()); }

void CUpdateStream::WriteVector16(const float v[3]) {
    for (int i = 0; i < 3; ++i) WriteFloat16(v[i]);
}

void CUpdateStream::ReadVector16(float out[3]) {
    for (int i = 0; i < 3; ++i) out[i] = ReadFloat16();
}

// Raw bytes skip the baselines and go unchanged into both outputs, so they must be read with
// ReadRaw at the same place.
void CUpdateStream::WriteRaw(const void* bytes, int32_t n) {
    if (n <= 0) return;
    m_outA.Write(bytes, n);
    m_outB.Write(bytes, n);
}

void CUpdateStream::ReadRaw(void* out, int32_t n) {
    if (n <= 0) return;
    if (!m_reader) {
        std::memset(out, 0, static_cast<size_t>(n));
        return;
    }
    m_reader->Read(out, n);
}

// The terminator is sent too, so empty text costs one byte. The text must hold no zero byte of its
// own: ReadString stops at the first, and the rest would be read as the next field.
void CUpdateStream::WriteString(const std::string& text) {
    WriteRaw(text.c_str(), static_cast<int32_t>(text.size()) + 1);
}

std::string CUpdateStream::ReadString() {
    std::string out;
    if (!m_reader) return out;
    // Bounded by what the message holds: a missing terminator ends at its end.
    while (m_reader->GetRemaining() > 0) {
        char c = static_cast<char>(m_reader->ReadUInt8());
        if (c == '\0') break;
        out += c;
    }
    return out;
}

// The string is taken from the message whatever the buffer holds, which keeps later fields in
// step. Text too long for the buffer gives an empty string, not a cut one; with size 8 the most is
// six characters.
void CUpdateStream::ReadStringTo(char* buffer, int32_t size) {
    if (size <= 0) return;
    std::string s = ReadString();
    if (static_cast<int64_t>(s.size()) < size - 1) std::memcpy(buffer, s.c_str(), s.size() + 1);
    else buffer[0] = '\0';
}

void CUpdateStream::WriteBlock(CMemoryStream& block) {
    WriteCompactBlock(m_outA, block);
    WriteCompactBlock(m_outB, block);
}

bool CUpdateStream::ReadBlock(CMemoryStream& block) {
    if (!m_reader) return false;
    return ReadCompactBlock(*m_reader, block);
}

bool CUpdateStream::ReadBit() { return m_reader ? m_reader->ReadBit() : false; }

// ---------------------------------------------------------------- set

CUpdateStream& CUpdateStreamSet::Entry(int aspect) {
    // Expects an aspect of 0 or more. The slots hold pointers, so growing the vector leaves
    // references to existing streams valid.
    if (static_cast<int>(m_entries.size()) <= aspect) {
        m_entries.resize(static_cast<size_t>(aspect) + 1);
    }
    auto& slot = m_entries[static_cast<size_t>(aspect)];
    if (!slot) slot = std::make_unique<CUpdateStream>();
    return *slot;
}

// The streams are emptied but kept. The whole-write streams need no reset here, since SelectAspect
// empties each before use.
void CUpdateStreamSet::Reset() {
    for (auto& e : m_entries)
        if (e) e->Empty();
    m_accumulated = m_lastWrite = 0;
    m_selected = 0;
    m_mode = kIdle;
    m_source = nullptr;
    m_outA.Clear();
    m_outB.Clear();
    m_outWhole.Clear();
}

void CUpdateStreamSet::BeginWrite(bool delta) {
    if (delta) {
        m_mode = kDeltaWrite;
    } else {
        // All bits set: a full write offers every aspect, while a delta write keeps the selection
        // already made.
        m_selected = -1;
        m_mode = kFullWrite;
    }
}

void CUpdateStreamSet::BeginWholeWrite() {
    // The pending selection is set aside, and WriteChanges puts it back, so a whole write does not
    // lose changes still due in the next delta.
    m_heldSelected = m_selected;
    m_selected = -1;
    m_wholeWritten = 0;
    m_mode = kWholeWrite;
}

void CUpdateStreamSet::BeginRead(bool againstB, CMemoryStream& source) {
    m_selected = source.ReadUInt16();
    m_mode = againstB ? kReadB : kReadA;
    m_source = &source;
}

// Null tells the caller to skip the aspect. When reading, aspects must be taken in ascending
// order, because their data lies in the source in that order and without lengths.
CUpdateStream* CUpdateStreamSet::SelectAspect(int aspect) {
    if (aspect < 0 || aspect >= kMaxAspects) return nullptr;
    if (!(m_selected & (1 << aspect))) return nullptr;
    switch (m_mode) {
    case kFullWrite:
    case kDeltaWrite: {
        CUpdateStream& s = Entry(aspect);
        s.PrepareWrite(m_mode == kFullWrite);
        return &s;
    }
    case kWholeWrite: {
        if (m_wholeEntries.size() <= static_cast<size_t>(aspect)) m_wholeEntries.resize(static_cast<size_t>(aspect) + 1);
        auto& slot = m_wholeEntries[static_cast<size_t>(aspect)];
        if (!slot) slot = std::make_unique<CUpdateStream>();
        // Separate streams with empty baselines make each field go out in full and leave the delta
        // baselines untouched.
        slot->Empty();
        slot->PrepareWrite(false);
        // Notes the aspects really asked for, so the mask names only those with data.
        m_wholeWritten = static_cast<uint16_t>(m_wholeWritten | (1u << aspect));
        return slot.get();
    }
    case kReadA:
    case kReadB: {
        if (!m_source) return nullptr;
        CUpdateStream& s = Entry(aspect);
        s.BeginRead(m_mode == kReadB, *m_source);
        return &s;
    }
    default:
        return nullptr;
    }
}

void CUpdateStreamSet::WriteChanges() {
    if (m_mode == kDeltaWrite) {
        // After a full write, a delta of aspects 0 and 1 and then one of aspect 2 leave
        // m_accumulated at 7 and m_lastWrite at 4: message A carries all three aspects, message B
        // only aspect 2. The masks come from m_selected, so each selected aspect must have been
        // written before this call.
        m_accumulated = static_cast<uint16_t>(m_accumulated | (m_selected & 0xFFFF));
        m_lastWrite = static_cast<uint16_t>(m_selected & 0xFFFF);
        m_selected = 0;
        m_outA.Clear();
        m_outA.WriteUInt16(m_accumulated);
        m_outB.Clear();
        m_outB.WriteUInt16(m_lastWrite);
        for (int a = 0; a < kMaxAspects; ++a) {
            if (m_accumulated & (1 << a)) {
                CPacketStream& out = Entry(a).GetOutputA();
                // Pending bits must be flushed before the size is read, or the last of them would
                // be left out.
                out.FlushBits();
                if (out.GetSize() > 0) m_outA.Write(out.GetData(), out.GetSize());
            }
            if (m_lastWrite & (1 << a)) {
                CPacketStream& out = Entry(a).GetOutputB();
                out.FlushBits();
                if (out.GetSize() > 0) m_outB.Write(out.GetData(), out.GetSize());
            }
        }
    } else if (m_mode == kWholeWrite) {
        m_outWhole.Clear();
        m_outWhole.WriteUInt16(m_wholeWritten);
        for (int a = 0; a < kMaxAspects; ++a) {
            if (!(m_wholeWritten & (1 << a))) continue;
            CPacketStream& out = m_wholeEntries[static_cast<size_t>(a)]->GetOutputA();
            out.FlushBits();
            if (out.GetSize() > 0) m_outWhole.Write(out.GetData(), out.GetSize());
        }
        m_selected = m_heldSelected;
    } else if (m_mode == kFullWrite) {
        // A full write yields no message. It only renews the baselines, and the count of changed
        // aspects starts over from them.
        m_outA.Clear();
        m_outB.Clear();
        m_accumulated = m_lastWrite = 0;
        m_selected = 0;
    }
    m_mode = kIdle;
    m_source = nullptr;
}

// Builds a message like those of WriteChanges for a mask of the caller's choice. It does not
// flush, so the aspects' frames must have been ended first.
void CUpdateStreamSet::CopyChanges(CMemoryStream& out, uint16_t mask, int which) {
    out.Clear();
    out.WriteUInt16(mask);
    for (int a = 0; a < kMaxAspects; ++a) {
        if (!(mask & (1 << a))) continue;
        CUpdateStream& s = Entry(a);
        CPacketStream& src = which == 0 ? s.GetOutputA() : s.GetOutputB();
        if (src.GetSize() > 0) out.Write(src.GetData(), src.GetSize());
    }
}
