/*
 * Turns the bits of one vertex key into floats, written at a byte stride. ForEachVertex reads the
 * key header, then alternates between a run's header and the codes of that run's vertices, which
 * the decoder's callback reads from the same buffer. The callbacks keep the running state
 * (previous position, angles or last source) outside the runs, so it lasts for the whole key. The
 * bits have no markers to realign on, so every read must take place in stream order and at the
 * exact width.
 */
#include "GameEngine/animation/values/compressed/VertexKeyDecoders.h"

#include "GameEngine/animation/values/compressed/BitBuffer.h"
#include "GameEngine/animation/values/compressed/KeyQuantization.h"
#include "GameEngine/core/Vector.h"

#include <cmath>
#include <cstring>

// File-local, named so that no other file's helpers meet them in a batch.
namespace VertexKeyDecoding {

constexpr uint32_t kRangeBitsField = 4;
constexpr uint32_t kWidthBitsField = 3;
constexpr uint32_t kCountBitsField = 4;

// mWidthBits holds the size of each run's width field, not a code width: a value of 4 makes
// ReadRun take a 4-bit field, which may then give a width from 0 to 15. With two components the
// third entry stays 0.
struct KeyHeader {
    uint32_t mRangeBits = 0;
    uint32_t mWidthBits[3] = {};
    uint32_t mCountBits = 0;
    float mMin = 0.0f;
    float mMax = 0.0f;
};

struct Run {
    float mRange = 0.0f;
    uint32_t mWidths[3] = {};
    uint32_t mCount = 0;
};

KeyHeader ReadKeyHeader(BitBuffer& buffer, uint32_t components) {
    KeyHeader header;
    header.mRangeBits = buffer.ReadBits(kRangeBitsField);
    for (uint32_t c = 0; c < components; ++c)
        header.mWidthBits[c] = buffer.ReadBits(kWidthBitsField);
    header.mCountBits = buffer.ReadBits(kCountBitsField);
    header.mMin = buffer.ReadFloat();
    header.mMax = buffer.ReadFloat();
    return header;
}

// One run, its count clamped to the vertices left.
Run ReadRun(BitBuffer& buffer, const KeyHeader& header, uint32_t components, uint32_t left) {
    Run run;
    if (buffer.ReadBits(1) != 0)
        run.mRange = DequantizeRange(buffer.ReadBits(header.mRangeBits), header.mRangeBits, header.mMin, header.mMax);
    else
        run.mRange = buffer.ReadFloat();
    for (uint32_t c = 0; c < components; ++c)
        run.mWidths[c] = buffer.ReadBits(header.mWidthBits[c]);
    run.mCount = buffer.ReadBits(header.mCountBits);
    // With 10 vertices left, a stored count of 15 becomes 10, which keeps the writes inside the
    // output. An empty run before the end is let through, and the loop simply reads the next one.
    // Past the end the bits read as 0, so without the second test the count would stay 0 and
    // ForEachVertex would never finish.
    if (run.mCount > left || (run.mCount == 0 && buffer.GetPosition() >= buffer.GetSize()))
        run.mCount = left;
    return run;
}

// Reads the key header and its runs, calling vertex(index, run) once for
// every vertex in order.
template <class Vertex>
void ForEachVertex(BitBuffer& buffer, uint32_t components, uint32_t count, Vertex vertex) {
    const KeyHeader header = ReadKeyHeader(buffer, components);
    uint32_t index = 0;
    while (index < count) {
        const Run run = ReadRun(buffer, header, components, count - index);
        // The callback must consume its vertex's bits and no others, since the next run's header
        // starts right behind them.
        for (uint32_t i = 0; i < run.mCount; ++i, ++index)
            vertex(index, run);
    }
}

Vector3 ReadDelta(BitBuffer& buffer, const Run& run) {
    Vector3 delta;
    // Three separate statements fix the read order as x, y, z; as constructor arguments the reads
    // would have no specified order.
    delta.x = DequantizeSymmetric(buffer.ReadBits(run.mWidths[0]), run.mWidths[0], run.mRange);
    delta.y = DequantizeSymmetric(buffer.ReadBits(run.mWidths[1]), run.mWidths[1], run.mRange);
    delta.z = DequantizeSymmetric(buffer.ReadBits(run.mWidths[2]), run.mWidths[2], run.mRange);
    return delta;
}

Vector3 Load(const uint8_t* at) {
    Vector3 v;
    // The address comes from a byte stride and need not be aligned for floats, so the bytes are
    // copied rather than read through a Vector3 pointer.
    std::memcpy(&v, at, sizeof(Vector3));
    return v;
}

void Store(uint8_t* at, const Vector3& v) {
    std::memcpy(at, &v, sizeof(Vector3));
}

Vector3 SphericalToUnitVector(float theta, float phi) {
    // phi is measured from +z, so both angles at 0 give (0, 0, 1). The result has unit length by
    // construction and needs no normalising.
    const float sinPhi = std::sin(phi);
    return Vector3(std::cos(theta) * sinPhi, std::sin(theta) * sinPhi, std::cos(phi));
}

} // namespace VertexKeyDecoding

using namespace VertexKeyDecoding;

// Load and Store copy sizeof(Vector3) bytes, so padding would make them reach beyond a vertex's
// three floats.
static_assert(sizeof(Vector3) == 12);

void DecodeVertexPositions(uint8_t* out, uint32_t count, uint32_t outStride, BitBuffer& buffer) {
    Vector3 previous(0.0f, 0.0f, 0.0f);
    ForEachVertex(buffer, 3, count, [&](uint32_t index, const Run& run) {
        if (buffer.ReadBits(1) == 0)
            previous = previous + ReadDelta(buffer, run);
        Store(out + size_t(index) * outStride, previous);
    });
}

void DecodeVertexNormals(uint8_t* out, uint32_t count, uint32_t outStride, BitBuffer& buffer) {
    float theta = 0.0f;
    float phi = 0.0f;
    ForEachVertex(buffer, 2, count, [&](uint32_t index, const Run& run) {
        theta += DequantizeSymmetric(buffer.ReadBits(run.mWidths[0]), run.mWidths[0], run.mRange);
        phi += DequantizeSymmetric(buffer.ReadBits(run.mWidths[1]), run.mWidths[1], run.mRange);
        Store(out + size_t(index) * outStride, SphericalToUnitVector(theta, phi));
    });
}

void DecodeVertexPositionDeltas(uint8_t* out, const uint8_t* source, uint32_t count, uint32_t outStride,
                                uint32_t sourceStride, BitBuffer& buffer) {
    Vector3 lastSource(0.0f, 0.0f, 0.0f);
    Vector3 lastResult(0.0f, 0.0f, 0.0f);
    ForEachVertex(buffer, 3, count, [&](uint32_t index, const Run& run) {
        const Vector3 from = Load(source + size_t(index) * sourceStride);
        const Vector3 apart = from - lastSource;
        // The comparison is with the last decoded vertex, not the one just before. After decoding
        // a source at x = 1, one at 1.00006 repeats the result, but 1.00012 is decoded (1.44e-8).
        // Leading vertices this close to the origin match the initial state and give (0, 0, 0).
        // The test decides whether bits are read, so changing it or the source values misaligns
        // the rest of the key.
        if (apart.x * apart.x + apart.y * apart.y + apart.z * apart.z >= 1e-8f) {
            lastSource = from;
            lastResult = from + ReadDelta(buffer, run);
        }
        Store(out + size_t(index) * outStride, lastResult);
    });
}

void DecodeVertexNormalDeltas(uint8_t* out, const uint8_t* source, uint32_t count, uint32_t outStride,
                              uint32_t sourceStride, BitBuffer& buffer) {
    ForEachVertex(buffer, 3, count, [&](uint32_t index, const Run& run) {
        Vector3 v = Load(source + size_t(index) * sourceStride) + ReadDelta(buffer, run);
        const float lengthSquared = v.x * v.x + v.y * v.y + v.z * v.z;
        // Dividing by a length near zero would blow the vector up or give NaN.
        if (lengthSquared >= 1e-20f) {
            const float length = std::sqrt(lengthSquared);
            v = Vector3(v.x / length, v.y / length, v.z / length);
        }
        Store(out + size_t(index) * outStride, v);
    });
}
