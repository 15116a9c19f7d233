#pragma once

// A table of equally spaced samples of particle properties, twelve floats
// each, that particle buckets read at a fractional position (a particle's
// age scaled to the table, say). Stored as its sample count and then the
// samples as one raw block. A table that could not be had (a negative or
// too large count, no memory) is empty. Not thread-safe; owned by one
// bucket or resource at a time.

#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/TypeName.h"

#include <cstdint>

struct ParticlePropertySample {
    static constexpr int32_t kFloatCount = 12;

    float mValues[kFloatCount];
};
static_assert(sizeof(ParticlePropertySample) == 48);

class ParticlePropertySamples {
public:
    static constexpr uint32_t kSampleBytes = uint32_t(sizeof(ParticlePropertySample));
    static constexpr uint32_t kAlignment = 32;
    // The table's byte size must fit 32 bits.
    static constexpr int32_t kMaxSampleCount = int32_t(0xFFFFFFFFu / kSampleBytes);

    ParticlePropertySamples() = default;
    ~ParticlePropertySamples() { Clear(); }
    // A copy that cannot get its memory is empty.
    ParticlePropertySamples(const ParticlePropertySamples& other);
    ParticlePropertySamples& operator=(const ParticlePropertySamples& other);

    void Clear();
    // Replaces the samples with `count` zeroed ones. False, leaving the table
    // empty, for a negative count, one above kMaxSampleCount or no memory.
    bool Resize(int32_t count);

    int32_t GetSampleCount() const { return mSampleCount; }
    ParticlePropertySample* GetSamples() { return mpSamples; }
    const ParticlePropertySample* GetSamples() const { return mpSamples; }

    // The samples around position t blended linearly, each float on its own;
    // t below 0 reads sample 0 and t past the end the last sample. An empty
    // table gives zeros.
    void Sample(ParticlePropertySample& out, float t) const;

    // The count, then the samples' bytes. A read refuses a negative count,
    // one above kMaxSampleCount or one whose samples the stream cannot hold,
    // and reads no samples into a table that could not be had.
    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* description,
                                           MetaMemberDescription* member, void* userData);
    static void BuildMetaClassDescription(MetaClassDescription& description);

private:
    ParticlePropertySample* mpSamples = nullptr;
    int32_t mSampleCount = 0;
};

ENGINE_CLASS_TYPE_NAME(ParticlePropertySamples);
