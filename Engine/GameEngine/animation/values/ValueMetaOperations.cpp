#include "GameEngine/animation/values/ValueMetaOperations.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaOperations.h"

#include <cstdint>
#include <type_traits>

namespace {

template <class T>
int32_t Compare(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto* const record = static_cast<MetaComparisonRecord*>(userData);
    const T a = *static_cast<const T*>(object);
    const T b = *static_cast<const T*>(record->mpOther);
    // A NaN on either side answers false three times.
    record->mbEqual = a == b;
    record->mbGreater = a > b;
    record->mbLess = a < b;
    return eMetaOp_Succeed;
}

// Integers wrap at their width: the work is done unsigned.
template <class T>
T Wrapped(T a, T b, int32_t kind) {
    using U = std::make_unsigned_t<T>;
    const U ua = U(a), ub = U(b);
    switch (kind) {
    case eMetaArithmetic_Add: return T(U(ua + ub));
    case eMetaArithmetic_Subtract: return T(U(ua - ub));
    default: return T(U(uint64_t(ua) * uint64_t(ub)));
    }
}

template <class T>
int32_t Arithmetic(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto* const record = static_cast<MetaArithmeticRecord*>(userData);
    const T a = *static_cast<const T*>(object);
    const T b = *static_cast<const T*>(record->mpOther);
    T* const result = static_cast<T*>(record->mpResult);
    switch (record->mKind) {
    case eMetaArithmetic_Add:
    case eMetaArithmetic_Subtract:
    case eMetaArithmetic_Multiply:
        if constexpr (std::is_integral_v<T>)
            *result = Wrapped(a, b, record->mKind);
        else
            *result = record->mKind == eMetaArithmetic_Add ? a + b
                    : record->mKind == eMetaArithmetic_Subtract ? a - b : a * b;
        break;
    case eMetaArithmetic_Maximum:
        if constexpr (std::is_same_v<T, float>)
            *result = a - b >= 0.0f ? a : b;
        else
            *result = a > b ? a : b;
        break;
    case eMetaArithmetic_Minimum:
        if constexpr (std::is_same_v<T, float>)
            *result = a - b >= 0.0f ? b : a;
        else
            *result = a < b ? a : b;
        break;
    default:
        break;   // no result for another kind
    }
    return eMetaOp_Succeed;
}

template <class T>
void InstallFor() {
    static MetaOperationDescription compare{}, arithmetic{};
    MetaClassDescription& description = *GetMetaClassDescription<T>();
    ContainerMeta::InstallOnce(description, compare, eMetaOpComparison, &Compare<T>);
    ContainerMeta::InstallOnce(description, arithmetic, eMetaOpArithmetic, &Arithmetic<T>);
}

} // namespace

void InstallValueMetaOperations() {
    InstallFor<int8_t>();
    InstallFor<uint8_t>();
    InstallFor<int16_t>();
    InstallFor<uint16_t>();
    InstallFor<int32_t>();
    InstallFor<uint32_t>();
    InstallFor<float>();
    InstallFor<double>();
}
