#pragma once
// Direct3D 7 numbers (render states, texture-stage states, operations,
// arguments, blend factors, compare functions, primitive types, vertex format
// codes, result codes) and the plain records the device interface passes.
// The values are the standard Direct3D 7 ones, so that state numbers read from
// data or written by game code mean what they meant to the original API.
#include <array>
#include <cstdint>
#include <string>

#include "platform/pixel_format.h"

namespace platform::d3d {

using HResult = uint32_t;

// Result codes.
constexpr HResult kOk = 0;
constexpr HResult kFail = 0x80004005;                 // E_FAIL
constexpr HResult kInvalidParams = 0x80070057;        // DDERR_INVALIDPARAMS
constexpr HResult kOutOfMemory = 0x8007000E;          // DDERR_OUTOFMEMORY
constexpr HResult kSceneInScene = 0x887602F8;         // D3DERR_SCENE_IN_SCENE
constexpr HResult kSceneNotInScene = 0x887602FB;      // D3DERR_SCENE_NOT_IN_SCENE
constexpr HResult kTextureNoSupport = 0x887602D0;     // D3DERR_TEXTURE_NO_SUPPORT
constexpr HResult kInvalidCall = 0x88760086;          // DDERR_INVALIDOBJECT used for misuse
constexpr HResult kVertexBufferLocked = 0x887602D2;   // D3DERR_VERTEXBUFFERLOCKED

// Render states (D3DRENDERSTATETYPE).
enum RenderState : uint32_t {
    RS_ANTIALIAS = 2,
    RS_TEXTUREPERSPECTIVE = 4,
    RS_ZENABLE = 7,
    RS_FILLMODE = 8,
    RS_SHADEMODE = 9,
    RS_LINEPATTERN = 10,
    RS_ZWRITEENABLE = 14,
    RS_ALPHATESTENABLE = 15,
    RS_LASTPIXEL = 16,
    RS_SRCBLEND = 19,
    RS_DESTBLEND = 20,
    RS_CULLMODE = 22,
    RS_ZFUNC = 23,
    RS_ALPHAREF = 24,
    RS_ALPHAFUNC = 25,
    RS_DITHERENABLE = 26,
    RS_ALPHABLENDENABLE = 27,
    RS_FOGENABLE = 28,
    RS_SPECULARENABLE = 29,
    RS_ZVISIBLE = 30,
    RS_STIPPLEDALPHA = 33,
    RS_FOGCOLOR = 34,
    RS_FOGTABLEMODE = 35,
    RS_FOGSTART = 36,
    RS_FOGEND = 37,
    RS_FOGDENSITY = 38,
    RS_EDGEANTIALIAS = 40,
    RS_COLORKEYENABLE = 41,
    RS_ZBIAS = 47,
    RS_RANGEFOGENABLE = 48,
    RS_STENCILENABLE = 52,
    RS_STENCILFAIL = 53,
    RS_STENCILZFAIL = 54,
    RS_STENCILPASS = 55,
    RS_STENCILFUNC = 56,
    RS_STENCILREF = 57,
    RS_STENCILMASK = 58,
    RS_STENCILWRITEMASK = 59,
    RS_TEXTUREFACTOR = 60,
    RS_WRAP0 = 128,
    RS_CLIPPING = 136,
    RS_LIGHTING = 137,
    RS_EXTENTS = 138,
    RS_AMBIENT = 139,
    RS_FOGVERTEXMODE = 140,
    RS_COLORVERTEX = 141,
    RS_LOCALVIEWER = 142,
    RS_NORMALIZENORMALS = 143,
    RS_COLORKEYBLENDENABLE = 144,
    RS_DIFFUSEMATERIALSOURCE = 145,
    RS_SPECULARMATERIALSOURCE = 146,
    RS_AMBIENTMATERIALSOURCE = 147,
    RS_EMISSIVEMATERIALSOURCE = 148,
    RS_VERTEXBLEND = 151,
    RS_CLIPPLANEENABLE = 152,
};
constexpr uint32_t kRenderStateCount = 256;

// Texture-stage states (D3DTEXTURESTAGESTATETYPE).
enum TextureStageState : uint32_t {
    TSS_COLOROP = 1,
    TSS_COLORARG1 = 2,
    TSS_COLORARG2 = 3,
    TSS_ALPHAOP = 4,
    TSS_ALPHAARG1 = 5,
    TSS_ALPHAARG2 = 6,
    TSS_BUMPENVMAT00 = 7,
    TSS_BUMPENVMAT01 = 8,
    TSS_BUMPENVMAT10 = 9,
    TSS_BUMPENVMAT11 = 10,
    TSS_TEXCOORDINDEX = 11,
    TSS_ADDRESS = 12,
    TSS_ADDRESSU = 13,
    TSS_ADDRESSV = 14,
    TSS_BORDERCOLOR = 15,
    TSS_MAGFILTER = 16,
    TSS_MINFILTER = 17,
    TSS_MIPFILTER = 18,
    TSS_MIPMAPLODBIAS = 19,
    TSS_MAXMIPLEVEL = 20,
    TSS_MAXANISOTROPY = 21,
    TSS_BUMPENVLSCALE = 22,
    TSS_BUMPENVLOFFSET = 23,
    TSS_TEXTURETRANSFORMFLAGS = 24,
};
constexpr uint32_t kStageStateCount = 25;
constexpr uint32_t kMaxTextureStages = 8;

// Texture operations (D3DTEXTUREOP). The capability flag of an operation is
// 1 << (op - 1).
enum TextureOp : uint32_t {
    TOP_DISABLE = 1,
    TOP_SELECTARG1 = 2,
    TOP_SELECTARG2 = 3,
    TOP_MODULATE = 4,
    TOP_MODULATE2X = 5,
    TOP_MODULATE4X = 6,
    TOP_ADD = 7,
    TOP_ADDSIGNED = 8,
    TOP_ADDSIGNED2X = 9,
    TOP_SUBTRACT = 10,
    TOP_ADDSMOOTH = 11,
    TOP_BLENDDIFFUSEALPHA = 12,
    TOP_BLENDTEXTUREALPHA = 13,
    TOP_BLENDFACTORALPHA = 14,
    TOP_BLENDTEXTUREALPHAPM = 15,
    TOP_BLENDCURRENTALPHA = 16,
    TOP_PREMODULATE = 17,
    TOP_MODULATEALPHA_ADDCOLOR = 18,
    TOP_MODULATECOLOR_ADDALPHA = 19,
    TOP_MODULATEINVALPHA_ADDCOLOR = 20,
    TOP_MODULATEINVCOLOR_ADDALPHA = 21,
    TOP_BUMPENVMAP = 22,
    TOP_BUMPENVMAPLUMINANCE = 23,
    TOP_DOTPRODUCT3 = 24,
};
constexpr uint32_t TexOpCap(uint32_t op) { return op >= 1 && op <= 32 ? 1u << (op - 1) : 0; }

// Texture arguments (D3DTA_).
enum TextureArg : uint32_t {
    TA_SELECTMASK = 0x0F,
    TA_DIFFUSE = 0x00,
    TA_CURRENT = 0x01,
    TA_TEXTURE = 0x02,
    TA_TFACTOR = 0x03,
    TA_SPECULAR = 0x04,
    TA_COMPLEMENT = 0x10,
    TA_ALPHAREPLICATE = 0x20,
};

// Blend factors (D3DBLEND).
enum Blend : uint32_t {
    BLEND_ZERO = 1,
    BLEND_ONE = 2,
    BLEND_SRCCOLOR = 3,
    BLEND_INVSRCCOLOR = 4,
    BLEND_SRCALPHA = 5,
    BLEND_INVSRCALPHA = 6,
    BLEND_DESTALPHA = 7,
    BLEND_INVDESTALPHA = 8,
    BLEND_DESTCOLOR = 9,
    BLEND_INVDESTCOLOR = 10,
    BLEND_SRCALPHASAT = 11,
    BLEND_BOTHSRCALPHA = 12,
    BLEND_BOTHINVSRCALPHA = 13,
};

// Compare functions (D3DCMPFUNC).
enum CmpFunc : uint32_t {
    CMP_NEVER = 1,
    CMP_LESS = 2,
    CMP_EQUAL = 3,
    CMP_LESSEQUAL = 4,
    CMP_GREATER = 5,
    CMP_NOTEQUAL = 6,
    CMP_GREATEREQUAL = 7,
    CMP_ALWAYS = 8,
};

// Primitive types (D3DPRIMITIVETYPE).
enum PrimitiveType : uint32_t {
    PT_POINTLIST = 1,
    PT_LINELIST = 2,
    PT_LINESTRIP = 3,
    PT_TRIANGLELIST = 4,
    PT_TRIANGLESTRIP = 5,
    PT_TRIANGLEFAN = 6,
};

// Smaller enumerations.
enum : uint32_t {
    ZB_FALSE = 0, ZB_TRUE = 1,
    FILL_POINT = 1, FILL_WIREFRAME = 2, FILL_SOLID = 3,
    SHADE_FLAT = 1, SHADE_GOURAUD = 2, SHADE_PHONG = 3,
    CULL_NONE = 1, CULL_CW = 2, CULL_CCW = 3,
    FOG_NONE = 0, FOG_EXP = 1, FOG_EXP2 = 2, FOG_LINEAR = 3,
    ANTIALIAS_NONE = 0, ANTIALIAS_SORTDEPENDENT = 1, ANTIALIAS_SORTINDEPENDENT = 2,
    TADDRESS_WRAP = 1, TADDRESS_MIRROR = 2, TADDRESS_CLAMP = 3, TADDRESS_BORDER = 4,
    TFG_POINT = 1, TFG_LINEAR = 2,   // magnification filter
    TFN_POINT = 1, TFN_LINEAR = 2,   // minification filter
    TFP_NONE = 1, TFP_POINT = 2, TFP_LINEAR = 3,  // mip filter
    TTFF_DISABLE = 0, TTFF_COUNT2 = 2,
    STENCILOP_KEEP = 1,
};

// Clear flags.
enum : uint32_t { CLEAR_TARGET = 1, CLEAR_ZBUFFER = 2, CLEAR_STENCIL = 4 };

// Flexible vertex format bits and the codes the game draws with.
enum : uint32_t {
    FVF_XYZ = 0x002,
    FVF_XYZRHW = 0x004,
    FVF_POSITION_MASK = 0x00E,
    FVF_NORMAL = 0x010,
    FVF_DIFFUSE = 0x040,
    FVF_SPECULAR = 0x080,
    FVF_TEXCOUNT_MASK = 0xF00,
    FVF_TEXCOUNT_SHIFT = 8,
    FVF_TEX1 = 0x100,
    FVF_TEX3 = 0x300,
};
constexpr uint32_t kFvfTLVertex = 0x1C4;        // x y z rhw diffuse specular tu tv
constexpr uint32_t kFvfTLVertexNoTex = 0x0C4;   // x y z rhw diffuse specular
constexpr uint32_t kFvfTLVertexTex3 = 0x3C4;    // as 0x1C4 with three coordinate pairs

// Raster capability and other capability flags the game reads.
enum : uint32_t {
    PRASTERCAPS_DITHER = 0x00000001,
    PRASTERCAPS_ZTEST = 0x00000010,
    PRASTERCAPS_FOGVERTEX = 0x00000080,
    PRASTERCAPS_ANTIALIASSORTINDEPENDENT = 0x00000400,
    PRASTERCAPS_ZBIAS = 0x00004000,
    DDBD_16 = 0x400, DDBD_24 = 0x200, DDBD_32 = 0x100,
    DEVCAPS_HWRASTERIZATION = 0x00080000,
    DEVCAPS_TLVERTEXSYSTEMMEMORY = 0x00000040,
    DEVCAPS_DRAWPRIMTLVERTEX = 0x00000400,
    DEVCAPS_HWTRANSFORMANDLIGHT = 0x00010000,
};

// Vertex buffer capabilities.
enum : uint32_t { VBCAPS_SYSTEMMEMORY = 0x800, VBCAPS_WRITEONLY = 0x10000, VBCAPS_DONOTCLIP = 0x1 };

// A Direct3D device identifier.
struct Guid {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    std::array<uint8_t, 8> data4{};
    bool operator==(const Guid&) const = default;
};
constexpr Guid kHalDeviceGuid{0x84E63DE0, 0x46AA, 0x11CF, {0x81, 0x6F, 0x00, 0x00, 0xC0, 0x20, 0x15, 0x6E}};
constexpr Guid kTnLHalDeviceGuid{0xF5049E78, 0x4861, 0x11D2, {0xA4, 0x07, 0x00, 0xA0, 0xC9, 0x06, 0x29, 0xA8}};

// The parts of a device description that callers read.
struct DeviceDesc {
    uint32_t devCaps = 0;
    uint32_t triRasterCaps = 0;
    uint32_t lineRasterCaps = 0;
    uint32_t deviceRenderBitDepth = 0;   // DDBD_ flags
    uint32_t deviceZBufferBitDepth = 0;  // DDBD_ flags
    uint32_t minTextureWidth = 0, minTextureHeight = 0;
    uint32_t maxTextureWidth = 0, maxTextureHeight = 0;
    uint32_t textureOpCaps = 0;
    uint16_t maxTextureBlendStages = 0;
    uint16_t maxSimultaneousTextures = 0;
    uint32_t maxActiveLights = 0;
    Guid deviceGuid;
};

// One entry of the device enumeration.
struct DeviceInfo {
    std::string description;
    std::string name;
    DeviceDesc desc;
};

struct Viewport {
    uint32_t x = 0, y = 0, width = 0, height = 0;
    float minZ = 0.0f, maxZ = 1.0f;
    bool operator==(const Viewport&) const = default;
};

// A clear rectangle: left and top inclusive, right and bottom exclusive.
struct ClearRect {
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    bool operator==(const ClearRect&) const = default;
};

// Pre-transformed lit vertex of format 0x1C4.
struct TLVertex {
    float x, y, z, rhw;
    uint32_t diffuse, specular;
    float tu, tv;
};
static_assert(sizeof(TLVertex) == 32);

// Pre-transformed lit vertex without texture coordinates, format 0xC4.
struct TLVertexNoTex {
    float x, y, z, rhw;
    uint32_t diffuse, specular;
};
static_assert(sizeof(TLVertexNoTex) == 24);

// Size in bytes of one vertex of a format; 0 when the format has no
// pre-transformed position (the only kind this device draws).
uint32_t VertexStride(uint32_t fvf);

} // namespace platform::d3d
