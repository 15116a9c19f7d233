/*
 * Blends the vertex arrays of the active contributions into one result, in a single walk down the
 * priority-ordered list. Entries of equal priority are gathered, then BlendVertexLayer reduces
 * them to one layer when the priority changes or the list ends; CombineVertexLayers finally stacks
 * the layers from the lowest up. Additive arrays take a separate path and are summed during the
 * walk, weighted by what the higher layers let through. The rest of the code creates the two
 * mixers and describes them to the reflection system.
 */
#include "GameEngine/animation/values/VertexAnimationMixer.h"

#include "GameEngine/animation/values/AnimationWalkScope.h"
#include "GameEngine/animation/values/MixerRecordArray.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/ThreadTempHeap.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/playback/PlaybackController.h"

#include <algorithm>
#include <optional>
#include <type_traits>

namespace {

// Contributions at or below this count as nothing, both for keeping an entry and for going on with
// additive data.
constexpr float kNoContribution = 0.00001f;
// Slightly below 1, so that a share which rounding left just short of full still counts as full.
constexpr float kAllOf = 0.999999f;
// Floor for the divisors below, which keeps a sum of zero from producing infinities.
constexpr float kSmallestSum = 0.000001f;

template <class S>
using Records = MixerRecords::RecordArray<ComputedValue<S>>;

// Adds `sample` into `accumulator` with the weight; a full weight into an
// empty accumulator shares the sample instead. `makeOwn` gives the
// accumulator data of its own.
template <class S, class MakeOwn>
void AccumulateWeighted(S& accumulator, S& sample, float weight, MakeOwn makeOwn) {
    // The weight is a share of the layer, so a lone entry of contribution 0.3 has weight 0.3 / 0.3
    // = 1 and is shared, with no vertex work at all.
    if (weight > kAllOf && !accumulator.HasData()) {
        accumulator.Assign(sample);
        return;
    }
    K3VertexSampleDataBase* const from = sample.EnsureData();
    // Own data must come before the addition, since the accumulator may still share an array with
    // an earlier sample.
    K3VertexSampleDataBase* const into = makeOwn(accumulator);
    if (from && into)
        into->AddScaled(*from, weight, 0);
}

// Blends one layer's entries by their share of the layer's sum into `layer`
// (scratch storage); answers the largest entry contribution.
template <class S>
float BlendVertexLayer(ComputedValue<S>* entries, int32_t count, ComputedValue<S>& layer, float sum) {
    // Shares add up to 1 whatever the contributions are: 0.5 and 0.25 sum to 0.75 and weigh 2/3
    // and 1/3. The layer's own strength is kept apart as the largest entry, here 0.5.
    const float s = std::max(sum, kSmallestSum);
    S accumulator;
    float largest = 0.0f;
    for (int32_t i = 0; i < count; ++i) {
        ComputedValue<S>& entry = entries[i];
        AccumulateWeighted(accumulator, entry.mValue, entry.mContribution / s,
                           [](S& own) { return own.MakeUniqueScratch(); });
        largest = std::max(largest, entry.mContribution);
    }
    layer.mValue = accumulator;
    // Additive data was already gathered during the walk, so the layer carries none.
    layer.mAdditiveValue.Release();
    layer.mContribution = largest;
    layer.mPassThrough = 1.0f;
    return largest;
}

// Combines the layers (highest priority first) into the result's value.
template <class S>
void CombineVertexLayers(ComputedValue<S>& result, ComputedValue<S>* layers, int32_t count, float largest) {
    // The walk stores layers in descending priority, which makes the last one the base that the
    // others are blended over. The caller guarantees a count of at least 1.
    S& lowest = layers[count - 1].mValue;
    const K3VertexSampleDataBase* const held = result.mValue.GetData();
    // The result never keeps scratch storage taken during this evaluation:
    // a scratch array of another size is replaced by heap data.
    if (held && held->GetAllocator() != K3HeapAllocator::Get() && held->GetNumVerts() != lowest.GetNumVerts())
        result.mValue.Release();
    lowest.EnsureData();
    if (!result.mValue.CopyVertices(lowest))
        return;
    const float m = std::max(largest, kSmallestSum);
    // Starts at count - 2, just above the base, and ends at 0, so the highest priority is applied
    // last. With contributions 0.5 over 1.0, m is 1 and the upper layer moves the result halfway
    // towards itself.
    for (int32_t i = count - 1; i-- > 0;) {
        S& layer = layers[i].mValue;
        K3VertexSampleDataBase* const towards = layer.EnsureData();
        // The copied base may be shared, so the result needs its own array before Lerp writes into
        // it.
        K3VertexSampleDataBase* const own = result.mValue.MakeUnique();
        if (towards && own)
            own->Lerp(*towards, layers[i].mContribution / m, 0);
        // Each layer is dropped once blended, without waiting for the final Clear.
        layer.Release();
    }
}

} // namespace

// The controller and time passed in are ignored: each contribution is evaluated with its own
// controller at that controller's time. A null contribution counts as 1.
template <class S>
void VertexAnimationMixer<S>::ComputeValue(void* out, PlaybackController*, float, const float* contribution) {
    auto& result = *static_cast<ComputedValue<S>*>(out);
    const float w0 = contribution ? *contribution : 1.0f;
    // The entries below stay readable whatever a value's script removes.
    const AnimationWalkScope walk;
    if (TestFlags(kFlagMixerNeedsSort))
        SortValues();
    const AnimationMixerValueList& active = GetActiveList();
    // With nothing active just the contribution is written; the value and the other fields stay as
    // the caller left them.
    if (active.mCount == 0) {
        result.mContribution = 0.0f;
        return;
    }

    // Declared first, so the scratch heap is rewound after every array on it went.
    std::optional<TempHeapScope> scratch;
    scratch.emplace();
    Records<S> entries(active.mCount, scratch);
    Records<S> layers(active.mCount, scratch);
    // Each computed contribution uses at most one entry slot and leads to at most one layer, so
    // counting them against the smaller capacity keeps both arrays within bounds.
    int32_t budget = std::min(entries.GetCapacity(), layers.GetCapacity());

    const int32_t lowestBlocking = GetLowestBlockingPriority();
    const bool bSkipPaused = TestFlags(kFlagSkipPaused);
    float remaining = 1.0f;   // R
    float factor = 1.0f;      // F
    float largest = 0.0f;     // M
    S additive;
    int32_t kept = 0, layerCount = 0;
    float sum = 0.0f;
    int32_t priority = active.mpHead->mpController->GetPriority();
    bool bUpper = priority >= lowestBlocking;
    bool bStopped = false;

    for (const AnimationMixerValueInfo* node = active.mpHead; node && budget > 0; node = node->mpNext) {
        // A released node is skipped before its controller is touched, but its link still leads on
        // to the next node.
        if (node->mbReleased)
            continue;
        PlaybackController& controller = *node->mpController;
        // A change of priority closes the layer gathered so far, before this node's own
        // contribution is computed.
        if (controller.GetPriority() != priority) {
            float layerContribution = 0.0f;
            if (kept > 0) {
                layerContribution = BlendVertexLayer(entries.GetRecords(), kept, layers.Fresh(layerCount++), sum);
                largest = std::max(largest, layerContribution);
            }
            // The factor is folded in at the end of a layer, so entries of equal priority see the
            // same remaining weight and their order does not matter to it. A layer factor of 0.25
            // takes remaining from 1 to 0.25 for the layers below.
            if (bUpper) {
                remaining *= factor;
                factor = 1.0f;
            }
            // A full layer hides the ordinary values below it, but above the blocking limit the
            // walk goes on while additive weight remains. The flag records that this layer is
            // already blended, so the code after the loop must not blend it again.
            if (layerContribution > kFullContribution && (!bUpper || remaining < kNoContribution)) {
                bStopped = true;
                break;
            }
            entries.Clear();
            kept = 0;
            sum = 0.0f;
            priority = controller.GetPriority();
            // Once the walk has fallen below the blocking priority, this stays false for the rest
            // of it.
            bUpper = bUpper && priority >= lowestBlocking;
        }
        // The mixer's own contribution scales every source, so nested mixers weaken together with
        // their parent.
        const float w = GetWeightContribution(controller) * node->GetScale() * w0;
        if (bSkipPaused && IsRootPaused(&controller))
            continue;
        // Skipped nodes cost no budget; a computed one does, even if it is not kept afterwards.
        --budget;

        // A slot past the kept entries: one not kept is overwritten by the next.
        ComputedValue<S>& entry = entries.Fresh(kept);
        // The entry is sized to the result's vertex count before the source fills it, so that the
        // arrays to be blended start out with matching lengths.
        const K3VertexSampleDataBase* const target = result.mValue.EnsureData();
        K3VertexSampleDataBase* const data = entry.mValue.InitScratch();
        if (target && data)
            data->Resize(target->GetNumVerts());
        node->mpValue->ComputeValue(&entry, &controller, controller.GetTime(), &w);

        if (bUpper) {
            // Moves from 1 towards pass-through times additive mix by the weight: with a product
            // of 0.5 and w = 0.5 this is (0.5 - 1) * 0.5 + 1 = 0.75. The minimum lets the most
            // blocking entry decide for the layer, instead of multiplying the entries together.
            factor = std::min(factor, (entry.mPassThrough * controller.GetAdditiveMix() - 1.0f) * w + 1.0f);
            // The additive sum leaves this call in the result, so its own array must not come from
            // scratch storage, unlike the layer accumulators.
            if (remaining > kNoContribution)
                AccumulateWeighted(additive, entry.mAdditiveValue, remaining, [](S& own) { return own.MakeUnique(); });
        }
        // An entry without a contribution of its own has still taken part in the additive sum and
        // the factor above.
        if (entry.mContribution > kNoContribution) {
            sum += entry.mContribution;
            ++kept;
        }
    }
    // The last layer has no change of priority after it to close it, so it is blended here.
    if (!bStopped && kept > 0 && sum > 0.0f)
        largest = std::max(largest, BlendVertexLayer(entries.GetRecords(), kept, layers.Fresh(layerCount++), sum));
    entries.Clear();

    if (layerCount > 0 && largest > 0.0f) {
        CombineVertexLayers(result, layers.GetRecords(), layerCount, largest);
        // Weighted sums shorten directions: the average of two perpendicular unit normals has a
        // length of about 0.71.
        if constexpr (std::is_same_v<S, K3NormalSample>) {
            if (K3VertexSampleDataBase* const data = result.mValue.GetData())
                data->Normalize();
        }
    }
    layers.Clear();
    result.mContribution = largest;
    // The last layer's factor has not been folded into remaining yet; after an early stop it is 1
    // and changes nothing.
    result.mPassThrough = factor * remaining;
    result.mAdditiveValue = additive;
}

template class VertexAnimationMixer<K3PositionSample>;
template class VertexAnimationMixer<K3NormalSample>;

// The leading colons select the global template; without them the name would find this member
// function.
MetaClassDescription* AnimationMixer<K3PositionSample>::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<AnimationMixer<K3PositionSample>>();
}

MetaClassDescription* AnimationMixer<K3NormalSample>::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<AnimationMixer<K3NormalSample>>();
}

// The name is composed on the first call and the same pointer is returned afterwards.
const char* TypeName<AnimationMixer<K3PositionSample>>::Get() {
    static const char* const name = ComposeTemplateTypeName<K3PositionSample>("class AnimationMixer");
    return name;
}

const char* TypeName<AnimationMixer<K3NormalSample>>::Get() {
    static const char* const name = ComposeTemplateTypeName<K3NormalSample>("class AnimationMixer");
    return name;
}

template <class S>
AnimationMixerBase* CreateVertexMixer(const void* argument) {
    if (argument)
        return nullptr;
    return new AnimationMixer<S>();
}

template AnimationMixerBase* CreateVertexMixer<K3PositionSample>(const void*);
template AnimationMixerBase* CreateVertexMixer<K3NormalSample>(const void*);

template <class S>
int32_t MetaOperation_CreateVertexMixer(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    // A missing record is the one failure. A record with a context succeeds with a null mixer, so
    // callers have to test mpMixer as well as the answer.
    auto* const record = static_cast<MetaCreateAnimationMixerRecord*>(userData);
    if (!record)
        return eMetaOp_Fail;
    record->mpMixer = CreateVertexMixer<S>(record->mpContext);
    return eMetaOp_Succeed;
}

template int32_t MetaOperation_CreateVertexMixer<K3PositionSample>(void*, MetaClassDescription*,
                                                                   MetaMemberDescription*, void*);
template int32_t MetaOperation_CreateVertexMixer<K3NormalSample>(void*, MetaClassDescription*,
                                                                 MetaMemberDescription*, void*);

namespace {

// Built as constants, so the tables are ready before any start-up code can ask for their address.
constexpr MetaObjectOperations kPositionMixerOperations =
    WithConcreteCast(MetaDetail::ObjectOps<AnimationMixer<K3PositionSample>>::kTable, &CastAnimatedValueToConcrete);
constexpr MetaObjectOperations kNormalMixerOperations =
    WithConcreteCast(MetaDetail::ObjectOps<AnimationMixer<K3NormalSample>>::kTable, &CastAnimatedValueToConcrete);

} // namespace

const MetaObjectOperations* MetaClassBuilder<AnimationMixer<K3PositionSample>>::GetObjectOperations() {
    return &kPositionMixerOperations;
}

void MetaClassBuilder<AnimationMixer<K3PositionSample>>::Build(MetaClassDescription& description) {
    // Static, so the member record outlives this call; each mixer type has its own.
    static MetaMemberDescription member;
    BuildAnimatedValueInterfaceDescription(description, member);
}

const MetaObjectOperations* MetaClassBuilder<AnimationMixer<K3NormalSample>>::GetObjectOperations() {
    return &kNormalMixerOperations;
}

void MetaClassBuilder<AnimationMixer<K3NormalSample>>::Build(MetaClassDescription& description) {
    static MetaMemberDescription member;
    BuildAnimatedValueInterfaceDescription(description, member);
}
