#pragma once

// Checks shared by the tests of the value templates over resource handles
// and animations-or-chores, whichever folder instantiates them: the
// descriptions member by member with their flags, types and operations, the
// typed answers, the stored form of a single value and the export of the
// keys. Each check takes the value type; the caller keeps a handle registry
// up.

#include "../../../metastream/MetaStreamTestSupport.h"

#include "GameEngine/animation/values/KeyframedValue.h"
#include "GameEngine/animation/values/templates/CompressedKeys.h"
#include "GameEngine/animation/values/templates/SingleValue.h"
#include "GameEngine/chores/AnimOrChore.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/meta/MetaOperations.h"
#include "Platform/win32/Win32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace HandleValueChecks {

using MetaStreamTest::Bytes;
using MetaStreamTest::ByteWriter;

// A key naming a resource; for an animation or chore, its animation.
template <class V>
V MakeKey(const char* name) {
    return V(Symbol(name));
}
template <>
inline AnimOrChore MakeKey<AnimOrChore>(const char* name) {
    AnimOrChore key;
    key.mhAnim = Handle<Animation>(Symbol(name));
    return key;
}

template <class V>
const HandleBase& NamedPart(const V& key) {
    return key;
}
template <>
inline const HandleBase& NamedPart<AnimOrChore>(const AnimOrChore& key) {
    return key.mhAnim;
}

inline int32_t References(const HandleBase& handle) {
    return handle.GetHandleObjectInfo() ? handle.GetHandleObjectInfo()->GetRefCount() : 0;
}

// The stored form of a key named `name`: a handle is its name's Symbol; an
// animation or chore is its two handles in blocks, the chore's empty.
template <class V>
Bytes KeyForm(const char* name) {
    return ByteWriter().U64(Symbol(name).GetCRC()).bytes;
}
template <>
inline Bytes KeyForm<AnimOrChore>(const char* name) {
    return ByteWriter().U32(12).U64(Symbol(name).GetCRC()).U32(12).U64(0).bytes;
}

inline std::vector<int32_t> OperationIds(const MetaClassDescription* description) {
    std::vector<int32_t> ids;
    for (const MetaOperationDescription* op = description->mMetaOperationsList; op; op = op->mpNext)
        ids.push_back(op->id);
    std::sort(ids.begin(), ids.end());
    return ids;
}

struct MemberRow {
    const char* name;
    uint32_t flags;
    MetaClassDescription* type;
};

inline void ExpectMembers(const MetaClassDescription* description, const std::vector<MemberRow>& rows) {
    const MetaMemberDescription* member = description->mpFirstMember;
    for (const MemberRow& row : rows) {
        ASSERT_NE(member, nullptr) << row.name;
        EXPECT_STREQ(member->mpName, row.name);
        EXPECT_EQ(member->mFlags, row.flags) << row.name;
        EXPECT_EQ(member->mpMemberDesc, row.type) << row.name;
        member = member->mpNextMember;
    }
    EXPECT_EQ(member, nullptr) << "no further members";
}

// The descriptions of the keyframed value, its sample and its sample array,
// and the typed answers of the keyframed and animated values.
template <class V>
void ExpectKeyframedDescriptions() {
    using Value = KeyframedValue<V>;
    using Sample = KeyframedSample<V>;
    MetaClassDescription* const valueType = GetMetaClassDescription<V>();
    MetaClassDescription* const keyframed = GetMetaClassDescription<Value>();
    MetaClassDescription* const sample = GetMetaClassDescription<Sample>();
    MetaClassDescription* const samples = GetMetaClassDescription<DCArray<Sample>>();

    ExpectMembers(keyframed, {{"Baseclass_AnimatedValueInterface<T>", 0x10,
                               GetMetaClassDescription<AnimatedValueInterface<V>>()},
                              {"Baseclass_KeyframedValueInterface", 0x10,
                               GetMetaClassDescription<KeyframedValueInterface>()},
                              {"mMinVal", 0, valueType},
                              {"mMaxVal", 0, valueType},
                              {"mSamples", 0, samples}});
    EXPECT_EQ(OperationIds(keyframed), std::vector<int32_t>{74});
    Value value;
    const auto at = [&](const void* part) {
        return uint32_t(static_cast<const char*>(part) - reinterpret_cast<const char*>(&value));
    };
    EXPECT_EQ(keyframed->mpFirstMember->mOffset, at(static_cast<AnimatedValueInterface<V>*>(&value)));
    EXPECT_EQ(keyframed->mpFirstMember->mpNextMember->mOffset, at(static_cast<KeyframedValueInterface*>(&value)));
    EXPECT_EQ(keyframed->mClassSize, sizeof(Value));

    MetaClassDescription* const f32 = GetMetaClassDescription<float>();
    ExpectMembers(sample, {{"mTime", 0, f32},
                           {"mbInterpolateToNextKey", 0x2000, GetMetaClassDescription<bool>()},
                           {"mTangentMode", 0x40, GetMetaClassDescription<int32_t>()},
                           {"mValue", 0, valueType},
                           {"mRecipTimeToNextSample", 0x2021, f32}});
    EXPECT_TRUE(OperationIds(sample).empty());
    std::vector<std::pair<std::string, int32_t>> enumerators;
    for (const MetaEnumDescription* e = sample->FindMember("mTangentMode")->GetEnumDescriptions(); e; e = e->mpNext)
        enumerators.emplace_back(e->mpEnumName, e->mEnumIntValue);
    EXPECT_EQ(enumerators, (std::vector<std::pair<std::string, int32_t>>{{"eTangentFlat", 4},
                                                                         {"eTangentSmooth", 3},
                                                                         {"eTangentKnot", 2},
                                                                         {"eTangentStepped", 1},
                                                                         {"eTangentUnknown", 0}}));

    EXPECT_TRUE(samples->mFlags & MetaFlag_Container);
    ExpectMembers(samples, {{"Baseclass_ContainerInterface", 0x10, GetMetaClassDescription<ContainerInterface>()},
                            {"mSize", 0, GetMetaClassDescription<int32_t>()},
                            {"mCapacity", 0, GetMetaClassDescription<int32_t>()}});
    EXPECT_EQ(OperationIds(samples), (std::vector<int32_t>{9, 10, 15, 23, 54, 74, 75}));
    EXPECT_EQ(value.mSamples.GetElementClassDescription(), sample);

    KeyframedValueInterface& keys = value;
    AnimatedValueInterface<V>& animated = value;
    EXPECT_EQ(keys.GetSampleClassDescription(), sample);
    EXPECT_EQ(keys.GetValueClassDescription(), valueType);
    EXPECT_EQ(keys.GetMetaClassDescription(), keyframed);
    EXPECT_EQ(animated.GetValueType(), valueType);
    EXPECT_EQ(animated.GetMetaClassDescription(), keyframed);
    EXPECT_EQ(AnimatedValueInterface<V>().GetValueType(), valueType);
}

// The single value's description, answers and stored form: its key's form
// alone, the name and flags neither written nor read; success even when the
// key cannot be read.
template <class V>
void ExpectSingleValue(const char* name) {
    MetaClassDescription* const description = GetMetaClassDescription<SingleValue<V>>();
    ExpectMembers(description, {{"Baseclass_AnimationValueInterfaceBase", 0x10,
                                 GetMetaClassDescription<AnimationValueInterfaceBase>()}});
    EXPECT_EQ(OperationIds(description), std::vector<int32_t>{74});
    SingleValue<V> value(Symbol("kept"), MakeKey<V>(name));
    value.SetFlags(0x80000);
    EXPECT_EQ(value.GetValueType(), GetMetaClassDescription<V>());
    EXPECT_EQ(value.GetMetaClassDescription(), description);
    const Bytes form = KeyForm<V>(name);
    EXPECT_EQ(MetaStreamTest::FirstSection(MetaStreamTest::WriteObject(value)), form);

    SingleValue<V> read(Symbol("other"), V());
    ASSERT_EQ(MetaStreamTest::ReadObject(MetaStreamTest::MakeVersion5(form), read), eMetaOp_Succeed);
    EXPECT_EQ(NamedPart(read.GetValue()).GetObjectName(), Symbol(name));
    EXPECT_EQ(read.GetName(), Symbol("other"));
    EXPECT_EQ(read.GetFlags(), 0u);
    EXPECT_EQ(MetaStreamTest::ReadObject(MetaStreamTest::MakeVersion5({0x01, 0x02}), read), eMetaOp_Succeed);
}

template <class V>
void ExpectCompressedKeysDescription() {
    MetaClassDescription* const description = GetMetaClassDescription<CompressedKeys<V>>();
    ExpectMembers(description, {{"Baseclass_AnimationValueInterfaceBase", 0x10,
                                 GetMetaClassDescription<AnimationValueInterfaceBase>()}});
    EXPECT_TRUE(OperationIds(description).empty());
    EXPECT_EQ(CompressedKeys<V>().GetValueType(), GetMetaClassDescription<V>());
}

// The keys go out by array, each only when its array is given; each value
// is a copy holding its own reference.
// `keyName` gives the names their extension.
template <class V>
void ExpectSampleValues(const char* keyName) {
    KeyframedValue<V> value(Symbol("keys"));
    EXPECT_EQ(value.GetSampleValues(nullptr, nullptr, nullptr), 0);
    const std::string extension = std::string(keyName).substr(std::string(keyName).rfind('.'));
    const std::string names[] = {"first" + extension, "second" + extension, "third" + extension};
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(
            value.AddSample(float(i), MakeKey<V>(names[i].c_str()), i == 1 ? eTangentStepped : eTangentFlat));
    EXPECT_EQ(value.GetSampleValues(nullptr, nullptr, nullptr), 3);

    float times[3] = {-1, -1, -1};
    EXPECT_EQ(value.GetSampleValues(times, nullptr, nullptr), 3);
    EXPECT_EQ(std::vector<float>(times, times + 3), (std::vector<float>{0, 1, 2}));
    int32_t modes[3] = {};
    EXPECT_EQ(value.GetSampleValues(nullptr, modes, nullptr), 3);
    EXPECT_EQ(std::vector<int32_t>(modes, modes + 3),
              (std::vector<int32_t>{eTangentFlat, eTangentStepped, eTangentFlat}));

    std::vector<int32_t> before;
    for (int i = 0; i < 3; ++i)
        before.push_back(References(NamedPart(value.mSamples[i].mValue)));
    alignas(V) unsigned char storage[3 * sizeof(V)];
    V* const out = reinterpret_cast<V*>(storage);
    EXPECT_EQ(value.GetSampleValues(nullptr, nullptr, out), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(NamedPart(out[i]).GetObjectName(), Symbol(names[i].c_str()));
        EXPECT_EQ(References(NamedPart(out[i])), before[size_t(i)] + 1) << names[i];
        out[i].~V();
        EXPECT_EQ(References(NamedPart(value.mSamples[i].mValue)), before[size_t(i)]) << names[i];
    }
}

// The sample array read from a stream: each key appended with the defaults
// and its stored members read (the reciprocal interval is not stored and
// stays 1); nothing read when the storage cannot be reserved. Arrays of
// different lengths differ; an empty array finishes.
template <class V>
void ExpectSampleArrayReading(const char* name) {
    using Samples = DCArray<KeyframedSample<V>>;
    MetaClassDescription* const description = GetMetaClassDescription<Samples>();
    ByteWriter w;
    w.I32(2);
    const Bytes key = KeyForm<V>(name);
    w.F32(0.5f).U8('0').I32(eTangentSmooth).U32(uint32_t(key.size() + 4)).Append(key);
    w.F32(2.0f).U8('1').I32(eTangentStepped).U32(uint32_t(key.size() + 4)).Append(key);
    const Bytes file = MetaStreamTest::MakeVersion5(w.bytes);
    Samples samples;
    ASSERT_EQ(MetaStreamTest::ReadObject(file, samples), eMetaOp_Succeed);
    ASSERT_EQ(samples.mSize, 2);
    EXPECT_EQ(samples[0].mTime, 0.5f);
    EXPECT_FALSE(samples[0].mbInterpolateToNextKey);
    EXPECT_EQ(samples[0].mTangentMode, eTangentSmooth);
    EXPECT_EQ(samples[1].mTangentMode, eTangentStepped);
    for (const KeyframedSample<V>& sample : samples) {
        EXPECT_EQ(sample.mRecipTimeToNextSample, 1.0f);
        EXPECT_EQ(NamedPart(sample.mValue).GetObjectName(), Symbol(name));
    }

    Samples shorter;
    shorter.AddElement();
    MetaEquivalenceRecord equivalence{true, &shorter};
    PerformMetaOperation(&samples, description, nullptr, eMetaOpEquivalence, nullptr, &equivalence);
    EXPECT_FALSE(equivalence.mbEqual) << "arrays of different lengths";
    Samples empty;
    EXPECT_EQ(PerformMetaOperation(&empty, description, nullptr, eMetaOpSerializeFinish, nullptr, nullptr),
              eMetaOp_Succeed);

    MetaStream_Binary stream;
    ASSERT_TRUE(stream.Open(MetaStreamTest::StreamOf(file, "keys.bin"), MetaStream::eMetaStream_Read));
    Samples refused;
    Win32::InjectHeapFailures(1);
    const int32_t result = MetaSerializeFull(&stream, &refused, description);
    Win32::InjectHeapFailures(0);
    stream.Close();
    EXPECT_EQ(result, 3);
    EXPECT_EQ(refused.mSize, 0) << "nothing read without storage";
}

// Every check of a row with all three templates.
template <class V>
void ExpectRow(const char* keyName) {
    SCOPED_TRACE(keyName);
    ExpectKeyframedDescriptions<V>();
    ExpectSingleValue<V>(keyName);
    ExpectCompressedKeysDescription<V>();
    ExpectSampleValues<V>(keyName);
    ExpectSampleArrayReading<V>(keyName);
}

} // namespace HandleValueChecks
