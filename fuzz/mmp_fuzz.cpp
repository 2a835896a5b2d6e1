// MMP pictures: every mip level the reader accepts, and drawing it.
#include "fuzz_support.h"
#include "gfx/dib.h"
#include "platform/file.h"

namespace {

// Lays out a 76-byte header, a zeroed block of extra bytes and then dataBytes of pattern. The
// length of the data is the caller's word alone and is not derived from width, height or format,
// so each seed has to add up its own levels. The words at 36, 48 and 60 are the same for every
// format.
FuzzBytes Mmp(uint32_t width, uint32_t height, uint32_t format, uint32_t bpp, uint32_t extra, size_t dataBytes) {
    FuzzBytes out(76 + extra, 0);
    fuzz::PutU32(out, 0, 0x00504D4D);
    fuzz::PutU32(out, 4, width);
    fuzz::PutU32(out, 8, height);
    fuzz::PutU32(out, 12, 3);
    fuzz::PutU32(out, 16, format);
    fuzz::PutU32(out, 20, bpp);
    fuzz::PutU32(out, 36, 0xF800);
    fuzz::PutU32(out, 48, 0x07E0);
    fuzz::PutU32(out, 60, 0x001F);
    fuzz::PutU32(out, 72, extra);
    // The pattern wraps at 256: byte 20 is 260, stored as 4.
    for (size_t i = 0; i < dataBytes; ++i) out.push_back(static_cast<uint8_t>(i * 13));
    return out;
}

} // namespace

void DmFuzzSeeds(FuzzSeeds& seeds) {
    // Width, height, bits per pixel and the extra block length size the levels.
    const std::initializer_list<size_t> claims{4, 8, 20, 72};
    // Three levels at two bytes a pixel: 128 + 32 + 8 = 168 bytes.
    seeds.AddWithLargeClaims("rgb565", Mmp(8, 8, 0x5650, 16, 0, 8 * 8 * 2 + 4 * 4 * 2 + 2 * 2 * 2), claims);
    seeds.AddWithLargeClaims("argb8888", Mmp(4, 4, 0x8888, 32, 4, 4 * 4 * 4 + 2 * 2 * 4 + 4), claims);
    seeds.AddWithLargeClaims("argb4444", Mmp(4, 2, 0x4444, 16, 0, 4 * 2 * 2 + 2 * 1 * 2), claims);
    seeds.AddWithLargeClaims("pnt2", Mmp(2, 2, 0x32544E50, 32, 0, 2 * 2 * 4 + 4), claims);
    // Compressed levels are counted in blocks of 4 by 4 pixels, here 8 bytes each. The 8 by 8
    // level takes four blocks, the 4 by 4 level one, and the 2 by 2 level still a whole one: 48
    // bytes.
    seeds.AddWithLargeClaims("dxt1", Mmp(8, 8, 0x31545844, 4, 0, 4 * 8 + 8 + 8), claims);
    seeds.AddWithLargeClaims("dxt5", Mmp(8, 8, 0x35545844, 8, 0, 4 * 16 + 16 + 16), claims);
}

void DmFuzzOne(const uint8_t* data, size_t size) {
    {
        platform::File file;
        if (file.Open(fuzz::ScratchFile(data, size, "input.mmp"), platform::File::kRead)) {
            CDib fitting;
            fitting.ReadMMPForSize(file, 16);
        }
    }
    // A refused level does not end the loop, so later levels are still tried.
    for (int level = 0; level < 4; ++level) {
        CDib dib;
        if (!dib.ReadMMP(data, size, level)) continue;
        // The view's row length is 32 bytes, 16 pixels of two bytes. Every level is stretched to
        // this one size, whatever its own.
        uint16_t pixels[16 * 16] = {};
        platform::SurfaceView view{reinterpret_cast<uint8_t*>(pixels), 16, 16, 16 * 2, platform::formats::kRGB565};
        platform::DeviceContext dc(view);
        dib.StretchTo(dc, 0, 0, 16, 16);
    }
}
