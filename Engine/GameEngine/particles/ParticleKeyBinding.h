#pragma once

// What the particle modules' key tables share: running one key's handler
// once, with a value, as the key's callback would.

#include "GameEngine/core/FunctionBase.h"

class MetaClassDescription;

// The handler the binding makes for its owner, called once with the value;
// false when the key has no binding.
template <class Binding, class Owner>
bool CallKeyBindingOnce(const Binding* binding, Owner* owner, void* value, MetaClassDescription* type) {
    if (!binding)
        return false;
    if (FunctionBase* const handler = binding->mpMake(owner)) {
        handler->Call(value, type);
        delete handler;
    }
    return true;
}
