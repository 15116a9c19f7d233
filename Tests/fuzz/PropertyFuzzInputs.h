#pragma once

// What the "prop" fuzzer does with one input, shared with the regression
// test that replays its saved inputs: the bytes are read as a property-set
// file into a fresh set. A clean read is written back and read again, and the
// second file must equal the first. Crashes, sanitizer reports and huge
// allocations are findings on their own.

#include "../metastream/MetaStreamTestSupport.h"

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/meta/MetaValueTypes.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/properties/PropertySetStream.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace PropertyFuzz {

using MetaStreamTest::Bytes;

// The value types stored files may name; a type is found by its Symbol only
// once its description exists.
inline void DescribeValueTypes() {
    GetMetaClassDescription<PropertySet>();
    GetMetaClassDescription<int32_t>();
    GetMetaClassDescription<float>();
    GetMetaClassDescription<bool>();
    GetMetaClassDescription<String>();
    GetMetaClassDescription<Symbol>();
    GetMetaClassDescription<Handle<PropertySet>>();
    GetMetaClassDescription<DCArray<int32_t>>();
}

struct SetDeleter {
    void operator()(PropertySet* set) const { delete set; }
};
using SetPtr = std::unique_ptr<PropertySet, SetDeleter>;

// The set read from a file; null when the read failed.
inline SetPtr ReadSet(const Bytes& bytes) {
    SetPtr set(new PropertySet());
    if (!set)
        return nullptr;
    MetaStream_Binary stream;
    if (!stream.Open(MetaStreamTest::StreamOf(bytes), MetaStream::eMetaStream_Read))
        return nullptr;
    const int32_t result = MetaSerializeFull(&stream, set.get(), GetMetaClassDescription<PropertySet>());
    const bool clean = result == eMetaOp_Succeed && !stream.HasError();
    stream.Close();
    return clean ? std::move(set) : nullptr;
}

inline Bytes WriteSet(PropertySet& set) { return MetaStreamTest::WriteObject(set); }

// Drops the registry records that reading left behind and nobody holds.
inline void DropUnheldRecords() {
    HandleObjectInfoRegistry* const registry = HandleObjectInfoRegistry::Get();
    if (!registry)
        return;
    registry->ForEach(
        [](HandleObjectInfo* info, void*) -> int32_t {
            return info->GetRefCount() == 1 ? HandleObjectInfoRegistry::eVisit_Remove
                                            : HandleObjectInfoRegistry::eVisit_Continue;
        },
        nullptr);
}

// False when a cleanly read file does not come back the same through a
// second write and read.
inline bool ReadPropInput(const uint8_t* data, size_t size) {
    bool consistent = true;
    {
        const SetPtr first = ReadSet(Bytes(data, data + size));
        if (first) {
            const Bytes written = WriteSet(*first);
            const SetPtr second = written.empty() ? nullptr : ReadSet(written);
            consistent = second && WriteSet(*second) == written;
        }
    }
    PropertySet::ProcessPendingCallbacks();
    DropUnheldRecords();
    return consistent;
}

// A "prop" file written from the stored layout, without the engine: the
// version (2) and the flag word, then in a block the parent names and the
// keys grouped by value type, each group its type's Symbol, its key count
// and per key the name and the value. A set held as a value is stored the
// same way where the value stands.
struct StoredSetKey;

struct StoredSet {
    uint32_t mFlags = 0;
    std::vector<const char*> mParents;
    std::vector<std::pair<const char*, int32_t>> mInts;
    std::vector<std::pair<const char*, float>> mFloats;
    std::vector<std::pair<const char*, bool>> mBools;
    std::vector<std::pair<const char*, const char*>> mStrings;
    std::vector<std::pair<const char*, const char*>> mSymbols;
    std::vector<std::pair<const char*, const char*>> mSetHandles;   // the named set
    std::vector<std::pair<const char*, std::vector<int32_t>>> mIntArrays;
    std::vector<StoredSetKey> mSets;
};

struct StoredSetKey {
    const char* mpName = "";
    StoredSet mSet;
};

// One group: the type's Symbol, the key count, then each key's name and value.
template <class Key, class WriteValue>
void WriteStoredGroup(MetaStreamTest::StoredSymbols& symbols, MetaStreamTest::ByteWriter& out, const char* type,
                      const std::vector<Key>& keys, WriteValue write) {
    if (keys.empty())
        return;
    symbols.Write(out, type).U32(uint32_t(keys.size()));
    for (const Key& key : keys) {
        symbols.Write(out, key.first);
        write(out, key.second);
    }
}

inline void WriteStoredSetBody(MetaStreamTest::StoredSymbols& symbols, MetaStreamTest::ByteWriter& out,
                               const StoredSet& set) {
    using MetaStreamTest::ByteWriter;
    ByteWriter contents;
    contents.U32(uint32_t(set.mParents.size()));
    for (const char* parent : set.mParents)
        symbols.Write(contents, parent);
    const bool groups[] = {!set.mInts.empty(),    !set.mFloats.empty(),     !set.mBools.empty(),
                           !set.mStrings.empty(), !set.mSymbols.empty(),    !set.mSetHandles.empty(),
                           !set.mIntArrays.empty(), !set.mSets.empty()};
    contents.U32(uint32_t(std::count(std::begin(groups), std::end(groups), true)));
    WriteStoredGroup(symbols, contents, "int32", set.mInts, [](ByteWriter& to, int32_t v) { to.I32(v); });
    WriteStoredGroup(symbols, contents, "float", set.mFloats, [](ByteWriter& to, float v) { to.F32(v); });
    WriteStoredGroup(symbols, contents, "bool", set.mBools, [](ByteWriter& to, bool v) { to.Text(v ? "1" : "0"); });
    WriteStoredGroup(symbols, contents, "String", set.mStrings, [](ByteWriter& to, const char* v) { to.Str(v); });
    const auto name = [&symbols](ByteWriter& to, const char* v) { symbols.Write(to, v); };
    WriteStoredGroup(symbols, contents, "Symbol", set.mSymbols, name);
    WriteStoredGroup(symbols, contents, "Handle<PropertySet>", set.mSetHandles, name);
    WriteStoredGroup(symbols, contents, "DCArray<int>", set.mIntArrays,
                     [](ByteWriter& to, const std::vector<int32_t>& v) {
                         to.I32(int32_t(v.size()));
                         for (const int32_t i : v)
                             to.I32(i);
                     });
    if (!set.mSets.empty()) {
        symbols.Write(contents, "PropertySet").U32(uint32_t(set.mSets.size()));
        for (const StoredSetKey& key : set.mSets)
            WriteStoredSetBody(symbols, symbols.Write(contents, key.mpName), key.mSet);
    }
    out.I32(2).U32(set.mFlags).Block(contents.bytes);
}

inline Bytes WriteStoredSet(const StoredSet& set) {
    MetaStreamTest::StoredSymbols symbols;
    MetaStreamTest::ByteWriter body;
    WriteStoredSetBody(symbols, body, set);
    return symbols.File(body.bytes);
}

// Sets as the stored layout has them: empty, every value type, parents by
// name and a set handle, and a set held as a value, with flag bits a read
// keeps and bits it never takes from a file.
inline std::vector<StoredSet> StoredSets() {
    StoredSet values;
    values.mInts = {{"count", -12}, {"limit", 400}};
    values.mFloats = {{"speed", 2.5f}};
    values.mBools = {{"enabled", true}, {"hidden", false}};
    values.mStrings = {{"title", "A title"}};
    values.mSymbols = {{"kind", "seed kind"}};
    values.mIntArrays = {{"slots", {0, 1, 4, 9, 16}}};
    StoredSet parents;
    parents.mParents = {"base.prop", "other.prop"};
    parents.mSetHandles = {{"link", "linked.prop"}};
    StoredSet outer;
    outer.mFlags = PropertySet::eFlag_NeverSaved | PropertySet::eFlag_KeptOnRead | PropertySet::eFlag_NotStored1000;
    outer.mStrings = {{"name", "outer"}};
    StoredSet inner;
    inner.mInts = {{"depth", 1}};
    outer.mSets = {{"inner", inner}};
    return {StoredSet(), values, parents, outer};
}

inline std::vector<Bytes> MakeSeeds() {
    return MetaStreamTest::WriteEach(StoredSets(), WriteStoredSet);
}

} // namespace PropertyFuzz
