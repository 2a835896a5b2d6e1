#include "gfx/dib.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <utility>

#include "core/errors.h"
#include "gfx/mmp_format.h"
#include "platform/message_box.h"
#include "platform/render_lock.h"

namespace {

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t DefaultTableEntries(int bitCount) {
    switch (bitCount) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
    }
}

bool IsValidBitCount(int bitCount) {
    return bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 16 || bitCount == 24 || bitCount == 32;
}

// A mask is usable when its bits form one run inside the pixel.
bool IsContiguousMask(uint32_t mask, int bitCount) {
    if (mask == 0) return true;
    if (bitCount < 32 && (mask >> bitCount) != 0) return false;
    const uint32_t low = mask & (~mask + 1);
    const uint64_t shifted = uint64_t{mask} + low;
    return (shifted & mask) == 0;
}

// The 8-bit value of the channel under `mask`, low bits filled by repeating
// the high ones (so a full 5-bit channel gives 255).
uint8_t ExpandChannel(uint32_t pixel, uint32_t mask) {
    if (mask == 0) return 0;
    const int shift = std::countr_zero(mask);
    const int bits = std::popcount(mask);
    uint32_t v = (pixel & mask) >> shift;
    if (bits >= 8) return static_cast<uint8_t>(v >> (bits - 8));
    uint32_t out = 0;
    int filled = 0;
    while (filled < 8) {
        out = (out << bits) | v;
        filled += bits;
    }
    return static_cast<uint8_t>(out >> (filled - 8));
}

void ShowBitmapMessage(const char* text) {
    platform::GetMessageBoxService().Show(text, "Duskmoor", platform::MB_OK | platform::MB_ICONEXCLAMATION);
}

// Walks a run-length stream without expanding it: every run and literal is
// checked against the picture and handed to `put` as (x, y, count, pixel)
// with pixel(k) the palette index of its k-th pixel. The walk costs what the
// data holds, whatever size the picture claims.
template <class Put>
RleResult WalkRle(const uint8_t* data, size_t size, int32_t width, int32_t height, int bitCount, Put&& put) {
    int64_t x = 0, y = 0;
    size_t i = 0;
    for (;;) {
        if (size - i < 2 || i > size) return RleResult::kTruncated;
        const uint8_t n = data[i], c = data[i + 1];
        i += 2;
        if (n > 0) {
            if (y >= height || x + n > width) return RleResult::kInvalid;
            put(x, y, n, [&](int k) { return bitCount == 8 ? c : static_cast<uint8_t>((k & 1) ? (c & 0x0F) : (c >> 4)); });
            x += n;
            continue;
        }
        if (c == 0) {  // end of line
            x = 0;
            if (++y > height) return RleResult::kInvalid;
        } else if (c == 1) {  // end of bitmap
            return RleResult::kOk;
        } else if (c == 2) {  // delta
            if (size - i < 2) return RleResult::kTruncated;
            x += data[i];
            y += data[i + 1];
            i += 2;
            if (x > width || y > height) return RleResult::kInvalid;
        } else {  // literal of c pixels, padded to a 16-bit boundary
            const size_t bytes = bitCount == 8 ? c : (size_t{c} + 1) / 2;
            if (y >= height || x + c > width) return RleResult::kInvalid;
            if (size - i < bytes) return RleResult::kTruncated;
            const uint8_t* literal = data + i;
            put(x, y, c, [&](int k) {
                return bitCount == 8 ? literal[k]
                                     : static_cast<uint8_t>((k & 1) ? (literal[k / 2] & 0x0F) : (literal[k / 2] >> 4));
            });
            x += c;
            i += (bytes + 1) & ~size_t{1};
            if (i > size) i = size;
        }
    }
}

// Whether a stream is fit to keep: it may end early, but no code leaves the picture.
bool IsUsableRle(const uint8_t* data, size_t size, int32_t width, int32_t height, int bitCount) {
    return WalkRle(data, size, width, height, bitCount, [](int64_t, int64_t, int, const auto&) {}) !=
           RleResult::kInvalid;
}

// Where the parts of a stored bitmap lie, found and checked before anything is copied.
struct Layout {
    int32_t width = 0;
    int32_t height = 0;  // rows, positive
    bool topDown = false;
    int bitCount = 0;
    uint32_t compression = BI_RGB;
    int32_t xPels = 0;
    int32_t yPels = 0;
    uint32_t clrImportant = 0;
    bool hasMasks = false;
    uint32_t masks[3] = {0, 0, 0};
    size_t tableOffset = 0;
    uint32_t entries = 0;
    uint32_t entrySize = 4;
    size_t bitsOffset = 0;
    uint32_t imageBytes = 0;  // stored bytes of the bits
    uint32_t infoSize = 0;
};

// Checks the info header at infoOffset and everything it points to. bitsOffset
// 0 means "right after the colour table" (packed bitmaps). Errors name the
// message to show.
bool ParseLayout(const uint8_t* data, size_t size, size_t infoOffset, size_t bitsOffset, Layout& out,
                 const char** error) {
    const char* kInvalid = "Invalid bitmap file";
    const char* kShort = "Read error 1";
    if (size < infoOffset + 4) {
        *error = kShort;
        return false;
    }
    const uint8_t* h = data + infoOffset;
    const uint32_t infoSize = Get32(h);
    const bool core = infoSize == 12;
    if (!(core || infoSize == 40 || infoSize == 52 || infoSize == 56 || infoSize == 108 || infoSize == 124)) {
        *error = kInvalid;
        return false;
    }
    if (size - infoOffset < infoSize) {
        *error = kShort;
        return false;
    }
    out.infoSize = infoSize;
    int64_t width = 0;
    int64_t height = 0;
    uint32_t planes = 0;
    uint32_t clrUsed = 0;
    if (core) {
        width = Get16(h + 4);
        height = static_cast<int16_t>(Get16(h + 6));
        planes = Get16(h + 8);
        out.bitCount = Get16(h + 10);
        out.compression = BI_RGB;
        out.entrySize = 3;
    } else {
        width = static_cast<int32_t>(Get32(h + 4));
        height = static_cast<int32_t>(Get32(h + 8));
        planes = Get16(h + 12);
        out.bitCount = Get16(h + 14);
        out.compression = Get32(h + 16);
        out.xPels = static_cast<int32_t>(Get32(h + 24));
        out.yPels = static_cast<int32_t>(Get32(h + 28));
        clrUsed = Get32(h + 32);
        out.clrImportant = Get32(h + 36);
    }
    out.topDown = height < 0;
    if (height < 0) height = -height;
    if (planes != 1 || !IsValidBitCount(out.bitCount) || width < 1 || width > CDib::kMaxSide || height < 1 ||
        height > CDib::kMaxSide) {
        *error = kInvalid;
        return false;
    }
    out.width = static_cast<int32_t>(width);
    out.height = static_cast<int32_t>(height);
    switch (out.compression) {
    case BI_RGB: break;
    case BI_RLE8:
        if (out.bitCount != 8 || out.topDown) *error = kInvalid;
        break;
    case BI_RLE4:
        if (out.bitCount != 4 || out.topDown) *error = kInvalid;
        break;
    case BI_BITFIELDS:
        if (out.bitCount != 16 && out.bitCount != 32) *error = kInvalid;
        break;
    default: *error = kInvalid; break;
    }
    if (*error) return false;
    const uint64_t decodedBytes = uint64_t{CDib::RowSize(out.width, out.bitCount)} * out.height;
    if (decodedBytes > CDib::kMaxImageBytes) {
        *error = kInvalid;
        return false;
    }

    size_t tableOffset = infoOffset + infoSize;
    if (out.compression == BI_BITFIELDS) {
        const uint8_t* m = h + 40;
        if (infoSize == 40) {
            if (size - tableOffset < 12) {
                *error = kShort;
                return false;
            }
            m = data + tableOffset;
            tableOffset += 12;
        }
        out.hasMasks = true;
        for (int i = 0; i < 3; ++i) out.masks[i] = Get32(m + 4 * i);
        const uint32_t all = out.masks[0] | out.masks[1] | out.masks[2];
        const bool overlap = (out.masks[0] & out.masks[1]) || (out.masks[0] & out.masks[2]) ||
                             (out.masks[1] & out.masks[2]);
        for (uint32_t mask : out.masks)
            if (!IsContiguousMask(mask, out.bitCount)) *error = kInvalid;
        if (all == 0 || overlap) *error = kInvalid;
        if (*error) return false;
    }
    out.tableOffset = tableOffset;

    uint64_t entries = clrUsed ? clrUsed : DefaultTableEntries(out.bitCount);
    // A palettised bitmap cannot index past 2^bits entries; more are never used.
    if (out.bitCount <= 8) entries = std::min<uint64_t>(entries, DefaultTableEntries(out.bitCount));
    // A table cut short by the start of the bits (old files) keeps what is there.
    if (bitsOffset != 0 && bitsOffset >= tableOffset && tableOffset + entries * out.entrySize > bitsOffset)
        entries = (bitsOffset - tableOffset) / out.entrySize;
    if (entries > size || tableOffset + entries * out.entrySize > size) {
        *error = kShort;
        return false;
    }
    out.entries = static_cast<uint32_t>(entries);
    const size_t tableEnd = tableOffset + out.entries * out.entrySize;
    if (bitsOffset == 0) bitsOffset = tableEnd;
    if (bitsOffset < tableEnd) {
        *error = kInvalid;
        return false;
    }
    if (bitsOffset > size) {
        *error = kShort;
        return false;
    }
    out.bitsOffset = bitsOffset;
    const size_t available = size - bitsOffset;
    if (out.compression == BI_RLE4 || out.compression == BI_RLE8) {
        const uint32_t declared = core ? 0 : Get32(h + 20);
        size_t n = declared != 0 ? std::min<size_t>(declared, available) : available;
        if (n > UINT32_MAX) n = UINT32_MAX;
        out.imageBytes = static_cast<uint32_t>(n);
    } else {
        if (available < decodedBytes) {
            *error = kShort;
            return false;
        }
        out.imageBytes = static_cast<uint32_t>(decodedBytes);
    }
    return true;
}

// The in-memory form of a layout: 40-byte header, masks, RGBQUAD table.
std::vector<uint8_t> BuildHeaderBlock(const uint8_t* data, const Layout& l, uint32_t imageSize) {
    const uint32_t maskBytes = l.hasMasks ? 12 : 0;
    std::vector<uint8_t> block(kBitmapInfoHeaderSize + maskBytes + size_t{l.entries} * 4, 0);
    BitmapInfoHeader hdr;
    hdr.biWidth = l.width;
    hdr.biHeight = l.height;
    hdr.biBitCount = static_cast<uint16_t>(l.bitCount);
    hdr.biCompression = l.compression;
    hdr.biSizeImage = imageSize;
    hdr.biXPelsPerMeter = l.xPels;
    hdr.biYPelsPerMeter = l.yPels;
    hdr.biClrUsed = l.entries == DefaultTableEntries(l.bitCount) ? 0 : l.entries;
    hdr.biClrImportant = std::min(l.clrImportant, l.entries);
    hdr.Store(block.data());
    for (int i = 0; i < 3 && l.hasMasks; ++i) Put32(block.data() + 40 + 4 * i, l.masks[i]);
    uint8_t* table = block.data() + 40 + maskBytes;
    for (uint32_t i = 0; i < l.entries; ++i) {
        const uint8_t* e = data + l.tableOffset + size_t{i} * l.entrySize;
        table[4 * i] = e[0];
        table[4 * i + 1] = e[1];
        table[4 * i + 2] = e[2];
        table[4 * i + 3] = 0;
    }
    return block;
}

// Whether a stored bitmap is already in the in-memory form, so it can be used in place.
bool IsInMemoryForm(const uint8_t* data, const Layout& l, size_t infoOffset) {
    if (l.infoSize != 40 || l.topDown || l.entrySize != 4) return false;
    if (l.tableOffset != infoOffset + 40 + (l.hasMasks ? 12 : 0)) return false;
    if (l.bitsOffset != l.tableOffset + size_t{l.entries} * 4) return false;
    const BitmapInfoHeader hdr = BitmapInfoHeader::Load(data + infoOffset);
    const uint32_t clrUsed = l.entries == DefaultTableEntries(l.bitCount) ? 0 : l.entries;
    const uint32_t imageSize = hdr.biSizeImage ? hdr.biSizeImage : l.imageBytes;
    return hdr.biClrUsed == clrUsed && imageSize == l.imageBytes;
}

} // namespace

BitmapInfoHeader BitmapInfoHeader::Load(const uint8_t* p) {
    BitmapInfoHeader h;
    h.biSize = Get32(p);
    h.biWidth = static_cast<int32_t>(Get32(p + 4));
    h.biHeight = static_cast<int32_t>(Get32(p + 8));
    h.biPlanes = Get16(p + 12);
    h.biBitCount = Get16(p + 14);
    h.biCompression = Get32(p + 16);
    h.biSizeImage = Get32(p + 20);
    h.biXPelsPerMeter = static_cast<int32_t>(Get32(p + 24));
    h.biYPelsPerMeter = static_cast<int32_t>(Get32(p + 28));
    h.biClrUsed = Get32(p + 32);
    h.biClrImportant = Get32(p + 36);
    return h;
}

void BitmapInfoHeader::Store(uint8_t* p) const {
    Put32(p, biSize);
    Put32(p + 4, static_cast<uint32_t>(biWidth));
    Put32(p + 8, static_cast<uint32_t>(biHeight));
    Put16(p + 12, biPlanes);
    Put16(p + 14, biBitCount);
    Put32(p + 16, biCompression);
    Put32(p + 20, biSizeImage);
    Put32(p + 24, static_cast<uint32_t>(biXPelsPerMeter));
    Put32(p + 28, static_cast<uint32_t>(biYPelsPerMeter));
    Put32(p + 32, biClrUsed);
    Put32(p + 36, biClrImportant);
}

uint32_t CDib::RowSize(int32_t width, int bitCount) {
    return static_cast<uint32_t>(((uint64_t(std::max(width, 0)) * uint32_t(std::max(bitCount, 0)) + 31) / 32) * 4);
}

int CDib::Fail(const char* text) {
    Empty();
    ShowBitmapMessage(text);
    return 0;
}

void CDib::Empty() {
    m_mapped.Close();
    std::vector<uint8_t>().swap(m_ownedHeader);
    std::vector<uint8_t>().swap(m_ownedImage);
    m_colorTable = nullptr;
    m_image = nullptr;
    m_header = nullptr;
    m_imageSize = 0;
    m_colorTableEntries = 0;
    m_maskBytes = 0;
    m_hasSection = false;
    m_readOnly = false;
    m_palette.reset();
}

void CDib::SetHeaderBlock(std::vector<uint8_t> block) {
    m_ownedHeader = std::move(block);
    m_header = m_ownedHeader.data();
    m_colorTable = m_header + kBitmapInfoHeaderSize;
}

BitmapInfoHeader CDib::GetHeader() const {
    return m_header ? BitmapInfoHeader::Load(m_header) : BitmapInfoHeader{};
}

DibSize CDib::GetDimensions() const {
    if (!m_header) return {};
    const BitmapInfoHeader h = GetHeader();
    return {h.biWidth, h.biHeight};
}

// ---- Reading and writing ------------------------------------------------

int CDib::Read(platform::File& file) {
    Empty();
    const int64_t position = file.Tell();
    const int64_t size = file.Size();
    if (position < 0 || size < position) return Fail("read error 1");
    const uint64_t rest = static_cast<uint64_t>(size - position);
    // The file's own size bounds the buffer; a bitmap is never near this large.
    if (rest > kMaxImageBytes + (16u << 20)) return Fail("Invalid bitmap file");
    std::vector<uint8_t> data(static_cast<size_t>(rest));
    if (file.Read(data.data(), data.size()) != static_cast<int64_t>(data.size())) return Fail("Read error 1");
    return Read(data.data(), data.size());
}

int CDib::Read(const uint8_t* data, size_t size) {
    Empty();
    const char* error = nullptr;
    if (!data || size < kBitmapFileHeaderSize) return Fail("read error 1");
    if (!ParseFile(data, size, &error)) return Fail(error);
    MakePalette();
    return 1;
}

bool CDib::ParseFile(const uint8_t* data, size_t size, const char** error) {
    if (Get16(data) != kBitmapFileType) {
        *error = "Invalid bitmap file";
        return false;
    }
    const uint32_t offBits = Get32(data + 10);
    Layout l;
    if (!ParseLayout(data, size, kBitmapFileHeaderSize, offBits ? offBits : 1, l, error)) return false;
    const uint32_t rowSize = RowSize(l.width, l.bitCount);
    const uint8_t* bits = data + l.bitsOffset;
    if ((l.compression == BI_RLE4 || l.compression == BI_RLE8) &&
        !IsUsableRle(bits, l.imageBytes, l.width, l.height, l.bitCount)) {
        *error = "Invalid bitmap file";
        return false;
    }
    SetHeaderBlock(BuildHeaderBlock(data, l, l.imageBytes));
    m_maskBytes = l.hasMasks ? 12 : 0;
    m_colorTableEntries = l.entries;
    m_imageSize = l.imageBytes;
    m_ownedImage.assign(bits, bits + l.imageBytes);
    if (l.topDown) {
        for (int32_t y = 0; y < l.height; ++y)
            std::memcpy(m_ownedImage.data() + size_t{rowSize} * y, bits + size_t{rowSize} * (l.height - 1 - y), rowSize);
    }
    m_image = m_ownedImage.data();
    return true;
}

int CDib::Write(std::vector<uint8_t>& out) const {
    if (!m_header || (!m_image && m_imageSize != 0)) {
        ShowBitmapMessage("write error");
        return 0;
    }
    const uint32_t tableBytes = m_colorTableEntries * 4;
    const uint32_t offBits = kBitmapFileHeaderSize + kBitmapInfoHeaderSize + m_maskBytes + tableBytes;
    const size_t start = out.size();
    out.resize(start + offBits + m_imageSize);
    uint8_t* p = out.data() + start;
    Put16(p, kBitmapFileType);
    Put32(p + 2, offBits + m_imageSize);
    Put16(p + 6, 0);
    Put16(p + 8, 0);
    Put32(p + 10, offBits);
    std::memcpy(p + kBitmapFileHeaderSize, m_header, kBitmapInfoHeaderSize + m_maskBytes + tableBytes);
    if (m_imageSize) std::memcpy(p + offBits, m_image, m_imageSize);
    return 1;
}

int CDib::Write(platform::File& file) const {
    std::vector<uint8_t> bytes;
    if (!Write(bytes)) return 0;
    if (file.Write(bytes.data(), bytes.size()) != static_cast<int64_t>(bytes.size())) {
        ShowBitmapMessage("write error");
        return 0;
    }
    return 1;
}

// ---- Building -----------------------------------------------------------

int CDib::CreateEmpty(int32_t width, int32_t height, int bitCount, uint32_t redMask, uint32_t greenMask,
                      uint32_t blueMask) {
    Empty();
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide || !IsValidBitCount(bitCount) ||
        uint64_t{RowSize(width, bitCount)} * height > kMaxImageBytes)
        return 0;
    const bool masks = bitCount == 16 || bitCount == 32;
    m_maskBytes = masks ? 12 : 0;
    // A palettised bitmap gets its (black) table, so every reader finds the
    // entries the header promises.
    m_colorTableEntries = DefaultTableEntries(bitCount);
    std::vector<uint8_t> block(kBitmapInfoHeaderSize + m_maskBytes + size_t{m_colorTableEntries} * 4, 0);
    BitmapInfoHeader hdr;
    hdr.biWidth = width;
    hdr.biHeight = height;
    hdr.biBitCount = static_cast<uint16_t>(bitCount);
    hdr.biCompression = masks ? BI_BITFIELDS : BI_RGB;
    m_imageSize = RowSize(width, bitCount) * static_cast<uint32_t>(height);
    hdr.biSizeImage = m_imageSize;
    hdr.Store(block.data());
    if (masks) {
        Put32(block.data() + 40, redMask);
        Put32(block.data() + 44, greenMask);
        Put32(block.data() + 48, blueMask);
    }
    SetHeaderBlock(std::move(block));
    return 1;
}

uint8_t* CDib::AllocateImage() {
    if (!m_header || m_readOnly) return nullptr;
    m_ownedImage.assign(m_imageSize, 0);
    m_image = m_ownedImage.data();
    return m_image;
}

int CDib::MakePalette() {
    if (m_colorTableEntries == 0 || !m_colorTable) return 0;
    auto palette = std::make_unique<DibPalette>();
    palette->entries.resize(m_colorTableEntries);
    const uint8_t* table = m_colorTable + m_maskBytes;
    for (uint32_t i = 0; i < m_colorTableEntries; ++i)
        palette->entries[i] = {table[4 * i + 2], table[4 * i + 1], table[4 * i], 0};
    m_palette = std::move(palette);
    return 1;
}

uint8_t* CDib::GetMutableColorTable() {
    return (m_colorTable && !m_readOnly) ? m_colorTable + m_maskBytes : nullptr;
}

// ---- Memory and mapped files ----------------------------------------------

bool CDib::TakePacked(uint8_t* packed, size_t size) {
    const char* error = nullptr;
    Layout l;
    if (!ParseLayout(packed, size, 0, 0, l, &error) || !IsInMemoryForm(packed, l, 0)) return false;
    m_header = packed;
    m_colorTable = packed + kBitmapInfoHeaderSize;
    m_maskBytes = l.hasMasks ? 12 : 0;
    m_colorTableEntries = l.entries;
    m_imageSize = l.imageBytes;
    m_image = packed + l.bitsOffset;
    if ((l.compression == BI_RLE4 || l.compression == BI_RLE8) &&
        !IsUsableRle(m_image, m_imageSize, l.width, l.height, l.bitCount)) {
        m_header = m_colorTable = m_image = nullptr;
        return false;
    }
    return true;
}

int CDib::AttachMemory(uint8_t* packed, size_t size) {
    Empty();
    if (!packed || !TakePacked(packed, size)) return Fail("Invalid bitmap file");
    MakePalette();
    return 1;
}

int CDib::AttachMemory(std::vector<uint8_t> packed) {
    Empty();
    std::vector<uint8_t> held = std::move(packed);
    if (!TakePacked(held.data(), held.size())) return Fail("Invalid bitmap file");
    m_ownedHeader = std::move(held);  // the pointers stay valid: the buffer moves, not its bytes
    MakePalette();
    return 1;
}

int CDib::AttachMapFile(const std::filesystem::path& path, bool /*share*/) {
    Empty();
    platform::MappedFile mapped;
    if (!mapped.Open(path, false) || mapped.Size() == 0) return Fail("Empty bitmap file");
    const uint8_t* data = mapped.Data();
    const size_t size = mapped.Size();
    if (size < kBitmapFileHeaderSize) return Fail("read error 1");
    if (Get16(data) != kBitmapFileType) return Fail("Invalid bitmap file");
    const char* error = nullptr;
    Layout l;
    const uint32_t offBits = Get32(data + 10);
    if (!ParseLayout(data, size, kBitmapFileHeaderSize, offBits ? offBits : 1, l, &error)) return Fail(error);
    if (!IsInMemoryForm(data, l, kBitmapFileHeaderSize)) {
        // Older or top-down layouts are converted into owned memory instead.
        if (!ParseFile(data, size, &error)) return Fail(error);
        MakePalette();
        return 1;
    }
    // The view is read-only; its pages are never written.
    uint8_t* view = const_cast<uint8_t*>(data);
    if (!TakePacked(view + kBitmapFileHeaderSize, size - kBitmapFileHeaderSize)) return Fail("Invalid bitmap file");
    m_mapped = std::move(mapped);
    m_readOnly = true;
    MakePalette();
    return 1;
}

int CDib::CopyToMapFile(const std::filesystem::path& path) {
    std::vector<uint8_t> bytes;
    if (!Write(bytes)) return 0;
    if (!platform::WriteWholeFile(path, bytes.data(), bytes.size())) return Fail("write error");
    platform::MappedFile mapped;
    if (!mapped.Open(path, true) || mapped.Size() != bytes.size()) return Fail("Empty bitmap file");
    Empty();
    if (!TakePacked(mapped.Data() + kBitmapFileHeaderSize, mapped.Size() - kBitmapFileHeaderSize))
        return Fail("Invalid bitmap file");
    m_mapped = std::move(mapped);
    MakePalette();
    return 1;
}

void CDib::CloseMapFile() {
    // The header and bits live in the view: closing it leaves nothing to work on.
    if (m_mapped.IsOpen()) {
        m_mapped.Flush();
        Empty();
    }
}

// ---- Pixels ---------------------------------------------------------------

bool CDib::DecodeIndexes8(std::vector<uint8_t>& out) const {
    if (!m_header || !m_image) return false;
    const BitmapInfoHeader h = GetHeader();
    if (h.biBitCount != 8 || h.biWidth <= 0 || h.biHeight <= 0) return false;
    const uint32_t rowSize = RowSize(h.biWidth, 8);
    const uint8_t* bits = m_image;
    std::vector<uint8_t> decoded;
    if (h.biCompression == BI_RLE8) {
        decoded.resize(size_t{rowSize} * h.biHeight);
        if (DecodeRle(m_image, m_imageSize, h.biWidth, h.biHeight, 8, decoded.data()) == RleResult::kInvalid)
            return false;
        bits = decoded.data();
    } else if (h.biCompression != BI_RGB || uint64_t{rowSize} * h.biHeight > m_imageSize) {
        return false;
    }
    out.resize(size_t(h.biWidth) * h.biHeight);
    for (int32_t y = 0; y < h.biHeight; ++y)
        std::memcpy(out.data() + size_t(y) * h.biWidth, bits + size_t{rowSize} * (h.biHeight - 1 - y),
                    size_t(h.biWidth));
    return true;
}

bool CDib::GetPixel(int32_t x, int32_t y, uint8_t* bgr) const {
    const BitmapInfoHeader h = GetHeader();
    if (!m_image || h.biBitCount != 24 || h.biCompression != BI_RGB) return false;
    if (x < 0 || y < 0 || x >= h.biWidth || y >= h.biHeight) return false;
    const uint8_t* p = m_image + size_t{RowSize(h.biWidth, 24)} * (h.biHeight - 1 - y) + size_t(x) * 3;
    std::memcpy(bgr, p, 3);
    return true;
}

bool CDib::SetPixel(int32_t x, int32_t y, const uint8_t* bgr) {
    const BitmapInfoHeader h = GetHeader();
    if (!m_image || m_readOnly || h.biBitCount != 24 || h.biCompression != BI_RGB) return false;
    if (x < 0 || y < 0 || x >= h.biWidth || y >= h.biHeight) return false;
    uint8_t* p = m_image + size_t{RowSize(h.biWidth, 24)} * (h.biHeight - 1 - y) + size_t(x) * 3;
    std::memcpy(p, bgr, 3);
    return true;
}

void CDib::FlipVertical() {
    const BitmapInfoHeader h = GetHeader();
    if (!m_image || m_readOnly || h.biCompression == BI_RLE4 || h.biCompression == BI_RLE8) return;
    const uint32_t rowSize = RowSize(h.biWidth, h.biBitCount);
    if (uint64_t{rowSize} * h.biHeight > m_imageSize) return;
    for (int32_t i = 0; i < h.biHeight / 2; ++i)
        std::swap_ranges(m_image + size_t{rowSize} * i, m_image + size_t{rowSize} * (i + 1),
                         m_image + size_t{rowSize} * (h.biHeight - 1 - i));
}

// ---- Drawing ----------------------------------------------------------------

int CDib::UsePalette(platform::DeviceContext& /*dc*/, bool /*background*/) const {
    return m_palette ? static_cast<int>(m_palette->entries.size()) : 0;
}

namespace {

// 0xAARRGGBB of a bitmap's pixels, read one at a time from its rows.
class ArgbReader {
public:
    ArgbReader(const BitmapInfoHeader& h, const uint8_t* colorTable, uint32_t maskBytes, uint32_t entries)
        : m_bitCount(h.biBitCount), m_table(colorTable + maskBytes), m_entries(entries) {
        if (m_bitCount == 32) {
            m_masks[0] = 0x00FF0000;
            m_masks[1] = 0x0000FF00;
            m_masks[2] = 0x000000FF;
        }
        if (h.biCompression == BI_BITFIELDS && maskBytes == 12)
            for (int i = 0; i < 3; ++i) m_masks[i] = Get32(colorTable + 4 * i);
    }

    uint32_t Lookup(uint32_t index) const {
        if (index >= m_entries) return 0xFF000000u;
        const uint8_t* e = m_table + 4 * index;
        return 0xFF000000u | (uint32_t{e[2]} << 16) | (uint32_t{e[1]} << 8) | e[0];
    }

    // The pixel at column x of an uncoded row.
    uint32_t At(const uint8_t* row, int64_t x) const {
        switch (m_bitCount) {
        case 1: return Lookup((row[x >> 3] >> (7 - (x & 7))) & 1);
        case 4: return Lookup((x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4));
        case 8: return Lookup(row[x]);
        case 24:
            return 0xFF000000u | (uint32_t{row[3 * x + 2]} << 16) | (uint32_t{row[3 * x + 1]} << 8) | row[3 * x];
        default: {
            const uint32_t pixel = m_bitCount == 16 ? Get16(row + 2 * x) : Get32(row + 4 * x);
            return 0xFF000000u | (uint32_t{ExpandChannel(pixel, m_masks[0])} << 16) |
                   (uint32_t{ExpandChannel(pixel, m_masks[1])} << 8) | ExpandChannel(pixel, m_masks[2]);
        }
        }
    }

private:
    int m_bitCount;
    const uint8_t* m_table;
    uint32_t m_entries;
    uint32_t m_masks[3] = {0x7C00, 0x03E0, 0x001F};
};

// Numbers the distinct source lines (rows or columns) that the destination
// samples: slot[line] is its place among them, -1 for lines never sampled.
int32_t NumberSampledLines(const std::vector<int32_t>& sampled, int32_t lines, std::vector<int32_t>& slot) {
    slot.assign(static_cast<size_t>(lines), -1);
    int32_t count = 0;
    for (int32_t line : sampled)
        if (line >= 0 && slot[static_cast<size_t>(line)] < 0) slot[static_cast<size_t>(line)] = count++;
    return count;
}

}  // namespace

int CDib::Blit(platform::DeviceContext& dc, const platform::Rect& source, const platform::Rect& dest) const {
    if (!m_header) return 0;
    const platform::SurfaceView& target = dc.GetTarget();
    if (!target.bits || source.IsEmpty() || dest.IsEmpty() || !m_image) return 0;
    const BitmapInfoHeader h = GetHeader();
    const int32_t width = h.biWidth, height = h.biHeight;
    const uint32_t rowSize = RowSize(width, h.biBitCount);
    const bool coded = h.biCompression == BI_RLE4 || h.biCompression == BI_RLE8;
    if (!coded && uint64_t{rowSize} * height > m_imageSize) return 0;

    // The source row and column behind every destination row and column that
    // lands on the target (-1 outside the bitmap): only these pixels are read.
    const int64_t srcW = int64_t{source.right} - source.left, srcH = int64_t{source.bottom} - source.top;
    const int64_t dstW = int64_t{dest.right} - dest.left, dstH = int64_t{dest.bottom} - dest.top;
    const int32_t y0 = std::max(dest.top, 0), y1 = std::max(y0, std::min(dest.bottom, target.height));
    const int32_t x0 = std::max(dest.left, 0), x1 = std::max(x0, std::min(dest.right, target.width));
    std::vector<int32_t> sourceRow(static_cast<size_t>(y1 - y0)), sourceColumn(static_cast<size_t>(x1 - x0));
    for (int32_t y = y0; y < y1; ++y) {
        const int64_t sy = source.top + (int64_t(y) - dest.top) * srcH / dstH;
        sourceRow[static_cast<size_t>(y - y0)] = sy >= 0 && sy < height ? static_cast<int32_t>(sy) : -1;
    }
    for (int32_t x = x0; x < x1; ++x) {
        const int64_t sx = source.left + (int64_t(x) - dest.left) * srcW / dstW;
        sourceColumn[static_cast<size_t>(x - x0)] = sx >= 0 && sx < width ? static_cast<int32_t>(sx) : -1;
    }

    const ArgbReader reader(h, m_colorTable, m_maskBytes, m_colorTableEntries);
    // A coded bitmap is walked once, keeping the palette indices of the sampled
    // rows and columns only: never more than the destination holds.
    std::vector<int32_t> rowSlot, columnSlot;
    std::vector<uint8_t> sampled;
    int32_t sampledColumns = 0;
    if (coded) {
        const int32_t sampledRows = NumberSampledLines(sourceRow, height, rowSlot);
        sampledColumns = NumberSampledLines(sourceColumn, width, columnSlot);
        sampled.assign(size_t(sampledRows) * size_t(sampledColumns), 0);
        const RleResult walked =
            WalkRle(m_image, m_imageSize, width, height, h.biBitCount, [&](int64_t x, int64_t y, int count, const auto& pixel) {
                // Run-length rows count from the bottom.
                const int32_t row = rowSlot[size_t(height - 1 - y)];
                if (row < 0) return;
                for (int k = 0; k < count; ++k) {
                    const int32_t column = columnSlot[size_t(x + k)];
                    if (column >= 0) sampled[size_t(row) * size_t(sampledColumns) + size_t(column)] = pixel(k);
                }
            });
        if (walked == RleResult::kInvalid) return 0;
    }

    const uint32_t bpp = target.format.BytesPerPixel();
    for (int32_t y = y0; y < y1; ++y) {
        const int32_t sy = sourceRow[static_cast<size_t>(y - y0)];
        if (sy < 0) continue;
        const uint8_t* row = coded ? nullptr : m_image + size_t{rowSize} * size_t(height - 1 - sy);
        for (int32_t x = x0; x < x1; ++x) {
            const int32_t sx = sourceColumn[static_cast<size_t>(x - x0)];
            if (sx < 0) continue;
            const uint32_t colour =
                coded ? reader.Lookup(sampled[size_t(rowSlot[size_t(sy)]) * size_t(sampledColumns) + size_t(columnSlot[size_t(sx)])])
                      : reader.At(row, sx);
            platform::WritePixel(target.Row(y) + size_t(x) * bpp, bpp, platform::PackColor(target.format, colour));
        }
    }
    return 1;
}

namespace {
// The rectangle of a size placed at (x, y), its far edges held inside int32.
platform::Rect PlacedRect(int32_t x, int32_t y, int64_t width, int64_t height) {
    auto clamp = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    return {x, y, clamp(x + width), clamp(y + height)};
}
} // namespace

int CDib::Draw(platform::DeviceContext& dc, int32_t x, int32_t y) const {
    const DibSize s = GetDimensions();
    return Blit(dc, {0, 0, s.cx, s.cy}, PlacedRect(x, y, s.cx, s.cy));
}

int CDib::DrawRect(platform::DeviceContext& dc, const platform::Rect& source, int32_t x, int32_t y) const {
    return Blit(dc, source, PlacedRect(x, y, int64_t{source.right} - source.left, int64_t{source.bottom} - source.top));
}

int CDib::DrawBand(platform::DeviceContext& dc, int32_t sourceX, int32_t sourceY, int32_t height) const {
    const DibSize s = GetDimensions();
    const platform::Rect band = PlacedRect(sourceX, sourceY, int64_t{s.cx} - sourceX, height);
    return Blit(dc, band, band);
}

int CDib::Stretch(platform::DeviceContext& dc, const platform::Rect& source, const platform::Rect& dest) const {
    return Blit(dc, source, dest);
}

int CDib::StretchTo(platform::DeviceContext& dc, int32_t x, int32_t y, int32_t width, int32_t height) const {
    const DibSize s = GetDimensions();
    return Blit(dc, {0, 0, s.cx, s.cy}, PlacedRect(x, y, width, height));
}

int CDib::CreateSection() {
    const BitmapInfoHeader h = GetHeader();
    if (!m_header || m_readOnly || h.biCompression == BI_RLE4 || h.biCompression == BI_RLE8) return 0;
    std::vector<uint8_t> section(m_imageSize, 0);
    if (m_image) std::memcpy(section.data(), m_image, m_imageSize);
    m_ownedImage = std::move(section);
    m_image = m_ownedImage.data();
    m_hasSection = true;
    return 1;
}

int CDib::Compress(bool compress) {
    const BitmapInfoHeader h = GetHeader();
    if (!m_header || m_readOnly || m_hasSection || (h.biBitCount != 4 && h.biBitCount != 8)) return 0;
    const bool coded = h.biCompression == BI_RLE4 || h.biCompression == BI_RLE8;
    if (compress == coded) return 1;
    if (!m_image) {
        ShowBitmapMessage("Unable to compress this DIB");
        return 0;
    }
    const uint32_t rowSize = RowSize(h.biWidth, h.biBitCount);
    std::vector<uint8_t> bits;
    BitmapInfoHeader next = h;
    if (compress) {
        bits = EncodeRle(m_image, h.biWidth, h.biHeight, h.biBitCount);
        if (bits.empty()) {
            ShowBitmapMessage("Driver can't do compression");
            return 0;
        }
        next.biCompression = h.biBitCount == 4 ? BI_RLE4 : BI_RLE8;
    } else {
        bits.assign(size_t{rowSize} * h.biHeight, 0);
        if (DecodeRle(m_image, m_imageSize, h.biWidth, h.biHeight, h.biBitCount, bits.data()) == RleResult::kInvalid) {
            ShowBitmapMessage("Unable to compress this DIB");
            return 0;
        }
        next.biCompression = BI_RGB;
    }
    next.biSizeImage = static_cast<uint32_t>(bits.size());
    // The new header replaces the old one (it may have lived in a mapped view).
    std::vector<uint8_t> block(m_header, m_header + kBitmapInfoHeaderSize + m_maskBytes + size_t{m_colorTableEntries} * 4);
    next.Store(block.data());
    const uint32_t entries = m_colorTableEntries, maskBytes = m_maskBytes;
    Empty();
    SetHeaderBlock(std::move(block));
    m_colorTableEntries = entries;
    m_maskBytes = maskBytes;
    m_ownedImage = std::move(bits);
    m_image = m_ownedImage.data();
    m_imageSize = static_cast<uint32_t>(m_ownedImage.size());
    MakePalette();
    return 1;
}

// ---- Run-length coding --------------------------------------------------------

RleResult DecodeRle(const uint8_t* data, size_t size, int32_t width, int32_t height, int bitCount, uint8_t* bits) {
    const uint32_t rowSize = CDib::RowSize(width, bitCount);
    std::memset(bits, 0, size_t{rowSize} * height);
    return WalkRle(data, size, width, height, bitCount, [&](int64_t x, int64_t y, int count, const auto& pixel) {
        uint8_t* row = bits + size_t{rowSize} * size_t(y);
        for (int k = 0; k < count; ++k) {
            const int64_t at = x + k;
            const uint8_t index = pixel(k);
            if (bitCount == 8) {
                row[at] = index;
            } else {
                uint8_t& b = row[at >> 1];
                b = (at & 1) ? static_cast<uint8_t>((b & 0xF0) | (index & 0x0F))
                             : static_cast<uint8_t>((b & 0x0F) | (index << 4));
            }
        }
    });
}

std::vector<uint8_t> EncodeRle(const uint8_t* bits, int32_t width, int32_t height, int bitCount) {
    std::vector<uint8_t> out;
    if (bitCount != 4 && bitCount != 8) return out;
    const uint32_t rowSize = CDib::RowSize(width, bitCount);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = bits + size_t{rowSize} * y;
        auto px = [&](int32_t x) -> uint8_t {
            return bitCount == 8 ? row[x] : static_cast<uint8_t>((x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4));
        };
        auto runAt = [&](int32_t x) {
            int32_t run = 1;
            while (x + run < width && run < 255 && px(x + run) == px(x)) ++run;
            return run;
        };
        auto emitRun = [&](int32_t n, uint8_t v) {
            out.push_back(static_cast<uint8_t>(n));
            out.push_back(bitCount == 8 ? v : static_cast<uint8_t>((v << 4) | v));
        };
        int32_t x = 0;
        while (x < width) {
            const int32_t run = runAt(x);
            if (run >= 3) {
                emitRun(run, px(x));
                x += run;
                continue;
            }
            const int32_t start = x;
            int32_t len = 0;
            while (x < width && len < 255 && (len == 0 || runAt(x) < 3)) {
                ++x;
                ++len;
            }
            if (len < 3) {  // counts 0 to 2 are escape codes: send short pieces as runs
                for (int32_t k = 0; k < len; ++k) emitRun(1, px(start + k));
                continue;
            }
            out.push_back(0);
            out.push_back(static_cast<uint8_t>(len));
            size_t bytes = 0;
            if (bitCount == 8) {
                for (int32_t k = 0; k < len; ++k) out.push_back(px(start + k));
                bytes = size_t(len);
            } else {
                for (int32_t k = 0; k < len; k += 2) {
                    const uint8_t hi = px(start + k);
                    const uint8_t lo = k + 1 < len ? px(start + k + 1) : 0;
                    out.push_back(static_cast<uint8_t>((hi << 4) | lo));
                }
                bytes = (size_t(len) + 1) / 2;
            }
            if (bytes & 1) out.push_back(0);
        }
        out.push_back(0);
        out.push_back(y + 1 < height ? 0 : 1);  // end of line, or end of bitmap after the last row
    }
    if (height <= 0) {
        out.push_back(0);
        out.push_back(1);
    }
    return out;
}

// ---- Surface captures ---------------------------------------------------------

std::unique_ptr<CDib> CaptureToDib(platform::Surface& surface, const platform::Rect& rect) {
    platform::PixelFormat format;
    uint32_t result = surface.GetPixelFormat(&format);
    if (platform::Failed(result)) ReportFatalHResult(result, "Can't get pixel format from surface.\n");
    auto dib = std::make_unique<CDib>();
    {
        platform::RenderLockGuard lock;
        platform::SurfaceView view;
        result = surface.Lock(&rect, &view, platform::DDLOCK_WAIT | platform::DDLOCK_READONLY);
        if (platform::Failed(result)) ReportFatalHResult(result, "Can't lock surface.\n");
        const int bitCount = static_cast<int>(format.bitCount);
        if (dib->CreateEmpty(rect.Width(), rect.Height(), bitCount, format.rMask, format.gMask, format.bMask) &&
            dib->AllocateImage() && (bitCount == 16 || bitCount == 24 || bitCount == 32)) {
            // Rows go in from the last one up, so the bitmap is bottom-up; each
            // row keeps the bitmap's 4-byte padding.
            const uint32_t rowSize = CDib::RowSize(rect.Width(), bitCount);
            const size_t rowBytes = size_t(rect.Width()) * (bitCount / 8);
            uint8_t* image = dib->GetImage();
            for (int32_t n = 0; n < rect.Height(); ++n)
                std::memcpy(image + size_t{rowSize} * n, view.Row(rect.Height() - 1 - n), rowBytes);
        }
    }
    result = surface.Unlock(&rect);
    if (platform::Failed(result)) ReportFatalHResult(result, "Can't unlock surface.\n");
    return dib;
}

std::unique_ptr<CDib> CaptureWholeToDib(platform::Surface& surface) {
    return CaptureToDib(surface, {0, 0, surface.Width(), surface.Height()});
}

// ---- MMP levels -----------------------------------------------------------------

namespace {

// Expands a 5-6-5 colour into its three channels, and back.
void Split565(uint16_t c, uint32_t rgb[3]) {
    rgb[0] = c >> 11;
    rgb[1] = (c >> 5) & 0x3F;
    rgb[2] = c & 0x1F;
}
uint16_t Join565(const uint32_t rgb[3]) { return static_cast<uint16_t>((rgb[0] << 11) | (rgb[1] << 5) | rgb[2]); }

// S3 texture compression colour blocks into a top-down 5-6-5 picture with the
// given row size; blocks the data does not hold stay black.
void DecodeDxt(const uint8_t* data, size_t size, bool dxt1, int32_t width, int32_t height, uint8_t* out,
               uint32_t rowSize) {
    const size_t blockBytes = dxt1 ? 8 : 16;
    size_t at = 0;
    for (int32_t by = 0; by < height; by += 4) {
        for (int32_t bx = 0; bx < width; bx += 4, at += blockBytes) {
            if (size < blockBytes || at > size - blockBytes) return;
            const uint8_t* block = data + at + (dxt1 ? 0 : 8);
            const uint16_t c0 = Get16(block), c1 = Get16(block + 2);
            uint32_t colour[4][3];
            Split565(c0, colour[0]);
            Split565(c1, colour[1]);
            for (int ch = 0; ch < 3; ++ch) {
                if (c0 > c1 || !dxt1) {
                    colour[2][ch] = (2 * colour[0][ch] + colour[1][ch]) / 3;
                    colour[3][ch] = (colour[0][ch] + 2 * colour[1][ch]) / 3;
                } else {
                    colour[2][ch] = (colour[0][ch] + colour[1][ch]) / 2;
                    colour[3][ch] = 0;
                }
            }
            const uint32_t indices = Get32(block + 4);
            for (int p = 0; p < 16; ++p) {
                const int32_t x = bx + (p & 3), y = by + (p >> 2);
                if (x >= width || y >= height) continue;
                Put16(out + size_t{rowSize} * y + size_t(x) * 2, Join565(colour[(indices >> (2 * p)) & 3]));
            }
        }
    }
}

} // namespace

int CDib::ReadMMP(platform::File& file, int level) {
    Empty();
    const int64_t size = file.Size();
    if (size < static_cast<int64_t>(kMmpHeaderSize) || file.Seek(0, platform::File::kBegin) != 0) return Fail("read error 1");
    if (static_cast<uint64_t>(size) > kMaxImageBytes + (16u << 20)) return Fail("Read error 1");
    std::vector<uint8_t> data(static_cast<size_t>(size));
    if (file.Read(data.data(), data.size()) != size) return Fail("Read error 1");
    return ReadMMP(data.data(), data.size(), level);
}

int CDib::ReadMMPForSize(platform::File& file, int size) {
    uint8_t header[kMmpHeaderSize];
    if (file.Seek(0, platform::File::kBegin) != 0 || file.Read(header, sizeof header) != static_cast<int64_t>(kMmpHeaderSize)) {
        Empty();
        return Fail("read error 1");
    }
    uint32_t width = Get32(header + 4);
    int level = 0;
    while (level < 31 && width > static_cast<uint32_t>(std::max(size, 0))) {
        width >>= 1;
        ++level;
    }
    return ReadMMP(file, level);
}

int CDib::ReadMMP(const uint8_t* image, size_t size, int level) {
    Empty();
    if (!image || size < kMmpHeaderSize) return Fail("read error 1");
    const uint32_t width = Get32(image + 4), height = Get32(image + 8);
    const uint32_t format = Get32(image + 16), bpp = Get32(image + 20);
    const uint32_t redMask = Get32(image + 36), greenMask = Get32(image + 48), blueMask = Get32(image + 60);
    const uint32_t extra = Get32(image + 72);
    if (level < 0 || level > 30 || width < (uint32_t{1} << level)) return Fail("wrong level for mipmap");
    const uint32_t levelWidth = width >> level, levelHeight = height >> level;
    const bool dxt = IsMmpDxt(format);
    const bool bppOk = dxt ? bpp == (format == kMmpFormatDxt1 ? 4u : 8u) : (bpp == 16 || bpp == 32);
    if (!bppOk || levelHeight == 0 || width > uint32_t{kMaxSide} || height > uint32_t{kMaxSide})
        return Fail("Invalid bitmap file");
    const uint64_t levelZero = (uint64_t{width} * height * bpp) >> 3;
    const uint64_t start = uint64_t{kMmpHeaderSize} + extra + MmpLevelOffset(levelZero, static_cast<uint32_t>(level));
    // A DXT level is stored as whole 4 x 4 blocks of 8 (DXT1) or 16 bytes.
    const uint64_t levelBytes = dxt ? ((uint64_t{levelWidth} + 3) / 4) * ((uint64_t{levelHeight} + 3) / 4) * bpp * 2
                                    : (uint64_t{levelWidth} * levelHeight * bpp) >> 3;
    // Every byte of the level must be in the image before anything is sized by it.
    if (start > size || size - start < levelBytes) return Fail("Read error 1");
    const uint8_t* level0 = image + start;

    const int bitCount = dxt ? 16 : static_cast<int>(bpp);
    const uint32_t masks[3] = {dxt ? 0xF800u : redMask, dxt ? 0x07E0u : greenMask, dxt ? 0x001Fu : blueMask};
    if (!CreateEmpty(static_cast<int32_t>(levelWidth), static_cast<int32_t>(levelHeight), bitCount, masks[0],
                     masks[1], masks[2]))
        return Fail("Invalid bitmap file");
    AllocateImage();
    const uint32_t rowSize = RowSize(static_cast<int32_t>(levelWidth), bitCount);
    // Decoded top-down, then turned into the bitmap's bottom-up rows.
    std::vector<uint8_t> topDown(m_imageSize, 0);
    if (dxt) {
        DecodeDxt(level0, static_cast<size_t>(size - start), format == kMmpFormatDxt1, static_cast<int32_t>(levelWidth),
                  static_cast<int32_t>(levelHeight), topDown.data(), rowSize);
    } else {
        const size_t rowBytes = size_t{levelWidth} * (bpp / 8);
        for (uint32_t y = 0; y < levelHeight; ++y)
            std::memcpy(topDown.data() + size_t{rowSize} * y, level0 + rowBytes * y, rowBytes);
    }
    BitmapInfoHeader hdr = GetHeader();
    if (format == kMmpFormatPnt2 && bpp == 32) {
        // Byte-ordered pixels: red in the low byte.
        Put32(m_header + 40, 0x000000FF);
        Put32(m_header + 44, 0x0000FF00);
        Put32(m_header + 48, 0x00FF0000);
    } else if (format == 0x4444 && bpp == 16) {
        for (uint32_t y = 0; y < levelHeight; ++y) {
            uint8_t* row = topDown.data() + size_t{rowSize} * y;
            for (uint32_t x = 0; x < levelWidth; ++x) {
                const uint16_t p = Get16(row + 2 * x);
                const uint16_t r = (p >> 8) & 0xF, g = (p >> 4) & 0xF, b = p & 0xF;
                Put16(row + 2 * x, static_cast<uint16_t>((r << 11) | (g << 6) | (b << 1)));
            }
        }
        Put32(m_header + 40, 0x7C00);
        Put32(m_header + 44, 0x03E0);
        Put32(m_header + 48, 0x001F);
    }
    hdr.Store(m_header);
    for (uint32_t y = 0; y < levelHeight; ++y)
        std::memcpy(m_image + size_t{rowSize} * (levelHeight - 1 - y), topDown.data() + size_t{rowSize} * y, rowSize);
    MakePalette();
    return 1;
}
