// Type-description look-up in a registry of a few hundred types, and copy and
// equivalence of a described struct through meta operations against the
// hand-written forms.

#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaOperations.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace MetaBench {

// Each N makes a separate type with its own description, which is how the registry gets filled.
template <int N>
struct Generated {
    int32_t mValue = N;
};

constexpr int kGeneratedTypes = 300;

// Differing sizes leave alignment gaps: with 8-byte alignment for the 64-bit members, seven unused
// bytes follow both m2 and m6. A member-by-member copy skips those gaps.
struct Mixed8 {
    int32_t m0 = 1;
    float m1 = 2.0f;
    bool m2 = true;
    uint64_t m3 = 4;
    int32_t m4 = 5;
    float m5 = 6.0f;
    bool m6 = false;
    double m7 = 8.0;
    // Compares the members in declaration order, stops at the first difference and ignores
    // padding.
    bool operator==(const Mixed8&) const = default;

    static void BuildMetaClassDescription(MetaClassDescription& description) {
        // AddMember is given the addresses of these entries, so static storage keeps them alive
        // after this function returns.
        static MetaMemberDescription members[8];
        const auto fill = [&description](MetaMemberDescription& member, const char* name, size_t offset, MetaClassDescription* type) {
            // Resets every field first, so those not assigned below hold their defaults and not
            // leftovers.
            member = {};
            member.mpName = name;
            member.mOffset = uint32_t(offset);
            member.mpMemberDesc = type;
            description.AddMember(&member);
        };
        // Name, offset and type must all refer to the same member. The memberwise benchmark adds
        // the offset to an object's address and runs the type's operations there, so a mismatch
        // would touch the wrong bytes.
        fill(members[0], "m0", offsetof(Mixed8, m0), GetMetaClassDescription<int32_t>());
        fill(members[1], "m1", offsetof(Mixed8, m1), GetMetaClassDescription<float>());
        fill(members[2], "m2", offsetof(Mixed8, m2), GetMetaClassDescription<bool>());
        fill(members[3], "m3", offsetof(Mixed8, m3), GetMetaClassDescription<uint64_t>());
        fill(members[4], "m4", offsetof(Mixed8, m4), GetMetaClassDescription<int32_t>());
        fill(members[5], "m5", offsetof(Mixed8, m5), GetMetaClassDescription<float>());
        fill(members[6], "m6", offsetof(Mixed8, m6), GetMetaClassDescription<bool>());
        fill(members[7], "m7", offsetof(Mixed8, m7), GetMetaClassDescription<double>());
    }
};

}

// Has to be declared before the first use of TypeName for a Generated type. Each N needs a
// different name; for N = 7 it is "struct MetaBench::Generated<7>".
template <int N>
struct TypeName<MetaBench::Generated<N>> {
    static const char* Get() {
        // One static string per N keeps the returned pointer valid until program exit.
        static const std::string name = "struct MetaBench::Generated<" + std::to_string(N) + ">";
        return name.c_str();
    }
};
ENGINE_STRUCT_TYPE_NAME(MetaBench::Mixed8);

namespace {

using namespace MetaBench;

template <int... N>
std::vector<MetaClassDescription*> RegisterGenerated(std::integer_sequence<int, N...>) {
    // The pack expands into one getter call per N. A braced list runs left to right, so index i
    // holds the description of Generated<i>.
    return {GetMetaClassDescription<Generated<N>>()...};
}

const std::vector<MetaClassDescription*>& GeneratedTypes() {
    // Filled once, on the first call. Callers fetch the list before their timed loop, so
    // registration is not measured.
    static const std::vector<MetaClassDescription*> types = RegisterGenerated(std::make_integer_sequence<int, kGeneratedTypes>());
    return types;
}

// The same type asked for again and again: it stays at the front.
void BM_MetaRegistry_FindBySymbol_Hot(benchmark::State& state) {
    // Takes entry 150 of 300 and copies its symbol out, so the loop times only the look-up.
    const Symbol symbol = GeneratedTypes()[kGeneratedTypes / 2]->mHash;
    for (auto _ : state)
        benchmark::DoNotOptimize(FindMetaClassDescription(symbol));
}
BENCHMARK(BM_MetaRegistry_FindBySymbol_Hot);

// Every registered type in turn: each hit is found far from the front.
void BM_MetaRegistry_FindBySymbol_Rotating(benchmark::State& state) {
    const std::vector<MetaClassDescription*>& types = GeneratedTypes();
    size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(FindMetaClassDescription(types[next]->mHash));
        // Wraps by comparison, which avoids a division in the timed loop: after 299 comes 0.
        next = next + 1 == types.size() ? 0 : next + 1;
    }
}
BENCHMARK(BM_MetaRegistry_FindBySymbol_Rotating);

// Reference: a hash map from Symbol to description.
void BM_UnorderedMap_FindBySymbol(benchmark::State& state) {
    // Holds only the generated types, and is searched in the same rotating order as the registry
    // above, so every look-up is a hit.
    std::unordered_map<Symbol, MetaClassDescription*, Symbol::Hash> map;
    for (MetaClassDescription* description : GeneratedTypes())
        map.emplace(description->mHash, description);
    const std::vector<MetaClassDescription*>& types = GeneratedTypes();
    size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(map.find(types[next]->mHash));
        next = next + 1 == types.size() ? 0 : next + 1;
    }
}
BENCHMARK(BM_UnorderedMap_FindBySymbol);

// The lazy getter of a built description.
void BM_MetaGetter_Built(benchmark::State& state) {
    // The first call may have to build the description, so it is made outside the timed loop.
    GetMetaClassDescription<Mixed8>();
    for (auto _ : state)
        benchmark::DoNotOptimize(GetMetaClassDescription<Mixed8>());
}
BENCHMARK(BM_MetaGetter_Built);

void BM_Meta_CopyConstruct(benchmark::State& state) {
    MetaClassDescription* description = GetMetaClassDescription<Mixed8>();
    Mixed8 source, destination;
    // Differs from the default of 4, so source and destination are not equal at the start.
    source.m3 = 40;
    for (auto _ : state) {
        // The destination already holds a live object, which must be ended before another is
        // constructed in its place. Each round leaves a live object for the next Destroy.
        description->Destroy(&destination);
        description->CopyConstruct(&destination, &source);
        benchmark::DoNotOptimize(destination);
    }
}
BENCHMARK(BM_Meta_CopyConstruct);

// Member by member through each member type's object operations.
void BM_Meta_CopyMemberwise(benchmark::State& state) {
    MetaClassDescription* description = GetMetaClassDescription<Mixed8>();
    Mixed8 source, destination;
    source.m3 = 40;
    for (auto _ : state) {
        // Follows the linked member list, so list walking and two operations per member are part
        // of the time.
        for (MetaMemberDescription* member = description->mpFirstMember; member; member = member->mpNextMember) {
            void* to = reinterpret_cast<char*>(&destination) + member->mOffset;
            member->mpMemberDesc->Destroy(to);
            member->mpMemberDesc->CopyConstruct(to, reinterpret_cast<const char*>(&source) + member->mOffset);
        }
        benchmark::DoNotOptimize(destination);
    }
}
BENCHMARK(BM_Meta_CopyMemberwise);

void BM_HandWritten_Copy(benchmark::State& state) {
    Mixed8 source, destination;
    source.m3 = 40;
    for (auto _ : state) {
        // Exposing the address makes the compiler assume the contents may have changed; otherwise
        // it could reduce the copy to storing known constants.
        benchmark::DoNotOptimize(&source);
        destination = source;
        benchmark::DoNotOptimize(destination);
    }
}
BENCHMARK(BM_HandWritten_Copy);

void BM_Meta_Equivalence(benchmark::State& state) {
    MetaClassDescription* description = GetMetaClassDescription<Mixed8>();
    // Both hold the same defaults, so no difference can end the comparison early.
    Mixed8 a, b;
    for (auto _ : state) {
        // Carries the other operand in and the verdict out. It is rebuilt each round so that a
        // true from the previous round cannot linger.
        MetaEquivalenceRecord record = {false, &b};
        PerformMetaOperation(&a, description, nullptr, eMetaOpEquivalence, MetaOpEquivalenceDefault, &record);
        benchmark::DoNotOptimize(record.mbEqual);
    }
}
BENCHMARK(BM_Meta_Equivalence);

void BM_HandWritten_Equal(benchmark::State& state) {
    Mixed8 a, b;
    for (auto _ : state) {
        // Both objects must look modified each round, or the comparison could be worked out once
        // at compile time.
        benchmark::DoNotOptimize(&a);
        benchmark::DoNotOptimize(&b);
        benchmark::DoNotOptimize(a == b);
    }
}
BENCHMARK(BM_HandWritten_Equal);

}
