// A path across a walk-box grid of 10,000 triangles (50 x 100 unit cells,
// a wall of switched-off cells across the middle with one gap) against a
// plain Dijkstra over the same triangles' neighbours, from centroid to
// centroid, in the same run: the "vs_dijkstra" counter is the ratio of the
// two times. The search also finds the start and goal triangles and
// straightens the path, which the reference does not.

#include "GameEngine/scene/WalkBoxPathSearch.h"
#include "GameEngine/scene/WalkBoxes.h"
#include "GameEngine/scene/WalkPath.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <queue>
#include <utility>
#include <vector>

namespace {

constexpr int kColumns = 50;
constexpr int kRows = 100;
constexpr int kWallRow = 50;
constexpr int kGapColumn = 45;

// Cells as triangles (q0, q1, q2) and (q3, q2, q1) over shared vertices.
void BuildGrid(WalkBoxes& boxes) {
    for (int z = 0; z <= kRows; ++z) {
        for (int x = 0; x <= kColumns; ++x)
            boxes.AddVert(Vector3(float(x), 0, float(z)), true);
    }
    const auto index = [](int x, int z) { return z * (kColumns + 1) + x; };
    for (int z = 0; z < kRows; ++z) {
        for (int x = 0; x < kColumns; ++x) {
            const int32_t q[4] = {index(x, z), index(x, z + 1), index(x + 1, z), index(x + 1, z + 1)};
            for (const auto& corners : {std::array<int32_t, 3>{q[0], q[1], q[2]}, std::array<int32_t, 3>{q[3], q[2], q[1]}}) {
                WalkBoxes::Tri tri;
                for (int k = 0; k < 3; ++k)
                    tri.mVerts[k] = corners[size_t(k)];
                boxes.mTris.PushBack(tri);
            }
        }
    }
    boxes.CalculateDerivedData();
    for (int x = 0; x < kColumns; ++x) {
        if (x == kGapColumn)
            continue;
        const int32_t first = 2 * (kWallRow * kColumns + x);
        boxes.SetTriEnabled(first, false);
        boxes.SetTriEnabled(first + 1, false);
    }
}

Vector3 Centroid(const WalkBoxes& boxes, int32_t tri) {
    return (boxes.GetTriCornerPos(tri, 0) + boxes.GetTriCornerPos(tri, 1) + boxes.GetTriCornerPos(tri, 2)) *
           (1.0f / 3.0f);
}

// The reference: shortest centroid-to-centroid distance between two
// triangles over enabled neighbours.
float Dijkstra(const WalkBoxes& boxes, int32_t from, int32_t to) {
    std::vector<float> best(size_t(boxes.GetNumTris()), std::numeric_limits<float>::max());
    using Entry = std::pair<float, int32_t>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open;
    best[size_t(from)] = 0.0f;
    open.push({0.0f, from});
    while (!open.empty()) {
        const auto [cost, tri] = open.top();
        open.pop();
        if (tri == to)
            return cost;
        if (cost > best[size_t(tri)])
            continue;
        for (int32_t edge = 0; edge < 3; ++edge) {
            const int32_t next = boxes.mTris[tri].mEdgeInfo[edge].mEdgeDest;
            if (next < 0 || boxes.mTris[next].IsDisabled())
                continue;
            const float through = cost + (Centroid(boxes, next) - Centroid(boxes, tri)).Length();
            if (through < best[size_t(next)]) {
                best[size_t(next)] = through;
                open.push({through, next});
            }
        }
    }
    return -1.0f;
}

template <class Work>
double Seconds(Work work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_PathAcrossGrid(benchmark::State& state) {
    WalkBoxes boxes;
    BuildGrid(boxes);
    const Vector3 start(0.3f, 0, 0.3f);
    const Vector3 goal(float(kColumns) - 0.3f, 0, float(kRows) - 0.4f);
    const int32_t startTri = boxes.FindTriangle(start);
    const int32_t goalTri = boxes.FindTriangle(goal);
    WalkPath path;
    double searchSeconds = 0;
    double referenceSeconds = 0;
    for (auto _ : state) {
        const double seconds = Seconds([&] {
            benchmark::DoNotOptimize(FindPath(boxes, start, goal, 0.0f, path, false));
        });
        searchSeconds += seconds;
        referenceSeconds += Seconds([&] { benchmark::DoNotOptimize(Dijkstra(boxes, startTri, goalTri)); });
        state.SetIterationTime(seconds);
    }
    if (!path.DoesReachDestination())
        state.SkipWithError("the path does not reach the goal");
    state.counters["vs_dijkstra"] = referenceSeconds > 0 ? searchSeconds / referenceSeconds : 0;
    state.counters["segments"] = double(path.GetSegmentCount());
    state.counters["length"] = double(path.GetLength());
    state.SetLabel("10,000 triangles, a wall with one gap");
}
BENCHMARK(BM_PathAcrossGrid)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
