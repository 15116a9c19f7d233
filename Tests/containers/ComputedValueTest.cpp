// Computed values: creation through operation 48 of every value type, in the
// caller's buffer or a pool block, contributions, blending, and failures.

#include "GameEngine/containers/ComputedValue.h"

#include "GameEngine/core/BlockPool.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/meta/PhonemeKey.h"
#include "GameEngine/meta/Symbol.h"

#include "../core/ExhaustedPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace ComputedValueTest {
// Too large for any pool block.
struct Huge {
    // 200 floats are 800 bytes, which is why the tests below expect GetPool to answer null for
    // this type.
    float mData[200] = {};
};
}
ENGINE_STRUCT_TYPE_NAME(ComputedValueTest::Huge);
template <>
struct ComputedValueBlend<ComputedValueTest::Huge> {
    // The tests create and destroy Huge objects but blend none of them, so this blend leaves its
    // output alone.
    static void BlendInto(const ComputedValue<ComputedValueTest::Huge>&, ComputedValueTest::Huge&, float) {}
};

namespace {

using ComputedValueTest::Huge;

constexpr float kPi = 3.14159265358979f;

// A unit quaternion holds the sine and cosine of half the angle: a turn of kPi / 2 gives about (0,
// 0.7071, 0, 0.7071) in x, y, z, w order.
Quaternion AboutY(float angle) { return {0.0f, std::sin(angle * 0.5f), 0.0f, std::cos(angle * 0.5f)}; }

// Field-by-field equality for the types that have no operator==.
bool Same(const Polar& a, const Polar& b) { return a.mR == b.mR && a.mTheta == b.mTheta && a.mPhi == b.mPhi; }
// For a Polar, overload resolution prefers the plain function above to this template, so the
// generic checks can call Same for any of their types. Both compare exactly, without a tolerance.
template <class T>
bool Same(const T& a, const T& b) { return a == b; }

// The check is an EXPECT because a gtest ASSERT cannot be used in a function that returns a value.
// Text that does not parse therefore marks the test as failed but still returns the key as it
// stands.
PhonemeKey KeyOf(const char* text) {
    PhonemeKey key;
    EXPECT_TRUE(key.FromString(text));
    return key;
}

// Operation 48 on every value type of this layer, as start-up installs it.
void InstallCreation() {
    // Tests may run this repeatedly and in any order, since a second registration leaves the first
    // operation in place. The type double is left out of the list, and the test that expects no
    // object for a double relies on that.
    InstallComputedValueCreation<bool>();
    InstallComputedValueCreation<int32_t>();
    InstallComputedValueCreation<float>();
    InstallComputedValueCreation<String>();
    InstallComputedValueCreation<Symbol>();
    InstallComputedValueCreation<Vector3>();
    InstallComputedValueCreation<Quaternion>();
    InstallComputedValueCreation<Transform>();
    InstallComputedValueCreation<Color>();
    InstallComputedValueCreation<Polar>();
    InstallComputedValueCreation<PhonemeKey>();
}

// Components are compared one by one, so q and -q count as different although they describe the
// same rotation. Expected values must therefore have the right sign too.
void ExpectNear(const Quaternion& actual, const Quaternion& expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-5f);
    EXPECT_NEAR(actual.y, expected.y, 1e-5f);
    EXPECT_NEAR(actual.z, expected.z, 1e-5f);
    EXPECT_NEAR(actual.w, expected.w, 1e-5f);
}

// A computed value of T built through T's description; deleted at scope end.
template <class T>
struct Made {
    // The comma operator runs InstallCreation before the object is requested, so a Made works in a
    // test that installs nothing itself. No buffer is passed, so the object comes from the pool
    // and plain delete is the right way to release it. The result may be null, which is why tests
    // assert on object before they use it.
    explicit Made(const T* initial = nullptr)
        : object((InstallCreation(), CreateComputedValue(GetMetaClassDescription<T>(), initial))) {}
    ~Made() { delete object; }
    // The static_cast checks nothing at run time: T has to be the type the object was created for,
    // and object must not be null.
    ComputedValue<T>& Typed() const { return *static_cast<ComputedValue<T>*>(object->GetComputedValue()); }
    ComputedValueBase* object;
};

// Runs one type through its whole life: the operation is registered, an object with an initial
// value takes one pool block and gives it back, and an object without one holds the fresh value.
template <class T>
void CheckCreation(const T& initial) {
    InstallCreation();
    MetaClassDescription* const description = GetMetaClassDescription<T>();
    SCOPED_TRACE(description->mpTypeInfoName);
    EXPECT_NE(description->GetOperation(eMetaOpCreateComputedValue), nullptr);

    BlockPool* const pool = ComputedValueDerived<T>::GetPool();
    ASSERT_NE(pool, nullptr);
    // Read before the inner scope opens, because the same figure is needed twice: usage must be
    // one block higher while made lives and back at this level after its destructor has run.
    const uint32_t usedBefore = pool->GetUsedBytes();
    {
        const Made<T> made(&initial);
        ASSERT_NE(made.object, nullptr);
        // Usage grows by a whole block, not by the size of the object, so the expected step is
        // GetBlockSize.
        EXPECT_EQ(pool->GetUsedBytes(), usedBefore + uint32_t(pool->GetBlockSize()));
        EXPECT_TRUE(Same(made.Typed().mValue, initial));
        // The initial value goes into mValue alone. The additive part, the contribution and the
        // pass-through must still be as in a fresh record.
        EXPECT_TRUE(Same(made.Typed().mAdditiveValue, ComputedValueFresh<T>::Additive()));
        EXPECT_EQ(made.Typed().mContribution, 0.0f);
        EXPECT_EQ(made.Typed().mPassThrough, 1.0f);
        EXPECT_EQ(made.object->GetContribution(), 0.0f);
    }
    EXPECT_EQ(pool->GetUsedBytes(), usedBefore) << "the block goes back to its pool";

    const Made<T> empty;
    ASSERT_NE(empty.object, nullptr);
    EXPECT_TRUE(Same(empty.Typed().mValue, ComputedValueFresh<T>::Value()));
    // Compares addresses, not contents: a pointer to the computed value can also be read as a
    // pointer to its value, which holds only while mValue stays the first member.
    EXPECT_EQ(empty.object->GetValue(), empty.object->GetComputedValue()) << "the value comes first";
}

// Transform is not in this list because CheckCreation reads mContribution, while a Transform
// record has mPosContribution and mRotContribution instead. It has a test of its own below.
TEST(ComputedValue, EveryValueTypeCreatesThroughItsDescription) {
    CheckCreation<bool>(true);
    CheckCreation<int32_t>(-42);
    CheckCreation<float>(2.5f);
    CheckCreation<String>(String("a text longer than the inline buffer of a string"));
    CheckCreation<Symbol>(Symbol("walk"));
    CheckCreation<Vector3>(Vector3(1.0f, -2.0f, 3.0f));
    CheckCreation<Quaternion>(AboutY(1.0f));
    CheckCreation<Color>(Color(0.1f, 0.2f, 0.3f, 0.4f));
    CheckCreation<Polar>(Polar{2.0f, 0.5f, -0.5f});
    CheckCreation<PhonemeKey>(KeyOf("Oh 0.1 0.2 0.3 0.5"));
}

// A fresh record, value-initialised as the mixers make it and as a new
// computed value holds it: zero or empty value, the additive identity,
// contribution 0, pass-through 1.
template <class T>
void CheckFresh(const T& value, const T& additive) {
    SCOPED_TRACE(GetMetaClassDescription<T>()->mpTypeInfoName);
    const ComputedValue<T> record{};
    EXPECT_TRUE(Same(record.mValue, value));
    EXPECT_TRUE(Same(record.mAdditiveValue, additive));
    EXPECT_EQ(record.mContribution, 0.0f);
    EXPECT_EQ(record.mPassThrough, 1.0f);
    // The same expectations are repeated on an object made through the description, so a plain
    // record and a created one cannot drift apart.
    const Made<T> made;
    ASSERT_NE(made.object, nullptr);
    EXPECT_TRUE(Same(made.Typed().mValue, value));
    EXPECT_TRUE(Same(made.Typed().mAdditiveValue, additive));
    EXPECT_EQ(made.Typed().mPassThrough, 1.0f);
}

TEST(ComputedValue, FreshRecordsHoldZeroValuesAndAdditiveIdentities) {
    CheckFresh<float>(0.0f, 0.0f);
    CheckFresh<int32_t>(0, 0);
    CheckFresh<bool>(false, false);
    CheckFresh<Vector3>(Vector3(0.0f, 0.0f, 0.0f), Vector3(0.0f, 0.0f, 0.0f));
    // From here the additive part is no longer all zeros: w for Quaternion, the fourth component
    // for Color and mR for Polar start at 1. The value itself is still all zeros, so a fresh
    // quaternion value is not a usable rotation until something is written to it.
    CheckFresh<Quaternion>(Quaternion(0.0f, 0.0f, 0.0f, 0.0f), Quaternion(0.0f, 0.0f, 0.0f, 1.0f));
    CheckFresh<Color>(Color(0.0f, 0.0f, 0.0f, 0.0f), Color(0.0f, 0.0f, 0.0f, 1.0f));
    CheckFresh<Polar>(Polar{0.0f, 0.0f, 0.0f}, Polar{1.0f, 0.0f, 0.0f});
    CheckFresh<Symbol>(Symbol(), Symbol());
    CheckFresh<String>(String(), String());
    // For phoneme keys the fresh value is not blank but equals the key parsed from this text, and
    // value and additive part start out the same.
    const PhonemeKey neutral = KeyOf("Neutral 0 0 0 1");
    CheckFresh<PhonemeKey>(neutral, neutral);
}

TEST(ComputedValue, TransformStartsWithAZeroValueAndAnIdentityAdditive) {
    const Transform initial(AboutY(0.5f), Vector3(1.0f, 2.0f, 3.0f));
    const Made<Transform> given(&initial);
    ASSERT_NE(given.object, nullptr);
    EXPECT_EQ(given.Typed().mValue.mRot, initial.mRot);
    EXPECT_EQ(given.Typed().mValue.mTrans, initial.mTrans);

    const Made<Transform> made;
    ASSERT_NE(made.object, nullptr);
    const ComputedValue<Transform>& typed = made.Typed();
    EXPECT_EQ(typed.mValue.mRot, Quaternion(0.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_EQ(typed.mValue.mTrans, Vector3::Zero);
    EXPECT_EQ(typed.mAdditiveValue.mRot, Quaternion::Identity);
    EXPECT_EQ(typed.mAdditiveValue.mTrans, Vector3::Zero);
    EXPECT_EQ(typed.mPosContribution, 0.0f);
    EXPECT_EQ(typed.mRotContribution, 0.0f);
    EXPECT_EQ(typed.mPassThrough, 1.0f);
}

TEST(ComputedValue, BuildsInTheCallersBufferOnlyWhenItFits) {
    InstallCreation();
    using Derived = ComputedValueDerived<Vector3>;
    // The 16 spare bytes keep the misaligned case inside the array: it starts at offset 1 and
    // claims sizeof(Derived) + 8 bytes, so it ends at sizeof(Derived) + 9. That buffer is large
    // enough, so its address alone is the reason to refuse it.
    alignas(16) unsigned char buffer[sizeof(Derived) + 16];
    BlockPool* const pool = Derived::GetPool();
    const uint32_t usedBefore = pool->GetUsedBytes();
    const Vector3 initial(4.0f, 5.0f, 6.0f);

    struct Case {
        const char* name;
        void* buffer;
        uint32_t size;
        bool inBuffer;
    };
    const Case cases[] = {
        {"exact size", buffer, uint32_t(sizeof(Derived)), true},
        {"one byte short", buffer, uint32_t(sizeof(Derived) - 1), false},
        {"misaligned", buffer + 1, uint32_t(sizeof(Derived) + 8), false},
        {"no buffer, size given", nullptr, 1024, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComputedValueBase* const made =
            CreateComputedValue(GetMetaClassDescription<Vector3>(), &initial, c.buffer, c.size);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(static_cast<ComputedValue<Vector3>*>(made->GetComputedValue())->mValue, initial);
        EXPECT_EQ(made == static_cast<void*>(buffer), c.inBuffer);
        // A refused buffer is not an error: the object is still made, and one more pool block in
        // use shows where it went.
        EXPECT_EQ(pool->GetUsedBytes(), usedBefore + (c.inBuffer ? 0u : uint32_t(pool->GetBlockSize())));
        // An object in the caller's buffer is ended by an explicit destructor call, because its
        // storage belongs to this stack frame. One from the pool needs delete, which also returns
        // its block, as the usage check below confirms.
        if (c.inBuffer)
            made->~ComputedValueBase();
        else
            delete made;
        EXPECT_EQ(pool->GetUsedBytes(), usedBefore);
    }
}

TEST(ComputedValue, CreationWithoutABlockAnswersSuccessAndNoObject) {
    // No pool holds the object: success, with the result cleared.
    MetaCreateComputedValueRecord record;
    // A non-null dummy address is planted so that a null result proves the operation cleared the
    // field; it must not be dereferenced.
    record.mpResult = reinterpret_cast<ComputedValueBase*>(uintptr_t(0x10));
    EXPECT_EQ(ComputedValueDerived<Huge>::GetPool(), nullptr);
    EXPECT_EQ(MetaOperation_CreateComputedValue<Huge>(nullptr, nullptr, nullptr, &record), eMetaOp_Succeed);
    EXPECT_EQ(record.mpResult, nullptr);
    // Without a record there is nowhere to put an answer, and this is reported as a failure,
    // unlike the missing block above.
    EXPECT_EQ(MetaOperation_CreateComputedValue<float>(nullptr, nullptr, nullptr, nullptr), eMetaOp_Fail);

    // A large enough buffer needs no pool.
    alignas(16) static unsigned char buffer[sizeof(ComputedValueDerived<Huge>)];
    record.mpBuffer = buffer;
    record.mBufferSize = sizeof(buffer);
    ASSERT_EQ(MetaOperation_CreateComputedValue<Huge>(nullptr, nullptr, nullptr, &record), eMetaOp_Succeed);
    EXPECT_EQ(static_cast<void*>(record.mpResult), static_cast<void*>(buffer));
    record.mpResult->~ComputedValueBase();

    // A type without operation 48 creates nothing.
    EXPECT_EQ(CreateComputedValue(GetMetaClassDescription<double>()), nullptr);
    EXPECT_EQ(CreateComputedValue(nullptr), nullptr);
}

TEST(ComputedValue, AnExhaustedPoolGivesNoObjectEvenWithAnInitialValue) {
    InstallCreation();
    BlockPool* const pool = ComputedValueDerived<Transform>::GetPool();
    ASSERT_NE(pool, nullptr);
    const Transform initial(AboutY(0.5f), Vector3(1.0f, 2.0f, 3.0f));
    {
        const ExhaustedPool exhausted(*pool);
        ASSERT_TRUE(exhausted.IsExhausted());
        MetaCreateComputedValueRecord record;
        // With an initial value present, creation has something to copy but no object to copy it
        // into, so the value has to be skipped when the pool gives no block.
        record.mpInitialValue = &initial;
        // The operation is performed directly because CreateComputedValue returns just the
        // pointer, and this test also needs the result code.
        EXPECT_EQ(PerformMetaOperation(nullptr, GetMetaClassDescription<Transform>(), nullptr,
                                       eMetaOpCreateComputedValue, nullptr, &record),
                  eMetaOp_Succeed);
        EXPECT_EQ(record.mpResult, nullptr);

        // The caller's buffer still serves.
        alignas(16) unsigned char buffer[sizeof(ComputedValueDerived<Transform>)];
        ComputedValueBase* const inBuffer =
            CreateComputedValue(GetMetaClassDescription<Transform>(), &initial, buffer, sizeof(buffer));
        ASSERT_EQ(static_cast<void*>(inBuffer), static_cast<void*>(buffer));
        inBuffer->~ComputedValueBase();
    }
    // Created after the scope of the exhausted guard has closed, to show that the pool hands out
    // blocks again.
    const Made<Transform> afterwards(&initial);
    EXPECT_NE(afterwards.object, nullptr);
}

TEST(ComputedValue, RegistrationKeepsTheFirstOperation) {
    MetaClassDescription* const description = GetMetaClassDescription<float>();
    InstallCreation();
    const MetaOperation installed = description->GetOperation(eMetaOpCreateComputedValue);
    InstallCreation();
    EXPECT_EQ(description->GetOperation(eMetaOpCreateComputedValue), installed);
    EXPECT_EQ(installed, &MetaOperation_CreateComputedValue<float>);
}

TEST(ComputedValue, ContributionIsAllOrNothingExceptForTransform) {
    Made<float> value;
    ASSERT_NE(value.object, nullptr);
    // Either zero answers 0 and everything else answers 1, including negative numbers and NaN,
    // which compares unequal to zero. Only this query rounds up: blending still uses the raw
    // mContribution, as the next tests show.
    const struct {
        float contribution;
        float expected;
    } floats[] = {{0.0f, 0.0f}, {-0.0f, 0.0f}, {0.25f, 1.0f}, {-3.0f, 1.0f},
                  {std::numeric_limits<float>::quiet_NaN(), 1.0f}};
    for (const auto& c : floats) {
        value.Typed().mContribution = c.contribution;
        EXPECT_EQ(value.object->GetContribution(), c.expected) << c.contribution;
    }

    Made<Transform> transform;
    ASSERT_NE(transform.object, nullptr);
    // A transform answers the larger of its two contributions unrounded: 0.25 and 0.75 give 0.75
    // in either order.
    const struct {
        float position, rotation, expected;
    } transforms[] = {{0.25f, 0.75f, 0.75f}, {0.75f, 0.25f, 0.75f}, {0.5f, 0.5f, 0.5f}, {0.0f, 0.0f, 0.0f},
                      {0.3f, 0.7f, 0.7f},
                      {std::numeric_limits<float>::quiet_NaN(), 0.75f, 0.75f}};   // a NaN difference: rotation
    for (const auto& c : transforms) {
        transform.Typed().mPosContribution = c.position;
        transform.Typed().mRotContribution = c.rotation;
        EXPECT_EQ(transform.object->GetContribution(), c.expected) << c.position << ", " << c.rotation;
    }
}

TEST(ComputedValue, FloatsMoveTowardTheValueByContributionTimesWeight) {
    Made<float> first, second;
    ASSERT_NE(first.object, nullptr);
    ASSERT_NE(second.object, nullptr);
    first.Typed().mValue = 10.0f;
    first.Typed().mContribution = 0.5f;
    second.Typed().mValue = 20.0f;
    second.Typed().mContribution = 1.0f;

    // The output carries over from one blend to the next, so the order matters. With the second
    // value first, 2 would go to 11 and then to 10.75, not to 12.
    float out = 2.0f;
    first.object->BlendInto(&out, 0.5f);   // w = 0.25: 2 + 0.25 x 8
    EXPECT_FLOAT_EQ(out, 4.0f);
    second.object->BlendInto(&out, 0.5f);  // w = 0.5: 4 + 0.5 x 16
    EXPECT_FLOAT_EQ(out, 12.0f);
    second.object->BlendInto(&out, 0.0f);
    EXPECT_EQ(out, 12.0f);
}

TEST(ComputedValue, IntegersMoveByTheTruncatedStep) {
    Made<int32_t> value;
    ASSERT_NE(value.object, nullptr);
    value.Typed().mContribution = 1.0f;
    // The step (to - from) x weight is truncated toward zero and then added to the start. From 10
    // to 20 at 0.25 the step is 2.5, so 2 is added and 12 comes out. From 10 to 0 at 0.55 the step
    // -5.5 becomes -5 and leaves 5, whereas truncating the sum 4.5 would give 4. A NaN weight
    // changes nothing.
    const struct {
        int32_t from, to;
        float weight;
        int32_t expected;
    } cases[] = {
        {0, 3, 0.5f, 1},     // 1.5 truncated
        {0, -3, 0.5f, -1},   // -1.5 truncated toward zero
        {10, 20, 0.25f, 12},
        {5, 9, 0.0f, 5},
        {5, 9, 1.0f, 9},
        {INT32_MIN, INT32_MAX, 1.0f, INT32_MAX},   // the difference does not fit 32 bits
        {INT32_MAX, INT32_MIN, 1.0f, INT32_MIN},
        {0, 100, 1e30f, INT32_MAX},                // saturates
        {7, 100, std::numeric_limits<float>::quiet_NaN(), 7},
        {0, 10, 0.55f, 5},                          // 5.5 truncated
        {10, 0, 0.55f, 5},                          // 10 + truncate(-5.5)
    };
    for (const auto& c : cases) {
        int32_t out = c.from;
        value.Typed().mValue = c.to;
        value.object->BlendInto(&out, c.weight);
        EXPECT_EQ(out, c.expected) << c.from << " -> " << c.to << " at " << c.weight;
    }
}

// bool, String and Symbol take the value at a weight of one half or more.
template <class T>
void CheckStep(const T& start, const T& value) {
    SCOPED_TRACE(GetMetaClassDescription<T>()->mpTypeInfoName);
    Made<T> made;
    ASSERT_NE(made.object, nullptr);
    made.Typed().mValue = value;
    made.Typed().mContribution = 1.0f;
    // One half itself counts as taken. NaN does not, since a comparison with NaN is false.
    const struct {
        float weight;
        bool taken;
    } cases[] = {{0.49f, false}, {0.5f, true}, {1.0f, true}, {std::numeric_limits<float>::quiet_NaN(), false}};
    for (const auto& c : cases) {
        // Each weight begins again from the start value; otherwise a value taken at 0.5 would
        // still be there for the NaN case and hide a wrong result.
        T out = start;
        made.object->BlendInto(&out, c.weight);
        EXPECT_EQ(out == value, c.taken) << c.weight;
    }
    // The product decides: contribution 0.5 at weight 0.9 stays below.
    made.Typed().mContribution = 0.5f;
    // 0.5 x 0.9 is 0.45, below one half, while the weight of 0.9 alone would have taken the value.
    T out = start;
    made.object->BlendInto(&out, 0.9f);
    EXPECT_TRUE(out == start);
}

TEST(ComputedValue, PhonemeKeysAreNeverBlended) {
    Made<PhonemeKey> made;
    ASSERT_NE(made.object, nullptr);
    made.Typed().mValue = KeyOf("Ee 1 2 3 0.5");
    made.Typed().mContribution = 1.0f;
    for (const float factor : {0.0f, 0.5f, 1.0f, 100.0f}) {
        // The output starts from a different key than the one being blended, so even a plain copy
        // at factor 1 or 100 would be noticed.
        PhonemeKey out = KeyOf("Oh 0.25");
        const PhonemeKey before = out;
        made.object->BlendInto(&out, factor);
        EXPECT_TRUE(out == before) << factor;
    }
}

TEST(ComputedValue, StepTypesTakeTheValueFromHalfWeight) {
    CheckStep<bool>(false, true);
    CheckStep<String>(String("idle"), String("a text longer than the inline buffer of a string"));
    CheckStep<Symbol>(Symbol("idle"), Symbol("walk"));
}

TEST(ComputedValue, VectorsColoursAndPolarsBlendPerComponent) {
    Made<Vector3> vector;
    Made<Color> colour;
    Made<Polar> polar;
    ASSERT_TRUE(vector.object && colour.object && polar.object);

    vector.Typed().mValue = Vector3(2.0f, 4.0f, -8.0f);
    vector.Typed().mContribution = 0.5f;
    Vector3 outVector(0.0f, 0.0f, 0.0f);
    vector.object->BlendInto(&outVector, 0.5f);   // w = 0.25
    // Exact comparison works here because the weights and values are sums of powers of two, which
    // floats hold without rounding: a quarter of (2, 4, -8) is (0.5, 1, -2).
    EXPECT_EQ(outVector, Vector3(0.5f, 1.0f, -2.0f));

    colour.Typed().mValue = Color(0.0f, 0.5f, 1.0f, 0.0f);
    colour.Typed().mContribution = 1.0f;
    Color outColour(1.0f, 1.0f, 1.0f, 1.0f);
    colour.object->BlendInto(&outColour, 0.5f);
    // The fourth component blends like the others, going from 1 halfway to 0.
    EXPECT_EQ(outColour, Color(0.5f, 0.75f, 1.0f, 0.5f));

    polar.Typed().mValue = Polar{3.0f, 2.0f, -1.0f};
    polar.Typed().mContribution = 0.5f;
    Polar outPolar{1.0f, 0.0f, 1.0f};
    polar.object->BlendInto(&outPolar, 1.0f);   // angles blend as plain numbers
    // At w = 0.5 each field goes half the way: mR from 1 to 2, mTheta from 0 to 1 and mPhi from 1
    // to 0.
    EXPECT_TRUE(Same(outPolar, Polar{2.0f, 1.0f, 0.0f}));
}

TEST(ComputedValue, QuaternionsSlerpByContributionTimesWeight) {
    Made<Quaternion> made;
    ASSERT_NE(made.object, nullptr);
    made.Typed().mValue = AboutY(kPi * 0.5f);
    made.Typed().mContribution = 0.5f;

    // w = 0.25 of a 90 degree turn is 22.5 degrees on the arc (a normalised
    // linear blend would give about 21.7).
    Quaternion out = Quaternion::Identity;
    made.object->BlendInto(&out, 0.5f);
    ExpectNear(out, AboutY(kPi * 0.125f));

    // The value on the far hemisphere takes the short way.
    made.Typed().mValue = -AboutY(kPi * 0.5f);
    made.Typed().mContribution = 1.0f;
    out = Quaternion::Identity;
    made.object->BlendInto(&out, 0.5f);
    ExpectNear(out, AboutY(kPi * 0.25f));

    // At weight 0 the output must keep its rotation and its sign, even though the value still lies
    // on the far hemisphere.
    out = AboutY(0.3f);
    made.object->BlendInto(&out, 0.0f);
    ExpectNear(out, AboutY(0.3f));
}

TEST(ComputedValue, TransformsBlendPositionAndRotationWithTheirOwnContributions) {
    Made<Transform> made;
    ASSERT_NE(made.object, nullptr);
    made.Typed().mValue = Transform(AboutY(kPi * 0.5f), Vector3(4.0f, 0.0f, -8.0f));
    made.Typed().mPosContribution = 0.25f;
    made.Typed().mRotContribution = 1.0f;

    Transform out;   // identity
    made.object->BlendInto(&out, 0.5f);   // wp = 0.125, wr = 0.5
    // The position goes an eighth of the way, so 4 gives 0.5 and -8 gives -1, while the rotation
    // goes half of its 90 degrees. If both shared the rotation's weight, the position would be (2,
    // 0, -4).
    EXPECT_EQ(out.mTrans, Vector3(0.5f, 0.0f, -1.0f));
    ExpectNear(out.mRot, AboutY(kPi * 0.25f));
}

} // namespace
