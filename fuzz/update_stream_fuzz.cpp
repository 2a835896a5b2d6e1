// Object updates as a client reads them: compact blocks, and frames of the
// delta-coded update stream against either baseline (every value coder).
// The first byte picks the baseline.
#include "fuzz_support.h"
#include "net/packet_stream.h"
#include "net/update_stream.h"

namespace {

// One frame of every value kind, written or read in the same order.
void WriteFrame(CUpdateStream& s, int frame) {
    // Only the first coordinate moves with the frame (100.25, 101.25, 102.25), so later frames
    // hold both changed and unchanged values.
    const float pos[3] = {100.25f + frame, 20.5f, 3.0f};
    const float flat[2] = {7.0f, -2.0f * frame};
    const uint8_t raw[5] = {1, 2, 3, 4, static_cast<uint8_t>(frame)};
    s.WritePosition(pos);
    s.WritePosition2D(flat);
    s.WriteRange(0.5f, 0.0f, 1.0f);
    s.WriteFloat16(1.5f);
    s.WriteVector16(pos);
    s.Write<int32_t>(frame);
    s.WriteRaw(raw, sizeof raw);
    // Frame 0 sends an empty text and later ones "name", which with its terminator fits the
    // reader's 8 bytes.
    s.WriteString(frame ? "name" : "");
    CMemoryStream block;
    block.WriteInt32(frame);
    s.WriteBlock(block);
}

// The calls must keep the order and the range bounds of WriteFrame, since each read starts where
// the last one stopped. The final ReadBit has no written counterpart and asks for one bit beyond
// the frame's values.
void ReadFrame(CUpdateStream& s) {
    float pos[3], flat[2];
    uint8_t raw[5];
    char text[8];
    s.ReadPosition(pos);
    s.ReadPosition2D(flat);
    s.ReadRange(0.0f, 1.0f);
    s.ReadFloat16();
    s.ReadVector16(pos);
    s.Read<int32_t>();
    s.ReadRaw(raw, sizeof raw);
    s.ReadStringTo(text, sizeof text);
    CMemoryStream block;
    s.ReadBlock(block);
    s.ReadBit();
}

} // namespace

void DmFuzzSeeds(FuzzSeeds& seeds) {
    CUpdateStream s;
    FuzzBytes frames[2];
    for (int frame = 0; frame < 3; ++frame) {
        s.BeginWrite(frame > 0);
        WriteFrame(s, frame);
        s.EndFrame();
        // Frame 0 is written with the flag false and taken from output A; frames 1 and 2 use true
        // and are joined from output B. The second seed therefore holds two frames back to back.
        if (frame == 0) frames[0] = fuzz::BytesOf(s.GetOutputA());
        else frames[1].insert(frames[1].end(), s.GetOutputB().GetData(), s.GetOutputB().GetData() + s.GetOutputB().GetSize());
    }
    seeds.Add("againstA", fuzz::Selected(0, frames[0]));
    seeds.Add("againstB", fuzz::Selected(1, frames[1]));
    CMemoryStream compact, block;
    block.WriteSz("a compact block");
    WriteCompactBlock(compact, block);
    seeds.AddWithLargeClaims("compact", fuzz::Selected(2, fuzz::BytesOf(compact)), {1});
}

void DmFuzzOne(const uint8_t* data, size_t size) {
    if (size == 0) return;
    CMemoryStream source = fuzz::StreamOf(data + 1, size - 1);
    // The remainder 2 means compact blocks, 0 and 1 the two baselines; a first byte of 5 gives 2.
    if (data[0] % 3 == 2) {
        CMemoryStream target;
        while (ReadCompactBlock(source, target)) {
        }
        return;
    }
    CUpdateStream s;
    // One update stream serves up to three frames, and a spoiled source ends the loop early.
    for (int frame = 0; frame < 3 && source.IsGood(); ++frame) {
        s.BeginRead(data[0] % 3 == 1, source);
        ReadFrame(s);
        s.EndFrame();
    }
}
