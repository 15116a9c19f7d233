#pragma once

// The device side of effect parameters: before each draw, every parameter
// the program reads is bound from the first of the draw's parameter groups
// that binds it (the draw's own, then the object's, the pass's and the
// frame's), else from its default, and only what changed since the previous
// draw reaches the device.
//
// One binder per device context, owned by the draw path and destroyed
// before the context. Render thread only. Its caches hold what the device
// has bound for the current program; they are forgotten when the program
// changes and after every ended frame (the context unbinds then).

#include "GameEngine/render/core/EffectParameters.h"
#include "GameEngine/render/core/K3EffectParameterGroup.h"

#include <cstdint>
#include <vector>

class GFXPlatformContext;
class K3EffectParameterBuffer;
class K3Texture;
struct GFXPlatformProgram;
namespace d3d9 {
class IDirect3DBaseTexture9;
class IDirect3DTexture9;
}

// The textures of render targets, for value bindings (kind 4) of samplers.
class EffectRenderTargetLookup {
public:
    // Reference packed as target id in the low 16 bits, mip in the high 16.
    static uint32_t MakeReference(uint32_t targetId, uint32_t mip) { return (targetId & 0xFFFF) | mip << 16; }

    // The texture of the referenced target, or null when it has none.
    virtual K3Texture* GetTargetTexture(uint32_t targetId, uint32_t mip) = 0;

protected:
    ~EffectRenderTargetLookup() = default;
};

// A program's own override of fields of the sampler words of one sampler.
struct EffectSamplerOverride {
    int32_t mParameter = 0;
    uint32_t mValue = 0;
    uint32_t mMask = 0;
};

// What the binder needs of a program: its device program (the register
// table), the parameters its passes read, and its sampler overrides.
struct EffectProgramParameters {
    const GFXPlatformProgram* mpProgram = nullptr;
    EffectParameterSet mNeeded;
    const EffectSamplerOverride* mpSamplerOverrides = nullptr;
    uint32_t mSamplerOverrideCount = 0;
};

// Bind requests and actual changes of one parameter.
struct EffectParameterStatistics {
    uint32_t mRequests = 0;
    uint32_t mChanges = 0;
};

class EffectParameterBinder {
public:
    explicit EffectParameterBinder(GFXPlatformContext& context);
    ~EffectParameterBinder();
    EffectParameterBinder(const EffectParameterBinder&) = delete;
    EffectParameterBinder& operator=(const EffectParameterBinder&) = delete;

    // The frame that stamps the buffers and textures bound from now on.
    void SetFrame(uint32_t frame) { mFrame = frame; }

    // Forgets every cached binding and the overrides; the program's register
    // table is read from now on.
    void Reset(const GFXPlatformProgram* program);
    // Makes the program current on the context; when it or the context's
    // frame changed, resets and takes the program's sampler overrides.
    void MakeCurrent(const EffectProgramParameters& program);
    // Stored in the sampler's cache entry until the next reset.
    void SetSamplerOverride(int32_t parameter, uint32_t value, uint32_t mask);
    // Binds each parameter of `required` from the first group entry that can
    // bind it, then the defaults of those left. Kind 4 entries need `targets`.
    void BindParameters(const K3EffectParameterGroup* const* groups, uint32_t groupCount,
                        const EffectParameterSet& required, EffectRenderTargetLookup* targets);

    // Each counts a request and answers whether the device was called: false
    // when the cache already holds the same source.
    bool BindBuffer(int32_t parameter, K3EffectParameterBuffer& buffer, uint32_t offsetInFloats);
    bool BindMemory(int32_t parameter, const float* data, uint32_t floatCount);
    bool BindTexture(int32_t parameter, K3Texture& texture);
    // The built-in texture with the cached sampler override.
    bool BindDefaultTexture(int32_t parameter);

    const GFXPlatformProgram* GetProgram() const { return mpProgram; }
    // The fence of the frame the caches belong to.
    uint32_t GetCacheFence() const { return mCacheFence; }
    // The sampler word last bound for a sampler parameter.
    uint32_t GetSamplerState(int32_t parameter) const { return mObjects[parameter - kEffectBufferCount].mSamplerState; }
    const EffectParameterStatistics& GetStatistics(int32_t parameter) const { return mStatistics[parameter]; }
    void ClearStatistics();

private:
    struct ConstantEntry {
        const void* mpSource = nullptr;   // buffer or memory
        uint32_t mCount = 0;              // offset (buffers) or float count (memory)
    };
    struct ObjectEntry {
        const K3Texture* mpTexture = nullptr;
        d3d9::IDirect3DBaseTexture9* mpDeviceTexture = nullptr;
        uint32_t mSamplerState = 0;
        uint32_t mOverrideValue = 0;
        uint32_t mOverrideMask = 0;
    };

    // Uploads `floatCount` floats to the stages that read the parameter, at
    // most as many registers as a stage reads.
    void UploadConstants(int32_t parameter, const float* data, uint32_t floatCount);
    bool BindObject(int32_t parameter, const K3Texture* texture, d3d9::IDirect3DBaseTexture9* deviceTexture, bool bSRGB,
                    uint32_t samplerState);
    // Whether the group entry could be bound (whether or not the device was
    // called).
    bool BindEntry(const K3EffectParameterGroup& group, int32_t index, EffectRenderTargetLookup* targets);
    d3d9::IDirect3DTexture9* GetDefaultTexture();

    GFXPlatformContext& mContext;
    const GFXPlatformProgram* mpProgram = nullptr;
    uint32_t mFrame = 0;
    uint32_t mCacheFence = 0;
    d3d9::IDirect3DTexture9* mpDefaultTexture = nullptr;   // one reference
    ConstantEntry mConstants[kEffectBufferCount];
    ObjectEntry mObjects[kEffectParameterCount - kEffectBufferCount];
    EffectParameterStatistics mStatistics[kEffectParameterCount];
    std::vector<float> mPadding;   // tails of data that end inside a register
};

// The draw path's entry: makes the program current (resetting the caches
// when it or the frame changed, then taking its sampler overrides) and binds
// its parameters from the groups, in order.
void ApplyEffectParameters(EffectParameterBinder& binder, const EffectProgramParameters& program,
                           const K3EffectParameterGroup* const* groups, uint32_t groupCount, uint32_t frame,
                           EffectRenderTargetLookup* targets = nullptr);
// Forgets the 16 bound constant buffers and resets the 53 sampler entries to
// no texture and the default sampler word, so the next draw binds everything.
void ResetEffectParameterBindings(EffectParameterBinder& binder);
