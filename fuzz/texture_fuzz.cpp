// MMP images loaded as textures: into 16-bit textures by copy, conversion or
// block decoding, into a compressed texture block by block, and the small
// decoded copy.
#include "core/errors.h"
#include "fuzz_support.h"
#include "gfx/d3d_device.h"
#include "gfx/gfx_test_support.h"
#include "gfx/mmp_format.h"
#include "gfx/texture_manager.h"

namespace {

FuzzBytes Image(uint32_t side, uint32_t levels, uint32_t format, uint32_t layout, uint32_t extra) {
    const SMmpHeader header = MakeMmpHeader(side, side, levels, format, extra, layout);
    FuzzBytes out(kMmpHeaderSize, 0);
    header.Store(out.data());
    out.resize(out.size() + extra, 0x5A);
    for (uint32_t level = 0; level < levels; ++level)
        for (uint64_t i = 0; i < header.LevelSize(level); ++i) out.push_back(static_cast<uint8_t>(i * 29 + level));
    return out;
}

// A windowed device offering DXT1 besides the plain formats, and a manager
// (without archives) whose textures take the images.
struct Loader {
    Loader() : hw(gfx_test::HardwareWithDxt1()), window(64, 64) {
        device.Reset(new CD3DDevice(&window, nullptr, false, 64, 64, 16, 0, 1, 16, 0));
        STextureSettings settings;
        settings.mipmapping = 1;
        manager.SetSettings(settings);
        manager.CResourceManager::Create();
        manager.SetDevice(device.Get());
    }
    gfx_test::HardwareScope hw;
    gfx_test::FakeWindow window;
    TDXHolder<CD3DDevice> device;
    CTextureManager manager;
};

} // namespace

void DmFuzzSeeds(FuzzSeeds& seeds) {
    // Width, height, levels, format, bits per pixel and the extra block length size the levels.
    const std::initializer_list<size_t> claims{4, 8, 12, 20, 72};
    seeds.AddWithLargeClaims("rgb565", Image(16, 5, 0x5650, 0, 3), claims);
    seeds.AddWithLargeClaims("argb8888", Image(8, 4, 0x8888, 0, 0), claims);
    seeds.AddWithLargeClaims("dxt1", Image(16, 3, kMmpFormatDxt1, 0x5551, 0), claims);
    seeds.AddWithLargeClaims("dxt3", Image(16, 3, kMmpFormatDxt3, 0x4444, 0), claims);
    seeds.AddWithLargeClaims("dxt5", Image(8, 2, kMmpFormatDxt5, 0x4444, 4), claims);
}

void DmFuzzOne(const uint8_t* data, size_t size) {
    static Loader* loader = new Loader;
    const uint32_t keys[] = {0x5650, 0x5551, 0x4444, platform::MakeFourCC('D', 'X', 'T', '1')};
    CTexture* texture = loader->manager.GetTexture(kTextureKindObject, "fuzz");
    for (uint32_t key : keys) {
        fuzz::Guarded([&] {
            platform::PixelFormat format;
            loader->device->GetTextureFormat(key, &format);
            texture->SetPixelFormat(format);
            texture->LoadMMP(loader->device.Get(), data, size, 0);
            texture->Unload();
        });
    }
    CTexture small;
    small.MakeSmallCopy(loader->device.Get(), data, size);
}
