#include "GameEngine/containers/ComputedValue.h"

#include "GameEngine/core/BlockPool.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/meta/Symbol.h"

#include <algorithm>
#include <cstdint>

// Out of line so that every user of computed values links this file, and
// with it the start-up registration below.
ComputedValueBase::~ComputedValueBase() = default;

namespace ComputedValueDetail {

BlockPool* FindPool(uint32_t size) { return BlockPool::FindForSize(size); }

void* AllocBlock(BlockPool* pool, uint32_t size, uint32_t alignment) {
    void* const block = pool ? pool->Alloc(size, "ComputedValueDerived") : nullptr;
    if (block && reinterpret_cast<uintptr_t>(block) % alignment != 0) {
        pool->Free(block);   // a pool whose block size breaks the object's alignment
        return nullptr;
    }
    return block;
}

void FreeBlock(BlockPool* pool, void* block) {
    if (pool && block)
        pool->Free(block);
}

} // namespace ComputedValueDetail

// ---- Blending -----------------------------------------------------------------------------

namespace {

float Lerp(float from, float to, float w) { return from + w * (to - from); }

template <class T>
void TakeFromHalfWeight(const T& value, T& out, float w) {
    if (w >= 0.5f)
        out = value;
}

void SlerpInPlace(Quaternion& out, const Quaternion& to, float w) {
    Quaternion result;
    out.SlerpTo(to, w, result);
    out = result;
}

void LerpInPlace(Vector3& out, const Vector3& to, float w) {
    out.x = Lerp(out.x, to.x, w);
    out.y = Lerp(out.y, to.y, w);
    out.z = Lerp(out.z, to.z, w);
}

// Integer steps are clamped here before conversion: far enough that the
// result still saturates at the int32 range.
constexpr float kIntStepLimit = 8589934592.0f;   // 2^33

} // namespace

void ComputedValueBlend<bool>::Apply(const ComputedValue<bool>& computed, bool& out, float weight) {
    TakeFromHalfWeight(computed.mValue, out, computed.mContribution * weight);
}

void ComputedValueBlend<String>::Apply(const ComputedValue<String>& computed, String& out, float weight) {
    TakeFromHalfWeight(computed.mValue, out, computed.mContribution * weight);
}

void ComputedValueBlend<Symbol>::Apply(const ComputedValue<Symbol>& computed, Symbol& out, float weight) {
    TakeFromHalfWeight(computed.mValue, out, computed.mContribution * weight);
}

void ComputedValueBlend<float>::Apply(const ComputedValue<float>& computed, float& out, float weight) {
    out = Lerp(out, computed.mValue, computed.mContribution * weight);
}

// The difference times the weight, truncated toward zero. The difference is
// taken in 64 bits and the result saturates, so no input overflows; a weight
// that is not a number moves nothing.
void ComputedValueBlend<int32_t>::Apply(const ComputedValue<int32_t>& computed, int32_t& out, float weight) {
    const float step = float(int64_t(computed.mValue) - int64_t(out)) * (computed.mContribution * weight);
    if (step != step)
        return;
    const int64_t moved = int64_t(out) + int64_t(std::clamp(step, -kIntStepLimit, kIntStepLimit));
    out = int32_t(std::clamp<int64_t>(moved, INT32_MIN, INT32_MAX));
}

void ComputedValueBlend<Vector3>::Apply(const ComputedValue<Vector3>& computed, Vector3& out, float weight) {
    LerpInPlace(out, computed.mValue, computed.mContribution * weight);
}

void ComputedValueBlend<Polar>::Apply(const ComputedValue<Polar>& computed, Polar& out, float weight) {
    const float w = computed.mContribution * weight;
    out.mR = Lerp(out.mR, computed.mValue.mR, w);
    out.mTheta = Lerp(out.mTheta, computed.mValue.mTheta, w);
    out.mPhi = Lerp(out.mPhi, computed.mValue.mPhi, w);
}

void ComputedValueBlend<Color>::Apply(const ComputedValue<Color>& computed, Color& out, float weight) {
    const float w = computed.mContribution * weight;
    out.r = Lerp(out.r, computed.mValue.r, w);
    out.g = Lerp(out.g, computed.mValue.g, w);
    out.b = Lerp(out.b, computed.mValue.b, w);
    out.a = Lerp(out.a, computed.mValue.a, w);
}

void ComputedValueBlend<Quaternion>::Apply(const ComputedValue<Quaternion>& computed, Quaternion& out, float weight) {
    SlerpInPlace(out, computed.mValue, computed.mContribution * weight);
}

void ComputedValueBlend<Transform>::Apply(const ComputedValue<Transform>& computed, Transform& out, float weight) {
    LerpInPlace(out.mTrans, computed.mValue.mTrans, computed.mPosContribution * weight);
    SlerpInPlace(out.mRot, computed.mValue.mRot, computed.mRotContribution * weight);
}

float ComputedValueBlend<Transform>::Contribution(const ComputedValue<Transform>& computed) {
    return computed.mPosContribution - computed.mRotContribution >= 0.0f ? computed.mPosContribution
                                                                         : computed.mRotContribution;
}

// ---- Creation -----------------------------------------------------------------------------

namespace {

// The caller's default for operation 48: nothing is created.
int32_t NoComputedValue(void*, MetaClassDescription*, MetaMemberDescription*, void* record) {
    if (record)
        static_cast<MetaCreateComputedValueRecord*>(record)->mpResult = nullptr;
    return eMetaOp_Fail;
}

template <class T>
constexpr MetaOperationDescription CreateOperation() {
    return {eMetaOpCreateComputedValue, &MetaOperation_CreateComputedValue<T>, nullptr};
}

MetaOperationDescription gCreateBool = CreateOperation<bool>();
MetaOperationDescription gCreateInt = CreateOperation<int32_t>();
MetaOperationDescription gCreateFloat = CreateOperation<float>();
MetaOperationDescription gCreateString = CreateOperation<String>();
MetaOperationDescription gCreateSymbol = CreateOperation<Symbol>();
MetaOperationDescription gCreateVector3 = CreateOperation<Vector3>();
MetaOperationDescription gCreateQuaternion = CreateOperation<Quaternion>();
MetaOperationDescription gCreateTransform = CreateOperation<Transform>();
MetaOperationDescription gCreateColor = CreateOperation<Color>();
MetaOperationDescription gCreatePolar = CreateOperation<Polar>();

const bool gComputedValueOperationsRegistered = (RegisterComputedValueOperations(), true);

} // namespace

ComputedValueBase* CreateComputedValue(MetaClassDescription* description, const void* initialValue, void* buffer,
                                       uint32_t bufferSize) {
    MetaCreateComputedValueRecord record;
    record.mpInitialValue = initialValue;
    record.mpBuffer = buffer;
    record.mBufferSize = bufferSize;
    const int32_t result = PerformMetaOperation(nullptr, description, nullptr, eMetaOpCreateComputedValue,
                                                &NoComputedValue, &record);
    return result == eMetaOp_Succeed ? record.mpResult : nullptr;
}

void RegisterComputedValueOperations() {
    GetMetaClassDescription<bool>()->InstallOperation(&gCreateBool);
    GetMetaClassDescription<int32_t>()->InstallOperation(&gCreateInt);
    GetMetaClassDescription<float>()->InstallOperation(&gCreateFloat);
    GetMetaClassDescription<String>()->InstallOperation(&gCreateString);
    GetMetaClassDescription<Symbol>()->InstallOperation(&gCreateSymbol);
    GetMetaClassDescription<Vector3>()->InstallOperation(&gCreateVector3);
    GetMetaClassDescription<Quaternion>()->InstallOperation(&gCreateQuaternion);
    GetMetaClassDescription<Transform>()->InstallOperation(&gCreateTransform);
    GetMetaClassDescription<Color>()->InstallOperation(&gCreateColor);
    GetMetaClassDescription<Polar>()->InstallOperation(&gCreatePolar);
}
