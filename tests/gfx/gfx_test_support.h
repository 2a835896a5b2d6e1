#pragma once
// Helpers of the device tests: a window that keeps what it was shown, scoped
// replacements of the hardware description and of the graphics libraries, a
// processor that records its calls, and MMP pictures built in memory.
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "gfx/graphics_library.h"
#include "gfx/graphics_processor.h"
#include "gfx/mmp_picture.h"
#include "platform/display_device.h"
#include "platform/hardware_description.h"

namespace gfx_test {

class FakeWindow final : public platform::PresentTarget {
public:
    FakeWindow(int32_t width, int32_t height) : m_width(width), m_height(height) {}
    void PresentFront(const platform::SurfaceView& front) override {
        ++presents;
        shown.assign(static_cast<size_t>(front.width) * front.height, 0);
        for (int32_t y = 0; y < front.height; ++y)
            for (int32_t x = 0; x < front.width; ++x) shown[static_cast<size_t>(y) * front.width + x] = front.GetPixel(x, y);
        shownWidth = front.width;
    }
    int32_t ClientWidth() const override { return m_width; }
    int32_t ClientHeight() const override { return m_height; }
    bool ApplyGammaRamp(const platform::GammaRamp&) override { return true; }

    uint32_t ShownPixel(int32_t x, int32_t y) const { return shown[static_cast<size_t>(y) * shownWidth + x]; }

    int presents = 0;
    std::vector<uint32_t> shown;  // raw pixels of the last presented surface
    int32_t shownWidth = 0;

private:
    int32_t m_width, m_height;
};

// Replaces the hardware description for a scope.
class HardwareScope {
public:
    explicit HardwareScope(const platform::HardwareDescription& hw) { platform::SetHardwareDescription(hw); }
    ~HardwareScope() { platform::ResetHardwareDescription(); }
};

// The default driver with one display bit depth.
inline platform::HardwareDescription HardwareWithDepth(uint32_t bitCount) {
    platform::HardwareDescription hw = platform::DefaultHardwareDescription();
    platform::DriverDescription& d = hw.drivers.front();
    d.desktopMode = {800, 600, bitCount, 60};
    return hw;
}

// The default hardware with DXT1 textures offered as FourCC surfaces.
inline platform::HardwareDescription HardwareWithDxt1() {
    platform::HardwareDescription hw = HardwareWithDepth(16);
    platform::DriverDescription& driver = hw.drivers.front();
    const uint32_t dxt1 = platform::MakeFourCC('D', 'X', 'T', '1');
    driver.fourCCs.push_back(dxt1);
    platform::PixelFormat compressed;
    compressed.fourCC = dxt1;
    driver.textureFormats.push_back(compressed);
    return hw;
}

// The default hardware without 8-8-8-8 textures.
inline platform::HardwareDescription HardwareWithout8888() {
    platform::HardwareDescription hw = HardwareWithDepth(16);
    std::erase(hw.drivers.front().textureFormats, platform::formats::kARGB8888);
    return hw;
}

// The default hardware whose 3D devices take no texture above `side`.
inline platform::HardwareDescription HardwareWithMaxTexture(uint32_t side) {
    platform::HardwareDescription hw = HardwareWithDepth(16);
    for (platform::d3d::DeviceInfo& device : hw.drivers.front().devices3D)
        device.desc.maxTextureWidth = device.desc.maxTextureHeight = side;
    return hw;
}

// Replaces the built-in graphics libraries for a scope.
class LibraryScope {
public:
    explicit LibraryScope(std::vector<SGraphicsLibraryEntry> libraries) { SetGraphicsLibraries(std::move(libraries)); }
    ~LibraryScope() { ResetGraphicsLibraries(); }
};

// A processor that records the conversion calls and converts like ours.
class RecordingProcessor final : public IGraphicsProcessor {
public:
    struct Prepared {
        int32_t index;
        uint32_t a, r, g, b;
    };
    void PrepareConversion(int32_t index, uint32_t a, uint32_t r, uint32_t g, uint32_t b) override {
        prepared.push_back({index, a, r, g, b});
        m_inner.PrepareConversion(index, a, r, g, b);
    }
    void ConvertPixels(uint16_t* dst, const uint8_t* src, int32_t index, int32_t count) override {
        converted.push_back(index);
        m_inner.ConvertPixels(dst, src, index, count);
    }
    void PaintLayer(uint32_t*, const uint8_t*, int32_t, int32_t) override {}
    void PackPixels(uint32_t*, int32_t) override {}
    void HalvePicture(uint32_t*, const uint32_t*, int32_t) override {}
    void FillTriangle(const SRasterTriangle&) override {}
    void FillTexturedTriangle(const SRasterTriangle&) override {}
    void DecodeBlocks(uint16_t*, const uint8_t*, size_t, int32_t, int32_t, int32_t) override {}
    void SmoothRows(uint16_t*, int32_t, int32_t) override {}
    void SmoothColumns(uint16_t*, int32_t, int32_t) override {}

    std::vector<Prepared> prepared;
    std::vector<int32_t> converted;

private:
    CGraphicsProcessor m_inner;
};

inline RecordingProcessor g_recording;
inline IGraphicsProcessor* GetRecordingProcessor() { return &g_recording; }

// The processor library handing out the recording processor.
inline std::vector<SGraphicsLibraryEntry> RecordingLibrary() {
    return {{"2VuzoRIV.dll",
             {{"GetGraphicsProcessor", reinterpret_cast<GraphicsLibraryExport>(&GetRecordingProcessor)}}}};
}

// A 32-bit MMP picture of colour(x, y) with `extra` opaque bytes.
inline std::vector<uint8_t> MakePicture(uint32_t width, uint32_t height,
                                        const std::function<uint32_t(uint32_t, uint32_t)>& colour,
                                        uint32_t extra = 0) {
    return MakeMmpPicture8888(width, height, colour, extra);
}

} // namespace gfx_test
