// What every animated value shares: its name and flags, the additive rule
// by which it writes a mixer's record, and how a mixer flagged for sorting
// is sorted before its blend flags are read.

#include "GameEngine/animation/values/KeyframedValue.h"
#include "GameEngine/animation/values/templates/SingleValue.h"
#include "GameEngine/containers/ComputedValue.h"
#include "GameEngine/animation/values/ValueMetaOperations.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/playback/PlaybackController.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// Computes nothing of its own: the base operations answer.
class PlainValue final : public AnimationValueInterfaceBase {
public:
    using AnimationValueInterfaceBase::AnimationValueInterfaceBase;
    MetaClassDescription* GetValueType() const override { return ::GetMetaClassDescription<float>(); }
    void ComputeValue(void*, PlaybackController*, float, const float*) override {}
};

TEST(AnimationValueInterface, BaseAnswersAndNames) {
    PlainValue value(Symbol("arm"));
    EXPECT_EQ(value.GetMinTime(), 10000.0f);
    EXPECT_EQ(value.GetMaxTime(), 0.0f);
    EXPECT_EQ(value.GetMixer(), nullptr);
    EXPECT_EQ(value.Clone(), nullptr);
    EXPECT_FALSE(value.RemoveValues(nullptr));
    EXPECT_EQ(value.GetSampleValues(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(value.GetObjectPointer(), &value);

    Set<Symbol> names;
    value.CollectName(names);
    EXPECT_EQ(names.size(), 1u);
    EXPECT_EQ(names.count(Symbol("arm")), 1u);

    PlainValue hidden(Symbol("leg"));
    hidden.SetFlagBits(AnimationValueInterfaceBase::kFlagNoCollectName);
    hidden.CollectName(names);
    EXPECT_EQ(names.size(), 1u);
}

TEST(AnimationValueInterface, SetKindKeepsTheLowerBits) {
    PlainValue value;
    value.SetFlags(0x08000000u | AnimationValueInterfaceBase::kFlagAdditive | 0x4321u);
    AnimationValueInterfaceBase::SetKind(&value, 9);
    EXPECT_EQ(value.GetFlags(), 0x09000000u | AnimationValueInterfaceBase::kFlagAdditive | 0x4321u);
    // Compared as a signed byte.
    value.SetKind(0xF0);
    EXPECT_EQ(value.GetSignedKind(), int8_t(-16));
}

// A value applied to a target blends into it by the controller's
// contribution, at the controller's time; none below the floor.
TEST(AnimationValueInterface, ApplyToTargetBlendsAtTheControllersTimeAndContribution) {
    InstallComputedValueCreation<float>();
    KeyframedValue<float> ramp(Symbol("ramp"));
    ASSERT_TRUE(ramp.AddSample(0.0f, 0.0f, eTangentKnot));
    ASSERT_TRUE(ramp.AddSample(2.0f, 8.0f, eTangentKnot));
    Ptr<PlaybackController> controller = PlaybackController::Create();
    controller->SetLength(2.0f);
    const struct {
        const char* what;
        bool bController;
        float time, contribution;
        float expected;   // from a target of 2
    } cases[] = {
        {"no controller: time 0, full", false, 0.0f, 0.0f, 0.0f},
        {"full at the middle", true, 1.0f, 1.0f, 4.0f},
        {"half at three quarters", true, 1.5f, 0.5f, 4.0f},
        {"at the floor", true, 1.0f, 1e-6f, 2.0f},
        {"nothing", true, 1.0f, 0.0f, 2.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        controller->SetTime(c.time);
        controller->SetContribution(c.contribution);
        float target = 2.0f;
        ramp.ApplyToTarget(&target, c.bController ? controller.Get() : nullptr);
        EXPECT_FLOAT_EQ(target, c.expected);
    }
    // A value that writes nothing leaves its fresh record at contribution 0.
    PlainValue plain;
    float target = 2.0f;
    plain.ApplyToTarget(&target, nullptr);
    EXPECT_EQ(target, 2.0f);
    controller = nullptr;
    PlaybackController::DestroyUnreferenced();
}

// The additive rule over the types with and without arithmetic: an additive
// value writes its additive part with contribution 0, scaled below a full
// contribution; any other writes the value with the contribution it got.
TEST(AnimationValueInterface, ResultsFollowTheAdditiveRule) {
    const float half = 0.5f;
    const float almostFull = 0.999995f;   // counts as full
    {
        SingleValue<float> plain(Symbol("f"), 4.0f);
        ComputedValue<float> out;
        plain.ComputeValue(&out, nullptr, 0.0f, &half);
        EXPECT_EQ(out.mValue, 4.0f);
        EXPECT_EQ(out.mContribution, 0.5f);
        EXPECT_EQ(out.mAdditiveValue, 0.0f);
        EXPECT_EQ(out.mPassThrough, 1.0f);

        SingleValue<float> additive(Symbol("f"), 4.0f);
        additive.SetFlagBits(AnimationValueInterfaceBase::kFlagAdditive);
        const struct {
            const float* contribution;
            float expected;
        } cases[] = {{&half, 2.0f}, {&almostFull, 4.0f}, {nullptr, 4.0f}};
        for (const auto& c : cases) {
            ComputedValue<float> record;
            additive.ComputeValue(&record, nullptr, 0.0f, c.contribution);
            EXPECT_EQ(record.mAdditiveValue, c.expected);
            EXPECT_EQ(record.mContribution, 0.0f);
            EXPECT_EQ(record.mValue, 0.0f);
        }
    }
    {
        // A rotation is scaled from the identity: half of 90 degrees about z.
        const float s = std::sqrt(0.5f);
        SingleValue<Quaternion> additive(Symbol("q"), Quaternion(0.0f, 0.0f, s, s));
        additive.SetFlagBits(AnimationValueInterfaceBase::kFlagAdditive);
        ComputedValue<Quaternion> out;
        additive.ComputeValue(&out, nullptr, 0.0f, &half);
        EXPECT_NEAR(out.mAdditiveValue.z, std::sin(0.3926991f), 1e-5f);
        EXPECT_NEAR(out.mAdditiveValue.w, std::cos(0.3926991f), 1e-5f);
        EXPECT_EQ(out.mContribution, 0.0f);
    }
    {
        SingleValue<Transform> additive(Symbol("t"), Transform(Quaternion::Identity, Vector3(2.0f, 4.0f, 6.0f)));
        additive.SetFlagBits(AnimationValueInterfaceBase::kFlagAdditive);
        ComputedValue<Transform> out;
        additive.ComputeValue(&out, nullptr, 0.0f, &half);
        EXPECT_EQ(out.mAdditiveValue.mTrans, Vector3(1.0f, 2.0f, 3.0f));
        EXPECT_EQ(out.mPosContribution, 0.0f);
        EXPECT_EQ(out.mRotContribution, 0.0f);

        SingleValue<Transform> plain(Symbol("t"), Transform(Quaternion::Identity, Vector3(2.0f, 4.0f, 6.0f)));
        plain.ComputeValue(&out, nullptr, 0.0f, &half);
        EXPECT_EQ(out.mValue.mTrans, Vector3(2.0f, 4.0f, 6.0f));
        EXPECT_EQ(out.mPosContribution, 0.5f);
        EXPECT_EQ(out.mRotContribution, 0.5f);
    }
    {
        // No arithmetic: copied unscaled.
        SingleValue<String> additive(Symbol("s"), String("sail"));
        additive.SetFlagBits(AnimationValueInterfaceBase::kFlagAdditive);
        ComputedValue<String> out;
        additive.ComputeValue(&out, nullptr, 0.0f, &half);
        EXPECT_STREQ(out.mAdditiveValue.c_str(), "sail");
        EXPECT_EQ(out.mContribution, 0.0f);
    }
}


TEST(AnimationValueDescriptions, TypedInterfaceAndSampleInterface) {
    MetaClassDescription* const typed = GetMetaClassDescription<AnimatedValueInterface<float>>();
    EXPECT_STREQ(typed->mpTypeInfoName, "class AnimatedValueInterface<float>");
    ASSERT_NE(typed->mpFirstMember, nullptr);
    EXPECT_STREQ(typed->mpFirstMember->mpName, "Baseclass_AnimationValueInterfaceBase");
    EXPECT_EQ(typed->mpFirstMember->mpNextMember, nullptr);
    EXPECT_TRUE(typed->IsDerivedFrom(GetMetaClassDescription<AnimationValueInterfaceBase>()));

    // New makes an empty value; a copy takes the name and the flags.
    auto* const made = static_cast<AnimatedValueInterface<float>*>(typed->New());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetName(), Symbol());
    EXPECT_EQ(made->GetFlags(), 0u);
    EXPECT_EQ(made->GetValueType(), GetMetaClassDescription<float>());
    made->SetName(Symbol("jaw"));
    made->SetFlags(0x03010000u);
    alignas(16) unsigned char storage[sizeof(AnimatedValueInterface<float>)];
    typed->CopyConstruct(storage, made);
    auto* const copy = reinterpret_cast<AnimatedValueInterface<float>*>(storage);
    EXPECT_EQ(copy->GetName(), Symbol("jaw"));
    EXPECT_EQ(copy->GetFlags(), 0x03010000u);
    // The cast reaches the object and its own description.
    void* object = static_cast<AnimationValueInterfaceBase*>(copy);
    MetaClassDescription* found = nullptr;
    CastAnimatedValueToConcrete(&object, &found);
    EXPECT_EQ(found, typed);
    typed->Destroy(copy);
    typed->Delete(made);

    MetaClassDescription* const samples = GetMetaClassDescription<KeyframedValueInterface>();
    EXPECT_EQ(samples->mpFirstMember, nullptr);
    EXPECT_TRUE(samples->HasFlags(MetaFlag_NotSerialized));
    EXPECT_TRUE(samples->HasFlags(MetaFlag_NoChecksum));
    const KeyframedValueInterface empty;
    EXPECT_EQ(const_cast<KeyframedValueInterface&>(empty).GetSample(0), nullptr);
    EXPECT_EQ(empty.GetNumSamples(), 0);
}

} // namespace
