/*
 * Packs an image into PNG bytes in memory and then puts those bytes on disk. EncodePng flattens
 * the pixels into rows, compresses them in one call and wraps the result in chunks through
 * AppendChunk. WritePng opens a file only after encoding has succeeded, so a bad image leaves the
 * disk untouched.
 */
#include "Platform/d3d9/PngWriter.h"

#include <zlib.h>

#include <cstdio>

namespace d3d9 {

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint8_t kColourTypeRgb = 2;
constexpr uint8_t kColourTypeRgba = 6;

void AppendBigEndian(std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(value >> shift));
}

void AppendChunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data)
{
    // The length counts the data alone, so an empty chunk such as IEND stores 0 here.
    AppendBigEndian(out, uint32_t(data.size()));
    const size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    // The CRC covers the type and the data, not the length.
    const uLong crc = crc32_z(crc32_z(0, nullptr, 0), out.data() + typeAt, out.size() - typeAt);
    AppendBigEndian(out, uint32_t(crc));
}

} // namespace

bool EncodePng(const Image& image, PngChannels channels, std::vector<uint8_t>& out)
{
    const size_t pixels = size_t(image.mWidth) * image.mHeight;
    // Checked before the loops, since At indexes mPixels without a bounds check.
    if (pixels == 0 || image.mPixels.size() != pixels)
        return false;
    const bool alpha = channels == PngChannels::Rgba;
    const size_t rowBytes = size_t(image.mWidth) * (alpha ? 4 : 3);
    std::vector<uint8_t> rows;
    rows.reserve((rowBytes + 1) * image.mHeight);
    for (uint32_t y = 0; y < image.mHeight; ++y) {
        // Each row starts with its filter byte, which is why rowBytes + 1 was reserved per row.
        rows.push_back(0);
        for (uint32_t x = 0; x < image.mWidth; ++x) {
            const Rgba& pixel = image.At(x, y);
            rows.insert(rows.end(), {pixel.r, pixel.g, pixel.b});
            if (alpha)
                rows.push_back(pixel.a);
        }
    }
    // compressBound gives the worst case, so the buffer cannot be too small; compress2 then sets
    // compressedSize to the bytes really used.
    std::vector<uint8_t> compressed(compressBound(uLong(rows.size())));
    uLongf compressedSize = uLongf(compressed.size());
    if (compress2(compressed.data(), &compressedSize, rows.data(), uLong(rows.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
        return false;
    compressed.resize(compressedSize);

    std::vector<uint8_t> header;
    AppendBigEndian(header, image.mWidth);
    AppendBigEndian(header, image.mHeight);
    // Bit depth 8, the colour type, then compression, filter method and
    // interlace, each 0.
    header.insert(header.end(), {8, alpha ? kColourTypeRgba : kColourTypeRgb, 0, 0, 0});

    std::vector<uint8_t> png(std::begin(kSignature), std::end(kSignature));
    AppendChunk(png, "IHDR", header);
    AppendChunk(png, "IDAT", compressed);
    AppendChunk(png, "IEND", {});
    // The caller's buffer is replaced only here, so the failure returns above leave it as it was.
    out = std::move(png);
    return true;
}

bool WritePng(const std::string& path, const Image& image, PngChannels channels)
{
    std::vector<uint8_t> bytes;
    if (path.empty() || !EncodePng(image, channels, bytes))
        return false;
    const std::string temporary = path + ".part";
    FILE* const file = std::fopen(temporary.c_str(), "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose comes first so that the file is closed whatever fwrite returned, and because buffered
    // bytes may fail to reach the disk only at that point.
    if (std::fclose(file) != 0 || !written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace d3d9
