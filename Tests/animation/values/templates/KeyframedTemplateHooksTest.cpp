// The keyframed values over the catalogue's types, one table per family:
// integers, 64-bit counts (against fixtures/uint64_curves.py), records of
// floats, the additive rule, locations, and the switching types, whose
// keys are picked per interval case.

#include "GameEngine/animation/values/CompressedPathBlockingValue.h"
#include "GameEngine/animation/values/templates/KeyframedValueInstances.h"
#include "GameEngine/animation/values/templates/KeyframedValueTypeHooks.h"
#include "GameEngine/animation/values/LocationSceneService.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "HandleRegistryScope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr TangentMode S = eTangentStepped, K = eTangentKnot, M = eTangentSmooth, F = eTangentFlat;

template <class T>
struct Key {
    float time;
    T value;
    TangentMode mode;
};

template <class T>
KeyframedValue<T> MakeValue(const std::vector<Key<T>>& keys) {
    KeyframedValue<T> value(Symbol("value"));
    for (const Key<T>& key : keys)
        EXPECT_TRUE(value.AddSample(key.time, key.value, key.mode));
    return value;
}

template <class T>
ComputedValue<T> Compute(KeyframedValue<T>& value, float time, float contribution = 0.75f) {
    ComputedValue<T> out;
    value.ComputeValue(&out, nullptr, time, &contribution);
    return out;
}

TEST(KeyframedTemplateHooks, IntegersTruncateTowardZero) {
    const struct {
        const char* what;
        std::vector<Key<int32_t>> keys;
        float time;
        int32_t expected;
    } cases[] = {
        {"rising line at the middle", {{0, 0, K}, {1, 5, K}}, 0.5f, 2},
        {"falling line at the middle", {{0, 0, K}, {1, -5, K}}, 0.5f, -2},
        {"line near its end", {{0, 0, K}, {1, 5, K}}, 0.99f, 4},
        {"stepped lower key", {{0, 3, S}, {1, 9, K}}, 0.9f, 3},
        {"after the last key", {{0, 3, K}, {1, 9, K}}, 4.0f, 9},
        // Coefficients (0, -8, 9, 3) after truncation: (8u^2 - 9u... ) at u = 0.5.
        {"smooth curve", {{0, 0, M}, {1, 3, M}, {2, 10, M}, {3, 1, M}}, 1.5f, 7},
    };
    for (const auto& c : cases) {
        KeyframedValue<int32_t> value = MakeValue(c.keys);
        EXPECT_EQ(Compute(value, c.time).mValue, c.expected) << c.what;
    }
    // Coefficients truncated before the cubic: through 0, 3, 10, 1 they are
    // c3 = -10, c2 = 12, c1 = 5, so u = 0.5 gives trunc(7.25) and the slope
    // trunc(9.5). Through 0, 1, 3, 4 truncation turns c2 = c1 = 1.5 into 1:
    // 1 rather than the untruncated 2.
    EXPECT_EQ(KeyframedHooks<int32_t>::Curve(0, 3, 10, 1, 0.5f), 7);
    EXPECT_EQ(KeyframedHooks<int32_t>::CurveSlope(0, 3, 10, 1, 0.5f), 9);
    EXPECT_EQ(KeyframedHooks<int32_t>::Curve(0, 1, 3, 4, 0.5f), 1);
    EXPECT_EQ(KeyframedHooks<int32_t>::LinearSlope(0, -5, 0.5f), -2);
}

TEST(KeyframedTemplateHooks, UnsignedCountsFollowTheExactRules) {
#define UINT64_BLEND(a, b, u, expected) {a, b, float(u), expected},
    const struct {
        uint64_t a, b;
        float u;
        uint64_t expected;
    } blends[] = {
#include "fixtures/uint64_curves.inc"
    };
#undef UINT64_BLEND
    for (const auto& c : blends)
        EXPECT_EQ(KeyframedHooks<uint64_t>::Blend(c.a, c.b, c.u), c.expected) << c.a << " to " << c.b << " by " << c.u;

#define UINT64_CURVE(p0, p1, p2, p3, u, curve, slope) {{p0, p1, p2, p3}, float(u), curve, slope},
    const struct {
        uint64_t p[4];
        float u;
        uint64_t curve, slope;
    } curves[] = {
#include "fixtures/uint64_curves.inc"
    };
#undef UINT64_CURVE
    // Sums above 2^64 are rounded to long double's 64 bits: within a few units.
    const auto near = [](uint64_t got, uint64_t expected) {
        const uint64_t distance = got - expected;
        return distance <= 8 || -distance <= 8;
    };
    for (const auto& c : curves) {
        const uint64_t curve = KeyframedHooks<uint64_t>::Curve(c.p[0], c.p[1], c.p[2], c.p[3], c.u);
        const uint64_t slope = KeyframedHooks<uint64_t>::CurveSlope(c.p[0], c.p[1], c.p[2], c.p[3], c.u);
        EXPECT_TRUE(near(curve, c.curve)) << c.p[0] << ".." << c.p[3] << ": " << curve << " vs " << c.curve;
        EXPECT_TRUE(near(slope, c.slope)) << c.p[0] << ".." << c.p[3] << ": " << slope << " vs " << c.slope;
    }

    KeyframedValue<uint64_t> value = MakeValue<uint64_t>({{0, 0, K}, {1, 10, K}});
    EXPECT_EQ(Compute(value, 0.5f).mValue, 5u);
    // A falling count steps down, it does not wrap past 2^63.
    KeyframedValue<uint64_t> falling = MakeValue<uint64_t>({{0, 10, K}, {1, 4, K}});
    EXPECT_EQ(Compute(falling, 0.5f).mValue, 7u);
}

TEST(KeyframedTemplateHooks, RecordsOfFloatsBlendFieldByField) {
    KeyframedValue<Polar> polar = MakeValue<Polar>({{0, {2.0f, 6.0f, 0.0f}, K}, {1, {4.0f, 0.2f, 1.0f}, K}});
    const Polar half = Compute(polar, 0.5f).mValue;
    EXPECT_FLOAT_EQ(half.mTheta, 3.1f) << "no wrap-around";
    EXPECT_FLOAT_EQ(half.mR, 3.0f);
    EXPECT_FLOAT_EQ(half.mPhi, 0.5f);

    KeyframedValue<Color> color = MakeValue<Color>({{0, {0, 0, 0, 1}, K}, {1, {1, 0.5f, 0, 0}, K}});
    EXPECT_EQ(Compute(color, 0.5f).mValue, Color(0.5f, 0.25f, 0.0f, 0.5f));

    using PathInfoKey = CompressedPathBlockingValue::CompressedPathInfoKey;
    PathInfoKey low, high;
    low.mFocusAgentName = Symbol("a");
    high.mFocusAgentName = Symbol("b");
    low.mfDampingFactor = 10.0f;
    high.mfDampingFactor = 20.0f;
    KeyframedValue<PathInfoKey> path = MakeValue<PathInfoKey>({{0, low, K}, {1, high, K}});
    const PathInfoKey mid = Compute(path, 0.5f).mValue;
    EXPECT_FLOAT_EQ(mid.mfDampingFactor, 15.0f);
    EXPECT_EQ(mid.mFocusAgentName, Symbol("a")) << "names are the lower key's";
}

// Values without keys write their type's empty result with contribution 0;
// a new value's range and a new sample hold the type's default.
TEST(KeyframedTemplateHooks, EmptyValuesAndDefaults) {
    KeyframedValue<Color> color;
    const ComputedValue<Color> colorOut = Compute(color, 1.0f);
    EXPECT_EQ(colorOut.mValue, Color(0, 0, 0, 0));
    EXPECT_EQ(colorOut.mContribution, 0.0f);
    EXPECT_EQ(color.mMinVal, Color(0, 0, 0, 1));
    EXPECT_EQ(KeyframedSample<Color>().mValue, Color(0, 0, 0, 1));

    KeyframedValue<Polar> polar;
    const Polar polarOut = Compute(polar, 1.0f).mValue;
    EXPECT_EQ(polarOut.mR, 0.0f);
    EXPECT_EQ(polar.mMinVal.mR, 1.0f);

    KeyframedValue<int32_t> integer;
    EXPECT_EQ(integer.mMinVal, 0);
    KeyframedValue<PhonemeKey> phoneme;
    EXPECT_EQ(Compute(phoneme, 1.0f).mValue, PhonemeKey::GetDefault());
    KeyframedValue<String> text;
    EXPECT_EQ(Compute(text, 1.0f).mValue, String());
}

TEST(KeyframedTemplateHooks, AdditiveResultsScaleOnlyForArithmeticTypes) {
    KeyframedValue<Vector3> vector = MakeValue<Vector3>({{0, {2, 4, 6}, K}, {1, {2, 4, 6}, K}});
    vector.SetFlags(AnimationValueInterfaceBase::kFlagAdditive);
    const ComputedValue<Vector3> halved = Compute(vector, 0.5f, 0.5f);
    EXPECT_EQ(halved.mAdditiveValue, Vector3(1, 2, 3));
    EXPECT_EQ(halved.mContribution, 0.0f);

    KeyframedValue<Color> color = MakeValue<Color>({{0, {1, 1, 1, 1}, K}, {1, {1, 1, 1, 1}, K}});
    color.SetFlags(AnimationValueInterfaceBase::kFlagAdditive);
    EXPECT_EQ(Compute(color, 0.5f, 0.5f).mAdditiveValue, Color(1, 1, 1, 1)) << "a colour is never scaled";

    KeyframedValue<float> number = MakeValue<float>({{0, 8, K}, {1, 8, K}});
    number.SetFlags(AnimationValueInterfaceBase::kFlagAdditive);
    EXPECT_EQ(Compute(number, 0.5f, 0.99999f).mAdditiveValue, 8.0f) << "full from 0.99999 up";
    EXPECT_EQ(Compute(number, 0.5f, 0.5f).mAdditiveValue, 4.0f);

    KeyframedValue<int32_t> integer = MakeValue<int32_t>({{0, 8, K}, {1, 8, K}});
    integer.SetFlags(AnimationValueInterfaceBase::kFlagAdditive);
    EXPECT_EQ(Compute(integer, 0.5f, 0.5f).mAdditiveValue, 8);
}

// Without a scene, a location's transform is its world transform: the
// blend keeps the lower key's attachment and moves between the two.
TEST(KeyframedTemplateHooks, LocationsBlendTheirTransforms) {
    const LocationInfo a(String("boat"), Symbol("mast"), Transform(Quaternion(), Vector3(0, 0, 0)));
    const LocationInfo b(String("dock"), Symbol(), Transform(Quaternion(), Vector3(4, 2, 0)));
    KeyframedValue<LocationInfo> value = MakeValue<LocationInfo>({{0, a, K}, {1, b, K}});
    const LocationInfo mid = Compute(value, 0.5f).mValue;
    EXPECT_EQ(mid.mAttachmentAgent, String("boat"));
    EXPECT_EQ(mid.mAttachmentNode, Symbol("mast"));
    EXPECT_EQ(mid.mInitialLocalTransform.mTrans, Vector3(2, 1, 0));
    EXPECT_EQ(Compute(value, 0.25f, 0.4f).mContribution, 0.4f);
}

// The scene as a location sees it: the agent "boat" stands at (10, 0, 0),
// turned a quarter about y; nothing else is attached.
class BoatScene final : public LocationSceneService {
public:
    bool GetAttachmentGlobalTransform(const LocationInfo& location, Transform& global) override {
        if (location.mAttachmentAgent != String("boat"))
            return false;
        global = Transform(Quaternion(0.0f, 0.70710678f, 0.0f, 0.70710678f), Vector3(10, 0, 0));
        return true;
    }
};

// Attached keys blend in the world and the result is stored relative to the
// lower key's attachment.
TEST(KeyframedTemplateHooks, AttachedLocationsBlendInTheWorld) {
    BoatScene scene;
    Service<LocationSceneService>::Install(scene);
    const LocationInfo onBoat(String("boat"), Symbol(), Transform(Quaternion(), Vector3(0, 0, 0)));
    const LocationInfo ashore(String(), Symbol(), Transform(Quaternion(), Vector3(0, 0, 0)));
    KeyframedValue<LocationInfo> value = MakeValue<LocationInfo>({{0, onBoat, K}, {1, ashore, K}});
    const LocationInfo mid = Compute(value, 0.5f).mValue;
    Service<LocationSceneService>::Remove(scene);
    EXPECT_EQ(mid.mAttachmentAgent, String("boat"));
    // Halfway between the boat (10, 0, 0) and the shore (0, 0, 0), held in
    // the boat's frame.
    Transform boat;
    ASSERT_TRUE(scene.GetAttachmentGlobalTransform(onBoat, boat));
    const Vector3 world = (boat * mid.mInitialLocalTransform).mTrans;
    EXPECT_NEAR(world.x, 5.0f, 1e-4f);
    EXPECT_NEAR(world.y, 0.0f, 1e-4f);
    EXPECT_NEAR(world.z, 0.0f, 1e-4f);
    EXPECT_GT(std::fabs(mid.mInitialLocalTransform.mTrans.z), 4.0f) << "stored in the turned frame";
}

// The interval cases of the switching types between keys A (lower) and B
// (upper), with a key P before A and N after B. Each type's column names
// the key it yields; 'L/U' is A below the middle and B from it on; 'D' is
// the type's fixed value.
struct SwitchCase {
    const char* what;
    TangentMode p, a, b, n;   // modes of the four keys
    char early, late;         // the key at u = 0.25 and at u = 0.75
};

template <class T>
bool Same(const T& a, const T& b) {
    return a == b;
}
bool Same(const ScriptEnum& a, const ScriptEnum& b) { return a.mCurValue == b.mCurValue; }

// P, A, B and N sit at times 0, 1, 2 and 3.
template <class T>
void CheckSwitching(const char* type, const T (&values)[4], const T& fixed,
                    const std::vector<std::pair<SwitchCase, std::pair<char, char>>>& cases) {
    for (const auto& [c, expected] : cases) {
        KeyframedValue<T> value;
        const TangentMode modes[4] = {c.p, c.a, c.b, c.n};
        for (int i = 0; i < 4; ++i) {
            ASSERT_TRUE(value.AddSample(float(i), values[i], modes[i]));
            // AddSample settles unknown modes; keep the case's own.
            value.mSamples[i].mTangentMode = modes[i];
        }
        const auto pick = [&](char which) -> const T& {
            switch (which) {
            case 'P': return values[0];
            case 'A': return values[1];
            case 'B': return values[2];
            case 'N': return values[3];
            default: return fixed;
            }
        };
        EXPECT_TRUE(Same(Compute(value, 1.25f).mValue, pick(expected.first))) << type << ": " << c.what << " early";
        EXPECT_TRUE(Same(Compute(value, 1.75f).mValue, pick(expected.second))) << type << ": " << c.what << " late";
    }
}

const SwitchCase kLinear{"linear", K, K, K, K, 0, 0};
const SwitchCase kStepped{"A stepped", K, S, K, K, 0, 0};
const SwitchCase kFlatA{"curve, A flat", K, F, M, K, 0, 0};
const SwitchCase kFlatB{"curve, B flat", K, M, F, K, 0, 0};
const SwitchCase kSmooth{"curve, both smooth", K, M, M, K, 0, 0};
const SwitchCase kOther{"curve, A knot, B smooth", K, K, M, K, 0, 0};
const SwitchCase kOtherAfter{"curve, A smooth, B knot", K, M, K, K, 0, 0};

TEST(KeyframedTemplateHooks, SwitchingTypesPickTheirKeysPerCase) {
    const Symbol symbols[4] = {Symbol("p"), Symbol("a"), Symbol("b"), Symbol("n")};
    CheckSwitching<Symbol>("Symbol", symbols, Symbol(),
                           {{kLinear, {'A', 'B'}},
                            {kStepped, {'A', 'A'}},
                            {kFlatA, {'B', 'B'}},
                            {kSmooth, {'P', 'P'}},
                            {kOther, {'A', 'A'}}});

    // Texts and script enumerations: the lower key below the middle, the
    // upper from it on, on straight segments and curves alike.
    const std::vector<std::pair<SwitchCase, std::pair<char, char>>> halfway = {
        {kLinear, {'A', 'B'}}, {kStepped, {'A', 'A'}}, {kFlatA, {'A', 'B'}}, {kSmooth, {'A', 'B'}},
        {kOther, {'A', 'B'}}};
    const String texts[4] = {String("p"), String("a"), String("b"), String("n")};
    CheckSwitching<String>("String", texts, String(), halfway);
    ScriptEnum choices[4];
    for (int i = 0; i < 4; ++i)
        choices[i].mCurValue = texts[i];
    CheckSwitching<ScriptEnum>("ScriptEnum", choices, ScriptEnum(), halfway);

    PhonemeKey phonemes[4];
    for (int i = 0; i < 4; ++i)
        phonemes[i].mPhoneme = symbols[i];
    CheckSwitching<PhonemeKey>("PhonemeKey", phonemes, PhonemeKey::GetDefault(),
                               {{kLinear, {'A', 'A'}},
                                {kStepped, {'A', 'A'}},
                                {kFlatA, {'D', 'D'}},
                                {kOther, {'D', 'D'}}});

    // Every key of a truth value holds once the samples are updated.
    KeyframedValue<bool> flags = MakeValue<bool>({{1, true, K}, {2, false, K}});
    EXPECT_TRUE(Compute(flags, 1.75f).mValue);
    EXPECT_EQ(flags.mSamples[0].mTangentMode, eTangentStepped);
}

TEST(KeyframedTemplateHooks, HandlesTakeTheUpperKeyAtOnce) {
    const HandleRegistryScope registry;
    using Props = Handle<PropertySet>;
    const Props handles[4] = {Props(Symbol("p.prop")), Props(Symbol("a.prop")), Props(Symbol("b.prop")),
                              Props(Symbol("n.prop"))};
    CheckSwitching<Handle<PropertySet>>("Handle", handles, Handle<PropertySet>(),
                                        {{kLinear, {'B', 'B'}},
                                         {kStepped, {'A', 'A'}},
                                         {kFlatB, {'A', 'A'}},
                                         {kSmooth, {'N', 'N'}},
                                         {kOtherAfter, {'B', 'B'}}});
    for (int i = 1; i < 4; ++i)
        ASSERT_FALSE(handles[i] == handles[0]) << "named handles differ";
    KeyframedValue<Handle<PropertySet>> value =
        MakeValue<Handle<PropertySet>>({{1, handles[1], K}, {2, handles[2], K}});
    EXPECT_TRUE(Compute(value, 1.0f).mValue == handles[2]) << "from the lower key's own time on";
    EXPECT_TRUE(Compute(value, 1.01f).mValue == handles[2]);
    EXPECT_TRUE(Compute(value, 0.0f).mValue == handles[1]);
    EXPECT_TRUE(Compute(value, 5.0f).mValue == handles[2]);
}

// Unknown modes settle by type: a text holds, a script enumeration follows
// its interpolation hint (and so changes at the middle).
TEST(KeyframedTemplateHooks, UnknownModesSettlePerType) {
    KeyframedValue<String> text;
    KeyframedValue<ScriptEnum> choice;
    for (int i = 0; i < 2; ++i) {
        KeyframedSample<String>* const t = text.mSamples.AddElement();
        KeyframedSample<ScriptEnum>* const c = choice.mSamples.AddElement();
        ASSERT_TRUE(t && c);
        t->mTime = c->mTime = float(i);
        t->mValue = c->mValue.mCurValue = String(i == 0 ? "first" : "second");
    }
    text.UpdateSamples();
    choice.UpdateSamples();
    EXPECT_EQ(text.mSamples[0].mTangentMode, eTangentStepped);
    EXPECT_EQ(choice.mSamples[0].mTangentMode, eTangentKnot);
    EXPECT_EQ(Compute(text, 0.75f).mValue, String("first"));
    EXPECT_EQ(Compute(choice, 0.75f).mValue.mCurValue, String("second"));
    EXPECT_EQ(Compute(choice, 0.25f).mValue.mCurValue, String("first"));
}

} // namespace
