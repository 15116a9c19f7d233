/*
 * Casts a keyframed value to its concrete object and description through virtual calls; a null
 * object changes nothing.
 */
#include "GameEngine/animation/values/templates/ValueTemplateOperations.h"

void CastKeyframedValueToConcrete(void** object, MetaClassDescription** description) {
    if (!object || !*object)
        return;
    auto* const value = static_cast<KeyframedValueInterface*>(*object);
    if (description)
        *description = value->GetMetaClassDescription();
    *object = value->GetObjectPointer();
}
