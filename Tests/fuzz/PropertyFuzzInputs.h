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

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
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

// Valid files of a few shapes: empty, every value type, parents by name,
// a set held as a value, and a flag word with the kept bits.
inline std::vector<Bytes> MakeSeeds() {
    std::vector<Bytes> seeds;
    {
        PropertySet empty;
        seeds.push_back(WriteSet(empty));
    }
    {
        PropertySet set;
        set.SetKeyValue<int32_t>(Symbol("count"), -12);
        set.SetKeyValue<int32_t>(Symbol("limit"), 400);
        set.SetKeyValue<float>(Symbol("speed"), 2.5f);
        set.SetKeyValue<bool>(Symbol("enabled"), true);
        set.SetKeyValue<String>(Symbol("title"), String("A title"));
        set.SetKeyValue<Symbol>(Symbol("kind"), Symbol("seed kind"));
        DCArray<int32_t> slots;
        for (int32_t i = 0; i < 5; ++i)
            slots.PushBack(i * i);
        set.SetKeyValue<DCArray<int32_t>>(Symbol("slots"), slots);
        seeds.push_back(WriteSet(set));
    }
    {
        PropertySet set;
        set.GetParentList().emplace_back().mhParent = Handle<PropertySet>(Symbol("base.prop"));
        set.GetParentList().emplace_back().mhParent = Handle<PropertySet>(Symbol("other.prop"));
        set.SetKeyValue<Handle<PropertySet>>(Symbol("link"), Handle<PropertySet>(Symbol("linked.prop")));
        seeds.push_back(WriteSet(set));
    }
    {
        PropertySet inner;
        inner.SetKeyValue<int32_t>(Symbol("depth"), 1);
        PropertySet set;
        set.SetFlags(PropertySet::eFlag_KeptOnRead | PropertySet::eFlag_NeverSaved);
        set.SetKeyValue<PropertySet>(Symbol("inner"), inner);
        set.SetKeyValue<String>(Symbol("name"), String("outer"));
        seeds.push_back(WriteSet(set));
    }
    return seeds;
}

} // namespace PropertyFuzz
