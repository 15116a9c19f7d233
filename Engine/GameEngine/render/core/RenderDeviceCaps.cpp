// What the adapter offers: capability bits, the surface format table, the
// address modes, and the fixed format conversions.

#include "GameEngine/render/core/RenderDeviceState.h"
#include "GameEngine/render/core/RenderTargetDescriptions.h"
#include "GameEngine/render/core/SurfaceFormat.h"

#include "Platform/d3d9/Direct3D.h"


namespace RenderDeviceDetail {

namespace {

// A row ties an engine surface index to a Direct3D format. ProbeAdapter uses mEngine of the
// unconditional rows as a direct index into mSurfaceFormats, so those values must lie in 0 to
// kSurfaceFormatCount - 1. The conversions merely compare it, and the first matching row wins.
struct FormatPair {
    int32_t mEngine;
    d3d9::D3DFORMAT mFormat;
};

// The rows every adapter gets, and the fixed conversion's unconditional rows.
constexpr FormatPair kUnconditionalFormats[] = {
    {eSurface_ARGB8, d3d9::D3DFMT_A8R8G8B8},       {eSurface_ARGB16, d3d9::D3DFMT_A16B16G16R16},
    {eSurface_RGBA16, d3d9::D3DFMT_A16B16G16R16},  {eSurface_RGB565, d3d9::D3DFMT_R5G6B5},
    {eSurface_ARGB1555, d3d9::D3DFMT_A1R5G5B5},    {eSurface_ARGB4, d3d9::D3DFMT_A4R4G4B4},
    {eSurface_ARGB2101010, d3d9::D3DFMT_A2R10G10B10}, {eSurface_R16, d3d9::D3DFMT_L16},
    {eSurface_L16, d3d9::D3DFMT_L16},              {eSurface_RG16, d3d9::D3DFMT_G16R16},
    {eSurface_A8, d3d9::D3DFMT_A8},                {eSurface_L8, d3d9::D3DFMT_L8},
    {eSurface_AL8, d3d9::D3DFMT_A8L8},             {eSurface_RGBA16F, d3d9::D3DFMT_A16B16G16R16F},
    {eSurface_R32F, d3d9::D3DFMT_R32F},            {eSurface_RG32F, d3d9::D3DFMT_G32R32F},
    {eSurface_RGBA32F, d3d9::D3DFMT_A32B32G32R32F}, {eSurface_DXT1, d3d9::D3DFMT_DXT1},
    {eSurface_DXT3, d3d9::D3DFMT_DXT3},            {eSurface_DXT5, d3d9::D3DFMT_DXT5},
};

// The device-independent conversion beyond the unconditional rows.
constexpr FormatPair kFixedFormats[] = {
    {eSurface_R16F, d3d9::D3DFMT_R16F},       {eSurface_RG16F, d3d9::D3DFMT_G16R16F},
    {eSurface_DepthPCF16, d3d9::D3DFMT_D16},  {eSurface_Depth16, d3d9::D3DFMT_D16},
    {eSurface_DepthPCF24, d3d9::D3DFMT_D24X8}, {eSurface_Depth24, d3d9::D3DFMT_D24X8},
    {eSurface_DepthStencil32, d3d9::D3DFMT_D24S8}, {eSurface_DXT5A, d3d9::D3DFMT_ATI1},
    {eSurface_DXN, d3d9::D3DFMT_ATI2},        {RenderDevice::kBackBufferFormat, d3d9::D3DFMT_X8R8G8B8},
};

// Device format to engine format.
constexpr FormatPair kFromD3D[] = {
    {eSurface_ARGB8, d3d9::D3DFMT_R8G8B8},      {eSurface_ARGB8, d3d9::D3DFMT_A8R8G8B8},
    {eSurface_ARGB8, d3d9::D3DFMT_X8R8G8B8},    {eSurface_ARGB8, d3d9::D3DFMT_R3G3B2},
    {eSurface_ARGB8, d3d9::D3DFMT_A8R3G3B2},    {eSurface_RGB565, d3d9::D3DFMT_R5G6B5},
    {eSurface_RGB565, d3d9::D3DFMT_X1R5G5B5},   {eSurface_ARGB1555, d3d9::D3DFMT_A1R5G5B5},
    {eSurface_ARGB4, d3d9::D3DFMT_A4R4G4B4},    {eSurface_ARGB4, d3d9::D3DFMT_X4R4G4B4},
    {eSurface_A8, d3d9::D3DFMT_A8},             {eSurface_ARGB2101010, d3d9::D3DFMT_A2B10G10R10},
    {eSurface_ARGB2101010, d3d9::D3DFMT_A2R10G10B10}, {eSurface_RG16, d3d9::D3DFMT_G16R16},
    {eSurface_ARGB16, d3d9::D3DFMT_A16B16G16R16}, {eSurface_L8, d3d9::D3DFMT_L8},
    {eSurface_AL8, d3d9::D3DFMT_A8L8},          {eSurface_AL8, d3d9::D3DFMT_A4L4},
    {eSurface_Depth16, d3d9::D3DFMT_D16_LOCKABLE}, {eSurface_Depth16, d3d9::D3DFMT_D16},
    {eSurface_Depth24, d3d9::D3DFMT_D32},       {eSurface_Depth24, d3d9::D3DFMT_D24X8},
    {eSurface_DepthStencil32, d3d9::D3DFMT_D15S1}, {eSurface_DepthStencil32, d3d9::D3DFMT_D24S8},
    {eSurface_DepthStencil32, d3d9::D3DFMT_D24X4S4}, {eSurface_L16, d3d9::D3DFMT_L16},
    {eSurface_RGBA32F, d3d9::D3DFMT_A32B32G32R32F}, {eSurface_DXT5A, d3d9::D3DFMT_ATI1},
    {eSurface_DXT1, d3d9::D3DFMT_DXT1},         {eSurface_DXN, d3d9::D3DFMT_ATI2},
    {eSurface_DXT3, d3d9::D3DFMT_DXT2},         {eSurface_DXT3, d3d9::D3DFMT_DXT3},
    {eSurface_DXT5, d3d9::D3DFMT_DXT4},         {eSurface_DXT5, d3d9::D3DFMT_DXT5},
};

// Asks Direct3D what the adapter can do without creating a resource. The constructor dereferences
// mpDirect3D and keeps a reference, so the object must exist and outlive the probe. Adapter index
// and display format are copied once, which makes the answers hold for that display format.
class AdapterProbe {
public:
    explicit AdapterProbe(const RenderDeviceDetail::ModuleState& state) : mDirect3D(*state.mpDirect3D), mAdapter(state.mAdapter),
                                             mAdapterFormat(state.mAdapterMode.Format) {}

    bool Texture(d3d9::D3DFORMAT format, uint32_t usage) const { return Check(usage, d3d9::D3DRTYPE_TEXTURE, format); }
    bool Surface(d3d9::D3DFORMAT format, uint32_t usage) const { return Check(usage, d3d9::D3DRTYPE_SURFACE, format); }
    // Two formats that are each supported may still not work as a pair, so the colour target and
    // depth buffer are tested together.
    bool DepthMatch(d3d9::D3DFORMAT target, d3d9::D3DFORMAT depth) const {
        return d3d9::Succeeded(mDirect3D.CheckDepthStencilMatch(mAdapter, d3d9::D3DDEVTYPE_HAL, mAdapterFormat, target, depth));
    }

private:
    // A failed call of whatever kind reads as "not supported"; the callers cannot tell the reasons
    // apart.
    bool Check(uint32_t usage, d3d9::D3DRESOURCETYPE type, d3d9::D3DFORMAT format) const {
        return d3d9::Succeeded(mDirect3D.CheckDeviceFormat(mAdapter, d3d9::D3DDEVTYPE_HAL, mAdapterFormat, usage, type, format));
    }

    d3d9::IDirect3D9& mDirect3D;
    const uint32_t mAdapter;
    const d3d9::D3DFORMAT mAdapterFormat;
};

// The major number sits in the second byte of the version word: 0xFFFF0300, pixel shader 3.0,
// gives 3.
bool AtLeastVersion(uint32_t version, uint32_t major) { return d3d9::D3DSHADER_VERSION_MAJOR(version) >= major; }

// Bits are added and not cleared, so what an earlier step found stays set. The bit must be below
// 32, or the shift is undefined; there is no check here, unlike in RenderDevice::SetCapability.
void Set(RenderDeviceDetail::ModuleState& state, uint32_t bit) { state.mCapabilities |= 1u << bit; }
bool Has(const RenderDeviceDetail::ModuleState& state, uint32_t bit) { return (state.mCapabilities >> bit & 1u) != 0; }

} // namespace

// Fills the format table and the capability bits from mpDirect3D, mAdapter, mAdapterMode and
// mCaps, which must be set beforehand. The steps depend on each other: later tests read capability
// bits that earlier ones set, so the depth probes have to stay ahead of the depth-only colour
// format and the depth sampling test.
void ProbeAdapter(RenderDeviceDetail::ModuleState& state) {
    const AdapterProbe probe(state);
    const d3d9::D3DCAPS9& caps = state.mCaps;
    d3d9::D3DFORMAT* const table = state.mSurfaceFormats;
    // Starting from UNKNOWN lets a format that fails its probe and has no substitute show up as
    // missing instead of keeping a value from an earlier adapter.
    for (int32_t i = 0; i < RenderDevice::kSurfaceFormatCount; ++i)
        table[i] = d3d9::D3DFMT_UNKNOWN;
    for (const FormatPair& pair : kUnconditionalFormats)
        table[pair.mEngine] = pair.mFormat;

    const bool bD16 = probe.Texture(d3d9::D3DFMT_D16, d3d9::D3DUSAGE_DEPTHSTENCIL);
    const bool bD24X8 = probe.Texture(d3d9::D3DFMT_D24X8, d3d9::D3DUSAGE_DEPTHSTENCIL);
    const bool bIntz = probe.Texture(d3d9::D3DFMT_INTZ, d3d9::D3DUSAGE_DEPTHSTENCIL);
    const bool bDf16 = probe.Texture(d3d9::D3DFMT_DF16, d3d9::D3DUSAGE_DEPTHSTENCIL);
    const bool bDf24 = probe.Texture(d3d9::D3DFMT_DF24, d3d9::D3DUSAGE_DEPTHSTENCIL);
    // Probed as the adapter's drivers expect, though nothing reads them.
    probe.Texture(d3d9::D3DFMT_RAWZ, d3d9::D3DUSAGE_DEPTHSTENCIL);
    probe.Surface(d3d9::D3DFMT_RESZ, d3d9::D3DUSAGE_RENDERTARGET);
    const bool bNull = probe.Surface(d3d9::D3DFMT_NULL, d3d9::D3DUSAGE_RENDERTARGET);
    const bool bNvdb = probe.Surface(d3d9::D3DFMT_NVDB, 0);

    // Both depths are required together. With D16 but no D24X8, both PCF entries stay UNKNOWN and
    // the bit stays clear.
    if (bD16 && bD24X8) {
        Set(state, RenderDevice::eCap_ShadowDepthTextures);
        table[eSurface_DepthPCF16] = d3d9::D3DFMT_D16;
        table[eSurface_DepthPCF24] = d3d9::D3DFMT_D24X8;
    }
    // INTZ is enough alone, while DF16 and DF24 count only as a pair, because the 16-bit and the
    // 24-bit entry below both need a format.
    if (bIntz || (bDf16 && bDf24))
        Set(state, RenderDevice::eCap_ReadableDepth);
    if (bIntz) {
        Set(state, RenderDevice::eCap_ReadableDepthStencil);
        // The unconditional rows have no entry for this format, so without INTZ it stays UNKNOWN
        // here, even though ToD3DFormat answers D24S8 for it.
        table[eSurface_DepthStencil32] = d3d9::D3DFMT_INTZ;
    }
    // The DF pair goes before INTZ. An adapter with all three ends up with DF16, DF24, and INTZ
    // for the depth-stencil entry; one with INTZ alone uses it for all three entries.
    if (bDf16 && bDf24) {
        table[eSurface_Depth16] = d3d9::D3DFMT_DF16;
        table[eSurface_Depth24] = d3d9::D3DFMT_DF24;
    } else if (bIntz) {
        table[eSurface_Depth16] = d3d9::D3DFMT_INTZ;
        table[eSurface_Depth24] = d3d9::D3DFMT_INTZ;
    }
    // The colourless target is accepted only if it pairs with both depth formats, since the single
    // mDepthOnlyColorFormat chosen next does not depend on the depth format in use.
    if (bNull && probe.DepthMatch(d3d9::D3DFMT_NULL, d3d9::D3DFMT_D16) && probe.DepthMatch(d3d9::D3DFMT_NULL, d3d9::D3DFMT_D24X8))
        Set(state, RenderDevice::eCap_NullColorSurface);
    // Direct3D 9 wants a colour target bound even when a pass writes depth alone. Without the NULL
    // format an ordinary A8R8G8B8 surface fills that place, at the cost of its memory.
    state.mDepthOnlyColorFormat = Has(state, RenderDevice::eCap_NullColorSurface) ? d3d9::D3DFMT_NULL : d3d9::D3DFMT_A8R8G8B8;
    if (bNvdb)
        Set(state, RenderDevice::eCap_DepthBounds);

    const bool bShaderModel3 = AtLeastVersion(caps.VertexShaderVersion, 3) && AtLeastVersion(caps.PixelShaderVersion, 3);
    const bool bGradients = (caps.PS20Caps.Caps & d3d9::D3DPS20CAPS_GRADIENTINSTRUCTIONS) != 0;
    // Sampling depth needs a depth format that can be bound as a texture, plus pixel shader
    // gradients or shader model 3. A 2.x pixel shader with gradient instructions and INTZ passes;
    // one without them does not.
    if ((Has(state, RenderDevice::eCap_ShadowDepthTextures) || Has(state, RenderDevice::eCap_ReadableDepth)) &&
        (bGradients || AtLeastVersion(caps.PixelShaderVersion, 3)))
        Set(state, RenderDevice::eCap_SampleDepth);
    // This bit promises more than the shader versions: an adapter with 3.0 shaders but fewer than
    // four simultaneous targets does not get it. ApplyDeviceCapabilities later makes anisotropic
    // filtering depend on it.
    if (bShaderModel3 && caps.NumSimultaneousRTs >= 4)
        Set(state, RenderDevice::eCap_ShaderModel3);
    // These bits do not depend on the adapter.
    for (const uint32_t bit : {RenderDevice::eCap_Fixed7, RenderDevice::eCap_Fixed11, RenderDevice::eCap_Fixed19,
                               RenderDevice::eCap_Fixed20})
        Set(state, bit);
    // Looks at the vertex shader alone, so this bit can be set while eCap_ShaderModel3 is not.
    // Vertex textures need all three formats; one refusal leaves the bit clear.
    if (AtLeastVersion(caps.VertexShaderVersion, 3)) {
        Set(state, RenderDevice::eCap_VertexShader3);
        const uint32_t usage = d3d9::D3DUSAGE_QUERY_VERTEXTEXTURE;
        if (probe.Texture(d3d9::D3DFMT_A8R8G8B8, usage) && probe.Texture(d3d9::D3DFMT_A16B16G16R16F, usage) &&
            probe.Texture(d3d9::D3DFMT_A32B32G32R32F, usage))
            Set(state, RenderDevice::eCap_VertexTextures);
    }
    // Mixed bit depths are asked about only once four targets exist, so eCap_MixedTargetFormats
    // from this probe implies eCap_FourTargets.
    if (caps.NumSimultaneousRTs >= 4) {
        Set(state, RenderDevice::eCap_FourTargets);
        if (caps.PrimitiveMiscCaps & d3d9::D3DPMISCCAPS_MRTINDEPENDENTBITDEPTHS)
            Set(state, RenderDevice::eCap_MixedTargetFormats);
    }

    // The substitute keeps the channel count and doubles the width: R16F takes 2 bytes a texel,
    // R32F takes 4. The entry is therefore filled either way, though the substitute itself is not
    // tested here.
    table[eSurface_R16F] = probe.Texture(d3d9::D3DFMT_R16F, d3d9::D3DUSAGE_RENDERTARGET) ? d3d9::D3DFMT_R16F : d3d9::D3DFMT_R32F;
    table[eSurface_RG16F] = probe.Texture(d3d9::D3DFMT_G16R16F, d3d9::D3DUSAGE_RENDERTARGET) ? d3d9::D3DFMT_G16R16F : d3d9::D3DFMT_G32R32F;
    // The answer follows A16B16G16R16F alone. An adapter that can draw into R32F but not into that
    // format still ends with false.
    bool bFloatTargets = false;
    for (const d3d9::D3DFORMAT format : {d3d9::D3DFMT_A16B16G16R16F, d3d9::D3DFMT_R32F, d3d9::D3DFMT_G32R32F, d3d9::D3DFMT_A32B32G32R32F}) {
        const bool bTarget = probe.Texture(format, d3d9::D3DUSAGE_RENDERTARGET);
        if (format == d3d9::D3DFMT_A16B16G16R16F)
            bFloatTargets = bTarget;
    }
    // The scene colour and glow blurs are half floats only where the adapter
    // draws into them.
    SetFloatingPointRenderTargets(bFloatTargets);
    // Usage 0 asks about plain sampling. DXT5 also carries a compressed alpha block and so can
    // stand in for the single-channel format, at 16 bytes a block instead of 8. DXN gets no
    // substitute and stays UNKNOWN without ATI2.
    table[eSurface_DXT5A] = probe.Texture(d3d9::D3DFMT_ATI1, 0) ? d3d9::D3DFMT_ATI1 : d3d9::D3DFMT_DXT5;
    if (probe.Texture(d3d9::D3DFMT_ATI2, 0))
        table[eSurface_DXN] = d3d9::D3DFMT_ATI2;
}

// Must run after ProbeAdapter, because the anisotropic test reads the shader model bit set there.
// It only adds bits, taken from mCaps.
void ApplyDeviceCapabilities(RenderDeviceDetail::ModuleState& state) {
    const d3d9::D3DCAPS9& caps = state.mCaps;
    if (caps.TextureFilterCaps & d3d9::D3DPTFILTERCAPS_MIPFLINEAR)
        Set(state, RenderDevice::eCap_Trilinear);
    if (Has(state, RenderDevice::eCap_ShaderModel3) && (caps.TextureFilterCaps & d3d9::D3DPTFILTERCAPS_MINFANISOTROPIC))
        Set(state, RenderDevice::eCap_Anisotropic);
    // GetAddressMode hands out border addressing only while this bit is set.
    if (caps.TextureAddressCaps & d3d9::D3DPTADDRESSCAPS_BORDER)
        Set(state, RenderDevice::eCap_BorderAddressing);
}

} // namespace RenderDeviceDetail


// Ignores the adapter, unlike GetSurfaceFormat: eSurface_Depth24 gives D24X8 here even where the
// probed table holds DF24 or INTZ. A value in neither table gives UNKNOWN.
d3d9::D3DFORMAT RenderDevice::ToD3DFormat(int32_t engineFormat) {
    for (const RenderDeviceDetail::FormatPair& pair : RenderDeviceDetail::kUnconditionalFormats) {
        if (pair.mEngine == engineFormat)
            return pair.mFormat;
    }
    for (const RenderDeviceDetail::FormatPair& pair : RenderDeviceDetail::kFixedFormats) {
        if (pair.mEngine == engineFormat)
            return pair.mFormat;
    }
    return d3d9::D3DFMT_UNKNOWN;
}

// Several device formats share one engine format, so a round trip can change the format: X8R8G8B8
// becomes eSurface_ARGB8, which ToD3DFormat turns into A8R8G8B8. A format without a row, such as
// INTZ, gives kUnknownSurfaceFormat.
int32_t RenderDevice::FromD3DFormat(d3d9::D3DFORMAT format) {
    for (const RenderDeviceDetail::FormatPair& pair : RenderDeviceDetail::kFromD3D) {
        if (pair.mFormat == format)
            return pair.mEngine;
    }
    return kUnknownSurfaceFormat;
}

// INTZ belongs here because it carries stencil bits and is what ProbeAdapter stores for
// eSurface_DepthStencil32.
bool RenderDevice::DepthFormatHasStencil(d3d9::D3DFORMAT format) {
    return format == d3d9::D3DFMT_D24S8 || format == d3d9::D3DFMT_D24FS8 || format == d3d9::D3DFMT_INTZ;
}

// Answers from the table ProbeAdapter filled. The range check covers negative values too, and
// UNKNOWN means either a bad index or a format the adapter lacks.
d3d9::D3DFORMAT RenderDevice::GetSurfaceFormat(int32_t engineFormat) {
    if (engineFormat < 0 || engineFormat >= kSurfaceFormatCount)
        return d3d9::D3DFMT_UNKNOWN;
    return RenderDeviceDetail::State().mSurfaceFormats[engineFormat];
}

// Follows the capabilities, so a device shut down (or not made yet) gives
// the modes without border addressing.
d3d9::D3DTEXTUREADDRESS RenderDevice::GetAddressMode(int32_t mode) {
    // Mode 1 wraps, mode 2 uses the border if the device has it, and everything else clamps. Mode
    // 2 without the capability therefore quietly becomes clamp.
    if (mode == 1)
        return d3d9::D3DTADDRESS_WRAP;
    if (mode == 2 && HasCapability(eCap_BorderAddressing))
        return d3d9::D3DTADDRESS_BORDER;
    return d3d9::D3DTADDRESS_CLAMP;
}

d3d9::D3DFORMAT RenderDevice::GetDepthOnlyColorFormat() { return RenderDeviceDetail::State().mDepthOnlyColorFormat; }

// The range test comes first because shifting a 32-bit value by 32 or more is undefined; such a
// bit reads as absent.
bool RenderDevice::HasCapability(uint32_t bit) { return bit < 32 && (RenderDeviceDetail::State().mCapabilities >> bit & 1u) != 0; }

void RenderDevice::SetCapability(uint32_t bit) {
    if (bit < 32)
        RenderDeviceDetail::State().mCapabilities |= 1u << bit;
}

bool RenderDevice::IsExtendedDevice() { return HasCapability(eCap_Extended); }
