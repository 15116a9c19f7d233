#include "GameEngine/handles/HandleComputedValue.h"

void ComputedValueBlend<HandleBase>::Apply(const ComputedValue<HandleBase>& computed, HandleBase& out, float) {
    out.Assign(computed.mValue);
}

int32_t MetaOperation_CreateHandleComputedValue(void*, MetaClassDescription*, MetaMemberDescription*,
                                                void* record) {
    return ComputedValueDerived<HandleBase>::Create(static_cast<MetaCreateComputedValueRecord*>(record), false);
}
