// The device's picture on a frame the size of the demo's (800 x 450, the
// stand-in's X8R8G8B8 back buffer): keeping each presented frame, against the
// floor of copying its bytes; and writing the last frame as a PNG, against
// the same pixels written with zlib alone (filter-0 RGB rows, compress2 at
// the writer's level, the three chunks and their CRCs).

#include "Platform/d3d9/PictureObserver.h"
#include "Platform/d3d9/Surface.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace d3d9;

constexpr uint32_t kWidth = 800;
constexpr uint32_t kHeight = 450;

// A back buffer holding a picture zlib cannot squeeze to nothing: bands of
// colour with a gradient across them.
struct PresentedFrame {
    PresentedFrame() {
        D3DSURFACE_DESC desc{};
        desc.Format = D3DFMT_X8R8G8B8;
        desc.Type = D3DRTYPE_SURFACE;
        desc.Usage = D3DUSAGE_RENDERTARGET;
        desc.Width = kWidth;
        desc.Height = kHeight;
        mpSurface = IDirect3DSurface9::Create(desc);
        for (uint32_t y = 0; y < kHeight; ++y) {
            for (uint32_t x = 0; x < kWidth; ++x) {
                const uint32_t band = (x / 40 + y / 30) % 5;
                const uint32_t colour = 0xFF000000u | (band * 50u) << 16 | ((x + y) & 0xFFu) << 8 | (y * 255u / kHeight);
                std::memcpy(mpSurface->Bits() + size_t(y) * mpSurface->Pitch() + x * 4u, &colour, 4);
            }
        }
    }
    ~PresentedFrame() { mpSurface->Release(); }
    IDirect3DSurface9* mpSurface = nullptr;
};

std::string ScratchPng(const char* name) {
    return (std::filesystem::temp_directory_path() / name).string();
}

void BM_PictureKeepsEachPresentedFrame(benchmark::State& state) {
    PresentedFrame frame;
    PictureObserver picture;
    picture.SetKeepLastFrame(true);
    const DeviceState device{};
    for (auto _ : state)
        picture.OnPresent(device, *frame.mpSurface);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frame.mpSurface->ByteSize()));
}
BENCHMARK(BM_PictureKeepsEachPresentedFrame);

// Floor: copying the back buffer's bytes in one piece.
void BM_PictureKeepsEachPresentedFrame_MemcpyFloor(benchmark::State& state) {
    PresentedFrame frame;
    std::vector<uint8_t> kept(frame.mpSurface->ByteSize());
    for (auto _ : state) {
        std::memcpy(kept.data(), frame.mpSurface->Bits(), kept.size());
        benchmark::DoNotOptimize(kept.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kept.size()));
}
BENCHMARK(BM_PictureKeepsEachPresentedFrame_MemcpyFloor);

void BM_PictureWritesTheLastFrame(benchmark::State& state) {
    PresentedFrame frame;
    PictureObserver picture;
    picture.SetKeepLastFrame(true);
    picture.OnPresent(DeviceState{}, *frame.mpSurface);
    const std::string path = ScratchPng("engine_picture_bench.png");
    for (auto _ : state) {
        if (!picture.WriteLastPresentedPng(path))
            state.SkipWithError("the picture was not written");
    }
    std::filesystem::remove(path);
}
BENCHMARK(BM_PictureWritesTheLastFrame)->Unit(benchmark::kMillisecond);

void AppendBigEndian(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(value >> shift));
}

void AppendChunk(std::vector<uint8_t>& out, const char* type, const uint8_t* data, size_t size) {
    AppendBigEndian(out, uint32_t(size));
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    out.insert(out.end(), type, type + 4);
    if (size) {
        out.insert(out.end(), data, data + size);
        crc = crc32(crc, data, uInt(size));
    }
    AppendBigEndian(out, uint32_t(crc));
}

// Reference: the same pixels as RGB rows, compressed and wrapped with zlib
// alone and written in one piece.
void BM_PictureWritesTheLastFrame_ZlibReference(benchmark::State& state) {
    PresentedFrame frame;
    const std::string path = ScratchPng("zlib_picture_bench.png");
    for (auto _ : state) {
        std::vector<uint8_t> rows;
        rows.reserve((size_t(kWidth) * 3 + 1) * kHeight);
        for (uint32_t y = 0; y < kHeight; ++y) {
            rows.push_back(0);
            const uint8_t* pixel = frame.mpSurface->Bits() + size_t(y) * frame.mpSurface->Pitch();
            for (uint32_t x = 0; x < kWidth; ++x, pixel += 4)
                rows.insert(rows.end(), {pixel[2], pixel[1], pixel[0]});
        }
        std::vector<uint8_t> compressed(compressBound(uLong(rows.size())));
        uLongf size = uLongf(compressed.size());
        compress2(compressed.data(), &size, rows.data(), uLong(rows.size()), Z_DEFAULT_COMPRESSION);
        const uint8_t header[13] = {0, 0, kWidth >> 8, kWidth & 0xFF, 0, 0, kHeight >> 8, kHeight & 0xFF, 8, 2, 0, 0, 0};
        std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        AppendChunk(png, "IHDR", header, sizeof header);
        AppendChunk(png, "IDAT", compressed.data(), size);
        AppendChunk(png, "IEND", nullptr, 0);
        FILE* const file = std::fopen(path.c_str(), "wb");
        if (!file || std::fwrite(png.data(), 1, png.size(), file) != png.size())
            state.SkipWithError("the reference was not written");
        if (file)
            std::fclose(file);
    }
    std::filesystem::remove(path);
}
BENCHMARK(BM_PictureWritesTheLastFrame_ZlibReference)->Unit(benchmark::kMillisecond);

} // namespace
