// Block codecs against blocks worked out by hand, the triangle resampler
// against hand-computed weights, and the surface loaders' round trips.

#include "Platform/d3d9/D3DX.h"
#include "Platform/d3d9/Device.h"
#include "Platform/d3d9/PixelCodec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace {

using namespace d3d9;
using Block = std::array<uint8_t, 8>;

// Pixel i takes index i % 8: bytes 88 C6 FA repeated.
constexpr uint8_t kRampIndices[6] = {0x88, 0xC6, 0xFA, 0x88, 0xC6, 0xFA};

TEST(AlphaBlock, DecodesBothPaletteModes)
{
    // Both modes share one layout: two endpoint bytes, then sixteen 3-bit indices in six bytes.
    // The order of the endpoints alone picks the palette. For 255 and 0 the first value between is
    // 6 * 255 / 7 = 218.57, so 219. For 40 and 240 the step is 200 / 5 = 40.
    struct Case {
        uint8_t a0, a1;
        std::array<uint8_t, 8> palette;
    };
    const Case cases[] = {
        // a0 > a1: six values between, rounded to nearest.
        {255, 0, {255, 0, 219, 182, 146, 109, 73, 36}},
        // a0 <= a1: four values between, then 0 and 255.
        {40, 240, {40, 240, 80, 120, 160, 200, 0, 255}},
    };
    for (const Case& c : cases) {
        uint8_t block[8] = {c.a0, c.a1};
        std::copy(std::begin(kRampIndices), std::end(kRampIndices), block + 2);
        uint8_t values[16];
        DecodeAlphaBlock(block, values);
        // The ramp gives pixel i index i % 8, so each palette entry is looked up twice, once in
        // each half of the block.
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(values[i], c.palette[i % 8]) << int(c.a0) << " pixel " << i;
    }
}

TEST(AlphaBlock, EncodesToHandWorkedBytes)
{
    // The larger value goes first in every case with two values, which selects the eight-value
    // palette. Indices pack from the lowest bit up, three bits a pixel. With index 1 in pixels 1
    // to 15, bits 3 and 6 make 0x48, bits 9, 12 and 15 make 0x92, and bits 18 and 21 make 0x24.
    struct Case {
        const char* name;
        std::array<uint8_t, 16> values;
        Block expected;
    };
    std::array<uint8_t, 16> oneHigh;
    oneHigh.fill(100);
    oneHigh[0] = 200;
    std::array<uint8_t, 16> uniform;
    uniform.fill(77);
    std::array<uint8_t, 16> alternating;
    // Only odd pixels take index 1 here, so bits 3, 9, 15 and 21 are set in the first three bytes:
    // 08 82 20. The second half of the block repeats them.
    for (int i = 0; i < 16; ++i)
        alternating[i] = i % 2 ? 0 : 255;
    const Case cases[] = {
        {"pixel 0 at the top, the rest index 1", oneHigh, {200, 100, 0x48, 0x92, 0x24, 0x49, 0x92, 0x24}},
        {"one value needs no indices", uniform, {77, 77, 0, 0, 0, 0, 0, 0}},
        {"extremes alternate", alternating, {255, 0, 0x08, 0x82, 0x20, 0x08, 0x82, 0x20}},
    };
    for (const Case& c : cases) {
        Block block{};
        EncodeAlphaBlock(c.values.data(), block.data());
        EXPECT_EQ(block, c.expected) << c.name;
    }
}

TEST(ColourBlock, DecodesFourAndThreeColourModes)
{
    // Endpoints are little-endian 5:6:5 words, so bytes 00 F8 are 0xF800, pure red, and 1F 00 is
    // pure blue. The second and third cases hold the same bytes and differ only in
    // allowTransparent, which shows that the flag, not the block, decides whether c0 <= c1 means
    // three colours.
    struct Case {
        const char* name;
        Block block;
        bool allowTransparent;
        std::array<Rgba, 4> palette;
    };
    // Each row holds indices 0, 1, 2, 3 (byte E4).
    const Case cases[] = {
        {"c0 > c1: thirds", {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0xE4, 0xE4, 0xE4}, true,
         {{{255, 0, 0, 255}, {0, 0, 255, 255}, {170, 0, 85, 255}, {85, 0, 170, 255}}}},
        {"c0 <= c1 in DXT1: half and transparent", {0x1F, 0x00, 0x00, 0xF8, 0xE4, 0xE4, 0xE4, 0xE4}, true,
         {{{0, 0, 255, 255}, {255, 0, 0, 255}, {128, 0, 128, 255}, {0, 0, 0, 0}}}},
        {"c0 <= c1 in DXT3/5: still thirds", {0x1F, 0x00, 0x00, 0xF8, 0xE4, 0xE4, 0xE4, 0xE4}, false,
         {{{0, 0, 255, 255}, {255, 0, 0, 255}, {85, 0, 170, 255}, {170, 0, 85, 255}}}},
    };
    for (const Case& c : cases) {
        Rgba pixels[16];
        DecodeColourBlock(c.block.data(), c.allowTransparent, pixels);
        // Byte E4 is 11 10 01 00 in binary and the lowest pair belongs to the leftmost pixel, so
        // every row reads palette entries 0, 1, 2, 3.
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(pixels[i], c.palette[i % 4]) << c.name << " pixel " << i;
    }
}

TEST(ColourBlock, EncodesToHandWorkedBytes)
{
    struct Case {
        const char* name;
        std::array<Rgba, 16> pixels;
        bool allowTransparent;
        Block expected;
    };
    const Rgba white{255, 255, 255, 255}, black{0, 0, 0, 255}, light{170, 170, 170, 255}, dark{85, 85, 85, 255};
    std::array<Rgba, 16> greys;
    // White and black become the endpoints and the other two greys are their thirds: 2 * 255 / 3 =
    // 170 and 255 / 3 = 85. All four pixels of a row are then exact, with indices 0 to 3 in order.
    for (int i = 0; i < 16; ++i)
        greys[i] = std::array<Rgba, 4>{white, black, light, dark}[i % 4];
    std::array<Rgba, 16> holed;
    for (int i = 0; i < 16; ++i)
        holed[i] = i % 2 ? white : black;
    // The colour under the transparent pixel is near black but not equal to it. With transparency,
    // its row has indices 3, 1, 0, 1, which pack to 3 + 4 + 64 = 0x47. Without it, the 9 is simply
    // nearest to black and takes index 1 like the other even pixels, giving 0x11.
    holed[0] = {9, 9, 9, 0};
    const Case cases[] = {
        {"greys on the white-black line", greys, false, {0xFF, 0xFF, 0x00, 0x00, 0xE4, 0xE4, 0xE4, 0xE4}},
        // Pixel 0 transparent: endpoints swap so c0 <= c1, pixel 0 takes index 3.
        {"one transparent pixel", holed, true, {0x00, 0x00, 0xFF, 0xFF, 0x47, 0x44, 0x44, 0x44}},
        {"alpha ignored without transparency", holed, false, {0xFF, 0xFF, 0x00, 0x00, 0x11, 0x11, 0x11, 0x11}},
    };
    for (const Case& c : cases) {
        Block block{};
        EncodeColourBlock(c.pixels.data(), c.allowTransparent, block.data());
        EXPECT_EQ(block, c.expected) << c.name;
    }
}

Image Row(std::vector<uint8_t> levels)
{
    // Equal red, green and blue let one number per pixel stand for all three channels, and the
    // constant opaque alpha must come through the resize unchanged.
    Image image;
    image.mWidth = static_cast<uint32_t>(levels.size());
    image.mHeight = 1;
    for (uint8_t v : levels)
        image.mPixels.push_back({v, v, v, 255});
    return image;
}

TEST(ResizeTriangle, WeighsNeighboursByDistance)
{
    struct Case {
        std::vector<uint8_t> from;
        std::vector<uint8_t> to;
    };
    // Weight that falls outside the image stays with the edge pixel. In the second case, pixel 0
    // gets 255 / 8 = 31.9, so 32; dropping the outside weight and rescaling the rest would give
    // 255 / 7, about 36. The last case has a ratio that is not whole, and a flat row must still
    // come out flat, so the weights have to sum to one.
    const Case cases[] = {
        {{0, 255}, {128}},                    // 127.5 rounds up
        {{0, 0, 255, 255}, {32, 223}},        // weights 1/8, 3/8, 3/8, 1/8
        {{0, 255}, {0, 64, 191, 255}},        // weights 3/4 and 1/4
        {{7, 7, 7, 7, 7, 7, 7, 7}, {7, 7, 7}},
    };
    for (const Case& c : cases) {
        const Image out = ResizeTriangle(Row(c.from), static_cast<uint32_t>(c.to.size()), 1);
        // Stops the test before the loop below could index past a result of the wrong size.
        ASSERT_EQ(out.mPixels.size(), c.to.size());
        for (size_t i = 0; i < c.to.size(); ++i)
            EXPECT_EQ(out.mPixels[i], (Rgba{c.to[i], c.to[i], c.to[i], 255})) << c.from.size() << " pixel " << i;
    }
}

TEST(PixelCodec, StoresA8R8G8B8AsBlueGreenRedAlpha)
{
    Image image;
    image.mWidth = image.mHeight = 1;
    // Four different values make any swapped pair of channels visible. As a 32-bit word the pixel
    // is 0x04010203, stored lowest byte first.
    image.mPixels = {{1, 2, 3, 4}};
    uint8_t bytes[4] = {};
    ASSERT_TRUE(EncodePixels(D3DFMT_A8R8G8B8, image, bytes, 4));
    EXPECT_EQ((std::array<uint8_t, 4>{bytes[0], bytes[1], bytes[2], bytes[3]}), (std::array<uint8_t, 4>{3, 2, 1, 4}));
}

// Surfaces are reference counted, so the smart pointer gives up its reference with Release and
// does not delete the object. unique_ptr skips the deleter for a null pointer, so a refused
// surface needs no special care.
struct SurfaceDeleter {
    void operator()(IDirect3DSurface9* s) const { s->Release(); }
};
using SurfacePtr = std::unique_ptr<IDirect3DSurface9, SurfaceDeleter>;

SurfacePtr MakeSurface(D3DFORMAT format, uint32_t width, uint32_t height)
{
    // The returned pointer owns the reference that Create hands out. It is empty when Create
    // refuses the description, and the tests compare it with nullptr to see that.
    D3DSURFACE_DESC desc;
    desc.Format = format;
    desc.Pool = D3DPOOL_SYSTEMMEM;
    desc.Width = width;
    desc.Height = height;
    return SurfacePtr(IDirect3DSurface9::Create(desc));
}

// Sizes are computed in 64 bits and checked against the device's limit
// before anything is allocated; a width of 2^30 + 1 once gave a 4-byte pitch.
TEST(Surface, SizesBeyondTheDeviceAreRefusedBeforeAllocating)
{
    struct Case {
        const char* name;
        D3DFORMAT format;
        uint32_t width, height;
        uint64_t pitch;
        uint64_t bytes; // 0: refused
    };
    // Block formats round up to whole 4 x 4 blocks: a DXT1 column of 16384 pixels is 4096 rows of
    // 8 bytes. In 32 bits, 0xFFFFFFFF + 3 wraps to 2, which divides to 0 blocks; in 64 bits it
    // gives 2^30 blocks of 8 bytes. The ATI1 height wraps the same way, to 1 and then 0 rows.
    const Case cases[] = {
        {"widest A8R8G8B8 row", D3DFMT_A8R8G8B8, 16384, 1, 65536, 65536},
        {"tallest DXT1 column", D3DFMT_DXT1, 4, 16384, 8, 8 * 4096},
        {"widest DXT5 row", D3DFMT_DXT5, 16384, 4, 65536, 65536},
        {"A8R8G8B8 row whose pitch wrapped to 4", D3DFMT_A8R8G8B8, (1u << 30) + 1, 1, 4 * ((1ull << 30) + 1), 0},
        {"A8R8G8B8 one past the limit", D3DFMT_A8R8G8B8, 16385, 1, 65540, 0},
        {"DXT1 width whose block count wrapped to 0", D3DFMT_DXT1, 0xFFFFFFFFu, 4, 8ull << 30, 0},
        {"ATI2 one past the limit in height", D3DFMT_ATI2, 4, 16385, 16, 0},
        {"ATI1 height whose row count wrapped to 0", D3DFMT_ATI1, 4, 0xFFFFFFFEu, 8, 0},
    };
    for (const Case& c : cases) {
        // The pitch is checked for refused sizes too, since the limit check is only as good as the
        // unwrapped number it is given.
        EXPECT_EQ(FormatRowPitch(c.format, c.width), c.pitch) << c.name;
        const SurfacePtr surface = MakeSurface(c.format, c.width, c.height);
        if (c.bytes == 0) {
            EXPECT_EQ(surface, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(surface, nullptr) << c.name;
        EXPECT_EQ(surface->Pitch(), c.pitch) << c.name;
        EXPECT_EQ(surface->ByteSize(), c.bytes) << c.name;
    }
    // The same oversized width through the device's own entry point must report an error code and
    // hand back no surface.
    IDirect3DDevice9 device;
    IDirect3DSurface9* made = nullptr;
    EXPECT_EQ(device.CreateOffscreenPlainSurface((1u << 30) + 1, 1, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, &made, nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(made, nullptr);
}

using Levels = std::array<uint8_t, 4>;

// Grey on the 0-255 line in thirds, which every colour block holds exactly
// when both extremes are in it; alpha from the given levels.
Image ExactImage(uint32_t width, uint32_t height, const Levels& alphas)
{
    Image image;
    image.mWidth = width;
    image.mHeight = height;
    const uint8_t greys[4] = {0, 85, 170, 255};
    // With a width that is a multiple of four, i % 4 starts again at 0 on each row, so every block
    // row holds all four greys and both extremes.
    for (uint32_t i = 0; i < width * height; ++i) {
        const uint8_t g = greys[i % 4];
        image.mPixels.push_back({g, g, g, alphas[i % 4]});
    }
    return image;
}

TEST(D3DXLoaders, RoundTripWhereTheFormatHoldsThePixels)
{
    struct Case {
        const char* name;
        D3DFORMAT format;
        Levels alphas;
    };
    // Alphas are picked to fit each format exactly. DXT3 keeps multiples of 17: 85 = 5 * 17 and
    // 170 = 10 * 17. DXT5 interpolates between 255 and 0, where 2 * 255 / 7 = 72.9 gives 73 and 5
    // * 255 / 7 = 182.1 gives 182.
    const Case cases[] = {
        {"A8R8G8B8", D3DFMT_A8R8G8B8, {1, 2, 3, 4}},
        {"DXT1", D3DFMT_DXT1, {255, 255, 255, 255}},
        {"DXT3 (4-bit alpha)", D3DFMT_DXT3, {0, 85, 170, 255}},
        {"DXT5 (sevenths of the range)", D3DFMT_DXT5, {0, 73, 182, 255}},
    };
    for (const Case& c : cases) {
        // 8 x 4: two blocks across, each with the four grey levels per row.
        const Image image = ExactImage(8, 4, c.alphas);
        std::vector<uint8_t> argb(8 * 4 * 4);
        ASSERT_TRUE(EncodePixels(D3DFMT_A8R8G8B8, image, argb.data(), 32));
        const SurfacePtr packed = MakeSurface(c.format, 8, 4);
        const SurfacePtr back = MakeSurface(D3DFMT_A8R8G8B8, 8, 4);
        const RECT whole{0, 0, 8, 4};
        ASSERT_EQ(D3DXLoadSurfaceFromMemory(packed.get(), nullptr, nullptr, argb.data(), D3DFMT_A8R8G8B8, 32,
                                            nullptr, &whole, D3DX_DEFAULT, 0),
                  D3D_OK)
            << c.name;
        ASSERT_EQ(D3DXLoadSurfaceFromSurface(back.get(), nullptr, nullptr, packed.get(), nullptr, nullptr,
                                             D3DX_FILTER_TRIANGLE, 0),
                  D3D_OK)
            << c.name;
        // Comparing one run of 128 bytes works because an 8-pixel row takes 32 bytes on both
        // sides, with no padding between rows.
        EXPECT_TRUE(std::equal(argb.begin(), argb.end(), back->Bits())) << c.name;
    }
}

TEST(D3DXLoaders, RefuseWhatTheyCannotDo)
{
    const SurfacePtr target = MakeSurface(D3DFMT_A8R8G8B8, 4, 4);
    const std::vector<uint8_t> data(64);
    const RECT whole{0, 0, 4, 4};
    const RECT offset{1, 0, 4, 4};
    // 64 bytes are all the data there is: a loader that takes these reads past it.
    const RECT wrapped{0, 0, (1 << 30) + 1, 1};
    // One row more than the 16384 that the surface sizes above still allow.
    const RECT tall{0, 0, 4, 16385};
    struct Case {
        const char* name;
        D3DFORMAT format;
        uint32_t pitch;
        const RECT* rect;
    };
    // A row of four A8R8G8B8 pixels needs 16 bytes, so a pitch of 12 would make rows overlap. The
    // wrapped rectangle needs 4 * (2^30 + 1) bytes a row, which is 4 in 32 bits and would then
    // agree with the pitch passed in.
    const Case cases[] = {
        {"unknown format", 50, 16, &whole},
        {"pitch shorter than a row", D3DFMT_A8R8G8B8, 12, &whole},
        {"no source rectangle", D3DFMT_A8R8G8B8, 16, nullptr},
        {"rectangle away from the origin", D3DFMT_A8R8G8B8, 16, &offset},
        {"row pitch that wrapped to 4 bytes", D3DFMT_A8R8G8B8, 4, &wrapped},
        {"taller than the device takes", D3DFMT_A8R8G8B8, 16, &tall},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(D3DXLoadSurfaceFromMemory(target.get(), nullptr, nullptr, data.data(), c.format, c.pitch, nullptr,
                                            c.rect, D3DX_DEFAULT, 0),
                  D3DERR_INVALIDCALL)
            << c.name;
    }
}

} // namespace

namespace {

// One texel of each plain format, bytes worked out by hand from the
// format's layout: the colour (r 0x80, g 0x40, b 0xFF, a 0x33) encoded,
// then decoded back as far as the format keeps it.
TEST(PlainFormats, EncodeAndDecodeOneTexel)
{
    const Rgba colour{0x80, 0x40, 0xFF, 0x33};
    struct Case {
        D3DFORMAT format;
        std::vector<uint8_t> bytes;
        // Colour channels a format lacks read back as 0 and missing alpha as 0xFF. Short channels
        // widen to the full range: 16 of 31 becomes 0x84, 16 of 63 becomes 0x41, and 8 of 15
        // becomes 0x88.
        Rgba decoded;
    };
    // Luminance: 0.2125 * 128 + 0.7154 * 64 + 0.0721 * 255 = 91.39 -> 91.
    const Case cases[] = {
        {D3DFMT_A8R8G8B8, {0xFF, 0x40, 0x80, 0x33}, colour},
        {D3DFMT_X8R8G8B8, {0xFF, 0x40, 0x80, 0xFF}, {0x80, 0x40, 0xFF, 0xFF}},
        // r 16, g 16, b 31: 0x8000 | 0x0200 | 0x001F.
        {D3DFMT_R5G6B5, {0x1F, 0x82}, {0x84, 0x41, 0xFF, 0xFF}},
        // a below 128 clears the top bit; r 16, g 8, b 31.
        {D3DFMT_A1R5G5B5, {0x1F, 0x41}, {0x84, 0x42, 0xFF, 0x00}},
        // a 3, r 8, g 4, b 15.
        {D3DFMT_A4R4G4B4, {0x4F, 0x38}, {0x88, 0x44, 0xFF, 0x33}},
        {D3DFMT_A8, {0x33}, {0, 0, 0, 0x33}},
        {D3DFMT_L8, {91}, {91, 91, 91, 0xFF}},
        {D3DFMT_A8L8, {91, 0x33}, {91, 91, 91, 0x33}},
        // 0x80 / 255 as a float, 0.50196081 = 0x3F008081.
        {D3DFMT_R32F, {0x81, 0x80, 0x00, 0x3F}, {0x80, 0, 0, 0xFF}},
        // Half of 128 / 255: 0x3804 (0.501953125).
        {D3DFMT_R16F, {0x04, 0x38}, {0x80, 0, 0, 0xFF}},
        // r 0x8080, g 0x4040.
        {D3DFMT_G16R16, {0x80, 0x80, 0x40, 0x40}, {0x80, 0x40, 0, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        Image image;
        image.mWidth = 1;
        image.mHeight = 1;
        image.mPixels = {colour};
        // The buffer is exactly one texel long, and its size doubles as the pitch.
        std::vector<uint8_t> bytes(c.bytes.size());
        ASSERT_TRUE(EncodePixels(c.format, image, bytes.data(), static_cast<uint32_t>(bytes.size())));
        EXPECT_EQ(bytes, c.bytes);
        Image decoded;
        // Decoding starts from the hand-worked bytes, not the encoder's output, so matching
        // mistakes in the two directions cannot cancel out.
        ASSERT_TRUE(DecodePixels(c.format, c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), 1, 1, decoded));
        EXPECT_EQ(decoded.At(0, 0), c.decoded);
    }
    // A format without a layout here is refused, not guessed.
    Image image;
    image.mWidth = 1;
    image.mHeight = 1;
    image.mPixels = {colour};
    // One byte is all an R3G3B2 texel needs, so the refusal cannot be put down to a short buffer
    // or pitch.
    uint8_t byte = 0;
    EXPECT_FALSE(EncodePixels(D3DFMT_R3G3B2, image, &byte, 1));
}

} // namespace
