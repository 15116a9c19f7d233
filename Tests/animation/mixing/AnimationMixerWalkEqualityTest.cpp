// The mixer walk against the general walk as it was before its lower-range
// loop, its lone-layer merge into the output, its lone entry computed into
// the output, its records made fresh in value and contribution only, its
// records kept in the call for short lists (each in a slot of its own, the
// kept ones closed up and summed afterwards) and its output written without
// being read: random stacks of contributions, priorities, blocking entries,
// paused roots, derivatives and mirrored controllers, values that write only
// part of their record or more than the usual parts, and values that change
// a priority or add an entry to their mixer in the middle of a walk. Lists
// at and around the size the call holds come up often. Every field of every
// record must match bit for bit.

#include "GameEngine/animation/mixing/AnimationMixer.h"
#include "GameEngine/animation/mixing/AnimationMixerWalk.h"
#include "GameEngine/animation/values/AnimationSettings.h"
#include "GameEngine/core/ThreadTempHeap.h"
#include "GameEngine/playback/PlaybackController.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace {

// The general walk, kept as the reference: every entry through one loop,
// every layer through a layer record.
template <class T, class Rules = AnimationMixerRules<T>>
void ReferenceMixerWalk(AnimationMixerBase& mixer, ComputedValue<T>& out, const float* contribution) {
    using namespace AnimationMixerLimits;
    using Records = AnimationMixerWalkDetail::RecordArray<T>;
    constexpr bool kTransform = std::is_same_v<T, Transform>;

    const AnimationWalkScope walk;
    if (mixer.TestFlags(AnimationValueInterfaceBase::kFlagMixerNeedsSort))
        mixer.SortValues();
    const AnimationMixerValueList& active = mixer.GetActiveList();
    if (active.mCount == 0) {
        if constexpr (kTransform) {
            out.mPosContribution = 0.0f;
            out.mRotContribution = 0.0f;
        } else {
            out.mContribution = 0.0f;
        }
        return;
    }

    const float incoming = contribution ? *contribution : 1.0f;
    std::optional<TempHeapScope> scope;
    if (active.mCount > AnimationMixerWalkDetail::kInlineRecords)
        scope.emplace();
    Records entries(active.mCount, scope);
    Records layers(active.mCount, scope);
    int32_t budget = std::min(entries.GetCapacity(), layers.GetCapacity());

    const int32_t lowestBlocking = mixer.GetLowestBlockingPriority();
    const bool bSkipPaused = mixer.TestFlags(AnimationMixerBase::kFlagSkipPaused);
    const bool bMirrorSwitch = kTransform && AnimationSettings::IsMirrorNonSkeletalAnimations();
    int32_t priority = active.mpHead->mpController->GetPriority();
    bool bUpper = priority >= lowestBlocking;
    float sum = 0.0f, sumRotation = 0.0f;     // sumRotation: Transform only
    float cmax = 0.0f, cmaxRotation = 0.0f;
    float remaining = 1.0f, passThrough = 1.0f;
    int32_t kept = 0, layerCount = 0;
    T accumulator = Rules::AdditiveIdentity();

    // Combines the kept entries into the next layer record; whether that
    // layer covers everything under it.
    auto combineLayer = [&]() -> bool {
        typename Records::Record& layer = layers.Fresh(layerCount++);
        bool bFull;
        if constexpr (kTransform) {
            Rules::CombineLayerEntries(entries.GetRecords(), kept, layer, sum, sumRotation);
            cmax = std::max(cmax, layer.mPosContribution);
            cmaxRotation = std::max(cmaxRotation, layer.mRotContribution);
            bFull = cmax > kFullLayer && cmaxRotation > kFullLayer;
        } else {
            const float layerContribution = Rules::CombineLayerEntries(entries.GetRecords(), kept, layer, sum);
            cmax = std::max(cmax, layerContribution);
            bFull = layerContribution > kFullLayer;
        }
        entries.Clear();
        return bFull && (!bUpper || remaining < kKeep);
    };

    bool bStopped = false;
    for (const AnimationMixerValueInfo* entry = active.mpHead; entry && budget > 0; entry = entry->mpNext) {
        if (entry->mbReleased)
            continue;
        PlaybackController* const controller = entry->mpController.Get();
        if (controller->GetPriority() != priority) {
            if (bUpper) {
                remaining = passThrough * remaining;
                passThrough = 1.0f;
            }
            if (kept >= 1 && combineLayer()) {
                bStopped = true;
                break;
            }
            priority = controller->GetPriority();
            sum = sumRotation = 0.0f;
            kept = 0;
            if (bUpper && priority < lowestBlocking)
                bUpper = false;
        }

        float weight = entry->GetScale();
        weight = weight * GetWeightContribution(*controller);
        weight = weight * incoming;
        if (bSkipPaused && IsRootPaused(controller))
            continue;
        --budget;

        typename Records::Record& record = entries.Fresh(kept);
        const float time = controller->GetSynchronisedTime();
        if constexpr (kTransform) {
            const bool bDerivative = !bUpper && (controller->GetFlags() & PlaybackController::kFlagAbsoluteNodeDelta) != 0 &&
                                     entry->mpValue->GetName() == AnimationMixerWalkDetail::AbsoluteNodeName();
            if (bDerivative)
                entry->mpValue->ComputeDerivative(&record, controller, time, &weight);
            else
                entry->mpValue->ComputeValue(&record, controller, time, &weight);
            if (!bUpper && bMirrorSwitch && controller->IsMirrored()) {
                AnimationMixerWalkDetail::MirrorAcrossX(record.mValue);
                AnimationMixerWalkDetail::MirrorAcrossX(record.mAdditiveValue);
            }
            if (!bUpper || record.mPosContribution > kKeep || record.mRotContribution > kKeep) {
                sum += record.mPosContribution;
                sumRotation += record.mRotContribution;
                ++kept;
            }
        } else {
            entry->mpValue->ComputeValue(&record, controller, time, &weight);
            if (record.mContribution > kKeep) {
                sum += record.mContribution;
                ++kept;
            }
        }

        if (bUpper) {
            passThrough = std::min(passThrough, (record.mPassThrough * controller->GetAdditiveMix() - 1.0f) * weight + 1.0f);
            if constexpr (Rules::kAdditive)
                if (remaining > kKeep)
                    Rules::Accumulate(accumulator, record.mAdditiveValue, remaining);
        }
    }

    if (!bStopped && kept >= 1 && (kTransform || sum > 0.0f))
        combineLayer();

    if constexpr (kTransform) {
        if (layerCount >= 1)
            Rules::CombineLayers(out, layers.GetRecords(), layerCount, cmax, cmaxRotation);
        out.mPosContribution = cmax;
        out.mRotContribution = cmaxRotation;
    } else {
        if (layerCount >= 1 && cmax > 0.0f)
            Rules::CombineLayers(out, layers.GetRecords(), layerCount, cmax);
        out.mContribution = cmax;
    }
    out.mPassThrough = passThrough * remaining;
    out.mAdditiveValue = accumulator;
}

// How a value fills its record.
enum class Writes { kUsual, kContributionOnly, kEveryPart };

// A value that writes a fixed result; its derivative is another. When
// given, a controller takes another priority while the value computes, and
// an entry joins the mixer (sorted in at once) the first time it computes.
template <class T>
class RandomValue final : public AnimationValueInterfaceBase {
public:
    RandomValue(Symbol name, const T& value, const T& derivative, bool bAdditive, Writes writes)
        : AnimationValueInterfaceBase(name), mValue(value), mDerivative(derivative), mWrites(writes) {
        if (bAdditive)
            SetFlagBits(kFlagAdditive);
    }
    MetaClassDescription* GetValueType() const override { return ::GetMetaClassDescription<T>(); }
    void ComputeValue(void* out, PlaybackController*, float, const float* contribution) override {
        if (mpReprioritised)
            mpReprioritised->SetPriority(mNewPriority);
        if (mpJoiningMixer) {
            AnimationMixerBase* const mixer = mpJoiningMixer;
            mpJoiningMixer = nullptr;
            mixer->AddValue(mpJoiningController, mpJoiningValue, nullptr, nullptr);
            mixer->SortValues();
        }
        Write(*static_cast<ComputedValue<T>*>(out), mValue, contribution);
    }
    void ComputeDerivative(void* out, PlaybackController*, float, const float* contribution) override {
        Write(*static_cast<ComputedValue<T>*>(out), mDerivative, contribution);
    }

    T mValue;
    T mDerivative;
    Writes mWrites;
    PlaybackController* mpReprioritised = nullptr;
    int32_t mNewPriority = 0;
    AnimationMixerBase* mpJoiningMixer = nullptr;
    PlaybackController* mpJoiningController = nullptr;
    AnimationValueInterfaceBase* mpJoiningValue = nullptr;

private:
    void Write(ComputedValue<T>& record, const T& result, const float* contribution) const {
        const float weight = contribution ? *contribution : 1.0f;
        if (mWrites == Writes::kContributionOnly) {
            if constexpr (std::is_same_v<T, Transform>) {
                record.mPosContribution = weight;
                record.mRotContribution = weight * 0.5f;
            } else {
                record.mContribution = weight;
            }
            return;
        }
        WriteComputedResult(record, result, IsAdditive(), contribution);
        if (mWrites == Writes::kEveryPart) {
            record.mAdditiveValue = mDerivative;
            record.mPassThrough = 0.375f;
        }
    }
};

// One contribution of a random stack.
struct EntryPlan {
    float contribution, scale, controllerContribution, additiveMix;
    int32_t priority;
    bool bAdditive, bPaused, bMirrored, bDelta, bAbsoluteNode;
    int32_t reprioritise;   // index of the entry whose controller changes priority, or -1
    int32_t newPriority;
    Writes writes;
    bool bJoins;            // adds an entry to the mixer while it computes
};

float Pick(std::mt19937& rng, std::initializer_list<float> choices) {
    return choices.begin()[std::uniform_int_distribution<size_t>(0, choices.size() - 1)(rng)];
}

std::vector<EntryPlan> RandomPlan(std::mt19937& rng) {
    std::uniform_int_distribution<int32_t> count(1, 12);
    std::bernoulli_distribution rare(0.15), often(0.5), lone(0.25), edge(0.2);
    const bool bOnePriority = often(rng);
    // Around the number of records a walk holds in the call.
    const size_t size = lone(rng)   ? 1u
                        : edge(rng) ? size_t(AnimationMixerWalkDetail::kInlineRecords) - 1u + size_t(often(rng)) + size_t(often(rng))
                                    : size_t(count(rng));
    std::vector<EntryPlan> plan(size);
    for (EntryPlan& entry : plan) {
        entry.contribution = Pick(rng, {1.0f, 0.5f, 0.3f, 1e-5f, 2e-5f, 0.0f, 0.999995f});
        entry.scale = Pick(rng, {1.0f, 1.0f, 0.75f, 0.0f});
        entry.controllerContribution = Pick(rng, {1.0f, 1.0f, 0.6f, 0.25f});
        entry.additiveMix = Pick(rng, {1.0f, 1.0f, 0.5f, 0.0f});
        entry.priority = bOnePriority ? 3 : std::uniform_int_distribution<int32_t>(0, 3)(rng);
        entry.bAdditive = rare(rng);
        entry.bPaused = rare(rng);
        entry.bMirrored = rare(rng);
        entry.bDelta = rare(rng);
        entry.bAbsoluteNode = rare(rng);
        entry.reprioritise = rare(rng) ? std::uniform_int_distribution<int32_t>(0, int32_t(plan.size()) - 1)(rng) : -1;
        entry.newPriority = std::uniform_int_distribution<int32_t>(0, 4)(rng);
        entry.writes = rare(rng) ? (often(rng) ? Writes::kContributionOnly : Writes::kEveryPart) : Writes::kUsual;
        entry.bJoins = rare(rng);
    }
    return plan;
}

float RandomFloat(std::mt19937& rng) { return std::uniform_real_distribution<float>(-4.0f, 4.0f)(rng); }
Quaternion RandomRotation(std::mt19937& rng) {
    Quaternion q(RandomFloat(rng), RandomFloat(rng), RandomFloat(rng), RandomFloat(rng));
    q.Normalize();
    return q;
}
template <class T>
T RandomOf(std::mt19937& rng);
template <>
float RandomOf<float>(std::mt19937& rng) { return RandomFloat(rng); }
template <>
Vector3 RandomOf<Vector3>(std::mt19937& rng) { return {RandomFloat(rng), RandomFloat(rng), RandomFloat(rng)}; }
template <>
Quaternion RandomOf<Quaternion>(std::mt19937& rng) { return RandomRotation(rng); }
template <>
Transform RandomOf<Transform>(std::mt19937& rng) { return Transform(RandomRotation(rng), RandomOf<Vector3>(rng)); }
template <>
int32_t RandomOf<int32_t>(std::mt19937& rng) { return std::uniform_int_distribution<int32_t>(-1000, 1000)(rng); }
template <>
bool RandomOf<bool>(std::mt19937& rng) { return std::bernoulli_distribution(0.5)(rng); }
template <>
Color RandomOf<Color>(std::mt19937& rng) { return {RandomFloat(rng), RandomFloat(rng), RandomFloat(rng), RandomFloat(rng)}; }
template <>
String RandomOf<String>(std::mt19937& rng) {
    static const char* const kTexts[] = {"", "walk", "run", "a longer text than the inline buffer holds"};
    return String(kTexts[std::uniform_int_distribution<size_t>(0, 3)(rng)]);
}

// Two values of a plain type are the same bytes; texts the same characters.
template <class T>
bool SameBits(const T& a, const T& b) {
    if constexpr (std::is_trivially_copyable_v<T>)
        return std::memcmp(&a, &b, sizeof(T)) == 0;
    else
        return a == b;
}

// Every field of two records (a Transform record has no padding).
template <class T>
bool SameRecords(const ComputedValue<T>& a, const ComputedValue<T>& b) {
    if constexpr (std::is_same_v<T, Transform>)
        return std::memcmp(&a, &b, sizeof(a)) == 0;
    else
        return SameBits(a.mValue, b.mValue) && SameBits(a.mAdditiveValue, b.mAdditiveValue) &&
               SameBits(a.mContribution, b.mContribution) && SameBits(a.mPassThrough, b.mPassThrough);
}

// One stack built from a plan: its own controllers, values and mixer.
template <class T>
struct Stack {
    Stack(const std::vector<EntryPlan>& plan, const std::vector<T>& values, uint32_t mixerFlags) {
        static const Symbol kPlain("stack"), kAbsoluteNode("absoluteNode");
        for (size_t i = 0; i < plan.size(); ++i) {
            const EntryPlan& entry = plan[i];
            Ptr<PlaybackController> controller = PlaybackController::Create();
            controller->SetContribution(entry.controllerContribution);
            controller->SetPriority(entry.priority);
            controller->SetAdditiveMix(entry.additiveMix);
            controller->SetMirrored(entry.bMirrored);
            controller->SetAbsoluteNodeDelta(entry.bDelta);
            controller->Play();
            if (entry.bPaused)
                controller->Pause();
            controllers.push_back(controller);
            scales.push_back(entry.scale);
            this->values.push_back(std::make_unique<RandomValue<T>>(entry.bAbsoluteNode ? kAbsoluteNode : kPlain,
                                                                     values[2 * i], values[2 * i + 1], entry.bAdditive,
                                                                     entry.writes));
        }
        // The entries that join while a value computes: the same priority as
        // the joining value's or the next lower one.
        for (size_t i = 0; i < plan.size(); ++i) {
            if (!plan[i].bJoins)
                continue;
            Ptr<PlaybackController> controller = PlaybackController::Create();
            controller->SetContribution(plan[i].controllerContribution);
            controller->SetPriority(plan[i].priority - int32_t(i % 2));
            controller->Play();
            controllers.push_back(controller);
            joining.push_back(std::make_unique<RandomValue<T>>(kPlain, values[2 * i + 1], values[2 * i], false,
                                                               Writes::kUsual));
            this->values[i]->mpJoiningMixer = &mixer;
            this->values[i]->mpJoiningController = controller.Get();
            this->values[i]->mpJoiningValue = joining.back().get();
        }
        for (size_t i = 0; i < plan.size(); ++i) {
            if (plan[i].reprioritise >= 0) {
                this->values[i]->mpReprioritised = controllers[size_t(plan[i].reprioritise)].Get();
                this->values[i]->mNewPriority = plan[i].newPriority;
            }
        }
        mixer.SetFlagBits(mixerFlags);
        // Added last first: the sort lists equal priorities in plan order.
        for (size_t i = plan.size(); i-- > 0;)
            mixer.AddValue(controllers[i].Get(), this->values[i].get(), nullptr, &scales[i]);
    }
    ~Stack() {
        for (Ptr<PlaybackController>& controller : controllers)
            controller->Kill();
    }

    std::vector<Ptr<PlaybackController>> controllers;
    std::vector<float> scales;
    std::vector<std::unique_ptr<RandomValue<T>>> values;
    std::vector<std::unique_ptr<RandomValue<T>>> joining;
    AnimationMixer<T> mixer;
};

class MixerWalkEquality : public testing::Test {
protected:
    void SetUp() override {
        mbOwnScratch = !ThreadTempHeap::HasBlock();
        if (mbOwnScratch)
            ThreadTempHeap::Create(1u << 20);
    }
    void TearDown() override {
        AnimationSettings::SetMirrorNonSkeletalAnimations(false);
        PlaybackController::DestroyUnreferenced();
        if (mbOwnScratch)
            ThreadTempHeap::Destroy();
    }

    // Random stacks mixed by the mixer and by the reference, twice over
    // (the second mix meets the order the first one's priority changes
    // left); the records must be the same bytes.
    template <class T>
    void ExpectSameAsReference(uint32_t seed) {
        std::mt19937 rng(seed);
        for (int32_t round = 0; round < 400; ++round) {
            const std::vector<EntryPlan> plan = RandomPlan(rng);
            std::vector<T> values;
            for (size_t i = 0; i < 2 * plan.size(); ++i)
                values.push_back(RandomOf<T>(rng));
            const uint32_t flags = std::bernoulli_distribution(0.2)(rng) ? AnimationMixerBase::kFlagSkipPaused : 0u;
            const bool bMirror = std::bernoulli_distribution(0.3)(rng);
            const float incoming = Pick(rng, {1.0f, 1.0f, 0.5f, 0.0f});
            AnimationSettings::SetMirrorNonSkeletalAnimations(bMirror);
            ComputedValue<T> start;
            start.mValue = RandomOf<T>(rng);
            start.mAdditiveValue = RandomOf<T>(rng);
            start.mPassThrough = 0.25f;
            Stack<T> mixed(plan, values, flags), reference(plan, values, flags);
            for (int32_t pass = 0; pass < 2; ++pass) {
                SCOPED_TRACE(testing::Message() << "seed " << seed << " round " << round << " pass " << pass
                                                << " entries " << plan.size());
                ComputedValue<T> got = start, want = start;
                mixed.mixer.ComputeValue(&got, nullptr, 0.0f, &incoming);
                ReferenceMixerWalk<T>(reference.mixer, want, &incoming);
                ASSERT_TRUE(SameRecords(got, want));
            }
        }
    }

    bool mbOwnScratch = false;
};

// A component of a lone Transform entry's value: signed zeros, values whose
// rotation is below the normalising floor, infinities and NaNs beside
// ordinary ones.
float EdgeComponent(std::mt19937& rng) {
    if (std::bernoulli_distribution(0.4)(rng))
        return RandomFloat(rng);
    return Pick(rng, {0.0f, -0.0f, 1.0f, -1.0f, 1e-12f, -1e-30f, std::numeric_limits<float>::infinity(),
                      std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::denorm_min()});
}

// A lone Transform entry at or near full weight (exactly 1, one step either
// side, or a translation and a rotation contribution apart), values with
// edge components, mirrored and derivative entries now and then.
TEST_F(MixerWalkEquality, TransformLoneEntryAtFullWeightMatchesTheGeneralWalk) {
    std::mt19937 rng(19);
    for (int32_t round = 0; round < 2000; ++round) {
        EntryPlan entry{};
        entry.contribution = Pick(rng, {1.0f, 1.0f, 1.0f, 0.99999994f, 1.00000012f, 0.5f, 2.0f});
        entry.scale = Pick(rng, {1.0f, 1.0f, 1.0f, 0.99999994f});
        entry.controllerContribution = 1.0f;
        entry.additiveMix = 1.0f;
        entry.priority = std::uniform_int_distribution<int32_t>(0, 3)(rng);
        entry.bMirrored = std::bernoulli_distribution(0.2)(rng);
        entry.bDelta = std::bernoulli_distribution(0.2)(rng);
        entry.bAbsoluteNode = std::bernoulli_distribution(0.5)(rng);
        entry.reprioritise = -1;
        entry.writes = std::bernoulli_distribution(0.2)(rng) ? Writes::kContributionOnly : Writes::kUsual;
        const std::vector<EntryPlan> plan{entry};
        std::vector<Transform> values;
        for (int32_t i = 0; i < 2; ++i) {
            const Quaternion rotation = std::bernoulli_distribution(0.5)(rng)
                                            ? RandomRotation(rng)
                                            : Quaternion(EdgeComponent(rng), EdgeComponent(rng), EdgeComponent(rng),
                                                         EdgeComponent(rng));
            values.push_back(Transform(rotation, {EdgeComponent(rng), EdgeComponent(rng), EdgeComponent(rng)}));
        }
        const bool bMirror = std::bernoulli_distribution(0.3)(rng);
        const float incoming = Pick(rng, {1.0f, 1.0f, 0.99999994f});
        AnimationSettings::SetMirrorNonSkeletalAnimations(bMirror);
        ComputedValue<Transform> start;
        start.mValue = RandomOf<Transform>(rng);
        start.mAdditiveValue = RandomOf<Transform>(rng);
        start.mPassThrough = 0.25f;
        Stack<Transform> mixed(plan, values, 0u), reference(plan, values, 0u);
        SCOPED_TRACE(testing::Message() << "round " << round);
        ComputedValue<Transform> got = start, want = start;
        mixed.mixer.ComputeValue(&got, nullptr, 0.0f, &incoming);
        ReferenceMixerWalk<Transform>(reference.mixer, want, &incoming);
        ASSERT_TRUE(SameRecords(got, want));
    }
}

TEST_F(MixerWalkEquality, FloatMatchesTheGeneralWalk) { ExpectSameAsReference<float>(11); }
TEST_F(MixerWalkEquality, Vector3MatchesTheGeneralWalk) { ExpectSameAsReference<Vector3>(12); }
TEST_F(MixerWalkEquality, QuaternionMatchesTheGeneralWalk) { ExpectSameAsReference<Quaternion>(13); }
TEST_F(MixerWalkEquality, TransformMatchesTheGeneralWalk) { ExpectSameAsReference<Transform>(14); }
TEST_F(MixerWalkEquality, IntegerMatchesTheGeneralWalk) { ExpectSameAsReference<int32_t>(15); }
TEST_F(MixerWalkEquality, FlagMatchesTheGeneralWalk) { ExpectSameAsReference<bool>(16); }
TEST_F(MixerWalkEquality, ColorMatchesTheGeneralWalk) { ExpectSameAsReference<Color>(17); }
TEST_F(MixerWalkEquality, TextMatchesTheGeneralWalk) { ExpectSameAsReference<String>(18); }

} // namespace
