// The typed mixers made through operation 7 of their types and the
// bookkeeping of their contribution lists under their controllers.

#include "GameEngine/animation/mixing/AnimationMixer.h"
#include "GameEngine/animation/values/ValueMetaOperations.h"
#include "GameEngine/animation/values/templates/SingleValue.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/playback/PlaybackController.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Mixes small lists of values and checks two things: the value and weight that come out, and how a
// list changes as entries are added, sorted, removed or lose their controllers. Here the helpers
// hand out bare pointers while the fixture owns the values and shares the controllers until
// TearDown, by which time the mixers local to a test are gone. The second fixture shares one
// playing controller among all entries and keeps its values as locals. Both install the operations
// before a mixer is made, and drop their controller references before unreferenced controllers are
// destroyed.
class AnimationMixers : public testing::Test {
protected:
    void SetUp() override {
        InstallValueMetaOperations();
        InstallAnimationMixerOperations();
    }
    void TearDown() override {
        // The references go first, because a controller that is still held here would not count as
        // unreferenced in the last step.
        mControllers.clear();
        mValues.clear();
        PlaybackController::DestroyUnreferenced();
    }

    template <class T>
    std::unique_ptr<AnimationMixer<T>> MakeMixer() {
        // The result is taken as the common base and then narrowed to the typed mixer. The second
        // cast is unchecked and relies on the operation having made a mixer of T.
        auto* const mixer = static_cast<AnimationMixerBase*>(
            CreateAnimationMixerForType(GetMetaClassDescription<T>(), nullptr));
        // EXPECT and not ASSERT, since ASSERT cannot be used in a function that returns a value.
        // After a failure the caller receives a null pointer.
        EXPECT_NE(mixer, nullptr);
        return std::unique_ptr<AnimationMixer<T>>(static_cast<AnimationMixer<T>*>(mixer));
    }

    // A playing controller of that contribution (stopped when asked).
    Ptr<PlaybackController> MakeController(float contribution, bool bStopped = false) {
        Ptr<PlaybackController> controller = PlaybackController::Create();
        controller->SetContribution(contribution);
        if (bStopped)
            controller->Stop();
        else
            controller->Play();
        // The fixture's own reference keeps the controller alive when the caller passes the
        // returned one on as a temporary.
        mControllers.push_back(controller);
        return controller;
    }

    // Adds the value under the controller; whether the mixer took it.
    static bool Add(AnimationMixerBase& mixer, const Ptr<PlaybackController>& controller,
                    AnimationValueInterfaceBase* value) {
        // Acceptance is read from the count: with one entry before, a refused value leaves 1 and
        // gives false, and an accepted one makes 2 and gives true.
        const uint32_t before = mixer.GetValueCount();
        mixer.AddValue(controller.Get(), value, nullptr, nullptr);
        return mixer.GetValueCount() == before + 1;
    }

    template <class T>
    AnimationValueInterfaceBase* MakeValue(const T& value) {
        mValues.push_back(std::make_unique<SingleValue<T>>(Symbol("value"), value));
        // Stays valid when the vector grows, because the value has its own allocation and only the
        // owning pointer moves.
        return mValues.back().get();
    }

    std::vector<Ptr<PlaybackController>> mControllers;
    std::vector<std::unique_ptr<AnimationValueInterfaceBase>> mValues;
};

TEST_F(AnimationMixers, OperationSevenMakesAMixerOfTheType) {
    EXPECT_EQ(MakeMixer<float>()->GetValueType(), GetMetaClassDescription<float>());
    EXPECT_EQ(MakeMixer<bool>()->GetValueType(), GetMetaClassDescription<bool>());
    EXPECT_EQ(MakeMixer<String>()->GetValueType(), GetMetaClassDescription<String>());
    EXPECT_EQ(MakeMixer<Transform>()->GetValueType(), GetMetaClassDescription<Transform>());
    // uint32_t has no creation operation, so the answer is null and not a mixer of some default
    // type.
    EXPECT_EQ(CreateAnimationMixerForType(GetMetaClassDescription<uint32_t>(), nullptr), nullptr);
}

// The mixer's result at full incoming weight over a record holding `start`.
template <class T>
ComputedValue<T> Mix(AnimationMixer<T>& mixer, const T& start = T{}) {
    ComputedValue<T> out;
    // The start value shows whether the mixer wrote a result: it is still there afterwards when
    // nothing contributed.
    out.mValue = start;
    const float full = 1.0f;
    mixer.ComputeValue(&out, nullptr, 0.0f, &full);
    return out;
}

// Each row adds (value, controller contribution, stopped) in order; a
// stopped controller and a zero contribution count for nothing.
TEST_F(AnimationMixers, FloatsOfOnePriorityAverage) {
    struct Input {
        float value;
        float contribution;
        bool bStopped;
    };
    // The value is a weighted average and the weight is reported beside it. Two halves give (2 *
    // 0.5 + 6 * 0.5) / (0.5 + 0.5) = 4 with weight 0.5, not 1. A single entry at 0.4 still gives
    // 3, not 1.2. With no contribution the start value 7 stays and the weight is 0.
    const struct {
        const char* name;
        std::vector<Input> inputs;
        float value;
        float weight;
    } cases[] = {
        {"nothing", {}, 7.0f, 0.0f},
        {"one full", {{3.0f, 1.0f, false}}, 3.0f, 1.0f},
        {"one partial", {{3.0f, 0.4f, false}}, 3.0f, 0.4f},
        {"none contributes", {{3.0f, 0.0f, false}, {5.0f, 1.0f, true}}, 7.0f, 0.0f},
        {"two halves", {{2.0f, 0.5f, false}, {6.0f, 0.5f, false}}, 4.0f, 0.5f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<AnimationMixer<float>> mixer = MakeMixer<float>();
        // Stopped and zero-weight entries are accepted too: they join the list and drop out later,
        // when the values are mixed.
        for (const Input& input : c.inputs)
            EXPECT_TRUE(Add(*mixer, MakeController(input.contribution, input.bStopped), MakeValue(input.value)));
        const ComputedValue<float> result = Mix(*mixer, 7.0f);
        EXPECT_FLOAT_EQ(result.mValue, c.value);
        EXPECT_FLOAT_EQ(result.mContribution, c.weight);
        // None of the values is additive, so the additive part must come out as zero.
        EXPECT_EQ(result.mAdditiveValue, 0.0f);
    }
}

TEST_F(AnimationMixers, BoolsAndTextsTakeTheLastOfTheirLayer) {
    const std::unique_ptr<AnimationMixer<bool>> visible = MakeMixer<bool>();
    Add(*visible, MakeController(0.3f), MakeValue(true));
    Add(*visible, MakeController(0.6f), MakeValue(false));
    Add(*visible, MakeController(0.2f), MakeValue(true));
    // The sort meets the newest first: the list ends with the first added.
    const ComputedValue<bool> flag = Mix(*visible);
    // Value and weight come from different entries. The list runs 0.2 true, 0.6 false, 0.3 true,
    // so the last one gives true, while the weight is the largest of the three, 0.6.
    EXPECT_TRUE(flag.mValue);
    EXPECT_FLOAT_EQ(flag.mContribution, 0.6f);

    const std::unique_ptr<AnimationMixer<String>> texture = MakeMixer<String>();
    Add(*texture, MakeController(0.5f), MakeValue(String("sail.d3dtx")));
    Add(*texture, MakeController(0.5f), MakeValue(String("flag.d3dtx")));
    const ComputedValue<String> text = Mix(*texture);
    // The two texts differ, so this shows that the first one added wins; in the bool case the
    // first and the newest were both true.
    EXPECT_STREQ(text.mValue.c_str(), "sail.d3dtx");
    EXPECT_FLOAT_EQ(text.mContribution, 0.5f);
}

TEST_F(AnimationMixers, RefusesNullsAndDropsKilledControllers) {
    const std::unique_ptr<AnimationMixer<float>> mixer = MakeMixer<float>();
    EXPECT_FALSE(Add(*mixer, Ptr<PlaybackController>(), MakeValue(1.0f)));
    EXPECT_FALSE(Add(*mixer, MakeController(1.0f), nullptr));

    // Held by name so that it can be killed after its entry has been added.
    const Ptr<PlaybackController> killed = MakeController(1.0f);
    Add(*mixer, MakeController(0.5f), MakeValue(2.0f));
    Add(*mixer, killed, MakeValue(9.0f));
    killed->Kill();
    // Killing a controller does not touch the mixer's list; the entry stays counted until
    // RemoveKilled takes it out.
    EXPECT_EQ(mixer->GetValueCount(), 2u);
    mixer->RemoveKilled();
    EXPECT_EQ(mixer->GetValueCount(), 1u);
    // The surviving entry alone decides the value: 2, with no share of the killed 9.
    EXPECT_FLOAT_EQ(Mix(*mixer).mValue, 2.0f);
}

// One playing controller serves every entry in this fixture, so a single removal by controller
// clears a whole mixer.
class AnimationValueMixers : public testing::Test {
protected:
    void SetUp() override {
        InstallValueMetaOperations();
        InstallAnimationMixerOperations();
    }
    void TearDown() override {
        // Assigning an empty pointer drops the fixture's reference, without which the controller
        // would survive the next call.
        mController = Ptr<PlaybackController>();
        PlaybackController::DestroyUnreferenced();
    }
    // Made and started while the fixture is constructed, so it is already playing when SetUp and
    // the test body run.
    Ptr<PlaybackController> mController = [] {
        Ptr<PlaybackController> controller = PlaybackController::Create();
        controller->Play();
        return controller;
    }();
};

// Values outlive the mixers they are added to.
TEST_F(AnimationValueMixers, BlendFlagsSortAMixerThatNeedsIt) {
    SingleValue<float> value(Symbol("f"), 1.0f);
    SingleValue<float> nested(Symbol("f"), 2.0f);
    AnimationMixer<float>* const outer = new AnimationMixer<float>();
    const std::unique_ptr<AnimationMixer<float>> keepOuter(outer);
    const std::unique_ptr<AnimationMixer<float>> inner(new AnimationMixer<float>());
    // A fresh mixer has flags 0.
    EXPECT_EQ(outer->GetFlags(), 0u);
    EXPECT_EQ(outer->GetMixer(), outer);

    outer->AddValue(mController.Get(), &value, nullptr, nullptr);
    // Adding a mixer as a value also records the outer one as its parent, the link by which later
    // changes inside are reported upwards.
    outer->AddValue(mController.Get(), inner.get(), nullptr, nullptr);
    EXPECT_EQ(inner->GetParentMixer(), outer);
    EXPECT_TRUE(outer->TestFlags(AnimationValueInterfaceBase::kFlagMixerNeedsSort));
    // AddValue just stores the entries and marks the mixer; none is active until a sort has run.
    EXPECT_EQ(outer->GetActiveCount(), 0u);

    // Asking a mixer for its blend flags sorts it first if it is marked. The answer is 0 because
    // no entry is additive.
    EXPECT_EQ(AnimationValueInterfaceBase::GetBlendFlags(outer), 0u);
    EXPECT_FALSE(outer->TestFlags(AnimationValueInterfaceBase::kFlagMixerNeedsSort));
    EXPECT_FALSE(outer->TestFlags(AnimationValueInterfaceBase::kFlagInactive));
    // An inner mixer never sorted has flags 0 and counts as active; once
    // its own sort finds it empty it waits on the inactive list.
    EXPECT_EQ(outer->GetActiveCount(), 2u);
    // The order matters: the inner sort sets the inactive flag that the outer sort then goes by.
    inner->SortValues();
    EXPECT_TRUE(inner->TestFlags(AnimationValueInterfaceBase::kFlagInactive));
    outer->SortValues();
    EXPECT_EQ(outer->GetActiveCount(), 1u);
    // The total covers active and inactive entries alike, so it stays 2 while the active count
    // falls from 2 to 1.
    EXPECT_EQ(outer->GetValueCount(), 2u);

    // A contribution reaching the inner mixer marks both for sorting.
    inner->AddValue(mController.Get(), &nested, nullptr, nullptr);
    EXPECT_TRUE(outer->TestFlags(AnimationValueInterfaceBase::kFlagMixerNeedsSort));
    AnimationValueInterfaceBase::GetBlendFlags(outer);
    // Only the outer mixer was asked, yet the inner one is active again, so its new entry was
    // taken into account on the way.
    EXPECT_EQ(outer->GetActiveCount(), 2u);

    // Both entries hang on the same controller and go in one call; the second call finds nothing
    // and says so. It also takes the inner mixer out of the outer one before the end of the scope,
    // where the inner is destroyed first.
    EXPECT_TRUE(outer->RemoveValues(mController.Get()));
    EXPECT_FALSE(outer->RemoveValues(mController.Get()));
    EXPECT_EQ(outer->GetValueCount(), 0u);
    // Emptying the list does not settle the inactive flag by itself; the sort triggered here does.
    AnimationValueInterfaceBase::GetBlendFlags(outer);
    EXPECT_TRUE(outer->TestFlags(AnimationValueInterfaceBase::kFlagInactive));

    SingleValue<float> additive(Symbol("f"), 1.0f);
    additive.SetFlagBits(AnimationValueInterfaceBase::kFlagAdditive);
    // A plain value has no list to sort; its additive flag alone makes the answer 1.
    EXPECT_EQ(AnimationValueInterfaceBase::GetBlendFlags(&additive), 1u);
}

} // namespace
