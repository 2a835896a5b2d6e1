/*
 * Moves link messages and recordings between byte stores. Squeeze and Unsqueeze pass a whole
 * message through a coder into a temporary stream and then copy it to the destination. The file
 * stream turns short reads and writes into a cleared good flag, the flag that ReadCompactBlock
 * checks after reading its prefix.
 */
#include "net/packet_stream.h"

#include <cstring>
#include <vector>

bool CPacketStream::Squeeze(CMemoryStream& source, CBufferCoder& coder, CMemoryStream& destination) {
    source.FlushBits();
    const int32_t size = source.GetSize();
    // Gives the input a valid address when the source is empty and the size is 0.
    uint8_t empty = 0;
    CFixedByteStream input(size > 0 ? source.GetData() : &empty, static_cast<size_t>(size));
    CMemoryByteStream output;
    bool ok = coder.Compress(input, output);
    output.UpdateSize();
    const size_t produced = static_cast<size_t>(output.DataEnd() - output.Begin());
    destination.Clear();
    destination.Assign(output.Begin(), static_cast<int32_t>(produced));
    return ok;
}

bool CPacketStream::Unsqueeze(CMemoryStream& source, CBufferCoder& coder, CMemoryStream& destination,
                              uint32_t maxSize) {
    const int32_t size = source.GetSize();
    uint8_t empty = 0;
    CFixedByteStream input(size > 0 ? source.GetData() : &empty, static_cast<size_t>(size));
    CMemoryByteStream output;
    // Emptied before expanding, so a failure leaves nothing behind; source and destination must
    // therefore be different streams.
    destination.Clear();
    if (!coder.Decompress(input, output, maxSize)) return false;
    output.UpdateSize();
    const size_t produced = static_cast<size_t>(output.DataEnd() - output.Begin());
    destination.Assign(output.Begin(), static_cast<int32_t>(produced));
    return true;
}

bool CFileStream::OpenForReading(const std::filesystem::path& path) {
    bool ok = m_file.Open(path, platform::File::kRead);
    SetReading(true);
    SetGood(ok);
    return ok;
}

bool CFileStream::OpenForWriting(const std::filesystem::path& path) {
    bool ok = m_file.Open(path, platform::File::kWrite | platform::File::kCreate | platform::File::kTruncate);
    SetReading(false);
    SetGood(ok);
    return ok;
}

int32_t CFileStream::Read(void* buffer, int32_t n) {
    if (n <= 0) return 0;
    int64_t got = m_file.Read(buffer, static_cast<size_t>(n));
    if (got < n) {
        SetGood(false);
        if (got < 0) got = 0;
        // The missing tail is zeroed, so a caller that checks the good flag late still works on
        // defined bytes.
        std::memset(static_cast<uint8_t*>(buffer) + got, 0, static_cast<size_t>(n - got));
    }
    return static_cast<int32_t>(got);
}

void CFileStream::Write(const void* buffer, int32_t n) {
    if (n <= 0) return;
    if (m_file.Write(buffer, static_cast<size_t>(n)) != n) SetGood(false);
}

void CFileStream::Seek(int32_t position) { m_file.Seek(position < 0 ? 0 : position, platform::File::kBegin); }

int32_t CFileStream::GetSize() const {
    int64_t s = m_file.Size();
    return s < 0 ? 0 : static_cast<int32_t>(s);
}

int32_t CFileStream::GetPosition() const {
    int64_t p = m_file.Tell();
    return p < 0 ? 0 : static_cast<int32_t>(p);
}

void CFileStream::Clear() {
    SetGood(true);
    Seek(0);
}

void WriteCompactBlock(CStream& out, CMemoryStream& source) {
    source.FlushBits();
    const int32_t n = source.GetSize();
    // The lowest bit tells the two forms apart: 127 bytes give the single byte 254, while 128
    // bytes give 257, whose low byte 1 announces three more.
    if (2 * n <= 254) {
        out.WriteUInt8(static_cast<uint8_t>(2 * n));
    } else {
        out.WriteUInt32(static_cast<uint32_t>(2 * n + 1));
    }
    if (n > 0) out.Write(source.GetData(), n);
}

bool ReadCompactBlock(CStream& in, CMemoryStream& target) {
    uint32_t value = in.ReadUInt8();
    if (value & 1) {
        uint8_t rest[3];
        in.Read(rest, 3);
        value |= (uint32_t{rest[0]} << 8) | (uint32_t{rest[1]} << 16) | (uint32_t{rest[2]} << 24);
    }
    if (!in.IsGood()) return false;
    // The largest accepted value is 200001, the long form of 100000 bytes.
    if (value >= 2u * kMaxCompactBlock + 2) return false;
    const auto n = static_cast<int32_t>(value / 2);
    // Checked before the buffer is allocated, so a false length cannot demand memory for data that
    // is not there.
    if (n > in.GetRemaining()) return false;
    std::vector<uint8_t> bytes(static_cast<size_t>(n));
    if (n > 0 && in.Read(bytes.data(), n) != n) return false;
    // Touched only now, so a failed read leaves the target as it was.
    target.Clear();
    target.Assign(bytes.data(), n);
    target.Seek(0);
    target.SetGood(true);
    return true;
}
