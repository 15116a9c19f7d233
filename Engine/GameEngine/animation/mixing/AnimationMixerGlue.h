#pragma once

// What the reflection layer needs of the typed mixers.
//
// The description of AnimationMixer<T> ("class AnimationMixer<class Vector3>"
// and so on) is built on first use and is the same ever after. It has the
// object's size, one member "Baseclass_AnimationValueInterfaceBase" at offset
// 0, the six object operations (New and Delete through the mixer pool, New
// answering null when the pool is exhausted; a copy starts with empty lists)
// and no meta operations.
//
// MetaOperation_CreateAnimationMixer<T> is operation 7 of T's description: a
// new AnimationMixer<T>, or null when the record names an existing value or
// the pool is exhausted. It answers 1 in every case. A type without the
// operation gets no mixer (the caller's fallback answers null).

#include "GameEngine/animation/values/AnimationMixerBase.h"
#include "GameEngine/animation/values/AnimationValue.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/TypeName.h"

#include <cstdint>

template <class T>
struct TypeName<AnimationMixer<T>> {
    static const char* Get() {
        static const char* const name = ComposeTemplateTypeName<T>("class AnimationMixer");
        return name;
    }
};

template <class T>
struct MetaClassBuilder<AnimationMixer<T>> : AnimatedValueMetaClassBuilder<AnimationMixer<T>> {};

namespace AnimationMixerGlue {
// Installs `fn` as operation 7 of the description through the static
// record, unless the description has an operation 7 already.
void InstallCreation(MetaClassDescription& description, MetaOperationDescription& record, MetaOperation fn);
}

template <class T>
int32_t MetaOperation_CreateAnimationMixer(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto* const record = static_cast<MetaCreateAnimationMixerRecord*>(userData);
    if (record)
        record->mpMixer = record->mpContext ? nullptr : static_cast<AnimationMixerBase*>(new AnimationMixer<T>());
    return eMetaOp_Succeed;
}

// Operation 7 on T's description (made first when needed); the first
// installation stays.
template <class T>
void InstallAnimationMixerCreation() {
    static MetaOperationDescription record{};
    AnimationMixerGlue::InstallCreation(*GetMetaClassDescription<T>(), record, &MetaOperation_CreateAnimationMixer<T>);
}
