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

// A sample table written from the stored layout, without the engine: the
// count, then each sample's twelve floats as raw bytes, 48 a sample, no
// block. Float k of sample i is 10 i + k.
inline float StoredValue(int32_t sample, int32_t k) {
    return float(10 * sample + k);
}

inline Bytes WriteStoredTable(int32_t count) {
    MetaStreamTest::ByteWriter body;
    body.I32(count);
    for (int32_t i = 0; i < count; ++i)
        for (int32_t k = 0; k < 12; ++k)
            body.F32(StoredValue(i, k));
    return MetaStreamTest::MakeVersion5(body.bytes);
}

// The counts of the stored tables: none, one, three.
inline std::vector<int32_t> StoredCounts() {
    return {0, 1, 3};
}

inline std::vector<Bytes> MakeSeeds() {
    return MetaStreamTest::WriteEach(StoredCounts(), WriteStoredTable);
}

} // namespace ParticleSamplesFuzz
