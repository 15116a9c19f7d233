// DXT5A (ATI1) block expansion against a plain copy of the same bytes, and a
// converting copy (decode, filter, encode) against the device's direct
// transfer of the same surface.

#include "GameEngine/render/resources/SurfaceCopy.h"
#include "GameEngine/render/resources/TextureFormats.h"

#include "Platform/d3d9/Device.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

using namespace d3d9;

void BM_ExpandDXT5AToDXT5(benchmark::State& state) {
    const uint32_t size = uint32_t(state.range(0));
    // A 4x4 block takes 8 bytes here and 16 once expanded: size 256 gives 64 x 64 blocks, so
    // 32,768 bytes in and 65,536 out. The division needs sizes that are multiples of 4.
    const std::vector<uint8_t> ati1(size_t(size / 4) * (size / 4) * 8, 0x5A);
    std::vector<uint8_t> dxt5(ati1.size() * 2);
    for (auto _ : state) {
        ExpandDXT5AToDXT5(dxt5.data(), ati1.data(), size, size);
        benchmark::DoNotOptimize(dxt5.data());
    }
    // Counts bytes written, not read, so the rate compares directly with the floor's.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(dxt5.size()));
}
BENCHMARK(BM_ExpandDXT5AToDXT5)->Arg(256)->Arg(1024);

// Floor: copying the output's bytes in one piece.
void BM_ExpandDXT5AToDXT5_MemcpyFloor(benchmark::State& state) {
    const uint32_t size = uint32_t(state.range(0));
    // Sized at 16 bytes a block to match the expansion's output.
    const std::vector<uint8_t> source(size_t(size / 4) * (size / 4) * 16, 0x5A);
    std::vector<uint8_t> destination(source.size());
    for (auto _ : state) {
        std::memcpy(destination.data(), source.data(), source.size());
        benchmark::DoNotOptimize(destination.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.size()));
}
BENCHMARK(BM_ExpandDXT5AToDXT5_MemcpyFloor)->Arg(256)->Arg(1024);

// The caller owns the returned surface and must Release it.
IDirect3DSurface9* MakeSurface(D3DFORMAT format, uint32_t size, D3DPOOL pool, uint32_t usage) {
    D3DSURFACE_DESC desc;
    desc.Format = format;
    desc.Pool = pool;
    desc.Usage = usage;
    desc.Width = desc.Height = size;
    return IDirect3DSurface9::Create(desc);
}

// destinationPool SYSTEMMEM takes the direct transfer (the floor); SCRATCH
// takes the converter.
void CopyDXT5(benchmark::State& state, D3DPOOL destinationPool) {
    // The device and both surfaces are made once, outside the timing, and every iteration copies
    // over the same destination.
    IDirect3DDevice9 device;
    IDirect3DSurface9* source = MakeSurface(D3DFMT_DXT5, 256, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET);
    IDirect3DSurface9* destination = MakeSurface(D3DFMT_DXT5, 256, destinationPool, 0);
    // The factor 37 is odd, so the bytes pass through all 256 values before repeating, wrapping at
    // i = 7 (259 becomes 3). Neighbouring blocks thus differ.
    for (size_t i = 0; i < source->ByteSize(); ++i)
        source->Bits()[i] = uint8_t(i * 37);
    for (auto _ : state) {
        CopySurface(device, destination, source);
        // Runs inside the timing for both pools, so both results carry its cost.
        device.ClearCalls();
        benchmark::DoNotOptimize(destination->Bits());
    }
    // The surfaces are released by hand while the device, a local, still exists.
    destination->Release();
    source->Release();
}

// Differs from the floor below only in the destination's pool; format, size and source bytes are
// the same.
void BM_CopySurfaceDXT5_Converter(benchmark::State& state) { CopyDXT5(state, D3DPOOL_SCRATCH); }
BENCHMARK(BM_CopySurfaceDXT5_Converter);

void BM_CopySurfaceDXT5_DirectFloor(benchmark::State& state) { CopyDXT5(state, D3DPOOL_SYSTEMMEM); }
BENCHMARK(BM_CopySurfaceDXT5_DirectFloor);

} // namespace
