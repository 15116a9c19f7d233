// The contribution bookkeeping every mixer shares: the sort by priority,
// the lowest blocking priority, the notices of the controllers, lookups and
// removal, and the entries' ownership of runtime values.

#include "GameEngine/animation/values/AnimationMixerBase.h"
#include "GameEngine/animation/values/templates/SingleValue.h"
#include "GameEngine/playback/PlaybackController.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// The bookkeeping alone: it computes nothing.
class ListMixer final : public AnimationMixerBase {
public:
    MetaClassDescription* GetValueType() const override { return ::GetMetaClassDescription<float>(); }
    void ComputeValue(void*, PlaybackController*, float, const float*) override {}
};

// Counts its destruction, to see who deletes a runtime value.
class CountedValue final : public AnimationValueInterfaceBase {
public:
    explicit CountedValue(int* destroyed) : mpDestroyed(destroyed) {}
    ~CountedValue() override { ++*mpDestroyed; }
    MetaClassDescription* GetValueType() const override { return ::GetMetaClassDescription<float>(); }
    void ComputeValue(void*, PlaybackController*, float, const float*) override {}

private:
    int* mpDestroyed;
};

class AnimationMixerBookkeeping : public testing::Test {
protected:
    void TearDown() override {
        mValues.clear();
        mControllers.clear();
        PlaybackController::DestroyUnreferenced();
    }

    PlaybackController* Controller(int32_t priority, float additiveMix = 1.0f) {
        Ptr<PlaybackController> controller = PlaybackController::Create();
        controller->SetPriority(priority);
        controller->SetAdditiveMix(additiveMix);
        controller->Play();
        mControllers.push_back(controller);
        return controller.Get();
    }

    AnimationValueInterfaceBase* Value(float value, bool bAdditive = false) {
        mValues.push_back(std::make_unique<SingleValue<float>>(Symbol("v"), value));
        if (bAdditive)
            mValues.back()->SetFlagBits(AnimationValueInterfaceBase::kFlagAdditive);
        return mValues.back().get();
    }

    // The values of the active list in order.
    static std::vector<AnimationValueInterfaceBase*> Active(const AnimationMixerBase& mixer) {
        std::vector<AnimationValueInterfaceBase*> values;
        for (const AnimationMixerValueInfo* entry = mixer.GetActiveList().mpHead; entry; entry = entry->mpNext)
            values.push_back(entry->mpValue);
        return values;
    }

    std::vector<Ptr<PlaybackController>> mControllers;
    std::vector<std::unique_ptr<AnimationValueInterfaceBase>> mValues;
};

TEST_F(AnimationMixerBookkeeping, SortOrdersByPriorityAndFindsTheLowestBlockingPriority) {
    ListMixer mixer;
    EXPECT_EQ(mixer.GetFlags(), 0u);
    EXPECT_EQ(mixer.GetLowestBlockingPriority(), AnimationMixerBase::kNoBlockingPriority);
    AnimationValueInterfaceBase* const low = Value(1.0f);
    AnimationValueInterfaceBase* const highFirst = Value(2.0f);
    AnimationValueInterfaceBase* const highSecond = Value(3.0f);
    AnimationValueInterfaceBase* const middleAdditive = Value(4.0f, true);
    PlaybackController* const high = Controller(5);
    mixer.AddValue(Controller(1), low, nullptr, nullptr);
    mixer.AddValue(high, highFirst, nullptr, nullptr);
    mixer.AddValue(high, highSecond, nullptr, nullptr);
    mixer.AddValue(Controller(3), middleAdditive, nullptr, nullptr);
    EXPECT_TRUE(mixer.TestFlags(AnimationValueInterfaceBase::kFlagMixerNeedsSort));
    EXPECT_EQ(mixer.GetActiveCount(), 0u);

    mixer.SortValues();
    EXPECT_FALSE(mixer.TestFlags(AnimationValueInterfaceBase::kFlagMixerNeedsSort));
    // New entries wait at the inactive head, so the sort meets the newest
    // first: equal priorities stand newest first.
    EXPECT_EQ(Active(mixer), (std::vector{highSecond, highFirst, middleAdditive, low}));
    EXPECT_EQ(mixer.GetLowestBlockingPriority(), 3);
    EXPECT_TRUE(mixer.IsAdditive());
    EXPECT_FALSE(mixer.TestFlags(AnimationValueInterfaceBase::kFlagInactive));

    // A second sort keeps the order of equal priorities.
    mixer.SortValues();
    EXPECT_EQ(Active(mixer), (std::vector{highSecond, highFirst, middleAdditive, low}));

    // A controller mixing additively blocks too, from its own priority.
    ListMixer partial;
    partial.AddValue(Controller(7, 0.5f), Value(1.0f), nullptr, nullptr);
    partial.AddValue(Controller(9), Value(2.0f), nullptr, nullptr);
    partial.SortValues();
    EXPECT_EQ(partial.GetLowestBlockingPriority(), 7);
}

TEST_F(AnimationMixerBookkeeping, ControllerNoticesMarkEveryEnclosingMixer) {
    auto* const outer = new ListMixer();
    std::unique_ptr<ListMixer> keepOuter(outer);
    auto* const inner = new ListMixer();
    std::unique_ptr<ListMixer> keepInner(inner);
    PlaybackController* const controller = Controller(0);
    outer->AddValue(controller, inner, nullptr, nullptr);
    inner->AddValue(controller, Value(1.0f), nullptr, nullptr);
    EXPECT_EQ(inner->GetParentMixer(), outer);
    outer->SortValues();
    EXPECT_FALSE(inner->TestFlags(AnimationValueInterfaceBase::kFlagMixerNeedsSort));
    EXPECT_EQ(inner->GetActiveCount(), 1u);

    const auto needsSort = [&] {
        return outer->TestFlags(AnimationValueInterfaceBase::kFlagMixerNeedsSort) &&
               inner->TestFlags(AnimationValueInterfaceBase::kFlagMixerNeedsSort);
    };
    struct Step {
        const char* name;
        void (*change)(PlaybackController&);
        bool bMarks;
    } const steps[] = {
        {"contribution within the active range", [](PlaybackController& c) { c.SetContribution(0.5f); }, false},
        {"contribution to nothing", [](PlaybackController& c) { c.SetContribution(0.0f); }, true},
        {"contribution back", [](PlaybackController& c) { c.SetContribution(1.0f); }, true},
        {"priority", [](PlaybackController& c) { c.SetPriority(4); }, true},
        {"the same priority", [](PlaybackController& c) { c.SetPriority(4); }, false},
        {"stopped", [](PlaybackController& c) { c.Stop(); }, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        outer->SortValues();
        step.change(*controller);
        EXPECT_EQ(needsSort(), step.bMarks);
    }
    // Stopped, the entries wait on the inactive lists; the empty inner
    // mixer is inactive in the outer one.
    outer->SortValues();
    EXPECT_EQ(inner->GetActiveCount(), 0u);
    EXPECT_TRUE(inner->TestFlags(AnimationValueInterfaceBase::kFlagInactive));
    EXPECT_EQ(outer->GetActiveCount(), 0u);
    EXPECT_EQ(outer->GetValueCount(), 1u);

    // Removing the entry lets go of the inner mixer.
    EXPECT_TRUE(outer->RemoveValues(controller));
    EXPECT_EQ(inner->GetParentMixer(), nullptr);
}

// Only a change across a full mix matters: a partial mix is what makes a
// contribution blocking.
TEST_F(AnimationMixerBookkeeping, AdditiveMixNoticesMarkOnlyAcrossAFullMix) {
    ListMixer mixer;
    PlaybackController* const controller = Controller(0);
    mixer.AddValue(controller, Value(1.0f), nullptr, nullptr);
    const struct {
        float before, after;
        bool bMarks;
    } cases[] = {{1.0f, 0.7f, true}, {0.7f, 0.3f, false}, {0.3f, 1.0f, true}, {1.0f, 1.0f, false}, {1.5f, 1.0f, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.before << " -> " << c.after);
        mixer.SortValues();
        AnimationMixerValueInfo* const entry = mixer.GetActiveList().mpHead;
        ASSERT_NE(entry, nullptr);
        entry->OnAdditiveMixChanged(controller, c.before, c.after);
        EXPECT_EQ(mixer.TestFlags(AnimationValueInterfaceBase::kFlagMixerNeedsSort), c.bMarks);
    }
}

// Equal priorities keep the order of their first sort; a higher one goes
// in front of both.
TEST_F(AnimationMixerBookkeeping, AHigherPriorityGoesBeforeEqualOnesThatKeepTheirOrder) {
    ListMixer mixer;
    AnimationValueInterfaceBase* const first = Value(1.0f);
    AnimationValueInterfaceBase* const second = Value(2.0f);
    mixer.AddValue(Controller(2), first, nullptr, nullptr);
    mixer.AddValue(Controller(2), second, nullptr, nullptr);
    mixer.SortValues();
    const std::vector<AnimationValueInterfaceBase*> sorted = Active(mixer);
    ASSERT_EQ(sorted.size(), 2u);
    AnimationValueInterfaceBase* const high = Value(3.0f);
    mixer.AddValue(Controller(3), high, nullptr, nullptr);
    mixer.SortValues();
    EXPECT_EQ(Active(mixer), (std::vector{high, sorted[0], sorted[1]}));
}

TEST_F(AnimationMixerBookkeeping, LookupRemovalAndOwnership) {
    ListMixer mixer;
    PlaybackController* const a = Controller(0);
    PlaybackController* const b = Controller(0);
    AnimationValueInterfaceBase* const plain = Value(1.0f);
    AnimationValueInterfaceBase* const additive = Value(2.0f, true);
    int destroyed = 0;
    auto* const runtime = new CountedValue(&destroyed);
    runtime->SetFlagBits(AnimationValueInterfaceBase::kFlagRuntime);
    mixer.AddValue(a, plain, nullptr, nullptr);
    mixer.AddValue(a, additive, nullptr, nullptr);
    mixer.AddValue(b, runtime, nullptr, nullptr);

    // Found on the inactive list before any sort, by controller and flag.
    ASSERT_NE(mixer.FindContribution(a, true), nullptr);
    EXPECT_EQ(mixer.FindContribution(a, true)->mpValue, additive);
    EXPECT_EQ(mixer.FindContribution(a, false)->mpValue, plain);
    EXPECT_EQ(mixer.FindContribution(b, true), nullptr);

    // Removing inactive entries leaves the sort flag as it was.
    mixer.SortValues();
    b->Stop();
    mixer.SortValues();
    EXPECT_TRUE(mixer.RemoveValues(b));
    EXPECT_FALSE(mixer.TestFlags(AnimationValueInterfaceBase::kFlagMixerNeedsSort));
    // The entry deleted the runtime value it held.
    EXPECT_EQ(destroyed, 1);
    EXPECT_FALSE(mixer.RemoveValues(b));

    // Removing an active entry marks the mixer.
    EXPECT_TRUE(mixer.RemoveValues(a));
    EXPECT_TRUE(mixer.TestFlags(AnimationValueInterfaceBase::kFlagMixerNeedsSort));
    EXPECT_EQ(mixer.GetValueCount(), 0u);
}

// A nested mixer leaves the holder that lets it go (or any, when none is
// named) and is deleted only when it is a runtime value.
TEST_F(AnimationMixerBookkeeping, ReleasedValuesLeaveTheirHolder) {
    PlaybackController* const controller = Controller(0);
    ListMixer other;
    const struct {
        const char* what;
        bool bHolderIsOwner, bNamed;
        bool bKeepsParent;
    } cases[] = {
        {"released by its parent", true, true, false},
        {"released by another holder", false, true, true},
        {"released by no named holder", true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ListMixer parent;
        ListMixer child;
        parent.AddValue(controller, &child, nullptr, nullptr);
        ASSERT_EQ(child.GetParentMixer(), &parent);
        AnimationMixerBase::ReleaseContributionValue(&child, c.bNamed ? (c.bHolderIsOwner ? &parent : &other) : nullptr);
        EXPECT_EQ(child.GetParentMixer() == &parent, c.bKeepsParent);
        parent.RemoveValues(controller);
    }
    int destroyed = 0;
    auto* const runtime = new CountedValue(&destroyed);
    runtime->SetFlagBits(AnimationValueInterfaceBase::kFlagRuntime);
    AnimationMixerBase::ReleaseContributionValue(runtime);
    EXPECT_EQ(destroyed, 1);
    CountedValue kept(&destroyed);
    AnimationMixerBase::ReleaseContributionValue(&kept);
    EXPECT_EQ(destroyed, 1);
    AnimationMixerBase::ReleaseContributionValue(nullptr);
}

TEST_F(AnimationMixerBookkeeping, ACopyStartsWithEmptyListsAndEntriesGoWithTheirMixer) {
    int destroyed = 0;
    {
        ListMixer mixer;
        mixer.SetName(Symbol("jaw"));
        mixer.SetFlagBits(AnimationMixerBase::kFlagSkipPaused);
        auto* const runtime = new CountedValue(&destroyed);
        runtime->SetFlagBits(AnimationValueInterfaceBase::kFlagRuntime);
        mixer.AddValue(Controller(2), runtime, nullptr, nullptr);
        mixer.SortValues();

        const ListMixer copy(mixer);
        EXPECT_EQ(copy.GetName(), Symbol("jaw"));
        EXPECT_TRUE(copy.TestFlags(AnimationMixerBase::kFlagSkipPaused));
        EXPECT_EQ(copy.GetValueCount(), 0u);
    }
    // Released once, by the mixer that held it.
    EXPECT_EQ(destroyed, 1);
}

} // namespace
