/*
 * Keeps, under String keys, curves that reshape a weight. A remapper starts with a straight curve,
 * Remap evaluates it with the weight in place of time, and Serialize replaces it with stored keys
 * when reading. The descriptions nest in the same way as the data: map, info, remapper, keys.
 */
#include "GameEngine/animation/values/TransitionMap.h"

#include "GameEngine/animation/values/AnimationFullWeights.h"
#include "GameEngine/containers/ComputedValue.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"

ENGINE_MAP_CLASSES(, String, TransitionMap::TransitionMapInfo, std::less<String>)
template struct MapMeta<String, TransitionMap::TransitionMapInfo, std::less<String>>;

// Two knot keys, 0 to 0 and 1 to 1, leave a weight as it is: 0.25 remaps to 0.25.
TransitionRemapper::TransitionRemapper() : mRemapKeys(Symbol("transition map")) {
    mRemapKeys.SetKind(AnimationValueInterfaceBase::eKindControlContribution);
    mRemapKeys.mMinVal = 0.0f;
    mRemapKeys.mMaxVal = 1.0f;
    mRemapKeys.AddSample(0.0f, 0.0f, eTangentKnot);
    mRemapKeys.AddSample(1.0f, 1.0f, eTangentKnot);
}

// No playback is involved, so the controller is null. The plain and additive parts of the result
// are summed.
float TransitionRemapper::Remap(float weight) {
    ComputedValue<float> record;
    mRemapKeys.ComputeValue(&record, nullptr, weight, AnimationFullWeights::Get());
    return record.mValue + record.mAdditiveValue;
}

// Fails without an object or a stream. The keys are dropped only when reading, so writing keeps
// the curve.
int32_t TransitionRemapper::Serialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                                      void* userData) {
    auto* const remapper = static_cast<TransitionRemapper*>(object);
    auto* const stream = static_cast<MetaStream*>(userData);
    if (!remapper || !stream)
        return eMetaOp_Fail;
    // A new remapper holds the default curve; a stored one stands in its place.
    if (stream->IsReading())
        remapper->mRemapKeys.mSamples.Truncate(0);
    // Calls the general operation directly, since the one installed in the description is this
    // function. A null description is replaced by the type's own.
    return MetaOperation_Serialize(object, description ? description : GetMetaClassDescription<TransitionRemapper>(),
                                   member, userData);
}

void TransitionRemapper::BuildMetaClassDescription(MetaClassDescription& description) {
    // Static, because the description keeps using these records after the builder returns.
    static MetaOperationDescription serialize{};
    ContainerMeta::Install(description, serialize, eMetaOpSerialize, &TransitionRemapper::Serialize);
    static MetaMemberDescription keys{};
    ContainerMeta::SetMember(keys, "mRemapKeys", META_MEMBER_OFFSET(TransitionRemapper, mRemapKeys), 0,
                             GetMetaClassDescription<KeyframedValue<float>>());
    description.AddMember(&keys);
}

void TransitionMap::TransitionMapInfo::BuildMetaClassDescription(MetaClassDescription& description) {
    static MetaMemberDescription remapper{};
    ContainerMeta::SetMember(remapper, "mRemapper", META_MEMBER_OFFSET(TransitionMapInfo, mRemapper), 0,
                             GetMetaClassDescription<TransitionRemapper>());
    description.AddMember(&remapper);
}

void TransitionMap::BuildMetaClassDescription(MetaClassDescription& description) {
    static MetaMemberDescription remappers{};
    description.mpExt = kExtension;
    ContainerMeta::SetMember(remappers, "mTransitionRemappers", META_MEMBER_OFFSET(TransitionMap, mTransitionRemappers),
                             0, GetMetaClassDescription<Map<String, TransitionMapInfo>>());
    description.AddMember(&remappers);
}

#pragma GCC diagnostic pop
