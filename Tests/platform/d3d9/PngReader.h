/*
 * Turns the bytes of a whole PNG file into a Picture, with Read as the entry point. Read first
 * gathers the header fields and the compressed data, then inflates everything into one buffer and
 * rebuilds the rows from top to bottom, each from the finished row above. Failures come back as
 * text, and the Picture may be partly filled by then, so callers must check the string before
 * using it.
 */
#pragma once

// A PNG reader written apart from the stand-in's writer, so pictures are
// checked against the format rather than against the writer: it walks the
// chunks, checks each CRC-32, joins the IDAT chunks, inflates them with
// zlib and undoes the five row filters. 8-bit RGB and RGBA only.

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace PngReader {

struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    // Four bytes a pixel, rows top first; opaque alpha for RGB files.
    std::vector<std::array<uint8_t, 4>> pixels;
    // x and y must lie inside the picture. Widening y first keeps the product from wrapping in 32
    // bits.
    std::array<uint8_t, 4> At(uint32_t x, uint32_t y) const { return pixels[size_t(y) * width + x]; }
};

inline uint32_t BigEndian(const uint8_t* at)
{
    return uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | uint32_t(at[3]);
}

inline uint8_t Paeth(uint8_t left, uint8_t up, uint8_t upLeft)
{
    // Computed in int, as the estimate can run from -255 to 510. For left 100, up 50 and upLeft 60
    // it is 90, and left is nearest. Ties must go to left, then up, as the PNG standard fixes.
    const int estimate = int(left) + up - upLeft;
    const int toLeft = std::abs(estimate - left);
    const int toUp = std::abs(estimate - up);
    const int toUpLeft = std::abs(estimate - upLeft);
    if (toLeft <= toUp && toLeft <= toUpLeft)
        return left;
    return toUp <= toUpLeft ? up : upLeft;
}

// An empty error on success.
inline std::string Read(const std::vector<uint8_t>& file, Picture& picture)
{
    static const uint8_t signature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    if (file.size() < 8 || !std::equal(signature, signature + 8, file.begin()))
        return "no PNG signature";
    size_t at = 8;
    std::vector<uint8_t> compressed;
    uint8_t colourType = 0;
    bool header = false;
    bool ended = false;
    while (!ended) {
        // Length, type and CRC take 12 bytes. A file without IEND also ends here, once its chunks
        // run out.
        if (file.size() - at < 12)
            return "chunk cut short";
        const uint32_t length = BigEndian(&file[at]);
        // Subtracting from what is left, not adding to at, keeps a huge length from overflowing.
        if (file.size() - at - 12 < length)
            return "chunk data cut short";
        const std::string type(file.begin() + long(at) + 4, file.begin() + long(at) + 8);
        const uint8_t* const data = &file[at + 8];
        const uint32_t storedCrc = BigEndian(data + length);
        // The CRC covers the type and the data but not the length field.
        if (uint32_t(crc32(crc32(0, nullptr, 0), &file[at + 4], length + 4)) != storedCrc)
            return "bad CRC in " + type;
        if (type == "IHDR") {
            if (length != 13)
                return "IHDR of " + std::to_string(length) + " bytes";
            picture.width = BigEndian(data);
            picture.height = BigEndian(data + 4);
            colourType = data[9];
            if (data[8] != 8 || (colourType != 2 && colourType != 6) || data[10] || data[11] || data[12])
                return "unsupported IHDR";
            header = true;
        } else if (type == "IDAT") {
            // The IDAT chunks are slices of one zlib stream and cannot be inflated separately.
            compressed.insert(compressed.end(), data, data + length);
        } else if (type == "IEND") {
            ended = true;
        }
        at += 12 + size_t(length);
    }
    if (!header)
        return "no IHDR";
    if (at != file.size())
        return "bytes after IEND";
    const size_t channels = colourType == 6 ? 4 : 3;
    const size_t rowBytes = picture.width * channels;
    // Each row carries a leading filter byte: 2 x 3 RGB pixels take (6 + 1) * 3 = 21 bytes.
    std::vector<uint8_t> raw((rowBytes + 1) * picture.height);
    uLongf rawSize = uLongf(raw.size());
    if (uncompress(raw.data(), &rawSize, compressed.data(), uLong(compressed.size())) != Z_OK || rawSize != raw.size())
        return "IDAT does not inflate to the rows";
    // The row above the first counts as zeros.
    std::vector<uint8_t> previous(rowBytes, 0);
    std::vector<uint8_t> row(rowBytes);
    picture.pixels.clear();
    for (uint32_t y = 0; y < picture.height; ++y) {
        const uint8_t* const line = &raw[y * (rowBytes + 1)];
        const uint8_t filter = line[0];
        for (size_t i = 0; i < rowBytes; ++i) {
            const uint8_t left = i >= channels ? row[i - channels] : 0;
            const uint8_t up = previous[i];
            const uint8_t upLeft = i >= channels ? previous[i - channels] : 0;
            uint8_t predicted = 0;
            switch (filter) {
            case 0: break;
            case 1: predicted = left; break;
            case 2: predicted = up; break;
            case 3: predicted = uint8_t((left + up) / 2); break;
            case 4: predicted = Paeth(left, up, upLeft); break;
            default: return "unknown filter " + std::to_string(filter);
            }
            // The sum wraps modulo 256, as the filters require: 250 + 10 gives 4.
            row[i] = uint8_t(line[1 + i] + predicted);
        }
        for (uint32_t x = 0; x < picture.width; ++x) {
            const uint8_t* const p = &row[x * channels];
            picture.pixels.push_back({p[0], p[1], p[2], channels == 4 ? p[3] : uint8_t(255)});
        }
        previous = row;
    }
    return {};
}

} // namespace PngReader
