#pragma once

// What the particle-samples fuzzer does with one input, shared with the test
// that replays its saved inputs: the bytes are a meta stream holding one
// sample table, read into a table that held samples before. Bytes that do
// not open as a stream are left alone. A refused read
// leaves the table empty; a read that succeeds holds a count within the
// limit, samples at every position without reading outside the table, and
// writes bytes that read back to the same bytes.

#include "../metastream/MetaStreamTestSupport.h"

#include "GameEngine/particles/ParticlePropertySamples.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ParticleSamplesFuzz {

using MetaStreamTest::Bytes;

// False when a read breaks the rules above.
inline bool ReadParticleSamplesInput(const uint8_t* bytes, size_t size) {
    const Bytes file(bytes, bytes + size);
    ParticlePropertySamples table;
    if (!table.Resize(2))
        return false;
    MetaStream_Binary stream;
    // Bytes that are no stream reach no table.
    if (!stream.Open(MetaStreamTest::StreamOf(file), MetaStream::eMetaStream_Read))
        return true;
    const int32_t result = MetaSerializeFull(&stream, &table, GetMetaClassDescription<ParticlePropertySamples>());
    stream.Close();
    if (result != eMetaOp_Succeed)
        return table.GetSampleCount() == 0 && table.GetSamples() == nullptr;
    const int32_t count = table.GetSampleCount();
    if (count < 0 || count > ParticlePropertySamples::kMaxSampleCount || (count > 0) != (table.GetSamples() != nullptr))
        return false;
    ParticlePropertySample out;
    for (const float t : {-1.0f, 0.0f, 0.5f, float(count) - 0.5f, float(count), 1e30f})
        table.Sample(out, t);
    const Bytes written = MetaStreamTest::WriteObject(table);
    if (written.empty())
        return false;
    ParticlePropertySamples again;
    if (MetaStreamTest::ReadObject(written, again) != eMetaOp_Succeed || again.GetSampleCount() != count)
        return false;
    return MetaStreamTest::WriteObject(again) == written;
}

// Tables the engine writes: an empty one and one of three samples.
inline std::vector<Bytes> MakeSeeds() {
    std::vector<Bytes> seeds;
    ParticlePropertySamples table;
    seeds.push_back(MetaStreamTest::WriteObject(table));
    table.Resize(3);
    for (int32_t i = 0; i < 3; ++i)
        for (int32_t k = 0; k < ParticlePropertySample::kFloatCount; ++k)
            table.GetSamples()[i].mValues[k] = float(i * 10 + k);
    seeds.push_back(MetaStreamTest::WriteObject(table));
    return seeds;
}

} // namespace ParticleSamplesFuzz
