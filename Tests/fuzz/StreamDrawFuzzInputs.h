#pragma once

// What the stream-draw fuzzer does with one input, shared with the
// regression test that replays its saved inputs. The input is a header, then
// the pieces of one draw in this order: vertex shader bytes, pixel shader
// bytes, vertex constants, pixel constants, index bytes; the rest is the
// vertex stream.
//   byte 0      primitive kind (mod 6)
//   byte 1      bit 0 indexed, 1 four-byte indices, 2 screen positions,
//               3 a colour, 4 texture coordinates, 5-6 culling (mod 3),
//               7 a texture bound
//   byte 2      bits 0-1 blending (mod 3), 2-3 depth test (mod 3), 4 depth
//               write, 5 bilinear, 6 clamp, 7 scissor on
//   byte 3      position floats (2 + value mod 3); bit 4 stream 0 read per
//               instance; bits 5-7 instances less one. A particle record
//               reads its corner matrix 16 bytes after the position.
//   4 to 7      primitive count (beyond kMaxDrawPrimitives as given, else
//               mod 4096 so a run stays short)
//   byte 8-11   stride, position, colour and texture coordinate offsets
//   12 to 15    first vertex (signed), 16 to 19 start index
//   byte 20-24  sizes of the five pieces: shaders in bytes, constants in
//               floats, indices in bytes
//   byte 25-28  viewport x, y, width, height; 29-32 scissor left, top,
//               right, bottom (a 16 x 16 target, each a signed byte)
//   33 on       the pieces
// The draw is made through DrawStream on a target filled with one colour.
// False when the stand-in breaks its rules: a pixel changed outside the
// viewport or the scissor, or a record found in a shader that does not
// write back to the bytes it was read from.

#include "Platform/d3d9/ShaderRecord.h"
#include "Platform/d3d9/StreamDraw.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace StreamDrawFuzz {

using namespace d3d9;
using Bytes = std::vector<uint8_t>;

constexpr size_t kHeaderSize = 33;
constexpr uint32_t kSide = 16;
constexpr Rgba kFill{1, 2, 3, 4};

inline uint32_t ReadU32(const uint8_t* at)
{
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

// A record found in the shader writes back to exactly the bytes it came
// from, at the first word-aligned magic.
inline bool RecordKeepsItsBytes(std::span<const uint8_t> shader)
{
    const ShaderRecordRead read = ReadShaderRecord(shader);
    if (read.mStatus != ShaderRecordStatus::Found)
        return true;
    // The magic is the text and three zero bytes (sizeof counts one).
    char magic[kShaderRecordMagicSize] = {};
    std::memcpy(magic, kShaderRecordMagic, sizeof(kShaderRecordMagic));
    const Bytes written = WriteShaderRecord(read.mRecord);
    for (size_t at = 0; at + written.size() <= shader.size(); at += 4) {
        if (std::memcmp(shader.data() + at, magic, sizeof(magic)) == 0)
            return std::memcmp(shader.data() + at, written.data(), written.size()) == 0;
    }
    return false;
}

inline bool ReadStreamDrawInput(const uint8_t* data, size_t size)
{
    if (size < kHeaderSize)
        return true;
    StreamDraw draw;
    draw.mKind = PrimitiveKind(data[0] % 6);
    const uint8_t flags = data[1];
    const uint8_t modes = data[2];
    const uint32_t count = ReadU32(data + 4);
    draw.mPrimitiveCount = count > kMaxDrawPrimitives ? count : count % 4096;
    draw.mLayout.mStride = data[8];
    draw.mLayout.mPositionOffset = data[9];
    draw.mLayout.mPositionFloats = 2 + data[3] % 3;
    draw.mLayout.mCornerMatrixOffset = draw.mLayout.mPositionOffset + 16;
    draw.mbInstanceStream[0] = data[3] & 16;
    draw.mInstanceCount = 1 + (data[3] >> 5);
    draw.mLayout.mbPreTransformed = flags & 4;
    if (flags & 8)
        draw.mLayout.mColourOffset = data[10];
    if (flags & 16)
        draw.mLayout.mTexCoordOffset = data[11];
    draw.mFirstVertex = int32_t(ReadU32(data + 12));
    draw.mStartIndex = ReadU32(data + 16);
    draw.mIndexBytes = flags & 2 ? 4 : 2;

    size_t at = kHeaderSize;
    const auto take = [&](size_t bytes) {
        const size_t taken = std::min(bytes, size - at);
        const std::span<const uint8_t> piece(data + at, taken);
        at += taken;
        return piece;
    };
    draw.mVertexShader = take(data[20]);
    draw.mPixelShader = take(data[21]);
    // Floats are copied out: the input need not be aligned for them.
    const std::span<const uint8_t> vertexConstantBytes = take(size_t(data[22]) * 4);
    const std::span<const uint8_t> pixelConstantBytes = take(size_t(data[23]) * 4);
    std::vector<float> vertexConstants(vertexConstantBytes.size() / 4);
    std::vector<float> pixelConstants(pixelConstantBytes.size() / 4);
    if (!vertexConstants.empty())
        std::memcpy(vertexConstants.data(), vertexConstantBytes.data(), vertexConstants.size() * 4);
    if (!pixelConstants.empty())
        std::memcpy(pixelConstants.data(), pixelConstantBytes.data(), pixelConstants.size() * 4);
    draw.mVertexConstants = vertexConstants;
    draw.mPixelConstants = pixelConstants;
    const std::span<const uint8_t> indices = take(data[24]);
    if (flags & 1)
        draw.mIndices = indices;
    draw.mVertices = take(size - at);

    if (!RecordKeepsItsBytes(draw.mVertexShader) || !RecordKeepsItsBytes(draw.mPixelShader))
        return false;

    RasterTarget target(kSide, kSide);
    RasterState state;
    state.mViewport = {data[25] % kSide, data[26] % kSide, data[27] % (kSide + 1), data[28] % (kSide + 1), 0.0f, 1.0f};
    state.mbScissor = modes & 128;
    state.mScissor = {int8_t(data[29]), int8_t(data[30]), int8_t(data[31]), int8_t(data[32])};
    state.mCull = CullMode((flags >> 5 & 3) % 3);
    state.mBlend = BlendMode((modes & 3) % 3);
    state.mDepthTest = DepthTest((modes >> 2 & 3) % 3);
    state.mbDepthWrite = modes & 16;
    state.mFilter = modes & 32 ? TextureFilter::Bilinear : TextureFilter::Point;
    state.mAddress = modes & 64 ? TextureAddress::Clamp : TextureAddress::Wrap;
    const Image texture{3, 2, {{255, 0, 0, 255}, {0, 255, 0, 128}, {0, 0, 255, 0}, {9, 9, 9, 9}, {}, {255, 255, 255, 255}}};
    state.mpTexture = flags & 128 ? &texture : nullptr;
    target.Clear(state, nullptr, kClearColour, kFill, 1.0f);
    RasterState whole = state;
    whole.mbScissor = false;
    whole.mViewport = {0, 0, kSide, kSide, 0.0f, 1.0f};
    target.Clear(whole, nullptr, kClearColour, kFill, 1.0f);

    DrawStream(target, state, draw);

    // The limits, worked out here from the viewport and the scissor.
    for (uint32_t y = 0; y < kSide; ++y) {
        for (uint32_t x = 0; x < kSide; ++x) {
            const RasterViewport& v = state.mViewport;
            bool inside = x >= v.mX && x < v.mX + v.mWidth && y >= v.mY && y < v.mY + v.mHeight;
            if (state.mbScissor)
                inside = inside && int32_t(x) >= state.mScissor.mLeft && int32_t(x) < state.mScissor.mRight &&
                         int32_t(y) >= state.mScissor.mTop && int32_t(y) < state.mScissor.mBottom;
            if (!inside && !(target.ColourAt(x, y) == kFill))
                return false;
        }
    }
    return true;
}

inline void AppendU32(Bytes& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

inline void AppendFloats(Bytes& out, const std::vector<float>& values)
{
    for (const float value : values) {
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        AppendU32(out, bits);
    }
}

// Quads and lines placed through records, in clip space and on screen,
// indexed or not.
inline std::vector<Bytes> MakeSeeds()
{
    std::vector<Bytes> seeds;
    const Bytes vertexShader = WriteShaderRecord({ShaderStage::Vertex, 0, ColourSource::VertexColour, 0});
    const ColourSource sources[] = {ColourSource::VertexColour, ColourSource::Constant,
                                    ColourSource::TextureTimesVertexColour};
    const std::vector<float> identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const std::vector<float> colourConstants = {0.2f, 0.4f, 0.6f, 0.8f};
    // A texture transform in c0..c1: a matrix that swaps and halves, and a move.
    const std::vector<float> transformConstants = {0, 0.5f, 0.5f, 0, 0.25f, 0.75f, 0, 0};
    const float clip[4][2] = {{-0.8f, 0.8f}, {0.8f, 0.8f}, {-0.8f, -0.8f}, {0.8f, -0.8f}};
    // Seed 6 reads the texture through a transform.
    for (int seed = 0; seed < 7; ++seed) {
        const bool screen = seed % 2 == 1;
        const bool indexed = seed >= 2;
        // Strips of two triangles, indexed lists, and a line strip.
        const PrimitiveKind kind = seed == 5   ? PrimitiveKind::LineStrip
                                   : indexed ? PrimitiveKind::TriangleList
                                             : PrimitiveKind::TriangleStrip;
        const bool transformed = seed == 6;
        const Bytes pixelShader =
            transformed ? WriteShaderRecord({ShaderStage::Pixel, 0, ColourSource::TextureTimesVertexColour, 0,
                                             kNoWorldRegister, 0})
                        : WriteShaderRecord({ShaderStage::Pixel, 0, sources[seed % 3], 0});
        const std::vector<float>& pixelConstants = transformed ? transformConstants : colourConstants;
        Bytes stream;
        for (const auto& corner : clip) {
            const std::vector<float> position =
                screen ? std::vector<float>{(corner[0] + 1) * 8, (1 - corner[1]) * 8, 0.5f, 1.0f}
                       : std::vector<float>{corner[0], corner[1], 0.5f, 1.0f};
            AppendFloats(stream, position);
            AppendU32(stream, 0xFF8040C0u);
            AppendFloats(stream, {corner[0], corner[1]});
        }
        const Bytes indices = {0, 0, 1, 0, 2, 0, 1, 0, 3, 0, 2, 0};
        Bytes input = {uint8_t(kind), uint8_t(1 * indexed | 4 * screen | 8 | 16 | 128),
                       uint8_t(1 | 4 | 16 | 32 * (seed % 2)), 2};
        AppendU32(input, kind == PrimitiveKind::LineStrip ? 3 : 2);
        input.insert(input.end(), {28, 0, 16, 20});
        AppendU32(input, 0);
        AppendU32(input, 0);
        input.insert(input.end(), {uint8_t(screen ? 0 : vertexShader.size()), uint8_t(pixelShader.size()),
                                   uint8_t(identity.size()), uint8_t(pixelConstants.size()),
                                   uint8_t(indexed ? indices.size() : 0)});
        input.insert(input.end(), {0, 0, 16, 16, 2, 2, 14, 14});
        if (!screen)
            input.insert(input.end(), vertexShader.begin(), vertexShader.end());
        input.insert(input.end(), pixelShader.begin(), pixelShader.end());
        AppendFloats(input, identity);
        AppendFloats(input, pixelConstants);
        if (indexed)
            input.insert(input.end(), indices.begin(), indices.end());
        input.insert(input.end(), stream.begin(), stream.end());
        seeds.push_back(input);
    }
    // Particle quads, four corners a quad: centre, corner matrix, colour
    // word and corner in a 60-byte vertex; drawn once, twice, and twice
    // with the stream read per instance.
    const Bytes particleShader = WriteShaderRecord(
        {ShaderStage::Vertex, 0, ColourSource::VertexColour, 0, kNoWorldRegister, kNoTextureTransformRegister,
         kNoLightsRegister, 4});
    const Bytes pixelShader = WriteShaderRecord({ShaderStage::Pixel, 0, ColourSource::VertexColour, 0});
    std::vector<float> particleConstants = identity;
    particleConstants.insert(particleConstants.end(), {1, 0, 0, 0, 0, 1, 0, 0});
    for (const uint8_t instancing : {uint8_t(0), uint8_t(32), uint8_t(32 | 16)}) {
        Bytes stream;
        for (const auto& corner : clip) {
            AppendFloats(stream, {0.1f, -0.2f, 0.5f, 3.0f, 0.6f, 0.0f, 0.2f, 0.4f, 0, 0, 0, 0});
            AppendU32(stream, 0xFF20A0E0u);
            AppendFloats(stream, {corner[0] > 0 ? 1.0f : -1.0f, corner[1] > 0 ? 1.0f : -1.0f});
        }
        const Bytes indices = {0, 0, 1, 0, 3, 0, 0, 0, 3, 0, 2, 0};
        Bytes input = {uint8_t(PrimitiveKind::TriangleList), uint8_t(1 | 8 | 16), uint8_t(1 | 4 | 16),
                       uint8_t(2 | instancing)};
        AppendU32(input, 2);
        input.insert(input.end(), {60, 0, 48, 52});
        AppendU32(input, 0);
        AppendU32(input, 0);
        input.insert(input.end(), {uint8_t(particleShader.size()), uint8_t(pixelShader.size()),
                                   uint8_t(particleConstants.size()), 0, uint8_t(indices.size())});
        input.insert(input.end(), {0, 0, 16, 16, 2, 2, 14, 14});
        input.insert(input.end(), particleShader.begin(), particleShader.end());
        input.insert(input.end(), pixelShader.begin(), pixelShader.end());
        AppendFloats(input, particleConstants);
        input.insert(input.end(), indices.begin(), indices.end());
        input.insert(input.end(), stream.begin(), stream.end());
        seeds.push_back(input);
    }
    return seeds;
}

} // namespace StreamDrawFuzz
