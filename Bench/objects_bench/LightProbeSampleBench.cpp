// 10,000 light-probe samples along a path through a probe lattice, each
// walking on from the cell of the last sample, against the floor of
// computing every point's cell weights directly: its cell found from the
// lattice's arithmetic, then weighed and blended the same way, in the same
// run (the "vs_direct" counter is the ratio of the two; the aim is 3 or
// less).
//
// The lattice: 8 x 8 x 8 unit cubes over 9 x 9 x 9 probes, each cube cut
// into the six tetrahedra that run from its low corner to its high corner
// along the axes in each order.

#include "GameEngine/render/objects/LightProbeData.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <map>
#include <vector>

namespace {

constexpr int kCubes = 8;
constexpr int kPoints = kCubes + 1;
constexpr int kSamples = 10000;
constexpr int kOrders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};

int PointIndex(int x, int y, int z) { return (z * kPoints + y) * kPoints + x; }

// Rows of the inverse of the matrix whose columns are a, b, c.
void InverseRows(const Vector3& a, const Vector3& b, const Vector3& c, float* rows) {
    const Vector3 r0 = b.Cross(c), r1 = c.Cross(a), r2 = a.Cross(b);
    const float det = a.Dot(r0);
    const Vector3 r[3] = {r0 * (1.0f / det), r1 * (1.0f / det), r2 * (1.0f / det)};
    for (int i = 0; i < 3; ++i) {
        rows[4 * i] = r[i].x;
        rows[4 * i + 1] = r[i].y;
        rows[4 * i + 2] = r[i].z;
        rows[4 * i + 3] = 0.0f;
    }
}

struct Lattice {
    LightProbeData mProbes;

    Lattice() {
        mProbes.Allocate(kCubes * kCubes * kCubes * 6, kPoints * kPoints * kPoints);
        for (int z = 0; z < kPoints; ++z)
            for (int y = 0; y < kPoints; ++y)
                for (int x = 0; x < kPoints; ++x) {
                    const int p = PointIndex(x, y, z);
                    mProbes.GetVertices()[p] = Vector3(float(x), float(y), float(z));
                    for (int k = 0; k < LightProbeData::kCoefficientCount; ++k)
                        mProbes.GetProbeSH()[p].mRed[k] = int16_t((p * 7 + k * 13) % 30000);
                }
        // Faces shared by two tetrahedra become neighbours; the rest face out.
        std::map<std::array<int, 3>, std::pair<int, int>> open;
        int t = 0;
        for (int z = 0; z < kCubes; ++z)
            for (int y = 0; y < kCubes; ++y)
                for (int x = 0; x < kCubes; ++x)
                    for (const auto& order : kOrders) {
                        int corner[3] = {x, y, z};
                        int path[4];
                        path[0] = PointIndex(corner[0], corner[1], corner[2]);
                        for (int s = 0; s < 3; ++s) {
                            ++corner[order[s]];
                            path[s + 1] = PointIndex(corner[0], corner[1], corner[2]);
                        }
                        LightProbeData::PackedTetrahedron& cell = mProbes.GetTetrahedra()[t];
                        // Corner 3 is the cube's low corner.
                        const int corners[4] = {path[1], path[2], path[3], path[0]};
                        const Vector3* const v = mProbes.GetVertices();
                        InverseRows(v[corners[0]] - v[corners[3]], v[corners[1]] - v[corners[3]],
                                    v[corners[2]] - v[corners[3]], cell.mMatrix);
                        for (int k = 0; k < 4; ++k) {
                            cell.mCorners[k] = uint16_t(corners[k]);
                            cell.mNeighbours[k] = -1;
                            std::array<int, 3> face;
                            for (int f = 0, n = 0; f < 4; ++f)
                                if (f != k)
                                    face[size_t(n++)] = corners[f];
                            std::sort(face.begin(), face.end());
                            const auto found = open.find(face);
                            if (found == open.end()) {
                                open.emplace(face, std::make_pair(t, k));
                            } else {
                                cell.mNeighbours[k] = found->second.first;
                                mProbes.GetTetrahedra()[found->second.first].mNeighbours[found->second.second] = t;
                                open.erase(found);
                            }
                        }
                        ++t;
                    }
    }

    // The cell of p by the lattice's arithmetic: its cube, then the order of
    // its offsets inside the cube.
    static int DirectCell(const Vector3& p) {
        const int x = std::clamp(int(p.x), 0, kCubes - 1), y = std::clamp(int(p.y), 0, kCubes - 1),
                  z = std::clamp(int(p.z), 0, kCubes - 1);
        const float f[3] = {p.x - float(x), p.y - float(y), p.z - float(z)};
        int order = 0;
        for (; order < 6; ++order) {
            const int* const o = kOrders[order];
            if (f[o[0]] >= f[o[1]] && f[o[1]] >= f[o[2]])
                break;
        }
        return ((z * kCubes + y) * kCubes + x) * 6 + std::min(order, 5);
    }

    // Weighs the corners of `cell` at p and blends their coefficients.
    void DirectSample(const Vector3& p, int cell, LightProbeData::SampleState& state) const {
        const LightProbeData::PackedTetrahedron& t = mProbes.GetTetrahedra()[cell];
        const Vector3 d = p - mProbes.GetVertices()[t.mCorners[3]];
        float w[4];
        for (int i = 0; i < 3; ++i)
            w[i] = t.mMatrix[4 * i] * d.x + t.mMatrix[4 * i + 1] * d.y + t.mMatrix[4 * i + 2] * d.z;
        w[3] = 1.0f - w[0] - w[1] - w[2];
        for (Vector4& c : state.mCoefficients)
            c = Vector4();
        for (int c = 0; c < 4; ++c) {
            const float v = std::max(w[c], 0.0f) * LightProbeData::kCoefficientScale;
            const LightProbeData::PackedProbeSH& sh = mProbes.GetProbeSH()[t.mCorners[c]];
            for (int k = 0; k < LightProbeData::kCoefficientCount; ++k) {
                state.mCoefficients[k].x += v * float(sh.mRed[k]);
                state.mCoefficients[k].y += v * float(sh.mGreen[k]);
                state.mCoefficients[k].z += v * float(sh.mBlue[k]);
            }
        }
        state.mTetrahedron = cell;
    }
};

// A slow helix through the lattice, as a walking character's node moves.
std::vector<Vector3> MakePath() {
    std::vector<Vector3> path;
    for (int i = 0; i < kSamples; ++i) {
        const float s = float(i) / kSamples;
        path.emplace_back(4.0f + 3.2f * std::cos(s * 12.0f), 4.0f + 3.2f * std::sin(s * 9.0f), 0.5f + 7.0f * s);
    }
    return path;
}

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) { return std::chrono::duration<double>(to - from).count(); }

void BM_SampleProbesAlongAPath(benchmark::State& state) {
    static const Lattice* const lattice = new Lattice();
    static const std::vector<Vector3> path = MakePath();
    double walkSeconds = 0;
    double directSeconds = 0;
    for (auto _ : state) {
        LightProbeData::SampleState walked;
        const Clock::time_point start = Clock::now();
        for (const Vector3& point : path) {
            lattice->mProbes.Sample(point, walked);
            benchmark::DoNotOptimize(walked);
        }
        const Clock::time_point middle = Clock::now();
        LightProbeData::SampleState direct;
        for (const Vector3& point : path) {
            lattice->DirectSample(point, Lattice::DirectCell(point), direct);
            benchmark::DoNotOptimize(direct);
        }
        const Clock::time_point end = Clock::now();
        // Both ways must land in the same cell.
        if (walked.mTetrahedron != direct.mTetrahedron)
            state.SkipWithError("the walk and the lattice disagree on the last cell");
        const double walkTime = Seconds(start, middle);
        walkSeconds += walkTime;
        directSeconds += Seconds(middle, end);
        state.SetIterationTime(walkTime);
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
    state.counters["vs_direct"] = directSeconds > 0 ? walkSeconds / directSeconds : 0;
}
BENCHMARK(BM_SampleProbesAlongAPath)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
