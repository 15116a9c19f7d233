#pragma once

// What the particle modules' key tables share: finding a key's binding,
// running its handler once, with a value, as the key's callback would, and
// binding and unbinding a whole table on a property set.
//
// Many modules may bind the same shared set (the emitters of one VFX group
// class all bind its emitter sets), so each module touches only its own
// callbacks: it takes the current values by running its own handlers, not
// by calling every callback of the set, and it removes its callbacks key by
// key, which finds them at the front of each key's list when modules go in
// the order they came.

#include "GameEngine/core/FunctionBase.h"
#include "GameEngine/meta/Symbol.h"

#include <cstdint>

class MetaClassDescription;
class PropertySet;

// The value a callback of the key receives from the set (the set's own or a
// parent's); false when the key has none or its set is not propagated.
bool GetDeliveredKeyValue(PropertySet& set, Symbol key, void** value, MetaClassDescription** type);

// Runs the handler (which it deletes) once with the key's value, when there
// is one.
void CallWithDeliveredValue(PropertySet& set, Symbol key, FunctionBase* handler);

// Removes the set's first callback of the key equal to the pattern (which it
// deletes).
void RemoveKeyCallbackLike(PropertySet& set, Symbol key, FunctionBase* pattern);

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

// Runs every binding's handler once with its key's current value in the
// set, in table order, as the owner's own callbacks would receive it.
template <class Binding, class Owner>
void TakeDeliveredValues(PropertySet& set, const Binding* bindings, int32_t count, Owner* owner) {
    for (int32_t i = 0; i < count; ++i)
        CallWithDeliveredValue(set, *bindings[i].mpKey, bindings[i].mpMake(owner));
}

// Removes the owner's callback of every binding from the set.
template <class Binding, class Owner>
void RemoveKeyBindings(PropertySet& set, const Binding* bindings, int32_t count, Owner* owner) {
    for (int32_t i = 0; i < count; ++i)
        RemoveKeyCallbackLike(set, *bindings[i].mpKey, bindings[i].mpMake(owner));
}
