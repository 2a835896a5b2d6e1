/*
 * Checks how a list of pixel formats becomes a keyed lookup table, and how a device, a render
 * depth and a z-buffer format are picked from lists built by hand. The table tests fill a
 * CTextureFormatTable with Assign and then query it by exact key or through the fallback for
 * pictures. The remaining tests call free functions that answer with an index, a flag or a pointer
 * into the caller's list. Results that are pointers are compared as pointers, so the list or table
 * has to stay unchanged while the expectations run.
 */
#include "gfx/d3d_formats.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/errors.h"
#include "platform/surface_types.h"

using platform::PixelFormat;
namespace formats = platform::formats;
namespace d3d = platform::d3d;

namespace {

PixelFormat FourCC(char a, char b, char c, char d) {
    PixelFormat f;
    f.fourCC = platform::MakeFourCC(a, b, c, d);
    return f;
}

d3d::DeviceInfo DeviceNamed(const d3d::Guid& guid, const char* name) {
    d3d::DeviceInfo info;
    info.name = name;
    info.desc.deviceGuid = guid;
    return info;
}

} // namespace

TEST(TextureFormatTable, KeysFormatsByLayoutAndDxtCode) {
    std::vector<std::string> trace;
    // The hook writes into the local trace vector by reference. The earlier hook is therefore put
    // back right after Assign, before the expectations and before the vector goes out of scope.
    auto previous = SetTraceWarningHook([&](const std::string& text) { trace.push_back(text); });
    PixelFormat rgb565WithAlpha = formats::kRGB565;
    rgb565WithAlpha.aMask = 0x1;  // 5-6-5 is keyed whatever its alpha
    PixelFormat laterFourFour = formats::kARGB4444;
    laterFourFour.bitCount = 32;  // marks the later of two 4-4-4-4 formats
    const std::vector<PixelFormat> list = {formats::kRGB555,   rgb565WithAlpha,       formats::kARGB1555,
                                           formats::kARGB4444, FourCC('D', 'X', 'T', '1'), FourCC('Y', 'U', 'Y', '2'),
                                           laterFourFour,      formats::kXRGB8888,    formats::kARGB8888};
    CTextureFormatTable table;
    table.Assign(list);
    SetTraceWarningHook(previous);

    EXPECT_EQ(table.Find(kTextureFormat555)->rMask, formats::kRGB555.rMask);
    EXPECT_EQ(*table.Find(kTextureFormat565), rgb565WithAlpha);
    EXPECT_EQ(*table.Find(kTextureFormat1555), formats::kARGB1555);
    EXPECT_EQ(*table.Find(kTextureFormat4444), laterFourFour);
    // kXRGB8888 stands just before kARGB8888 in the list, yet the key has to lead to the format
    // with alpha.
    EXPECT_EQ(*table.Find(kTextureFormat8888), formats::kARGB8888);
    EXPECT_NE(table.Find(platform::MakeFourCC('D', 'X', 'T', '1')), nullptr);
    EXPECT_EQ(table.Find(platform::MakeFourCC('Y', 'U', 'Y', '2')), nullptr);
    // The YUY2 code 0x32595559 is greater than the DXT1 code 0x31545844, so it would show up here
    // if the table had kept it.
    EXPECT_EQ(table.GetLargestKey(), platform::MakeFourCC('D', 'X', 'T', '1'));
    ASSERT_EQ(trace.size(), 1u);
    EXPECT_EQ(trace[0], "Non-DXT FourCC format found: 0x32595559 = YUY2.\n");
}

TEST(TextureFormatTable, PicturesFallBackToTheSameLayout) {
    CTextureFormatTable table;
    table.Assign({formats::kRGB565, formats::kARGB4444, FourCC('D', 'X', 'T', '5')});
    const uint32_t dxt3 = platform::MakeFourCC('D', 'X', 'T', '3');
    const uint32_t dxt5 = platform::MakeFourCC('D', 'X', 'T', '5');
    struct Case {
        uint32_t code;
        uint32_t r, g, b, a;
        const PixelFormat* expected;
    };
    // The expected pointers are looked up once and compared by address. A fallback thus has to
    // return the table's own entry, not an equal copy.
    const Case cases[] = {
        {dxt3, 4, 4, 4, 4, table.Find(kTextureFormat4444)},  // no DXT3: the 4-4-4-4 format
        {dxt5, 4, 4, 4, 4, table.Find(dxt5)},                 // the device has DXT5
        {dxt3, 5, 5, 5, 1, nullptr},                         // no 1-5-5-5 either
        {dxt3, 3, 3, 2, 0, nullptr},                         // no key for the layout
        {kTextureFormat565, 8, 8, 8, 8, table.Find(kTextureFormat565)},  // the code itself is the key
        {kTextureFormat8888, 8, 8, 8, 8, nullptr},
    };
    for (const Case& c : cases) EXPECT_EQ(table.FindForPicture(c.code, c.r, c.g, c.b, c.a), c.expected) << c.code;

    CTextureFormatTable empty;
    // A FourCC that is not DXT leaves the table without keys. Lookups then give null and the
    // largest key is 0.
    empty.Assign({FourCC('Y', 'V', '1', '2')});
    EXPECT_EQ(empty.Find(kTextureFormat565), nullptr);
    EXPECT_EQ(empty.FindForPicture(dxt3, 4, 4, 4, 4), nullptr);
    EXPECT_EQ(empty.GetLargestKey(), 0u);
}

TEST(DeviceChoice, TakesTheLastHalDeviceAndPassesOverTnL) {
    // The result is an index into the list, so the HAL device behind the skipped entry gives 1.
    // With none to take, the result is -1.
    EXPECT_EQ(ChooseHalDevice({DeviceNamed(d3d::kTnLHalDeviceGuid, "tnl"), DeviceNamed(d3d::kHalDeviceGuid, "hal")}), 1);
    EXPECT_EQ(ChooseHalDevice({DeviceNamed(d3d::kHalDeviceGuid, "a"), DeviceNamed(d3d::kTnLHalDeviceGuid, "tnl"),
                               DeviceNamed(d3d::kHalDeviceGuid, "b")}),
              2);
    EXPECT_EQ(ChooseHalDevice({DeviceNamed(d3d::kTnLHalDeviceGuid, "tnl")}), -1);
    EXPECT_EQ(ChooseHalDevice({}), -1);

    struct Case {
        uint32_t bits, flag;
    };
    // Depths of 15 and 8 have no flag here and give 0.
    for (const Case& c : {Case{16, d3d::DDBD_16}, Case{24, d3d::DDBD_24}, Case{32, d3d::DDBD_32}, Case{15, 0},
                          Case{8, 0}})
        EXPECT_EQ(RenderDepthFlag(c.bits), c.flag) << c.bits;
}

TEST(ZBufferMatch, ComparesOnlyWhatTheRequestAsksFor) {
    // The order matters. kZ24S8 counts as 32 bits and stands before kZ32, so a plain 32-bit
    // request stops at index 1 and never reaches index 2.
    const std::vector<PixelFormat> list = {formats::kZ16, formats::kZ24S8, formats::kZ32};
    const uint32_t z = platform::DDPF_ZBUFFER;
    const uint32_t zs = platform::DDPF_ZBUFFER | platform::DDPF_STENCILBUFFER;
    EXPECT_EQ(MatchZBufferFormat(list, z, 16, 0), &list[0]);
    // A format with stencil bits answers a request without stencil.
    EXPECT_EQ(MatchZBufferFormat(list, z, 32, 0), &list[1]);
    EXPECT_EQ(MatchZBufferFormat(list, zs, 32, 8), &list[1]);
    // Stencil bits have to agree exactly once they are asked for: 4 is not served by a format that
    // has 8.
    EXPECT_EQ(MatchZBufferFormat(list, zs, 32, 4), nullptr);
    // The size compared is the whole pixel, stencil included, so the 24 depth bits of kZ24S8 do
    // not answer a request for 24.
    EXPECT_EQ(MatchZBufferFormat(list, z, 24, 0), nullptr);
    EXPECT_EQ(MatchZBufferFormat(list, 0, 16, 0), nullptr);
    EXPECT_EQ(StencilBitDepth(formats::kZ24S8), 8u);
    EXPECT_EQ(ZBufferBitDepth(formats::kZ16), 16u);
}
