/*
 * Builds two adapter descriptions, one for shader model 3 and one for shader model 2:
 * capabilities, display modes and a table of format rows. Each factory starts from the shared
 * caps, modes and plain texture formats and then appends its own rows. Supports answers from that
 * table, so a combination of format, resource type and usage is refused unless a row covers it.
 * Caps fields that are not set here keep the defaults of D3DCAPS9.
 */
#include "Platform/d3d9/Direct3D.h"

#include <algorithm>

namespace d3d9 {

namespace {

// These masks are the most a row allows, not what a caller must ask for.
constexpr uint32_t kTargetTexture = D3DUSAGE_RENDERTARGET | D3DUSAGE_DYNAMIC;
constexpr uint32_t kPlainTexture = D3DUSAGE_DYNAMIC;

// Desktop modes both profiles list: two refresh rates for some sizes, as a
// real adapter lists them.
std::vector<D3DDISPLAYMODE> CommonModes()
{
    return {{800, 600, 60, D3DFMT_X8R8G8B8},    {1024, 768, 60, D3DFMT_X8R8G8B8},
            {1024, 768, 75, D3DFMT_X8R8G8B8},   {1280, 720, 60, D3DFMT_X8R8G8B8},
            {1280, 800, 60, D3DFMT_X8R8G8B8},   {1920, 1080, 60, D3DFMT_X8R8G8B8},
            {1920, 1080, 120, D3DFMT_X8R8G8B8}};
}

// Colour formats every profile reads as textures.
void AddPlainTextures(std::vector<FormatSupport>& formats)
{
    for (const D3DFORMAT format :
         {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4,
          D3DFMT_A2R10G10B10, D3DFMT_A16B16G16R16, D3DFMT_G16R16, D3DFMT_A8, D3DFMT_L8, D3DFMT_A8L8, D3DFMT_L16,
          D3DFMT_DXT1, D3DFMT_DXT2, D3DFMT_DXT3, D3DFMT_DXT4, D3DFMT_DXT5})
        formats.push_back({format, D3DRTYPE_TEXTURE, kPlainTexture});
}

D3DCAPS9 BaseCaps()
{
    D3DCAPS9 caps;
    caps.MaxTextureWidth = kMaxSurfaceSide;
    caps.MaxTextureHeight = kMaxSurfaceSide;
    caps.MaxStreams = kMaxStreams;
    caps.MaxVertexShaderConst = kVertexShaderConstants;
    return caps;
}

} // namespace

// One row must cover the whole request; rows are not combined. The mask test leaves the bits the
// row lacks: a render target request, 0x1, against a plain texture row, 0x200, leaves 0x1 and
// fails, while against 0x201 it leaves 0 and passes. Usage 0 asks for the format and type alone.
bool AdapterProfile::Supports(D3DFORMAT format, D3DRESOURCETYPE type, uint32_t usage) const
{
    return std::any_of(mFormats.begin(), mFormats.end(), [&](const FormatSupport& row) {
        return row.mFormat == format && row.mType == type && (usage & ~row.mUsage) == 0;
    });
}

AdapterProfile AdapterProfile::ShaderModel3()
{
    AdapterProfile profile;
    profile.mDescription = "Stand-in adapter, shader model 3";
    D3DCAPS9& caps = profile.mCaps = BaseCaps();
    caps.VertexShaderVersion = D3DVS_VERSION(3, 0);
    caps.PixelShaderVersion = D3DPS_VERSION(3, 0);
    caps.PS20Caps.Caps = D3DPS20CAPS_GRADIENTINSTRUCTIONS;
    caps.NumSimultaneousRTs = 4;
    caps.TextureFilterCaps = D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MINFANISOTROPIC;
    caps.TextureAddressCaps = D3DPTADDRESSCAPS_BORDER;
    caps.PrimitiveMiscCaps = D3DPMISCCAPS_MRTINDEPENDENTBITDEPTHS;
    caps.MaxAnisotropy = 16;
    profile.mDesktopMode = {1920, 1080, 60, D3DFMT_X8R8G8B8};
    profile.mModes = CommonModes();

    std::vector<FormatSupport>& formats = profile.mFormats;
    AddPlainTextures(formats);
    formats.push_back({D3DFMT_ATI1, D3DRTYPE_TEXTURE, kPlainTexture});
    formats.push_back({D3DFMT_ATI2, D3DRTYPE_TEXTURE, kPlainTexture});
    // Some of these formats already have a plain texture row. For A8R8G8B8 the row added here lets
    // a render target request pass that the earlier row refuses.
    for (const D3DFORMAT format : {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_A2R10G10B10, D3DFMT_A16B16G16R16,
                                   D3DFMT_G16R16, D3DFMT_R16F, D3DFMT_G16R16F, D3DFMT_A16B16G16R16F, D3DFMT_R32F,
                                   D3DFMT_G32R32F, D3DFMT_A32B32G32R32F}) {
        // Three formats also answer the vertex texture query; for R32F, a request with that bit
        // finds no row.
        const bool vertexTexture =
            format == D3DFMT_A8R8G8B8 || format == D3DFMT_A16B16G16R16F || format == D3DFMT_A32B32G32R32F;
        formats.push_back(
            {format, D3DRTYPE_TEXTURE, kTargetTexture | (vertexTexture ? D3DUSAGE_QUERY_VERTEXTEXTURE : 0u)});
        formats.push_back({format, D3DRTYPE_SURFACE, D3DUSAGE_RENDERTARGET});
    }
    for (const D3DFORMAT format : {D3DFMT_NULL, D3DFMT_RESZ})
        formats.push_back({format, D3DRTYPE_SURFACE, D3DUSAGE_RENDERTARGET});
    // With usage 0 the row confirms the format as a surface, and a request with a usage bit fails.
    formats.push_back({D3DFMT_NVDB, D3DRTYPE_SURFACE, 0});
    for (const D3DFORMAT format :
         {D3DFMT_D16, D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_INTZ, D3DFMT_DF16, D3DFMT_DF24, D3DFMT_RAWZ})
        formats.push_back({format, D3DRTYPE_TEXTURE, D3DUSAGE_DEPTHSTENCIL});
    for (const D3DFORMAT format : {D3DFMT_D16, D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D32})
        formats.push_back({format, D3DRTYPE_SURFACE, D3DUSAGE_DEPTHSTENCIL});
    profile.mDepthMatches = {{D3DFMT_NULL, D3DFMT_D16}, {D3DFMT_NULL, D3DFMT_D24X8}, {D3DFMT_NULL, D3DFMT_D24S8}};
    return profile;
}

AdapterProfile AdapterProfile::ShaderModel2()
{
    AdapterProfile profile;
    profile.mDescription = "Stand-in adapter, shader model 2";
    D3DCAPS9& caps = profile.mCaps = BaseCaps();
    caps.VertexShaderVersion = D3DVS_VERSION(2, 0);
    caps.PixelShaderVersion = D3DPS_VERSION(2, 0);
    caps.NumSimultaneousRTs = 1;
    // The anisotropic filter, border address and gradient bits are left out, so code that tests
    // for them finds 0.
    caps.TextureFilterCaps = D3DPTFILTERCAPS_MIPFLINEAR;
    caps.MaxAnisotropy = 1;
    profile.mDesktopMode = {1280, 720, 60, D3DFMT_X8R8G8B8};
    profile.mModes = CommonModes();

    std::vector<FormatSupport>& formats = profile.mFormats;
    AddPlainTextures(formats);
    // The half float formats have no row in this profile, none of its rows carries the vertex
    // texture bit, and depth formats are listed as surfaces but not as textures.
    for (const D3DFORMAT format :
         {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R32F, D3DFMT_G32R32F, D3DFMT_A32B32G32R32F}) {
        formats.push_back({format, D3DRTYPE_TEXTURE, kTargetTexture});
        formats.push_back({format, D3DRTYPE_SURFACE, D3DUSAGE_RENDERTARGET});
    }
    for (const D3DFORMAT format : {D3DFMT_D16, D3DFMT_D24X8, D3DFMT_D24S8})
        formats.push_back({format, D3DRTYPE_SURFACE, D3DUSAGE_DEPTHSTENCIL});
    return profile;
}

} // namespace d3d9
