// The value operations as callers reach them through a type's description:
// comparison, arithmetic with wrapping integers, Interpolate, operation 14,
// the defaults of types without them, and a start-up installation that a
// second run leaves as it was.

#include "../../support/ConsoleCapture.h"
#include "../../support/MetaOperationLists.h"

#include "GameEngine/animation/values/LocationInfo.h"
#include "GameEngine/animation/values/LocationSceneService.h"
#include "GameEngine/animation/values/ValueMetaOperations.h"
#include "GameEngine/containers/ComputedValue.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/meta/MetaOperations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace ValueMetaOperationsTest {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kPi = 3.14159265358979f;

// Builds a unit quaternion, in x, y, z, w order, that turns by `angle` radians about y, from the
// sine and cosine of half the angle. AboutY(kPi * 0.5f), the quarter turn used throughout, has y
// and w both near 0.7071.
Quaternion AboutY(float angle) { return {0.0f, std::sin(angle * 0.5f), 0.0f, std::cos(angle * 0.5f)}; }

class ValueMetaOperations : public testing::Test {
protected:
    // Runs before each test of the fixture, so from the second test on in one process it installs
    // over descriptions that already carry their operations. The tests therefore rely on a
    // repeated installation being harmless, which ASecondInstallationChangesNothing checks.
    void SetUp() override { InstallValueMetaOperations(); }
};

struct Comparison {
    bool equal, greater, less;
};

// Both operands are taken by value, so the record can point at the local copy of b for the length
// of the call. The check inside must be an EXPECT: a gtest ASSERT returns without a value and
// would not compile in a function that returns a Comparison.
template <class T>
Comparison Compare(T a, T b) {
    // The three flags start false, so a true one in the returned Comparison was set by the
    // operation itself.
    MetaComparisonRecord record{false, false, false, &b};
    EXPECT_EQ(PerformMetaOperationDefault(&a, GetMetaClassDescription<T>(), nullptr, eMetaOpComparison, &record),
              eMetaOp_Succeed);
    return {record.mbEqual, record.mbGreater, record.mbLess};
}

// The integer rows come in pairs that share bits but not sign: 200 as uint8 and -56 as int8 are
// the same byte, yet the first is greater than 100 and the second less. An operation that read the
// wrong signedness would swap the two answers.
TEST_F(ValueMetaOperations, ComparisonHonoursWidthSignednessAndNaN) {
    // The Compare calls run while this table is being filled, so a failed operation is reported
    // from inside Compare, before the loop starts and without the row's name.
    const struct {
        const char* what;
        Comparison actual, expected;
    } cases[] = {
        {"uint8 200 > 100", Compare<uint8_t>(200, 100), {false, true, false}},
        {"int8 -56 < 100", Compare<int8_t>(-56, 100), {false, false, true}},
        {"uint16 65535 > 1", Compare<uint16_t>(65535, 1), {false, true, false}},
        {"int16 -1 < 1", Compare<int16_t>(-1, 1), {false, false, true}},
        {"uint32 max > 1", Compare<uint32_t>(UINT32_MAX, 1), {false, true, false}},
        {"int32 -1 < 1", Compare<int32_t>(-1, 1), {false, false, true}},
        {"int32 7 == 7", Compare<int32_t>(7, 7), {true, false, false}},
        {"float NaN vs 1", Compare<float>(kNaN, 1.0f), {false, false, false}},
        {"float 1 vs NaN", Compare<float>(1.0f, kNaN), {false, false, false}},
        {"double 0 == -0", Compare<double>(0.0, -0.0), {true, false, false}},
        {"double NaN vs NaN", Compare<double>(std::nan(""), std::nan("")), {false, false, false}},
    };
    for (const auto& c : cases) {
        // Each flag is checked by itself because none follows from the other two: with a NaN on
        // either side all three are false, so "not greater and not equal" must not be turned into
        // "less".
        EXPECT_EQ(c.actual.equal, c.expected.equal) << c.what;
        EXPECT_EQ(c.actual.greater, c.expected.greater) << c.what;
        EXPECT_EQ(c.actual.less, c.expected.less) << c.what;
    }
}

// The result of a <kind> b, written into `sentinel` so that an untouched
// result shows; the operation's answer in `answer`.
template <class T>
T Arithmetic(T a, int32_t kind, T b, T sentinel = T{}, int32_t* answer = nullptr) {
    // The record points its result here, so when the operation fails without writing, the caller
    // gets the sentinel back.
    T result = sentinel;
    MetaArithmeticRecord record{kind, &b, &result};
    const int32_t answered =
        PerformMetaOperationDefault(&a, GetMetaClassDescription<T>(), nullptr, eMetaOpArithmetic, &record);
    // A caller that passes `answer` judges the outcome itself, which lets the failure tests use
    // this helper. Without it, anything but success is a test failure.
    if (answer)
        *answer = answered;
    else
        EXPECT_EQ(answered, eMetaOp_Succeed);
    return result;
}

// The table holds int64_t because it represents each result up to 32 bits exactly, signed or
// unsigned, so UINT32_MAX and -1 stay different numbers. Wrapping keeps the low bits: 16 x 16 =
// 256 leaves 0 in int8, 300 x 300 = 90000 leaves 24464 in uint16, and INT32_MAX x 2 = 4294967294
// reads as -2 in int32.
TEST_F(ValueMetaOperations, IntegerArithmeticWrapsAtTheTypesWidth) {
    const struct {
        const char* what;
        int64_t actual, expected;
    } cases[] = {
        {"uint8 max(200, 100)", Arithmetic<uint8_t>(200, eMetaArithmetic_Maximum, 100), 200},
        {"int8 max(-56, 100)", Arithmetic<int8_t>(-56, eMetaArithmetic_Maximum, 100), 100},
        {"int8 min(-56, 100)", Arithmetic<int8_t>(-56, eMetaArithmetic_Minimum, 100), -56},
        {"uint8 min(200, 100)", Arithmetic<uint8_t>(200, eMetaArithmetic_Minimum, 100), 100},
        {"int8 -128 - 1", Arithmetic<int8_t>(-128, eMetaArithmetic_Subtract, 1), 127},
        {"int8 16 x 16", Arithmetic<int8_t>(16, eMetaArithmetic_Multiply, 16), 0},
        {"int16 32767 + 1", Arithmetic<int16_t>(32767, eMetaArithmetic_Add, 1), -32768},
        {"uint16 0 - 1", Arithmetic<uint16_t>(0, eMetaArithmetic_Subtract, 1), 65535},
        {"uint16 300 x 300", Arithmetic<uint16_t>(300, eMetaArithmetic_Multiply, 300), 90000 % 65536},
        {"int32 max + 1", Arithmetic<int32_t>(INT32_MAX, eMetaArithmetic_Add, 1), INT32_MIN},
        {"int32 min - 1", Arithmetic<int32_t>(INT32_MIN, eMetaArithmetic_Subtract, 1), INT32_MAX},
        {"int32 max x 2", Arithmetic<int32_t>(INT32_MAX, eMetaArithmetic_Multiply, 2), -2},
        {"int32 -3 x 5", Arithmetic<int32_t>(-3, eMetaArithmetic_Multiply, 5), -15},
        {"uint32 max + 1", Arithmetic<uint32_t>(UINT32_MAX, eMetaArithmetic_Add, 1), 0},
        {"uint32 max(max, 1)", Arithmetic<uint32_t>(UINT32_MAX, eMetaArithmetic_Maximum, 1), UINT32_MAX},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.what;
}

TEST_F(ValueMetaOperations, FloatMaximumAndMinimumFollowTheDifference) {
    // With NaN as the second operand, the maximum is that NaN while the minimum is the first
    // operand, 1. The pair is not symmetric, and std::max(1.0f, kNaN) would return 1, so swapping
    // in the standard function would break this line.
    EXPECT_TRUE(std::isnan(Arithmetic<float>(1.0f, eMetaArithmetic_Maximum, kNaN)));
    EXPECT_EQ(Arithmetic<float>(1.0f, eMetaArithmetic_Minimum, kNaN), 1.0f);
    EXPECT_EQ(Arithmetic<float>(-2.0f, eMetaArithmetic_Maximum, 3.0f), 3.0f);
    EXPECT_EQ(Arithmetic<float>(-2.0f, eMetaArithmetic_Minimum, 3.0f), -2.0f);
    EXPECT_EQ(Arithmetic<float>(1.5f, eMetaArithmetic_Multiply, 4.0f), 6.0f);
    EXPECT_EQ(Arithmetic<double>(0.5, eMetaArithmetic_Maximum, 2.0), 2.0);
    EXPECT_EQ(Arithmetic<double>(0.5, eMetaArithmetic_Minimum, 2.0), 0.5);
    EXPECT_EQ(Arithmetic<double>(0.5, eMetaArithmetic_Subtract, 2.0), -1.5);
    // The object itself may take the result.
    float value = 2.0f;
    const float other = 5.0f;
    // The result pointer and the object are the same float here, so the operation must have read
    // its operands by the time it writes: 2 + 5 gives 7 in place.
    MetaArithmeticRecord record{eMetaArithmetic_Add, &other, &value};
    EXPECT_EQ(PerformMetaOperationDefault(&value, GetMetaClassDescription<float>(), nullptr, eMetaOpArithmetic,
                                          &record),
              eMetaOp_Succeed);
    EXPECT_EQ(value, 7.0f);
}

// The sentinels 1234 and 0.25 equal no sum, difference, product, maximum or minimum of 3 and 4, so
// getting them back shows that nothing was written. An integer and a floating type are both tried
// for each kind.
TEST_F(ValueMetaOperations, AnUnknownArithmeticKindFailsAndWritesNothing) {
    for (const int32_t kind : {-1, 5, 7}) {
        int32_t answer = -99;
        EXPECT_EQ(Arithmetic<int32_t>(3, kind, 4, 1234, &answer), 1234) << kind;
        EXPECT_EQ(answer, eMetaOp_Fail) << kind;
        EXPECT_EQ(Arithmetic<double>(3.0, kind, 4.0, 0.25, &answer), 0.25) << kind;
        EXPECT_EQ(answer, eMetaOp_Fail) << kind;
    }
}

TEST_F(ValueMetaOperations, TypesWithoutArithmeticFailAndAreNotedOnce) {
    ConsoleCapture capture;
    int64_t a = 5, b = 6, result = 77;
    // Three rounds ask for both operations, so a note printed per call would show up three times
    // in the captured text. The result and the comparison flags must also come through each
    // failure untouched.
    for (int i = 0; i < 3; ++i) {
        MetaArithmeticRecord record{eMetaArithmetic_Add, &b, &result};
        EXPECT_EQ(PerformMetaOperationDefault(&a, GetMetaClassDescription<int64_t>(), nullptr, eMetaOpArithmetic,
                                              &record),
                  eMetaOp_Fail);
        EXPECT_EQ(result, 77);
        MetaComparisonRecord comparison{false, false, false, &b};
        EXPECT_EQ(PerformMetaOperationDefault(&a, GetMetaClassDescription<int64_t>(), nullptr, eMetaOpComparison,
                                              &comparison),
                  eMetaOp_Fail);
        EXPECT_FALSE(comparison.mbEqual || comparison.mbGreater || comparison.mbLess);
    }
    ConsoleBase::GetConsole()->Printf("\n");   // ends the last line
    const std::string text = capture.Text();
    // Counts the places where `part` begins, moving on one character after each find. A plain find
    // would tell a missing note from a present one, but not one note from three.
    const auto count = [&](const std::string& part) {
        size_t n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("Need to implement MetaOperation_Arithmetic for \"int64\""), 1u) << text;
    EXPECT_EQ(count("Need to implement MetaOperation_Comparison for \"int64\""), 1u) << text;
}

// The operation changes the object it is given, so `value` is a copy that is moved toward the
// target and then returned. The record with the factor travels in the last argument here, after a
// null one, unlike in the PerformMetaOperationDefault calls above.
template <class T>
T Interpolated(T value, const T& target, float t) {
    MetaInterpolateRecord record{t, &target};
    EXPECT_EQ(PerformMetaOperation(&value, GetMetaClassDescription<T>(), nullptr, eMetaOpInterpolate, nullptr,
                                   &record),
              eMetaOp_Succeed);
    return value;
}

// For integers the expected numbers come from cutting the step toward zero before adding it: 10 ->
// 0 at 0.55 is 10 + (-5.5 cut to -5) = 5, where cutting the end value 4.5 would give 4. The
// unsigned rows need more precision than float has: half of UINT32_MAX cuts to 2147483647, and
// going down leaves 2147483648. Types that cannot be mixed, bool and String, switch to the target
// at 0.5.
TEST_F(ValueMetaOperations, InterpolateMovesTheObjectTowardTheTarget) {
    const struct {
        const char* what;
        int64_t actual, expected;
    } integers[] = {
        {"int32 10 -> 0 at 0.55", Interpolated<int32_t>(10, 0, 0.55f), 5},
        {"int32 0 -> 10 at 0.55", Interpolated<int32_t>(0, 10, 0.55f), 5},
        {"int32 NaN keeps", Interpolated<int32_t>(3, 9, kNaN), 3},
        {"uint32 10 -> 0 at 0.55", Interpolated<uint32_t>(10, 0, 0.55f), 5},
        {"uint32 0 -> max at 0.5", Interpolated<uint32_t>(0, UINT32_MAX, 0.5f), 2147483647},
        {"uint32 max -> 0 at 0.5", Interpolated<uint32_t>(UINT32_MAX, 0, 0.5f), 2147483648u},
        {"bool at 0.5", Interpolated<bool>(false, true, 0.5f), 1},
        {"bool at 0.49", Interpolated<bool>(false, true, 0.49f), 0},
    };
    for (const auto& c : integers)
        EXPECT_EQ(c.actual, c.expected) << c.what;

    EXPECT_FLOAT_EQ(Interpolated<float>(2.0f, 4.0f, 0.25f), 2.5f);
    EXPECT_STREQ(Interpolated<String>(String("calm"), String("storm"), 0.5f).c_str(), "storm");
    EXPECT_STREQ(Interpolated<String>(String("calm"), String("storm"), 0.49f).c_str(), "calm");
    EXPECT_EQ(Interpolated<Vector3>(Vector3(0.0f, 2.0f, 4.0f), Vector3(4.0f, 2.0f, 0.0f), 0.25f),
              Vector3(1.0f, 2.0f, 3.0f));

    // Half of a quarter turn is an eighth turn, with y near 0.3827 and w near 0.9239. A plain
    // average of the components without normalising would give about 0.3536 and 0.8536 and fail.
    const Quaternion half = Interpolated<Quaternion>(Quaternion::Identity, AboutY(kPi * 0.5f), 0.5f);
    EXPECT_NEAR(half.y, AboutY(kPi * 0.25f).y, 1e-5f);
    EXPECT_NEAR(half.w, AboutY(kPi * 0.25f).w, 1e-5f);

    const Transform moved = Interpolated<Transform>(Transform(), Transform(AboutY(kPi * 0.5f), Vector3(8.0f, 0.0f, 0.0f)),
                                                    0.5f);
    // Translation and rotation each go half the way: x from 0 to 8 stops at 4, and the rotation
    // matches the quaternion case above.
    EXPECT_EQ(moved.mTrans, Vector3(4.0f, 0.0f, 0.0f));
    EXPECT_NEAR(moved.mRot.y, AboutY(kPi * 0.25f).y, 1e-5f);
}

// Which operations each description carries after start-up.
TEST_F(ValueMetaOperations, EachTypeCarriesTheOperationsOfItsRow) {
    // A false entry is checked as strictly as a true one: the operation must be absent from the
    // description. Adding an operation to a type therefore means changing its row too.
    const struct {
        MetaClassDescription* type;
        bool interpolate, compare, arithmetic, fourteen, computed;
    } rows[] = {
        {GetMetaClassDescription<float>(), true, true, true, true, true},
        {GetMetaClassDescription<int32_t>(), true, true, true, true, true},
        {GetMetaClassDescription<bool>(), true, false, false, true, true},
        {GetMetaClassDescription<Vector3>(), true, false, false, false, true},
        {GetMetaClassDescription<Quaternion>(), true, false, false, false, true},
        {GetMetaClassDescription<Transform>(), true, false, false, false, true},
        {GetMetaClassDescription<String>(), true, false, false, false, true},
        {GetMetaClassDescription<Symbol>(), false, false, false, false, true},
        {GetMetaClassDescription<Color>(), false, false, false, false, true},
        {GetMetaClassDescription<PhonemeKey>(), false, false, false, false, true},
        {GetMetaClassDescription<Polar>(), false, false, false, false, true},
        {GetMetaClassDescription<LocationInfo>(), false, false, false, false, true},
        {GetMetaClassDescription<uint32_t>(), true, true, true, false, false},
        {GetMetaClassDescription<int8_t>(), false, true, true, false, false},
        {GetMetaClassDescription<uint8_t>(), false, true, true, false, false},
        {GetMetaClassDescription<int16_t>(), false, true, true, false, false},
        {GetMetaClassDescription<uint16_t>(), false, true, true, false, false},
        {GetMetaClassDescription<double>(), false, true, true, false, false},
        {GetMetaClassDescription<int64_t>(), false, false, false, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.type->mpTypeInfoName);
        EXPECT_EQ(row.type->GetOperation(eMetaOpInterpolate) != nullptr, row.interpolate);
        EXPECT_EQ(row.type->GetOperation(eMetaOpComparison) != nullptr, row.compare);
        EXPECT_EQ(row.type->GetOperation(eMetaOpArithmetic) != nullptr, row.arithmetic);
        EXPECT_EQ(row.type->GetOperation(eMetaOpFourteen) != nullptr, row.fourteen);
        EXPECT_EQ(row.type->GetOperation(eMetaOpCreateComputedValue) != nullptr, row.computed);
        // Operation 14 is called with no object and no records and must still succeed, so its
        // handler may not depend on any of them.
        if (row.fourteen)
            EXPECT_EQ(PerformMetaOperation(nullptr, row.type, nullptr, eMetaOpFourteen, nullptr, nullptr),
                      eMetaOp_Succeed);
    }
}

TEST_F(ValueMetaOperations, ASecondInstallationChangesNothing) {
    const std::vector<MetaClassDescription*> types = {
        GetMetaClassDescription<float>(),   GetMetaClassDescription<int32_t>(),  GetMetaClassDescription<bool>(),
        GetMetaClassDescription<String>(),  GetMetaClassDescription<uint32_t>(), GetMetaClassDescription<int8_t>(),
        GetMetaClassDescription<double>(),  GetMetaClassDescription<Transform>(), GetMetaClassDescription<Polar>(),
        GetMetaClassDescription<LocationInfo>(),
    };
    // SetUp has already installed everything, so this snapshot is the complete state. The full
    // installation and then its two halves are repeated, and the lists must come out equal.
    const auto before = OperationLists(types);
    InstallValueMetaOperations();
    InstallValueOperationsBeforeMixers();
    InstallValueOperationsAfterMixers();
    EXPECT_EQ(OperationLists(types), before);
}

// The scene side as a fixed table: agent name -> its node's global transform.
class FixedLocations final : public LocationSceneService {
public:
    // Only the agent name decides; the attachment node, such as "deck", is not looked at. For any
    // other agent the answer is false and `global` keeps what it held.
    bool GetAttachmentGlobalTransform(const LocationInfo& location, Transform& global) override {
        if (location.mAttachmentAgent != String("boat"))
            return false;
        global = Transform(AboutY(kPi * 0.5f), Vector3(10.0f, 0.0f, 0.0f));
        return true;
    }
};

// The cast is unchecked, so `made` must have been created for LocationInfo.
ComputedValue<LocationInfo>& Typed(ComputedValueBase& made) {
    return *static_cast<ComputedValue<LocationInfo>*>(made.GetComputedValue());
}

TEST_F(ValueMetaOperations, LocationsBlendInWorldSpaceAndKeepTheirAttachment) {
    // The test owns this object and deletes it at the end. The only ASSERT that can leave early
    // fires when the pointer is null, so it leaks nothing.
    ComputedValueBase* const made = CreateComputedValue(GetMetaClassDescription<LocationInfo>());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(Typed(*made).mValue.mInitialLocalTransform.mRot, Quaternion::Identity);
    EXPECT_TRUE(Typed(*made).mValue.mAttachmentAgent.empty());

    // Unattached on both sides: the local transforms are world transforms.
    Typed(*made).mValue = LocationInfo(String(), Symbol(), Transform(AboutY(kPi * 0.5f), Vector3(4.0f, 0.0f, 0.0f)));
    // The value's contribution and the factor passed to BlendInto together set how far `out`
    // moves: 0.5 x 1 takes it half way from the origin to x = 4, giving 2, and half way into the
    // quarter turn.
    Typed(*made).mContribution = 0.5f;
    LocationInfo out;
    made->BlendInto(&out, 1.0f);
    EXPECT_EQ(out.mInitialLocalTransform.mTrans, Vector3(2.0f, 0.0f, 0.0f));
    EXPECT_NEAR(out.mInitialLocalTransform.mRot.y, AboutY(kPi * 0.25f).y, 1e-5f);

    // Attached to the boat (turned a quarter about y, at x = 10): the value
    // at world (14, 0, 0) reaches it, stored relative to the boat.
    FixedLocations scene;
    // Declared after `scene`, so it is destroyed first and the service is uninstalled while the
    // table still exists.
    const ScopedService<LocationSceneService> installed(scene);
    Typed(*made).mContribution = 1.0f;
    // The value itself stays unattached, so this transform is read as a world transform even
    // though the location it blends into hangs on the boat.
    Typed(*made).mValue.mInitialLocalTransform = Transform(Quaternion::Identity, Vector3(14.0f, 0.0f, 0.0f));
    LocationInfo aboard(String("boat"), Symbol("deck"), Transform());
    made->BlendInto(&aboard, 1.0f);
    EXPECT_STREQ(aboard.mAttachmentAgent.c_str(), "boat");
    EXPECT_EQ(aboard.mAttachmentNode, Symbol("deck"));
    // Parent times local gives the world transform, undoing the storage relative to the boat. The
    // world offset from the boat is (4, 0, 0), but the boat's quarter turn makes it lie along the
    // boat's own z axis, so comparing the stored translation with 4 in x would be wrong.
    const Transform world = Transform(AboutY(kPi * 0.5f), Vector3(10.0f, 0.0f, 0.0f)) * aboard.mInitialLocalTransform;
    EXPECT_NEAR(world.mTrans.x, 14.0f, 1e-4f);
    EXPECT_NEAR(world.mTrans.z, 0.0f, 1e-4f);
    // A quaternion and its negative are the same rotation, so w may be 1 or -1 for the unturned
    // result.
    EXPECT_NEAR(std::fabs(world.mRot.w), 1.0f, 1e-5f);

    // At factor 0 the location stays where it is.
    const LocationInfo before = aboard;
    // The tolerance leaves room for rounding, since a blend in world space may convert the local
    // transform there and back even when it moves nothing.
    made->BlendInto(&aboard, 0.0f);
    EXPECT_NEAR(aboard.mInitialLocalTransform.mTrans.x, before.mInitialLocalTransform.mTrans.x, 1e-4f);
    EXPECT_NEAR(aboard.mInitialLocalTransform.mTrans.z, before.mInitialLocalTransform.mTrans.z, 1e-4f);
    delete made;
}

} // namespace ValueMetaOperationsTest
