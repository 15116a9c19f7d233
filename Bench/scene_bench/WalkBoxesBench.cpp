// Walk boxes: the derived data of a floor made of quads (each becomes two
// triangles; normals, edge directions, neighbours and corner offsets follow)
// against the floor of building a plain edge map of the same triangles, a
// hash map from each edge's two vertex indices to the edge (the
// "vs_edge_map" counter is the ratio). Sizes 2,500, 5,000 and 10,000
// triangles show the growth. The conversion of quads alone runs on floors
// of 10,000 to 90,000 quads against a hash map of the corners' positions
// ("vs_position_map").

#include "GameEngine/scene/WalkBoxes.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>

namespace {

// A gently rolling floor of side x side unit cells, stored as quads.
WalkBoxes MakeQuadFloor(int32_t side) {
    WalkBoxes floor;
    for (int32_t a = 0; a <= side; ++a)
        for (int32_t b = 0; b <= side; ++b)
            floor.AddVert({float(a), 0.1f * std::sin(0.3f * float(a + 2 * b)), float(b)}, true);
    for (int32_t i = 0; i < side; ++i)
        for (int32_t j = 0; j < side; ++j) {
            const int32_t corner = (side + 1) * i + j;
            floor.mQuads.AddElement()->mVerts = {{corner, corner + 1, corner + side + 1, corner + side + 2}};
        }
    return floor;
}

size_t BuildEdgeMap(const WalkBoxes& floor) {
    std::unordered_map<uint64_t, int32_t> edges;
    edges.reserve(size_t(floor.GetNumTris()) * 3);
    for (int32_t t = 0; t < floor.GetNumTris(); ++t)
        for (int32_t k = 0; k < 3; ++k) {
            const uint32_t a = uint32_t(floor.mTris[t].mVerts[k]);
            const uint32_t b = uint32_t(floor.mTris[t].mVerts[(k + 1) % 3]);
            const uint64_t key = a < b ? (uint64_t(a) << 32) | b : (uint64_t(b) << 32) | a;
            edges[key] = 3 * t + k;
        }
    return edges.size();
}

// Times `pass` on a fresh copy of `source` each iteration, and `floor`
// beside it; the counter is their ratio.
template <class Pass, class Floor>
void TimeAgainstFloor(benchmark::State& state, const WalkBoxes& source, const Pass& pass, const Floor& floor,
                      const char* counter) {
    double passSeconds = 0, floorSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        WalkBoxes boxes = source;
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        pass(boxes);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        passSeconds += seconds;
        state.SetIterationTime(seconds);
        start = std::chrono::steady_clock::now();
        floor();
        floorSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters[counter] = floorSeconds > 0 ? passSeconds / floorSeconds : 0;
}

void BM_WalkBoxesDerivedDataFromQuads(benchmark::State& state) {
    const int32_t side = int32_t(state.range(0));
    const WalkBoxes source = MakeQuadFloor(side);
    WalkBoxes converted = source;
    converted.ConvertQuads();
    TimeAgainstFloor(
        state, source,
        [](WalkBoxes& floor) {
            floor.ConvertQuads();
            floor.CalculateDerivedData();
            benchmark::DoNotOptimize(floor.mNormals.GetSize());
        },
        [&converted] { benchmark::DoNotOptimize(BuildEdgeMap(converted)); }, "vs_edge_map");
    state.counters["triangles"] = double(2 * side * side);
}
// 2,500, 5,000 and about 10,000 triangles.
BENCHMARK(BM_WalkBoxesDerivedDataFromQuads)->Arg(35)->Arg(50)->Arg(71)->UseManualTime()->Unit(benchmark::kMillisecond);

// Every corner of every quad looked up in a hash map of exact positions.
size_t MapCornerPositions(const WalkBoxes& floor) {
    std::unordered_map<uint64_t, int32_t> positions;
    positions.reserve(size_t(floor.GetNumVerts()));
    for (const WalkBoxes::Quad& quad : floor.mQuads)
        for (int32_t k = 0; k < 4; ++k) {
            const Vector3& pos = floor.mVerts[quad.mVerts[k]].mPos;
            uint32_t bits[3];
            std::memcpy(bits, &pos, sizeof(bits));
            positions.emplace((uint64_t(bits[0]) << 32) ^ (uint64_t(bits[1]) << 16) ^ bits[2], quad.mVerts[k]);
        }
    return positions.size();
}

void BM_WalkBoxesConvertQuads(benchmark::State& state) {
    const int32_t side = int32_t(state.range(0));
    const WalkBoxes source = MakeQuadFloor(side);
    TimeAgainstFloor(
        state, source,
        [](WalkBoxes& floor) {
            floor.ConvertQuads();
            benchmark::DoNotOptimize(floor.mTris.GetSize());
        },
        [&source] { benchmark::DoNotOptimize(MapCornerPositions(source)); }, "vs_position_map");
    state.counters["quads"] = double(side * side);
}
// 10,000, 40,000 and 90,000 quads.
BENCHMARK(BM_WalkBoxesConvertQuads)->Arg(100)->Arg(200)->Arg(300)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
