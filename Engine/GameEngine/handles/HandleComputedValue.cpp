#include "GameEngine/handles/HandleComputedValue.h"

void ComputedValueBlend<HandleBase>::Apply(const ComputedValue<HandleBase>& computed, HandleBase& out, float) {
    out.Assign(computed.mValue);
}

// Succeeds even when no holder could be had: the caller finds a null result.
int32_t MetaOperation_CreateHandleComputedValue(void*, MetaClassDescription*, MetaMemberDescription*,
                                                void* record) {
    ComputedValueDerived<HandleBase>::Create(static_cast<MetaCreateComputedValueRecord*>(record), false);
    return eMetaOp_Succeed;
}
