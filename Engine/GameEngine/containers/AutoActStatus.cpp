/*
 * Describes the status word to the meta system as one int32 member flagged as an enumeration, and
 * installs the enumeration conversion.
 */
#include "GameEngine/containers/AutoActStatus.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaValueTypes.h"

#include <cstddef>

void MetaClassBuilder<AutoActStatus>::Build(MetaClassDescription& description) {
    static MetaMemberDescription status{};
    static MetaOperationDescription convert{};
    ContainerMeta::SetMember(status, "m_Status", uint32_t(offsetof(AutoActStatus, m_Status)), MemberFlag_EnumIntType,
                             GetMetaClassDescription<int32_t>());
    description.AddMember(&status);
    // Installed on the class, not on the member, so converting a whole AutoActStatus goes through
    // it.
    ContainerMeta::Install(description, convert, eMetaOpConvertFrom, &MetaOperation_EnumConvertFrom);
}
