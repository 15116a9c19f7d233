/*
 * Lets code that holds a value as an untyped pointer compare, combine and blend it through its
 * type description, and installs the handlers that do so. Each handler is a template instantiated
 * per value type: it finds the second operand through the record passed as user data and answers
 * into or through that record, except Interpolate, which changes the object itself. The pack
 * helpers expand to one Install per listed type, and the two start-up steps are separate so that
 * the mixers can be installed between them.
 */
#include "GameEngine/animation/values/ValueMetaOperations.h"

#include "GameEngine/animation/values/LocationInfo.h"
#include "GameEngine/containers/ComputedValue.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/ScriptEnum.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>

namespace {

template <class T>
int32_t Compare(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    // The caller supplies the record with mpOther pointing at a value of the same T; the type is
    // not checked here, so a mismatch would misread the memory.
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
    // Going through U first drops the sign extension, and 64 bits hold the product of two 32-bit
    // values. Multiplying uint16 operands directly would promote them to signed int, which 65535 *
    // 65535 overflows. For int8, 100 + 100 gives 200 as uint8 and comes back as -56.
    const uint64_t ua = U(a), ub = U(b);
    switch (kind) {
    case eMetaArithmetic_Add: return T(U(ua + ub));
    case eMetaArithmetic_Subtract: return T(U(ua - ub));
    default: return T(U(ua * ub));
    }
}

// An unknown kind writes nothing and fails, so that no caller takes an
// unset result for an answer.
template <class T>
int32_t Arithmetic(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto* const record = static_cast<MetaArithmeticRecord*>(userData);
    const T a = *static_cast<const T*>(object);
    const T b = *static_cast<const T*>(record->mpOther);
    // Both operands were copied above, so the result may share storage with either of them.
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
        return eMetaOp_Succeed;
    case eMetaArithmetic_Maximum:
        if constexpr (std::is_same_v<T, float>)
            *result = a - b >= 0.0f ? a : b;   // a NaN gives b
        else
            *result = a > b ? a : b;
        return eMetaOp_Succeed;
    // Double takes the plain comparison, so a NaN there gives b, where float gives a.
    case eMetaArithmetic_Minimum:
        if constexpr (std::is_same_v<T, float>)
            *result = a - b >= 0.0f ? b : a;   // a NaN gives a
        else
            *result = a < b ? a : b;
        return eMetaOp_Succeed;
    default:
        return eMetaOp_Fail;
    }
}

// Beyond 2^62 a step is clamped before conversion; the sum keeps 32 bits.
constexpr double kUnsignedStepLimit = 4611686018427387904.0;

// The difference with its sign, the product in double precision truncated
// toward zero, the sum kept to 32 bits; a NaN moves nothing.
void MoveUnsigned(uint32_t& value, uint32_t target, float t) {
    // Widening to int64 keeps a downward move negative; unsigned subtraction would wrap to a huge
    // step. From 10 to 5 at 0.5 the step is -2.5, truncated to -2, which leaves 8.
    const double step = double(t) * double(int64_t(target) - int64_t(value));
    if (step != step)
        return;
    // Converting a double outside the int64 range is undefined, so the clamp has to come first.
    const int64_t truncated = int64_t(std::clamp(step, -kUnsignedStepLimit, kUnsignedStepLimit));
    value = uint32_t(uint64_t(value) + uint64_t(truncated));
}

template <class T>
int32_t Interpolate(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    const auto* const record = static_cast<const MetaInterpolateRecord*>(userData);
    // The object is both the starting value and the result, so repeated calls continue from where
    // the last one ended.
    T& value = *static_cast<T*>(object);
    const T& target = *static_cast<const T*>(record->mpTarget);
    if constexpr (std::is_same_v<T, uint32_t>)
        MoveUnsigned(value, target, record->mT);
    else if constexpr (std::is_same_v<T, Transform>)
        BlendToward(value, target, record->mT, record->mT);
    else
        BlendToward(value, target, record->mT);
    return eMetaOp_Succeed;
}

// One static record per type and id, installed on the type's description.
template <class T, int32_t kId>
void Install(MetaOperation fn) {
    // A static local of a template is distinct for each pair of T and kId, so no two installations
    // share a record, and it outlives the call that hands it over.
    static MetaOperationDescription record{};
    ContainerMeta::InstallOnce(*GetMetaClassDescription<T>(), record, kId, fn);
}

// The comma fold installs in the order the types are listed.
template <class... T>
void InstallInterpolate() { (Install<T, eMetaOpInterpolate>(&Interpolate<T>), ...); }
template <class... T>
void InstallComparison() { (Install<T, eMetaOpComparison>(&Compare<T>), ...); }
template <class... T>
void InstallArithmetic() { (Install<T, eMetaOpArithmetic>(&Arithmetic<T>), ...); }
template <class... T>
void InstallCreation() { (InstallComputedValueCreation<T>(), ...); }

} // namespace

void InstallValueOperationsBeforeMixers() {
    Install<int32_t, eMetaOpFourteen>(&MetaOpReturnSuccess);
    Install<float, eMetaOpFourteen>(&MetaOpReturnSuccess);
    Install<bool, eMetaOpFourteen>(&MetaOpReturnSuccess);
}

void InstallValueOperationsAfterMixers() {
    InstallInterpolate<String, bool, int32_t, float, uint32_t, Vector3, Quaternion, Transform>();
    InstallComparison<int8_t, uint8_t, int16_t, uint16_t, int32_t, uint32_t, float, double>();
    InstallArithmetic<int8_t, uint8_t, int16_t, uint16_t, int32_t, uint32_t, float, double>();
    InstallCreation<Vector3, Quaternion, Transform, float, int32_t, bool, String, Symbol, Color, PhonemeKey, Polar,
                    LocationInfo, ScriptEnum>();
}

void InstallValueMetaOperations() {
    InstallValueOperationsBeforeMixers();
    InstallValueOperationsAfterMixers();
}
