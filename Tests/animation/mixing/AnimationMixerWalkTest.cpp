// The mixer walk over stacks of contributions: layers by priority, the
// keep threshold, full layers ending the walk, pass-through and additive
// parts, and the blend rules of each value type.

#include "GameEngine/animation/mixing/AnimationMixer.h"
#include "GameEngine/animation/mixing/AnimationMixerWalk.h"
#include "GameEngine/animation/values/AnimationSettings.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/playback/PlaybackController.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A value that writes a fixed result and counts its computations; its
// derivative is a second fixed result.
template <class T>
class StackValue final : public AnimationValueInterfaceBase {
public:
    StackValue(const T& value, bool bAdditive, Symbol name = Symbol("stack"))
        : AnimationValueInterfaceBase(name), mValue(value), mDerivative(value) {
        if (bAdditive)
            SetFlagBits(kFlagAdditive);
    }
    MetaClassDescription* GetValueType() const override { return ::GetMetaClassDescription<T>(); }
    void ComputeValue(void* out, PlaybackController*, float, const float* contribution) override {
        ++mComputed;
        WriteComputedResult(*static_cast<ComputedValue<T>*>(out), mValue, IsAdditive(), contribution);
    }
    void ComputeDerivative(void* out, PlaybackController*, float, const float* contribution) override {
        ++mDerived;
        WriteComputedResult(*static_cast<ComputedValue<T>*>(out), mDerivative, IsAdditive(), contribution);
    }

    T mValue;
    T mDerivative;
    int32_t mComputed = 0;
    int32_t mDerived = 0;
};

// One contribution of a stack, in list order.
template <class T>
struct Entry {
    T value;
    float contribution = 1.0f;
    int32_t priority = 0;
    float additiveMix = 1.0f;
    bool bAdditive = false;
};

class MixerWalk : public testing::Test {
protected:
    // Mixes run where the engine runs them: on a thread with scratch memory.
    void SetUp() override {
        mbOwnScratch = !ThreadTempHeap::HasBlock();
        if (mbOwnScratch)
            ThreadTempHeap::Create(1u << 20);
    }
    void TearDown() override {
        Release();
        AnimationSettings::SetMirrorNonSkeletalAnimations(false);
        if (mbOwnScratch)
            ThreadTempHeap::Destroy();
    }
    // Drops every mixer, value and controller made so far.
    void Release() {
        mMixers.clear();
        mValues.clear();
        mControllers.clear();
        PlaybackController::DestroyUnreferenced();
    }

    Ptr<PlaybackController> MakeController(float contribution, int32_t priority, float additiveMix = 1.0f) {
        Ptr<PlaybackController> controller = PlaybackController::Create();
        controller->SetContribution(contribution);
        controller->SetPriority(priority);
        controller->SetAdditiveMix(additiveMix);
        controller->Play();
        mControllers.push_back(controller);
        return controller;
    }

    // A value that lives until the mixers are gone.
    template <class T>
    StackValue<T>& Value(const T& value, bool bAdditive = false, Symbol name = Symbol("stack")) {
        auto made = std::make_unique<StackValue<T>>(value, bAdditive, name);
        StackValue<T>& result = *made;
        mValues.push_back(std::move(made));
        return result;
    }

    template <class T>
    AnimationMixer<T>& MakeMixer() {
        auto* const mixer = new AnimationMixer<T>();
        mMixers.emplace_back(mixer);
        return *mixer;
    }

    // A mixer over the entries; they are added last first, so that the sort
    // (which meets the newest first) lists them in the given order.
    template <class T>
    AnimationMixer<T>& MakeStack(const std::vector<Entry<T>>& entries) {
        AnimationMixer<T>& mixer = MakeMixer<T>();
        for (auto it = entries.rbegin(); it != entries.rend(); ++it)
            mixer.AddValue(MakeController(it->contribution, it->priority, it->additiveMix).Get(),
                           &Value(it->value, it->bAdditive), nullptr, nullptr);
        return mixer;
    }

    // The number of computations of the values made so far.
    int32_t CountComputed() const {
        int32_t count = 0;
        for (const auto& value : mValues)
            count += value->GetValueType() == GetMetaClassDescription<float>()
                ? static_cast<const StackValue<float>&>(*value).mComputed
                : 0;
        return count;
    }

    std::vector<Ptr<PlaybackController>> mControllers;
    std::vector<std::unique_ptr<AnimationValueInterfaceBase>> mValues;
    std::vector<std::unique_ptr<AnimationMixerBase>> mMixers;
    bool mbOwnScratch = false;
};

template <class T>
ComputedValue<T> Compute(AnimationMixerBase& mixer, const ComputedValue<T>& start, float incoming = 1.0f) {
    ComputedValue<T> out = start;
    mixer.ComputeValue(&out, nullptr, 0.0f, &incoming);
    return out;
}

template <class T>
ComputedValue<T> WithValue(const T& value) {
    ComputedValue<T> record;
    record.mValue = value;
    record.mAdditiveValue = value;
    record.mPassThrough = 0.25f;
    return record;
}

TEST_F(MixerWalk, FloatStacks) {
    const struct {
        const char* name;
        std::vector<Entry<float>> entries;
        float value;
        float contribution;
        float passThrough;
        float additive;
        int32_t computed;
        float incoming = 1.0f;
    } cases[] = {
        // Nothing active: only the contribution is written (the start
        // record holds 42, additive 42, pass-through 0.25).
        {"empty", {}, 42.0f, 0.0f, 0.25f, 42.0f, 0},
        {"one partial", {{3.0f, 0.3f}}, 3.0f, 0.3f, 1.0f, 0.0f, 1},
        {"one layer averages", {{2.0f, 0.2f}, {6.0f, 0.6f}}, 5.0f, 0.6f, 1.0f, 0.0f, 2},
        {"higher layer by ratio", {{10.0f, 0.4f, 1}, {0.0f, 0.8f, 0}}, 5.0f, 0.8f, 1.0f, 0.0f, 2},
        {"exactly 1e-5 is dropped", {{3.0f, 1e-5f}}, 42.0f, 0.0f, 1.0f, 0.0f, 1},
        {"just above is kept", {{3.0f, 2e-5f}}, 3.0f, 2e-5f, 1.0f, 0.0f, 1},
        {"a full layer ends the walk", {{4.0f, 1.0f, 1}, {0.0f, 1.0f, 0}}, 4.0f, 1.0f, 1.0f, 0.0f, 1},
        // Additive mix 0.5 on the full top layer: half remains, the lower
        // layer is computed, and the result lets half through.
        {"pass-through", {{4.0f, 1.0f, 1, 0.5f}, {0.0f, 1.0f, 0}}, 4.0f, 1.0f, 0.5f, 0.0f, 2},
        {"additive over absolute", {{2.0f, 0.5f, 1, 1.0f, true}, {5.0f, 1.0f, 0}}, 5.0f, 1.0f, 1.0f, 1.0f, 2},
        // The additive part under a half-blocking layer is weighted by
        // what remains (0.5); the absolute layers merge as usual.
        {"additive under a blocking layer",
         {{3.0f, 1.0f, 2, 0.5f}, {2.0f, 1.0f, 1, 1.0f, true}, {0.0f, 1.0f, 0}},
         3.0f, 1.0f, 0.5f, 1.0f, 3},
        // Fully blocked: nothing remains, the walk stops under the top layer.
        {"blocked", {{3.0f, 1.0f, 2, 0.0f}, {7.0f, 1.0f, 1}, {9.0f, 1.0f, 0}}, 3.0f, 1.0f, 0.0f, 0.0f, 1},
        // Only additive parts: no layer, the value stays.
        {"additive only", {{2.0f, 1.0f, 0, 1.0f, true}}, 42.0f, 0.0f, 1.0f, 2.0f, 1},
        // Nothing comes in: every weight is 0, no layer, the value stays.
        {"incoming 0", {{3.0f, 1.0f}}, 42.0f, 0.0f, 1.0f, 0.0f, 1, 0.0f},
        {"incoming scales", {{3.0f, 0.5f}}, 3.0f, 0.25f, 1.0f, 0.0f, 1, 0.5f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AnimationMixer<float>& mixer = MakeStack(c.entries);
        const int32_t before = CountComputed();
        const ComputedValue<float> out = Compute(mixer, WithValue(42.0f), c.incoming);
        EXPECT_FLOAT_EQ(out.mValue, c.value);
        EXPECT_FLOAT_EQ(out.mContribution, c.contribution);
        EXPECT_FLOAT_EQ(out.mPassThrough, c.passThrough);
        EXPECT_FLOAT_EQ(out.mAdditiveValue, c.additive);
        EXPECT_EQ(CountComputed() - before, c.computed);
    }
}

TEST_F(MixerWalk, DiscreteAndIntegerStacks) {
    const struct {
        const char* name;
        std::vector<Entry<int32_t>> entries;
        int32_t value;
    } ints[] = {
        {"terms truncate before the sum", {{3, 0.5f}, {4, 0.5f}}, 3},
        {"the difference truncates", {{10, 0.3f, 1}, {0, 0.9f, 0}}, 3},
        {"extremes do not overflow", {{2147483647, 1.0f, 1}, {-2147483647 - 1, 1.0f, 0}}, 2147483647},
    };
    for (const auto& c : ints) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Compute(MakeStack(c.entries), WithValue<int32_t>(-1)).mValue, c.value);
    }

    const struct {
        const char* name;
        std::vector<Entry<bool>> entries;
        bool value;
    } bools[] = {
        {"true then false", {{true, 0.5f}, {false, 0.5f}}, false},
        {"false then true", {{false, 0.5f}, {true, 0.5f}}, true},
        {"half replaces", {{true, 0.5f, 1}, {false, 1.0f, 0}}, true},
        {"below half does not", {{true, 0.49f, 1}, {false, 1.0f, 0}}, false},
    };
    for (const auto& c : bools) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Compute(MakeStack(c.entries), WithValue(!c.value)).mValue, c.value);
    }

    const struct {
        const char* name;
        float contribution;
        const char* value;
    } texts[] = {{"half replaces", 0.5f, "top"}, {"below half does not", 0.49f, "bottom"}};
    for (const auto& c : texts) {
        SCOPED_TRACE(c.name);
        const std::vector<Entry<String>> entries = {{String("top"), c.contribution, 1}, {String("bottom"), 1.0f, 0}};
        const ComputedValue<String> out = Compute(MakeStack(entries), WithValue(String("start")));
        EXPECT_STREQ(out.mValue.c_str(), c.value);
        EXPECT_STREQ(out.mAdditiveValue.c_str(), "");
        const std::vector<Entry<Symbol>> names = {{Symbol("top"), c.contribution, 1}, {Symbol("bottom"), 1.0f, 0}};
        EXPECT_EQ(Compute(MakeStack(names), WithValue(Symbol())).mValue, Symbol(c.value));
    }

    // A full top layer that lets half through: the walk goes on, and the
    // lowest layer's key stands.
    PhonemeKey top, bottom;
    top.mPhoneme = Symbol("Ah");
    bottom.mPhoneme = Symbol("Oo");
    const std::vector<Entry<PhonemeKey>> keys = {{top, 1.0f, 1, 0.5f}, {bottom, 1.0f, 0}};
    const ComputedValue<PhonemeKey> key = Compute(MakeStack(keys), WithValue(PhonemeKey()));
    EXPECT_EQ(key.mValue.mPhoneme, Symbol("Oo"));
    EXPECT_EQ(key.mAdditiveValue, PhonemeKey::GetDefault());
}

TEST_F(MixerWalk, ContinuousTypesBlendPerComponent) {
    const std::vector<Entry<Vector3>> vectors = {{{2.0f, 0.0f, -4.0f}, 0.2f}, {{6.0f, 4.0f, 0.0f}, 0.6f}};
    const ComputedValue<Vector3> vector = Compute(MakeStack(vectors), WithValue(Vector3::Zero));
    EXPECT_FLOAT_EQ(vector.mValue.x, 5.0f);
    EXPECT_FLOAT_EQ(vector.mValue.y, 3.0f);
    EXPECT_FLOAT_EQ(vector.mValue.z, -1.0f);

    const std::vector<Entry<Color>> colors = {{{1.0f, 1.0f, 1.0f, 1.0f}, 0.4f, 1}, {{0.0f, 0.0f, 0.0f, 0.0f}, 0.8f}};
    const ComputedValue<Color> color = Compute(MakeStack(colors), WithValue(Color()));
    EXPECT_FLOAT_EQ(color.mValue.g, 0.5f);
    EXPECT_FLOAT_EQ(color.mValue.a, 0.5f);
    EXPECT_EQ(color.mAdditiveValue, Color(0.0f, 0.0f, 0.0f, 1.0f));

    // Averaged from zero, not from the unit radius of a new Polar.
    const std::vector<Entry<Polar>> polars = {{Polar{2.0f, 1.0f, 0.0f}, 0.5f}, {Polar{4.0f, 3.0f, 0.0f}, 0.5f}};
    const ComputedValue<Polar> polar = Compute(MakeStack(polars), WithValue(Polar()));
    EXPECT_FLOAT_EQ(polar.mValue.mR, 3.0f);
    EXPECT_FLOAT_EQ(polar.mValue.mTheta, 2.0f);
    EXPECT_FLOAT_EQ(polar.mAdditiveValue.mR, 1.0f);
}

// A location layer keeps its last entry's attachment, its transform's
// components scaled by that entry's share.
TEST(LocationMixerRules, ALayerScalesItsLastEntry) {
    ComputedValue<LocationInfo> entries[2];
    entries[0].mValue = LocationInfo(String("guard"), Symbol("hand"), Transform(Quaternion(0, 1, 0, 0), {4, 4, 4}));
    entries[0].mContribution = 0.25f;
    entries[1].mValue = LocationInfo(String("keeper"), Symbol("head"), Transform(Quaternion(0, 0, 0, 1), {2, 4, 8}));
    entries[1].mContribution = 0.75f;
    ComputedValue<LocationInfo> layer;
    EXPECT_FLOAT_EQ(AnimationMixerRules<LocationInfo>::CombineLayerEntries(entries, 2, layer, 1.0f), 0.75f);
    EXPECT_STREQ(layer.mValue.mAttachmentAgent.c_str(), "keeper");
    EXPECT_EQ(layer.mValue.mAttachmentNode, Symbol("head"));
    EXPECT_FLOAT_EQ(layer.mValue.mInitialLocalTransform.mRot.w, 0.75f);
    EXPECT_FLOAT_EQ(layer.mValue.mInitialLocalTransform.mTrans.x, 1.5f);
    EXPECT_FLOAT_EQ(layer.mValue.mInitialLocalTransform.mTrans.z, 6.0f);
    EXPECT_EQ(layer.mPassThrough, 1.0f);
}

bool Near(const Quaternion& a, const Quaternion& b, float tolerance = 1e-5f) {
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance &&
           std::fabs(a.z - b.z) <= tolerance && std::fabs(a.w - b.w) <= tolerance;
}

Quaternion AboutY(float radians) {
    Quaternion q;
    q.SetAxisAngle({0.0f, 1.0f, 0.0f}, radians);
    return q;
}

TEST_F(MixerWalk, Rotations) {
    // q and -q of equal weight: the second is sign-aligned, the average is q.
    const Quaternion q = AboutY(0.7f);
    const ComputedValue<Quaternion> opposite =
        Compute(MakeStack<Quaternion>({{q, 0.5f}, {-q, 0.5f}}), WithValue(Quaternion::Identity));
    EXPECT_TRUE(Near(opposite.mValue, q));

    // A higher layer at ratio 0.5 over a lower one: halfway on the sphere.
    const ComputedValue<Quaternion> layered =
        Compute(MakeStack<Quaternion>({{AboutY(1.0f), 0.5f, 1}, {Quaternion::Identity, 1.0f, 0}}),
                WithValue(Quaternion::Identity));
    EXPECT_TRUE(Near(layered.mValue, AboutY(0.5f)));

    // An additive rotation at full remaining weight is composed unchanged;
    // under a layer that lets half through, half of it (slerp from the
    // identity) is composed.
    const Quaternion turn = AboutY(0.8f);
    const ComputedValue<Quaternion> full = Compute(
        MakeStack<Quaternion>({{turn, 1.0f, 1, 1.0f, true}, {Quaternion::Identity, 1.0f, 0}}), WithValue(q));
    EXPECT_TRUE(Near(full.mAdditiveValue, turn));
    const ComputedValue<Quaternion> half = Compute(
        MakeStack<Quaternion>({{Quaternion::Identity, 1.0f, 2, 0.5f}, {turn, 1.0f, 1, 1.0f, true}}), WithValue(q));
    EXPECT_TRUE(Near(half.mAdditiveValue, AboutY(0.4f)));
    EXPECT_FLOAT_EQ(half.mPassThrough, 0.5f);
}

TEST_F(MixerWalk, TransformsCountTranslationAndRotationApart) {
    // The second entry carries no rotation weight: the layer's rotation is
    // the first entry's alone.
    AnimationMixer<Transform>& mixer = MakeMixer<Transform>();
    StackValue<Transform>& turned = Value(Transform(AboutY(0.6f), {2.0f, 0.0f, 0.0f}));
    // A value that gives its translation weight only.
    struct TranslationOnly final : AnimationValueInterfaceBase {
        TranslationOnly() : AnimationValueInterfaceBase(Symbol("move")) {}
        MetaClassDescription* GetValueType() const override { return ::GetMetaClassDescription<Transform>(); }
        void ComputeValue(void* out, PlaybackController*, float, const float* contribution) override {
            auto& record = *static_cast<ComputedValue<Transform>*>(out);
            record.mValue = Transform(AboutY(-1.0f), {6.0f, 0.0f, 0.0f});
            record.mPosContribution = *contribution;
            record.mRotContribution = 0.0f;
        }
    };
    mValues.push_back(std::make_unique<TranslationOnly>());
    mixer.AddValue(MakeController(0.8f, 0).Get(), mValues.back().get(), nullptr, nullptr);
    mixer.AddValue(MakeController(0.2f, 0).Get(), &turned, nullptr, nullptr);
    ComputedValue<Transform> out = Compute(mixer, ComputedValue<Transform>{});
    EXPECT_TRUE(Near(out.mValue.mRot, AboutY(0.6f)));
    EXPECT_FLOAT_EQ(out.mValue.mTrans.x, 0.2f * 2.0f + 0.8f * 6.0f);
    EXPECT_FLOAT_EQ(out.mPosContribution, 0.8f);
    EXPECT_FLOAT_EQ(out.mRotContribution, 0.2f);

    // With nothing coming in, every lower-range entry still enters a
    // layer: the result is the identity with both contributions 0.
    ComputedValue<Transform> start;
    start.mValue = Transform(AboutY(1.0f), {5.0f, 5.0f, 5.0f});
    out = Compute(mixer, start, 0.0f);
    EXPECT_TRUE(Near(out.mValue.mRot, Quaternion::Identity));
    EXPECT_EQ(out.mValue.mTrans.x, 0.0f);
    EXPECT_EQ(out.mPosContribution, 0.0f);
    EXPECT_EQ(out.mRotContribution, 0.0f);
}

TEST_F(MixerWalk, TransformsMirrorAndDeriveInTheLowerRangeOnly) {
    const Quaternion q(0.1f, 0.2f, 0.3f, 0.9f);
    const Quaternion rotation = Quaternion(q).Normalize();
    const Transform source(rotation, {1.0f, 2.0f, 3.0f});
    const Transform mirrored(Quaternion(rotation.x, -rotation.y, -rotation.z, rotation.w), {-1.0f, 2.0f, 3.0f});
    const struct {
        const char* name;
        bool bSwitch;
        bool bUpper;
        const Transform& expected;
    } cases[] = {
        {"lower range mirrors", true, false, mirrored},
        {"switch off", false, false, source},
        {"upper range does not mirror", true, true, source},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AnimationSettings::SetMirrorNonSkeletalAnimations(c.bSwitch);
        AnimationMixer<Transform>& mixer = MakeMixer<Transform>();
        StackValue<Transform>& value = Value(source);
        // An additive mix below 1 puts the controller in the upper range.
        const Ptr<PlaybackController> controller = MakeController(1.0f, 0, c.bUpper ? 0.5f : 1.0f);
        controller->SetMirrored(true);
        mixer.AddValue(controller.Get(), &value, nullptr, nullptr);
        const ComputedValue<Transform> out = Compute(mixer, ComputedValue<Transform>{});
        EXPECT_TRUE(Near(out.mValue.mRot, c.expected.mRot));
        EXPECT_FLOAT_EQ(out.mValue.mTrans.x, c.expected.mTrans.x);
    }

    // "absoluteNode" under an absolute-node-delta controller contributes
    // its derivative; another name, or the upper range, its value.
    const struct {
        const char* name;
        const char* valueName;
        bool bUpper;
        float x;
    } derivatives[] = {
        {"derivative", "absoluteNode", false, 9.0f},
        {"other name", "node", false, 1.0f},
        {"upper range", "absoluteNode", true, 1.0f},
    };
    for (const auto& c : derivatives) {
        SCOPED_TRACE(c.name);
        AnimationMixer<Transform>& mixer = MakeMixer<Transform>();
        StackValue<Transform>& value = Value(Transform(Quaternion::Identity, {1.0f, 0.0f, 0.0f}), false, Symbol(c.valueName));
        value.mDerivative.mTrans.x = 9.0f;
        const Ptr<PlaybackController> controller = MakeController(1.0f, 0, c.bUpper ? 0.5f : 1.0f);
        controller->SetAbsoluteNodeDelta(true);
        mixer.AddValue(controller.Get(), &value, nullptr, nullptr);
        EXPECT_FLOAT_EQ(Compute(mixer, ComputedValue<Transform>{}).mValue.mTrans.x, c.x);
    }
}

TEST_F(MixerWalk, PausedRootsAreSkippedUnderTheFlag) {
    AnimationMixer<float>& mixer = MakeMixer<float>();
    StackValue<float>& under = Value(2.0f);
    StackValue<float>& other = Value(6.0f);
    const Ptr<PlaybackController> root = MakeController(1.0f, 0);
    const Ptr<PlaybackController> child = MakeController(1.0f, 0);
    child->SetParent(root.Get());
    mixer.AddValue(child.Get(), &under, nullptr, nullptr);
    mixer.AddValue(MakeController(1.0f, 0).Get(), &other, nullptr, nullptr);
    root->Pause();
    ASSERT_FALSE(child->IsPaused());
    EXPECT_FLOAT_EQ(Compute(mixer, ComputedValue<float>{}).mValue, 4.0f);
    mixer.SetFlagBits(AnimationMixerBase::kFlagSkipPaused);
    EXPECT_FLOAT_EQ(Compute(mixer, ComputedValue<float>{}).mValue, 6.0f);
    EXPECT_EQ(under.mComputed, 1);
}

TEST_F(MixerWalk, NestedMixersReportTheirWholeResult) {
    AnimationMixer<float>& outer = MakeMixer<float>();
    AnimationMixer<float>& inner = MakeMixer<float>();
    StackValue<float>& blocking = Value(8.0f);
    StackValue<float>& base = Value(2.0f);
    const Ptr<PlaybackController> controller = MakeController(1.0f, 0);
    outer.AddValue(controller.Get(), &inner, nullptr, nullptr);
    outer.AddValue(MakeController(1.0f, -1).Get(), &base, nullptr, nullptr);
    // An empty inner mixer is inactive: the outer result is the base.
    EXPECT_FLOAT_EQ(Compute(outer, ComputedValue<float>{}).mValue, 2.0f);

    // The inner stack lets half through, and so the outer walk continues
    // under it.
    inner.AddValue(MakeController(1.0f, 0, 0.5f).Get(), &blocking, nullptr, nullptr);
    const ComputedValue<float> out = Compute(outer, ComputedValue<float>{});
    EXPECT_FLOAT_EQ(out.mValue, 8.0f);
    EXPECT_EQ(base.mComputed, 2);
}

// A value owned by its mixer entry whose computation first runs an action,
// as a value a script computes may; its computations are counted outside
// it, since the action may release it.
class CallingValue final : public AnimationValueInterfaceBase {
public:
    CallingValue(float value, int32_t& computed, std::function<void()> action)
        : mValue(value), mComputed(computed), mAction(std::move(action)) {
        SetFlagBits(kFlagRuntime);
    }
    MetaClassDescription* GetValueType() const override { return ::GetMetaClassDescription<float>(); }
    void ComputeValue(void* out, PlaybackController*, float, const float* contribution) override {
        ++mComputed;
        if (mAction)
            mAction();
        WriteComputedResult(*static_cast<ComputedValue<float>*>(out), mValue, false, contribution);
    }

private:
    float mValue;
    int32_t& mComputed;
    std::function<void()> mAction;
};

// The top value's computation removes entries of the stack it is computed
// in: 1 at priority 2 (weight 0.5) over 2 at priority 1 (0.5) over 4 at
// priority 0 (1). The walk goes on without what went (a removed entry is
// not computed, one that went after its computation still counts), the
// values go with their entries once the walk is over, and the next walk
// mixes what is left.
TEST_F(MixerWalk, ValuesRemovedByAComputationLeaveTheWalk) {
    enum Removed { kNothing = 0, kTop = 1, kMiddle = 2, kBottom = 4 };
    const struct {
        const char* name;
        int32_t removed;
        float first;
        std::vector<int32_t> computed;   // top, middle, bottom
        float second;
    } cases[] = {
        {"nothing", kNothing, 2.0f, {1, 1, 1}, 2.0f},
        {"the next entry", kMiddle, 2.5f, {1, 0, 1}, 2.5f},
        {"its own entry", kTop, 2.0f, {1, 1, 1}, 3.0f},
        {"everything under it", kMiddle | kBottom, 1.0f, {1, 0, 0}, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AnimationMixer<float>& mixer = MakeMixer<float>();
        std::vector<int32_t> computed(3, 0);
        const Ptr<PlaybackController> controllers[] = {MakeController(0.5f, 2), MakeController(0.5f, 1),
                                                       MakeController(1.0f, 0)};
        const auto removeWhatGoes = [&mixer, &controllers, removed = c.removed] {
            for (int32_t i = 0; i < 3; ++i)
                if (removed & (1 << i))
                    mixer.RemoveValues(controllers[i].Get());
        };
        mixer.AddValue(controllers[2].Get(), new CallingValue(4.0f, computed[2], nullptr), nullptr, nullptr);
        mixer.AddValue(controllers[1].Get(), new CallingValue(2.0f, computed[1], nullptr), nullptr, nullptr);
        mixer.AddValue(controllers[0].Get(), new CallingValue(1.0f, computed[0], removeWhatGoes), nullptr, nullptr);
        EXPECT_FLOAT_EQ(Compute(mixer, ComputedValue<float>{}).mValue, c.first);
        EXPECT_EQ(computed, c.computed);
        EXPECT_FLOAT_EQ(Compute(mixer, ComputedValue<float>{}).mValue, c.second);
    }
}

// More active contributions than the inline buffer holds: the records go
// to the scratch heap, and no mix takes engine-heap memory. Without scratch
// memory only as many entries as the inline buffer holds are visited.
TEST_F(MixerWalk, ManyContributionsUseScratchMemoryOnly) {
    std::vector<Entry<String>> texts;
    std::vector<Entry<float>> floats;
    for (int32_t i = 0; i < 20; ++i) {
        texts.push_back({String(i % 2 ? "odd" : "even"), 0.5f, i % 3});
        floats.push_back({float(i), 1.0f, 0});
    }
    AnimationMixer<String>& textMixer = MakeStack(texts);
    AnimationMixer<float>& floatMixer = MakeStack(floats);
    Compute(floatMixer, ComputedValue<float>{});   // sorts
    Compute(textMixer, ComputedValue<String>{});

    const uint64_t before = EngineHeap::GetThreadAllocationCount();
    const ComputedValue<float> average = Compute(floatMixer, ComputedValue<float>{});
    ComputedValue<String> text;
    textMixer.ComputeValue(&text, nullptr, 0.0f, &average.mContribution);
    EXPECT_EQ(EngineHeap::GetThreadAllocationCount(), before);
    EXPECT_FLOAT_EQ(average.mValue, 9.5f);
    // Priority 2 holds i = 2, 5, ..., 17; the last in list order is 17.
    EXPECT_STREQ(text.mValue.c_str(), "odd");

    ASSERT_NE(ThreadTempHeap::Take(), nullptr);
    EXPECT_FLOAT_EQ(Compute(floatMixer, ComputedValue<float>{}).mValue, 3.5f);
    ThreadTempHeap::Release();
}

TEST_F(MixerWalk, ACopyStartsEmpty) {
    AnimationMixer<float>& mixer = MakeStack<float>({{1.0f, 1.0f}, {2.0f, 1.0f}});
    Compute(mixer, ComputedValue<float>{});
    {
        const AnimationMixer<float> copy(mixer);
        EXPECT_EQ(copy.GetValueCount(), 0u);
        EXPECT_EQ(copy.GetActiveList().mpHead, nullptr);
    }
    // The original still holds and computes its entries.
    EXPECT_EQ(mixer.GetValueCount(), 2u);
    EXPECT_FLOAT_EQ(Compute(mixer, ComputedValue<float>{}).mValue, 1.5f);
}

// The output of the reference script (fixtures/mixer_reference.py).
std::string RunReference(const char* mode, int32_t count) {
    const std::string command = std::string("python3 '" MIXING_FIXTURES "/mixer_reference.py' ") + mode + " " +
                                std::to_string(count) + " 20261217";
    FILE* const pipe = popen(command.c_str(), "r");
    if (!pipe)
        return std::string();
    std::string text;
    char buffer[65536];
    for (size_t read; (read = fread(buffer, 1, sizeof(buffer), pipe)) > 0;)
        text.append(buffer, read);
    return pclose(pipe) == 0 ? text : std::string();
}

bool Close(float actual, double expected) {
    return std::fabs(double(actual) - expected) <= 1e-4 * (1.0 + std::fabs(expected));
}

// Components of the reference's three kinds.
template <class T>
struct ReferenceKind;
template <>
struct ReferenceKind<float> {
    static constexpr int32_t kSize = 1;
    static float Make(const double* c) { return float(c[0]); }
    static float Get(const float& v, int32_t) { return v; }
    static float Zero() { return 0.0f; }
};
template <>
struct ReferenceKind<Vector3> {
    static constexpr int32_t kSize = 3;
    static Vector3 Make(const double* c) { return {float(c[0]), float(c[1]), float(c[2])}; }
    static float Get(const Vector3& v, int32_t i) { return i == 0 ? v.x : i == 1 ? v.y : v.z; }
    static Vector3 Zero() { return Vector3::Zero; }
};
template <>
struct ReferenceKind<Quaternion> {
    static constexpr int32_t kSize = 4;
    static Quaternion Make(const double* c) { return {float(c[0]), float(c[1]), float(c[2]), float(c[3])}; }
    static float Get(const Quaternion& v, int32_t i) { return i == 0 ? v.x : i == 1 ? v.y : i == 2 ? v.z : v.w; }
    static Quaternion Zero() { return {0.0f, 0.0f, 0.0f, 0.0f}; }
};

class MixerWalkReference : public MixerWalk {
protected:
    // Reads one stack of the line, computes it and compares; whether it agreed.
    template <class T>
    bool Check(std::istringstream& in, const std::string& line) {
        using Kind = ReferenceKind<T>;
        double incoming = 0.0;
        int32_t count = 0;
        in >> incoming >> count;
        std::vector<Entry<T>> entries(size_t(count), Entry<T>{Kind::Zero()});
        for (Entry<T>& entry : entries) {
            double c[4] = {};
            double contribution = 0.0, mix = 0.0;
            int32_t additive = 0;
            for (int32_t i = 0; i < Kind::kSize; ++i)
                in >> c[i];
            in >> contribution >> entry.priority >> mix >> additive;
            entry.value = Kind::Make(c);
            entry.contribution = float(contribution);
            entry.additiveMix = float(mix);
            entry.bAdditive = additive != 0;
        }
        std::string separator;
        double value[4] = {}, additive[4] = {}, contribution = 0.0, through = 0.0;
        in >> separator;
        for (int32_t i = 0; i < Kind::kSize; ++i)
            in >> value[i];
        in >> contribution >> through;
        for (int32_t i = 0; i < Kind::kSize; ++i)
            in >> additive[i];
        if (!in || separator != "=") {
            ADD_FAILURE() << "unreadable: " << line;
            return false;
        }
        ComputedValue<T> start;
        start.mValue = Kind::Zero();
        const ComputedValue<T> out = Compute(MakeStack(entries), start, float(incoming));
        bool bOk = Close(out.mContribution, contribution) && Close(out.mPassThrough, through);
        for (int32_t i = 0; i < Kind::kSize; ++i)
            bOk = bOk && Close(Kind::Get(out.mValue, i), value[i]) && Close(Kind::Get(out.mAdditiveValue, i), additive[i]);
        if (!bOk) {
            std::ostringstream got;
            for (int32_t i = 0; i < Kind::kSize; ++i)
                got << Kind::Get(out.mValue, i) << ' ';
            got << out.mContribution << ' ' << out.mPassThrough;
            for (int32_t i = 0; i < Kind::kSize; ++i)
                got << ' ' << Kind::Get(out.mAdditiveValue, i);
            ADD_FAILURE() << line << "\ngot " << got.str();
        }
        Release();
        return bOk;
    }
};

TEST_F(MixerWalkReference, AgreesOnRandomStacks) {
    constexpr int32_t kStacks = 10000;
    std::istringstream lines(RunReference("stacks", kStacks));
    int32_t stacks = 0, failures = 0;
    for (std::string line; std::getline(lines, line) && failures < 10; ++stacks) {
        std::istringstream in(line);
        std::string kind;
        in >> kind;
        const bool bOk = kind == "f" ? Check<float>(in, line) : kind == "v" ? Check<Vector3>(in, line)
                                                                             : Check<Quaternion>(in, line);
        failures += bOk ? 0 : 1;
    }
    EXPECT_EQ(stacks, kStacks);
}

TEST(QuaternionSlerp, MatchesTheReference) {
    constexpr int32_t kCases = 2000;
    std::istringstream lines(RunReference("slerp", kCases));
    int32_t cases = 0;
    for (std::string line; std::getline(lines, line); ++cases) {
        std::istringstream in(line);
        float a[4], b[4], t, expected[4];
        for (float& c : a)
            in >> c;
        for (float& c : b)
            in >> c;
        in >> t;
        for (float& c : expected)
            in >> c;
        ASSERT_TRUE(in) << line;
        Quaternion out;
        Quaternion::Slerp(out, {a[0], a[1], a[2], a[3]}, {b[0], b[1], b[2], b[3]}, t);
        EXPECT_TRUE(Near(out, {expected[0], expected[1], expected[2], expected[3]})) << line;
    }
    EXPECT_EQ(cases, kCases);
}

} // namespace
