#pragma once

// What the renderer core needs of a texture to bind it to a shader: the
// device texture, its sampler word, and a stamp of the frame that used it.
// Textures live in the resource layer, which installs this service at
// start-up. Not installed: textures bind as no texture with the default
// sampler word and are not stamped.

#include "GameEngine/core/Service.h"

#include <cstdint>

class K3Texture;
namespace d3d9 {
class IDirect3DBaseTexture9;
}

class EffectTextureService {
public:
    static constexpr const char* kServiceName = "EffectTextureService";

    // Null while the texture has no device texture. On the device thread: a
    // texture made in memory gets its device texture here.
    virtual d3d9::IDirect3DBaseTexture9* GetDeviceTexture(K3Texture& texture) = 0;
    // The texture is read with sRGB conversion: an sRGB texture while the
    // renderer reads them so.
    virtual bool ReadsAsSRGB(const K3Texture& texture) = 0;
    // The texture's packed sampler word (K3SamplerStateBlock).
    virtual uint32_t GetSamplerState(const K3Texture& texture) = 0;
    // Raises the texture's last-used frame (never lowers it). Any thread.
    virtual void MarkUsed(K3Texture& texture, uint32_t frame) = 0;

protected:
    ~EffectTextureService() = default;
};
