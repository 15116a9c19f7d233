/*
 * Times 4x4 matrix products, quaternion rotation of vectors and rotation through matrices, with
 * plain float loops as references for the first two. The generators run before the timed loops,
 * and their fixed seeds give a library call and its reference the same inputs. Each timed pass
 * fills a whole output array and then passes it to DoNotOptimize and ClobberMemory, so the
 * compiler has to carry out the stores.
 */
#include "GameEngine/core/Matrix4.h"
#include "GameEngine/core/Quaternion.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

// Each benchmark runs over a batch so that the per-item time is the cost of
// one operation; items/s is reported.

namespace {

// Sizes the input and output arrays and scales the item counts, so the two must agree. One
// iteration covers 1024 operations: 4096 ns per iteration means 4 ns per item.
constexpr int kBatch = 1024;

// The caller picks the seed so that the two operands of a product differ while staying the same
// from run to run.
std::vector<Matrix4> RandomMatrices(uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<Matrix4> result(kBatch);
    // Entries lie in [-1, 1), so an element of a product, being a sum of four terms, stays within
    // 4 in magnitude and cannot overflow.
    for (Matrix4& m : result)
        for (float& e : m.m)
            e = value(rng);
    return result;
}

std::vector<Quaternion> RandomRotations() {
    std::mt19937 rng(11);
    std::normal_distribution<float> value(0.0f, 1.0f);
    std::vector<Quaternion> result(kBatch);
    // Four independent normal values, once normalised, give rotations spread evenly over all
    // orientations. A braced list is evaluated left to right, so the components are drawn in a
    // fixed order.
    for (Quaternion& q : result) {
        q = {value(rng), value(rng), value(rng), value(rng)};
        // The sandwich reference uses the conjugate as the inverse, which holds only at unit
        // length. A quaternion of length 2 would also stretch the vector by 4.
        q.Normalize();
    }
    return result;
}

std::vector<Vector3> RandomVectors() {
    std::mt19937 rng(12);
    std::uniform_real_distribution<float> value(-10.0f, 10.0f);
    std::vector<Vector3> result(kBatch);
    for (Vector3& v : result)
        v = {value(rng), value(rng), value(rng)};
    return result;
}

void BM_Matrix4_Multiply(benchmark::State& state) {
    const std::vector<Matrix4> a = RandomMatrices(1), b = RandomMatrices(2);
    std::vector<Matrix4> out(kBatch);
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i)
            Matrix4::Multiply(out[i], a[i], b[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_Matrix4_Multiply);

// Reference: the textbook triple loop over plain float arrays.
void BM_ScalarLoop_Matrix4Multiply(benchmark::State& state) {
    // Seeds 1 and 2 again, so this loop multiplies the same pairs as the library benchmark.
    const std::vector<Matrix4> a = RandomMatrices(1), b = RandomMatrices(2);
    std::vector<Matrix4> out(kBatch);
    for (auto _ : state) {
        for (int n = 0; n < kBatch; ++n) {
            const float* x = a[n].m;
            const float* y = b[n].m;
            float* r = out[n].m;
            // Row-major product. For i = 1, j = 2 the sum is x[4]*y[2] + x[5]*y[6] + x[6]*y[10] +
            // x[7]*y[14], stored in r[6].
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j) {
                    float sum = 0.0f;
                    for (int k = 0; k < 4; ++k)
                        sum += x[i * 4 + k] * y[k * 4 + j];
                    r[i * 4 + j] = sum;
                }
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_ScalarLoop_Matrix4Multiply);

void BM_Quaternion_RotateVector(benchmark::State& state) {
    const std::vector<Quaternion> q = RandomRotations();
    const std::vector<Vector3> v = RandomVectors();
    std::vector<Vector3> out(kBatch);
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i)
            Quaternion::RotateVector(out[i], v[i], q[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_Quaternion_RotateVector);

// Reference: q v q* as two full Hamilton products on plain floats.
void BM_ScalarLoop_QuaternionSandwich(benchmark::State& state) {
    const std::vector<Quaternion> q = RandomRotations();
    const std::vector<Vector3> v = RandomVectors();
    std::vector<Vector3> out(kBatch);
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            // Worked example: a quarter turn about z has q = (0, 0, s, s) with s*s = 0.5. For v =
            // (1, 0, 0), t is (s, s, 0) with tw = 0, and the output is (0.5 - 0.5, 0.5 + 0.5, 0) =
            // (0, 1, 0). The w of the second product is left out because it is zero for a rotated
            // vector.
            const float qx = q[i].x, qy = q[i].y, qz = q[i].z, qw = q[i].w;
            const float vx = v[i].x, vy = v[i].y, vz = v[i].z;
            // t = q * (v, 0)
            const float tx = qw * vx + qy * vz - qz * vy;
            const float ty = qw * vy - qx * vz + qz * vx;
            const float tz = qw * vz + qx * vy - qy * vx;
            const float tw = -qx * vx - qy * vy - qz * vz;
            // t * q*
            out[i].x = -tw * qx + tx * qw - ty * qz + tz * qy;
            out[i].y = -tw * qy + tx * qz + ty * qw - tz * qx;
            out[i].z = -tw * qz - tx * qy + ty * qx + tz * qw;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_ScalarLoop_QuaternionSandwich);

// Rotation through a prebuilt matrix, the other common way to turn many points.
void BM_Matrix4_TransformDirection(benchmark::State& state) {
    const std::vector<Quaternion> q = RandomRotations();
    const std::vector<Vector3> v = RandomVectors();
    std::vector<Matrix4> m(kBatch);
    // Converted before the timed loop, so the result leaves out the cost of turning a quaternion
    // into a matrix.
    for (int i = 0; i < kBatch; ++i)
        m[i].SetRotation(q[i]);
    std::vector<Vector3> out(kBatch);
    for (auto _ : state) {
        // Each vector has its own matrix, so a pass also reads 1024 matrices, at least 64 KB, and
        // not one matrix held in registers.
        for (int i = 0; i < kBatch; ++i)
            out[i] = m[i].TransformDirection(v[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_Matrix4_TransformDirection);

} // namespace
