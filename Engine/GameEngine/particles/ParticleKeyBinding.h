#pragma once

// What the particle modules' key tables share: finding a key's binding and
// running its handler once, with a value, as the key's callback would.

#include "GameEngine/core/FunctionBase.h"
#include "GameEngine/meta/Symbol.h"

#include <cstdint>

class MetaClassDescription;

// The binding of the key in a table of `count` bindings; null when none.
template <class Binding>
const Binding* FindKeyBinding(const Binding* bindings, int32_t count, Symbol key) {
    for (int32_t i = 0; i < count; ++i)
        if (*bindings[i].mpKey == key)
            return &bindings[i];
    return nullptr;
}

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
