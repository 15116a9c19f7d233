/*
 * Defines how a constant value answers at any time and how its description is built. ComputeValue
 * hands the stored value to WriteComputedResult, while Build describes the base interface and
 * installs SerializeSingleValue as the serialize operation. Through that operation, streams reach
 * the stored value by way of T's own description.
 */
#pragma once

// The member definitions of SingleValue<T>; included only where a type is
// instantiated.

#include "GameEngine/animation/values/templates/SingleValue.h"
#include "GameEngine/animation/values/templates/ValueTemplateOperations.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaOperations.h"

template <class T>
SingleValue<T>::~SingleValue() = default;

template <class T>
MetaClassDescription* SingleValue<T>::GetValueType() const {
    return ::GetMetaClassDescription<T>();
}

template <class T>
void SingleValue<T>::ComputeValue(void* out, PlaybackController*, float, const float* contribution) {
    // Any nonzero blend flag counts as additive; controller and time are ignored because the value
    // never changes.
    const bool bAdditive = GetBlendFlags(this) != 0;
    WriteComputedResult(*static_cast<ComputedValue<T>*>(out), mValue, bAdditive, contribution);
}

template <class T>
MetaClassDescription* SingleValue<T>::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<SingleValue<T>>();
}

template <class T>
int32_t SingleValue<T>::SerializeSingleValue(void* object, MetaClassDescription*, MetaMemberDescription*,
                                             void* stream) {
    // Passes the address of mValue with T's description, so neither the name nor the flags enter
    // the stream. A null object or stream skips the work and still reports success.
    if (object && stream)
        PerformMetaOperation(&static_cast<SingleValue<T>*>(object)->mValue, ::GetMetaClassDescription<T>(), nullptr,
                             eMetaOpSerialize, &MetaOperation_Serialize, stream);
    return eMetaOp_Succeed;
}

template <class T>
const MetaObjectOperations* MetaClassBuilder<SingleValue<T>>::GetObjectOperations() {
    return &ValueTemplateObjectOperations<SingleValue<T>>::kTable;
}

template <class T>
void MetaClassBuilder<SingleValue<T>>::Build(MetaClassDescription& description) {
    // Static locals of a template member: each T has its own pair, and both outlive this call.
    static MetaMemberDescription base;
    static MetaOperationDescription serialize;
    BuildAnimatedValueInterfaceDescription(description, base);
    ContainerMeta::Install(description, serialize, eMetaOpSerialize, &SingleValue<T>::SerializeSingleValue);
}

#define ENGINE_SINGLE_VALUE_INSTANTIATE(Type)   \
    template class SingleValue<Type>;          \
    template struct MetaClassBuilder<SingleValue<Type>>
