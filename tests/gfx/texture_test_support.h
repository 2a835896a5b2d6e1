#pragma once
// Helpers of the texture tests: MMP images built in memory, a work folder of
// its own per test (textures folder and texture archives), a windowed device
// over a chosen hardware description and a texture manager on both, and a
// log of warnings.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/errors.h"
#include "gfx/d3d_device.h"
#include "gfx/mmp_format.h"
#include "gfx/texture_manager.h"
#include "gfx_test_support.h"
#include "platform/file.h"
#include "reswriter/res_writer.h"
#include "support/temp_dir.h"

namespace texture_test {

// An MMP image of a format with `levels` levels and `extra` extra bytes; each
// level's bytes come from byte(level, index) (default: level × 16 + index).
inline std::vector<uint8_t> MakeMmp(uint32_t width, uint32_t height, uint32_t levels, uint32_t format,
                                    uint32_t layout = 0, std::vector<uint8_t> extra = {},
                                    const std::function<uint8_t(uint32_t, size_t)>& byte = nullptr) {
    const SMmpHeader header = MakeMmpHeader(width, height, levels, format, static_cast<uint32_t>(extra.size()), layout);
    std::vector<uint8_t> image(kMmpHeaderSize);
    header.Store(image.data());
    image.insert(image.end(), extra.begin(), extra.end());
    for (uint32_t level = 0; level < levels; ++level) {
        const uint64_t bytes = header.LevelSize(level);
        for (size_t i = 0; i < bytes; ++i)
            image.push_back(byte ? byte(level, i) : static_cast<uint8_t>(level * 16 + i));
    }
    return image;
}

// A 32-bit MMP picture in a layer format ("PNT3" plain pixels) of one colour.
inline std::vector<uint8_t> MakeLayer(uint32_t side, uint32_t colour, uint32_t format = kMmpFormatPnt3) {
    return MakeMmp(side, side, 1, format, 0, {}, [colour](uint32_t, size_t i) {
        return static_cast<uint8_t>(colour >> (8 * (i % 4)));
    });
}

// Collects the warning trace while alive.
class WarningLog {
public:
    WarningLog() : m_previous(SetTraceWarningHook([this](const std::string& text) { texts.push_back(text); })) {}
    ~WarningLog() { SetTraceWarningHook(m_previous); }
    bool Has(const std::string& text) const {
        for (const std::string& t : texts)
            if (t == text) return true;
        return false;
    }
    std::vector<std::string> texts;

private:
    TraceWarningHook m_previous;
};

// A work folder for the running test (emptied first), with "textures" and "res".
inline std::filesystem::path MakeWorkFolder() {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name)
        if (c == '/') c = '_';
    const std::filesystem::path folder = testing_support::TestTempDir() / name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "textures");
    std::filesystem::create_directories(folder / "res");
    return folder;
}

// A device on the hardware, a texture manager with the settings over a work
// folder of the test's own, given the device.
struct TextureWorld {
    explicit TextureWorld(const platform::HardwareDescription& hw = gfx_test::HardwareWithDepth(16),
                          int32_t quality = 0, int32_t mipmapping = 1)
        : scope(hw), window(320, 240), folder(MakeWorkFolder()) {
        device.Reset(new CD3DDevice(&window, nullptr, false, 320, 240, 16, 0, 1, 16, 0));
        settings.workPath = folder.string() + "/";
        settings.resourcesPath = (folder / "res").string() + "/";
        settings.textureQuality = quality;
        settings.mipmapping = mipmapping;
    }
    ~TextureWorld() {
        if (manager) manager->Destroy();
        manager.reset();
    }

    // Writes "res/<archive>" with the entries.
    void WriteArchive(const std::vector<reswriter::ArchiveEntry>& entries, const std::string& archive = "textures.res") {
        std::string error;
        ASSERT_TRUE(reswriter::WriteArchive(folder / "res" / archive, entries, &error)) << error;
    }
    void WriteTextureFile(const std::string& fileName, const std::vector<uint8_t>& bytes) {
        ASSERT_TRUE(platform::WriteWholeFile(folder / "textures" / fileName, bytes.data(), bytes.size()));
    }
    // Makes and creates the manager (after the archives are written) and
    // gives it the device; answers Create's result.
    int Start() {
        manager = std::make_unique<CTextureManager>();
        manager->SetSettings(settings);
        const int created = manager->Create();
        manager->SetDevice(device.Get());
        return created;
    }

    gfx_test::HardwareScope scope;
    gfx_test::FakeWindow window;
    std::filesystem::path folder;
    TDXHolder<CD3DDevice> device;
    STextureSettings settings;
    std::unique_ptr<CTextureManager> manager;
};

// The raw pixels of a texture surface's level (0: the top level).
inline std::vector<uint32_t> LevelPixels(CTexture* texture, int level = 0) {
    std::vector<uint32_t> out;
    if (!texture || !texture->GetSurface()) return out;
    platform::SurfacePtr surface = texture->GetSurface()->GetSurfacePtr();
    for (int i = 0; i < level && surface; ++i) {
        platform::SurfacePtr next;
        if (surface->GetAttachedSurface(platform::DDSCAPS_MIPMAP, &next) != platform::DD_OK) return out;
        surface = next;
    }
    const platform::SurfaceView view = surface->View();
    for (int32_t y = 0; y < view.height; ++y)
        for (int32_t x = 0; x < view.width; ++x) out.push_back(view.GetPixel(x, y));
    return out;
}

// The number of surfaces in a texture's mip chain.
inline int ChainLength(CTexture* texture) {
    if (!texture || !texture->GetSurface()) return 0;
    int count = 1;
    platform::SurfacePtr surface = texture->GetSurface()->GetSurfacePtr();
    platform::SurfacePtr next;
    while (surface->GetAttachedSurface(platform::DDSCAPS_MIPMAP, &next) == platform::DD_OK) {
        ++count;
        surface = next;
    }
    return count;
}

} // namespace texture_test
