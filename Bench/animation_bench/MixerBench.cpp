// Typed mixers over 1, 3 and 8 contributions of one priority (float,
// Quaternion, Transform), 100k mixes per iteration, against a loop that
// computes the same weighted sums from the same values (the floor: the
// arithmetic without the walk); float has a second floor that also makes
// the virtual ComputeValue per contribution the walk must make. "heap_allocations" counts engine-heap
// blocks taken while mixing; it should be 0.

#include "GameEngine/animation/mixing/AnimationMixer.h"
#include "GameEngine/containers/ComputedValue.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/core/ThreadTempHeap.h"
#include "GameEngine/core/Transform.h"
#include "GameEngine/playback/PlaybackController.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// Measures blending a stack of equally weighted values through a typed mixer, next to plain loops
// over the same data. Stack<T> builds the shared setup: one playing controller, one constant value
// and one weight per contribution, all registered with its mixer. RunMixer drives the mixer, while
// RunFloor reads the stored values and weights directly through the Floor overload for T.
// ComputeFloor sits between them, fetching each value by a virtual call before summing. Setup
// happens before the timed loops, and each benchmark counts single mixes as items.
constexpr int kMixes = 100000;

// A constant source: it ignores the controller and the time, so a mix pays for the virtual call
// and the record write but not for evaluating an animation. The caller must pass a ComputedValue
// of the same T, because the cast of `out` is unchecked.
template <class T>
class FixedValue final : public AnimationValueInterfaceBase {
public:
    explicit FixedValue(const T& value) : mValue(value) {}
    MetaClassDescription* GetValueType() const override { return ::GetMetaClassDescription<T>(); }
    void ComputeValue(void* out, PlaybackController*, float, const float* contribution) override {
        WriteComputedResult(*static_cast<ComputedValue<T>*>(out), mValue, false, contribution);
    }
    T mValue;
};

float MakeFloat(int i) { return float(i) * 0.5f; }
Quaternion MakeQuaternion(int i) {
    Quaternion q;
    q.SetAxisAngle({0.0f, 1.0f, 0.0f}, 0.1f * float(i));
    return q;
}
// The rotations share the Y axis and their angle grows by 0.1 per index, reaching 0.7 at i = 7.
// They stay close together, so the sign test in the floors does not flip a term with this data.
Transform MakeTransform(int i) { return Transform(MakeQuaternion(i), {float(i), 1.0f, -float(i)}); }

template <class T>
struct Stack {
    // Entry i of controllers, values and weights belongs to one contribution; with a count of 8
    // each weight is 0.125. The mixer is handed raw pointers to values that live on the heap, so
    // growth of the vector does not move them. The mixer is declared last and is therefore
    // destroyed first, before the values and controllers it was given.
    Stack(int count, T (*make)(int)) {
        if (!Thread::IsMainThread())
            Thread::Initialize();
        // The thread's block outlives this object, so later stacks on the same thread find it and
        // skip the creation.
        if (!ThreadTempHeap::HasBlock())
            ThreadTempHeap::Create(1u << 20);
        for (int i = 0; i < count; ++i) {
            Ptr<PlaybackController> controller = PlaybackController::Create();
            controller->SetContribution(1.0f / float(count));
            controller->Play();
            values.push_back(std::make_unique<FixedValue<T>>(make(i)));
            weights.push_back(1.0f / float(count));
            mixer.AddValue(controller.Get(), values.back().get(), nullptr, nullptr);
            controllers.push_back(controller);
        }
    }

    std::vector<Ptr<PlaybackController>> controllers;
    std::vector<std::unique_ptr<FixedValue<T>>> values;
    std::vector<float> weights;
    AnimationMixer<T> mixer;
};

template <class T>
void RunMixer(benchmark::State& state, T (*make)(int)) {
    Stack<T> stack(int(state.range(0)), make);
    ComputedValue<T> out;
    const float full = 1.0f;
    stack.mixer.ComputeValue(&out, nullptr, 0.0f, &full);   // sorts
    // Read after the first mix, so blocks taken by that mix are left out of the count.
    const uint64_t before = EngineHeap::GetThreadAllocationCount();
    for (auto _ : state) {
        for (int i = 0; i < kMixes; ++i) {
            stack.mixer.ComputeValue(&out, nullptr, 0.0f, &full);
            benchmark::DoNotOptimize(out);
        }
    }
    state.counters["heap_allocations"] = double(EngineHeap::GetThreadAllocationCount() - before);
    state.SetItemsProcessed(int64_t(state.iterations()) * kMixes);
}

// The weighted sums alone: sum and largest weight, then the result.
float Floor(const Stack<float>& stack) {
    // Dividing by the sum makes the result independent of the weights' scale. Three contributions
    // hold 0, 0.5 and 1 at one third each, which gives 0.5.
    float sum = 0.0f, value = 0.0f;
    for (size_t i = 0; i < stack.values.size(); ++i)
        sum += stack.weights[i];
    for (size_t i = 0; i < stack.values.size(); ++i)
        value += stack.values[i]->mValue * (stack.weights[i] / sum);
    return value;
}

Quaternion Floor(const Stack<Quaternion>& stack) {
    float sum = 0.0f;
    for (float weight : stack.weights)
        sum += weight;
    Quaternion value(0.0f, 0.0f, 0.0f, 0.0f);
    for (size_t i = 0; i < stack.values.size(); ++i) {
        Quaternion term = stack.values[i]->mValue * (stack.weights[i] / sum);
        // A quaternion and its negation are the same rotation, so a term pointing away from the
        // running sum is negated; otherwise the two would partly cancel. The sum starts at zero,
        // where the dot product is 0, so the first term keeps its sign.
        if (term.Dot(value) < 0.0f)
            term = -term;
        value = value + term;
    }
    return value.Normalize();
}

Transform Floor(const Stack<Transform>& stack) {
    float sum = 0.0f;
    for (float weight : stack.weights)
        sum += weight;
    Transform value(Quaternion(0.0f, 0.0f, 0.0f, 0.0f), Vector3::Zero);
    // Translation and rotation share one weight but blend separately. For three contributions the
    // translations (0, 1, 0), (1, 1, -1) and (2, 1, -2) average to (1, 1, -1).
    for (size_t i = 0; i < stack.values.size(); ++i) {
        const float share = stack.weights[i] / sum;
        value.mTrans += stack.values[i]->mValue.mTrans * share;
        Quaternion term = stack.values[i]->mValue.mRot * share;
        if (term.Dot(value.mRot) < 0.0f)
            term = -term;
        value.mRot = value.mRot + term;
    }
    value.mRot.Normalize();
    return value;
}

// The float floor with the step the walk cannot leave out: one virtual
// ComputeValue per contribution, writing a fresh record, then the same sums
// over the records.
float ComputeFloor(const Stack<float>& stack, AnimationValueInterfaceBase* const* values) {
    // Eight is the largest count registered for this benchmark, so a larger Arg needs a larger
    // array.
    ComputedValue<float> records[8];
    const size_t count = stack.values.size();
    float sum = 0.0f, value = 0.0f;
    for (size_t i = 0; i < count; ++i) {
        records[i] = ComputedValue<float>{};
        values[i]->ComputeValue(&records[i], nullptr, 0.0f, &stack.weights[i]);
        // The sum uses the contribution each value wrote into its record, not the stack's weight,
        // so it depends on the calls above having run.
        sum += records[i].mContribution;
    }
    for (size_t i = 0; i < count; ++i)
        value += records[i].mValue * (records[i].mContribution / sum);
    return value;
}

template <class T>
void RunFloor(benchmark::State& state, T (*make)(int)) {
    Stack<T> stack(int(state.range(0)), make);
    for (auto _ : state) {
        for (int i = 0; i < kMixes; ++i) {
            // Makes the compiler assume the weights may have changed, so it cannot compute the
            // blend once and move it out of the loop.
            benchmark::DoNotOptimize(stack.weights.data());
            T value = Floor(stack);
            benchmark::DoNotOptimize(value);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kMixes);
}

void BM_MixFloat_ComputeFloor(benchmark::State& state) {
    Stack<float> stack(int(state.range(0)), &MakeFloat);
    std::vector<AnimationValueInterfaceBase*> values;
    for (const std::unique_ptr<FixedValue<float>>& value : stack.values)
        values.push_back(value.get());
    for (auto _ : state) {
        for (int i = 0; i < kMixes; ++i) {
            // Exposing the pointer array keeps the compiler from working out the concrete type
            // behind each pointer, so the calls in ComputeFloor stay virtual.
            benchmark::DoNotOptimize(values.data());
            float value = ComputeFloor(stack, values.data());
            benchmark::DoNotOptimize(value);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kMixes);
}
void BM_MixFloat(benchmark::State& state) { RunMixer<float>(state, &MakeFloat); }
void BM_MixFloat_Floor(benchmark::State& state) { RunFloor<float>(state, &MakeFloat); }
void BM_MixQuaternion(benchmark::State& state) { RunMixer<Quaternion>(state, &MakeQuaternion); }
void BM_MixQuaternion_Floor(benchmark::State& state) { RunFloor<Quaternion>(state, &MakeQuaternion); }
void BM_MixTransform(benchmark::State& state) { RunMixer<Transform>(state, &MakeTransform); }
void BM_MixTransform_Floor(benchmark::State& state) { RunFloor<Transform>(state, &MakeTransform); }

} // namespace

BENCHMARK(BM_MixFloat_Floor)->Arg(1)->Arg(3)->Arg(8);
BENCHMARK(BM_MixFloat_ComputeFloor)->Arg(1)->Arg(3)->Arg(8);
BENCHMARK(BM_MixFloat)->Arg(1)->Arg(3)->Arg(8);
BENCHMARK(BM_MixQuaternion_Floor)->Arg(1)->Arg(3)->Arg(8);
BENCHMARK(BM_MixQuaternion)->Arg(1)->Arg(3)->Arg(8);
BENCHMARK(BM_MixTransform_Floor)->Arg(1)->Arg(3)->Arg(8);
BENCHMARK(BM_MixTransform)->Arg(1)->Arg(3)->Arg(8);
