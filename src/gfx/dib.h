#pragma once
// CDib: one device-independent bitmap held as a 40-byte BITMAPINFOHEADER,
// followed by its three colour masks (BI_BITFIELDS) and its colour table, and
// the pixel bits (rows bottom-up, each padded to 4 bytes, or run-length coded
// for BI_RLE8 / BI_RLE4). Reads and writes ".bmp" files, copies rectangles of
// surfaces (screen captures), draws into device contexts, run-length codes
// 4- and 8-bit bitmaps and reads one mip level of an ".mmp" picture.
//
// File errors show a message box ("read error 1", "Invalid bitmap file",
// "Read error 1", "write error", ...) and answer 0; the bitmap is left empty.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/device_context.h"
#include "platform/file.h"
#include "platform/surface.h"

// biCompression values.
constexpr uint32_t BI_RGB = 0;
constexpr uint32_t BI_RLE8 = 1;
constexpr uint32_t BI_RLE4 = 2;
constexpr uint32_t BI_BITFIELDS = 3;

constexpr uint16_t kBitmapFileType = 0x4D42;  // "BM"
constexpr uint32_t kBitmapFileHeaderSize = 14;
constexpr uint32_t kBitmapInfoHeaderSize = 40;
constexpr uint32_t SRCCOPY = 0xCC0020;

// The BITMAPINFOHEADER fields, read from and written to the 40 bytes field by field.
struct BitmapInfoHeader {
    uint32_t biSize = kBitmapInfoHeaderSize;
    int32_t biWidth = 0;
    int32_t biHeight = 0;
    uint16_t biPlanes = 1;
    uint16_t biBitCount = 0;
    uint32_t biCompression = BI_RGB;
    uint32_t biSizeImage = 0;
    int32_t biXPelsPerMeter = 0;
    int32_t biYPelsPerMeter = 0;
    uint32_t biClrUsed = 0;
    uint32_t biClrImportant = 0;

    static BitmapInfoHeader Load(const uint8_t* p);
    void Store(uint8_t* p) const;
};

// One palette entry: the colour of a table entry and GDI's flag byte.
struct PaletteEntry {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    uint8_t flags = 0;
    bool operator==(const PaletteEntry&) const = default;
};

// The palette made from a colour table (a LOGPALETTE in place of a GDI palette).
struct DibPalette {
    uint16_t version = 0x300;
    std::vector<PaletteEntry> entries;
};

struct DibSize {
    int32_t cx = 0;
    int32_t cy = 0;
    bool operator==(const DibSize&) const = default;
};

class CDib {
public:
    // Limits on what a file may declare: no side longer than this, and no
    // decoded image larger than kMaxImageBytes.
    static constexpr int32_t kMaxSide = 32768;
    static constexpr uint64_t kMaxImageBytes = 256u << 20;

    CDib() = default;
    ~CDib() { Empty(); }
    CDib(const CDib&) = delete;
    CDib& operator=(const CDib&) = delete;

    // Reads a BMP from the file's current position to its end, or from memory.
    int Read(platform::File& file);
    int Read(const uint8_t* data, size_t size);
    // Writes the bitmap as a BMP file (file header, header, masks, colour
    // table, bits); to a file at its current position, or appended to a buffer.
    int Write(platform::File& file) const;
    int Write(std::vector<uint8_t>& out) const;

    DibSize GetDimensions() const;
    // A header without bits: masks for 16 and 32 bits per pixel (BI_BITFIELDS),
    // BI_RGB otherwise. Answers 0 for sizes or depths a bitmap cannot have.
    int CreateEmpty(int32_t width, int32_t height, int bitCount, uint32_t redMask, uint32_t greenMask,
                    uint32_t blueMask);
    // Owned, zeroed bits for the header's image size; null without header.
    uint8_t* AllocateImage();
    // Builds the palette from the colour table; 0 when there is no table.
    int MakePalette();
    // Closes a mapped file, frees what is owned and clears every field.
    void Empty();

    // One mip level of an MMP picture as a bitmap; from a file (read from its
    // start) or from an image in memory. DXT levels become 16-bit 5-6-5.
    int ReadMMP(platform::File& file, int level);
    int ReadMMP(const uint8_t* image, size_t size, int level);
    // Picks the level whose width is first at most `size`.
    int ReadMMPForSize(platform::File& file, int size);

    // Maps a BMP file read-only and works on the view (`share` is accepted:
    // the mapping never locks the file).
    int AttachMapFile(const std::filesystem::path& path, bool share);
    // Writes the bitmap into a new mapped file and works on the mapped copy.
    int CopyToMapFile(const std::filesystem::path& path);
    void CloseMapFile();
    // Uses a packed bitmap (header, masks, table, bits) already in memory:
    // a borrowed one that must outlive the object, or one handed over.
    int AttachMemory(uint8_t* packed, size_t size);
    int AttachMemory(std::vector<uint8_t> packed);

    // The palette's entry count (the context has no palette of its own), 0
    // without palette.
    int UsePalette(platform::DeviceContext& dc, bool background) const;
    // Copies (unstretched) the bitmap, a top-down source rectangle of it, or
    // a band of rows, into the context's surface; 0 without header.
    int Draw(platform::DeviceContext& dc, int32_t x, int32_t y) const;
    int DrawRect(platform::DeviceContext& dc, const platform::Rect& source, int32_t x, int32_t y) const;
    int DrawBand(platform::DeviceContext& dc, int32_t sourceX, int32_t sourceY, int32_t height) const;
    // Stretched copies (nearest pixel).
    int Stretch(platform::DeviceContext& dc, const platform::Rect& source, const platform::Rect& dest) const;
    int StretchTo(platform::DeviceContext& dc, int32_t x, int32_t y, int32_t width, int32_t height) const;

    // Gives the header zeroed bits of its own (the section); later drawing
    // writes them. 0 without header or for a run-length coded bitmap.
    int CreateSection();
    // Run-length codes a 4- or 8-bit bitmap (BI_RLE4 / BI_RLE8), or decodes it
    // back to BI_RGB; 0 after "Unable to compress this DIB".
    int Compress(bool compress);

    // Three bytes (blue, green, red) of a 24-bit bitmap; (x, y) counted from
    // the top. False outside the bitmap or for other depths.
    bool GetPixel(int32_t x, int32_t y, uint8_t* bgr) const;
    bool SetPixel(int32_t x, int32_t y, const uint8_t* bgr);
    void FlipVertical();

    // The parts, for readers of the bits.
    const uint8_t* GetHeaderBytes() const { return m_header; }
    BitmapInfoHeader GetHeader() const;
    const uint8_t* GetColorTable() const { return m_colorTable; }  // masks first, then RGBQUADs
    // The RGBQUAD entries (after the masks), writable; null when read-only.
    uint8_t* GetMutableColorTable();
    const uint8_t* GetImage() const { return m_image; }
    // Writable bits; null while they live in a read-only mapped view.
    uint8_t* GetImage() { return m_readOnly ? nullptr : m_image; }
    uint32_t GetImageSize() const { return m_imageSize; }
    uint32_t GetColorTableEntries() const { return m_colorTableEntries; }
    uint32_t GetMaskBytes() const { return m_maskBytes; }
    const DibPalette* GetPalette() const { return m_palette.get(); }
    bool HasSection() const { return m_hasSection; }
    bool IsMapped() const { return m_mapped.IsOpen(); }

    static uint32_t RowSize(int32_t width, int bitCount);

    // The colour-table indexes of an 8-bit bitmap (run-length coded or not),
    // top-down, width × height; false for other depths.
    bool DecodeIndexes8(std::vector<uint8_t>& out) const;

private:
    int Fail(const char* text);
    bool ParseFile(const uint8_t* data, size_t size, const char** error);
    bool TakePacked(uint8_t* packed, size_t size);
    void SetHeaderBlock(std::vector<uint8_t> block);
    int Blit(platform::DeviceContext& dc, const platform::Rect& source, const platform::Rect& dest) const;

    uint8_t* m_colorTable = nullptr;
    uint8_t* m_image = nullptr;
    uint8_t* m_header = nullptr;
    std::vector<uint8_t> m_ownedHeader;
    std::vector<uint8_t> m_ownedImage;
    uint32_t m_imageSize = 0;
    uint32_t m_colorTableEntries = 0;
    uint32_t m_maskBytes = 0;
    bool m_hasSection = false;
    bool m_readOnly = false;  // header and bits live in a read-only view
    platform::MappedFile m_mapped;
    std::unique_ptr<DibPalette> m_palette;
};

// Run-length coding of bottom-up 4- and 8-bit rows (BI_RLE4 / BI_RLE8).
// Encoding answers the coded stream, ending with the end-of-bitmap code.
std::vector<uint8_t> EncodeRle(const uint8_t* bits, int32_t width, int32_t height, int bitCount);
enum class RleResult { kOk, kTruncated, kInvalid };
// Decodes into `bits` (row size × height bytes, bottom-up, zeroed first).
// Pixels the stream skips or never reaches stay 0; kTruncated when the data
// ends before the end-of-bitmap code; kInvalid for a run, delta or literal that
// leaves the picture.
RleResult DecodeRle(const uint8_t* data, size_t size, int32_t width, int32_t height, int bitCount, uint8_t* bits);

// Copies a rectangle of a surface (or the whole surface) into a new bottom-up
// bitmap with the surface's depth and masks; a surface that cannot be read is
// a fatal error.
std::unique_ptr<CDib> CaptureToDib(platform::Surface& surface, const platform::Rect& rect);
std::unique_ptr<CDib> CaptureWholeToDib(platform::Surface& surface);
