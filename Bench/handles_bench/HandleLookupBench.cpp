// Finding an already-loaded resource by name: a handle set by name (the
// registry's bucket lock, tree search and reference count, then the object
// read with its frame stamp) against a plain std::unordered_map lookup of the
// same Symbol, the floor of any name-to-object table.

#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"

#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace BenchHandles {
struct Item {
    int32_t mValue = 0;
};
}
ENGINE_STRUCT_TYPE_NAME(BenchHandles::Item);

namespace {

using BenchHandles::Item;

struct Loaded {
    std::vector<Symbol> names;
    std::vector<Item> items;
    std::vector<HandleBase> keep;   // the records stay registered and loaded
    std::unordered_map<Symbol, void*, Symbol::Hash> map;

    explicit Loaded(int count) : items(size_t(count)) {
        HandleObjectInfoRegistry::Initialize();
        InstallHandleServices();
        HandleObjectInfoRegistry::CreateNullRecord();
        for (int i = 0; i < count; ++i) {
            const std::string text = "resource_" + std::to_string(i) + ".item";
            names.emplace_back(text.c_str());
            HandleBase handle;
            HandleObjectInfoRegistry::Get()->SetObject(handle, ResourceAddress::ConstructFromSymbol(names.back()),
                                                       &items[size_t(i)], GetMetaClassDescription<Item>());
            keep.push_back(handle);
            map.emplace(names.back(), &items[size_t(i)]);
        }
    }
};

Loaded& Fixture(int count) {
    static std::unordered_map<int, Loaded*> fixtures;
    Loaded*& loaded = fixtures[count];
    if (!loaded)
        loaded = new Loaded(count);
    return *loaded;
}

void BM_HandleByName(benchmark::State& state) {
    Loaded& loaded = Fixture(int(state.range(0)));
    MetaClassDescription* const type = GetMetaClassDescription<Item>();
    size_t i = 0;
    for (auto _ : state) {
        HandleBase handle;
        handle.SetObject(ResourceAddress::ConstructFromSymbol(loaded.names[i]), type);
        benchmark::DoNotOptimize(handle.GetHandleObjectPointer());
        if (++i == loaded.names.size())
            i = 0;
    }
}
BENCHMARK(BM_HandleByName)->Arg(64)->Arg(4096)->Arg(65536);

void BM_UnorderedMapByName(benchmark::State& state) {
    Loaded& loaded = Fixture(int(state.range(0)));
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(loaded.map.find(loaded.names[i])->second);
        if (++i == loaded.names.size())
            i = 0;
    }
}
BENCHMARK(BM_UnorderedMapByName)->Arg(64)->Arg(4096)->Arg(65536);

// Copying a handle that is already set: two atomic count changes.
void BM_HandleCopy(benchmark::State& state) {
    Loaded& loaded = Fixture(64);
    for (auto _ : state) {
        HandleBase copy = loaded.keep[7];
        benchmark::DoNotOptimize(copy.GetHandleObjectInfo());
    }
}
BENCHMARK(BM_HandleCopy);

} // namespace
