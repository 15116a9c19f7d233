/*
 * Converts between the raw bytes of Direct3D 9 surface formats and 8-bit RGBA images, in both
 * directions, and resizes such images. DecodePixels and EncodePixels check size and pitch, then
 * split on BlockKindOf: block formats go four by four pixels through DecodeBlock and EncodeBlock,
 * the others one texel at a time through DecodeTexel and EncodeTexel. The block encoders build
 * their palettes with the same AlphaPalette and ColourPalette as the decoders, so an index is
 * chosen against exactly the values that will be read back. Nothing is kept between calls; results
 * go to the caller's buffers or the returned image.
 */
#include "Platform/d3d9/PixelCodec.h"

#include "Platform/d3d9/Surface.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace d3d9 {

namespace {

// The order of the two endpoints selects the mode. With a0 above a1 all eight entries run between
// them: 255 and 0 give 219, 182, 146, 109, 73 and 36 at indexes 2 to 7. Otherwise, equal endpoints
// included, only four values lie between and the last two entries are fixed at 0 and 255. The
// added 3 and 2 are half the divisor, which rounds to nearest.
void AlphaPalette(uint8_t a0, uint8_t a1, uint8_t palette[8])
{
    palette[0] = a0;
    palette[1] = a1;
    if (a0 > a1) {
        for (int k = 1; k <= 6; ++k)
            palette[k + 1] = static_cast<uint8_t>(((7 - k) * a0 + k * a1 + 3) / 7);
    } else {
        for (int k = 1; k <= 4; ++k)
            palette[k + 1] = static_cast<uint8_t>(((5 - k) * a0 + k * a1 + 2) / 5);
        palette[6] = 0;
        palette[7] = 255;
    }
}

// Repeats the top bits of a field in the low bits it lacks, so that the full range is reached: a
// 5-bit 31 becomes 248 | 7 = 255, and 16 becomes 128 | 4 = 132.
Rgba Expand565(uint16_t c)
{
    const uint8_t r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
    return {static_cast<uint8_t>(r << 3 | r >> 2), static_cast<uint8_t>(g << 2 | g >> 4),
            static_cast<uint8_t>(b << 3 | b >> 2), 255};
}

// Rounds to the nearest 5 or 6-bit level instead of cutting bits off, so colours from Expand565
// pack back to the same word: 132 gives (132 * 31 + 127) / 255 = 16. Division and addition bind
// tighter than the shifts, and those tighter than the ors.
uint16_t Pack565(uint8_t r, uint8_t g, uint8_t b)
{
    return static_cast<uint16_t>((r * 31 + 127) / 255 << 11 | (g * 63 + 127) / 255 << 5 | (b * 31 + 127) / 255);
}

// Weighted mean rounded to nearest; the weights must not add up to zero. Mix(255, 0, 2, 1) is (510
// + 1) / 3 = 170.
uint8_t Mix(uint8_t a, uint8_t b, int wa, int wb)
{
    const int total = wa + wb;
    return static_cast<uint8_t>((wa * a + wb * b + total / 2) / total);
}

Rgba MixColour(const Rgba& a, const Rgba& b, int wa, int wb)
{
    return {Mix(a.r, b.r, wa, wb), Mix(a.g, b.g, wa, wb), Mix(a.b, b.b, wa, wb), 255};
}

// The comparison is on the packed words, not on brightness. Four opaque colours result when c0 is
// the larger, or whatever the order when allowTransparent is false. Otherwise entry 2 is the
// midpoint and entry 3 is transparent black, so swapping the endpoints changes the meaning of
// indexes 2 and 3.
void ColourPalette(uint16_t c0, uint16_t c1, bool allowTransparent, Rgba palette[4])
{
    palette[0] = Expand565(c0);
    palette[1] = Expand565(c1);
    if (c0 > c1 || !allowTransparent) {
        palette[2] = MixColour(palette[0], palette[1], 2, 1);
        palette[3] = MixColour(palette[0], palette[1], 1, 2);
    } else {
        palette[2] = MixColour(palette[0], palette[1], 1, 1);
        palette[3] = {0, 0, 0, 0};
    }
}

uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

void WriteU16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// Squared distance over red, green and blue; alpha takes no part, so the caller must sort out
// transparent pixels first. The largest result, 3 * 255 * 255 = 195075, fits an int easily.
int ColourDistance(const Rgba& a, const Rgba& b)
{
    const int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
    return dr * dr + dg * dg + db * db;
}

// --- Plain (one pixel a unit) formats ---

uint8_t Expand(uint32_t value, uint32_t bits)
{
    const uint32_t top = (1u << bits) - 1;
    return static_cast<uint8_t>((value * 255 + top / 2) / top);
}

// Inverse of Expand with rounding to nearest. The extremes map to the extremes: 255 in 5 bits
// gives 31 and in 16 bits 65535. At 16 bits a byte n becomes n * 257, which Expand turns back into
// n.
uint32_t Reduce(uint8_t value, uint32_t bits)
{
    const uint32_t top = (1u << bits) - 1;
    return (value * top + 127) / 255;
}

// Assembles the value low byte first, whatever the alignment of the address, so channel shifts can
// be written against the packed word.
uint32_t LoadBytes(const uint8_t* at, uint32_t count)
{
    uint32_t value = 0;
    for (uint32_t i = 0; i < count; ++i)
        value |= static_cast<uint32_t>(at[i]) << (8 * i);
    return value;
}

void StoreBytes(uint8_t* at, uint32_t value, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Splits the half into sign, 5-bit exponent and 10-bit mantissa. The exponent offset of 25 is the
// bias of 15 plus the 10 mantissa bits: 0x3C00 has exponent 15 and mantissa 0, giving 1024 * 2^-10
// = 1.
float HalfToFloat(uint16_t half)
{
    const uint32_t exponent = (half >> 10) & 31, mantissa = half & 1023;
    const float sign = (half & 0x8000) ? -1.0f : 1.0f;
    // Zero and subnormals have no implied leading bit, so the mantissa counts steps of 2^-24
    // directly.
    if (exponent == 0)
        return sign * std::ldexp(static_cast<float>(mantissa), -24);
    if (exponent == 31)
        return mantissa ? NAN : sign * INFINITY;
    return sign * std::ldexp(static_cast<float>(mantissa | 1024), static_cast<int>(exponent) - 25);
}

// Values from 0 to 1 only (what 8-bit channels give): exact for n / 255.
uint16_t FloatToHalf(float value)
{
    // Written as a negated comparison so that NaN also ends here, together with zero and
    // negatives.
    if (!(value > 0.0f))
        return 0;
    int exponent = 0;
    const float fraction = std::frexp(value, &exponent); // value = fraction * 2^exponent, fraction in [0.5, 1)
    // Below 2^-14 a half has no normal exponent left. The value is stored as a count of 2^-24
    // steps with a zero exponent field; a count rounded up to 1024 lands on the bit pattern of the
    // smallest normal half, which is the right value.
    if (exponent < -13)
        return static_cast<uint16_t>(std::lround(std::ldexp(value, 24)));
    uint32_t mantissa = static_cast<uint32_t>(std::lround(std::ldexp(fraction, 11)));
    // Rounding can carry the 11-bit mantissa to 2048, one bit too many. Halving it and raising the
    // exponent keeps the value; masking alone would drop the carry and halve the result.
    if (mantissa == 2048) {
        mantissa = 1024;
        ++exponent;
    }
    // frexp gives a fraction from 0.5 up, where a half counts from 1, so the bias of 15 becomes 14
    // here. For 1.0 the exponent is 1 and the mantissa 1024, giving 15 << 10 = 0x3C00; the mask
    // removes the implied bit.
    return static_cast<uint16_t>((exponent + 14) << 10 | (mantissa & 1023));
}

// NaN is replaced before the clamp because clamp would pass it on and lround has no defined result
// for it. Infinities clamp to 0 or 255, and 0.5 rounds up to 128.
uint8_t UnitToByte(float value)
{
    return static_cast<uint8_t>(std::lround(std::clamp(std::isnan(value) ? 0.0f : value, 0.0f, 1.0f) * 255.0f));
}

// The weights add up to 1, so a grey pixel keeps its level and a decoded L8 texel encodes to the
// same byte. Pure red gives 54.
uint8_t Luminance(const Rgba& p)
{
    return static_cast<uint8_t>(std::lround(0.2125f * p.r + 0.7154f * p.g + 0.0721f * p.b));
}

// Float channels stored red first; missing colour channels read 0, missing
// alpha 1.
bool FloatLayout(D3DFORMAT format, uint32_t& channels, bool& half)
{
    switch (format) {
    case D3DFMT_R16F: channels = 1; half = true; return true;
    case D3DFMT_G16R16F: channels = 2; half = true; return true;
    case D3DFMT_A16B16G16R16F: channels = 4; half = true; return true;
    case D3DFMT_R32F: channels = 1; half = false; return true;
    case D3DFMT_G32R32F: channels = 2; half = false; return true;
    case D3DFMT_A32B32G32R32F: channels = 4; half = false; return true;
    default: return false;
    }
}

// Decodes one texel of a plain format. Float formats are taken first because their channels are
// read singly, while most others are cut out of one packed word. Formats without alpha decode as
// opaque, and A8 as black with that alpha. False means the format is not a plain one known here.
bool DecodeTexel(D3DFORMAT format, const uint8_t* at, Rgba& out)
{
    uint32_t channels = 0;
    bool half = false;
    if (FloatLayout(format, channels, half)) {
        float values[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        for (uint32_t c = 0; c < channels; ++c) {
            if (half) {
                values[c] = HalfToFloat(static_cast<uint16_t>(LoadBytes(at + 2 * c, 2)));
            } else {
                std::memcpy(&values[c], at + 4 * c, sizeof(float));
            }
        }
        out = {UnitToByte(values[0]), UnitToByte(values[1]), UnitToByte(values[2]), UnitToByte(values[3])};
        return true;
    }
    const uint32_t v = LoadBytes(at, FormatUnitBytes(format));
    switch (format) {
    case D3DFMT_A8R8G8B8: out = {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v), uint8_t(v >> 24)}; return true;
    case D3DFMT_X8R8G8B8:
    case D3DFMT_R8G8B8: out = {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v), 255}; return true;
    case D3DFMT_R5G6B5: out = Expand565(static_cast<uint16_t>(v)); return true;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
        out = {Expand(v >> 10 & 31, 5), Expand(v >> 5 & 31, 5), Expand(v & 31, 5),
               uint8_t(format == D3DFMT_X1R5G5B5 || (v & 0x8000) ? 255 : 0)};
        return true;
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
        out = {Expand(v >> 8 & 15, 4), Expand(v >> 4 & 15, 4), Expand(v & 15, 4),
               format == D3DFMT_X4R4G4B4 ? uint8_t(255) : Expand(v >> 12, 4)};
        return true;
    case D3DFMT_A2R10G10B10:
        out = {Expand(v >> 20 & 1023, 10), Expand(v >> 10 & 1023, 10), Expand(v & 1023, 10), Expand(v >> 30, 2)};
        return true;
    case D3DFMT_A2B10G10R10:
        out = {Expand(v & 1023, 10), Expand(v >> 10 & 1023, 10), Expand(v >> 20 & 1023, 10), Expand(v >> 30, 2)};
        return true;
    case D3DFMT_G16R16: out = {Expand(v & 0xFFFF, 16), Expand(v >> 16, 16), 0, 255}; return true;
    case D3DFMT_A16B16G16R16:
        out = {Expand(LoadBytes(at, 2), 16), Expand(LoadBytes(at + 2, 2), 16), Expand(LoadBytes(at + 4, 2), 16),
               Expand(LoadBytes(at + 6, 2), 16)};
        return true;
    case D3DFMT_A8: out = {0, 0, 0, uint8_t(v)}; return true;
    case D3DFMT_L8: out = {uint8_t(v), uint8_t(v), uint8_t(v), 255}; return true;
    case D3DFMT_L16: {
        const uint8_t l = Expand(v, 16);
        out = {l, l, l, 255};
        return true;
    }
    case D3DFMT_A8L8: out = {uint8_t(v), uint8_t(v), uint8_t(v), uint8_t(v >> 8)}; return true;
    case D3DFMT_A4L4: {
        const uint8_t l = Expand(v & 15, 4);
        out = {l, l, l, Expand(v >> 4, 4)};
        return true;
    }
    default: return false;
    }
}

// Counterpart of DecodeTexel. Unused X bits are written as ones, and luminance formats are made
// from the weighted colour, so a coloured pixel comes back grey. For an unknown format it returns
// false before writing a byte.
bool EncodeTexel(D3DFORMAT format, const Rgba& p, uint8_t* at)
{
    uint32_t channels = 0;
    bool half = false;
    if (FloatLayout(format, channels, half)) {
        const uint8_t bytes[4] = {p.r, p.g, p.b, p.a};
        for (uint32_t c = 0; c < channels; ++c) {
            const float value = static_cast<float>(bytes[c]) / 255.0f;
            if (half)
                StoreBytes(at + 2 * c, FloatToHalf(value), 2);
            else
                std::memcpy(at + 4 * c, &value, sizeof(float));
        }
        return true;
    }
    uint32_t v = 0;
    switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_R8G8B8:
        // The three formats share one word layout. R8G8B8 has three bytes a texel, so StoreBytes
        // never reaches the top byte.
        v = static_cast<uint32_t>(format == D3DFMT_A8R8G8B8 ? p.a : 255) << 24 | p.r << 16 | p.g << 8 | p.b;
        break;
    case D3DFMT_R5G6B5: v = Pack565(p.r, p.g, p.b); break;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
        // One bit of alpha is set from 128 upwards, the same threshold EncodeColourBlock uses for
        // transparency.
        v = (format == D3DFMT_X1R5G5B5 || p.a >= 128 ? 0x8000u : 0u) | Reduce(p.r, 5) << 10 | Reduce(p.g, 5) << 5 |
            Reduce(p.b, 5);
        break;
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
        v = (format == D3DFMT_X4R4G4B4 ? 15u : Reduce(p.a, 4)) << 12 | Reduce(p.r, 4) << 8 | Reduce(p.g, 4) << 4 |
            Reduce(p.b, 4);
        break;
    case D3DFMT_A2R10G10B10:
        v = Reduce(p.a, 2) << 30 | Reduce(p.r, 10) << 20 | Reduce(p.g, 10) << 10 | Reduce(p.b, 10);
        break;
    case D3DFMT_A2B10G10R10:
        v = Reduce(p.a, 2) << 30 | Reduce(p.b, 10) << 20 | Reduce(p.g, 10) << 10 | Reduce(p.r, 10);
        break;
    case D3DFMT_G16R16: v = Reduce(p.g, 16) << 16 | Reduce(p.r, 16); break;
    case D3DFMT_A16B16G16R16:
        // Four 16-bit channels do not fit the 32-bit word, so they are stored directly and the
        // common store at the end is skipped.
        StoreBytes(at, Reduce(p.r, 16), 2);
        StoreBytes(at + 2, Reduce(p.g, 16), 2);
        StoreBytes(at + 4, Reduce(p.b, 16), 2);
        StoreBytes(at + 6, Reduce(p.a, 16), 2);
        return true;
    case D3DFMT_A8: v = p.a; break;
    case D3DFMT_L8: v = Luminance(p); break;
    case D3DFMT_L16: v = Reduce(Luminance(p), 16); break;
    case D3DFMT_A8L8: v = static_cast<uint32_t>(p.a) << 8 | Luminance(p); break;
    case D3DFMT_A4L4: v = Reduce(p.a, 4) << 4 | Reduce(Luminance(p), 4); break;
    default: return false;
    }
    StoreBytes(at, v, FormatUnitBytes(format));
    return true;
}

// The parts of one block format: where its alpha, colour and channels go.
enum class BlockKind { Dxt1, Dxt3, Dxt5, Ati1, Ati2 };

// False means the format is not a block format, which sends the caller down the texel path; kind
// is then left unset. DXT2 and DXT4 differ from DXT3 and DXT5 by premultiplied colour only, and
// that colour is passed through as stored.
bool BlockKindOf(D3DFORMAT format, BlockKind& kind)
{
    switch (format) {
    case D3DFMT_DXT1: kind = BlockKind::Dxt1; return true;
    case D3DFMT_DXT2:
    case D3DFMT_DXT3: kind = BlockKind::Dxt3; return true;
    case D3DFMT_DXT4:
    case D3DFMT_DXT5: kind = BlockKind::Dxt5; return true;
    case D3DFMT_ATI1: kind = BlockKind::Ati1; return true;
    case D3DFMT_ATI2: kind = BlockKind::Ati2; return true;
    default: return false;
    }
}

// In the 16-byte DXT formats the alpha half comes first and the colour half second. The colour is
// decoded first because it fills in alpha 255, which the alpha half then replaces. ATI1 yields red
// only; ATI2 adds green from its second half, with blue left at 0.
void DecodeBlock(BlockKind kind, const uint8_t* block, Rgba pixels[16])
{
    uint8_t values[16];
    switch (kind) {
    case BlockKind::Dxt1:
        DecodeColourBlock(block, true, pixels);
        return;
    case BlockKind::Dxt3:
        DecodeColourBlock(block + 8, false, pixels);
        // Two pixels share a byte, the even one in the low four bits. Multiplying by 17 spreads 0
        // to 15 over 0 to 255 exactly.
        for (int i = 0; i < 16; ++i)
            pixels[i].a = static_cast<uint8_t>(((block[i / 2] >> (i % 2 * 4)) & 15) * 17);
        return;
    case BlockKind::Dxt5:
        DecodeColourBlock(block + 8, false, pixels);
        DecodeAlphaBlock(block, values);
        for (int i = 0; i < 16; ++i)
            pixels[i].a = values[i];
        return;
    case BlockKind::Ati1:
        DecodeAlphaBlock(block, values);
        for (int i = 0; i < 16; ++i)
            pixels[i] = {values[i], 0, 0, 255};
        return;
    case BlockKind::Ati2:
        DecodeAlphaBlock(block, values);
        for (int i = 0; i < 16; ++i)
            pixels[i] = {values[i], 0, 0, 255};
        DecodeAlphaBlock(block + 8, values);
        for (int i = 0; i < 16; ++i)
            pixels[i].g = values[i];
        return;
    }
}

void EncodeBlock(BlockKind kind, const Rgba pixels[16], uint8_t* block)
{
    uint8_t values[16];
    switch (kind) {
    case BlockKind::Dxt1:
        EncodeColourBlock(pixels, true, block);
        return;
    case BlockKind::Dxt3:
        // The 4-bit alphas are merged in with or, so leftover bytes in the destination would
        // otherwise mix into them.
        std::memset(block, 0, 8);
        for (int i = 0; i < 16; ++i)
            block[i / 2] |= static_cast<uint8_t>((pixels[i].a * 15 + 127) / 255 << (i % 2 * 4));
        EncodeColourBlock(pixels, false, block + 8);
        return;
    case BlockKind::Dxt5:
        for (int i = 0; i < 16; ++i)
            values[i] = pixels[i].a;
        EncodeAlphaBlock(values, block);
        EncodeColourBlock(pixels, false, block + 8);
        return;
    case BlockKind::Ati1:
    case BlockKind::Ati2:
        for (int i = 0; i < 16; ++i)
            values[i] = pixels[i].r;
        EncodeAlphaBlock(values, block);
        if (kind == BlockKind::Ati2) {
            for (int i = 0; i < 16; ++i)
                values[i] = pixels[i].g;
            EncodeAlphaBlock(values, block + 8);
        }
        return;
    }
}

} // namespace

// Two endpoint bytes are followed by sixteen 3-bit indexes, lowest bits first. Some indexes
// straddle bytes (pixel 2 uses bits 6 to 8), so the six bytes are joined into one 48-bit number
// before any are taken out.
void DecodeAlphaBlock(const uint8_t* block, uint8_t values[16])
{
    uint8_t palette[8];
    AlphaPalette(block[0], block[1], palette);
    uint64_t bits = 0;
    for (int i = 0; i < 6; ++i)
        bits |= static_cast<uint64_t>(block[2 + i]) << (8 * i);
    for (int i = 0; i < 16; ++i)
        values[i] = palette[(bits >> (3 * i)) & 7];
}

// Uses the largest and smallest value as endpoints, larger first, so that any block with two
// different values gets the eight-step palette and keeps both extremes exactly. Values between
// take the nearest entry: with 255 and 0, a value of 200 is 19 from 219 and 18 from 182, so it
// gets index 3 and reads back as 182.
void EncodeAlphaBlock(const uint8_t values[16], uint8_t* block)
{
    const uint8_t high = *std::max_element(values, values + 16);
    const uint8_t low = *std::min_element(values, values + 16);
    block[0] = high;
    block[1] = low;
    uint8_t palette[8];
    AlphaPalette(high, low, palette);
    uint64_t bits = 0;
    // In a block of one single value the search is skipped; indexes of zero all point at the first
    // endpoint, which is that value.
    for (int i = 0; i < 16 && high != low; ++i) {
        int best = 0;
        for (int k = 1; k < 8; ++k) {
            if (std::abs(palette[k] - values[i]) < std::abs(palette[best] - values[i]))
                best = k;
        }
        bits |= static_cast<uint64_t>(best) << (3 * i);
    }
    for (int i = 0; i < 6; ++i)
        block[2 + i] = static_cast<uint8_t>(bits >> (8 * i));
}

void DecodeColourBlock(const uint8_t* block, bool allowTransparent, Rgba pixels[16])
{
    Rgba palette[4];
    ColourPalette(ReadU16(block), ReadU16(block + 2), allowTransparent, palette);
    // The last byte is widened to unsigned before its shift, since as an int it could run into the
    // sign bit.
    const uint32_t bits = block[4] | block[5] << 8 | block[6] << 16 | static_cast<uint32_t>(block[7]) << 24;
    for (int i = 0; i < 16; ++i)
        pixels[i] = palette[(bits >> (2 * i)) & 3];
}

// Takes the corners of the opaque pixels' colour box as endpoints, then gives each pixel the
// nearest palette entry. Channel by channel high is at least low, so c0 starts out no smaller than
// c1. When allowTransparent is set, pixels with alpha below 128 are stored as transparent.
void EncodeColourBlock(const Rgba pixels[16], bool allowTransparent, uint8_t* block)
{
    // The limits start inverted so that the first opaque pixel sets both. Transparent pixels are
    // left out, as their colour is not kept and would only stretch the range.
    Rgba low{255, 255, 255, 255}, high{0, 0, 0, 255};
    bool anyTransparent = false;
    for (int i = 0; i < 16; ++i) {
        const Rgba& p = pixels[i];
        if (allowTransparent && p.a < 128) {
            anyTransparent = true;
            continue;
        }
        low = {std::min(low.r, p.r), std::min(low.g, p.g), std::min(low.b, p.b), 255};
        high = {std::max(high.r, p.r), std::max(high.g, p.g), std::max(high.b, p.b), 255};
    }
    if (high.r < low.r) // every pixel transparent
        low = high = {0, 0, 0, 255};
    uint16_t c0 = Pack565(high.r, high.g, high.b);
    uint16_t c1 = Pack565(low.r, low.g, low.b);
    if (anyTransparent)
        std::swap(c0, c1); // c0 <= c1 selects the mode with a transparent entry
    WriteU16(block, c0);
    WriteU16(block + 2, c1);
    Rgba palette[4];
    ColourPalette(c0, c1, allowTransparent, palette);
    // The fourth entry is transparent black in this mode. Opaque pixels must not search it, or a
    // black one would match it at distance 0 and vanish.
    const int colours = anyTransparent ? 3 : 4;
    uint32_t bits = 0;
    // With equal endpoints and nothing transparent, index 0 is right for the whole block. With
    // transparent pixels the loop must run even then, because they need index 3.
    for (int i = 0; i < 16 && (c0 != c1 || anyTransparent); ++i) {
        int best = 0;
        if (anyTransparent && pixels[i].a < 128) {
            best = 3;
        } else {
            for (int k = 1; k < colours; ++k) {
                if (ColourDistance(palette[k], pixels[i]) < ColourDistance(palette[best], pixels[i]))
                    best = k;
            }
        }
        bits |= static_cast<uint32_t>(best) << (2 * i);
    }
    for (int i = 0; i < 4; ++i)
        block[4 + i] = static_cast<uint8_t>(bits >> (8 * i));
}

// The pitch is the byte distance between rows of pixels, or between rows of blocks for block
// formats. A refused size or pitch leaves the image untouched; a format DecodeTexel does not know
// fails later, when the image is already resized and cleared.
bool DecodePixels(D3DFORMAT format, const uint8_t* source, uint32_t pitch, uint32_t width, uint32_t height,
                  Image& out)
{
    if (!IsSurfaceSizeSupported(format, width, height) || pitch < FormatRowPitch(format, width))
        return false;
    out.mWidth = width;
    out.mHeight = height;
    out.mPixels.assign(static_cast<size_t>(width) * height, Rgba{});
    BlockKind kind;
    if (!BlockKindOf(format, kind)) {
        const uint32_t unit = FormatUnitBytes(format);
        for (uint32_t y = 0; y < height; ++y) {
            const uint8_t* row = source + static_cast<size_t>(y) * pitch;
            for (uint32_t x = 0; x < width; ++x)
                if (!DecodeTexel(format, row + x * unit, out.At(x, y)))
                    return false;
        }
        return true;
    }
    const uint32_t blockBytes = FormatUnitBytes(format);
    Rgba pixels[16];
    // Rounding up counts partly used blocks: a width of 2 still takes (2 + 3) / 4 = 1 block. Its
    // pixels outside the image are decoded but dropped by the bounds test below.
    for (uint32_t by = 0; by < (height + 3) / 4; ++by) {
        for (uint32_t bx = 0; bx < (width + 3) / 4; ++bx) {
            DecodeBlock(kind, source + static_cast<size_t>(by) * pitch + bx * blockBytes, pixels);
            for (uint32_t i = 0; i < 16; ++i) {
                const uint32_t x = bx * 4 + i % 4, y = by * 4 + i / 4;
                if (x < width && y < height)
                    out.At(x, y) = pixels[i];
            }
        }
    }
    return true;
}

// Writes the image in the given format at the caller's pitch; bytes between a row's end and the
// pitch stay as they were. The destination must hold all rows, counted in blocks for block
// formats.
bool EncodePixels(D3DFORMAT format, const Image& image, uint8_t* destination, uint32_t pitch)
{
    if (!IsSurfaceSizeSupported(format, image.mWidth, image.mHeight) || pitch < FormatRowPitch(format, image.mWidth))
        return false;
    BlockKind kind;
    if (!BlockKindOf(format, kind)) {
        const uint32_t unit = FormatUnitBytes(format);
        for (uint32_t y = 0; y < image.mHeight; ++y) {
            uint8_t* row = destination + static_cast<size_t>(y) * pitch;
            for (uint32_t x = 0; x < image.mWidth; ++x)
                if (!EncodeTexel(format, image.At(x, y), row + x * unit))
                    return false;
        }
        return true;
    }
    const uint32_t blockBytes = FormatUnitBytes(format);
    Rgba pixels[16];
    for (uint32_t by = 0; by < (image.mHeight + 3) / 4; ++by) {
        for (uint32_t bx = 0; bx < (image.mWidth + 3) / 4; ++bx) {
            // Pixels past the edge repeat the last row and column.
            for (uint32_t i = 0; i < 16; ++i) {
                // Repeating edge pixels brings no new colour into the block, so the padding cannot
                // widen the endpoints and cost the visible pixels precision.
                const uint32_t x = std::min(bx * 4 + i % 4, image.mWidth - 1);
                const uint32_t y = std::min(by * 4 + i / 4, image.mHeight - 1);
                pixels[i] = image.At(x, y);
            }
            EncodeBlock(kind, pixels, destination + static_cast<size_t>(by) * pitch + bx * blockBytes);
        }
    }
    return true;
}

namespace {

struct Tap {
    uint32_t mIndex;
    float mWeight;
};

// Taps of each output position along one axis, weights summing to 1.
std::vector<std::vector<Tap>> TriangleTaps(uint32_t from, uint32_t to)
{
    // When shrinking, the triangle widens with the scale so that no source pixel is skipped; when
    // enlarging, the radius stays 1, which is linear interpolation. The half-pixel shifts line up
    // pixel centres. From 4 to 2, output 0 has its centre at 0.5 and radius 2.
    const float scale = static_cast<float>(from) / static_cast<float>(to);
    const float radius = std::max(1.0f, scale);
    std::vector<std::vector<Tap>> taps(to);
    for (uint32_t o = 0; o < to; ++o) {
        const float centre = (static_cast<float>(o) + 0.5f) * scale - 0.5f;
        const int first = static_cast<int>(std::floor(centre - radius));
        const int last = static_cast<int>(std::ceil(centre + radius));
        float total = 0;
        for (int i = first; i <= last; ++i) {
            const float w = 1.0f - std::fabs(static_cast<float>(i) - centre) / radius;
            if (w <= 0)
                continue;
            // Positions past the edge count towards the edge pixel, so an index may appear twice.
            // In the 4 to 2 case, output 0 gets weights 0.125 and 0.375 on pixel 0, 0.375 on pixel
            // 1 and 0.125 on pixel 2. The source length must be at least 1 for this range to be
            // valid.
            const int clamped = std::clamp(i, 0, static_cast<int>(from) - 1);
            taps[o].push_back({static_cast<uint32_t>(clamped), w});
            total += w;
        }
        // The total cannot be zero: some position lies within half a pixel of the centre and so
        // weighs at least 0.5.
        for (Tap& t : taps[o])
            t.mWeight /= total;
    }
    return taps;
}

} // namespace

// Filters the axes separately, across and then down, which needs far fewer taps than a
// two-dimensional filter. An unchanged size returns a plain copy. The four channels are filtered
// independently, so colour is not weighted by alpha.
Image ResizeTriangle(const Image& source, uint32_t width, uint32_t height)
{
    if (source.mWidth == width && source.mHeight == height)
        return source;
    const auto across = TriangleTaps(source.mWidth, width);
    const auto down = TriangleTaps(source.mHeight, height);
    // Horizontal pass into floats, then vertical pass with rounding.
    std::vector<float> wide(static_cast<size_t>(width) * source.mHeight * 4);
    // The intermediate has the new width but still the old height. Its floats start at zero, which
    // the sums rely on, and staying in floats means that rounding happens once, at the end.
    for (uint32_t y = 0; y < source.mHeight; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            float* out = &wide[(static_cast<size_t>(y) * width + x) * 4];
            for (const Tap& t : across[x]) {
                const Rgba& p = source.At(t.mIndex, y);
                out[0] += t.mWeight * p.r;
                out[1] += t.mWeight * p.g;
                out[2] += t.mWeight * p.b;
                out[3] += t.mWeight * p.a;
            }
        }
    }
    Image result;
    result.mWidth = width;
    result.mHeight = height;
    result.mPixels.resize(static_cast<size_t>(width) * height);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            float sum[4] = {0, 0, 0, 0};
            for (const Tap& t : down[y]) {
                const float* in = &wide[(static_cast<size_t>(t.mIndex) * width + x) * 4];
                for (int c = 0; c < 4; ++c)
                    sum[c] += t.mWeight * in[c];
            }
            uint8_t channel[4];
            // Rounding comes before the narrowing, and the clamp keeps a small float error from
            // wrapping around a byte. The long literals match the result type of lround, as clamp
            // needs one common type.
            for (int c = 0; c < 4; ++c)
                channel[c] = static_cast<uint8_t>(std::clamp(std::lround(sum[c]), 0L, 255L));
            result.At(x, y) = {channel[0], channel[1], channel[2], channel[3]};
        }
    }
    return result;
}

} // namespace d3d9
