// The device context itself: its life, the bound-state cache, draw
// submission and the fence ring.

#include "GameEngine/render/core/GFXPlatformContext.h"

#include "GameEngine/render/core/EffectParameters.h"
#include "GameEngine/render/core/K3SamplerStateBlock.h"
#include "GameEngine/render/core/RenderDevice.h"
#include "GameEngine/render/core/RendererHelpers.h"
#include "Platform/d3d9/Device.h"

#include <algorithm>

namespace {

// Stored with release and loaded with acquire, so a thread that sees the pointer also sees the
// finished construction behind it.
std::atomic<GFXPlatformContext*> gpContext{nullptr};

// Engine primitive types 1 to 6 as the device's; 0 for the others (7, the
// quad list, has no counterpart).
d3d9::D3DPRIMITIVETYPE DevicePrimitiveType(int32_t type) {
    // No device primitive type has the value 0, which lets Draw use it to refuse a record before
    // it touches the device.
    switch (type) {
    case 1: return d3d9::D3DPT_POINTLIST;
    case 2: return d3d9::D3DPT_LINELIST;
    case 3: return d3d9::D3DPT_LINESTRIP;
    case 4: return d3d9::D3DPT_TRIANGLELIST;
    case 5: return d3d9::D3DPT_TRIANGLESTRIP;
    case 6: return d3d9::D3DPT_TRIANGLEFAN;
    default: return 0;
    }
}

// The device's sampler number of a slot: pixel samplers first, then the
// vertex samplers, which the device numbers from 257 (slot + 241).
uint32_t DeviceSampler(int32_t slot) {
    // Slot 15 stays 15, slot 16 becomes 257 and slot 19, the last, becomes 260.
    return slot < int32_t(d3d9::kPixelSamplerCount) ? uint32_t(slot)
                                                    : d3d9::D3DVERTEXTEXTURESAMPLER0 + uint32_t(slot) - d3d9::kPixelSamplerCount;
}

// The device states a sampler word sets, in this order.
constexpr int32_t kSamplerStateCount = 6;
// Paired by index with the values DeviceSamplerStates returns, so an entry moved here must move
// there too. The sRGB read is not among them; BindStageTexture sets it.
constexpr d3d9::D3DSAMPLERSTATETYPE kSamplerStateTypes[kSamplerStateCount] = {
    d3d9::D3DSAMP_ADDRESSU,  d3d9::D3DSAMP_ADDRESSV,  d3d9::D3DSAMP_MAGFILTER,
    d3d9::D3DSAMP_MINFILTER, d3d9::D3DSAMP_MIPFILTER, d3d9::D3DSAMP_BORDERCOLOR,
};

struct SamplerStateValues {
    uint32_t mValues[kSamplerStateCount];
};

// Border colour 1 is opaque white; every other index transparent black.
uint32_t DeviceBorderColor(uint32_t index) { return index == 1 ? 0xFFFFFFFFu : 0u; }

// Address modes from fields 0 and 1; field 2 chooses linear filtering
// (anisotropic minification where the parameter and the device allow it,
// trilinear where the device can) or point filtering; field 3 the border.
SamplerStateValues DeviceSamplerStates(int32_t parameterId, uint32_t samplerState) {
    K3SamplerStateBlock block;
    block.mData = samplerState;
    const bool bLinear = block.GetValue(eSamplerState_Filtered) != 0;
    const bool bAnisotropic = bLinear && RenderDevice::HasCapability(RenderDevice::eCap_Anisotropic) &&
                              GetEffectParameterInfo(parameterId).mAnisotropic == 1;
    // Holds point when the word is unfiltered, so magnification and minification fall back
    // together. The mip filter is decided on its own: a filtered sampler without the trilinear
    // capability still uses point between mip levels.
    const uint32_t linear = bLinear ? d3d9::D3DTEXF_LINEAR : d3d9::D3DTEXF_POINT;
    return {{RenderDevice::GetAddressMode(int32_t(block.GetValue(eSamplerState_AddressU))),
             RenderDevice::GetAddressMode(int32_t(block.GetValue(eSamplerState_AddressV))), linear,
             bAnisotropic ? d3d9::D3DTEXF_ANISOTROPIC : linear,
             bLinear && RenderDevice::HasCapability(RenderDevice::eCap_Trilinear) ? d3d9::D3DTEXF_LINEAR
                                                                                  : d3d9::D3DTEXF_POINT,
             DeviceBorderColor(block.GetValue(eSamplerState_BorderColor))}};
}

} // namespace

GFXPlatformContext* GetGFXPlatformContext() {
    return gpContext.load(std::memory_order_acquire);
}

GFXPlatformContext::GFXPlatformContext(d3d9::IDirect3DDevice9* device)
    : mpDevice(device), mbReversedDepth(RenderDevice::IsReversedDepth()) {
    // The context keeps its own reference to the device until the end of the destructor.
    mpDevice->AddRef();
    void* extended = nullptr;
    // A successful query adds a reference to the device. Only the answer is wanted, so that
    // reference is given back at once.
    if (mpDevice->QueryInterface(d3d9::IID_IDirect3DDevice9Ex, &extended) == d3d9::D3D_OK && extended) {
        mbExtendedDevice = true;
        static_cast<d3d9::IDirect3DDevice9*>(extended)->Release();
    }
    CreateFenceQueries();
    ResetRenderStateCache();
}

GFXPlatformContext::~GFXPlatformContext() {
    ReleaseFenceQueries();
    // The map holds each declaration once, however many vertex states share it, so one release per
    // entry is due. The device reference goes last, after the queries and declarations made from
    // it.
    for (auto& [crc, entry] : mDeclarations)
        entry.mpDeclaration->Release();
    mDeclarations.clear();
    mpDevice->Release();
}

GFXPlatformContext* GFXPlatformContext::Create(d3d9::IDirect3DDevice9* device) {
    // A second call returns the context that already exists and ignores the device it is given; a
    // null device before the first creation yields null.
    if (!device || GetGFXPlatformContext())
        return GetGFXPlatformContext();
    GFXPlatformContext* const context = new GFXPlatformContext(device);
    gpContext.store(context, std::memory_order_release);
    return context;
}

void GFXPlatformContext::Destroy() {
    GFXPlatformContext* const context = GetGFXPlatformContext();
    if (!context)
        return;
    // Unpublished before the delete, so a caller that asks while the destructor runs gets null.
    gpContext.store(nullptr, std::memory_order_release);
    delete context;
}

// ---- Binding and drawing ----------------------------------------------------

void GFXPlatformContext::SetProgram(const GFXPlatformProgram* program) {
    if (program == mpBoundProgram)
        return;
    // Another program may map the same parameters to other samplers, so no binding is carried
    // over. The caller has to bind its textures again after a program change, and the next Draw
    // binds its vertex state again.
    UnbindAll();
    d3d9::IDirect3DVertexShader9* const vertexShader = program ? program->mpVertexShader : nullptr;
    d3d9::IDirect3DPixelShader9* const pixelShader = program ? program->mpPixelShader : nullptr;
    // Two programs can share a shader, so each stage is compared by itself and a shared one is not
    // sent again.
    if (vertexShader != mpBoundVertexShader) {
        mpDevice->SetVertexShader(vertexShader);
        mpBoundVertexShader = vertexShader;
    }
    if (pixelShader != mpBoundPixelShader) {
        mpDevice->SetPixelShader(pixelShader);
        mpBoundPixelShader = pixelShader;
    }
    mpBoundProgram = program;
}

void GFXPlatformContext::SetShaderConstants(int32_t parameterId, const GFXPlatformBuffer* buffer,
                                            uint32_t offsetInFloats) {
    // Constants are read straight from the buffer's system memory, so a buffer that has only a
    // device object is ignored here.
    if (!mpBoundProgram || !buffer || !buffer->mpMemory || parameterId < 0 || parameterId >= kGFXParameterCount)
        return;
    const GFXPlatformProgram::Row& row = mpBoundProgram->mRows[parameterId];
    // The registers read must lie inside the buffer.
    const uint64_t floats = buffer->mSize / sizeof(float);
    const float* const data = reinterpret_cast<const float*>(buffer->mpMemory) + offsetInFloats;
    // A register is four floats, and the sum is made in 64 bits so that a large offset cannot
    // wrap. A 256-byte buffer holds 64 floats: four registers from offset 48 end at 64 and are
    // set, from offset 52 they would end at 68 and are skipped. Each stage is checked with its own
    // count.
    if (row.mVertexCount > 0 && offsetInFloats + uint64_t(row.mVertexCount) * 4 <= floats)
        mpDevice->SetVertexShaderConstantF(row.mVertexRegister, data, row.mVertexCount);
    if (row.mPixelCount > 0 && offsetInFloats + uint64_t(row.mPixelCount) * 4 <= floats)
        mpDevice->SetPixelShaderConstantF(row.mPixelRegister, data, row.mPixelCount);
}

void GFXPlatformContext::SetShaderConstantsFromMemory(int32_t parameterId, const float* data, uint32_t registerCount) {
    if (!mpBoundProgram || !data || parameterId < 0 || parameterId >= kGFXParameterCount)
        return;
    const GFXPlatformProgram::Row& row = mpBoundProgram->mRows[parameterId];
    // The smaller count wins, so data is never read past registerCount. When the shader declares
    // more registers than are given, the remaining ones keep their earlier values.
    if (row.mVertexCount > 0)
        mpDevice->SetVertexShaderConstantF(row.mVertexRegister, data, std::min(row.mVertexCount, registerCount));
    if (row.mPixelCount > 0)
        mpDevice->SetPixelShaderConstantF(row.mPixelRegister, data, std::min(row.mPixelCount, registerCount));
}

void GFXPlatformContext::SetSamplerTexture(int32_t slot, d3d9::IDirect3DBaseTexture9* texture) {
    if (slot < 0 || slot >= kGFXSamplerSlotCount || mSamplers[slot].mpTexture == texture)
        return;
    mpDevice->SetTexture(DeviceSampler(slot), texture);
    mSamplers[slot].mpTexture = texture;
}

void GFXPlatformContext::SetSamplerState(int32_t slot, int32_t parameterId, uint32_t samplerState) {
    if (slot < 0 || slot >= kGFXSamplerSlotCount)
        return;
    SamplerSlot& cached = mSamplers[slot];
    if (cached.mSamplerState == samplerState)
        return;
    // Both words are decoded and compared value by value, so a word that changes only the border
    // index from 0 to 1 costs one device call instead of six.
    const SamplerStateValues values = DeviceSamplerStates(parameterId, samplerState);
    const bool bKnown = cached.mSamplerState != kUnknownSamplerState;
    // With an unknown old word this is only a filler; bKnown then forces all six states out.
    const SamplerStateValues old = bKnown ? DeviceSamplerStates(parameterId, cached.mSamplerState) : values;
    const uint32_t sampler = DeviceSampler(slot);
    for (int32_t i = 0; i < kSamplerStateCount; ++i)
        if (!bKnown || values.mValues[i] != old.mValues[i])
            mpDevice->SetSamplerState(sampler, kSamplerStateTypes[i], values.mValues[i]);
    cached.mSamplerState = samplerState;
}

void GFXPlatformContext::SetShaderTexture(int32_t parameterId, d3d9::IDirect3DBaseTexture9* texture,
                                          uint32_t samplerState, bool bSRGB) {
    if (!mpBoundProgram || parameterId < 0 || parameterId >= kGFXParameterCount)
        return;
    const GFXPlatformProgram::Row& row = mpBoundProgram->mRows[parameterId];
    // Vertex sampler registers start at 0 in the program's row but at stage 16 in the cache. A
    // parameter read by both shaders is bound twice, once for each stage.
    if (row.mVertexCount > 0)
        BindStageTexture(int32_t(row.mVertexRegister + d3d9::kPixelSamplerCount), parameterId, texture, samplerState,
                         bSRGB);
    if (row.mPixelCount > 0)
        BindStageTexture(int32_t(row.mPixelRegister), parameterId, texture, samplerState, bSRGB);
}

void GFXPlatformContext::BindStageTexture(int32_t stage, int32_t parameterId, d3d9::IDirect3DBaseTexture9* texture,
                                          uint32_t samplerState, bool bSRGB) {
    if (stage < 0 || stage >= kGFXSamplerSlotCount)
        return;
    // Comes before the texture check, because the same texture may be bound again with a different
    // sampler word.
    SetSamplerState(stage, parameterId, samplerState);
    if (mSamplers[stage].mpTexture == texture)
        return;
    SetSamplerTexture(stage, texture);
    // The sRGB read is not part of the sampler word and has no cache entry; it is sent only with a
    // newly bound texture. Unbinding leaves it as it was.
    if (texture)
        mpDevice->SetSamplerState(DeviceSampler(stage), d3d9::D3DSAMP_SRGBTEXTURE, bSRGB ? 1u : 0u);
}

void GFXPlatformContext::UnbindAll() {
    for (int32_t slot = 0; slot < kGFXSamplerSlotCount; ++slot) {
        if (mSamplers[slot].mpTexture)
            mpDevice->SetTexture(DeviceSampler(slot), nullptr);
        // Forgets the sampler word along with the texture, though the device keeps its sampler
        // states. The next bind on this slot therefore sends all six again.
        mSamplers[slot] = SamplerSlot();
    }
    if (mpBoundVertexState) {
        mpDevice->SetIndices(nullptr);
        // mStreamsUsed is the widest state bound since the last unbind, not the current one: after
        // a state with three streams and then one with a single stream, all three are cleared. The
        // frequency goes back to 1 so that no instancing setting outlives the unbind.
        for (uint32_t stream = 0; stream < mStreamsUsed; ++stream) {
            mpDevice->SetStreamSource(stream, nullptr, 0, 0);
            mpDevice->SetStreamSourceFreq(stream, 1);
        }
    }
    mpBoundVertexState = nullptr;
    mStreamsUsed = 0;
}

void GFXPlatformContext::BindVertexState(const GFXPlatformVertexState& state) {
    mpDevice->SetVertexDeclaration(state.mpDeclaration);
    for (uint32_t stream = 0; stream < state.mStreamCount; ++stream) {
        const GFXPlatformBuffer* const buffer = state.mpStreams[stream];
        mpDevice->SetStreamSource(stream, buffer ? buffer->mpVertexBuffer : nullptr, 0, state.mStrides[stream]);
    }
    // For an instanced state the streams from 1 on advance once per instance. Stream 0 is left to
    // Draw, because its frequency carries the instance count of the single record.
    if (state.mbInstanced) {
        for (uint32_t stream = 1; stream < state.mStreamCount && state.mStreamCount > 1; ++stream)
            mpDevice->SetStreamSourceFreq(stream, d3d9::D3DSTREAMSOURCE_INSTANCEDATA | 1);
    } else {
        // Frequencies are device state that outlasts a vertex state, so a plain one must undo what
        // an instanced one may have left.
        for (uint32_t stream = 0; stream < state.mStreamCount; ++stream)
            mpDevice->SetStreamSourceFreq(stream, 1);
    }
    mpDevice->SetIndices(state.mpIndexBuffer ? state.mpIndexBuffer->mpIndexBuffer : nullptr);
    // Remembered by address: Draw skips the binding as long as records point at the same object.
    mpBoundVertexState = &state;
    mStreamsUsed = std::max(mStreamsUsed, state.mStreamCount);
}

d3d9::HRESULT GFXPlatformContext::Draw(const GFXPlatformDrawRecord& record) {
    const d3d9::D3DPRIMITIVETYPE type = DevicePrimitiveType(record.mPrimitiveType);
    if (type == 0 || !record.mpVertexState)
        return d3d9::D3DERR_INVALIDCALL;
    // Applied only after the checks above, so a refused record changes no device state.
    ApplyRenderStates(record.mRenderState);
    const GFXPlatformVertexState& state = *record.mpVertexState;
    if (&state != mpBoundVertexState)
        BindVertexState(state);
    if (state.mpIndexBuffer) {
        // Sent for every instanced draw, outside the cached binding, since two records may share a
        // vertex state and differ in their instance count.
        if (state.mbInstanced)
            mpDevice->SetStreamSourceFreq(0, d3d9::D3DSTREAMSOURCE_INDEXEDDATA | record.mInstanceCount);
        // The vertex range includes both ends: first 10 and last 13 give 4 vertices. Here mStart
        // is the first index; in the draw without indices below it is the first vertex.
        return mpDevice->DrawIndexedPrimitive(type, record.mBaseVertex, record.mFirstVertex,
                                              record.mLastVertex - record.mFirstVertex + 1, record.mStart,
                                              record.mPrimitiveCount);
    }
    return mpDevice->DrawPrimitive(type, record.mStart, record.mPrimitiveCount);
}

// ---- Frames and fences ------------------------------------------------------

void GFXPlatformContext::CreateFenceQueries() {
    Win32::ScopedLock lock(mFenceLock);
    for (FenceQuery& entry : mFences) {
        // A query that already exists is kept. One that cannot be made stays null, and PollFences
        // then takes its slot as answered at the first look.
        if (!entry.mpQuery && mpDevice->CreateQuery(d3d9::D3DQUERYTYPE_EVENT, &entry.mpQuery) != d3d9::D3D_OK)
            entry.mpQuery = nullptr;
        entry.mFence = 0;
    }
}

// Empties the whole ring. If fences were still pending, the last number issued is published as
// complete, so that threads in WaitForFence return: with 8 as the next fence, 7 becomes the
// completed one.
void GFXPlatformContext::ReleaseFenceQueries() {
    Win32::ScopedLock lock(mFenceLock);
    for (FenceQuery& entry : mFences) {
        if (entry.mpQuery)
            entry.mpQuery->Release();
        entry = FenceQuery();
    }
    // Nothing issued can be waited for any more.
    if (mQueriesPending > 0)
        mCompletedFence.store(mNextFence.load(std::memory_order_acquire) - 1, std::memory_order_release);
    // Both ends must restart together, because an empty ring is one whose head and tail agree with
    // nothing pending.
    mIssueHead = 0;
    mPollTail = 0;
    mQueriesPending = 0;
}

// Retires answered fences from the oldest on, as many as it can in one call, and stops at the
// first unanswered one unless the mode demands waiting.
void GFXPlatformContext::PollFences(PollMode mode, bool bFlush) {
    SpinWait wait(1, mpWaitObserver.load(std::memory_order_acquire));
    for (;;) {
        {
            // Held for one look only. The inner scope ends before the back-off, so other threads
            // can use the ring while this one waits.
            Win32::ScopedLock lock(mFenceLock);
            if (mQueriesPending == 0)
                return;
            FenceQuery& entry = mFences[mPollTail];
            // ePoll_WhenFull waits only with all four slots in flight (4 > 3). Once one is retired
            // it no longer blocks, and the next issue has a free slot.
            const bool bWait = mode == ePoll_All || (mode == ePoll_WhenFull && mQueriesPending > kGFXFenceCount - 1);
            d3d9::BOOL done = 0;
            // A waiting look flushes, as an event query still sitting in the command buffer would
            // never be answered.
            const d3d9::HRESULT result =
                entry.mpQuery ? entry.mpQuery->GetData(&done, sizeof(done), bWait || bFlush ? d3d9::D3DGETDATA_FLUSH : 0)
                              : d3d9::S_OK;
            // An error (a lost device) ends the wait as an answer would:
            // that frame's work is gone.
            if (result != d3d9::S_FALSE) {
                // Guards against an older answer lowering a number that has already been
                // published.
                if (entry.mFence > mCompletedFence.load(std::memory_order_relaxed))
                    mCompletedFence.store(entry.mFence, std::memory_order_release);
                --mQueriesPending;
                mPollTail = (mPollTail + 1) % kGFXFenceCount;
                continue;
            }
            if (!bWait)
                return;
        }
        wait.Backoff();
    }
}

void GFXPlatformContext::EndFrame() {
    // Device and cached pointers are cleared together, so the next frame's first SetProgram finds
    // nothing bound and sends its shaders anew.
    UnbindAll();
    mpBoundProgram = nullptr;
    mpBoundVertexShader = nullptr;
    mpBoundPixelShader = nullptr;
    mpDevice->SetVertexShader(nullptr);
    mpDevice->SetPixelShader(nullptr);
    // Makes room for the fence issued below. It runs before the lock is taken here, since its
    // back-off would otherwise keep other threads away from the ring.
    PollFences(ePoll_WhenFull, false);
    Win32::ScopedLock lock(mFenceLock);
    FenceQuery& entry = mFences[mIssueHead];
    // The number is drawn under the lock, so the ring holds fences in rising order and the oldest
    // is found at the tail.
    entry.mFence = mNextFence.fetch_add(1, std::memory_order_acq_rel);
    if (entry.mpQuery && entry.mpQuery->Issue(d3d9::D3DISSUE_END) != d3d9::D3D_OK) {
        // Nothing to wait for: the frame counts as done.
        mCompletedFence.store(entry.mFence, std::memory_order_release);
        // Head and pending count stay unchanged, so the next frame takes this same slot.
        return;
    }
    // A slot without a query is counted as well; the next poll retires it.
    ++mQueriesPending;
    mIssueHead = (mIssueHead + 1) % kGFXFenceCount;
}

uint32_t GFXPlatformContext::GetCompletedFence(bool bFlush) {
    PollFences(ePoll_Immediate, bFlush);
    return mCompletedFence.load(std::memory_order_acquire);
}

bool GFXPlatformContext::IsFenceComplete(uint32_t fence) {
    // Answers from the two counters alone where possible, without taking the fence lock. Fence 0
    // ends here.
    if (fence >= GetNextFence() || fence <= mCompletedFence.load(std::memory_order_acquire))
        return true;
    // One look without flush or waiting, so a false answer may turn true later with no further
    // call from this thread.
    PollFences(ePoll_Immediate, false);
    return fence <= mCompletedFence.load(std::memory_order_acquire);
}

void GFXPlatformContext::WaitForFence(uint32_t fence) {
    if (fence >= GetNextFence())
        return;
    SpinWait wait(1, mpWaitObserver.load(std::memory_order_acquire));
    for (;;) {
        // Polls in immediate mode because ePoll_All would wait for every pending fence, including
        // newer ones than asked for. The flush makes sure the query reaches the GPU.
        PollFences(ePoll_Immediate, true);
        if (fence <= mCompletedFence.load(std::memory_order_acquire))
            return;
        wait.Backoff();
    }
}

// Direct3D 9 refuses to reset a device while default-pool resources or queries exist, so this has
// to run before the reset and RecreateDeviceObjects after it.
void GFXPlatformContext::ReleaseDeviceObjects() {
    {
        Win32::ScopedLock lock(mLock);
        for (GFXPlatformBuffer* const buffer : mDynamicBuffers)
            ReleaseDeviceBuffer(*buffer);
    }
    // Waits with the buffer lock already released, so job threads are not held up by the GPU. The
    // ring is then empty when its queries go.
    PollFences(ePoll_All, true);
    ReleaseFenceQueries();
}

bool GFXPlatformContext::RecreateDeviceObjects() {
    uint32_t failures = 0;
    {
        Win32::ScopedLock lock(mLock);
        for (GFXPlatformBuffer* const buffer : mDynamicBuffers) {
            // System-memory buffers keep their memory across a reset.
            if (buffer->mBufferType == eGFXBuffer_SystemMemory || buffer->mpVertexBuffer || buffer->mpIndexBuffer)
                continue;
            // A failure is counted and the loop goes on, so the other buffers are still made.
            if (CreateDeviceBuffer(*buffer) != d3d9::D3D_OK)
                ++failures;
        }
    }
    CreateFenceQueries();
    // A reset device holds Direct3D's default states again.
    ResetRenderStateCache();
    for (const FenceQuery& entry : mFences)
        failures += entry.mpQuery ? 0 : 1;
    // True only when every buffer that needed one got its device object and all four fence slots
    // have a query.
    return failures == 0;
}
