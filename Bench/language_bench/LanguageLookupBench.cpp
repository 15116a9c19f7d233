// 50 registered language databases of 4,000 entries each, ids of project 1
// and databases 1 to 50, every entry named "line_<database>_<index>.lang".
//
// BM_FindById looks up 100,000 ids drawn at random through
// LanguageDB::FindLanguageRes, asking for the database (so the finder moves
// to the head of the list, as the proxies do); its reference
// BM_UnorderedMapById finds the same ids in the same order in a
// std::unordered_map<uint32_t, LanguageRes*>. BM_FindByName and
// BM_UnorderedMapByName do the same with the entries' resource names
// (Symbols, keyed by their 64-bit value in the reference). "ns_per_lookup"
// is the time per lookup (the aim is under 1,000); "vs_unordered_map" is the
// ratio to the reference. The databases' indexes are built before timing,
// by a first lookup of each kind.

#include "GameEngine/language/LanguageDB.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <unordered_map>
#include <vector>

namespace {

constexpr uint32_t kDatabases = 50;
constexpr uint32_t kEntries = 4000;
constexpr size_t kLookups = 100000;

struct Fixture {
    std::vector<std::unique_ptr<LanguageDB>> databases;
    std::vector<uint32_t> ids;
    std::vector<Symbol> names;
    std::unordered_map<uint32_t, LanguageRes*> byID;
    std::unordered_map<uint64_t, LanguageRes*> byName;

    Fixture() {
        char name[48];
        for (uint32_t d = 1; d <= kDatabases; ++d) {
            auto database = std::make_unique<LanguageDB>();
            database->miUniqueID = int32_t(d);
            database->mProjectID = 1;
            for (uint32_t i = 1; i <= kEntries; ++i) {
                const uint32_t id = LanguageDB::ComposeID(1, d, i);
                std::snprintf(name, sizeof(name), "line_%u_%u.lang", d, i);
                LanguageRes& res = database->AddLanguageRes(id);
                res.mResName = Symbol(name);
                byID.emplace(id, &res);
                byName.emplace(res.mResName.GetCRC(), &res);
            }
            database->Register();
            databases.push_back(std::move(database));
        }
        std::mt19937 random(20261219);
        std::uniform_int_distribution<uint32_t> database(1, kDatabases), index(1, kEntries);
        for (size_t n = 0; n < kLookups; ++n) {
            const uint32_t d = database(random), i = index(random);
            ids.push_back(LanguageDB::ComposeID(1, d, i));
            std::snprintf(name, sizeof(name), "line_%u_%u.lang", d, i);
            names.push_back(Symbol(name));
        }
        // The indexes are built by the first lookups, as after a load.
        LanguageDB::FindLanguageRes(ids[0], nullptr, false);
        LanguageDB::FindLanguageResByResName(names[0], nullptr, false);
    }
};

Fixture& TheFixture() {
    static Fixture fixture;
    return fixture;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double gIDReferenceSeconds = 0.0;
double gNameReferenceSeconds = 0.0;

// Runs one pass of lookups per iteration and reports the time per lookup
// and, for a measured pass, its ratio to the reference's.
template <class Find>
void Measure(benchmark::State& state, size_t count, Find find, double* referenceOut, double reference) {
    double seconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        size_t found = 0;
        for (size_t n = 0; n < count; ++n)
            found += find(n) != nullptr;
        seconds += SecondsSince(start);
        if (found != count) {
            state.SkipWithError("entry missing");
            return;
        }
    }
    const double perPass = seconds / double(state.iterations());
    state.counters["ns_per_lookup"] = perPass / double(count) * 1e9;
    if (referenceOut)
        *referenceOut = perPass;
    else if (reference > 0.0)
        state.counters["vs_unordered_map"] = perPass / reference;
}

void BM_UnorderedMapById(benchmark::State& state) {
    Fixture& f = TheFixture();
    Measure(state, f.ids.size(), [&](size_t n) { return f.byID.find(f.ids[n])->second; }, &gIDReferenceSeconds, 0.0);
}

void BM_FindById(benchmark::State& state) {
    Fixture& f = TheFixture();
    Measure(
        state, f.ids.size(),
        [&](size_t n) {
            LanguageDB* database = nullptr;
            return LanguageDB::FindLanguageRes(f.ids[n], &database, false);
        },
        nullptr, gIDReferenceSeconds);
}

void BM_UnorderedMapByName(benchmark::State& state) {
    Fixture& f = TheFixture();
    Measure(
        state, f.names.size(), [&](size_t n) { return f.byName.find(f.names[n].GetCRC())->second; },
        &gNameReferenceSeconds, 0.0);
}

void BM_FindByName(benchmark::State& state) {
    Fixture& f = TheFixture();
    Measure(
        state, f.names.size(),
        [&](size_t n) {
            LanguageDB* database = nullptr;
            return LanguageDB::FindLanguageResByResName(f.names[n], &database, false);
        },
        nullptr, gNameReferenceSeconds);
}

} // namespace

// Each reference runs before the benchmark that reports its ratio to it.
BENCHMARK(BM_UnorderedMapById)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindById)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnorderedMapByName)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindByName)->Unit(benchmark::kMillisecond);
