// The stand-in's rasteriser against pictures worked out by hand, and its PNG
// writer against an independent reader (PngReader.h).

#include "PngReader.h"

#include "Platform/d3d9/PngWriter.h"
#include "Platform/d3d9/Raster.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace d3d9;

constexpr Rgba kBlack{0, 0, 0, 255};
constexpr Rgba kRed{255, 0, 0, 255};
constexpr Rgba kGreen{0, 255, 0, 255};
constexpr Rgba kBlue{0, 0, 255, 255};
constexpr Rgba kWhite{255, 255, 255, 255};
constexpr Rgba kNone{0, 0, 0, 0};

RasterState WholeTarget(const RasterTarget& target)
{
    RasterState state;
    state.mViewport = {0, 0, target.Width(), target.Height(), 0.0f, 1.0f};
    return state;
}

RasterVertex Vertex(float x, float y, float z, Rgba colour, float u = 0.0f, float v = 0.0f)
{
    RasterVertex vertex;
    vertex.mX = x;
    vertex.mY = y;
    vertex.mZ = z;
    vertex.mW = 1.0f;
    vertex.mColour = ToRasterColour(colour);
    vertex.mU = u;
    vertex.mV = v;
    return vertex;
}

// A screen-space quad as a strip: top left, top right, bottom left, bottom
// right; depth zLeft on its left side and zRight on its right; texture
// coordinates 0 to uvMax.
RasterPrimitives ScreenQuad(float left, float top, float right, float bottom, float zLeft, float zRight, Rgba colour,
                            float uvMax = 1.0f)
{
    RasterPrimitives quad;
    quad.mKind = PrimitiveKind::TriangleStrip;
    quad.mbPreTransformed = true;
    quad.mVertices = {Vertex(left, top, zLeft, colour, 0.0f, 0.0f), Vertex(right, top, zRight, colour, uvMax, 0.0f),
                      Vertex(left, bottom, zLeft, colour, 0.0f, uvMax),
                      Vertex(right, bottom, zRight, colour, uvMax, uvMax)};
    return quad;
}

// Rows of characters, one a pixel, each standing for a colour of `palette`.
void ExpectPicture(const RasterTarget& target, const std::vector<std::string>& rows,
                   const std::vector<std::pair<char, Rgba>>& palette, const char* what)
{
    ASSERT_EQ(rows.size(), target.Height()) << what;
    for (uint32_t y = 0; y < target.Height(); ++y) {
        ASSERT_EQ(rows[y].size(), target.Width()) << what;
        for (uint32_t x = 0; x < target.Width(); ++x) {
            Rgba expected{1, 2, 3, 4};
            for (const auto& [key, colour] : palette) {
                if (key == rows[y][x])
                    expected = colour;
            }
            EXPECT_EQ(target.ColourAt(x, y), expected) << what << " at (" << x << ", " << y << ")";
        }
    }
}

std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

// The reader itself, on a file made elsewhere: 3 x 5 RGB, row y filtered
// with filter y (none, sub, up, average, Paeth).
TEST(PngReader, UndoesEveryFilterOfAFileMadeElsewhere)
{
    const std::vector<uint8_t> file = {
        0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
        0x00, 0x03, 0x00, 0x00, 0x00, 0x05, 0x08, 0x02, 0x00, 0x00, 0x00, 0x0F, 0x13, 0xC1, 0xF5, 0x00, 0x00, 0x00,
        0x2F, 0x49, 0x44, 0x41, 0x54, 0x78, 0xDA, 0x63, 0x60, 0x60, 0xFF, 0xEF, 0x26, 0x7D, 0xB6, 0x47, 0x7F, 0x36,
        0xA3, 0x5C, 0xE2, 0x75, 0x37, 0x91, 0x73, 0x40, 0xC4, 0x24, 0x17, 0x75, 0x03, 0x82, 0x98, 0x6D, 0x76, 0x18,
        0x18, 0x6D, 0xBF, 0x0C, 0x44, 0x2C, 0x20, 0x01, 0x11, 0x10, 0x02, 0x00, 0xCE, 0x39, 0x13, 0x2B, 0xA8, 0x3F,
        0x98, 0x91, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    // Pixel (x, y) is ((70x + 30y) % 256, (20x + 90y + 7) % 256, (255 - 50x - 40y) % 256).
    PngReader::Picture picture;
    ASSERT_EQ(PngReader::Read(file, picture), "");
    ASSERT_EQ(picture.width, 3u);
    ASSERT_EQ(picture.height, 5u);
    for (uint32_t y = 0; y < 5; ++y) {
        for (uint32_t x = 0; x < 3; ++x) {
            const std::array<uint8_t, 4> expected = {uint8_t((70 * x + 30 * y) % 256),
                                                     uint8_t((20 * x + 90 * y + 7) % 256),
                                                     uint8_t((255 + 512 - 50 * x - 40 * y) % 256), 255};
            EXPECT_EQ(picture.At(x, y), expected) << x << ", " << y;
        }
    }
    std::vector<uint8_t> corrupt = file;
    corrupt[20] ^= 1; // the IHDR's height
    EXPECT_EQ(PngReader::Read(corrupt, picture), "bad CRC in IHDR");
}

// Two overlapping quads inside a scissor, on an 8 x 6 target cleared to
// grey G = (10, 20, 30, 255) with depth 1. Scissor: x 1..6, y 1..4.
//
// Red, opaque, drawn first in clip space with w = 2 (depth 0.6, written):
// screen x -0.5..6.5 and y -0.5..3.5 cover pixel centres x 0..6, y 0..3.
// Blue, alpha 128, blended by its alpha, screen positions x 1.5..7.5 and
// y 1.5..5.5 (centres x 2..7, y 2..5), depth 0.2 on its left edge rising to
// 0.8 on its right: z(x) = 0.2 + 0.1 (x - 1.5), so 0.25 at x 2 ... 0.55 at
// x 5, but 0.65 at x 6, behind the red (test "less").
//
// With a = 128/255:
//   blue over red  (x 2..5, y 2..3): r = 255 (1 - a) = 127, g = 0,
//     b = 255 a = 128, alpha = 255 a a + 255 (1 - a) = 64.25 + 127 -> 191
//   blue over grey (x 2..6, y 4): r = 10 (127/255) = 4.98 -> 5,
//     g = 20 (127/255) = 9.96 -> 10, b = 128 + 30 (127/255) = 142.94 -> 143,
//     alpha 191 as above
//   red where blue is behind it (x 6, y 2..3) or absent: (255, 0, 0, 255)
//   grey outside the scissor and where neither quad reaches (x 1, y 4).
TEST(Raster, OverlappingQuadsDecodeToHandWorkedPixels)
{
    RasterTarget target(8, 6);
    RasterState state = WholeTarget(target);
    const Rgba grey{10, 20, 30, 255};
    target.Clear(state, nullptr, kClearColour | kClearDepth, grey, 1.0f);

    state.mbScissor = true;
    state.mScissor = {1, 1, 7, 5};
    state.mDepthTest = DepthTest::LessEqual;
    state.mbDepthWrite = true;
    // Screen x = 4 (x/w + 1), y = 3 (1 - y/w), so with w = 2: x/w = s/4 - 1,
    // y/w = 1 - s/3.
    RasterPrimitives red;
    red.mKind = PrimitiveKind::TriangleList;
    const auto clip = [](float sx, float sy) {
        RasterVertex v = Vertex(2.0f * (sx / 4.0f - 1.0f), 2.0f * (1.0f - sy / 3.0f), 1.2f, kRed);
        v.mW = 2.0f;
        return v;
    };
    red.mVertices = {clip(-0.5f, -0.5f), clip(6.5f, -0.5f), clip(-0.5f, 3.5f),
                     clip(6.5f, -0.5f), clip(6.5f, 3.5f),   clip(-0.5f, 3.5f)};
    target.Draw(state, red);

    state.mDepthTest = DepthTest::Less;
    state.mBlend = BlendMode::SourceAlpha;
    target.Draw(state, ScreenQuad(1.5f, 1.5f, 7.5f, 5.5f, 0.2f, 0.8f, {0, 0, 255, 128}));

    const std::vector<std::string> expected = {
        "gggggggg",
        "grrrrrrg",
        "grppppRg",
        "grppppRg",
        "ggqqqqqg",
        "gggggggg",
    };
    const std::vector<std::pair<char, Rgba>> palette = {
        {'g', grey}, {'r', kRed}, {'R', kRed}, {'p', {127, 0, 128, 191}}, {'q', {5, 10, 143, 191}}};
    ExpectPicture(target, expected, palette, "rendered");
    EXPECT_FLOAT_EQ(target.DepthAt(3, 2), 0.35f);
    EXPECT_FLOAT_EQ(target.DepthAt(6, 2), 0.6f);

    struct Case {
        const char* name;
        PngChannels channels;
    };
    const Case cases[] = {{"RGBA", PngChannels::Rgba}, {"RGB", PngChannels::Rgb}};
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(EncodePng(target.Colour(), c.channels, bytes)) << c.name;
        PngReader::Picture picture;
        ASSERT_EQ(PngReader::Read(bytes, picture), "") << c.name;
        ASSERT_EQ(picture.width, 8u);
        ASSERT_EQ(picture.height, 6u);
        for (uint32_t y = 0; y < 6; ++y) {
            for (uint32_t x = 0; x < 8; ++x) {
                const Rgba pixel = target.ColourAt(x, y);
                const uint8_t alpha = c.channels == PngChannels::Rgba ? pixel.a : 255;
                EXPECT_EQ(picture.At(x, y), (std::array<uint8_t, 4>{pixel.r, pixel.g, pixel.b, alpha}))
                    << c.name << " at (" << x << ", " << y << ")";
            }
        }
    }

    // The same picture through a file.
    const std::string path =
        (std::filesystem::temp_directory_path() / ("raster_test_" + std::to_string(::getpid()) + ".png")).string();
    ASSERT_TRUE(WritePng(path, target.Colour(), PngChannels::Rgba));
    PngReader::Picture picture;
    ASSERT_EQ(PngReader::Read(ReadFile(path), picture), "");
    std::remove(path.c_str());
    EXPECT_EQ(picture.At(3, 3), (std::array<uint8_t, 4>{127, 0, 128, 191}));
    EXPECT_EQ(picture.At(4, 4), (std::array<uint8_t, 4>{5, 10, 143, 191}));
}

TEST(PngWriter, RefusesWhatItCannotWrite)
{
    std::vector<uint8_t> bytes;
    EXPECT_FALSE(EncodePng(Image{}, PngChannels::Rgba, bytes));
    EXPECT_FALSE(EncodePng(Image{2, 2, {kRed}}, PngChannels::Rgba, bytes));
    EXPECT_TRUE(bytes.empty());
    EXPECT_FALSE(WritePng("/nonexistent-folder/picture.png", Image{1, 1, {kRed}}, PngChannels::Rgb));
}

// A 6 x 4 target whose viewport is x 1..4; each clear starts from black
// with depth 1.
TEST(Raster, ClearsKeepToViewportRectsAndScissor)
{
    struct Case {
        const char* name;
        bool scissor;
        std::vector<PixelRect> rects;
        bool useRects;
        uint32_t buffers;
        std::vector<std::string> picture; // c cleared colour, . black
        float depthAt10;                  // depth of pixel (1, 0) after
    };
    const Case cases[] = {
        {"whole viewport", false, {}, false, kClearColour | kClearDepth,
         {".cccc.", ".cccc.", ".cccc.", ".cccc."}, 0.25f},
        {"rects cut to the viewport", false, {{0, 0, 2, 2}, {3, 2, 9, 9}}, true, kClearColour,
         {".c....", ".c....", "...cc.", "...cc."}, 1.0f},
        {"scissor within the viewport", true, {}, false, kClearColour | kClearDepth,
         {"......", "..ccc.", "..ccc.", "......"}, 1.0f},
        {"depth only", false, {}, false, kClearDepth, {"......", "......", "......", "......"}, 0.25f},
        {"an empty rect list clears nothing", false, {}, true, kClearColour,
         {"......", "......", "......", "......"}, 1.0f},
    };
    for (const Case& c : cases) {
        RasterTarget target(6, 4);
        RasterState state = WholeTarget(target);
        target.Clear(state, nullptr, kClearColour | kClearDepth, kBlack, 1.0f);
        state.mViewport = {1, 0, 4, 4, 0.0f, 1.0f};
        state.mbScissor = c.scissor;
        state.mScissor = {2, 1, 8, 3};
        target.Clear(state, c.useRects ? &c.rects : nullptr, c.buffers, kGreen, 0.25f);
        ExpectPicture(target, c.picture, {{'c', kGreen}, {'.', kBlack}}, c.name);
        EXPECT_EQ(target.DepthAt(1, 0), c.depthAt10) << c.name;
    }
}

// A 2 x 2 texture (red, green / blue, white) on a 4 x 4 quad at
// -0.5..3.5, so pixel x samples u = (x + 0.5) / 4 times uvMax.
TEST(Raster, TexturedQuadSamplesByPointAndBilinear)
{
    const Image checker{2, 2, {kRed, kGreen, kBlue, kWhite}};
    // Black then white: bilinear weights show in the red channel.
    const Image ramp{2, 1, {kBlack, kWhite}};
    struct Case {
        const char* name;
        const Image* texture;
        TextureFilter filter;
        TextureAddress address;
        float uvMax;
        Rgba vertexColour;
        std::vector<std::string> picture;
    };
    const Case cases[] = {
        // u 0.125 .. 0.875: texel floor(2u) = 0, 0, 1, 1.
        {"point", &checker, TextureFilter::Point, TextureAddress::Wrap, 1.0f, kWhite,
         {"rrgg", "rrgg", "bbww", "bbww"}},
        // u 0.25, 0.75, 1.25, 1.75 wraps to 0.25, 0.75: texels 0, 1, 0, 1.
        {"point, wrapped", &checker, TextureFilter::Point, TextureAddress::Wrap, 2.0f, kWhite,
         {"rgrg", "bwbw", "rgrg", "bwbw"}},
        // Clamped to 1: texels 0, 1, 1, 1.
        {"point, clamped", &checker, TextureFilter::Point, TextureAddress::Clamp, 2.0f, kWhite,
         {"rggg", "bwww", "bwww", "bwww"}},
        // Times a vertex colour of 128: 255 * 128/255 = 128.
        {"point times the vertex colour", &checker, TextureFilter::Point, TextureAddress::Wrap, 1.0f,
         {128, 128, 128, 255}, {"RRGG", "RRGG", "BBWW", "BBWW"}},
        // Texel space 2u - 0.5 = -0.25, 0.25, 0.75, 1.25. Clamped: black,
        // 0.25 white (63.75 -> 64), 0.75 (191.25 -> 191), white.
        {"bilinear, clamped", &ramp, TextureFilter::Bilinear, TextureAddress::Clamp, 1.0f, kWhite,
         {"0123", "0123", "0123", "0123"}},
        // Wrapped, the outer taps meet the far texel: 0.75 black + 0.25 white
        // at x 0 (64), and 0.75 white + 0.25 black at x 3 (191).
        {"bilinear, wrapped", &ramp, TextureFilter::Bilinear, TextureAddress::Wrap, 1.0f, kWhite,
         {"1122", "1122", "1122", "1122"}},
        // No texture: the vertex colour alone.
        {"untextured", nullptr, TextureFilter::Point, TextureAddress::Wrap, 1.0f, kBlue,
         {"bbbb", "bbbb", "bbbb", "bbbb"}},
    };
    const std::vector<std::pair<char, Rgba>> palette = {
        {'r', kRed}, {'g', kGreen}, {'b', kBlue}, {'w', kWhite}, {'R', {128, 0, 0, 255}},
        {'G', {0, 128, 0, 255}}, {'B', {0, 0, 128, 255}}, {'W', {128, 128, 128, 255}},
        {'0', kBlack}, {'1', {64, 64, 64, 255}}, {'2', {191, 191, 191, 255}}, {'3', kWhite}};
    for (const Case& c : cases) {
        RasterTarget target(4, 4);
        RasterState state = WholeTarget(target);
        state.mpTexture = c.texture;
        state.mFilter = c.filter;
        state.mAddress = c.address;
        target.Draw(state, ScreenQuad(-0.5f, -0.5f, 3.5f, 3.5f, 0.5f, 0.5f, c.vertexColour, c.uvMax));
        ExpectPicture(target, c.picture, palette, c.name);
    }
}

TEST(Raster, TextureTimesVertexColourMultipliesEveryChannel)
{
    const Image texel{1, 1, {{200, 100, 50, 128}}};
    RasterTarget target(2, 2);
    RasterState state = WholeTarget(target);
    state.mpTexture = &texel;
    target.Draw(state, ScreenQuad(-0.5f, -0.5f, 1.5f, 1.5f, 0.5f, 0.5f, {128, 255, 0, 255}));
    // 200 * 128/255 = 100.39 -> 100; 100 * 1; 50 * 0; alpha 128 * 1.
    EXPECT_EQ(target.ColourAt(1, 1), (Rgba{100, 100, 0, 128}));
}

// Lines on an 8 x 8 target: centres from the start up to, not including,
// the end, stepping along the longer axis.
TEST(Raster, LinesCoverCentresUpToTheirEnd)
{
    struct Case {
        const char* name;
        PrimitiveKind kind;
        std::vector<std::array<float, 2>> points;
        std::vector<std::string> picture;
    };
    const Case cases[] = {
        {"horizontal", PrimitiveKind::LineList, {{0, 1}, {5, 1}},
         {"........", "xxxxx...", "........", "........", "........", "........", "........", "........"}},
        {"backwards", PrimitiveKind::LineList, {{5, 1}, {0, 1}},
         {"........", ".xxxxx..", "........", "........", "........", "........", "........", "........"}},
        {"steep, rounding across", PrimitiveKind::LineList, {{1, 0}, {2.6f, 6}},
         {".x......", ".x......", "..x.....", "..x.....", "..x.....", "..x.....", "........", "........"}},
        {"strip turning a corner", PrimitiveKind::LineStrip, {{0, 0}, {3, 0}, {3, 3}},
         {"xxxx....", "...x....", "...x....", "........", "........", "........", "........", "........"}},
        {"two lines of a list", PrimitiveKind::LineList, {{0, 7}, {2, 7}, {7, 0}, {7, 2}},
         {".......x", ".......x", "........", "........", "........", "........", "........", "xx......"}},
        {"points", PrimitiveKind::PointList, {{0, 0}, {6.6f, 2.4f}},
         {"x.......", "........", ".......x", "........", "........", "........", "........", "........"}},
    };
    for (const Case& c : cases) {
        RasterTarget target(8, 8);
        RasterState state = WholeTarget(target);
        RasterPrimitives lines;
        lines.mKind = c.kind;
        lines.mbPreTransformed = true;
        for (const auto& point : c.points)
            lines.mVertices.push_back(Vertex(point[0], point[1], 0.5f, kWhite));
        target.Draw(state, lines);
        ExpectPicture(target, c.picture, {{'x', kWhite}, {'.', kNone}}, c.name);
    }
}

TEST(Raster, LineColoursInterpolate)
{
    RasterTarget target(4, 1);
    RasterPrimitives line;
    line.mKind = PrimitiveKind::LineList;
    line.mbPreTransformed = true;
    line.mVertices = {Vertex(0, 0, 0.5f, kRed), Vertex(4, 0, 0.5f, kBlue)};
    target.Draw(WholeTarget(target), line);
    // t = 0, 0.25, 0.5, 0.75: red 255 (1 - t) -> 255, 191.25, 127.5, 63.75
    // and blue 255 t -> 0, 63.75, 127.5, 191.25, rounded to nearest.
    const uint8_t reds[4] = {255, 191, 128, 64};
    const uint8_t blues[4] = {0, 64, 128, 191};
    for (uint32_t x = 0; x < 4; ++x)
        EXPECT_EQ(target.ColourAt(x, 0), (Rgba{reds[x], 0, blues[x], 255})) << x;
}

// Screen (0, 0), (4, 0), (0, 4) turns clockwise with y down.
TEST(Raster, CullingFollowsTheWindingOnScreen)
{
    struct Case {
        CullMode cull;
        bool clockwise;
        bool drawn;
    };
    const Case cases[] = {
        {CullMode::None, true, true},
        {CullMode::None, false, true},
        {CullMode::Clockwise, true, false},
        {CullMode::Clockwise, false, true},
        {CullMode::CounterClockwise, true, true},
        {CullMode::CounterClockwise, false, false},
    };
    for (const Case& c : cases) {
        RasterTarget target(4, 4);
        RasterState state = WholeTarget(target);
        state.mCull = c.cull;
        RasterPrimitives triangle;
        triangle.mbPreTransformed = true;
        triangle.mVertices = {Vertex(0, 0, 0.5f, kRed), Vertex(4, 0, 0.5f, kRed), Vertex(0, 4, 0.5f, kRed)};
        if (!c.clockwise)
            std::swap(triangle.mVertices[1], triangle.mVertices[2]);
        target.Draw(state, triangle);
        EXPECT_EQ(target.ColourAt(1, 1), c.drawn ? kRed : kNone) << int(c.cull) << " clockwise " << c.clockwise;
    }
}

// Every triangle of a strip and a fan keeps the winding of the first, so a
// quad culled by the other winding is drawn whole.
TEST(Raster, StripsAndFansKeepOneWinding)
{
    const PrimitiveKind kinds[] = {PrimitiveKind::TriangleStrip, PrimitiveKind::TriangleFan};
    for (const PrimitiveKind kind : kinds) {
        RasterTarget target(4, 4);
        RasterState state = WholeTarget(target);
        state.mCull = CullMode::CounterClockwise;
        RasterPrimitives quad = ScreenQuad(-0.5f, -0.5f, 3.5f, 3.5f, 0.5f, 0.5f, kRed);
        quad.mKind = kind;
        if (kind == PrimitiveKind::TriangleFan)
            std::swap(quad.mVertices[2], quad.mVertices[3]); // around the rim
        target.Draw(state, quad);
        ExpectPicture(target, {"xxxx", "xxxx", "xxxx", "xxxx"}, {{'x', kRed}}, kind == PrimitiveKind::TriangleFan ? "fan" : "strip");
    }
}

// Edges through pixel centres: adding (100, 0, 0) once per cover shows that
// every centre belongs to exactly one of the triangles sharing an edge, and
// that bottom and right edges take none.
TEST(Raster, SharedEdgesCoverEachPixelOnce)
{
    struct Case {
        const char* name;
        RasterPrimitives quad;
        uint32_t side; // pixels covered: 0..side-1 on both axes
    };
    RasterPrimitives clipSpace = ScreenQuad(-1.0f, 1.0f, 1.0f, -1.0f, 0.5f, 0.5f, {100, 0, 0, 0});
    clipSpace.mbPreTransformed = false;
    const Case cases[] = {
        {"screen quad on centres", ScreenQuad(0.0f, 0.0f, 4.0f, 4.0f, 0.5f, 0.5f, {100, 0, 0, 0}), 4},
        {"clip-space quad filling the viewport", clipSpace, 6},
    };
    for (const Case& c : cases) {
        RasterTarget target(6, 6);
        RasterState state = WholeTarget(target);
        state.mBlend = BlendMode::Additive;
        target.Draw(state, c.quad);
        for (uint32_t y = 0; y < 6; ++y) {
            for (uint32_t x = 0; x < 6; ++x) {
                const uint8_t expected = x < c.side && y < c.side ? 100 : 0;
                EXPECT_EQ(target.ColourAt(x, y).r, expected) << c.name << " at (" << x << ", " << y << ")";
            }
        }
    }
}

// The viewport places clip space: x -1..1 onto X..X+Width, y 1..-1 onto
// Y..Y+Height, z/w onto MinZ..MaxZ (0.5 -> 0.5 + 0.5 * 0.5 = 0.75).
TEST(Raster, ViewportMapsClipSpaceOntoItsPixelsAndDepths)
{
    RasterTarget target(8, 4);
    RasterState state = WholeTarget(target);
    state.mViewport = {2, 1, 4, 2, 0.5f, 1.0f};
    state.mbDepthWrite = true;
    RasterPrimitives quad = ScreenQuad(-1.0f, 1.0f, 1.0f, -1.0f, 0.5f, 0.5f, kRed);
    quad.mbPreTransformed = false;
    target.Draw(state, quad);
    ExpectPicture(target, {"........", "..xxxx..", "..xxxx..", "........"}, {{'x', kRed}, {'.', kNone}},
                  "viewport");
    EXPECT_FLOAT_EQ(target.DepthAt(3, 2), 0.75f);
    EXPECT_EQ(target.DepthAt(1, 2), 1.0f);
}

// Colours and texture coordinates interpolate in perspective. A quad over
// an 8 x 2 viewport with w = 1 on its left side and w = 3 on its right
// (blue 0 and 200 there): at screen fraction s = x / 8 the blue is
// 200 (s / 3) / ((1 - s) + s / 3), so 0, 9.09, 20, 33.3, 50, 71.4, 100,
// 140 for x = 0..7, where straight screen interpolation would give 0, 25,
// 50 ... .
TEST(Raster, AttributesInterpolateInPerspective)
{
    RasterTarget target(8, 2);
    RasterPrimitives quad;
    quad.mKind = PrimitiveKind::TriangleStrip;
    const auto corner = [](float x, float y, float w, uint8_t blue) {
        RasterVertex v = Vertex(x * w, y * w, 0.0f, {0, 0, blue, 255});
        v.mW = w;
        return v;
    };
    quad.mVertices = {corner(-1, 1, 1, 0), corner(1, 1, 3, 200), corner(-1, -1, 1, 0), corner(1, -1, 3, 200)};
    target.Draw(WholeTarget(target), quad);
    const uint8_t blues[8] = {0, 9, 20, 33, 50, 71, 100, 140};
    for (uint32_t y = 0; y < 2; ++y) {
        for (uint32_t x = 0; x < 8; ++x)
            EXPECT_EQ(target.ColourAt(x, y), (Rgba{0, 0, blues[x], 255})) << x << ", " << y;
    }
}

// Clip-space triangles: the near and far planes cut them, a vertex behind
// the eye does not wrap across the screen, and indices past the vertices
// drop only their own primitive.
TEST(Raster, ClipsAgainstNearAndFarPlanes)
{
    const auto clipVertex = [](float x, float y, float z, float w) {
        RasterVertex v = Vertex(x, y, z, kRed);
        v.mW = w;
        return v;
    };
    struct Case {
        const char* name;
        std::vector<RasterVertex> vertices;
        std::vector<std::string> picture;
    };
    const Case cases[] = {
        // Left half in front of the near plane (z < 0 on the right): the
        // cut runs at x = 0, screen x 2, so centres 0 and 1 only.
        {"cut by the near plane",
         {clipVertex(-1, 1, 0.5f, 1), clipVertex(1, 1, -0.5f, 1), clipVertex(-1, -1, 0.5f, 1), clipVertex(1, 1, -0.5f, 1),
          clipVertex(1, -1, -0.5f, 1), clipVertex(-1, -1, 0.5f, 1)},
         {"xx..", "xx..", "xx..", "xx.."}},
        {"beyond the far plane", {clipVertex(-1, 1, 2, 1), clipVertex(1, 1, 2, 1), clipVertex(-1, -1, 2, 1)},
         {"....", "....", "....", "...."}},
        {"behind the eye", {clipVertex(-1, 1, 0.5f, -1), clipVertex(1, 1, 0.5f, -1), clipVertex(-1, -1, 0.5f, -1)},
         {"....", "....", "....", "...."}},
    };
    for (const Case& c : cases) {
        RasterTarget target(4, 4);
        RasterPrimitives triangles;
        triangles.mVertices = c.vertices;
        target.Draw(WholeTarget(target), triangles);
        ExpectPicture(target, c.picture, {{'x', kRed}, {'.', kNone}}, c.name);
    }

    RasterTarget target(4, 4);
    RasterPrimitives indexed = ScreenQuad(-0.5f, -0.5f, 3.5f, 3.5f, 0.5f, 0.5f, kRed);
    indexed.mKind = PrimitiveKind::TriangleList;
    indexed.mIndices = {0, 1, 2, 1, 3, 99};
    target.Draw(WholeTarget(target), indexed);
    // The first triangle alone: its diagonal through the centres x + y = 3
    // is a right edge, so those centres stay empty.
    ExpectPicture(target, {"xxx.", "xx..", "x...", "...."}, {{'x', kRed}, {'.', kNone}}, "index past the vertices");
}

TEST(Raster, OutlineStaysInsideTheLimits)
{
    RasterTarget target(6, 5);
    RasterState state = WholeTarget(target);
    target.DrawOutline(state, {1, 1, 5, 4});
    state.mbScissor = true;
    state.mScissor = {0, 0, 6, 1};
    target.DrawOutline(state, {-3, -3, 9, 9}); // only its edges inside the scissor: none
    ExpectPicture(target, {"......", ".oooo.", ".o..o.", ".oooo.", "......"},
                  {{'o', kUnplacedOutline}, {'.', kNone}}, "outline");
}

} // namespace
