// The mix of resource handles: the last kept contribution of the highest
// layer that kept any gives the handle, the largest layer contribution the
// weight; references stay balanced.

#include "../values/templates/HandleRegistryScope.h"

#include "GameEngine/animation/mixing/HandleMixer.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/properties/PropertySet.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Writes its handle at the weight it is given; counts its computations.
class HandleContribution final : public AnimationValueInterfaceBase {
public:
    explicit HandleContribution(const HandleBase& handle) : mHandle(handle) {}

    MetaClassDescription* GetValueType() const override { return ::GetMetaClassDescription<Handle<PropertySet>>(); }
    // Only the value and the contribution are written, so the additive value and the pass-through
    // stay as the mixer set them up. A null contribution counts as full weight, 1.
    void ComputeValue(void* out, PlaybackController*, float, const float* contribution) override {
        ++mComputed;
        auto& record = *static_cast<ComputedValue<HandleBase>*>(out);
        record.mValue.Assign(mHandle);
        record.mContribution = contribution ? *contribution : 1.0f;
    }

    HandleBase mHandle;
    int mComputed = 0;
};

class HandleMixer : public testing::Test {
protected:
    // The order matters: the mixer holds raw pointers to the values, so it goes first. The
    // controllers can be destroyed only once the Ptrs in mControllers are gone. The test also
    // calls this by hand after each case, so it must work on an already empty fixture.
    void TearDown() override {
        mMixer.reset();
        mValues.clear();
        mControllers.clear();
        PlaybackController::DestroyUnreferenced();
    }

    struct Entry {
        int32_t priority;
        float contribution;
        int handle;   // index into mHandles; -1 the empty handle
    };

    // Adds the entries so that the mixer's active list holds them in the
    // given order: the sort meets the newest entry of a priority first.
    void Build(const std::vector<Entry>& entries) {
        mMixer.reset(new AnimationMixer<Handle<PropertySet>>());
        ASSERT_NE(mMixer, nullptr);
        for (const Entry& entry : entries) {
            Ptr<PlaybackController> controller = PlaybackController::Create();
            controller->SetPriority(entry.priority);
            controller->SetContribution(entry.contribution);
            controller->Play();
            mControllers.push_back(controller);
            mValues.push_back(std::make_unique<HandleContribution>(entry.handle < 0 ? HandleBase()
                                                                                     : HandleBase(mHandles[entry.handle])));
        }
        // Runs from the back, because entries of one priority end up in the reverse of the order
        // they were added. For entries 0 and 1 of equal priority, 1 is added first and 0 last, and
        // the list then reads 0, 1. An empty vector skips the loop.
        for (size_t i = entries.size(); i-- > 0;)
            mMixer->AddValue(mControllers[i].Get(), mValues[i].get(), nullptr, nullptr);
        mMixer->SortValues();
        size_t i = 0;
        // The cases name their entries by list position, so the order is checked here before a
        // result depends on it.
        for (const AnimationMixerValueInfo* info = mMixer->GetActiveList().mpHead; info; info = info->mpNext, ++i) {
            ASSERT_LT(i, mValues.size());
            ASSERT_EQ(info->mpValue, mValues[i].get()) << "list position " << i;
        }
    }

    std::vector<int32_t> RefCounts() const {
        std::vector<int32_t> counts;
        for (const Handle<PropertySet>& handle : mHandles)
            counts.push_back(handle.GetHandleObjectInfo()->GetRefCount());
        return counts;
    }

    HandleRegistryScope mRegistry;
    // Declared after mRegistry, so the handles are created once the registry scope exists and are
    // released before it ends.
    const std::vector<Handle<PropertySet>> mHandles = {Handle<PropertySet>(Symbol("first.prop")),
                                                       Handle<PropertySet>(Symbol("second.prop"))};
    std::unique_ptr<AnimationMixer<Handle<PropertySet>>> mMixer;
    std::vector<Ptr<PlaybackController>> mControllers;
    std::vector<std::unique_ptr<HandleContribution>> mValues;
};

TEST_F(HandleMixer, TheHighestKeptLayerGivesTheHandle) {
    struct Case {
        const char* what;
        std::vector<Entry> entries;   // in list order
        int handle;                   // expected; -1 empty
        float contribution;
        std::vector<int> computed;    // per entry
    };
    // In the first case the weight is 0.9, neither the sum 1.1 nor the 0.2 of the entry that gives
    // the handle. Handle and weight may come from different layers: priority 5 at 0.01 gives
    // first.prop while priority 0 gives the 1.0. An empty handle that is kept still wins, so
    // second.prop at priority -3 adds only its weight.
    const Case cases[] = {
        {"equal priorities: the last kept entry, the largest weight", {{0, 0.9f, 0}, {0, 0.2f, 1}}, 1, 0.9f, {1, 1}},
        {"a weak top layer over a full one", {{5, 0.01f, 0}, {0, 1.0f, 1}}, 0, 1.0f, {1, 1}},
        {"a lone weak layer", {{0, 0.3f, 0}}, 0, 0.3f, {1}},
        {"1e-5 is not kept: the next layer decides", {{5, 0.00001f, 0}, {0, 0.5f, 1}}, 1, 0.5f, {1, 1}},
        {"the last kept entry's empty handle", {{0, 0.5f, 0}, {0, 0.7f, -1}, {-3, 1.0f, 1}}, -1, 1.0f, {1, 1, 1}},
        {"a full layer ends the walk", {{5, 1.0f, 0}, {0, 1.0f, 1}}, 0, 1.0f, {1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Build(c.entries);
        // Counted after Build, so what the fixture itself holds is in the baseline. The inner
        // block then destroys out before the counts are compared.
        const std::vector<int32_t> before = RefCounts();
        {
            ComputedValue<HandleBase> out;
            // Prefilled with second.prop, so the cases that expect first.prop or an empty handle
            // show that the mixer replaced the old value.
            out.mValue.Assign(mHandles[1]);
            mMixer->ComputeValue(&out, nullptr, 0.0f, nullptr);
            if (c.handle < 0)
                EXPECT_TRUE(out.mValue.IsEmpty());
            else
                EXPECT_EQ(out.mValue.GetHandleObjectInfo(), mHandles[c.handle].GetHandleObjectInfo());
            EXPECT_TRUE(out.mAdditiveValue.IsEmpty());
            EXPECT_FLOAT_EQ(out.mContribution, c.contribution);
            EXPECT_FLOAT_EQ(out.mPassThrough, 1.0f);
            // A count of 0 shows that the value was skipped, not computed and then thrown away.
            for (size_t i = 0; i < c.computed.size(); ++i)
                EXPECT_EQ(mValues[i]->mComputed, c.computed[i]) << "entry " << i;
        }
        EXPECT_EQ(RefCounts(), before) << "the mix keeps no reference";
        // The next Build needs empty vectors, since it appends to them and indexes them from 0.
        TearDown();
    }
}

TEST_F(HandleMixer, WithoutActiveContributionsOnlyTheContributionIsWritten) {
    Build({});
    ComputedValue<HandleBase> out;
    // Every field gets a value of its own beforehand, so a write to the wrong one shows. Only the
    // contribution may change, from 0.5 to 0.
    out.mValue.Assign(mHandles[0]);
    out.mAdditiveValue.Assign(mHandles[1]);
    out.mContribution = 0.5f;
    out.mPassThrough = 0.25f;
    mMixer->ComputeValue(&out, nullptr, 0.0f, nullptr);
    EXPECT_EQ(out.mValue.GetHandleObjectInfo(), mHandles[0].GetHandleObjectInfo());
    EXPECT_EQ(out.mAdditiveValue.GetHandleObjectInfo(), mHandles[1].GetHandleObjectInfo());
    EXPECT_EQ(out.mContribution, 0.0f);
    EXPECT_EQ(out.mPassThrough, 0.25f);
}

} // namespace
