#pragma once

// A draw as the device holds it (stream bytes, where the declaration puts
// each element, indices, shaders and constants) turned into raster
// primitives through the shaders' records (ShaderRecord.h).
//
// - A pre-transformed layout needs no vertex shader; any other needs a
//   vertex shader whose record names the transform.
// - A pixel shader must carry a record; with no pixel shader bound the
//   colour is the texture (when one is bound) times the vertex colour.
// - A layout without a colour gives white; without texture coordinates, 0.
//   A colour is a device colour word or four normalised bytes.
// - A pixel record naming a lights block lights each vertex by it, at the
//   vertex's world position; the colour between vertices is interpolated.
// - A particle vertex record places each vertex at its quad corner around
//   the particle's centre, facing the camera.
// - An instanced draw repeats its vertices once per instance; the streams
//   marked per instance are read at the instance's number instead.
// A draw that cannot be placed this way (no record, a refused record, a
// read past a buffer or the constants) is outlined instead: the bounding
// rectangle of its positions when they are screen positions, else the
// viewport it draws into.

#include "Platform/d3d9/D3D9.h"
#include "Platform/d3d9/Raster.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace d3d9 {

// The most primitives one draw may ask for (the usual device limit).
constexpr uint32_t kMaxDrawPrimitives = 0xFFFFF;

struct VertexLayout {
    // Stream 0's stride; the other streams' are in StreamDraw::mOtherStreams.
    uint32_t mStride = 0;
    // The stream each element is read from (a skinned mesh reads its
    // positions from a buffer of their own).
    uint32_t mPositionStream = 0;
    uint32_t mColourStream = 0;
    uint32_t mTexCoordStream = 0;
    uint32_t mCornerMatrixStream = 0;
    uint32_t mPositionOffset = 0;
    // Floats of the position: 2 (z 0, w 1), 3 (w 1) or 4. Pre-transformed
    // positions are four floats: x, y, z, 1/w.
    uint32_t mPositionFloats = 3;
    bool mbPreTransformed = false;
    // A device colour word (alpha, red, green, blue from the top byte down),
    // or with mbColourBytes four bytes red, green, blue, alpha.
    std::optional<uint32_t> mColourOffset;
    bool mbColourBytes = false;
    // Two floats.
    std::optional<uint32_t> mTexCoordOffset;
    // Four floats: a particle's 2 x 2 corner matrix, row by row (the
    // tangent element when it is four floats).
    std::optional<uint32_t> mCornerMatrixOffset;
};

// The bytes of a stream from its offset, and its stride.
struct VertexStream {
    std::span<const uint8_t> mBytes;
    uint32_t mStride = 0;
};

// Streams an element may be read from.
constexpr uint32_t kDrawStreams = kMaxStreams;

struct StreamDraw {
    PrimitiveKind mKind = PrimitiveKind::TriangleList;
    uint32_t mPrimitiveCount = 0;
    // Stream 0's bytes from its offset.
    std::span<const uint8_t> mVertices;
    // Streams 1 and up, for the elements the layout puts there.
    std::array<VertexStream, kDrawStreams - 1> mOtherStreams;
    // Times the vertices are drawn, and the streams read per instance.
    uint32_t mInstanceCount = 1;
    std::array<bool, kDrawStreams> mbInstanceStream{};
    VertexLayout mLayout;
    // Not indexed: the first vertex. Indexed: added to every index.
    int64_t mFirstVertex = 0;
    // The whole index buffer; empty when the draw is not indexed.
    std::span<const uint8_t> mIndices;
    uint32_t mIndexBytes = 2; // 2 or 4
    uint32_t mStartIndex = 0;
    std::span<const uint8_t> mVertexShader;
    std::span<const uint8_t> mPixelShader;
    // Four floats a register, from register 0.
    std::span<const float> mVertexConstants;
    std::span<const float> mPixelConstants;
};

struct PlacedDraw {
    RasterPrimitives mPrimitives;
    bool mbTextured = false;
};

// The primitives, or nothing with the reason in `reason`.
std::optional<PlacedDraw> PlaceDraw(const StreamDraw& draw, std::string& reason);

struct DrawOutcome {
    bool mbPlaced = false;
    std::string mReason; // why it was outlined
};

// Draws what PlaceDraw makes with `state` (its texture only where the pixel
// side reads one), or the outline.
DrawOutcome DrawStream(RasterTarget& target, const RasterState& state, const StreamDraw& draw);

} // namespace d3d9
