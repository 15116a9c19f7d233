#pragma once

// The object operations of the value templates' descriptions. Every
// template value is polymorphic: it is deleted and destroyed through its
// base's virtual destructor (the block goes back to the engine heap, where
// New took it), and cast to the concrete object through its own virtual
// operations. New, Construct and CopyConstruct are the instantiation's own.
//
//     static constexpr MetaObjectOperations operations =
//         ValueTemplateObjectOperations<SingleValue<T>>::kTable;

#include "GameEngine/animation/values/AnimationValue.h"

#include <new>

// Destroys through the virtual destructor and frees the block; null is
// ignored. `Base` is the object's polymorphic base at its start.
template <class Base>
void DeleteViaVirtualDestructor(void* object) {
    delete static_cast<Base*>(object);
}

// Destroys through the virtual destructor and frees nothing.
template <class Base>
void DestroyViaVirtualDestructor(void* object) {
    static_cast<Base*>(object)->~Base();
}

// CastAnimatedValueToConcrete (AnimationValue.h) casts through the value's
// own virtual operations; this one does the same through the sample-access part of a keyframed value.
void CastKeyframedValueToConcrete(void** object, MetaClassDescription** description);

template <class V, class Base = AnimationValueInterfaceBase,
          void (*Cast)(void**, MetaClassDescription**) = &CastAnimatedValueToConcrete>
struct ValueTemplateObjectOperations {
    // Default-constructed on the engine heap; null when the heap refuses.
    static void* New() { return static_cast<Base*>(new V()); }
    static void* Construct(void* address) {
        return address ? static_cast<Base*>(::new (address) V()) : nullptr;
    }
    static void CopyConstruct(void* address, const void* source) {
        if (address && source)
            ::new (address) V(*static_cast<const V*>(static_cast<const Base*>(source)));
    }

    static constexpr MetaObjectOperations kTable = {
        &New, &DeleteViaVirtualDestructor<Base>, &Construct, &CopyConstruct, &DestroyViaVirtualDestructor<Base>, Cast,
    };
};
