#pragma once

// How a render object binds its setters to an agent's keys: a table of key
// names with the makers of their callbacks, in binding order, each callback
// a method binding owned by the object (so that removing the object's
// callbacks removes them all). Main thread only.

#include "GameEngine/containers/Function.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/properties/PropertyKeyBinding.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/objects/RenderObjectInterface.h"
#include "GameEngine/render/objects/RenderObjectKeys.h"

#include <cstddef>

// Rows of key names; MakeKeyCallback makes a setter of the object itself.
template <class Owner>
using RenderObjectKeyBinding = KeyCallbackBinding<Owner>;

// A setter of the object's interface part, owned by the object (the complex
// form when the interface is not the object's first part).
template <auto Method, class Owner>
FunctionBase* MakeInterfaceKeyCallback(Owner* owner) {
    return CreateMethodCallback(owner, static_cast<RenderObjectInterface*>(owner), Method);
}

// Adds every binding's callback (a maker without a block gives null, which
// binds nothing), then delivers each key's current value once.
template <class Owner, size_t N>
void BindRenderObjectKeys(PropertySet& properties, const RenderObjectKeyBinding<Owner> (&bindings)[N], Owner* owner) {
    BindKeyCallbacks(properties, bindings, owner);
}

// A binding to a key of a key group, by its index there.
template <class Owner>
struct RenderObjectKeyIndexBinding {
    uint32_t mKey;
    FunctionBase* (*mpMake)(Owner* owner);
};

// The same for keys of one group.
template <class Owner, size_t N>
void BindRenderObjectKeys(PropertySet& properties, const RenderKeyGroup& keys,
                          const RenderObjectKeyIndexBinding<Owner> (&bindings)[N], Owner* owner) {
    for (const RenderObjectKeyIndexBinding<Owner>& binding : bindings)
        properties.AddKeyCallback(keys[binding.mKey], binding.mpMake(owner));
    properties.CallAllCallbacks(owner);
}
