// Keyframed values: the interval rules as one table of curves and probes;
// random float curves against an independent Catmull-Rom reference
// (fixtures/keyframed_reference.py); rotations and transforms; the additive
// rule; the sample interface; the descriptions; and the stored form read
// member-wise and by the fast reader from hand-written bytes.

#include "../../metastream/MetaStreamTestSupport.h"
#include "../../support/CommandOutput.h"

#include "GameEngine/animation/values/KeyframedValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

namespace {

// One key of a test curve, in the order that AddSample takes its arguments, so the tables below
// can be written as plain braces.
struct Key {
    float time;
    float value;
    TangentMode mode;
};

// Keys may be given in any order, since AddSample puts them in place by time. A refused key is
// reported as a failure, but the curve is still built from the others.
KeyframedValue<float> MakeCurve(const std::vector<Key>& keys) {
    KeyframedValue<float> curve(Symbol("curve"));
    for (const Key& key : keys)
        EXPECT_TRUE(curve.AddSample(key.time, key.value, key.mode));
    return curve;
}

enum class Probe { eValue, eSlope };

// The contribution handed in by the caller. It is neither 0 nor 1, so a result of 0.75 can only
// have been passed on, and cannot be confused with a contribution that was cleared or left at
// full.
constexpr float kPassed = 0.75f;

// Runs one probe and returns everything it wrote. The value and contribution are filled with -99
// and -1 first, which no case expects, so a field the curve fails to write shows up. A curve
// without samples does write: both fields come back as 0.
ComputedValue<float> Compute(KeyframedValue<float>& curve, Probe probe, float time) {
    ComputedValue<float> out;
    out.mValue = -99.0f;
    out.mContribution = -1.0f;
    if (probe == Probe::eValue)
        curve.ComputeValue(&out, nullptr, time, &kPassed);
    else
        curve.ComputeDerivative(&out, nullptr, time, &kPassed);
    return out;
}

// One-letter names for the modes keep the key tables below narrow enough to read as curves.
constexpr TangentMode S = eTangentStepped, K = eTangentKnot, M = eTangentSmooth, F = eTangentFlat;

// Each case gives a curve, a time, and the value or slope expected there. Outside the keys a value
// holds the nearest key with its contribution kept, while a slope becomes 0 with contribution 0.
// At exactly the last key the slope still belongs to the last interval, hence 10 at time 1 on the
// straight line and 0 at time 5.
TEST(KeyframedValue, IntervalRules) {
    const std::vector<Key> line = {{0, 0, K}, {1, 10, K}};
    const std::vector<Key> stepped = {{0, 0, S}, {1, 10, K}};
    // Leaving the first key the tangent is the straight slope, 10, and arriving at the flat key it
    // is 0. The slope halfway is therefore 1.5 x 10 - 0.25 x (10 + 0) = 12.5.
    const std::vector<Key> flatMiddle = {{0, 0, K}, {1, 10, F}, {2, 0, K}};
    // Values of t squared, which Catmull-Rom reproduces inside the curve. Between 1 and 4 the
    // tangents are (4 - 0) / 2 = 2 and (9 - 1) / 2 = 4, so halfway gives 2.5 + 0.125 x 2 - 0.125 x
    // 4 = 2.25.
    const std::vector<Key> squares = {{0, 0, M}, {1, 1, M}, {2, 4, M}, {3, 9, M}};
    // The gap of 0.00005 lies below the smallest interval, so the first key's reciprocal is 0
    // instead of 20000. The fraction along the interval is then 0 and the lower key's 3 holds.
    const std::vector<Key> close = {{0, 3, K}, {0.00005f, 7, K}};
    // Added as 2, 0, 1 and kept as 0, 1, 2. The reciprocals must be right for the final neighbours
    // and not for those at the time of adding: 1 for both intervals, and 1 on the last key.
    const std::vector<Key> outOfOrder = {{2, 20, K}, {0, 0, K}, {1, 10, K}};
    const std::vector<Key> single = {{1, 4, K}};
    const struct {
        const char* what;
        std::vector<Key> keys;
        Probe probe;
        float time;
        float expected;
        float contribution;
        // Cases that leave out the last two fields use this tolerance and have no reciprocals
        // checked.
        float tolerance = 1e-6f;
        std::vector<float> reciprocals = {};
    } cases[] = {
        {"a straight interval at a quarter", line, Probe::eValue, 0.25f, 2.5f, kPassed},
        {"before the first key", line, Probe::eValue, -1.0f, 0.0f, kPassed},
        {"at the last key", line, Probe::eValue, 1.0f, 10.0f, kPassed},
        {"after the last key", line, Probe::eValue, 5.0f, 10.0f, kPassed},
        {"the slope of a straight interval", line, Probe::eSlope, 0.5f, 10.0f, kPassed},
        {"the slope at the last key ends the last interval", line, Probe::eSlope, 1.0f, 10.0f, kPassed},
        {"no slope after the last key", line, Probe::eSlope, 5.0f, 0.0f, 0.0f},
        {"no slope before the first key", line, Probe::eSlope, -0.5f, 0.0f, 0.0f},
        {"a stepped key holds", stepped, Probe::eValue, 0.5f, 0.0f, kPassed},
        {"a stepped key holds to the end", stepped, Probe::eValue, 0.999f, 0.0f, kPassed},
        {"a stepped key has no slope", stepped, Probe::eSlope, 0.5f, 0.0f, 0.0f},
        {"a flat key is reached", flatMiddle, Probe::eValue, 1.0f, 10.0f, kPassed},
        {"the slope flattens into a flat key", flatMiddle, Probe::eSlope, 0.9999f, 0.0f, kPassed, 0.01f},
        {"the slope before it is not flat", flatMiddle, Probe::eSlope, 0.5f, 12.5f, kPassed, 1e-4f},
        {"smooth keys follow Catmull-Rom", squares, Probe::eValue, 1.5f, 2.25f, kPassed},
        {"keys closer than the minimum hold the lower", close, Probe::eValue, 0.00003f, 3.0f, kPassed, 0.0f,
         {0.0f, 1.0f}},
        {"samples are sorted as they are added", outOfOrder, Probe::eValue, 1.5f, 15.0f, kPassed, 1e-6f,
         {1.0f, 1.0f, 1.0f}},
        {"no samples write nothing", {}, Probe::eValue, 3.0f, 0.0f, 0.0f},
        {"one key before it", single, Probe::eValue, -5.0f, 4.0f, kPassed},
        {"one key after it", single, Probe::eValue, 9.0f, 4.0f, kPassed},
        {"one key has no slope", single, Probe::eSlope, 1.0f, 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KeyframedValue<float> curve = MakeCurve(c.keys);
        // The order by time is what the interval search rests on, so it is checked for every
        // curve. Curves of no or one sample have no pair to compare.
        for (int32_t i = 1; i < curve.mSamples.mSize; ++i)
            EXPECT_LE(curve.mSamples[i - 1].mTime, curve.mSamples[i].mTime);
        for (size_t i = 0; i < c.reciprocals.size(); ++i)
            EXPECT_EQ(curve.mSamples[int32_t(i)].mRecipTimeToNextSample, c.reciprocals[i]) << i;
        // The pass-through is expected to be 1 in every case, with or without samples, and for
        // slopes as well as values.
        const ComputedValue<float> out = Compute(curve, c.probe, c.time);
        EXPECT_NEAR(out.mValue, c.expected, c.tolerance);
        EXPECT_EQ(out.mContribution, c.contribution);
        EXPECT_EQ(out.mPassThrough, 1.0f);
    }
}

// One curve of the reference's output, with its probes.
struct ReferenceCurve {
    std::vector<Key> keys;
    struct Point {
        float time, value;
        // False where the reference says "none", meaning that the curve must report a slope of 0
        // with contribution 0. This differs from a real slope of 0, which keeps its contribution.
        bool bHasSlope;
        float slope;
    };
    std::vector<Point> points;
};

// A line holds the number of keys, then time, value and mode for each, then the number of probes,
// then time, value and slope for each. An empty line fails at the first number and returns false.
bool ParseReference(const std::string& line, ReferenceCurve& curve) {
    std::istringstream in(line);
    int n = 0;
    if (!(in >> n))
        return false;
    for (int i = 0; i < n; ++i) {
        Key key;
        int mode = 0;
        in >> key.time >> key.value >> mode;
        key.mode = TangentMode(mode);
        curve.keys.push_back(key);
    }
    // Starts at 0 because an extraction from a stream that has already failed leaves its target
    // alone. A line cut off among its keys then reads no probes and returns false.
    int count = 0;
    in >> count;
    for (int i = 0; i < count; ++i) {
        ReferenceCurve::Point point;
        // Read as a word first, since it is either a number or "none".
        std::string slope;
        in >> point.time >> point.value >> slope;
        point.bHasSlope = slope != "none";
        point.slope = point.bHasSlope ? std::stof(slope) : 0.0f;
        curve.points.push_back(point);
    }
    return bool(in);
}

// Evaluates each generated curve at the probe times of the Python script and compares both value
// and slope. The script writes one curve to a line, and python3 must be on the path for the test
// to run.
TEST(KeyframedValue, RandomCurvesFollowTheReference) {
    constexpr int kCurves = 10000;
    const std::string command =
        "python3 '" ANIMATION_FIXTURES "/keyframed_reference.py' " + std::to_string(kCurves) + " 20261217";
    std::string text;
    ASSERT_TRUE(CommandOutput::Read(command, text)) << command;

    std::istringstream lines(text);
    int curves = 0, failures = 0;
    // Stops after the curve in which the tenth failure falls, so that one broken rule does not
    // flood the log. The probes of that curve are still finished, so slightly more than ten may be
    // reported.
    for (std::string line; std::getline(lines, line) && failures < 10; ++curves) {
        ReferenceCurve reference;
        ASSERT_TRUE(ParseReference(line, reference)) << line;
        KeyframedValue<float> curve = MakeCurve(reference.keys);
        for (const ReferenceCurve::Point& point : reference.points) {
            const ComputedValue<float> value = Compute(curve, Probe::eValue, point.time);
            const ComputedValue<float> slope = Compute(curve, Probe::eSlope, point.time);
            // The tolerance has an absolute and a relative part: 0.0001 near a value of 0, and
            // about 0.0101 at 100. Slopes get ten times as much.
            const float valueTolerance = 1e-4f * (1.0f + std::fabs(point.value));
            const float slopeTolerance = 1e-3f * (1.0f + std::fabs(point.slope));
            const bool bValueOk = std::fabs(value.mValue - point.value) <= valueTolerance;
            // A slope has to match and carry the passed contribution. Where there is none, both
            // fields must be exactly 0, with no tolerance.
            const bool bSlopeOk = point.bHasSlope
                ? std::fabs(slope.mValue - point.slope) <= slopeTolerance && slope.mContribution == kPassed
                : slope.mValue == 0.0f && slope.mContribution == 0.0f;
            if (!bValueOk || !bSlopeOk) {
                ++failures;
                ADD_FAILURE() << line << "\nat " << point.time << ": value " << value.mValue << " (expected "
                              << point.value << "), slope " << slope.mValue << " (expected "
                              << (point.bHasSlope ? std::to_string(point.slope) : "none") << ")";
            }
        }
    }
    // Fails when the script wrote fewer curves than asked for, which would otherwise pass
    // unnoticed, and in general also when the loop stopped early.
    EXPECT_EQ(curves, kCurves);
}

// Compares component by component. A quaternion and its negative describe the same rotation but do
// not pass as equal here, so the expected sign matters.
bool NearlyEqual(const Quaternion& a, const Quaternion& b, float tolerance = 1e-5f) {
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance &&
           std::fabs(a.z - b.z) <= tolerance && std::fabs(a.w - b.w) <= tolerance;
}

// A turn about the Y axis, with the angle changed from degrees to radians: 90 becomes about
// 1.5708.
Quaternion YawRotation(float degrees) {
    Quaternion q;
    q.SetAxisAngle({0.0f, 1.0f, 0.0f}, degrees * 3.14159265f / 180.0f);
    return q;
}

// Between two knot keys the angle itself moves evenly, so a quarter of the way from 0 to 90
// degrees is 22.5. Blending the components without following the arc would miss that angle even
// after normalizing.
TEST(KeyframedValue, RotationsBlendSphericallyAndCurvesStayUnit) {
    KeyframedValue<Quaternion> turn;
    turn.AddSample(0.0f, Quaternion::Identity, eTangentKnot);
    turn.AddSample(1.0f, YawRotation(90.0f), eTangentKnot);
    EXPECT_TRUE(NearlyEqual(turn.Evaluate(0.5f), YawRotation(45.0f)));
    EXPECT_TRUE(NearlyEqual(turn.Evaluate(0.25f), YawRotation(22.5f)));

    KeyframedValue<Quaternion> swing;
    // The steps are uneven, 40, 90 and 40 degrees, so the smooth tangents differ from the straight
    // slopes and the curve really bends between its keys.
    const float angles[] = {0.0f, 40.0f, 130.0f, 170.0f};
    for (int i = 0; i < 4; ++i)
        swing.AddSample(float(i), YawRotation(angles[i]), eTangentSmooth);
    // 0.125 is exact in binary, so the time gathers no rounding error and the 25 probes include
    // every key and the end at 3.
    for (float t = 0.0f; t <= 3.0f; t += 0.125f) {
        const Quaternion q = swing.Evaluate(t);
        EXPECT_NEAR(q.LengthSquared(), 1.0f, 1e-5f) << t;
        EXPECT_NEAR(q.x, 0.0f, 1e-6f) << t;   // stays about Y
        EXPECT_NEAR(q.z, 0.0f, 1e-6f) << t;
    }
    EXPECT_TRUE(NearlyEqual(swing.Evaluate(1.0f), YawRotation(40.0f)));

    // Without keys a rotation writes the zero quaternion.
    KeyframedValue<Quaternion> none;
    ComputedValue<Quaternion> out;
    none.ComputeValue(&out, nullptr, 0.0f, &kPassed);
    EXPECT_EQ(out.mValue, Quaternion(0.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_EQ(out.mContribution, 0.0f);
}

// A transform reports position and rotation contributions separately, and both must receive the
// 0.75 passed in. At a quarter of the interval the translation is a quarter of (2, 4, 6), which is
// (0.5, 1, 1.5), and the rotation is 22.5 degrees.
TEST(KeyframedValue, TransformsWriteBothContributions) {
    KeyframedValue<Transform> walk;
    walk.AddSample(0.0f, Transform(Quaternion::Identity, {0.0f, 0.0f, 0.0f}), eTangentKnot);
    walk.AddSample(1.0f, Transform(YawRotation(90.0f), {2.0f, 4.0f, 6.0f}), eTangentKnot);
    ComputedValue<Transform> out;
    walk.ComputeValue(&out, nullptr, 0.25f, &kPassed);
    EXPECT_TRUE(NearlyEqual(out.mValue.mRot, YawRotation(22.5f)));
    EXPECT_NEAR(out.mValue.mTrans.x, 0.5f, 1e-6f);
    EXPECT_NEAR(out.mValue.mTrans.y, 1.0f, 1e-6f);
    EXPECT_NEAR(out.mValue.mTrans.z, 1.5f, 1e-6f);
    EXPECT_EQ(out.mPosContribution, kPassed);
    EXPECT_EQ(out.mRotContribution, kPassed);

    ComputedValue<Transform> slope;
    // The height goes from 0 to 4 in one second, so its slope is 4 at any point of the interval.
    walk.ComputeDerivative(&slope, nullptr, 0.5f, &kPassed);
    EXPECT_NEAR(slope.mValue.mTrans.y, 4.0f, 1e-5f);

    KeyframedValue<Transform> none;
    ComputedValue<Transform> empty;
    // Set to a half first, so the zeros checked below must have been written by the empty curve.
    empty.mPosContribution = empty.mRotContribution = 0.5f;
    none.ComputeValue(&empty, nullptr, 0.0f, &kPassed);
    EXPECT_EQ(empty.mValue.mRot, Quaternion(0.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_EQ(empty.mPosContribution, 0.0f);
    EXPECT_EQ(empty.mRotContribution, 0.0f);
}

// An additive value goes to mAdditiveValue, multiplied by the contribution unless that is close
// enough to 1 to count as full. 0.99999 still gives the whole 10, while 0.99998 is scaled to
// 9.9998, so the limit lies between the two.
TEST(KeyframedValue, AdditiveValuesWriteTheAdditivePartScaledBelowFull) {
    const struct {
        float contribution;
        float expected;
    } cases[] = {{0.5f, 5.0f}, {1.0f, 10.0f}, {0.99999f, 10.0f}, {0.99998f, 10.0f * 0.99998f}};
    for (const auto& c : cases) {
        KeyframedValue<float> curve = MakeCurve({{0, 10, K}});
        static_cast<AnimationValueInterfaceBase&>(curve).SetFlagBits(AnimationValueInterfaceBase::kFlagAdditive);
        ComputedValue<float> out;
        // A marker: an additive curve must leave the plain value alone, so the -1 has to survive
        // the call.
        out.mValue = -1.0f;
        curve.ComputeValue(&out, nullptr, 0.0f, &c.contribution);
        EXPECT_FLOAT_EQ(out.mAdditiveValue, c.expected) << c.contribution;
        EXPECT_EQ(out.mValue, -1.0f);
        EXPECT_EQ(out.mContribution, 0.0f);
    }

    KeyframedValue<Vector3> push;
    push.AddSample(0.0f, {2.0f, -4.0f, 8.0f}, eTangentKnot);
    static_cast<AnimationValueInterfaceBase&>(push).SetFlagBits(AnimationValueInterfaceBase::kFlagAdditive);
    ComputedValue<Vector3> out;
    const float half = 0.5f;
    // Scaling reaches every component, so half of (2, -4, 8) is (1, -2, 4). The contribution is
    // written as 0 here as well.
    push.ComputeValue(&out, nullptr, 0.0f, &half);
    EXPECT_EQ(out.mAdditiveValue, Vector3(1.0f, -2.0f, 4.0f));
    EXPECT_EQ(out.mContribution, 0.0f);
}

// The two references are views of one object through its two bases. What is set through the sample
// interface has to be seen through the animated one, as the flags, name and descriptions below
// show.
TEST(KeyframedValue, SampleInterfaceActsOnTheAnimatedPart) {
    KeyframedValue<float> curve = MakeCurve({{0, 1, K}, {2, 3, M}});
    KeyframedValueInterface& samples = curve;
    AnimationValueInterfaceBase& animated = curve;

    EXPECT_EQ(samples.GetNumSamples(), 2);
    // The pointers lead into the curve's own array and are not copies. An index of 2 or -1 lies
    // outside the two samples and gives null.
    EXPECT_EQ(samples.GetSample(1), &curve.mSamples[1]);
    EXPECT_EQ(samples.GetSampleValue(1), &curve.mSamples[1].mValue);
    EXPECT_EQ(samples.GetSample(2), nullptr);
    EXPECT_EQ(samples.GetSampleValue(2), nullptr);
    EXPECT_EQ(samples.GetSample(-1), nullptr);

    // Through the sample interface SetFlags adds bits and ClearFlags removes just the bits it is
    // given. The unrelated bit 0x08000000 therefore survives both calls.
    animated.SetFlags(0x08000000u | AnimationValueInterfaceBase::kFlagNotOwned);
    samples.SetFlags(AnimationValueInterfaceBase::kFlagAdditive);
    samples.ClearFlags(AnimationValueInterfaceBase::kFlagNotOwned);
    EXPECT_EQ(animated.GetFlags(), 0x08000000u | AnimationValueInterfaceBase::kFlagAdditive);
    EXPECT_TRUE(samples.TestFlags(AnimationValueInterfaceBase::kFlagAdditive));
    EXPECT_FALSE(samples.TestFlags(AnimationValueInterfaceBase::kFlagNotOwned));
    EXPECT_EQ(samples.GetKind(), 8u);
    EXPECT_EQ(samples.GetName(), Symbol("curve"));

    // The bases may sit at different addresses within the object, so both views must return the
    // address of the whole curve and not their own.
    EXPECT_EQ(animated.GetObjectPointer(), static_cast<void*>(&curve));
    EXPECT_EQ(samples.GetObjectPointer(), static_cast<void*>(&curve));
    EXPECT_EQ(animated.GetMetaClassDescription(), GetMetaClassDescription<KeyframedValue<float>>());
    EXPECT_EQ(samples.GetMetaClassDescription(), GetMetaClassDescription<KeyframedValue<float>>());
    EXPECT_EQ(samples.GetSampleClassDescription(), GetMetaClassDescription<KeyframedSample<float>>());
    EXPECT_EQ(samples.GetValueClassDescription(), GetMetaClassDescription<float>());
    EXPECT_EQ(animated.GetValueType(), GetMetaClassDescription<float>());

    // The description's cast reaches the whole value from its animated part.
    void* object = static_cast<AnimatedValueInterface<float>*>(&curve);
    // The cast changes both arguments in place: the pointer moves from the base to the whole
    // object, and the description becomes that of the concrete type. That is why it takes their
    // addresses.
    MetaClassDescription* description = GetMetaClassDescription<AnimatedValueInterface<float>>();
    description->CastToConcreteObject(&object, &description);
    EXPECT_EQ(object, static_cast<void*>(&curve));
    EXPECT_EQ(description, GetMetaClassDescription<KeyframedValue<float>>());

    // Each array must have room for every sample, two here. Null pointers are skipped and the
    // count is still returned, so a caller can ask for the size first.
    float times[2];
    int32_t modes[2];
    float values[2];
    EXPECT_EQ(animated.GetSampleValues(times, modes, values), 2);
    EXPECT_EQ(times[1], 2.0f);
    EXPECT_EQ(modes[1], eTangentSmooth);
    EXPECT_EQ(values[1], 3.0f);
    EXPECT_EQ(animated.GetSampleValues(nullptr, nullptr, nullptr), 2);

    EXPECT_EQ(animated.GetMinTime(), 0.0f);
    EXPECT_EQ(animated.GetMaxTime(), 2.0f);
    EXPECT_FALSE(animated.IsConstant());
    const std::unique_ptr<AnimationValueInterfaceBase> clone = animated.Clone();
    ASSERT_NE(clone, nullptr);
    // The clone is held by its animated base, so the concrete type is reached through
    // GetObjectPointer. The cast from void is valid because that address is the whole object's and
    // the type is known to be the same.
    auto* const copy = static_cast<KeyframedValue<float>*>(clone->GetObjectPointer());
    EXPECT_EQ(copy->mSamples.mSize, 2);
    // The samples are copied, not shared, so later changes to one curve do not reach the other.
    // Flags and evaluated values carry over.
    EXPECT_NE(copy->mSamples.GetData(), curve.mSamples.GetData());
    EXPECT_EQ(clone->GetFlags(), animated.GetFlags());
    EXPECT_EQ(copy->Evaluate(1.0f), curve.Evaluate(1.0f));

    // Without samples the smallest time is 1000000 and the largest 0, so the range is inverted.
    // Code that takes the difference as a length has to test IsEmpty first.
    KeyframedValue<float> empty;
    EXPECT_EQ(empty.GetMinTime(), 1000000.0f);
    EXPECT_EQ(empty.GetMaxTime(), 0.0f);
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_TRUE(empty.IsConstant());
}

// Follows the linked list from the first member, so the names come out in the order of the
// description.
std::vector<std::string> MemberNames(MetaClassDescription* description) {
    std::vector<std::string> names;
    for (MetaMemberDescription* member = description->mpFirstMember; member; member = member->mpNextMember)
        names.push_back(member->mpName);
    return names;
}

// Stored names can differ from the C++ ones: a KeyframedSample<float> is described as
// "KeyframedValue<float>::Sample", also inside the name of its array. Renaming the C++ type must
// not change these strings, since the type symbol is made from them.
TEST(KeyframedValue, DescriptionsCarryTheStoredNames) {
    const struct {
        MetaClassDescription* description;
        const char* name;
    } cases[] = {
        {GetMetaClassDescription<KeyframedValue<float>>(), "KeyframedValue<float>"},
        {GetMetaClassDescription<KeyframedSample<float>>(), "KeyframedValue<float>::Sample"},
        {GetMetaClassDescription<KeyframedValue<bool>>(), "KeyframedValue<bool>"},
        {GetMetaClassDescription<KeyframedValue<Vector3>>(), "KeyframedValue<Vector3>"},
        {GetMetaClassDescription<KeyframedValue<Quaternion>>(), "KeyframedValue<Quaternion>"},
        {GetMetaClassDescription<KeyframedSample<Transform>>(), "KeyframedValue<Transform>::Sample"},
        {GetMetaClassDescription<DCArray<KeyframedSample<Transform>>>(), "DCArray<KeyframedValue<Transform>::Sample>"},
    };
    for (const auto& c : cases) {
        // The readable name serves the failure message; the comparison itself is between symbols.
        String name;
        c.description->GetTypeName(name);
        EXPECT_EQ(c.description->GetTypeSymbol(), Symbol(c.name)) << c.name << " / " << name.c_str();
    }

    EXPECT_EQ(MemberNames(GetMetaClassDescription<KeyframedValue<Transform>>()),
              (std::vector<std::string>{"Baseclass_AnimatedValueInterface<T>", "Baseclass_KeyframedValueInterface",
                                        "mMinVal", "mMaxVal", "mSamples"}));
    MetaClassDescription* const sample = GetMetaClassDescription<KeyframedSample<float>>();
    EXPECT_EQ(MemberNames(sample), (std::vector<std::string>{"mTime", "mbInterpolateToNextKey", "mTangentMode",
                                                             "mValue", "mRecipTimeToNextSample"}));
    MetaMemberDescription* const mode = sample->FindMember("mTangentMode");
    ASSERT_NE(mode, nullptr);
    std::vector<std::string> enumerators;
    for (MetaEnumDescription* e = mode->GetEnumDescriptions(); e; e = e->mpNext)
        enumerators.push_back(std::string(e->mpEnumName) + "=" + std::to_string(e->mEnumIntValue));
    // Each enumerator was linked in front of the one before it.
    EXPECT_EQ(enumerators, (std::vector<std::string>{"eTangentFlat=4", "eTangentSmooth=3", "eTangentKnot=2",
                                                     "eTangentStepped=1", "eTangentUnknown=0"}));
    // The reciprocal is not part of the stored data, so a reader has to work it out again from the
    // times.
    EXPECT_TRUE(sample->FindMember("mRecipTimeToNextSample")->mFlags & MemberFlag_NotSerialized);
}

// A KeyframedValue<bool> as stored: the two base blocks with the name and
// flags, the range, then the samples block: two samples, knot and smooth
// (a bool is the character '0' or '1').
MetaStreamTest::Bytes StoredBoolCurve(const std::vector<MetaVersionInfo>& table) {
    using MetaStreamTest::ByteWriter;
    // Writes the name into the body while gathering what goes into the stream's debug section, so
    // both must be handed to MakeVersion5 together.
    MetaStreamTest::StoredSymbols symbols;
    ByteWriter name;
    symbols.Write(name, "switch");
    const MetaStreamTest::Bytes base = ByteWriter().Append(name.bytes).I32(0x10).bytes;
    ByteWriter samples;
    samples.I32(2);
    // The order within a sample is time, the interpolate flag, mode and value. The keys go from
    // false at 0 to true at 1 second.
    samples.F32(0.0f).U8('1').I32(eTangentKnot).U8('0');
    samples.F32(1.0f).U8('1').I32(eTangentSmooth).U8('1');
    ByteWriter body;
    // The inner block with name and flags lies within an outer one, followed by the range from
    // false to true and then the samples.
    body.Block(ByteWriter().Block(base).bytes).U8('0').U8('1').Block(samples.bytes);
    return MetaStreamTest::MakeVersion5(body.bytes, symbols.debug.bytes, {}, table);
}

// The same bytes give different curves depending on the reader. Read member by member, bool keys
// are turned into stepped ones, so at 0.75 the first key's false still holds. The fast reader
// keeps knot and smooth, and the value at 0.75 is already true.
TEST(KeyframedValue, BoolKeysReadMemberWiseHoldAndTheFastReaderKeepsModes) {
    const struct {
        const char* what;
        std::vector<MetaVersionInfo> table;
        TangentMode first, second;
        bool valueAtThreeQuarters;
    } cases[] = {
        {"member-wise", {}, eTangentStepped, eTangentStepped, false},
        {"fast", {MetaStreamTest::VersionInfoOf<KeyframedValue<bool>>()}, eTangentKnot, eTangentSmooth, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KeyframedValue<bool> value;
        ASSERT_EQ(MetaStreamTest::ReadObject(StoredBoolCurve(c.table), value), eMetaOp_Succeed);
        EXPECT_EQ(value.GetName(), Symbol("switch"));
        EXPECT_EQ(static_cast<AnimationValueInterfaceBase&>(value).GetFlags(), 0x10u);
        EXPECT_FALSE(value.mMinVal);
        EXPECT_TRUE(value.mMaxVal);
        ASSERT_EQ(value.mSamples.mSize, 2);
        EXPECT_EQ(value.mSamples[0].mTangentMode, c.first);
        EXPECT_EQ(value.mSamples[1].mTangentMode, c.second);
        // One second between the keys gives a reciprocal of 1, rebuilt by both readers.
        EXPECT_EQ(value.mSamples[0].mRecipTimeToNextSample, 1.0f);
        EXPECT_EQ(value.Evaluate(0.75f), c.valueAtThreeQuarters);
    }
}

TEST(KeyframedValue, FastReaderTakesWhatTheWriterWrites) {
    KeyframedValue<Transform> walk(Symbol("walk"));
    walk.mMaxVal.mTrans = {1.0f, 2.0f, 3.0f};
    walk.AddSample(0.5f, Transform(YawRotation(30.0f), {1.0f, 0.0f, 0.0f}), eTangentSmooth);
    walk.AddSample(2.5f, Transform(YawRotation(60.0f), {0.0f, 2.0f, 0.0f}), eTangentFlat);
    // AddSample is given time, value and mode only, so the flag is changed afterwards. The two
    // samples can then differ in it on the way through the stream.
    walk.mSamples[1].mbInterpolateToNextKey = false;
    const MetaStreamTest::Bytes bytes = MetaStreamTest::WriteObject(walk);
    ASSERT_FALSE(bytes.empty());

    KeyframedValue<Transform> read;
    ASSERT_EQ(MetaStreamTest::ReadObject(bytes, read), eMetaOp_Succeed);
    EXPECT_EQ(read.GetName(), Symbol("walk"));
    EXPECT_EQ(read.mMaxVal.mTrans, walk.mMaxVal.mTrans);
    ASSERT_EQ(read.mSamples.mSize, 2);
    // Floats are compared exactly, since storing them involves no arithmetic. The first reciprocal
    // is rebuilt as 1 / (2.5 - 0.5) = 0.5 and must equal the one AddSample worked out.
    for (int32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(read.mSamples[i].mTime, walk.mSamples[i].mTime);
        EXPECT_EQ(read.mSamples[i].mTangentMode, walk.mSamples[i].mTangentMode);
        EXPECT_EQ(read.mSamples[i].mbInterpolateToNextKey, walk.mSamples[i].mbInterpolateToNextKey);
        EXPECT_EQ(read.mSamples[i].mValue.mRot, walk.mSamples[i].mValue.mRot);
        EXPECT_EQ(read.mSamples[i].mValue.mTrans, walk.mSamples[i].mValue.mTrans);
        EXPECT_EQ(read.mSamples[i].mRecipTimeToNextSample, walk.mSamples[i].mRecipTimeToNextSample);
    }
}

// The block claims 0x10000000 samples, about 268 million, but holds the ten bytes of one. The
// reader has to compare the count with what is left in the stream, report it and leave the array
// empty. The recorded layout makes this the fast reader's case.
TEST(KeyframedValue, FastReaderRefusesACountBeyondTheStream) {
    using MetaStreamTest::ByteWriter;
    MetaStreamTest::StoredSymbols symbols;
    ByteWriter name;
    symbols.Write(name, "switch");
    ByteWriter body;
    body.Block(ByteWriter().Block(ByteWriter().Append(name.bytes).I32(0).bytes).bytes)
        .U8('0')
        .U8('1')
        .Block(ByteWriter().I32(0x10000000).F32(0.0f).U8('1').I32(eTangentKnot).U8('1').bytes);
    const MetaStreamTest::Bytes bytes = MetaStreamTest::MakeVersion5(
        body.bytes, symbols.debug.bytes, {}, {MetaStreamTest::VersionInfoOf<KeyframedValue<bool>>()});
    // Has to exist before the read, so that the message is caught and can be searched below.
    ConsoleCapture console;
    KeyframedValue<bool> value;
    EXPECT_EQ(MetaStreamTest::ReadObject(bytes, value), eMetaOp_Fail);
    EXPECT_EQ(value.mSamples.mSize, 0);
    EXPECT_NE(console.Text().find("do not fit"), std::string::npos) << console.Text();
}

// One stored value of T written from the layout: the two base blocks around
// the name and flags, the range, the samples' block. Intrinsics carry no
// block word of their own.
template <class T>
MetaStreamTest::Bytes StoredCurve(const std::vector<MetaVersionInfo>& table, T min, T max,
                                  const std::vector<std::tuple<float, bool, TangentMode, T>>& samples) {
    using MetaStreamTest::ByteWriter;
    // A float takes four bytes and any other T is written as eight, so a new value type of another
    // size needs a branch of its own here.
    const auto put = [](ByteWriter& to, T value) {
        if constexpr (std::is_same_v<T, float>)
            to.F32(value);
        else
            to.U64(value);
    };
    MetaStreamTest::StoredSymbols symbols;
    ByteWriter name;
    symbols.Write(name, "stored");
    ByteWriter body;
    body.Block(ByteWriter().Block(ByteWriter().Append(name.bytes).I32(0x03000010).bytes).bytes);
    put(body, min);
    put(body, max);
    // The count comes first inside the samples' block and is written even when there are none.
    ByteWriter keys;
    keys.I32(int32_t(samples.size()));
    for (const auto& [time, bInterpolate, mode, value] : samples) {
        keys.F32(time).U8(bInterpolate ? '1' : '0').I32(mode);
        put(keys, value);
    }
    body.Block(keys.bytes);
    return MetaStreamTest::MakeVersion5(body.bytes, symbols.debug.bytes, {}, table);
}

// The same bytes read through the fast path (the stream records this
// layout) and member-wise (it records none) give the same value, with the
// reciprocal intervals rebuilt: 0 below 0.0001 seconds, 1 on the last key.
template <class T>
void ExpectBothReadersAgree(T min, T max, const std::vector<std::tuple<float, bool, TangentMode, T>>& samples,
                            const std::vector<float>& recips) {
    // A failed ASSERT returns from this function only, so the calling test goes on to its next
    // group of values.
    KeyframedValue<T> fast, memberWise;
    ASSERT_EQ(MetaStreamTest::ReadObject(
                  StoredCurve<T>({MetaStreamTest::VersionInfoOf<KeyframedValue<T>>()}, min, max, samples), fast),
              eMetaOp_Succeed);
    ASSERT_EQ(MetaStreamTest::ReadObject(StoredCurve<T>({}, min, max, samples), memberWise), eMetaOp_Succeed);
    // Both results are held to the values that were stored, not just to each other, so a mistake
    // shared by the two readers is found as well.
    for (KeyframedValue<T>* read : {&fast, &memberWise}) {
        SCOPED_TRACE(read == &fast ? "fast" : "member-wise");
        EXPECT_EQ(read->GetName(), Symbol("stored"));
        EXPECT_EQ(static_cast<AnimationValueInterfaceBase&>(*read).GetFlags(), 0x03000010u);
        EXPECT_EQ(read->mMinVal, min);
        EXPECT_EQ(read->mMaxVal, max);
        ASSERT_EQ(read->mSamples.mSize, int32_t(samples.size()));
        for (int32_t i = 0; i < read->mSamples.mSize; ++i) {
            // Position i must mean the same sample in both lists, so samples have to be passed in
            // order of time, with one entry in recips for each.
            const auto& [time, bInterpolate, mode, value] = samples[size_t(i)];
            const KeyframedSample<T>& got = read->mSamples[i];
            EXPECT_EQ(got.mTime, time) << i;
            EXPECT_EQ(got.mbInterpolateToNextKey, bInterpolate) << i;
            EXPECT_EQ(got.mTangentMode, mode) << i;
            EXPECT_EQ(got.mValue, value) << i;
            EXPECT_EQ(got.mRecipTimeToNextSample, recips[size_t(i)]) << i;
        }
    }
}

TEST(KeyframedValue, FastAndMemberWiseReadersAgree) {
    {
        SCOPED_TRACE("floats of every settled mode");
        // Gaps of 0.5, 2 and 0.5 seconds give reciprocals of 2, 0.5 and 2, and the last key gets
        // 1. One key has its interpolate flag off, so a reader that ignored the stored flag would
        // be noticed.
        ExpectBothReadersAgree<float>(-1.0f, 2.0f,
                                      {{0.0f, true, eTangentKnot, 0.5f},
                                       {0.5f, false, eTangentSmooth, -1.0f},
                                       {2.5f, true, eTangentFlat, 2.0f},
                                       {3.0f, true, eTangentStepped, 0.0f}},
                                      {2.0f, 0.5f, 2.0f, 1.0f});
    }
    {
        SCOPED_TRACE("keys closer than the interval floor");
        ExpectBothReadersAgree<float>(0.0f, 1.0f, {{1.0f, true, eTangentKnot, 0.0f}, {1.00005f, true, eTangentKnot, 1.0f}},
                                      {0.0f, 1.0f});
    }
    {
        SCOPED_TRACE("name hashes");
        // Values that need all 64 bits show a reader that cuts them to 32. The gap of 0.25 seconds
        // gives a reciprocal of 4.
        ExpectBothReadersAgree<uint64_t>(0, ~uint64_t(0),
                                         {{0.0f, true, eTangentStepped, 0x123456789ABCDEF0ull},
                                          {0.25f, true, eTangentKnot, 42}},
                                         {4.0f, 1.0f});
    }
    {
        SCOPED_TRACE("no keys");
        // With no keys the samples' block holds nothing but a count of 0, and both readers must
        // still succeed.
        ExpectBothReadersAgree<float>(0.0f, 0.0f, {}, {});
    }
}

} // namespace
