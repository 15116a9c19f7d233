// Single values over the value types: the value alone in streams (hand-made
// bytes), the constant answers of the interface, the additive rule, and
// handle references that balance through every object operation.

#include "GameEngine/animation/values/templates/SingleValue.h"

#include "../../../fuzz/FuzzReplay.h"
#include "../../../fuzz/SingleValuesFuzzInputs.h"
#include "../../../metastream/MetaStreamTestSupport.h"
#include "../../../support/HandleRegistryFixture.h"
#include "../../../support/MathExpect.h"

#include "GameEngine/animation/values/KeyframedValue.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/properties/PropertySet.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using MetaStreamTest::Bytes;
using MetaStreamTest::ByteWriter;
using MathExpect::ExpectNear;

// Reads a single value from a file whose object section is `section`, then
// writes it again; `expect` checks the value read.
template <class T, class Check>
void ExpectStreamForm(const Bytes& section, Check expect) {
    SingleValue<T> value;
    // Set before the read, so a read that touched the flags would replace this pattern.
    value.SetFlags(0x1234);
    ASSERT_EQ(MetaStreamTest::ReadObject(MetaStreamTest::MakeVersion5(section), value), eMetaOp_Succeed);
    expect(value.GetValue());
    EXPECT_EQ(value.GetFlags(), 0x1234u) << "the flags are not stored";
    // The written section must match the input byte for byte, so the form is pinned in both
    // directions: a field added by the writer alone would already fail here.
    EXPECT_EQ(MetaStreamTest::FirstSection(MetaStreamTest::WriteObject(value)), section)
        << "the value alone, no name, flags or block";
}

TEST(SingleValueStream, HoldsTheValueAloneAsATable) {
    ExpectStreamForm<String>(ByteWriter().Str("sail").bytes,
                             [](const String& v) { EXPECT_STREQ(v.c_str(), "sail"); });
    ExpectStreamForm<String>(ByteWriter().Str("").bytes, [](const String& v) { EXPECT_TRUE(v.empty()); });
    ExpectStreamForm<float>(ByteWriter().F32(2.5f).bytes, [](float v) { EXPECT_EQ(v, 2.5f); });
    ExpectStreamForm<int32_t>(ByteWriter().I32(-7).bytes, [](int32_t v) { EXPECT_EQ(v, -7); });
    // All eight bytes differ, so swapped halves or a wrong byte order would show.
    ExpectStreamForm<uint64_t>(ByteWriter().U64(0x0123456789ABCDEFull).bytes,
                               [](uint64_t v) { EXPECT_EQ(v, 0x0123456789ABCDEFull); });
}

TEST(SingleValueStream, AFailedReadStillReportsSuccess) {
    // The section ends inside the String's length.
    SingleValue<String> value(Symbol("s"), String("kept"));
    // Only the result is pinned: success from reading a single value does not tell a caller that
    // the value arrived whole, and the test makes no promise about what the String holds
    // afterwards.
    EXPECT_EQ(MetaStreamTest::ReadObject(MetaStreamTest::MakeVersion5({0x09, 0x00}), value), eMetaOp_Succeed);
}

TEST(SingleValueDescription, NamesItsTypeAndOnlyItsBase) {
    // The key names the whole type and the last column the type of its value, and the two spell
    // integers differently: the description of SingleValue<int32_t> is hashed from
    // "SingleValue<int>", while its value type is hashed from "int32". Changing either spelling
    // changes a hash.
    const struct {
        MetaClassDescription* description;
        MetaClassDescription* valueType;
        const char* key;
        const char* valueTypeName;
    } cases[] = {
        {GetMetaClassDescription<SingleValue<int32_t>>(), SingleValue<int32_t>().GetValueType(), "SingleValue<int>",
         "int32"},
        {GetMetaClassDescription<SingleValue<uint64_t>>(), SingleValue<uint64_t>().GetValueType(),
         "SingleValue<unsigned__int64>", "uint64"},
        {GetMetaClassDescription<SingleValue<Color>>(), SingleValue<Color>().GetValueType(), "SingleValue<Color>",
         "Color"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(c.description->mHash, Symbol(c.key));
        EXPECT_EQ(c.valueType->mHash, Symbol(c.valueTypeName));
        const MetaMemberDescription* const base = c.description->mpFirstMember;
        ASSERT_NE(base, nullptr);
        EXPECT_STREQ(base->mpName, "Baseclass_AnimationValueInterfaceBase");
        EXPECT_EQ(base->mFlags, uint32_t(MemberFlag_BaseClass));
        EXPECT_EQ(base->mOffset, 0u);
        // The base is the only member listed; the value itself is not described as one.
        EXPECT_EQ(base->mpNextMember, nullptr);
        // Since no member leads to the value, a walk over the members could not store it: the type
        // needs a serialize operation of its own.
        EXPECT_NE(c.description->GetOperation(eMetaOpSerialize), nullptr);
    }
}

TEST(SingleValueInterface, IsAConstantWithoutKeys) {
    SingleValue<Vector3> value(Symbol("v"), Vector3(1, 2, 3));
    // The range is inverted, minimum above maximum. Folded by min and max into the range of other
    // values, it moves neither end as long as their times lie between 0 and 10000.
    EXPECT_EQ(value.GetMinTime(), 10000.0f);
    EXPECT_EQ(value.GetMaxTime(), 0.0f);
    EXPECT_TRUE(value.IsConstant());
    EXPECT_FALSE(value.IsEmpty());
    // A null clone is the regular answer here, so code that copies values through the interface
    // has to expect it.
    EXPECT_EQ(value.Clone(), nullptr);
    EXPECT_EQ(value.GetMixer(), nullptr);
    EXPECT_FALSE(value.RemoveValues(nullptr));
    // A time no key would give: if the call wrote a sample time, the -1 would be gone.
    float time = -1.0f;
    EXPECT_EQ(value.GetSampleValues(&time, nullptr, nullptr), 0);
    EXPECT_EQ(time, -1.0f);
    EXPECT_EQ(value.GetObjectPointer(), &value);
    EXPECT_EQ(value.GetMetaClassDescription(), GetMetaClassDescription<SingleValue<Vector3>>());

    ComputedValue<Vector3> record;
    // Each field gets a value of its own before the call, so a derivative that wrote zeros, or the
    // constant (1, 2, 3), into the record would change its bytes.
    record.mValue = Vector3(7, 7, 7);
    record.mAdditiveValue = Vector3(8, 8, 8);
    record.mContribution = 0.25f;
    record.mPassThrough = 0.5f;
    ComputedValue<Vector3> before = record;
    const float weight = 1.0f;
    value.ComputeDerivative(&record, nullptr, 1.0f, &weight);
    EXPECT_EQ(std::memcmp(&record, &before, sizeof(record)), 0);
}

TEST(SingleValueInterface, WritesByTheAdditiveRule) {
    const float half = 0.5f;
    // The interface's own constant rather than a literal 1, so this case follows the rule if the
    // limit is moved.
    const float full = AnimationValueInterfaceBase::kFullContribution;

    SingleValue<Vector3> vector(Symbol("v"), Vector3(2, 4, 6));
    vector.SetFlagBits(AnimationValueInterfaceBase::kFlagAdditive);
    ComputedValue<Vector3> vectorOut;
    // A leftover contribution, so the 0 expected below must have been written by the call.
    vectorOut.mContribution = 0.75f;
    // The additive flag sends the result to mAdditiveValue, scaled by the weight: (2, 4, 6) times
    // 0.5 is (1, 2, 3). mValue stays as it was and the contribution becomes 0.
    vector.ComputeValue(&vectorOut, nullptr, 3.0f, &half);
    ExpectNear(vectorOut.mAdditiveValue, Vector3(1, 2, 3));
    ExpectNear(vectorOut.mValue, Vector3(0, 0, 0));
    EXPECT_EQ(vectorOut.mContribution, 0.0f);

    SingleValue<Color> color(Symbol("c"), Color(0.2f, 0.4f, 0.6f, 0.8f));
    color.SetFlagBits(AnimationValueInterfaceBase::kFlagAdditive);
    ComputedValue<Color> colorOut;
    // The same flag and weight as for the vector, but halving would give (0.1, 0.2, 0.3, 0.4) and
    // the colour has to come through whole.
    color.ComputeValue(&colorOut, nullptr, 0.0f, &half);
    EXPECT_EQ(colorOut.mAdditiveValue, Color(0.2f, 0.4f, 0.6f, 0.8f)) << "colours are never scaled";

    SingleValue<float> number(Symbol("f"), 4.0f);
    number.SetFlagBits(AnimationValueInterfaceBase::kFlagAdditive);
    ComputedValue<float> numberOut;
    number.ComputeValue(&numberOut, nullptr, 0.0f, &full);
    EXPECT_EQ(numberOut.mAdditiveValue, 4.0f) << "a full contribution leaves the value unscaled";

    SingleValue<float> plain(Symbol("f"), 4.0f);
    ComputedValue<float> plainOut;
    // A marker: without the flag the additive field must not be touched. The weight then goes into
    // mContribution and the value stays unscaled, 4 and not 2.
    plainOut.mAdditiveValue = 9.0f;
    plain.ComputeValue(&plainOut, nullptr, 0.0f, &half);
    EXPECT_EQ(plainOut.mValue, 4.0f);
    EXPECT_EQ(plainOut.mContribution, 0.5f);
    EXPECT_EQ(plainOut.mAdditiveValue, 9.0f);
}

TEST(SingleValueStream, SavedFuzzInputsKeepTheRules) {
    FuzzReplay::ExpectInputsKeepTheRules(
        ENGINE_FUZZ_INPUTS, {"single", &SingleValuesFuzz::MakeSeeds, &SingleValuesFuzz::ReadSingleValuesInput});
}

// Where a single value parts from a keyframed value holding one key of the
// same value.
TEST(SingleValueInterface, DiffersFromAOneKeyCurveOnlyWhereItHasNoKey) {
    SingleValue<float> single(Symbol("f"), 3.0f);
    KeyframedValue<float> keyed;
    ASSERT_TRUE(keyed.AddSample(2.0f, 3.0f, eTangentKnot));
    const float weight = 0.75f;
    // Before, on and after the only key at time 2. The single value ignores the time and the curve
    // holds its one key on both sides, so the results agree at all three.
    for (const float time : {-1.0f, 2.0f, 50.0f}) {
        ComputedValue<float> a;
        ComputedValue<float> b;
        single.ComputeValue(&a, nullptr, time, &weight);
        keyed.ComputeValue(&b, nullptr, time, &weight);
        EXPECT_EQ(a.mValue, b.mValue);
        EXPECT_EQ(a.mContribution, b.mContribution);
    }
    // Both derivatives go into this one record, and the order matters: the single value comes
    // first and must leave 5 and 0.5 standing, then the curve overwrites them with zeros. The
    // other way round, the single value's checks would meet the zeros.
    ComputedValue<float> derivative;
    derivative.mValue = 5.0f;
    derivative.mContribution = 0.5f;
    single.ComputeDerivative(&derivative, nullptr, 2.0f, &weight);
    EXPECT_EQ(derivative.mValue, 5.0f);
    EXPECT_EQ(derivative.mContribution, 0.5f);
    keyed.ComputeDerivative(&derivative, nullptr, 2.0f, &weight);
    EXPECT_EQ(derivative.mValue, 0.0f);
    EXPECT_EQ(derivative.mContribution, 0.0f);

    EXPECT_GT(single.GetMinTime(), single.GetMaxTime());
    EXPECT_EQ(keyed.GetMinTime(), 2.0f);
    EXPECT_EQ(keyed.GetMaxTime(), 2.0f);
    // With null outputs the call still answers with the number of keys: 0 against 1.
    EXPECT_EQ(single.GetSampleValues(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(keyed.GetSampleValues(nullptr, nullptr, nullptr), 1);
}

class SingleValueHandles : public HandleRegistryFixture {};

// Every way a single value of a handle is made, copied, computed and
// destroyed leaves the record's reference count where it began.
TEST_F(SingleValueHandles, ReferencesBalance) {
    using Value = SingleValue<Handle<PropertySet>>;
    // The operations below are reached through the description, as code that knows an object only
    // by its type would use them.
    MetaClassDescription* const type = GetMetaClassDescription<Value>();
    Handle<PropertySet> deck;
    deck.SetObject(ResourceAddress::ConstructFromSymbol(Symbol("deck.prop")));
    HandleObjectInfo* const record = deck.GetHandleObjectInfo();
    ASSERT_NE(record, nullptr);
    // Taken while deck already holds its reference, so the counts below are relative to it and do
    // not depend on what else refers to the record.
    const int32_t start = record->GetRefCount();
    {
        // The source adds one reference. The enclosing scope ends its life before the last check,
        // which expects the count back at the start.
        Value source(Symbol("deck"), deck);
        EXPECT_EQ(record->GetRefCount(), start + 1);
        EXPECT_EQ(source.Clone(), nullptr);

        // Raw storage without an object in it: mpCopyConstruct begins the object's life and
        // mpDestroy ends it without freeing memory. A byte array has no alignment of its own to
        // offer, hence the alignas.
        alignas(Value) unsigned char block[sizeof(Value)];
        type->mpObjectOperations->mpCopyConstruct(block, &source);
        EXPECT_EQ(record->GetRefCount(), start + 2);
        type->mpObjectOperations->mpDestroy(block);
        EXPECT_EQ(record->GetRefCount(), start + 1);

        auto* const made = static_cast<Value*>(type->mpObjectOperations->mpNew());
        ASSERT_NE(made, nullptr);
        // The object already refers to the record when source is assigned over it. The assignment
        // must release the old reference as it takes the new one: the count is start + 2, one for
        // source and one for made, where a missed release would give start + 3.
        made->SetValue(deck);
        *made = source;
        EXPECT_EQ(record->GetRefCount(), start + 2);
        // Pairs with mpNew: it ends the object and frees its memory, where mpDestroy above only
        // ended it.
        type->mpObjectOperations->mpDelete(made);
        EXPECT_EQ(record->GetRefCount(), start + 1);

        const float weight = 1.0f;
        {
            // The result has a handle of its own, so it is closed in a scope and gone before the
            // count is read again.
            ComputedValue<Handle<PropertySet>> out;
            source.ComputeValue(&out, nullptr, 0.0f, &weight);
            EXPECT_EQ(out.mValue.GetHandleObjectInfo(), record);
        }
        EXPECT_EQ(record->GetRefCount(), start + 1);
    }
    EXPECT_EQ(record->GetRefCount(), start);
}

} // namespace
