/*
 * Carries out a draw on the CPU by following the shader records instead of running shader code.
 * DrawStream asks PlaceDraw for finished vertices and gives them to the target; when the draw
 * cannot be placed, it draws an outline over the area from OutlineRect and returns the reason.
 * PlaceDraw first resolves the registers named by the records into pointers, then lists the vertex
 * numbers, then builds each vertex for each instance. A null pointer means that its step is
 * skipped. Those pointers look into the draw's own constants and streams, so these must stay alive
 * and unchanged during the call.
 */
#include "Platform/d3d9/StreamDraw.h"

#include "Platform/d3d9/ShaderRecord.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace d3d9 {

namespace {

// The colour of a vertex that has neither a constant colour nor a colour element; being all ones,
// it leaves the light or tint multiplied into it unchanged.
constexpr RasterColour kWhite{1.0f, 1.0f, 1.0f, 1.0f};

// What a sampler with no texture bound reads.
const Image& UnboundTexture()
{
    // Static because DrawStream puts its address into a raster state, where a local image would be
    // gone by the time of the draw.
    static const Image image{1, 1, {Rgba{0, 0, 0, 255}}};
    return image;
}

float ReadFloat(const uint8_t* at)
{
    // Copied rather than read through a float pointer, because an element can start at an address
    // that is not aligned for a float.
    float value;
    std::memcpy(&value, at, sizeof(value));
    return value;
}

// The vertex numbers the draw reads, in the order its primitives use them.
bool ReadVertexNumbers(const StreamDraw& draw, std::vector<int64_t>& numbers, std::string& reason)
{
    // Tested before the reserve below, so an oversized count is refused before memory is set aside
    // for it.
    if (draw.mPrimitiveCount > kMaxDrawPrimitives) {
        reason = std::to_string(draw.mPrimitiveCount) + " primitives are more than a draw may ask for";
        return false;
    }
    const uint64_t count = VerticesOf(draw.mKind, draw.mPrimitiveCount);
    numbers.reserve(count);
    // No index bytes means a draw without indices: its vertices follow one another, so first
    // vertex 10 and a count of 3 give 10, 11, 12.
    if (draw.mIndices.empty()) {
        for (uint64_t i = 0; i < count; ++i)
            numbers.push_back(draw.mFirstVertex + int64_t(i));
        return true;
    }
    if (draw.mIndexBytes != 2 && draw.mIndexBytes != 4) {
        reason = "indices of " + std::to_string(draw.mIndexBytes) + " bytes";
        return false;
    }
    // The start counts indices, not bytes: start 6 with two-byte indices begins at byte 12, and
    // three indices from there need a buffer of at least 18 bytes.
    const uint64_t begin = uint64_t(draw.mStartIndex) * draw.mIndexBytes;
    if (begin + count * draw.mIndexBytes > draw.mIndices.size()) {
        reason = "indices past the end of the index buffer";
        return false;
    }
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t* const at = draw.mIndices.data() + begin + i * draw.mIndexBytes;
        const uint32_t index = draw.mIndexBytes == 2 ? uint32_t(at[0]) | uint32_t(at[1]) << 8 : ReadLittleU32(at);
        // The first vertex is an offset added to each index, so first vertex 100 and index 2 read
        // vertex 102. Whether that vertex exists is left to Element.
        numbers.push_back(draw.mFirstVertex + index);
    }
    return true;
}

// The bytes of one element of a vertex on a stream, or null when they lie
// outside the stream.
const uint8_t* Element(const StreamDraw& draw, uint32_t stream, int64_t vertex, uint32_t instance, uint32_t offset,
                       uint32_t size)
{
    // Comes before the stream number is used to index the arrays below.
    if (stream >= kDrawStreams)
        return nullptr;
    // A per-instance stream steps once for each instance, so the vertices of one instance all read
    // the same element from it.
    const int64_t number = draw.mbInstanceStream[stream] ? int64_t(instance) : vertex;
    // Stream 0 has its own fields in the draw and the layout; the others sit one place lower in
    // mOtherStreams, stream 1 at entry 0.
    const std::span<const uint8_t> bytes = stream == 0 ? draw.mVertices : draw.mOtherStreams[stream - 1].mBytes;
    const uint64_t stride = stream == 0 ? draw.mLayout.mStride : draw.mOtherStreams[stream - 1].mStride;
    const uint64_t available = bytes.size();
    // Dividing first keeps the product below from overflowing. With 100 bytes and a stride of 24,
    // vertex 5 is refused here, while vertex 4 passes and the end test on its bytes from 96
    // decides. A stride of 0 is allowed and gives every vertex the same element.
    if (number < 0 || (stride != 0 && uint64_t(number) > available / stride))
        return nullptr;
    const uint64_t at = uint64_t(number) * stride + offset;
    return at + size <= available ? bytes.data() + at : nullptr;
}

// Fills all four components or returns false; callers must not use the position after a false,
// since it may be unset.
bool ReadPosition(const StreamDraw& draw, int64_t number, uint32_t instance, float position[4])
{
    const uint32_t floats = draw.mLayout.mPositionFloats;
    const uint8_t* const at = Element(draw, draw.mLayout.mPositionStream, number, instance,
                                      draw.mLayout.mPositionOffset, floats * 4);
    // Also keeps the loop below within the four floats of the array.
    if (!at || floats < 2 || floats > 4)
        return false;
    // Defaults for the components the stream leaves out: two floats (3, 5) become (3, 5, 0, 1).
    // The loop then overwrites those that are present.
    position[2] = 0.0f;
    position[3] = 1.0f;
    for (uint32_t i = 0; i < floats; ++i)
        position[i] = ReadFloat(at + i * 4);
    return true;
}

// The record of a stage, or a reason it cannot be used.
bool FindRecord(std::span<const uint8_t> shader, ShaderStage stage, ShaderRecord& record, std::string& reason)
{
    const char* const name = stage == ShaderStage::Vertex ? "vertex shader" : "pixel shader";
    const ShaderRecordRead read = ReadShaderRecord(shader);
    if (read.mStatus == ShaderRecordStatus::Absent) {
        reason = std::string(shader.empty() ? "no " : "no record in the ") + name;
        return false;
    }
    if (read.mStatus == ShaderRecordStatus::Refused) {
        reason = std::string(name) + " record refused: " + read.mError;
        return false;
    }
    // Both stages use the same magic, so a shader bound to the wrong stage is noticed only by this
    // comparison.
    if (read.mRecord.mStage != stage) {
        reason = std::string(name) + " carries a record of the other stage";
        return false;
    }
    // Written only on success; on each failure above the caller's record stays as it was.
    record = read.mRecord;
    return true;
}

// The four floats of a constant register, or null when the constants end
// before it.
const float* Register(std::span<const float> constants, uint32_t first, uint32_t count)
{
    // The whole run of registers must fit, not just the first. The sum is made in 64 bits so that
    // a large register cannot wrap: first 252 with count 4 needs 1024 floats.
    return (uint64_t(first) + count) * 4 <= constants.size() ? constants.data() + size_t(first) * 4 : nullptr;
}

// The sum of the block's four lights at a world position, each its colour
// times its attenuation there (ShaderRecord.h).
std::array<float, 3> LightAt(const float* lights, const float (&position)[4])
{
    std::array<float, 3> sum{0.0f, 0.0f, 0.0f};
    // The block is stored by component: a register holds one quantity for all four lights. The x
    // of the second light is row 2, light 1, which is float 9.
    const auto at = [lights](uint32_t row, int light) { return lights[row * 4 + uint32_t(light)]; };
    for (int light = 0; light < 4; ++light) {
        float squared = 0.0f;
        for (uint32_t axis = 0; axis < 3; ++axis) {
            const float delta = at(kLightsPositionRow + axis, light) - position[axis];
            squared += delta * delta;
        }
        // With a bias of 1 and a slope of -0.1, a light gives half its colour at distance 5 and
        // none from 10 on. The clamp keeps a far light from subtracting and a near one from
        // exceeding its colour.
        const float reach = std::clamp(at(kLightsBiasRow, light) + at(kLightsSlopeRow, light) * std::sqrt(squared),
                                       0.0f, 1.0f);
        // The sum is not clamped, so several lights together can brighten a channel above 1.
        for (uint32_t channel = 0; channel < 3; ++channel)
            sum[channel] += at(kLightsColourRow + channel, light) * reach;
    }
    return sum;
}

// Moves a particle's centre to its quad corner: the corner (cx, cy) through
// the particle's corner matrix, half of it along the camera's right and up.
void PlaceParticleCorner(const float* cameraAxes, const uint8_t* cornerMatrix, const uint8_t* corner,
                         float (&position)[4])
{
    float m[4];
    for (int i = 0; i < 4; ++i)
        m[i] = ReadFloat(cornerMatrix + 4 * i);
    const float cx = ReadFloat(corner);
    const float cy = ReadFloat(corner + 4);
    // With the matrix (1, 0, 0, 1), corner (1, -1) gives right 0.5 and up -0.5, so the four
    // corners span a quad one unit wide and high around the centre.
    const float right = 0.5f * (cx * m[0] + cy * m[2]);
    const float up = 0.5f * (cx * m[1] + cy * m[3]);
    // Each axis takes a register of four floats, so up begins at float 4. The fourth float of both
    // is unused, and w keeps its value.
    for (int axis = 0; axis < 3; ++axis)
        position[axis] += right * cameraAxes[axis] + up * cameraAxes[4 + axis];
}

PixelRect ClampedRect(double left, double top, double right, double bottom)
{
    // Clamped while still a double, because converting a value outside the range of int32_t is
    // undefined. A double holds both limits exactly.
    const auto side = [](double value) { return int32_t(std::clamp(value, double(INT32_MIN), double(INT32_MAX))); };
    return {side(left), side(top), side(right), side(bottom)};
}

// The pixels whose centres the screen positions span, or the viewport when
// the positions are not screen positions or cannot all be read.
PixelRect OutlineRect(const StreamDraw& draw, const RasterState& state)
{
    const RasterViewport& viewport = state.mViewport;
    // The sums are made in doubles, so an origin plus a size cannot overflow before the clamp.
    const PixelRect whole = ClampedRect(viewport.mX, viewport.mY, double(viewport.mX) + viewport.mWidth,
                                        double(viewport.mY) + viewport.mHeight);
    std::vector<int64_t> numbers;
    std::string ignored;
    // The reason found here is dropped, since DrawStream already holds the one from PlaceDraw.
    // Positions that still need a transform say nothing about pixels, hence the viewport.
    if (!draw.mLayout.mbPreTransformed || !ReadVertexNumbers(draw, numbers, ignored) || numbers.empty())
        return whole;
    // Started inside out, so the first vertex sets both bounds.
    double lo[2] = {INFINITY, INFINITY};
    double hi[2] = {-INFINITY, -INFINITY};
    for (const int64_t number : numbers) {
        float position[4];
        // Only instance 0 is measured. One unreadable or non-finite corner gives up the whole
        // measurement, as bounds from the rest would be misleading.
        if (!ReadPosition(draw, number, 0, position) || !std::isfinite(position[0]) || !std::isfinite(position[1]))
            return whole;
        for (int axis = 0; axis < 2; ++axis) {
            lo[axis] = std::min(lo[axis], double(position[axis]));
            hi[axis] = std::max(hi[axis], double(position[axis]));
        }
    }
    // Pixel centres lie on whole numbers here, and the right and bottom sides are exclusive.
    // Positions from 10.3 to 20.7 give 11 to 21, which covers pixels 11 to 20.
    return ClampedRect(std::ceil(lo[0]), std::ceil(lo[1]), std::floor(hi[0]) + 1.0, std::floor(hi[1]) + 1.0);
}

} // namespace

// Places the whole draw or nothing: each path that returns no value first sets the reason, and one
// bad vertex discards the vertices already built.
std::optional<PlacedDraw> PlaceDraw(const StreamDraw& draw, std::string& reason)
{
    const VertexLayout& layout = draw.mLayout;
    if (layout.mbPreTransformed && layout.mPositionFloats != 4) {
        reason = "screen positions need four floats";
        return std::nullopt;
    }
    const float* transform = nullptr;
    const float* world = nullptr;
    const float* cameraAxes = nullptr;
    // Positions already on the screen need no vertex shader, so it is not looked at and the three
    // pointers above stay null; the loop then passes positions through.
    if (!layout.mbPreTransformed) {
        ShaderRecord record;
        if (!FindRecord(draw.mVertexShader, ShaderStage::Vertex, record, reason))
            return std::nullopt;
        // CheckRecord has compared the register with the shader model's limit; this compares it
        // with the constants the draw really brought, which can be fewer.
        transform = Register(draw.mVertexConstants, record.mTransformRegister, 4);
        if (!transform) {
            reason = "the transform's registers are past the vertex constants";
            return std::nullopt;
        }
        if (record.mWorldRegister != kNoWorldRegister) {
            world = Register(draw.mVertexConstants, record.mWorldRegister, 3);
            if (!world) {
                reason = "the world placement's registers are past the vertex constants";
                return std::nullopt;
            }
        }
        if (record.mCameraAxesRegister != kNoCameraAxesRegister) {
            cameraAxes = Register(draw.mVertexConstants, record.mCameraAxesRegister, 2);
            if (!cameraAxes) {
                reason = "the camera axes' registers are past the vertex constants";
                return std::nullopt;
            }
            // The vertex loop dereferences both optional offsets when cameraAxes is set, and
            // relies on this test.
            if (!layout.mCornerMatrixOffset || !layout.mTexCoordOffset) {
                reason = "a particle record needs a corner matrix and corners in the layout";
                return std::nullopt;
            }
        }
    }
    PlacedDraw placed;
    const float* flatColour = nullptr;
    const float* tint = nullptr;
    const float* textureTransform = nullptr;
    const float* lights = nullptr;
    // Without a pixel shader the draw counts as textured, and DrawStream then lets the bound
    // texture decide.
    placed.mbTextured = draw.mPixelShader.empty();
    if (!draw.mPixelShader.empty()) {
        ShaderRecord record;
        if (!FindRecord(draw.mPixelShader, ShaderStage::Pixel, record, reason))
            return std::nullopt;
        placed.mbTextured = record.mColourSource == ColourSource::TextureTimesVertexColour ||
                            record.mColourSource == ColourSource::TintedTexture;
        if (record.mColourSource == ColourSource::Constant || record.mColourSource == ColourSource::TintedTexture) {
            // Both sources name one register but use it differently: as a constant it replaces the
            // vertex colour, as a tint it multiplies it.
            const float* const registerColour = Register(draw.mPixelConstants, record.mColourRegister, 1);
            (record.mColourSource == ColourSource::Constant ? flatColour : tint) = registerColour;
            if (!registerColour) {
                reason = "the colour register is past the pixel constants";
                return std::nullopt;
            }
        }
        if (record.mTextureTransformRegister != kNoTextureTransformRegister) {
            textureTransform = Register(draw.mPixelConstants, record.mTextureTransformRegister, 2);
            if (!textureTransform) {
                reason = "the texture transform's registers are past the pixel constants";
                return std::nullopt;
            }
        }
        if (record.mLightsRegister != kNoLightsRegister) {
            lights = Register(draw.mPixelConstants, record.mLightsRegister, kLightsRegisters);
            if (!lights) {
                reason = "the lights block's registers are past the pixel constants";
                return std::nullopt;
            }
        }
    }

    std::vector<int64_t> numbers;
    if (!ReadVertexNumbers(draw, numbers, reason))
        return std::nullopt;
    // ReadVertexNumbers limited a single instance; this limits all of them together, in 64 bits,
    // before the reserve below multiplies by the instance count.
    if (uint64_t(draw.mPrimitiveCount) * draw.mInstanceCount > kMaxDrawPrimitives) {
        reason = std::to_string(draw.mInstanceCount) + " instances of " + std::to_string(draw.mPrimitiveCount) +
                 " primitives are more than a draw may ask for";
        return std::nullopt;
    }
    RasterPrimitives& primitives = placed.mPrimitives;
    primitives.mKind = draw.mKind;
    primitives.mbPreTransformed = layout.mbPreTransformed;
    primitives.mVertices.reserve(numbers.size() * draw.mInstanceCount);
    const uint64_t total = uint64_t(numbers.size()) * draw.mInstanceCount;
    // Runs through all vertices of one instance before the next: with 6 numbers, k = 8 is entry 2
    // of instance 1. With no numbers the total is 0, so the divisions by the size are never
    // reached.
    for (uint64_t k = 0; k < total; ++k) {
        const uint32_t instance = uint32_t(k / numbers.size());
        const int64_t number = numbers[size_t(k % numbers.size())];
        float position[4];
        // Null can mean that the layout has no such element or that it lies outside its stream.
        // The test below tells them apart by looking at the offset again.
        const uint8_t* const colour =
            layout.mColourOffset ? Element(draw, layout.mColourStream, number, instance, *layout.mColourOffset, 4)
                                 : nullptr;
        const uint8_t* const texCoord =
            layout.mTexCoordOffset ? Element(draw, layout.mTexCoordStream, number, instance, *layout.mTexCoordOffset, 8)
                                   : nullptr;
        const uint8_t* const cornerMatrix =
            cameraAxes ? Element(draw, layout.mCornerMatrixStream, number, instance, *layout.mCornerMatrixOffset, 16)
                       : nullptr;
        if (!ReadPosition(draw, number, instance, position) || (layout.mColourOffset && !colour) ||
            (layout.mTexCoordOffset && !texCoord) || (cameraAxes && !cornerMatrix)) {
            reason = "vertex " + std::to_string(number) + " lies past the end of the stream";
            return std::nullopt;
        }
        // A particle's centre: its fourth float is no w.
        if (cameraAxes)
            position[3] = 1.0f;
        if (world) {
            // Built in a second array because each row needs the unchanged position. With w at 1,
            // the fourth float of each row is added in full and acts as the translation.
            float placedPosition[4] = {0, 0, 0, position[3]};
            for (int row = 0; row < 3; ++row)
                for (int column = 0; column < 4; ++column)
                    placedPosition[row] += world[row * 4 + column] * position[column];
            std::copy_n(placedPosition, 4, position);
        }
        // Has to follow the world placement, which moves the centre, and precede the transform,
        // because the camera axes are in world space. Here texCoord holds the corner, not texture
        // coordinates.
        if (cameraAxes)
            PlaceParticleCorner(cameraAxes, cornerMatrix, texCoord, position);
        RasterVertex vertex;
        float* const out[4] = {&vertex.mX, &vertex.mY, &vertex.mZ, &vertex.mW};
        // Row-vector positions: clip component i sums column i of the rows.
        for (int column = 0; column < 4; ++column) {
            *out[column] = transform ? position[0] * transform[column] + position[1] * transform[4 + column] +
                                           position[2] * transform[8 + column] + position[3] * transform[12 + column]
                                     : position[column];
        }
        // A constant colour wins over the vertex colour, and white stands in when there is
        // neither. The four colour bytes are either r, g, b, a in that order or one little-endian
        // number that RgbaFromArgb unpacks.
        vertex.mColour = flatColour ? RasterColour{flatColour[0], flatColour[1], flatColour[2], flatColour[3]}
                         : colour   ? ToRasterColour(layout.mbColourBytes ? Rgba{colour[0], colour[1], colour[2], colour[3]}
                                                                          : RgbaFromArgb(ReadLittleU32(colour)))
                                    : kWhite;
        if (lights) {
            // Uses the position after the world placement and the corner offset but before the
            // transform, so each corner of a particle is lit at its own place.
            const std::array<float, 3> light = LightAt(lights, position);
            vertex.mColour.r *= light[0];
            vertex.mColour.g *= light[1];
            vertex.mColour.b *= light[2];
        }
        // Unlike the light, the tint scales alpha as well.
        if (tint) {
            vertex.mColour.r *= tint[0];
            vertex.mColour.g *= tint[1];
            vertex.mColour.b *= tint[2];
            vertex.mColour.a *= tint[3];
        }
        if (texCoord && cameraAxes) {
            // Maps corners from -1..1 to 0..1 with v turned over: corner (-1, 1), left and up,
            // reads (0, 0), and (1, -1) reads (1, 1).
            vertex.mU = (ReadFloat(texCoord) + 1.0f) * 0.5f;
            vertex.mV = (1.0f - ReadFloat(texCoord + 4)) * 0.5f;
        } else if (texCoord) {
            vertex.mU = ReadFloat(texCoord);
            vertex.mV = ReadFloat(texCoord + 4);
        }
        // An affine map of the coordinates: per vertex it is exact.
        if (textureTransform) {
            // Both inputs are copied first, because mU is overwritten before mV is worked out from
            // it.
            const float u = vertex.mU;
            const float v = vertex.mV;
            const float* const m = textureTransform;
            // The offsets tx and ty are the first two floats of the second register. With the
            // matrix (2, 0, 0, 2) and offset (0.1, 0), (0.5, 0.25) becomes (1.1, 0.5).
            vertex.mU = u * m[0] + v * m[2] + m[4];
            vertex.mV = u * m[1] + v * m[3] + m[5];
        }
        primitives.mVertices.push_back(vertex);
    }
    return placed;
}

DrawOutcome DrawStream(RasterTarget& target, const RasterState& state, const StreamDraw& draw)
{
    DrawOutcome outcome;
    const std::optional<PlacedDraw> placed = PlaceDraw(draw, outcome.mReason);
    if (!placed) {
        // A draw that cannot be placed still leaves a mark on the target, drawn with the caller's
        // state, while the reason goes back in the outcome.
        target.DrawOutline(state, OutlineRect(draw, state));
        return outcome;
    }
    // The caller's state is const, so the texture is chosen in a copy.
    RasterState drawState = state;
    // A record that reads the texture reads black from an empty sampler;
    // with no pixel shader an empty sampler leaves the vertex colour.
    drawState.mpTexture = !placed->mbTextured        ? nullptr
                          : state.mpTexture          ? state.mpTexture
                          : draw.mPixelShader.empty() ? nullptr
                                                      : &UnboundTexture();
    target.Draw(drawState, placed->mPrimitives);
    outcome.mbPlaced = true;
    return outcome;
}

} // namespace d3d9
