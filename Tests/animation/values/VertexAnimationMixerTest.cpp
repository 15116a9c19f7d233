/*
 * Mixes fixed vertex arrays through AnimationMixer and checks the blended array, the additive sum
 * and the two weights that come out. Each test describes its inputs as Contribution records; Mix
 * turns every record into a controller and a FixedVertexValue and adds the pair to one mixer.
 * ComputeValue on the mixer then asks the values for their arrays, weighed by their controllers.
 * Besides the numbers, the tests watch who owns each array, which values are evaluated at all, and
 * whether repeated mixes reuse memory. Scratch memory comes from a heap that the fixture sets up
 * before each test.
 */
#include "GameEngine/animation/values/VertexAnimationMixer.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/ThreadTempHeap.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/playback/PlaybackController.h"

#include "VertexSampleTestSupport.h"

#include "../../support/ScratchHeapTest.h"
#include "../../support/SystemAllocations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace VertexSampleTest;

// A value that computes one fixed array (into the additive part when it is
// additive) and the additive mix it is given; counts its evaluations.
template <class S>
class FixedVertexValue final : public AnimationValueInterfaceBase {
public:
    FixedVertexValue(const Verts& floats, bool bAdditive, float additiveMix = 1.0f)
        : mSample(SampleOf<S>(floats)), mPassThrough(additiveMix) {
        if (bAdditive)
            SetFlagBits(kFlagAdditive);
    }

    MetaClassDescription* GetValueType() const override { return ::GetMetaClassDescription<S>(); }
    // `out` must point to a ComputedValue<S>, as the cast is unchecked, and a null contribution
    // counts as full weight. The pass-through factor is written after the array is stored, so the
    // fixed one stands whatever the storing left there.
    void ComputeValue(void* out, PlaybackController*, float, const float* contribution) override {
        auto& result = *static_cast<ComputedValue<S>*>(out);
        StoreVertexResult(result, IsAdditive(), mSample, contribution ? *contribution : 1.0f);
        result.mPassThrough = mPassThrough;
        ++mCalls;
    }

    S mSample;
    float mPassThrough;
    // Lets a test see whether the mixer evaluated this value or skipped it.
    int mCalls = 0;
};

// The tests fill this by position, so the order of the fields matters: {tens, 3, 1.0f, false,
// 0.5f, 0.5f} sets the value's own pass-through and then the controller's additive mix. A new
// field belongs at the end, or existing rows may silently change meaning.
struct Contribution {
    Verts mVerts;
    int32_t mPriority = 0;
    float mContribution = 1.0f;
    bool bAdditive = false;
    float mPassThrough = 1.0f;
    float mAdditiveMix = 1.0f;   // the controller's
    bool bPlaying = true;
};

// A mixer over values of fixed arrays, each under a playing controller of
// its own.
template <class S>
struct Mix {
    // Records are added in order, so mValues[i] and mControllers[i] belong to contributions[i];
    // the tests index them that way.
    explicit Mix(const std::vector<Contribution>& contributions) {
        for (const Contribution& c : contributions) {
            Ptr<PlaybackController> controller = PlaybackController::Create();
            if (c.bPlaying)
                controller->Play();
            controller->SetPriority(c.mPriority);
            controller->SetAdditiveMix(c.mAdditiveMix);
            controller->SetContribution(c.mContribution);
            // Each value lives in its own allocation because the mixer is given its raw address,
            // which must not move when the vector grows.
            mValues.push_back(std::make_unique<FixedVertexValue<S>>(c.mVerts, c.bAdditive, c.mPassThrough));
            mMixer.AddValue(controller.Get(), mValues.back().get(), nullptr, nullptr);
            mControllers.push_back(controller);
        }
    }
    ComputedValue<S> Compute(float weight = 1.0f) {
        ComputedValue<S> result;
        mMixer.ComputeValue(&result, nullptr, 0.0f, &weight);
        return result;
    }

    // The order of these members matters on destruction: they go in reverse, so the mixer ends
    // before the values and controllers it was given.
    std::vector<Ptr<PlaybackController>> mControllers;
    std::vector<std::unique_ptr<FixedVertexValue<S>>> mValues;
    AnimationMixer<S> mMixer;
};

class VertexAnimationMixerTest : public ScratchHeapTest {
protected:
    void SetUp() override {
        ScratchHeapTest::SetUp();
        UseScratchHeap(256 * 1024);
    }
};

// Different data pointers and a reference count of 1 on both sides show a real copy. If the result
// shared the source array, writing the next mix into it would change the value's own sample.
TEST_F(VertexAnimationMixerTest, OneFullContributionIsCopiedIntoTheResultsOwnArray) {
    Mix<K3PositionSample> mix({{{1, 2, 3, 4, 5, 6}}});
    ComputedValue<K3PositionSample> result;
    const float weight = 1.0f;
    mix.mMixer.ComputeValue(&result, nullptr, 0.0f, &weight);
    ExpectVerts({1, 2, 3, 4, 5, 6}, FloatsOf(result.mValue));
    EXPECT_NE(result.mValue.GetData(), mix.mValues[0]->mSample.GetData());
    EXPECT_EQ(result.mValue.GetRefCount(), 1);
    EXPECT_EQ(result.mValue.GetData()->GetAllocator(), K3HeapAllocator::Get());
    EXPECT_EQ(mix.mValues[0]->mSample.GetRefCount(), 1);
    EXPECT_EQ(result.mContribution, 1.0f);
    EXPECT_EQ(result.mPassThrough, 1.0f);

    // The array the result holds is used again, and the scratch heap is back
    // where it was.
    const K3VertexSampleDataBase* const held = result.mValue.GetData();
    // The mark is taken before the second mix, so the equal mark afterwards shows that the mix
    // gave back all the scratch memory it took.
    const uint32_t mark = ThreadTempHeap::GetMark();
    // Changing the source makes the second mix visible: the 7 must arrive in the same array the
    // result held before.
    mix.mValues[0]->mSample.GetData()->GetFloats()[0] = 7.0f;
    mix.mMixer.ComputeValue(&result, nullptr, 0.0f, &weight);
    EXPECT_EQ(result.mValue.GetData(), held);
    ExpectVerts({7, 2, 3, 4, 5, 6}, FloatsOf(result.mValue));
    EXPECT_EQ(ThreadTempHeap::GetMark(), mark);
}

TEST_F(VertexAnimationMixerTest, LayersBlendByPriorityAndContribution) {
    const Verts zeros = {0, 0, 0, 0, 0, 0};
    const Verts tens = {10, 10, 10, 10, 10, 10};
    const Verts mixed = {0, 2, 4, 6, 8, 10};
    // The expected numbers fit an upper layer taking a share equal to its contribution over the
    // larger of the two, with that larger one reported. A quarter over a half gives 0.25 / 0.5 =
    // 0.5, so the second float is 0.5 x 10 + 0.5 x 2 = 6 and the contribution is 0.5. Within one
    // layer the arrays are averaged by weight, and two halves report 0.5, not 1.
    const struct {
        const char* name;
        std::vector<Contribution> contributions;
        Verts expected;
        float contribution;
    } cases[] = {
        {"half over a full lower layer", {{tens, 2, 0.5f}, {zeros, 1, 1.0f}}, {5, 5, 5, 5, 5, 5}, 1.0f},
        {"a full higher layer hides the lower", {{zeros, 1, 1.0f}, {tens, 2, 1.0f}}, tens, 1.0f},
        {"one layer of two halves", {{tens, 1, 0.5f}, {mixed, 1, 0.5f}}, {5, 6, 7, 8, 9, 10}, 0.5f},
        {"a quarter over a half", {{tens, 5, 0.25f}, {mixed, 0, 0.5f}}, {5, 6, 7, 8, 9, 10}, 0.5f},
        {"a dropped contribution", {{tens, 1, 0.000005f}, {mixed, 1, 1.0f}}, mixed, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Mix<K3PositionSample> mix(c.contributions);
        const ComputedValue<K3PositionSample> result = mix.Compute();
        ExpectVerts(c.expected, FloatsOf(result.mValue));
        EXPECT_FLOAT_EQ(result.mContribution, c.contribution);
    }

    // Below the blocking priority a full layer ends the walk.
    Mix<K3PositionSample> hidden({{tens, 2, 1.0f}, {zeros, 1, 1.0f}});
    hidden.Compute();
    // The lower value is not merely outweighed but never computed, which saves its work.
    EXPECT_EQ(hidden.mValues[0]->mCalls, 1);
    EXPECT_EQ(hidden.mValues[1]->mCalls, 0);

    // The mixer's own weight scales every contribution.
    Mix<K3PositionSample> scaled({{tens, 1, 1.0f}});
    EXPECT_FLOAT_EQ(scaled.Compute(0.5f).mContribution, 0.5f);
}

TEST_F(VertexAnimationMixerTest, NormalsAreRenormalisedAndPositionsAreNot) {
    const std::vector<Contribution> halves = {{{1, 0, 0}, 1, 0.5f}, {{0, 1, 0}, 1, 0.5f}};
    Mix<K3NormalSample> normals(halves);
    // The average of the two normals is (0.5, 0.5, 0) with length 0.7071; dividing by that length
    // gives 0.7071 in x and y. Positions must keep the plain average, since their length carries
    // meaning.
    const float h = std::sqrt(0.5f);
    ExpectVerts({h, h, 0}, FloatsOf(normals.Compute().mValue), 1e-6f);
    Mix<K3PositionSample> positions(halves);
    ExpectVerts({0.5f, 0.5f, 0}, FloatsOf(positions.Compute().mValue));
}

TEST_F(VertexAnimationMixerTest, AdditiveArraysAddUpWithTheRemainingWeight) {
    // Alone, a full-weight additive array is shared, not summed.
    Mix<K3PositionSample> alone({{{1, 1, 1}, 3, 1.0f, true}, {{2, 2, 2}, 1, 1.0f}});
    ComputedValue<K3PositionSample> result = alone.Compute();
    ExpectVerts({2, 2, 2}, FloatsOf(result.mValue));
    // The same data pointer means no array was made for the sum. The additive layer also does not
    // hide the one below it, which is still evaluated once.
    EXPECT_EQ(result.mAdditiveValue.GetData(), alone.mValues[0]->mSample.GetData());
    EXPECT_EQ(result.mContribution, 1.0f);
    EXPECT_EQ(result.mPassThrough, 1.0f);
    EXPECT_EQ(alone.mValues[1]->mCalls, 1);

    // A higher layer with additive mix 0.5 leaves R = 0.5 for the lower ones:
    // their additive arrays count half, and the factor is F R = 0.5.
    Mix<K3PositionSample> weighed({{{10, 10, 10}, 3, 1.0f, false, 0.5f},
                                   {{2, 4, 6}, 1, 1.0f, true},
                                   {{2, 2, 2}, 1, 1.0f, true}});
    // The result still shares the first mixer's additive array here, so the new sum needs an array
    // of its own. It comes to 0.5 x (2, 4, 6) + 0.5 x (2, 2, 2) = (2, 3, 4).
    result = weighed.Compute();
    ExpectVerts({10, 10, 10}, FloatsOf(result.mValue));
    ExpectVerts({2, 3, 4}, FloatsOf(result.mAdditiveValue));
    EXPECT_EQ(result.mAdditiveValue.GetData()->GetAllocator(), K3HeapAllocator::Get());
    EXPECT_FLOAT_EQ(result.mPassThrough, 0.5f);
    EXPECT_EQ(result.mContribution, 1.0f);
}

// The controllers decide how much of each array counts: their contribution
// only while they play, and their additive mix scales what an upper layer
// lets through to the additive arrays below it.
TEST_F(VertexAnimationMixerTest, ControllersWeighAndLetThroughTheirArrays) {
    const Verts tens = {10, 10, 10};
    // The two lower additive arrays add up to (4, 6, 8), and each row scales that by what the top
    // layer lets through. A mix of 0.5 leaves 0.5; a factor of 0.5 and a mix of 0.5 leave 0.25; a
    // mix of 0.5 at contribution 0.5 leaves 1 - 0.5 x (1 - 0.5) = 0.75, hence (3, 4.5, 6). A
    // stopped controller leaves 1.
    const struct {
        const char* name;
        std::vector<Contribution> contributions;
        Verts value;
        Verts additive;   // empty: none
        float contribution;
        float passThrough;
    } cases[] = {
        {"a controller mixing additively at half lets half through",
         {{tens, 3, 1.0f, false, 1.0f, 0.5f}, {{2, 4, 6}, 1, 1.0f, true}, {{2, 2, 2}, 1, 1.0f, true}},
         tens, {2, 3, 4}, 1.0f, 0.5f},
        {"the value's factor and the controller's mix multiply",
         {{tens, 3, 1.0f, false, 0.5f, 0.5f}, {{2, 4, 6}, 1, 1.0f, true}, {{2, 2, 2}, 1, 1.0f, true}},
         tens, {1, 1.5f, 2}, 1.0f, 0.25f},
        {"the mix counts by the controller's contribution",
         {{tens, 3, 0.5f, false, 1.0f, 0.5f}, {{2, 4, 6}, 1, 1.0f, true}, {{2, 2, 2}, 1, 1.0f, true}},
         tens, {3, 4.5f, 6}, 0.5f, 0.75f},
        {"a controller that does not play gives nothing",
         {{tens, 3, 1.0f, false, 1.0f, 1.0f, false}, {{2, 4, 6}, 1, 1.0f}}, {2, 4, 6}, {}, 1.0f, 1.0f},
        {"nor does its additive mix",
         {{tens, 3, 1.0f, false, 1.0f, 0.5f, false}, {{2, 4, 6}, 1, 1.0f, true}}, {}, {2, 4, 6}, 0.0f, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Mix<K3PositionSample> mix(c.contributions);
        const ComputedValue<K3PositionSample> result = mix.Compute();
        if (!c.value.empty())
            ExpectVerts(c.value, FloatsOf(result.mValue));
        // An empty additive list demands that there is no additive array, while an empty value
        // list above only skips the check of the ordinary one.
        if (c.additive.empty())
            EXPECT_FALSE(result.mAdditiveValue.HasData());
        else
            ExpectVerts(c.additive, FloatsOf(result.mAdditiveValue));
        EXPECT_FLOAT_EQ(result.mContribution, c.contribution);
        EXPECT_FLOAT_EQ(result.mPassThrough, c.passThrough);
    }
}

// Once the result holds its array, a mix takes no memory from the system
// or the engine heap, with few contributions or more than fit in the call.
TEST_F(VertexAnimationMixerTest, RepeatedMixesTakeNoHeapMemory) {
    if (!SystemAllocations::IsCounting())
        GTEST_SKIP() << "system allocations are counted in sanitized builds only";
    for (const int32_t count : {3, 12}) {
        SCOPED_TRACE(count);
        std::vector<Contribution> contributions;
        // The priorities repeat every four, so 3 contributions make three layers of one and 12
        // make four layers of three.
        for (int32_t i = 0; i < count; ++i)
            contributions.push_back({{float(i), 1, 2, 3, 4, 5}, i % 4, 0.5f});
        Mix<K3NormalSample> mix(contributions);
        ComputedValue<K3NormalSample> result;
        const float weight = 1.0f;
        // This first mix gives the result its array, so the counters are read only after it.
        mix.mMixer.ComputeValue(&result, nullptr, 0.0f, &weight);
        const uint64_t system = SystemAllocations::TakenOnThisThread();
        const uint64_t engine = EngineHeap::GetThreadAllocationCount();
        mix.mMixer.ComputeValue(&result, nullptr, 0.0f, &weight);
        EXPECT_EQ(SystemAllocations::TakenOnThisThread(), system);
        EXPECT_EQ(EngineHeap::GetThreadAllocationCount(), engine);
        EXPECT_FLOAT_EQ(result.mContribution, 0.5f);
    }
}

TEST_F(VertexAnimationMixerTest, WithoutActiveContributionsNothingCounts) {
    Mix<K3PositionSample> none({});
    ComputedValue<K3PositionSample> result;
    // Starts from a nonzero contribution, so the 0 below must have been written by the mixer.
    result.mContribution = 0.5f;
    const float weight = 1.0f;
    none.mMixer.ComputeValue(&result, nullptr, 0.0f, &weight);
    EXPECT_EQ(result.mContribution, 0.0f);

    // Paused controllers are skipped when the mixer asks for it.
    Mix<K3PositionSample> paused({{{1, 1, 1}, 0, 1.0f}});
    paused.mControllers[0]->Pause();
    EXPECT_EQ(paused.Compute().mContribution, 1.0f);
    paused.mMixer.SetFlagBits(AnimationMixer<K3PositionSample>::kFlagSkipPaused);
    EXPECT_EQ(paused.Compute().mContribution, 0.0f);
    // The flag is cleared after stopping, so the final 0 comes from the stopped controller and not
    // from skipping paused ones.
    paused.mControllers[0]->Stop();
    paused.mMixer.ClearFlagBits(AnimationMixer<K3PositionSample>::kFlagSkipPaused);
    EXPECT_EQ(paused.Compute().mContribution, 0.0f);
}

TEST_F(VertexAnimationMixerTest, SampleTypesMakeTheirMixers) {
    MetaClassDescription* const position = GetMetaClassDescription<K3PositionSample>();
    MetaClassDescription* const normal = GetMetaClassDescription<K3NormalSample>();
    for (MetaClassDescription* const type : {position, normal}) {
        // The caller owns the mixer made here and deletes it below.
        auto* const mixer = static_cast<AnimationMixerBase*>(CreateAnimationMixerForType(type, nullptr));
        ASSERT_NE(mixer, nullptr);
        EXPECT_EQ(mixer->GetValueType(), type);
        EXPECT_EQ(mixer->GetMixer(), mixer);
        delete mixer;
        // Any address will do: a mixer is made only when the second argument is null.
        int argument = 0;
        EXPECT_EQ(CreateAnimationMixerForType(type, &argument), nullptr);
    }
    // The hash must match this exact spelling of the nested template name, so renaming a sample or
    // allocator type would change it.
    EXPECT_EQ(GetMetaClassDescription<AnimationMixer<K3NormalSample>>()->mHash,
              Symbol("AnimationMixer<K3VertexBufferSample<K3NormalSampleData,K3HeapAllocator>>"));
}

} // namespace
