#pragma once

// Binding a member function to a key of a property set reached through its
// handle. The handle's set is brought in first (its record stamped, and
// loaded when it is not); the binding is made and added only when the key
// has a value in that set or one of its parents, so a key nobody defines
// costs no binding. A binding the pools cannot supply is never handed to the
// set. Main thread only, like the set's callbacks.

#include "GameEngine/containers/Function.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/properties/PropertySet.h"

// The handle's set when `key` has a value in it or one of its parents; null
// when the set cannot be had or nobody defines the key.
PropertySet* FindSetDefiningKey(const Handle<PropertySet>& handle, Symbol key);

// Binds `method` of `object` for `owner` (the target its callbacks are
// removed by); false when nothing was bound.
template <class Class, class Arg>
bool BindKeyThroughHandle(const Handle<PropertySet>& handle, Symbol key, void* owner, Class* object,
                          void (Class::*method)(Arg)) {
    PropertySet* const set = FindSetDefiningKey(handle, key);
    if (!set)
        return false;
    FunctionBase* const binding = CreateMethodCallback(owner, object, method);
    if (!binding)
        return false;
    set->AddKeyCallback(key, binding);
    return true;
}
