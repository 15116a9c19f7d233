/*
 * Sends the constants and textures a draw needs to the Direct3D 9 device, skipping what the cache
 * says is already bound. ApplyEffectParameters makes the program current and sets the frame, then
 * BindParameters walks the groups and hands wanted entries to BindEntry, which picks a bind call
 * by kind. Those calls end in UploadConstants or BindObject, which pass the data to the context.
 * The cache arrays hold for one program and one fence, so MakeCurrent has to run before a draw's
 * binds.
 */
#include "GameEngine/render/core/EffectParameterBinder.h"

#include "GameEngine/render/core/EffectTextureService.h"
#include "GameEngine/render/core/GFXPlatformContext.h"
#include "GameEngine/render/core/K3EffectParameterBuffer.h"
#include "GameEngine/render/core/K3SamplerStateBlock.h"
#include "Platform/d3d9/Device.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kDefaultTexel = 0xFFFFFFFF;   // opaque white

bool IsSampler(int32_t parameter) { return parameter >= kEffectBufferCount && parameter < kEffectParameterCount; }

} // namespace

EffectParameterBinder::EffectParameterBinder(GFXPlatformContext& context) : mContext(context) { Reset(nullptr); }

EffectParameterBinder::~EffectParameterBinder() {
    if (mpDefaultTexture)
        mpDefaultTexture->Release();
}

// Only the cache is cleared: the device is not called, and the default texture, frame number and
// counters are kept.
void EffectParameterBinder::Reset(const GFXPlatformProgram* program) {
    mpProgram = program;
    mCacheFence = mContext.GetNextFence();
    for (ConstantEntry& entry : mConstants)
        entry = ConstantEntry();
    for (ObjectEntry& entry : mObjects) {
        entry = ObjectEntry();
        entry.mSamplerState = K3SamplerStateBlock::kDefault;
    }
}

void EffectParameterBinder::MakeCurrent(const EffectProgramParameters& program) {
    // The context is asked too, because a program set on it elsewhere leaves mpProgram unchanged
    // here. An equal fence means the caches were filled in the frame still being built.
    if (program.mpProgram == mpProgram && mContext.GetBoundProgram() == mpProgram &&
        mCacheFence == mContext.GetNextFence())
        return;
    mContext.SetProgram(program.mpProgram);
    Reset(program.mpProgram);
    // Has to follow Reset, which clears the overrides. They are read only on this path, so one
    // device program must keep the same overrides within a frame.
    for (uint32_t i = 0; i < program.mSamplerOverrideCount; ++i) {
        const EffectSamplerOverride& entry = program.mpSamplerOverrides[i];
        SetSamplerOverride(entry.mParameter, entry.mValue, entry.mMask);
    }
}

void EffectParameterBinder::SetSamplerOverride(int32_t parameter, uint32_t value, uint32_t mask) {
    // A buffer id would give a negative index into mObjects.
    if (!IsSampler(parameter))
        return;
    ObjectEntry& entry = mObjects[parameter - kEffectBufferCount];
    entry.mOverrideValue = value;
    entry.mOverrideMask = mask;
}

void EffectParameterBinder::ClearStatistics() {
    for (EffectParameterStatistics& entry : mStatistics)
        entry = EffectParameterStatistics();
}

void EffectParameterBinder::UploadConstants(int32_t parameter, const float* data, uint32_t floatCount) {
    if (!mpProgram)
        return;
    const GFXPlatformProgram::Row& row = mpProgram->mRows[parameter];
    const uint32_t read = std::max(row.mVertexCount, row.mPixelCount);
    // Rounds up to whole registers of four floats, then cuts to what the larger stage reads: 6
    // floats give 2 registers when 4 are read, and 1 when 1 is read. The sum is 64-bit so that a
    // count near the 32-bit limit cannot wrap to zero.
    const uint32_t registers = uint32_t(std::min<uint64_t>((uint64_t(floatCount) + 3) / 4, read));
    if (registers == 0)
        return;
    // The device reads whole registers: a tail that ends inside one is
    // copied out and padded with zeros.
    if (registers * 4 > floatCount) {
        // For 6 floats in 2 registers, 8 zeros are laid down and the first 6 overwritten. The
        // vector is a member so that later uploads reuse its storage.
        mPadding.assign(registers * 4, 0.0f);
        std::memcpy(mPadding.data(), data, floatCount * sizeof(float));
        data = mPadding.data();
    }
    mContext.SetShaderConstantsFromMemory(parameter, data, registers);
}

// The cache key is the buffer's address and the offset, not the contents. The offset must not
// exceed the buffer's size, or the unsigned count passed on would wrap; BindEntry checks this
// first.
bool EffectParameterBinder::BindBuffer(int32_t parameter, K3EffectParameterBuffer& buffer, uint32_t offsetInFloats) {
    ++mStatistics[parameter].mRequests;
    ConstantEntry& entry = mConstants[parameter];
    if (entry.mpSource == &buffer && entry.mCount == offsetInFloats)
        return false;
    buffer.SetLastUsedFrame(mFrame);
    buffer.SetLastUsedFence(mContext.GetNextFence());
    // A buffer never written has no contents to set.
    if (const float* const data = buffer.GetCPUData())
        UploadConstants(parameter, data + offsetInFloats, buffer.GetSizeInFloats() - offsetInFloats);
    entry = {&buffer, offsetInFloats};
    ++mStatistics[parameter].mChanges;
    return true;
}

bool EffectParameterBinder::BindMemory(int32_t parameter, const float* data, uint32_t floatCount) {
    ++mStatistics[parameter].mRequests;
    ConstantEntry& entry = mConstants[parameter];
    if (entry.mpSource == data && entry.mCount == floatCount)
        return false;
    UploadConstants(parameter, data, floatCount);
    entry = {data, floatCount};
    ++mStatistics[parameter].mChanges;
    return true;
}

bool EffectParameterBinder::BindObject(int32_t parameter, const K3Texture* texture,
                                       d3d9::IDirect3DBaseTexture9* deviceTexture, bool bSRGB,
                                       uint32_t samplerState) {
    ++mStatistics[parameter].mRequests;
    ObjectEntry& entry = mObjects[parameter - kEffectBufferCount];
    // Both pointers are compared, so a texture whose device texture was replaced is bound again.
    // The sampler word and the sRGB flag are not part of the test.
    if (entry.mpTexture == texture && entry.mpDeviceTexture == deviceTexture)
        return false;
    entry.mpTexture = texture;
    entry.mpDeviceTexture = deviceTexture;
    entry.mSamplerState = K3SamplerStateBlock::Merge(samplerState, entry.mOverrideValue, entry.mOverrideMask);
    mContext.SetShaderTexture(parameter, deviceTexture, entry.mSamplerState, bSRGB);
    ++mStatistics[parameter].mChanges;
    return true;
}

bool EffectParameterBinder::BindTexture(int32_t parameter, K3Texture& texture) {
    EffectTextureService* const textures = Service<EffectTextureService>::Get();
    if (!textures)
        return BindObject(parameter, &texture, nullptr, false, K3SamplerStateBlock::kDefault);
    // Stamped when it is bound, not again while the cache holds it.
    if (mObjects[parameter - kEffectBufferCount].mpTexture != &texture)
        textures->MarkUsed(texture, mFrame);
    // The service is asked for a cached texture too, so that BindObject can notice a new device
    // texture.
    return BindObject(parameter, &texture, textures->GetDeviceTexture(texture), textures->ReadsAsSRGB(texture),
                      textures->GetSamplerState(texture));
}

bool EffectParameterBinder::BindDefaultTexture(int32_t parameter) {
    return BindObject(parameter, nullptr, GetDefaultTexture(), false, K3SamplerStateBlock::kDefault);
}

d3d9::IDirect3DTexture9* EffectParameterBinder::GetDefaultTexture() {
    if (mpDefaultTexture)
        return mpDefaultTexture;
    d3d9::IDirect3DTexture9* texture = nullptr;
    // An extended device has no managed pool: a dynamic texture there.
    const bool bExtended = mContext.IsExtendedDevice();
    // Direct3D 9 lets a default-pool texture be locked only when it is dynamic, and the fill below
    // needs the lock. A managed texture needs no usage flag for that.
    const uint32_t usage = bExtended ? d3d9::D3DUSAGE_DYNAMIC : 0;
    const d3d9::D3DPOOL pool = bExtended ? d3d9::D3DPOOL_DEFAULT : d3d9::D3DPOOL_MANAGED;
    if (mContext.GetDevice()->CreateTexture(1, 1, 1, usage, d3d9::D3DFMT_A8R8G8B8, pool, &texture, nullptr) !=
        d3d9::D3D_OK)
        return nullptr;
    d3d9::D3DLOCKED_RECT locked;
    if (texture->LockRect(0, &locked, nullptr, 0) == d3d9::D3D_OK) {
        std::memcpy(locked.pBits, &kDefaultTexel, sizeof(kDefaultTexel));
        texture->UnlockRect(0);
    }
    // Stored only after a successful creation, so a failed one is tried again at the next call.
    mpDefaultTexture = texture;
    return texture;
}

bool EffectParameterBinder::BindEntry(const K3EffectParameterGroup& group, int32_t index,
                                      EffectRenderTargetLookup* targets) {
    const K3EffectParameterBinding binding = group.GetBinding(index);
    const int32_t parameter = binding.mParameter;
    const bool bBuffer = parameter < kEffectBufferCount;
    switch (binding.mKind) {
    case eEffectBinding_Buffer: {
        K3EffectParameterBuffer* const buffer = bBuffer ? group.GetSlotBuffer(index) : nullptr;
        // An offset past the buffer's end binds nothing.
        if (!buffer || group.GetSlotCount(index) > buffer->GetSizeInFloats())
            return false;
        // The result tells only whether the device was called; a cache hit still counts as bound.
        BindBuffer(parameter, *buffer, group.GetSlotCount(index));
        return true;
    }
    case eEffectBinding_External: {
        const float* const data = bBuffer ? group.GetSlotAddress(index) : nullptr;
        if (!data || group.GetSlotCount(index) == 0)
            return false;
        BindMemory(parameter, data, group.GetSlotCount(index));
        return true;
    }
    case eEffectBinding_Object: {
        K3Texture* const texture = bBuffer ? nullptr : group.GetSlotTexture(index);
        if (!texture)
            return false;
        BindTexture(parameter, *texture);
        return true;
    }
    case eEffectBinding_Value: {
        if (bBuffer || !targets)
            return false;
        const uint32_t reference = group.GetSlotValue(index);
        // A reference of 0x00020005 asks for target 5, mip 2.
        K3Texture* const texture = targets->GetTargetTexture(reference & 0xFFFF, reference >> 16);
        if (!texture)
            return false;
        BindTexture(parameter, *texture);
        return true;
    }
    default:
        return false;
    }
}

void EffectParameterBinder::BindParameters(const K3EffectParameterGroup* const* groups, uint32_t groupCount,
                                           const EffectParameterSet& required, EffectRenderTargetLookup* targets) {
    EffectParameterSet remaining = required;
    for (uint32_t g = 0; g < groupCount; ++g) {
        const K3EffectParameterGroup* const group = groups[g];
        if (!group)
            continue;
        for (int32_t i = 0; i < group->mBindingCount; ++i) {
            const int32_t parameter = group->GetBinding(i).mParameter;
            // BindEntry stands last because it can call the device. An id is removed only when its
            // entry could be bound, so a later entry or group can still supply it.
            if (parameter < kEffectParameterCount && remaining.Contains(parameter) && BindEntry(*group, i, targets))
                remaining.Remove(parameter);
        }
    }
    for (int32_t parameter = 0; parameter < kEffectParameterCount; ++parameter) {
        if (!remaining.Contains(parameter))
            continue;
        if (parameter >= kEffectBufferCount) {
            BindDefaultTexture(parameter);
            continue;
        }
        const K3EffectParameterInfo& info = GetEffectParameterInfo(parameter);
        // A buffer without a default block gets no upload here.
        if (info.mpDefault)
            BindMemory(parameter, info.mpDefault, info.mSizeInFloats);
    }
}

void ApplyEffectParameters(EffectParameterBinder& binder, const EffectProgramParameters& program,
                           const K3EffectParameterGroup* const* groups, uint32_t groupCount, uint32_t frame,
                           EffectRenderTargetLookup* targets) {
    // MakeCurrent comes first because its reset would forget bindings made before it. The frame is
    // set before binding because the usage stamps read it.
    binder.MakeCurrent(program);
    binder.SetFrame(frame);
    binder.BindParameters(groups, groupCount, program.mNeeded, targets);
}

void ResetEffectParameterBindings(EffectParameterBinder& binder) { binder.Reset(binder.GetProgram()); }
