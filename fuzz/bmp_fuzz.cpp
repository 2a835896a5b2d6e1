// BMP files: the reader, then drawing (plain and stretched) and expanding
// run-length bits of whatever it accepted.
#include "fuzz_support.h"
#include "gfx/dib.h"

namespace {

FuzzBytes Written(int bits, int32_t width, int32_t height, bool rle) {
    CDib dib;
    const bool masks = bits == 16 || bits == 32;
    dib.CreateEmpty(width, height, bits, masks ? 0xF800 : 0, masks ? 0x07E0 : 0, masks ? 0x001F : 0);
    uint8_t* image = dib.AllocateImage();
    for (uint32_t i = 0; i < dib.GetImageSize(); ++i) image[i] = static_cast<uint8_t>((i / 3) * 7);
    if (uint8_t* table = dib.GetMutableColorTable())
        for (uint32_t i = 0; i < dib.GetColorTableEntries() * 4; ++i) table[i] = static_cast<uint8_t>(i);
    if (rle) dib.Compress(true);
    FuzzBytes out;
    dib.Write(out);
    return out;
}

} // namespace

void DmFuzzSeeds(FuzzSeeds& seeds) {
    for (int bits : {1, 4, 8, 16, 24, 32}) {
        const std::string name = "rgb" + std::to_string(bits);
        // Width, height, image size and colour count are the fields that size things.
        seeds.AddWithLargeClaims(name, Written(bits, 13, 5, false), {18, 22, 34, 46});
    }
    seeds.AddWithLargeClaims("rle4", Written(4, 21, 6, true), {18, 22, 34});
    seeds.AddWithLargeClaims("rle8", Written(8, 21, 6, true), {18, 22, 34});
}

void DmFuzzOne(const uint8_t* data, size_t size) {
    {
        // The same bytes mapped from a file (used in place when they are in
        // the in-memory layout) and as a packed bitmap without file header.
        CDib mapped;
        mapped.AttachMapFile(fuzz::ScratchFile(data, size, "input.bmp"), true);
        if (size > kBitmapFileHeaderSize) {
            CDib packed;
            packed.AttachMemory(FuzzBytes(data + kBitmapFileHeaderSize, data + size));
        }
    }
    CDib dib;
    if (!dib.Read(data, size)) return;
    uint32_t pixels[32 * 24] = {};
    platform::SurfaceView view{reinterpret_cast<uint8_t*>(pixels), 32, 24, 32 * 4, platform::formats::kXRGB8888};
    platform::DeviceContext dc(view);
    dib.Draw(dc, 0, 0);
    dib.StretchTo(dc, 0, 0, 32, 24);
    const DibSize s = dib.GetDimensions();
    dib.DrawRect(dc, {s.cx / 2, s.cy / 2, s.cx, s.cy}, 3, 3);
    // Expanding run-length bits is bounded by the picture limits; keep it cheap.
    if (uint64_t(s.cx) * s.cy <= (1u << 20)) dib.Compress(false);
}
