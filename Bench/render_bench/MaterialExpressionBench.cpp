// A million runs of a 12-instruction pre-shader program (a colour fading
// between two parameters with the sine of the time), against the same
// arithmetic written as straight Vector4 code: the floor.

#include "GameEngine/render/resources/MaterialExpression.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kExpressionRuns = 1000000;
// Run i uses time i * 0.001, so the sine gets a new argument in each run and its result cannot be
// reused.
constexpr float kTimeStep = 0.001f;

const float kFadeInputs[8] = {1.0f, 0.5f, 0.25f, 1.0f, 0.0f, 0.2f, 0.9f, 0.5f};

// Writes five bytes: the code 2, then the float's own four bytes in the machine's order. memcpy
// reads them without breaking aliasing rules.
void AppendImmediate(std::vector<uint8_t>& program, float value) {
    program.push_back(2);
    uint8_t bytes[4];
    std::memcpy(bytes, &value, 4);
    program.insert(program.end(), bytes, bytes + 4);
}

// fade = sin(time * 0.5) * 0.5 + 0.5; clamp(B + (A - B) * fade), with A the
// inputs 0 to 3 and B the inputs 4 to 7.
std::vector<uint8_t> MakeFadeProgram() {
    // The pieces are appended in the order they are to run and come to 27 bytes, of which the
    // three immediates take 15.
    std::vector<uint8_t> program = {35};
    AppendImmediate(program, 0.5f);
    program.insert(program.end(), {22, 17});
    AppendImmediate(program, 0.5f);
    program.push_back(22);
    AppendImmediate(program, 0.5f);
    program.insert(program.end(), {20, 9, 0, 9, 4, 27, 14, 1});
    return program;
}

void BM_MaterialExpressionFade(benchmark::State& state) {
    const std::vector<uint8_t> program = MakeFadeProgram();
    const std::unique_ptr<MaterialExpressionState> expression(new MaterialExpressionState);
    // Only the address is stored here; the array has static lifetime, and the count below must
    // match its eight floats.
    expression->mpInputs = kFadeInputs;
    expression->mInputCount = 8;
    for (auto _ : state) {
        Vector4 sum;
        for (int i = 0; i < kExpressionRuns; ++i) {
            Vector4 out;
            EvaluateMaterialExpression(out, *expression, float(i) * kTimeStep, program.data(), program.size());
            // Summing the results makes each run's output count towards the value kept after the
            // loop.
            sum = sum + out;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kExpressionRuns);
}
BENCHMARK(BM_MaterialExpressionFade)->Unit(benchmark::kMillisecond);

// A NaN fails both comparisons and comes back unchanged.
float Saturate(float value) { return value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value); }

void BM_MaterialExpressionFade_Vector4Floor(benchmark::State& state) {
    const Vector4 a(kFadeInputs[0], kFadeInputs[1], kFadeInputs[2], kFadeInputs[3]);
    const Vector4 b(kFadeInputs[4], kFadeInputs[5], kFadeInputs[6], kFadeInputs[7]);
    for (auto _ : state) {
        Vector4 sum;
        for (int i = 0; i < kExpressionRuns; ++i) {
            const float time = float(i) * kTimeStep;
            const float fade = std::sin(time * 0.5f) * 0.5f + 0.5f;
            // At time 0 the fade is 0.5, so mixed is (0.5, 0.35, 0.575, 0.75). All inputs lie
            // within 0 to 1 and so does the fade, so the clamp is there to match the program's
            // work rather than to change the colour.
            const Vector4 mixed = b + (a - b) * fade;
            sum = sum + Vector4(Saturate(mixed.x), Saturate(mixed.y), Saturate(mixed.z), Saturate(mixed.w));
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kExpressionRuns);
}
BENCHMARK(BM_MaterialExpressionFade_Vector4Floor)->Unit(benchmark::kMillisecond);

} // namespace
