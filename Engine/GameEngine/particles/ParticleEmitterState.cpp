/*
 * Gives ParticleEmitterState its pooled allocation, its fade factors and the atomic count whose
 * return to zero sends a block back through FreePoolOrHeapBlock.
 */
#include "GameEngine/particles/ParticleEmitterState.h"

#include "GameEngine/core/BlockPool.h"
#include "GameEngine/core/EngineHeap.h"

#include <algorithm>
#include <new>

namespace {

constexpr const char* kPoolName = "ParticleEmitterState";

BlockPool* StatePool() {
    static BlockPool* const pool = BlockPool::FindByName(kPoolName);
    return pool;
}

} // namespace

static_assert(sizeof(ParticleEmitterState) == kParticleEmitterStateBlockSize);

Ptr<ParticleEmitterState> ParticleEmitterState::Create() { return Ptr<ParticleEmitterState>(new ParticleEmitterState()); }

void ParticleEmitterState::SetFadeNear(float start, float end) {
    mFadeNearStart = start;
    mFadeNearEnd = end;
    // Start 5 and end 3 give 1 / 2 = 0.5; an empty or inverted span counts as 0.001 and gives
    // 1000, never a division by zero.
    mNearFadeFactor = 1.0f / std::max(start - end, kMinFadeSpan);
}

void ParticleEmitterState::SetFadeFar(float start, float end) {
    mFadeFarStart = start;
    mFadeFarEnd = end;
    mFarFadeFactor = 1.0f / std::max(end - start, kMinFadeSpan);
}

void* ParticleEmitterState::operator new(size_t size) noexcept {
    return AllocPoolOrHeapBlock(StatePool(), size, kPoolName, eSceneAlloc);
}

void ParticleEmitterState::operator delete(void* block) noexcept { FreePoolOrHeapBlock(StatePool(), block); }

void PtrModifyRefCount(ParticleEmitterState* state, int32_t delta) {
    // fetch_add returns the count from before the change, so delta is added again to get the new
    // one: an old 1 with delta -1 gives 0. Just one thread can see that 0, and acquire-release
    // ordering lets it see the other threads' earlier writes before it deletes.
    if (state->mRefCount.fetch_add(delta, std::memory_order_acq_rel) + delta == 0)
        delete state;
}
