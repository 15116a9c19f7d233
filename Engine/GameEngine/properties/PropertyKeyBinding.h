#pragma once

// Binding member functions to keys of a property set. A table binds an
// object's setters in one go: each row a key with the maker of its
// callback, the callbacks owned by the object (so that removing the
// object's callbacks removes them all). A single binding through a set's
// handle brings the handle's set in first (its record stamped, and loaded
// when it is not); the binding is made and added only when the key has a
// value in that set or one of its parents, so a key nobody defines costs no
// binding. A binding the pools cannot supply is never handed to the set.
// Main thread only, like the set's callbacks.

#include "GameEngine/containers/Function.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/properties/PropertySet.h"

#include <cstddef>

// One row of a table: the key (a text, or a Symbol constant of a key list)
// and the maker of its callback for the owner.
template <class Owner, class Key = const char*>
struct KeyCallbackBinding {
    Key mpKey;
    FunctionBase* (*mpMake)(Owner* owner);
};

// A setter of the owner itself.
template <auto Method, class Owner>
FunctionBase* MakeKeyCallback(Owner* owner) {
    return CreateMethodCallback(owner, owner, Method);
}

inline Symbol BindingKey(const char* key) { return Symbol(key); }
inline Symbol BindingKey(const Symbol* key) { return *key; }

// Adds every row's callback (a maker without a block gives null, which
// binds nothing), then delivers each key's current value once.
template <class Owner, class Key, size_t N>
void BindKeyCallbacks(PropertySet& properties, const KeyCallbackBinding<Owner, Key> (&bindings)[N], Owner* owner) {
    for (const KeyCallbackBinding<Owner, Key>& binding : bindings)
        properties.AddKeyCallback(BindingKey(binding.mpKey), binding.mpMake(owner));
    properties.CallAllCallbacks(owner);
}

// Removes every callback the owner has on the set it bound (when that set is
// still in memory) and lets the set go.
inline void UnbindKeyCallbacks(Handle<PropertySet>& bound, void* owner) {
    if (bound.IsLoaded())
        bound.Get()->RemoveCallbacksOf(owner, Symbol());
    bound.Clear();
}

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
