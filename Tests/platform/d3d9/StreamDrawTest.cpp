// Shader records (written, read back, refused) and draws placed from stream
// bytes through them, or outlined when they cannot be placed.

#include "Platform/d3d9/ShaderRecord.h"
#include "Platform/d3d9/StreamDraw.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace d3d9;
using Bytes = std::vector<uint8_t>;

void PutU32(Bytes& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = uint8_t(value >> (8 * i));
}

// Written by hand from the format, not by the writer.
Bytes HandWrittenRecord(uint32_t stage, uint32_t first, uint32_t second)
{
    Bytes bytes = {'S', 'I', 'M', 'P', 'L', 'E', '-', 'S', 'H', 'A', 'D', 'E', 'R', 0, 0, 0};
    bytes.resize(stage == 1 ? 28 : 32);
    PutU32(bytes, 16, 1);
    PutU32(bytes, 20, stage);
    PutU32(bytes, 24, first);
    if (stage != 1)
        PutU32(bytes, 28, second);
    return bytes;
}

// A version 2 vertex record, with its world register.
Bytes HandWrittenWorldRecord(uint32_t transform, uint32_t world)
{
    Bytes bytes = HandWrittenRecord(1, transform, 0);
    bytes.resize(32);
    PutU32(bytes, 16, 2);
    PutU32(bytes, 28, world);
    return bytes;
}

// A version 3 pixel record, with its texture transform register.
Bytes HandWrittenTextureTransformRecord(uint32_t source, uint32_t colour, uint32_t transform)
{
    Bytes bytes = HandWrittenRecord(2, source, colour);
    bytes.resize(36);
    PutU32(bytes, 16, 3);
    PutU32(bytes, 32, transform);
    return bytes;
}

// A version 4 pixel record: its texture transform register (or none), then
// its lights register.
Bytes HandWrittenLightsRecord(uint32_t source, uint32_t colour, uint32_t transform, uint32_t lights)
{
    Bytes bytes = HandWrittenTextureTransformRecord(source, colour, transform);
    bytes.resize(40);
    PutU32(bytes, 16, 4);
    PutU32(bytes, 36, lights);
    return bytes;
}

// A version 5 vertex record: its world register (or none), then its camera
// axes register.
Bytes HandWrittenParticleRecord(uint32_t transform, uint32_t world, uint32_t axes)
{
    Bytes bytes = HandWrittenWorldRecord(transform, world);
    bytes.resize(36);
    PutU32(bytes, 16, 5);
    PutU32(bytes, 32, axes);
    return bytes;
}

// A particle vertex record, as the writer takes it.
ShaderRecord ParticleRecord(uint32_t transform, uint32_t world, uint32_t axes)
{
    ShaderRecord record{ShaderStage::Vertex, transform, ColourSource::VertexColour, 0, world};
    record.mCameraAxesRegister = axes;
    return record;
}

TEST(ShaderRecord, RoundTripsAndMatchesTheFormat)
{
    struct Case {
        ShaderRecord record;
        Bytes expected;
    };
    const Case cases[] = {
        {{ShaderStage::Vertex, 0, ColourSource::VertexColour, 0}, HandWrittenRecord(1, 0, 0)},
        {{ShaderStage::Vertex, 252, ColourSource::VertexColour, 0}, HandWrittenRecord(1, 252, 0)},
        {{ShaderStage::Vertex, 0, ColourSource::VertexColour, 0, 27}, HandWrittenWorldRecord(0, 27)},
        {{ShaderStage::Vertex, 4, ColourSource::VertexColour, 0, 253}, HandWrittenWorldRecord(4, 253)},
        {{ShaderStage::Pixel, 0, ColourSource::VertexColour, 0}, HandWrittenRecord(2, 1, 0)},
        {{ShaderStage::Pixel, 0, ColourSource::Constant, 223}, HandWrittenRecord(2, 2, 223)},
        {{ShaderStage::Pixel, 0, ColourSource::TintedTexture, 5}, HandWrittenRecord(2, 4, 5)},
        {{ShaderStage::Pixel, 0, ColourSource::TextureTimesVertexColour, 0}, HandWrittenRecord(2, 3, 0)},
        {{ShaderStage::Pixel, 0, ColourSource::TextureTimesVertexColour, 0, kNoWorldRegister, 2},
         HandWrittenTextureTransformRecord(3, 0, 2)},
        {{ShaderStage::Pixel, 0, ColourSource::TintedTexture, 5, kNoWorldRegister, 222},
         HandWrittenTextureTransformRecord(4, 5, 222)},
        {{ShaderStage::Pixel, 0, ColourSource::TextureTimesVertexColour, 0, kNoWorldRegister, 2, 4},
         HandWrittenLightsRecord(3, 0, 2, 4)},
        {{ShaderStage::Pixel, 0, ColourSource::VertexColour, 0, kNoWorldRegister, kNoTextureTransformRegister, 196},
         HandWrittenLightsRecord(1, 0, 0xFFFFFFFF, 196)},
        {ParticleRecord(0, 27, 18), HandWrittenParticleRecord(0, 27, 18)},
        {ParticleRecord(4, kNoWorldRegister, 254), HandWrittenParticleRecord(4, 0xFFFFFFFF, 254)},
    };
    for (const Case& c : cases) {
        const Bytes written = WriteShaderRecord(c.record);
        EXPECT_EQ(written, c.expected);
        // Alone, after a word of code, and not at an offset off the word grid.
        for (const size_t lead : {size_t(0), size_t(8)}) {
            Bytes shader(lead, 0xAB);
            shader.insert(shader.end(), written.begin(), written.end());
            const ShaderRecordRead read = ReadShaderRecord(shader);
            ASSERT_EQ(read.mStatus, ShaderRecordStatus::Found) << read.mError;
            EXPECT_EQ(read.mRecord, c.record);
        }
        Bytes offGrid(2, 0);
        offGrid.insert(offGrid.end(), written.begin(), written.end());
        EXPECT_EQ(ReadShaderRecord(offGrid).mStatus, ShaderRecordStatus::Absent);
    }
    EXPECT_EQ(ReadShaderRecord({}).mStatus, ShaderRecordStatus::Absent);
    EXPECT_TRUE(WriteShaderRecord({ShaderStage::Vertex, 253, ColourSource::VertexColour, 0}).empty());
    EXPECT_TRUE(WriteShaderRecord({ShaderStage::Pixel, 0, ColourSource::Constant, 224}).empty());
    EXPECT_TRUE(WriteShaderRecord({ShaderStage::Pixel, 0, ColourSource::TintedTexture, 224}).empty());
    EXPECT_TRUE(WriteShaderRecord({ShaderStage::Vertex, 0, ColourSource::VertexColour, 0, 254}).empty());
    EXPECT_TRUE(WriteShaderRecord({ShaderStage::Pixel, 0, ColourSource::TintedTexture, 0, kNoWorldRegister, 223})
                    .empty());
    EXPECT_TRUE(WriteShaderRecord({ShaderStage::Pixel, 0, ColourSource::Constant, 0, kNoWorldRegister, 2}).empty());
    EXPECT_TRUE(WriteShaderRecord(ParticleRecord(0, 27, 255)).empty());
}

TEST(ShaderRecord, RefusesMalformedRecords)
{
    struct Case {
        const char* name;
        Bytes bytes;
        const char* error;
    };
    Bytes badVersion = HandWrittenRecord(1, 4, 0);
    PutU32(badVersion, 16, 3);
    Bytes cutWorld = HandWrittenWorldRecord(4, 8);
    cutWorld.resize(28);
    Bytes cutPixel = HandWrittenRecord(2, 2, 5);
    cutPixel.resize(30);
    Bytes cutMagic = HandWrittenRecord(1, 4, 0);
    cutMagic.resize(20);
    Bytes pixelVersion2 = HandWrittenRecord(2, 2, 5);
    PutU32(pixelVersion2, 16, 2);
    Bytes vertexVersion3 = HandWrittenWorldRecord(4, 8);
    vertexVersion3.resize(36);
    PutU32(vertexVersion3, 16, 3);
    Bytes cutTransform = HandWrittenTextureTransformRecord(3, 0, 2);
    cutTransform.resize(32);
    Bytes cutLights = HandWrittenLightsRecord(3, 0, 2, 4);
    cutLights.resize(36);
    Bytes vertexVersion4 = HandWrittenWorldRecord(4, 8);
    vertexVersion4.resize(40);
    PutU32(vertexVersion4, 16, 4);
    Bytes cutParticle = HandWrittenParticleRecord(0, 27, 18);
    cutParticle.resize(32);
    Bytes pixelVersion5 = HandWrittenLightsRecord(3, 0, 2, 4);
    PutU32(pixelVersion5, 16, 5);
    const Case cases[] = {
        {"cut before the stage", cutMagic, "record cut short before its stage"},
        {"particle record cut", cutParticle, "record cut short: 32 of 36 bytes"},
        {"particle record without its axes", HandWrittenParticleRecord(0, 27, 0xFFFFFFFF),
         "without its camera axes register"},
        {"axes past the registers", HandWrittenParticleRecord(0, 27, 255), "camera axes register 255 leaves no room"},
        {"particle world past the registers", HandWrittenParticleRecord(0, 254, 18), "world register 254"},
        {"a pixel record of version 5", pixelVersion5, "unknown record version 5"},
        {"another version", badVersion, "unknown record version 3"},
        {"world record cut", cutWorld, "record cut short: 28 of 32 bytes"},
        {"world past the registers", HandWrittenWorldRecord(0, 254), "world register 254 leaves no room"},
        {"world record without its register", HandWrittenWorldRecord(0, 0xFFFFFFFF), "without its world register"},
        {"unknown stage", HandWrittenRecord(3, 0, 0), "unknown stage 3"},
        {"transform past the registers", HandWrittenRecord(1, 253, 0), "transform register 253 leaves no room"},
        {"unknown source", HandWrittenRecord(2, 5, 0), "unknown colour source 5"},
        {"constant past the registers", HandWrittenRecord(2, 2, 224), "colour register 224 is past the last"},
        {"a register no source reads", HandWrittenRecord(2, 3, 5), "a colour register given for a source"},
        {"pixel record cut", cutPixel, "record cut short: 30 of 32 bytes"},
        {"a pixel record of version 2", pixelVersion2, "a version 2 record that is not a vertex record"},
        {"a vertex record of version 3", vertexVersion3, "unknown record version 3"},
        {"transform record cut", cutTransform, "record cut short: 32 of 36 bytes"},
        {"transform without its register", HandWrittenTextureTransformRecord(3, 0, 0xFFFFFFFF),
         "without its texture transform register"},
        {"transform past the registers", HandWrittenTextureTransformRecord(3, 0, 223),
         "texture transform register 223 leaves no room"},
        {"a transform for a source without texture", HandWrittenTextureTransformRecord(2, 1, 2),
         "a texture transform given for a source that reads no texture"},
        {"lights record cut", cutLights, "record cut short: 36 of 40 bytes"},
        {"lights without their register", HandWrittenLightsRecord(3, 0, 2, 0xFFFFFFFF),
         "without its lights register"},
        {"lights past the registers", HandWrittenLightsRecord(3, 0, 2, 197),
         "lights register 197 leaves no room for the lights block"},
        {"a vertex record of version 4", vertexVersion4, "unknown record version 4"},
    };
    for (const Case& c : cases) {
        const ShaderRecordRead read = ReadShaderRecord(c.bytes);
        EXPECT_EQ(read.mStatus, ShaderRecordStatus::Refused) << c.name;
        EXPECT_NE(read.mError.find(c.error), std::string::npos) << c.name << ": " << read.mError;
    }
}

// One vertex of the test stream: position (3 floats), colour word, texture
// coordinates (2 floats).
struct StreamVertex {
    float x, y, z;
    uint32_t argb;
    float u, v;
};
constexpr uint32_t kStride = 24;

Bytes StreamOf(const std::vector<StreamVertex>& vertices)
{
    Bytes bytes(vertices.size() * kStride);
    for (size_t i = 0; i < vertices.size(); ++i) {
        const StreamVertex& v = vertices[i];
        const float position[3] = {v.x, v.y, v.z};
        const float uv[2] = {v.u, v.v};
        std::memcpy(&bytes[i * kStride], position, 12);
        PutU32(bytes, i * kStride + 12, v.argb);
        std::memcpy(&bytes[i * kStride + 16], uv, 8);
    }
    return bytes;
}

VertexLayout FullLayout()
{
    VertexLayout layout;
    layout.mStride = kStride;
    layout.mPositionOffset = 0;
    layout.mPositionFloats = 3;
    layout.mColourOffset = 12;
    layout.mTexCoordOffset = 16;
    return layout;
}

// A 4 x 4 target; the stream's vertex 0 is never drawn, vertices 1 to 4 are
// a quad at (-2, 2) .. (2, -2) which the transform in c[4..7] halves into
// the whole clip square.
struct Scene {
    Bytes stream = StreamOf({{9, 9, 9, 0xFFFFFFFF, 0, 0},
                             {-2, 2, 0.5f, 0xFF0000FF, 0, 0},
                             {2, 2, 0.5f, 0xFF0000FF, 1, 0},
                             {-2, -2, 0.5f, 0xFF0000FF, 0, 1},
                             {2, -2, 0.5f, 0xFF0000FF, 1, 1}});
    Bytes indices = {0, 0, 1, 0, 2, 0, 1, 0, 3, 0, 2, 0}; // 16-bit: a quad as two triangles
    Bytes vertexShader = WriteShaderRecord({ShaderStage::Vertex, 4, ColourSource::VertexColour, 0});
    Bytes pixelShader = WriteShaderRecord({ShaderStage::Pixel, 0, ColourSource::VertexColour, 0});
    std::vector<float> vertexConstants = std::vector<float>(32, 0.0f);
    std::vector<float> pixelConstants = {0, 0, 0, 0, 0, 0, 0, 0, 0.0f, 1.0f, 0.0f, 1.0f};
    Image texture{2, 2, {{255, 0, 0, 255}, {0, 255, 0, 255}, {255, 255, 0, 255}, {255, 255, 255, 255}}};

    Scene()
    {
        vertexConstants[16] = 0.5f; // c4: x
        vertexConstants[21] = 0.5f; // c5: y
        vertexConstants[26] = 1.0f; // c6: z
        vertexConstants[31] = 1.0f; // c7: w
    }

    StreamDraw Draw() const
    {
        StreamDraw draw;
        draw.mKind = PrimitiveKind::TriangleList;
        draw.mPrimitiveCount = 2;
        draw.mVertices = stream;
        draw.mLayout = FullLayout();
        draw.mFirstVertex = 1;
        draw.mIndices = indices;
        draw.mIndexBytes = 2;
        draw.mVertexShader = vertexShader;
        draw.mPixelShader = pixelShader;
        draw.mVertexConstants = vertexConstants;
        draw.mPixelConstants = pixelConstants;
        return draw;
    }

    RasterState State(const RasterTarget& target) const
    {
        RasterState state;
        state.mViewport = {0, 0, target.Width(), target.Height(), 0.0f, 1.0f};
        return state;
    }
};

// The transform's rows are those of a matrix for row vectors, as the engine
// stores them: the last row (c7) is the translation, added once per unit of w.
TEST(StreamDraw, PlacesVerticesThroughTheRecordedTransform)
{
    Scene scene;
    scene.vertexConstants[28] = 0.25f; // c7: x moves right a quarter
    scene.vertexConstants[29] = -0.5f; // c7: y moves down a half
    scene.vertexConstants[30] = 0.125f; // c7: z moves back an eighth
    std::string reason;
    const std::optional<PlacedDraw> placed = PlaceDraw(scene.Draw(), reason);
    ASSERT_TRUE(placed) << reason;
    const std::vector<RasterVertex>& vertices = placed->mPrimitives.mVertices;
    ASSERT_EQ(vertices.size(), 6u);
    // Index 1 + base 1 is stream vertex 2: (2, 2, 0.5, 1) halved in x and y,
    // then moved: (2 x 0.5 + 0.25, 2 x 0.5 - 0.5, 0.5 + 0.125, 1).
    EXPECT_EQ(vertices[1].mX, 1.25f);
    EXPECT_EQ(vertices[1].mY, 0.5f);
    EXPECT_EQ(vertices[1].mZ, 0.625f);
    EXPECT_EQ(vertices[1].mW, 1.0f);
    EXPECT_EQ(vertices[1].mU, 1.0f);
    EXPECT_EQ(ToRgba(vertices[1].mColour), (Rgba{0, 0, 255, 255}));
}

// A world placement in c[0..2] moves x by 2 before the transform: stream
// vertex 2, (2, 2, 0.5), is placed at (4, 2, 0.5) and halved to (2, 1).
TEST(StreamDraw, PlacesVerticesByTheRecordedWorldFirst)
{
    Scene scene;
    scene.vertexShader = WriteShaderRecord({ShaderStage::Vertex, 4, ColourSource::VertexColour, 0, 0});
    scene.vertexConstants[0] = 1.0f;
    scene.vertexConstants[3] = 2.0f;
    scene.vertexConstants[5] = 1.0f;
    scene.vertexConstants[10] = 1.0f;
    std::string reason;
    const std::optional<PlacedDraw> placed = PlaceDraw(scene.Draw(), reason);
    ASSERT_TRUE(placed) << reason;
    const RasterVertex& vertex = placed->mPrimitives.mVertices[1];
    EXPECT_EQ(vertex.mX, 2.0f);
    EXPECT_EQ(vertex.mY, 1.0f);
    EXPECT_EQ(vertex.mZ, 0.5f);
    EXPECT_EQ(vertex.mW, 1.0f);

    scene.vertexShader = WriteShaderRecord({ShaderStage::Vertex, 4, ColourSource::VertexColour, 0, 6});
    EXPECT_FALSE(PlaceDraw(scene.Draw(), reason));
    EXPECT_EQ(reason, "the world placement's registers are past the vertex constants");
}

// A texture transform in c[4..5] moves where the texture is read: the
// coordinates of stream vertex 2, (1, 0), become (1 m00 + tx, 1 m01 + ty).
// Moved half a texture along u, pixel (0, 0) of white vertices reads texel
// (1, 0), green, where it read red.
TEST(StreamDraw, ReadsTheTextureThroughTheRecordedTransform)
{
    Scene scene;
    scene.pixelShader = WriteShaderRecord(
        {ShaderStage::Pixel, 0, ColourSource::TextureTimesVertexColour, 0, kNoWorldRegister, 4});
    scene.pixelConstants.assign(24, 0.0f);
    const float transform[8] = {2.0f, 0.5f, 0.0f, 1.0f, 0.25f, -0.75f, 0.0f, 0.0f};
    std::copy(std::begin(transform), std::end(transform), scene.pixelConstants.begin() + 16);
    std::string reason;
    const std::optional<PlacedDraw> placed = PlaceDraw(scene.Draw(), reason);
    ASSERT_TRUE(placed) << reason;
    EXPECT_EQ(placed->mPrimitives.mVertices[1].mU, 2.25f);
    EXPECT_EQ(placed->mPrimitives.mVertices[1].mV, -0.25f);

    const float moveHalfU[8] = {1.0f, 0.0f, 0.0f, 1.0f, 0.5f, 0.0f, 0.0f, 0.0f};
    std::copy(std::begin(moveHalfU), std::end(moveHalfU), scene.pixelConstants.begin() + 16);
    scene.stream = StreamOf({{9, 9, 9, 0xFFFFFFFF, 0, 0},
                             {-2, 2, 0.5f, 0xFFFFFFFF, 0, 0},
                             {2, 2, 0.5f, 0xFFFFFFFF, 1, 0},
                             {-2, -2, 0.5f, 0xFFFFFFFF, 0, 1},
                             {2, -2, 0.5f, 0xFFFFFFFF, 1, 1}});
    RasterTarget target(4, 4);
    RasterState state = scene.State(target);
    state.mpTexture = &scene.texture;
    ASSERT_TRUE(DrawStream(target, state, scene.Draw()).mbPlaced);
    EXPECT_EQ(target.ColourAt(0, 0), (Rgba{0, 255, 0, 255}));

    scene.pixelShader = WriteShaderRecord(
        {ShaderStage::Pixel, 0, ColourSource::TextureTimesVertexColour, 0, kNoWorldRegister, 5});
    EXPECT_FALSE(PlaceDraw(scene.Draw(), reason));
    EXPECT_EQ(reason, "the texture transform's registers are past the pixel constants");
}

// A lights block in c[2..29]: the light of component 3 stands on stream
// vertex 2, (2, 2, 0.5), and reaches 4 units (bias 1, slope -1/4); the
// light of component 1 reaches everywhere at half its colour (bias 0.5,
// slope 0); the others are dark. Each vertex's colour is multiplied by the
// sum of what reaches it, its alpha kept.
TEST(StreamDraw, LightsEachVertexByTheRecordedLightsBlock)
{
    Scene scene;
    scene.pixelShader = WriteShaderRecord(
        {ShaderStage::Pixel, 0, ColourSource::VertexColour, 0, kNoWorldRegister, kNoTextureTransformRegister, 2});
    scene.pixelConstants.assign(30 * 4, 0.0f);
    const auto set = [&scene](uint32_t row, uint32_t light, float value) {
        scene.pixelConstants[(2 + row) * 4 + light] = value;
    };
    const float near[3] = {2.0f, 2.0f, 0.5f};
    const float nearColour[3] = {1.0f, 0.5f, 0.25f};
    const float everywhereColour[3] = {0.0f, 0.25f, 2.0f};
    set(0, 3, 1.0f);
    set(1, 3, -0.25f);
    set(0, 1, 0.5f);
    for (uint32_t i = 0; i < 3; ++i) {
        set(2 + i, 3, near[i]);
        set(25 + i, 3, nearColour[i]);
        set(25 + i, 1, everywhereColour[i]);
        // A dark light's position and reach are never seen.
        set(2 + i, 0, 100.0f);
    }
    for (size_t v = 0; v < 5; ++v)
        PutU32(scene.stream, v * kStride + 12, 0x80FFFFFF);
    std::string reason;
    const std::optional<PlacedDraw> placed = PlaceDraw(scene.Draw(), reason);
    ASSERT_TRUE(placed) << reason;
    const struct {
        const char* name;
        size_t index;        // in the draw's order: index 0 is stream vertex 1, index 1 stream vertex 2
        float r, g, b;
    } rows[] = {
        // On the light: all of it, and half the other.
        {"on the near light", 1, 1.0f, 0.5f + 0.125f, 0.25f + 1.0f},
        // Four units off (-2, 2, 0.5): the near light's reach ends.
        {"four units away", 0, 0.0f, 0.125f, 1.0f},
    };
    for (const auto& row : rows) {
        const RasterColour& colour = placed->mPrimitives.mVertices[row.index].mColour;
        EXPECT_FLOAT_EQ(colour.r, row.r) << row.name;
        EXPECT_FLOAT_EQ(colour.g, row.g) << row.name;
        EXPECT_FLOAT_EQ(colour.b, row.b) << row.name;
        EXPECT_NEAR(colour.a, 128.0f / 255.0f, 1e-6f) << row.name;
    }

    scene.pixelConstants.resize(29 * 4);
    EXPECT_FALSE(PlaceDraw(scene.Draw(), reason));
    EXPECT_EQ(reason, "the lights block's registers are past the pixel constants");
}

// The colours of the quad's pixels (0, 0) and (3, 3) for each colour source.
// Pixel x samples u = x / 4, so point sampling gives texel (0, 0), red,
// at the first and texel (1, 1), white, at the second.
TEST(StreamDraw, ColourComesFromTheRecordedSource)
{
    struct Case {
        const char* name;
        bool pixelShader;
        ColourSource source;
        uint32_t vertexArgb;
        bool textureBound;
        Rgba first;
        Rgba last;
        bool colourBytes = false;   // the word's bytes are red, green, blue, alpha
    };
    const Rgba red{255, 0, 0, 255};
    const Rgba blue{0, 0, 255, 255};
    const Rgba black{0, 0, 0, 255};
    const Rgba white{255, 255, 255, 255};
    const Case cases[] = {
        {"vertex colour, texture ignored", true, ColourSource::VertexColour, 0xFF0000FF, true, blue, blue},
        {"constant c2", true, ColourSource::Constant, 0xFF0000FF, true, {0, 255, 0, 255}, {0, 255, 0, 255}},
        {"texture times white", true, ColourSource::TextureTimesVertexColour, 0xFFFFFFFF, true, red, white},
        {"texture times blue", true, ColourSource::TextureTimesVertexColour, 0xFF0000FF, true, black, blue},
        {"texture with none bound reads black", true, ColourSource::TextureTimesVertexColour, 0xFFFFFFFF, false,
         black, black},
        {"no pixel shader, a texture", false, ColourSource::VertexColour, 0xFFFFFFFF, true, red, white},
        {"no pixel shader, no texture", false, ColourSource::VertexColour, 0xFF0000FF, false, blue, blue},
        {"the same word as bytes", true, ColourSource::VertexColour, 0xFF0000FF, false, red, red, true},
        {"texture times white tinted by c2", true, ColourSource::TintedTexture, 0xFFFFFFFF, true, black,
         {0, 255, 0, 255}},
        {"texture times blue tinted by c2", true, ColourSource::TintedTexture, 0xFF0000FF, true, black, black},
    };
    for (const Case& c : cases) {
        Scene scene;
        for (size_t v = 0; v < 5; ++v)
            PutU32(scene.stream, v * kStride + 12, c.vertexArgb);
        const bool bReadsRegister = c.source == ColourSource::Constant || c.source == ColourSource::TintedTexture;
        const uint32_t colourRegister = bReadsRegister ? 2 : 0;
        scene.pixelShader =
            c.pixelShader ? WriteShaderRecord({ShaderStage::Pixel, 0, c.source, colourRegister}) : Bytes{};
        RasterTarget target(4, 4);
        RasterState state = scene.State(target);
        state.mpTexture = c.textureBound ? &scene.texture : nullptr;
        StreamDraw draw = scene.Draw();
        draw.mLayout.mbColourBytes = c.colourBytes;
        const DrawOutcome outcome = DrawStream(target, state, draw);
        ASSERT_TRUE(outcome.mbPlaced) << c.name << ": " << outcome.mReason;
        EXPECT_EQ(target.ColourAt(0, 0), c.first) << c.name;
        EXPECT_EQ(target.ColourAt(3, 3), c.last) << c.name;
    }
}

// An outline of `rect` in kUnplacedOutline on an empty 6 x 5 target.
void ExpectOutline(const RasterTarget& target, const PixelRect& rect, const std::string& what)
{
    for (int32_t y = 0; y < int32_t(target.Height()); ++y) {
        for (int32_t x = 0; x < int32_t(target.Width()); ++x) {
            const bool inside = x >= rect.mLeft && x < rect.mRight && y >= rect.mTop && y < rect.mBottom;
            const bool edge =
                inside && (x == rect.mLeft || x == rect.mRight - 1 || y == rect.mTop || y == rect.mBottom - 1);
            EXPECT_EQ(target.ColourAt(uint32_t(x), uint32_t(y)), edge ? kUnplacedOutline : Rgba{})
                << what << " at (" << x << ", " << y << ")";
        }
    }
}

// On a 6 x 5 target with viewport x 1..4, y 0..3, every draw here lacks
// something; none may draw more than its outline.
TEST(StreamDraw, OutlinesWhatItCannotPlace)
{
    struct Case {
        const char* name;
        void (*spoil)(Scene&, StreamDraw&);
        const char* reason;
        PixelRect outline;
    };
    const PixelRect viewport{1, 0, 5, 4};
    const Case cases[] = {
        {"no vertex shader", [](Scene&, StreamDraw& d) { d.mVertexShader = {}; }, "no vertex shader", viewport},
        {"compiled code with no record",
         [](Scene& s, StreamDraw& d) {
             s.vertexShader = Bytes(64, 0x11);
             d.mVertexShader = s.vertexShader;
         },
         "no record in the vertex shader", viewport},
        {"a refused record",
         [](Scene& s, StreamDraw& d) {
             PutU32(s.vertexShader, 16, 7);
             d.mVertexShader = s.vertexShader;
         },
         "vertex shader record refused: unknown record version 7", viewport},
        {"a pixel record as the vertex shader", [](Scene& s, StreamDraw& d) { d.mVertexShader = s.pixelShader; },
         "carries a record of the other stage", viewport},
        {"transform past the constants",
         [](Scene& s, StreamDraw& d) { d.mVertexConstants = std::span<const float>(s.vertexConstants).first(28); },
         "past the vertex constants", viewport},
        {"colour register past the constants",
         [](Scene& s, StreamDraw& d) {
             s.pixelShader = WriteShaderRecord({ShaderStage::Pixel, 0, ColourSource::Constant, 3});
             d.mPixelShader = s.pixelShader;
         },
         "past the pixel constants", viewport},
        {"indices past the index buffer", [](Scene&, StreamDraw& d) { d.mStartIndex = 1; },
         "indices past the end of the index buffer", viewport},
        {"a vertex past the stream", [](Scene&, StreamDraw& d) { d.mFirstVertex = 2; },
         "vertex 5 lies past the end of the stream", viewport},
        {"a negative vertex", [](Scene&, StreamDraw& d) { d.mFirstVertex = -1; }, "vertex -1 lies past", viewport},
        {"too many primitives", [](Scene&, StreamDraw& d) { d.mPrimitiveCount = kMaxDrawPrimitives + 1; },
         "more than a draw may ask for", viewport},
        {"instances past the primitive limit", [](Scene&, StreamDraw& d) { d.mInstanceCount = kMaxDrawPrimitives; },
         "instances of 2 primitives are more than a draw may ask for", viewport},
        {"a particle record over a layout without corner matrices",
         [](Scene& s, StreamDraw& d) {
             s.vertexShader = WriteShaderRecord(ParticleRecord(4, kNoWorldRegister, 0));
             d.mVertexShader = s.vertexShader;
         },
         "a particle record needs a corner matrix and corners", viewport},
        // Read as screen positions of four floats, vertices 1..4 span x and
        // y -2..2 (the fourth float is the colour word): centres -2..2, an
        // outline of which only the right and bottom edges fall on the
        // target, cut to the viewport.
        {"screen positions with a pixel shader of no record",
         [](Scene& s, StreamDraw& d) {
             d.mLayout.mbPreTransformed = true;
             d.mLayout.mPositionFloats = 4;
             s.pixelShader = Bytes(40, 0);
             d.mPixelShader = s.pixelShader;
         },
         "no record in the pixel shader", {-2, -2, 3, 3}},
    };
    for (const Case& c : cases) {
        Scene scene;
        StreamDraw draw = scene.Draw();
        c.spoil(scene, draw);
        RasterTarget target(6, 5);
        RasterState state = scene.State(target);
        state.mViewport = {1, 0, 4, 4, 0.0f, 1.0f};
        const DrawOutcome outcome = DrawStream(target, state, draw);
        EXPECT_FALSE(outcome.mbPlaced) << c.name;
        EXPECT_NE(outcome.mReason.find(c.reason), std::string::npos) << c.name << ": " << outcome.mReason;
        // The outline as DrawOutline draws it, kept inside the viewport.
        RasterTarget expected(6, 5);
        expected.DrawOutline(state, c.outline);
        for (uint32_t y = 0; y < 5; ++y) {
            for (uint32_t x = 0; x < 6; ++x)
                EXPECT_EQ(target.ColourAt(x, y), expected.ColourAt(x, y)) << c.name << " at (" << x << ", " << y << ")";
        }
    }
    // The viewport's outline, pixel by pixel.
    Scene scene;
    StreamDraw draw = scene.Draw();
    draw.mVertexShader = {};
    RasterTarget target(6, 5);
    RasterState state = scene.State(target);
    state.mViewport = {1, 0, 4, 4, 0.0f, 1.0f};
    DrawStream(target, state, draw);
    ExpectOutline(target, viewport, "viewport outline");
}

} // namespace

namespace {

// Particle quads as the particle buckets lay them out: a 52-byte record of
// centre (3 floats and a fourth that is not w), corner matrix (4 floats),
// 4 unused floats and a colour of bytes red, green, blue, alpha; the corner
// (cx, cy) rides on a stream of its own (instanced) or after each copy of
// the record (four corners, 60 bytes a vertex). The transform in c[0..3]
// scales x and y by a quarter; the camera's right and up are in c[4..5].
constexpr uint32_t kParticleRecord = 52;
constexpr float kCorners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};

struct Particle {
    float centre[3];
    float matrix[4];
    Rgba colour;
};

void PutParticle(Bytes& bytes, size_t at, const Particle& particle)
{
    std::memcpy(&bytes[at], particle.centre, 12);
    const float notW = 7.0f;
    std::memcpy(&bytes[at + 12], &notW, 4);
    std::memcpy(&bytes[at + 16], particle.matrix, 16);
    bytes[at + 48] = particle.colour.r;
    bytes[at + 49] = particle.colour.g;
    bytes[at + 50] = particle.colour.b;
    bytes[at + 51] = particle.colour.a;
}

struct ParticleScene {
    Bytes records;
    Bytes corners;
    Bytes indices;
    Bytes vertexShader = WriteShaderRecord(ParticleRecord(0, kNoWorldRegister, 4));
    Bytes pixelShader = WriteShaderRecord({ShaderStage::Pixel, 0, ColourSource::VertexColour, 0});
    std::vector<float> vertexConstants = std::vector<float>(24, 0.0f);
    bool bInstanced = true;
    uint32_t count = 0;

    ParticleScene(const std::vector<Particle>& particles, bool instanced, const float (&right)[3] = {1, 0, 0},
                  const float (&up)[3] = {0, 1, 0})
        : bInstanced(instanced), count(uint32_t(particles.size()))
    {
        vertexConstants[0] = 0.25f;
        vertexConstants[5] = 0.25f;
        vertexConstants[14] = 0.5f;
        vertexConstants[15] = 1.0f;
        std::copy(std::begin(right), std::end(right), vertexConstants.begin() + 16);
        std::copy(std::begin(up), std::end(up), vertexConstants.begin() + 20);
        const uint32_t stride = instanced ? kParticleRecord : kParticleRecord + 8;
        records.resize(particles.size() * stride * (instanced ? 1 : 4));
        for (size_t p = 0; p < particles.size(); ++p) {
            if (instanced) {
                PutParticle(records, p * stride, particles[p]);
                continue;
            }
            for (int corner = 0; corner < 4; ++corner) {
                const size_t at = (p * 4 + size_t(corner)) * stride;
                PutParticle(records, at, particles[p]);
                std::memcpy(&records[at + kParticleRecord], kCorners[corner], 8);
            }
        }
        corners.resize(sizeof(kCorners));
        std::memcpy(corners.data(), kCorners, sizeof(kCorners));
        // Two triangles a quad, 16-bit: 0 1 2, 0 2 3 for each quad drawn.
        const size_t quads = instanced ? 1 : particles.size();
        for (size_t q = 0; q < quads; ++q)
            for (const int corner : {0, 1, 2, 0, 2, 3}) {
                const uint32_t index = uint32_t(q * 4 + size_t(corner));
                indices.push_back(uint8_t(index));
                indices.push_back(uint8_t(index >> 8));
            }
    }

    StreamDraw Draw() const
    {
        StreamDraw draw;
        draw.mKind = PrimitiveKind::TriangleList;
        draw.mIndices = indices;
        draw.mIndexBytes = 2;
        draw.mVertexShader = vertexShader;
        draw.mPixelShader = pixelShader;
        draw.mVertexConstants = vertexConstants;
        VertexLayout& layout = draw.mLayout;
        layout.mPositionFloats = 4;
        layout.mCornerMatrixOffset = 16;
        layout.mColourOffset = 48;
        layout.mbColourBytes = true;
        if (bInstanced) {
            // Corners on stream 0, one record an instance on stream 1.
            draw.mVertices = corners;
            layout.mStride = 8;
            layout.mTexCoordOffset = 0;
            layout.mPositionStream = layout.mCornerMatrixStream = layout.mColourStream = 1;
            draw.mOtherStreams[0] = {records, kParticleRecord};
            draw.mbInstanceStream[1] = true;
            draw.mInstanceCount = count;
            draw.mPrimitiveCount = 2;
        } else {
            draw.mVertices = records;
            layout.mStride = kParticleRecord + 8;
            layout.mTexCoordOffset = kParticleRecord;
            draw.mPrimitiveCount = 2 * count;
        }
        return draw;
    }
};

// Two quads of size 2 on an 8 x 8 target: red around (-2, 0), green around
// (2, 0), each covering world x +-1 and y +-1 about its centre, so pixel
// columns 1-2 and 5-6 of rows 3-4; the rest stays as it was.
TEST(StreamDraw, PlacesParticleQuadsInBothStreamForms)
{
    const std::vector<Particle> particles = {{{-2, 0, 0}, {2, 0, 0, 2}, {255, 0, 0, 255}},
                                             {{2, 0, 0}, {2, 0, 0, 2}, {0, 255, 0, 255}}};
    constexpr Rgba kBack{0, 0, 40, 255};
    struct Pixel {
        uint32_t x, y;
        Rgba colour;
    };
    const Pixel pixels[] = {
        {1, 3, {255, 0, 0, 255}}, {2, 4, {255, 0, 0, 255}}, {5, 3, {0, 255, 0, 255}}, {6, 4, {0, 255, 0, 255}},
        {0, 3, kBack},            {3, 3, kBack},            {4, 4, kBack},            {7, 4, kBack},
        {1, 2, kBack},            {6, 5, kBack},
    };
    for (const bool instanced : {true, false}) {
        const ParticleScene scene(particles, instanced);
        RasterTarget target(8, 8);
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; ++x)
                target.SetColourAt(x, y, kBack);
        RasterState state;
        state.mViewport = {0, 0, 8, 8, 0.0f, 1.0f};
        const DrawOutcome outcome = DrawStream(target, state, scene.Draw());
        ASSERT_TRUE(outcome.mbPlaced) << outcome.mReason;
        for (const Pixel& pixel : pixels)
            EXPECT_EQ(target.ColourAt(pixel.x, pixel.y), pixel.colour)
                << (instanced ? "instanced" : "four corners") << " at " << pixel.x << ", " << pixel.y;
    }
}

// One quad at the origin; corner 1 is (1, -1). Its offset is half the corner
// through the matrix, along the camera's right and up; the fourth float of
// the centre is never w; the texture is read at the corner's place on it.
TEST(StreamDraw, TurnsParticleCornersByTheirMatrixAndTheCameraAxes)
{
    struct Case {
        const char* name;
        float matrix[4];
        float right[3];
        float up[3];
        float x, y;   // corner 1 in clip space
    };
    const Case cases[] = {
        {"sized", {2, 0, 0, 2}, {1, 0, 0}, {0, 1, 0}, 0.25f, -0.25f},
        {"stretched", {4, 0, 0, 2}, {1, 0, 0}, {0, 1, 0}, 0.5f, -0.25f},
        // (sx cos, -sy sin, sx sin, sy cos) at a quarter turn
        {"turned", {0, -2, 2, 0}, {1, 0, 0}, {0, 1, 0}, -0.25f, -0.25f},
        {"camera turned", {2, 0, 0, 2}, {0, 1, 0}, {-1, 0, 0}, 0.25f, 0.25f},
    };
    for (const Case& c : cases) {
        const Particle particle{{0, 0, 0}, {c.matrix[0], c.matrix[1], c.matrix[2], c.matrix[3]}, {255, 255, 255, 255}};
        for (const bool instanced : {true, false}) {
            const ParticleScene scene({particle}, instanced, c.right, c.up);
            std::string reason;
            const std::optional<PlacedDraw> placed = PlaceDraw(scene.Draw(), reason);
            ASSERT_TRUE(placed) << c.name << ": " << reason;
            ASSERT_EQ(placed->mPrimitives.mVertices.size(), 6u) << c.name;
            const RasterVertex& corner = placed->mPrimitives.mVertices[1];
            EXPECT_FLOAT_EQ(corner.mX, c.x) << c.name;
            EXPECT_FLOAT_EQ(corner.mY, c.y) << c.name;
            EXPECT_EQ(corner.mW, 1.0f) << c.name;
            EXPECT_EQ(corner.mU, 1.0f) << c.name;
            EXPECT_EQ(corner.mV, 1.0f) << c.name;
            EXPECT_EQ(placed->mPrimitives.mVertices[3].mU, 0.0f) << c.name;
        }
    }
}

} // namespace
