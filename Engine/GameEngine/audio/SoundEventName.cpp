/*
 * Registers sound event names with the meta system: the base gets its one described member, the
 * GUID Symbol, and each kind gets the base as its one member. The kinds' builder in the header
 * calls BuildNamed first and then, for every kind but 1, InstallEquivalence.
 */
#include "GameEngine/audio/SoundEventName.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/ValueType.h"

#include <cstddef>

void MetaClassBuilder<SoundEventNameBase>::Build(MetaClassDescription& description) {
    MarkValueType(description);
    static MetaMemberDescription guid{};
    ContainerMeta::SetMember(guid, "mEventGuid", uint32_t(offsetof(SoundEventNameBase, mEventGuid)), 0,
                             GetMetaClassDescription<Symbol>());
    description.AddMember(&guid);
}

void SoundEventNameDetail::BuildNamed(MetaClassDescription& description, MetaMemberDescription& base) {
    MarkValueType(description);
    // Offset 0 holds because this is the only base and neither class has virtual functions.
    ContainerMeta::SetMember(base, "Baseclass_SoundEventNameBase", 0, MemberFlag_BaseClass,
                             GetMetaClassDescription<SoundEventNameBase>());
    description.AddMember(&base);
}

namespace {

int32_t SoundEventNameEquivalence(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto* const record = static_cast<MetaEquivalenceRecord*>(userData);
    if (!record || !record->mpOther)
        return eMetaOp_Fail;
    // The answer goes into mbEqual and the return value only says that the comparison ran: two
    // different events give false there and still eMetaOp_Succeed.
    record->mbEqual = static_cast<const SoundEventNameBase*>(object)->mEventGuid ==
                      static_cast<const SoundEventNameBase*>(record->mpOther)->mEventGuid;
    return eMetaOp_Succeed;
}

} // namespace

void SoundEventNameDetail::InstallEquivalence(MetaClassDescription& description, MetaOperationDescription& record) {
    ContainerMeta::Install(description, record, eMetaOpEquivalence, &SoundEventNameEquivalence);
}

ENGINE_COMPUTED_VALUE_INSTANCE(SoundEventName<0>);
ENGINE_COMPUTED_VALUE_INSTANCE(SoundEventName<1>);
ENGINE_COMPUTED_VALUE_INSTANCE(SoundEventName<2>);
