/*
 * Supplies the constants, enumerations and plain structures that describe devices, resources and
 * drawing state, with little logic of its own: a few constexpr helpers pack or unpack numbers.
 * Formats, pools, resource types and usages are plain integers that reappear as fields of the
 * description structures. Nearly all structures start from member defaults, so a caller fills in
 * what differs. Several numbers depend on each other: render and sampler states run from zero up
 * to a count, vertex samplers follow the displacement sampler, and shader versions are packed so
 * that they can be compared.
 */
#pragma once

// Direct3D 9 values and plain structures the engine passes to the device and
// to the surface conversions. The names are the ones the renderer calls; the
// numbers are this stand-in's own, except the codes stored in texture data
// (A8R8G8B8 and the four-character codes) and the two out-of-memory results,
// which callers print.

#include <cstdint>

namespace ui {
// A declaration is enough here, as HWND is just a pointer to it; code that uses the window needs
// the full definition.
class Window;
}

namespace d3d9 {

using HRESULT = int32_t;
using BOOL = int32_t;
using D3DCOLOR = uint32_t;
// The game window the device presents to.
using HWND = ui::Window*;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT D3D_OK = 0;
// The cast turns the top bit into the sign: 0x8007000E becomes -2147024882 and so counts as a
// failure.
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT D3DERR_INVALIDCALL = static_cast<HRESULT>(0x8876086Cu);
constexpr HRESULT D3DERR_OUTOFVIDEOMEMORY = static_cast<HRESULT>(0x8876017Cu);
constexpr HRESULT D3DERR_NOTAVAILABLE = static_cast<HRESULT>(0x88760901u);
constexpr HRESULT D3DERR_DEVICELOST = static_cast<HRESULT>(0x88760902u);
constexpr HRESULT D3DERR_DEVICENOTRESET = static_cast<HRESULT>(0x88760903u);
constexpr HRESULT D3DERR_NOTFOUND = static_cast<HRESULT>(0x88760904u);
// Failure codes have bit 31 set and are negative as int32_t, so the sign alone decides. S_FALSE,
// 1, passes too; a caller that must tell it from S_OK has to compare the value.
constexpr bool Succeeded(HRESULT hr) { return hr >= 0; }

constexpr uint32_t D3D_SDK_VERSION = 32;

// Puts the first character in the lowest byte, so on a little-endian machine the code lies in
// memory in reading order: 'D', 'X', 'T', '1' gives 0x31545844. The step through uint8_t keeps a
// negative char from spreading its sign into the higher bytes.
constexpr uint32_t MakeFourCC(char a, char b, char c, char d)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) | static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}

// Each channel is cut to its low 8 bits, not clamped, so 256 becomes 0. The values 255, 16, 32, 48
// give 0xFF102030.
constexpr D3DCOLOR D3DCOLOR_ARGB(uint32_t a, uint32_t r, uint32_t g, uint32_t b)
{
    return (a & 0xFF) << 24 | (r & 0xFF) << 16 | (g & 0xFF) << 8 | (b & 0xFF);
}

// Interface identities for QueryInterface.
enum class REFIID : uint32_t { IID_IDirect3D9, IID_IDirect3D9Ex, IID_IDirect3DDevice9, IID_IDirect3DDevice9Ex };
constexpr REFIID IID_IDirect3D9 = REFIID::IID_IDirect3D9;
constexpr REFIID IID_IDirect3D9Ex = REFIID::IID_IDirect3D9Ex;
constexpr REFIID IID_IDirect3DDevice9 = REFIID::IID_IDirect3DDevice9;
constexpr REFIID IID_IDirect3DDevice9Ex = REFIID::IID_IDirect3DDevice9Ex;

using D3DFORMAT = uint32_t;
// Marks a format not yet chosen; the format fields below start with it, except in the index buffer
// description, which starts as INDEX16.
constexpr D3DFORMAT D3DFMT_UNKNOWN = 0;
constexpr D3DFORMAT D3DFMT_A8R8G8B8 = 21;
constexpr D3DFORMAT D3DFMT_DXT1 = MakeFourCC('D', 'X', 'T', '1');
constexpr D3DFORMAT D3DFMT_DXT2 = MakeFourCC('D', 'X', 'T', '2');
constexpr D3DFORMAT D3DFMT_DXT3 = MakeFourCC('D', 'X', 'T', '3');
constexpr D3DFORMAT D3DFMT_DXT4 = MakeFourCC('D', 'X', 'T', '4');
constexpr D3DFORMAT D3DFMT_DXT5 = MakeFourCC('D', 'X', 'T', '5');
constexpr D3DFORMAT D3DFMT_ATI1 = MakeFourCC('A', 'T', 'I', '1');
constexpr D3DFORMAT D3DFMT_ATI2 = MakeFourCC('A', 'T', 'I', '2');
// Vendor formats, probed by four-character code.
constexpr D3DFORMAT D3DFMT_INTZ = MakeFourCC('I', 'N', 'T', 'Z');
constexpr D3DFORMAT D3DFMT_DF16 = MakeFourCC('D', 'F', '1', '6');
constexpr D3DFORMAT D3DFMT_DF24 = MakeFourCC('D', 'F', '2', '4');
constexpr D3DFORMAT D3DFMT_RAWZ = MakeFourCC('R', 'A', 'W', 'Z');
constexpr D3DFORMAT D3DFMT_NULL = MakeFourCC('N', 'U', 'L', 'L');
constexpr D3DFORMAT D3DFMT_RESZ = MakeFourCC('R', 'E', 'S', 'Z');
constexpr D3DFORMAT D3DFMT_NVDB = MakeFourCC('N', 'V', 'D', 'B');
// The other formats the renderer names; numbered by this stand-in.
constexpr D3DFORMAT D3DFMT_X8R8G8B8 = 100;
// Small numbers cannot clash with the four-character codes above, which have a letter or digit in
// each byte and so lie above 0x30000000.
constexpr D3DFORMAT D3DFMT_R8G8B8 = 101;
constexpr D3DFORMAT D3DFMT_R5G6B5 = 102;
constexpr D3DFORMAT D3DFMT_X1R5G5B5 = 103;
constexpr D3DFORMAT D3DFMT_A1R5G5B5 = 104;
constexpr D3DFORMAT D3DFMT_A4R4G4B4 = 105;
constexpr D3DFORMAT D3DFMT_X4R4G4B4 = 106;
constexpr D3DFORMAT D3DFMT_R3G3B2 = 107;
constexpr D3DFORMAT D3DFMT_A8R3G3B2 = 108;
constexpr D3DFORMAT D3DFMT_A2R10G10B10 = 109;
constexpr D3DFORMAT D3DFMT_A2B10G10R10 = 110;
constexpr D3DFORMAT D3DFMT_A16B16G16R16 = 111;
constexpr D3DFORMAT D3DFMT_G16R16 = 112;
constexpr D3DFORMAT D3DFMT_A8 = 113;
constexpr D3DFORMAT D3DFMT_L8 = 114;
constexpr D3DFORMAT D3DFMT_A8L8 = 115;
constexpr D3DFORMAT D3DFMT_A4L4 = 116;
constexpr D3DFORMAT D3DFMT_L16 = 117;
constexpr D3DFORMAT D3DFMT_R16F = 118;
constexpr D3DFORMAT D3DFMT_G16R16F = 119;
constexpr D3DFORMAT D3DFMT_A16B16G16R16F = 120;
constexpr D3DFORMAT D3DFMT_R32F = 121;
constexpr D3DFORMAT D3DFMT_G32R32F = 122;
constexpr D3DFORMAT D3DFMT_A32B32G32R32F = 123;
constexpr D3DFORMAT D3DFMT_D16 = 130;
constexpr D3DFORMAT D3DFMT_D16_LOCKABLE = 131;
constexpr D3DFORMAT D3DFMT_D15S1 = 132;
constexpr D3DFORMAT D3DFMT_D24X8 = 133;
constexpr D3DFORMAT D3DFMT_D24S8 = 134;
constexpr D3DFORMAT D3DFMT_D24X4S4 = 135;
constexpr D3DFORMAT D3DFMT_D24FS8 = 136;
constexpr D3DFORMAT D3DFMT_D32 = 137;
constexpr D3DFORMAT D3DFMT_INDEX16 = 140;
constexpr D3DFORMAT D3DFMT_INDEX32 = 141;

using D3DPOOL = uint32_t;
constexpr D3DPOOL D3DPOOL_DEFAULT = 0;
constexpr D3DPOOL D3DPOOL_MANAGED = 1;
constexpr D3DPOOL D3DPOOL_SYSTEMMEM = 2;
constexpr D3DPOOL D3DPOOL_SCRATCH = 3;

// Single bits, to be joined with |: a dynamic render target is 0x201.
constexpr uint32_t D3DUSAGE_RENDERTARGET = 0x1;
constexpr uint32_t D3DUSAGE_DEPTHSTENCIL = 0x2;
constexpr uint32_t D3DUSAGE_WRITEONLY = 0x8;
constexpr uint32_t D3DUSAGE_DYNAMIC = 0x200;
// Only for CheckDeviceFormat: the format can be read by vertex shaders.
constexpr uint32_t D3DUSAGE_QUERY_VERTEXTEXTURE = 0x100000;

constexpr uint32_t D3DLOCK_READONLY = 0x10;
constexpr uint32_t D3DLOCK_NOOVERWRITE = 0x1000;
constexpr uint32_t D3DLOCK_DISCARD = 0x2000;

using D3DRESOURCETYPE = uint32_t;
constexpr D3DRESOURCETYPE D3DRTYPE_SURFACE = 1;
constexpr D3DRESOURCETYPE D3DRTYPE_TEXTURE = 3;
constexpr D3DRESOURCETYPE D3DRTYPE_CUBETEXTURE = 5;
constexpr D3DRESOURCETYPE D3DRTYPE_VERTEXBUFFER = 6;
constexpr D3DRESOURCETYPE D3DRTYPE_INDEXBUFFER = 7;

// Each axis is a pair, positive then negative, numbered from 0 to 5. So face / 2 gives the axis
// and face % 2 the sign: 3 is axis 1, negative, which is NEGATIVE_Y.
enum D3DCUBEMAP_FACES : uint32_t {
    D3DCUBEMAP_FACE_POSITIVE_X,
    D3DCUBEMAP_FACE_NEGATIVE_X,
    D3DCUBEMAP_FACE_POSITIVE_Y,
    D3DCUBEMAP_FACE_NEGATIVE_Y,
    D3DCUBEMAP_FACE_POSITIVE_Z,
    D3DCUBEMAP_FACE_NEGATIVE_Z
};

constexpr uint32_t D3DX_DEFAULT = 0xFFFFFFFFu;
constexpr uint32_t D3DX_FILTER_NONE = 1;
constexpr uint32_t D3DX_FILTER_TRIANGLE = 4;

using D3DDEVTYPE = uint32_t;
constexpr D3DDEVTYPE D3DDEVTYPE_HAL = 1;
constexpr uint32_t D3DADAPTER_DEFAULT = 0;

// Behaviour flags of device creation.
constexpr uint32_t D3DCREATE_FPU_PRESERVE = 0x2;
constexpr uint32_t D3DCREATE_MULTITHREADED = 0x4;
constexpr uint32_t D3DCREATE_PUREDEVICE = 0x10;
constexpr uint32_t D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x20;
constexpr uint32_t D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x40;

using D3DMULTISAMPLE_TYPE = uint32_t;
constexpr D3DMULTISAMPLE_TYPE D3DMULTISAMPLE_NONE = 0;
using D3DSWAPEFFECT = uint32_t;
constexpr D3DSWAPEFFECT D3DSWAPEFFECT_DISCARD = 1;
constexpr uint32_t D3DPRESENTFLAG_LOCKABLE_BACKBUFFER = 0x1;
constexpr uint32_t D3DPRESENT_INTERVAL_ONE = 0x1;
// Uses bit 31, so the interval has to be kept unsigned. The default of PresentationInterval, 0, is
// neither of these two values.
constexpr uint32_t D3DPRESENT_INTERVAL_IMMEDIATE = 0x80000000u;
using D3DSCANLINEORDERING = uint32_t;
constexpr D3DSCANLINEORDERING D3DSCANLINEORDERING_PROGRESSIVE = 1;

// Shader versions compare as numbers: major in bits 8 to 15, minor below.
constexpr uint32_t D3DVS_VERSION(uint32_t major, uint32_t minor) { return 0xFFFE0000u | major << 8 | minor; }
// The top half marks the stage, 0xFFFE for vertex and 0xFFFF for pixel shaders, so only versions
// of one stage can be compared with each other. Pixel 3.0 is 0xFFFF0300 and 2.0 is 0xFFFF0200.
// Major and minor must stay below 256, or they spill into the next field.
constexpr uint32_t D3DPS_VERSION(uint32_t major, uint32_t minor) { return 0xFFFF0000u | major << 8 | minor; }
// The mask drops the stage mark, so vertex and pixel versions both work: 0xFFFE0300 gives 3.
constexpr uint32_t D3DSHADER_VERSION_MAJOR(uint32_t version) { return (version >> 8) & 0xFF; }
constexpr uint32_t D3DSHADER_VERSION_MINOR(uint32_t version) { return version & 0xFF; }

// Capability bits the renderer reads.
constexpr uint32_t D3DPS20CAPS_GRADIENTINSTRUCTIONS = 0x1;
constexpr uint32_t D3DPTFILTERCAPS_MINFANISOTROPIC = 0x400;
constexpr uint32_t D3DPTFILTERCAPS_MIPFLINEAR = 0x20000;
constexpr uint32_t D3DPTADDRESSCAPS_BORDER = 0x8;
constexpr uint32_t D3DPMISCCAPS_MRTINDEPENDENTBITDEPTHS = 0x40000;

struct D3DPSHADERCAPS2_0 {
    uint32_t Caps = 0;
};

// Zeroed capability bits say that a feature is absent, so a profile sets just what it offers.
struct D3DCAPS9 {
    D3DDEVTYPE DeviceType = D3DDEVTYPE_HAL;
    uint32_t AdapterOrdinal = 0;
    uint32_t PrimitiveMiscCaps = 0;
    uint32_t TextureFilterCaps = 0;
    uint32_t TextureAddressCaps = 0;
    uint32_t MaxTextureWidth = 0;
    uint32_t MaxTextureHeight = 0;
    uint32_t MaxAnisotropy = 0;
    uint32_t MaxStreams = 0;
    uint32_t VertexShaderVersion = 0;
    uint32_t MaxVertexShaderConst = 0;
    uint32_t PixelShaderVersion = 0;
    D3DPSHADERCAPS2_0 PS20Caps;
    uint32_t NumSimultaneousRTs = 0;
};

struct D3DDISPLAYMODE {
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint32_t RefreshRate = 0;
    D3DFORMAT Format = D3DFMT_UNKNOWN;
    // Compares all four members, refresh rate included: 1920 by 1080 at 60 and at 120 are
    // different modes.
    bool operator==(const D3DDISPLAYMODE&) const = default;
};

struct D3DDISPLAYMODEEX {
    // Starts at 0 and is not filled in here; Direct3D 9Ex expects the caller to store the
    // structure's own size in it.
    uint32_t Size = 0;
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint32_t RefreshRate = 0;
    D3DFORMAT Format = D3DFMT_UNKNOWN;
    D3DSCANLINEORDERING ScanLineOrdering = 0;
};

struct D3DADAPTER_IDENTIFIER9 {
    // The arrays start zeroed; text copied in must leave room for the terminator, so 511
    // characters at most here and 31 in DeviceName.
    char Driver[512] = {};
    char Description[512] = {};
    char DeviceName[32] = {};
    uint32_t VendorId = 0;
    uint32_t DeviceId = 0;
};

// The defaults describe a full-screen request, as Windowed is 0, with no size, no format and no
// automatic depth surface chosen.
struct D3DPRESENT_PARAMETERS {
    uint32_t BackBufferWidth = 0;
    uint32_t BackBufferHeight = 0;
    D3DFORMAT BackBufferFormat = D3DFMT_UNKNOWN;
    uint32_t BackBufferCount = 0;
    D3DMULTISAMPLE_TYPE MultiSampleType = D3DMULTISAMPLE_NONE;
    uint32_t MultiSampleQuality = 0;
    D3DSWAPEFFECT SwapEffect = D3DSWAPEFFECT_DISCARD;
    HWND hDeviceWindow = nullptr;
    BOOL Windowed = 0;
    BOOL EnableAutoDepthStencil = 0;
    D3DFORMAT AutoDepthStencilFormat = D3DFMT_UNKNOWN;
    uint32_t Flags = 0;
    uint32_t FullScreen_RefreshRateInHz = 0;
    uint32_t PresentationInterval = 0;
};

struct D3DSURFACE_DESC {
    D3DFORMAT Format = D3DFMT_UNKNOWN;
    D3DRESOURCETYPE Type = D3DRTYPE_SURFACE;
    uint32_t Usage = 0;
    D3DPOOL Pool = D3DPOOL_DEFAULT;
    uint32_t MultiSampleType = 0;
    uint32_t MultiSampleQuality = 0;
    uint32_t Width = 0;
    uint32_t Height = 0;
};

struct D3DVERTEXBUFFER_DESC {
    D3DFORMAT Format = D3DFMT_UNKNOWN;
    D3DRESOURCETYPE Type = D3DRTYPE_VERTEXBUFFER;
    uint32_t Usage = 0;
    D3DPOOL Pool = D3DPOOL_DEFAULT;
    uint32_t Size = 0;
    uint32_t FVF = 0;
};

struct D3DINDEXBUFFER_DESC {
    D3DFORMAT Format = D3DFMT_INDEX16;
    D3DRESOURCETYPE Type = D3DRTYPE_INDEXBUFFER;
    uint32_t Usage = 0;
    D3DPOOL Pool = D3DPOOL_DEFAULT;
    uint32_t Size = 0;
};

struct D3DLOCKED_RECT {
    // In Direct3D 9 this is the distance in bytes from one row to the next and may exceed the
    // row's own bytes, so step by it and not by the width. For block-compressed formats a row is a
    // row of blocks.
    int32_t Pitch = 0;
    void* pBits = nullptr;
};

// By the Windows convention right and bottom lie just past the last pixel, so the width is right -
// left: {0, 0, 64, 32} covers 64 by 32 pixels.
struct RECT {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    bool operator==(const RECT&) const = default;
};

struct D3DRECT {
    int32_t x1 = 0;
    int32_t y1 = 0;
    int32_t x2 = 0;
    int32_t y2 = 0;
};

struct POINT {
    int32_t x = 0;
    int32_t y = 0;
};

struct PALETTEENTRY {
    // These members have no defaults, unlike those of the structures around them: a local
    // PALETTEENTRY without an initialiser holds unset bytes.
    uint8_t peRed, peGreen, peBlue, peFlags;
};

// Dirty regions of Present are not supported; the type only fills the slot.
struct RGNDATA;

// The defaults give an empty area with the full depth range 0 to 1, so the size has to be filled
// in.
struct D3DVIEWPORT9 {
    uint32_t X = 0;
    uint32_t Y = 0;
    uint32_t Width = 0;
    uint32_t Height = 0;
    float MinZ = 0.0f;
    float MaxZ = 1.0f;
    bool operator==(const D3DVIEWPORT9&) const = default;
};

// Clear flags.
constexpr uint32_t D3DCLEAR_TARGET = 0x1;
// The flags are bits and can be joined: 0x7 names colour, depth and stencil together.
constexpr uint32_t D3DCLEAR_ZBUFFER = 0x2;
constexpr uint32_t D3DCLEAR_STENCIL = 0x4;

// Render states. The enumeration is this stand-in's; D3DRS_COUNT bounds it.
enum D3DRENDERSTATETYPE : uint32_t {
    // Numbered from 0 without gaps, so a state can index an array of D3DRS_COUNT entries. A new
    // state must go before D3DRS_COUNT, which has to stay last.
    D3DRS_ZENABLE,
    D3DRS_FILLMODE,
    D3DRS_ZWRITEENABLE,
    D3DRS_ALPHATESTENABLE,
    D3DRS_SRCBLEND,
    D3DRS_DESTBLEND,
    D3DRS_CULLMODE,
    D3DRS_ZFUNC,
    D3DRS_ALPHAREF,
    D3DRS_ALPHAFUNC,
    D3DRS_ALPHABLENDENABLE,
    D3DRS_FOGENABLE,
    D3DRS_STENCILENABLE,
    D3DRS_STENCILFAIL,
    D3DRS_STENCILZFAIL,
    D3DRS_STENCILPASS,
    D3DRS_STENCILFUNC,
    D3DRS_STENCILREF,
    D3DRS_STENCILMASK,
    D3DRS_STENCILWRITEMASK,
    D3DRS_TEXTUREFACTOR,
    D3DRS_LIGHTING,
    D3DRS_COLORVERTEX,
    D3DRS_POINTSIZE,
    D3DRS_COLORWRITEENABLE,
    D3DRS_BLENDOP,
    D3DRS_SCISSORTESTENABLE,
    D3DRS_SLOPESCALEDEPTHBIAS,
    D3DRS_ANTIALIASEDLINEENABLE,
    D3DRS_ENABLEADAPTIVETESSELLATION,
    D3DRS_ADAPTIVETESS_X,
    D3DRS_ADAPTIVETESS_Y,
    D3DRS_ADAPTIVETESS_Z,
    D3DRS_ADAPTIVETESS_W,
    D3DRS_TWOSIDEDSTENCILMODE,
    // In Direct3D 9 the CCW entries serve counter-clockwise triangles while
    // D3DRS_TWOSIDEDSTENCILMODE is on; the plain stencil entries then serve the clockwise ones.
    D3DRS_CCW_STENCILFAIL,
    D3DRS_CCW_STENCILZFAIL,
    D3DRS_CCW_STENCILPASS,
    D3DRS_CCW_STENCILFUNC,
    // Write masks of render targets 1 to 3; target 0 uses D3DRS_COLORWRITEENABLE. That one is not
    // next to these, so a target index cannot simply be added to it.
    D3DRS_COLORWRITEENABLE1,
    D3DRS_COLORWRITEENABLE2,
    D3DRS_COLORWRITEENABLE3,
    D3DRS_BLENDFACTOR,
    D3DRS_SRGBWRITEENABLE,
    D3DRS_DEPTHBIAS,
    D3DRS_SEPARATEALPHABLENDENABLE,
    D3DRS_SRCBLENDALPHA,
    D3DRS_DESTBLENDALPHA,
    D3DRS_BLENDOPALPHA,
    D3DRS_COUNT
};

// Values of the render states.
constexpr uint32_t D3DZB_FALSE = 0;
constexpr uint32_t D3DZB_TRUE = 1;
constexpr uint32_t D3DFILL_POINT = 1;
constexpr uint32_t D3DFILL_WIREFRAME = 2;
constexpr uint32_t D3DFILL_SOLID = 3;
constexpr uint32_t D3DCULL_NONE = 1;
constexpr uint32_t D3DCULL_CW = 2;
constexpr uint32_t D3DCULL_CCW = 3;
// One less than the value is a set of bits: 1 for less, 2 for equal, 4 for greater. LESSEQUAL is
// 4, and 3 is 1 + 2; ALWAYS is 8, and 7 is all three.
constexpr uint32_t D3DCMP_NEVER = 1;
constexpr uint32_t D3DCMP_LESS = 2;
constexpr uint32_t D3DCMP_EQUAL = 3;
constexpr uint32_t D3DCMP_LESSEQUAL = 4;
constexpr uint32_t D3DCMP_GREATER = 5;
constexpr uint32_t D3DCMP_NOTEQUAL = 6;
constexpr uint32_t D3DCMP_GREATEREQUAL = 7;
constexpr uint32_t D3DCMP_ALWAYS = 8;
constexpr uint32_t D3DBLEND_ZERO = 1;
constexpr uint32_t D3DBLEND_ONE = 2;
constexpr uint32_t D3DBLEND_SRCCOLOR = 3;
constexpr uint32_t D3DBLEND_INVSRCCOLOR = 4;
constexpr uint32_t D3DBLEND_SRCALPHA = 5;
constexpr uint32_t D3DBLEND_INVSRCALPHA = 6;
constexpr uint32_t D3DBLEND_DESTALPHA = 7;
constexpr uint32_t D3DBLEND_INVDESTALPHA = 8;
constexpr uint32_t D3DBLEND_DESTCOLOR = 9;
constexpr uint32_t D3DBLEND_INVDESTCOLOR = 10;
constexpr uint32_t D3DBLEND_SRCALPHASAT = 11;
constexpr uint32_t D3DBLEND_BLENDFACTOR = 12;
constexpr uint32_t D3DBLEND_INVBLENDFACTOR = 13;
constexpr uint32_t D3DBLENDOP_ADD = 1;
constexpr uint32_t D3DBLENDOP_SUBTRACT = 2;
constexpr uint32_t D3DBLENDOP_REVSUBTRACT = 3;
constexpr uint32_t D3DBLENDOP_MIN = 4;
constexpr uint32_t D3DBLENDOP_MAX = 5;
constexpr uint32_t D3DSTENCILOP_KEEP = 1;
constexpr uint32_t D3DSTENCILOP_ZERO = 2;
constexpr uint32_t D3DSTENCILOP_REPLACE = 3;
// The SAT operations stop at the ends of the range, while INCR and DECR below wrap: with 8 stencil
// bits, 255 plus one stays 255 here and becomes 0 there.
constexpr uint32_t D3DSTENCILOP_INCRSAT = 4;
constexpr uint32_t D3DSTENCILOP_DECRSAT = 5;
constexpr uint32_t D3DSTENCILOP_INVERT = 6;
constexpr uint32_t D3DSTENCILOP_INCR = 7;
constexpr uint32_t D3DSTENCILOP_DECR = 8;
constexpr uint32_t D3DCOLORWRITEENABLE_RED = 0x1;
constexpr uint32_t D3DCOLORWRITEENABLE_GREEN = 0x2;
constexpr uint32_t D3DCOLORWRITEENABLE_BLUE = 0x4;
constexpr uint32_t D3DCOLORWRITEENABLE_ALPHA = 0x8;

// Sampler states. Samplers 0 to 15 are the pixel samplers; the four vertex
// samplers are D3DVERTEXTEXTURESAMPLER0 to D3DVERTEXTEXTURESAMPLER3, numbered
// after the displacement-map sampler (256).
enum D3DSAMPLERSTATETYPE : uint32_t {
    D3DSAMP_ADDRESSU,
    D3DSAMP_ADDRESSV,
    D3DSAMP_ADDRESSW,
    D3DSAMP_BORDERCOLOR,
    D3DSAMP_MAGFILTER,
    D3DSAMP_MINFILTER,
    D3DSAMP_MIPFILTER,
    D3DSAMP_MIPMAPLODBIAS,
    D3DSAMP_MAXMIPLEVEL,
    D3DSAMP_MAXANISOTROPY,
    D3DSAMP_SRGBTEXTURE,
    // The number of states one sampler has, 11. A table for the 16 pixel and 4 vertex samplers
    // would need 20 times that, 220 entries.
    D3DSAMP_COUNT
};
constexpr uint32_t kPixelSamplerCount = 16;
constexpr uint32_t kVertexSamplerCount = 4;
constexpr uint32_t D3DDMAPSAMPLER = 256;
// The vertex samplers are 257 to 260, so they cannot index a small table directly. With the pixel
// samplers first, sampler - 257 + 16 gives the slot: 257 becomes 16 and 260 becomes 19.
constexpr uint32_t D3DVERTEXTEXTURESAMPLER0 = D3DDMAPSAMPLER + 1;
constexpr uint32_t D3DVERTEXTEXTURESAMPLER1 = D3DDMAPSAMPLER + 2;
constexpr uint32_t D3DVERTEXTEXTURESAMPLER2 = D3DDMAPSAMPLER + 3;
constexpr uint32_t D3DVERTEXTEXTURESAMPLER3 = D3DDMAPSAMPLER + 4;

using D3DTEXTUREADDRESS = uint32_t;
constexpr D3DTEXTUREADDRESS D3DTADDRESS_WRAP = 1;
constexpr D3DTEXTUREADDRESS D3DTADDRESS_MIRROR = 2;
constexpr D3DTEXTUREADDRESS D3DTADDRESS_CLAMP = 3;
constexpr D3DTEXTUREADDRESS D3DTADDRESS_BORDER = 4;
using D3DTEXTUREFILTERTYPE = uint32_t;
constexpr D3DTEXTUREFILTERTYPE D3DTEXF_NONE = 0;
constexpr D3DTEXTUREFILTERTYPE D3DTEXF_POINT = 1;
constexpr D3DTEXTUREFILTERTYPE D3DTEXF_LINEAR = 2;
constexpr D3DTEXTUREFILTERTYPE D3DTEXF_ANISOTROPIC = 3;

using D3DPRIMITIVETYPE = uint32_t;
constexpr D3DPRIMITIVETYPE D3DPT_POINTLIST = 1;
constexpr D3DPRIMITIVETYPE D3DPT_LINELIST = 2;
constexpr D3DPRIMITIVETYPE D3DPT_LINESTRIP = 3;
// A list of n triangles takes 3n vertices, a strip or a fan n + 2: ten triangles need 30 or 12.
constexpr D3DPRIMITIVETYPE D3DPT_TRIANGLELIST = 4;
constexpr D3DPRIMITIVETYPE D3DPT_TRIANGLESTRIP = 5;
constexpr D3DPRIMITIVETYPE D3DPT_TRIANGLEFAN = 6;

// Stream frequencies: the low 30 bits are the divider or instance count.
constexpr uint32_t D3DSTREAMSOURCE_INDEXEDDATA = 1u << 30;
// The shift gives 0x80000000, bit 31, so it does not overlap the indexed flag in bit 30. Instance
// data with divider 1 is 0x80000001.
constexpr uint32_t D3DSTREAMSOURCE_INSTANCEDATA = 2u << 30;
constexpr uint32_t kMaxStreams = 16;

// Vertex declarations.
enum D3DDECLTYPE : uint8_t {
    D3DDECLTYPE_FLOAT1,
    D3DDECLTYPE_FLOAT2,
    D3DDECLTYPE_FLOAT3,
    D3DDECLTYPE_FLOAT4,
    D3DDECLTYPE_D3DCOLOR,
    D3DDECLTYPE_UBYTE4,
    D3DDECLTYPE_SHORT2,
    D3DDECLTYPE_SHORT4,
    // The types ending in N are normalised: a byte of 255 reaches the shader as 1.0, while UBYTE4
    // delivers 255.0.
    D3DDECLTYPE_UBYTE4N,
    D3DDECLTYPE_SHORT2N,
    D3DDECLTYPE_SHORT4N,
    D3DDECLTYPE_USHORT2N,
    D3DDECLTYPE_USHORT4N,
    D3DDECLTYPE_FLOAT16_2,
    D3DDECLTYPE_FLOAT16_4,
    // Ends an element array (with stream 0xFF).
    D3DDECLTYPE_UNUSED = 0x1F
};
enum D3DDECLMETHOD : uint8_t { D3DDECLMETHOD_DEFAULT };
enum D3DDECLUSAGE : uint8_t {
    D3DDECLUSAGE_POSITION,
    D3DDECLUSAGE_BLENDWEIGHT,
    D3DDECLUSAGE_BLENDINDICES,
    D3DDECLUSAGE_NORMAL,
    D3DDECLUSAGE_TEXCOORD,
    D3DDECLUSAGE_TANGENT,
    D3DDECLUSAGE_COLOR,
    // Screen positions (x, y, z, 1/w): the vertices need no transform.
    D3DDECLUSAGE_POSITIONT
};

// Ties bytes of a vertex to a shader input: Stream and Offset, in bytes from the start of the
// vertex, say where to read, Type says how, and Usage with UsageIndex names the input. Two texture
// coordinates share a usage and differ in the index.
struct D3DVERTEXELEMENT9 {
    uint16_t Stream = 0;
    uint16_t Offset = 0;
    uint8_t Type = D3DDECLTYPE_FLOAT1;
    uint8_t Method = D3DDECLMETHOD_DEFAULT;
    uint8_t Usage = D3DDECLUSAGE_POSITION;
    uint8_t UsageIndex = 0;
    bool operator==(const D3DVERTEXELEMENT9&) const = default;
};
// Stream 0xFF cannot be a real one, as those stay below kMaxStreams, 16.
constexpr D3DVERTEXELEMENT9 D3DDECL_END = {0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0, 0};
// Elements of one declaration, the end marker not counted.
constexpr uint32_t kMaxDeclarationElements = 64;
// Bytes one element of the type reads; 0 for an unknown type.
uint32_t DeclTypeBytes(uint8_t type);

// Queries.
using D3DQUERYTYPE = uint32_t;
constexpr D3DQUERYTYPE D3DQUERYTYPE_EVENT = 8;
constexpr uint32_t D3DISSUE_END = 0x1;
constexpr uint32_t D3DISSUE_BEGIN = 0x2;
// In Direct3D 9 a caller that polls for a result passes this so that queued commands are sent off;
// without it the awaited command may still sit in the queue.
constexpr uint32_t D3DGETDATA_FLUSH = 0x1;

// Shader constant registers (four floats each).
constexpr uint32_t kVertexShaderConstants = 256;
constexpr uint32_t kPixelShaderConstants = 224;
constexpr uint32_t kMaxRenderTargets = 4;

} // namespace d3d9
