/*
 * Gives handles their blending, a plain assignment that ignores the factor, and the operation that
 * creates their holder, which skips a null record and still reports success.
 */
#include "GameEngine/handles/HandleComputedValue.h"

void ComputedValueBlend<HandleBase>::BlendInto(const ComputedValue<HandleBase>& computed, HandleBase& out, float) {
    out.Assign(computed.mValue);
}
ENGINE_COMPUTED_VALUE_INSTANCE(HandleBase);

int32_t MetaOperation_CreateHandleComputedValue(void*, MetaClassDescription*, MetaMemberDescription*,
                                                void* record) {
    if (record)
        ComputedValueDerived<HandleBase>::Create(*static_cast<MetaCreateComputedValueRecord*>(record), false);
    return eMetaOp_Succeed;
}
