#include "GameEngine/animation/procedural/ProceduralEyes.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaOperations.h"

#include <utility>

ProceduralEyes::ProceduralEyes() { mLength = 1.0f; }

ProceduralEyes::ProceduralEyes(const ProceduralEyes& source)
    : Animation(std::move(static_cast<Animation&>(const_cast<ProceduralEyes&>(source)))),
      mAgent(source.mAgent),
      mpFirstValue(source.mpFirstValue),
      mpSecondValue(source.mpSecondValue),
      mpThirdValue(source.mpThirdValue),
      mThirdValueWeight(source.mThirdValueWeight),
      mYawLimit(source.mYawLimit),
      mPitchUpLimit(source.mPitchUpLimit),
      mPitchDownLimit(source.mPitchDownLimit) {}

MetaClassDescription* ProceduralEyes::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<ProceduralEyes>();
}

namespace {

// An "eyes" file carries no data, and binding the eyes to a chore resource
// adds no control values.
int32_t Succeed(void*, MetaClassDescription*, MetaMemberDescription*, void*) { return eMetaOp_Succeed; }

} // namespace

void MetaClassBuilder<ProceduralEyes>::Build(MetaClassDescription& description) {
    static MetaMemberDescription base{};
    static MetaOperationDescription serialize{}, setup{}, length{};
    description.mpExt = ProceduralEyes::kExtension;
    ContainerMeta::SetMember(base, "Baseclass_Animation", 0, MemberFlag_BaseClass,
                             ::GetMetaClassDescription<Animation>());
    description.AddMember(&base);
    ContainerMeta::Install(description, serialize, eMetaOpSerialize, &Succeed);
    ContainerMeta::Install(description, setup, eMetaOpChorePlayback, &Succeed);
    ContainerMeta::Install(description, length, eMetaOpChoreFloatQuery, &Animation::GetLength);
}

const MetaObjectOperations* MetaClassBuilder<ProceduralEyes>::GetObjectOperations() {
    using E = ProceduralEyes;
    return &MetaDetail::ConcreteCastOps<E, &E::GetMetaClassDescription, &E::GetObjectPointer>::kTable;
}
