// Calling every listener of a callback list against calling the same number
// of virtual callables held in a plain array: the list's floor is one
// virtual call per node, plus the walk and its removal guard.

#include "GameEngine/core/CallbackList.h"
#include "GameEngine/core/FunctionBase.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

class Counter : public FunctionBase {
public:
    explicit Counter(int32_t* total) : mpTotal(total) {}
    bool Equals(const FunctionBase* other) const override { return other == this; }
    using FunctionBase::Call;
    void Call(void* value, MetaClassDescription*) override { *mpTotal += *static_cast<int32_t*>(value); }

private:
    int32_t* mpTotal;
};

void ListenerCounts(benchmark::internal::Benchmark* bench) {
    for (const int count : {1, 8, 64})
        bench->Arg(count);
}

void BM_CallbackList_Call(benchmark::State& state) {
    int32_t total = 0;
    int32_t value = 1;
    CallbackList list;
    for (int64_t i = 0; i < state.range(0); ++i)
        list.Add(new Counter(&total));
    for (auto _ : state)
        benchmark::DoNotOptimize(list.Call(&value, nullptr));
    benchmark::DoNotOptimize(total);
}
BENCHMARK(BM_CallbackList_Call)->Apply(ListenerCounts);

void BM_VirtualArray_Call(benchmark::State& state) {
    int32_t total = 0;
    int32_t value = 1;
    std::vector<std::unique_ptr<FunctionBase>> callables;
    for (int64_t i = 0; i < state.range(0); ++i)
        callables.emplace_back(new Counter(&total));
    for (auto _ : state) {
        for (const auto& callable : callables)
            callable->Call(&value, nullptr);
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(total);
}
BENCHMARK(BM_VirtualArray_Call)->Apply(ListenerCounts);

} // namespace
