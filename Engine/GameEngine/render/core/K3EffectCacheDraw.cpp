// The effect cache's render-thread side: draws with a program's pass, the
// vertex declarations of layout and program pairs, and trimming.

#include "GameEngine/render/core/K3EffectCache.h"

#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/render/core/GFXPlatformContext.h"
#include "GameEngine/render/core/K3MeshVertexState.h"
#include "GameEngine/render/core/RenderInst.h"

#include <algorithm>

namespace {

// Mixes the low 32 bits of the layout's address with the low 32 bits of the key: address bits
// 0x1000 and key 0x5 give 0x1005. Different pairs can share a hash, which is why GetVertexInput
// also compares the whole layout and key.
uint32_t VertexInputHash(const K3MeshVertexState* layout, uint64_t key) {
    return uint32_t(reinterpret_cast<uintptr_t>(layout)) ^ uint32_t(key);
}

} // namespace

// Checks the item, applies the parameters, merges the render state, finds the vertex declaration
// and draws. The early refusals leave the draw state untouched, but a missing declaration is
// noticed only after the binder and state.mRenderState have changed.
bool K3EffectCache::DrawWithProgram(const K3EffectDrawItem& item, K3EffectDrawState& state) {
    const K3EffectProgram* const program = item.mpProgram;
    if (!program || !item.mpVertexLayout || !state.mpContext || !state.mpBinder ||
        item.mPassIndex >= program->mPassCount || program->mState.load(std::memory_order_acquire) < eProgramState_Known)
        return false;
    const K3EffectPass& pass = program->mpPasses[item.mPassIndex];
    // ReleaseDeviceObjects clears this pointer, so a program that passes the state check can still
    // have nothing to draw with.
    if (!pass.mpDeviceProgram)
        return false;
    // One slot past the limit tells a list that is too long.
    const K3EffectParameterGroup* groups[kMaxDrawGroups + 1];
    const uint32_t groupCount =
        item.mpParameterGroups ? item.mpParameterGroups->GetGroups(groups, kMaxDrawGroups + 1) : 0;
    if (groupCount > kMaxDrawGroups)
        return false;
    // Binding another program resets the bindings and takes the program's
    // sampler overrides.
    EffectProgramParameters parameters;
    parameters.mpProgram = pass.mpDeviceProgram;
    std::copy_n(pass.mParameterSet, 3, parameters.mNeeded.mWords);
    parameters.mpSamplerOverrides = program->mpSamplerOverrides;
    parameters.mSamplerOverrideCount = program->mSamplerOverrideCount;
    ApplyEffectParameters(*state.mpBinder, parameters, groups, groupCount, state.mFrame, state.mpTargets);

    K3RenderStateBlock passValues;
    K3RenderStateBlock passMask;
    std::copy_n(pass.mStateValues, K3RenderStateBlock::kWordCount, passValues.mData);
    std::copy_n(pass.mStateMask, K3RenderStateBlock::kWordCount, passMask.mData);
    state.mRenderState = K3RenderStateBlock::Merge(item.mRenderState, passValues, passMask);
    item.mpVertexLayout->SetLastUsedFence(state.mFence);
    // Works on a copy, so this draw's render and vertex states are not written back into the item.
    GFXPlatformDrawRecord record = item.mDraw;
    record.mRenderState = state.mRenderState;
    record.mpVertexState = GetVertexInput(item.mpVertexLayout, pass.mpDeviceProgram, state.mFence);
    if (!record.mpVertexState)
        return false;
    state.mpContext->Draw(record);
    return true;
}

// The list is sorted by hash: a binary search finds the first candidate and the loop walks the run
// of equal hashes. A miss creates the declaration under the same lock, which keeps `at` valid and
// stops two threads from adding the same pair twice. A failed creation is not stored, so the next
// call tries again.
GFXPlatformVertexState* K3EffectCache::GetVertexInput(const K3MeshVertexState* layout,
                                                      const GFXPlatformProgram* program, uint32_t fence) {
    const uint64_t key = program->mVertexInputMask;
    const uint32_t hash = VertexInputHash(layout, key);
    const auto before = [](const K3EffectCacheVertexState& entry, uint32_t value) { return entry.mHash < value; };
    Win32::ScopedLock lock(mVertexInputLock);
    const auto at = std::lower_bound(mVertexInputs.begin(), mVertexInputs.end(), hash, before);
    for (auto entry = at; entry != mVertexInputs.end() && entry->mHash == hash; ++entry) {
        if (entry->mpLayout == layout && entry->mInputKey == key) {
            entry->mLastUsedFence = fence;
            return entry->mpDeclaration;
        }
    }
    GFXPlatformContext* const context = GetGFXPlatformContext();
    GFXPlatformVertexStateDesc desc;
    layout->BuildPlatformDesc(desc, key);
    GFXPlatformVertexState* const declaration = context ? context->CreateVertexState(desc) : nullptr;
    if (!declaration)
        return nullptr;
    // Inserting at the lower bound keeps the hashes ascending, which the binary search depends on.
    mVertexInputs.insert(at, {key, layout, declaration, fence, hash});
    return declaration;
}

// Entries are matched by the layout's address, so one left behind could be taken for a new layout
// that lands at the same address.
void K3EffectCache::DropVertexInputs(const K3MeshVertexState* layout) {
    GFXPlatformContext* const context = GetGFXPlatformContext();
    Win32::ScopedLock lock(mVertexInputLock);
    std::erase_if(mVertexInputs, [&](const K3EffectCacheVertexState& entry) {
        if (entry.mpLayout != layout)
            return false;
        if (context)
            context->ReleaseVertexState(entry.mpDeclaration);
        return true;
    });
}

// Gives up one use for each shader slot filled in the program's passes, so a call must match one
// earlier taking of those uses. It takes mProgramLock itself when a shader's last use goes.
void K3EffectCache::ReleaseDeviceObjects(K3EffectProgram* program) {
    GFXPlatformContext* const context = GetGFXPlatformContext();
    for (uint32_t i = 0; i < program->mPassCount; ++i) {
        K3EffectPass& pass = program->mpPasses[i];
        if (context && pass.mpDeviceProgram)
            context->ReleaseProgram(pass.mpDeviceProgram);
        pass.mpDeviceProgram = nullptr;
        for (K3EffectShader* const shader : {pass.mpVertexShader, pass.mpPixelShader}) {
            // fetch_sub answers the count before the drop. With two uses left, the first release
            // sees 2 and moves on; the second sees 1 and frees the device shader.
            if (!shader || shader->mUseCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
                continue;
            Win32::ScopedLock lock(mProgramLock);
            if (context && shader->mpDeviceShader)
                context->ReleaseShader(shader->mpDeviceShader);
            shader->mpDeviceShader = nullptr;
        }
    }
}

// Works in three steps: take old programs off the ready list under the lock, release their device
// objects outside that scope, then lock again to file them as known. Vertex declarations follow
// under their own lock, a batch per call.
void K3EffectCache::Trim(int32_t oldestNeededFrame, uint32_t completedFence) {
    K3EffectProgram* taken[kTrimProgramLimit];
    uint32_t takenCount = 0;
    {
        Win32::ScopedLock lock(mProgramLock);
        LinkedList<K3EffectProgram>& ready = mPrograms[eProgramState_Ready];
        while (takenCount < kTrimProgramLimit) {
            K3EffectProgram* const program = ready.GetHead();
            // The first test guarantees a positive difference in the second. The walk ends at the
            // first head that is too recent, so programs behind it are not looked at.
            if (!program || program->mLastUsedFrame >= oldestNeededFrame ||
                oldestNeededFrame - program->mLastUsedFrame < kTrimAgeFrames)
                break;
            ready.Remove(program);
            program->mState.store(eProgramState_None, std::memory_order_relaxed);
            taken[takenCount++] = program;
        }
    }
    for (uint32_t i = 0; i < takenCount; ++i)
        ReleaseDeviceObjects(taken[i]);
    if (takenCount > 0) {
        Win32::ScopedLock lock(mProgramLock);
        for (uint32_t i = 0; i < takenCount; ++i)
            MoveProgram(taken[i], eProgramState_Known);
    }

    Win32::ScopedLock lock(mVertexInputLock);
    if (mVertexInputs.size() < kVertexInputTrimThreshold)
        return;
    GFXPlatformContext* const context = GetGFXPlatformContext();
    uint32_t cursor = mVertexInputCursor;
    for (uint32_t examined = 0; examined < kVertexInputTrimBatch && !mVertexInputs.empty(); ++examined) {
        if (cursor >= mVertexInputs.size())
            cursor = 0;
        const K3EffectCacheVertexState& entry = mVertexInputs[cursor];
        // The clamp gives an entry used after the completed fence an age of 0: with 100 completed
        // and a last use at 130, 100 - 100 = 0 instead of a wrapped value.
        if (completedFence - std::min(entry.mLastUsedFence, completedFence) >= kVertexInputIdleFences) {
            if (context)
                context->ReleaseVertexState(entry.mpDeclaration);
            // The next entry slides into this position, so the cursor advances only when an entry
            // is kept.
            mVertexInputs.erase(mVertexInputs.begin() + cursor);
        } else {
            ++cursor;
        }
    }
    // The next call resumes here; if the list has shrunk meanwhile, the bounds test in the loop
    // starts again from 0.
    mVertexInputCursor = cursor;
}

