#pragma once
// The delta-compressed update stream. Every value an object sends again and
// again is coded twice, against two baselines: A, the object's state when it
// was created (read by clients that have just made their copy), and B, its
// state in the previous frame. An unchanged value costs one bit.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "net/packet_stream.h"

class CUpdateStream {
public:
    CUpdateStream() = default;
    CUpdateStream(const CUpdateStream&) = delete;
    CUpdateStream& operator=(const CUpdateStream&) = delete;

    // Frame control.
    void BeginWrite(bool delta);
    void BeginRead(bool againstB, CMemoryStream& source);
    void EndFrame();
    void EndEffectFrame() { EndFrame(); }
    // Prepares a frame the way a set does it (keep-A as given, keep-B set).
    void PrepareWrite(bool keepA);
    void PrepareRead(bool againstB, CMemoryStream& source) { BeginRead(againstB, source); }
    bool IsReading() const { return m_reader != nullptr; }

    // Value coders. Each writer codes against both baselines; each reader
    // reads from the source against the baseline chosen at BeginRead.
    void WriteBytes(const void* bytes, int32_t n);
    void ReadBytes(void* out, int32_t n);
    void WritePosition(const float v[3]);
    void ReadPosition(float out[3]);
    void WritePosition2D(const float v[2]);
    void ReadPosition2D(float out[2]);
    void WriteRange(float value, float min, float max);
    float ReadRange(float min, float max);
    void WriteFloat16(float value);
    float ReadFloat16();
    void WriteVector16(const float v[3]);
    void ReadVector16(float out[3]);
    void WriteRaw(const void* bytes, int32_t n);
    void ReadRaw(void* out, int32_t n);
    void WriteString(const std::string& text);
    std::string ReadString();
    // Reads a string; copies it when it is shorter than size - 1, else stores "".
    void ReadStringTo(char* buffer, int32_t size);
    void WriteBlock(CMemoryStream& block);
    bool ReadBlock(CMemoryStream& block);
    bool ReadBit();

    // Convenience for fixed-width values.
    template <class T>
    void Write(const T& v) {
        WriteBytes(&v, sizeof(T));
    }
    template <class T>
    T Read() {
        T v{};
        ReadBytes(&v, sizeof(T));
        return v;
    }

    CMemoryStream& GetBaselineA() { return m_baseA; }
    CMemoryStream& GetBaselineB() { return m_baseB; }
    CPacketStream& GetOutputA() { return m_outA; }
    CPacketStream& GetOutputB() { return m_outB; }
    // Empties all four streams.
    void Empty();

    // The 16-bit codes of the value coders, exposed for their tests.
    static uint16_t PositionCode(float v, bool isZ);
    static uint16_t Float16Code(float v);
    static float Float16Value(uint16_t code);

private:
    void Code16(uint16_t value);
    uint16_t Read16();

    CMemoryStream m_baseA;
    CMemoryStream m_baseB;
    CPacketStream m_outA;
    CPacketStream m_outB;
    bool m_keepA = false;
    bool m_keepB = false;
    CMemoryStream* m_baseline = nullptr;  // baseline read against
    CMemoryStream* m_reader = nullptr;    // stream the coded bytes come from
};

class CUpdateStreamSet {
public:
    static constexpr int kMaxAspects = 16;
    enum Mode { kFullWrite = 0, kDeltaWrite = 1, kReadA = 2, kReadB = 3, kIdle = 4, kWholeWrite = 5 };

    void Reset();
    void BeginWrite(bool delta);
    // Writes the whole state for a copy made now: every aspect the object
    // writes, each value coded against an empty baseline, so that the copy
    // takes every value from the record whatever its own baseline holds.
    // The result is GetOutputWhole; baselines, outputs A and B and the
    // pending marks stay as they were.
    void BeginWholeWrite();
    // Reads the aspect mask from the source.
    void BeginRead(bool againstB, CMemoryStream& source);
    // The aspect's stream when the aspect is selected, prepared for the mode;
    // null otherwise.
    CUpdateStream* SelectAspect(int aspect);
    void WriteChanges();
    void CopyChanges(CMemoryStream& out, uint16_t mask, int which);

    // The object marks changed aspects here between flushes.
    void MarkAspect(int aspect) { m_selected |= (1 << aspect); }
    int32_t GetSelectedMask() const { return m_selected; }
    uint16_t GetAccumulatedMask() const { return m_accumulated; }
    uint16_t GetLastWriteMask() const { return m_lastWrite; }
    int GetMode() const { return m_mode; }
    CMemoryStream& GetOutputA() { return m_outA; }
    CMemoryStream& GetOutputB() { return m_outB; }
    CMemoryStream& GetOutputWhole() { return m_outWhole; }

private:
    CUpdateStream& Entry(int aspect);

    std::vector<std::unique_ptr<CUpdateStream>> m_entries;
    uint16_t m_accumulated = 0;
    uint16_t m_lastWrite = 0;
    int32_t m_selected = 0;
    CMemoryStream* m_source = nullptr;
    int m_mode = kIdle;
    CMemoryStream m_outA;
    CMemoryStream m_outB;
    // The whole write's scratch streams (their baselines always empty), the
    // aspects it wrote, the marks it set aside and its result.
    std::vector<std::unique_ptr<CUpdateStream>> m_wholeEntries;
    uint16_t m_wholeWritten = 0;
    int32_t m_heldSelected = 0;
    CMemoryStream m_outWhole;
};
