/*
 * Holds a zeroed, aligned block of samples, blends between neighbours on lookup and moves the
 * block through a stream. Pointer and count form one state: either both describe a block or the
 * table is null and zero. Resizing and clearing keep that pair in step, and copying and reading
 * build on them.
 */
#include "GameEngine/particles/ParticlePropertySamples.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>

// The members' default initialisers have already made the table empty, which the assignment relies
// on when it clears it.
ParticlePropertySamples::ParticlePropertySamples(const ParticlePropertySamples& other) { *this = other; }

ParticlePropertySamples& ParticlePropertySamples::operator=(const ParticlePropertySamples& other) {
    // Without the self check, Resize would free the very samples about to be copied.
    if (this != &other && Resize(other.mSampleCount) && mSampleCount > 0)
        std::memcpy(mpSamples, other.mpSamples, size_t(mSampleCount) * kSampleBytes);
    return *this;
}

void ParticlePropertySamples::Clear() {
    if (mpSamples)
        EngineHeap::Free(mpSamples);
    mpSamples = nullptr;
    mSampleCount = 0;
}

bool ParticlePropertySamples::Resize(int32_t count) {
    // Clearing first is what leaves the table empty on every failure below. Pointers taken from
    // GetSamples before the call are no longer valid.
    Clear();
    if (count < 0 || count > kMaxSampleCount)
        return false;
    if (count == 0)
        return true;
    // Cannot wrap: the largest count, 89478485, times 48 bytes is 4294967280, just under the
    // 32-bit limit.
    const uint32_t bytes = uint32_t(count) * kSampleBytes;
    void* const block = EngineHeap::Alloc(bytes, kAlignment);
    if (!block)
        return false;
    std::memset(block, 0, bytes);
    mpSamples = static_cast<ParticlePropertySample*>(block);
    mSampleCount = count;
    return true;
}

void ParticlePropertySamples::Sample(ParticlePropertySample& out, float t) const {
    if (mSampleCount <= 0) {
        std::fill(std::begin(out.mValues), std::end(out.mValues), 0.0f);
        return;
    }
    // Also a NaN position reads sample 0.
    if (!(t >= 0.0f))
        t = 0.0f;
    const float whole = std::floor(t);
    const int32_t last = mSampleCount - 1;
    // At or past the last sample nothing follows it. Compared as floats: a
    // huge t does not fit an int, and an infinite one has no fraction.
    if (whole >= float(last)) {
        out = mpSamples[last];
        return;
    }
    // The index is below the last one here, so a following sample exists. With three samples and t
    // 1.25, samples 1 and 2 are blended by 0.25: values 10 and 20 give 12.5.
    const int32_t i = int32_t(whole);
    const float f = t - whole;
    const ParticlePropertySample& a = mpSamples[i];
    const ParticlePropertySample& b = mpSamples[i + 1];
    for (int32_t k = 0; k < ParticlePropertySample::kFloatCount; ++k)
        out.mValues[k] = a.mValues[k] + (b.mValues[k] - a.mValues[k]) * f;
}

int32_t ParticlePropertySamples::MetaOperation_Serialize(void* object, MetaClassDescription* description,
                                                         MetaMemberDescription* member, void* userData) {
    auto& table = *static_cast<ParticlePropertySamples*>(object);
    auto& stream = *static_cast<MetaStream*>(userData);
    if (stream.IsReading()) {
        // Whatever the stream says, no samples of an earlier table survive.
        table.Clear();
    }
    const int32_t result = ::MetaOperation_Serialize(object, description, member, userData);
    if (result != eMetaOp_Succeed || stream.HasError()) {
        // A read that failed may have set a count with no block behind it; clearing restores the
        // pair.
        table.Clear();
        return eMetaOp_Fail;
    }
    if (stream.IsWriting()) {
        if (table.mSampleCount > 0)
            stream.serialize_bytes(table.mpSamples, uint32_t(table.mSampleCount) * kSampleBytes);
        return stream.HasError() ? eMetaOp_Fail : eMetaOp_Succeed;
    }
    if (!stream.IsReading())
        return eMetaOp_Succeed;
    // The member read set the count alone; the samples are not there yet.
    const int32_t count = table.mSampleCount;
    // Zeroed before the checks, so each refusal below returns an empty table.
    table.mSampleCount = 0;
    if (count < 0)
        return stream.RefuseRead("particle samples", "count %d is negative", count);
    if (count > kMaxSampleCount)
        return stream.RefuseRead("particle samples", "count %d is above %d", count, kMaxSampleCount);
    // Checked before allocating, so that a false count does not claim memory: 1000 samples need
    // 48000 bytes left in the stream.
    if (!stream.RecordsFit(uint64_t(count), kSampleBytes))
        return stream.RefuseRead("particle samples", "%d samples do not fit what is left", count);
    if (!table.Resize(count))
        return stream.RefuseRead("particle samples", "no memory for %d samples", count);
    if (count > 0)
        stream.serialize_bytes(table.mpSamples, uint32_t(count) * kSampleBytes);
    if (stream.HasError()) {
        // The block may be only partly filled, so it is dropped whole.
        table.Clear();
        return eMetaOp_Fail;
    }
    return eMetaOp_Succeed;
}

// Only the count is described; the samples follow as raw bytes through the installed operation. As
// a member, this function may take the offset of the private count.
void ParticlePropertySamples::BuildMetaClassDescription(MetaClassDescription& description) {
    static MetaMemberDescription members[1];
    static MetaOperationDescription operations[1]{};
    const ContainerMeta::MemberLayout layout[] = {
        {"mSampleCount", uint32_t(offsetof(ParticlePropertySamples, mSampleCount)), 0,
         GetMetaClassDescription<int32_t>()},
    };
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
    ContainerMeta::Install(description, operations[0], eMetaOpSerialize, &ParticlePropertySamples::MetaOperation_Serialize);
}
