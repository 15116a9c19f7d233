/*
 * Mixes computed values into an output by weight and creates computed values by type. Each
 * ComputedValueBlend multiplies a value's contribution by the caller's factor and passes the
 * result to the BlendToward overload for its type: numbers move part of the way, while types with
 * nothing in between switch at half weight. Creation goes through a meta operation that each type
 * installs on its description, so a caller needs only the description.
 */
#include "GameEngine/containers/ComputedValue.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/BlockPool.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/meta/ScriptEnum.h"
#include "GameEngine/meta/Symbol.h"

#include <cstdint>

ComputedValueBase::~ComputedValueBase() = default;

namespace ComputedValueDetail {

BlockPool* FindPool(uint32_t size) { return BlockPool::FindForSize(size); }

// Returns null when there is no pool, when the pool gives no block or when the block is
// misaligned, so callers must handle null. At alignment 16, a block at an address ending in hex 8
// is handed back to the pool.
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

template <class T>
void TakeFromHalfWeight(T& out, const T& target, float w) {
    // Weight 0.49 keeps the old value and 0.5 takes the target; a NaN weight fails the test and
    // also keeps the old value.
    if (w >= 0.5f)
        out = target;
}

// 2^31: steps from here on, or below its negative, do not convert to int32.
constexpr float kInt32StepLimit = 2147483648.0f;

} // namespace

// Weight 0 keeps `out` and 1 reaches the target: from 10 toward 20 at 0.25 gives 12.5. The weight
// is not clamped, so above 1 it overshoots.
void BlendToward(float& out, float target, float w) { out = out + (target - out) * w; }

void BlendToward(int32_t& out, int32_t target, float w) {
    // Subtracted as unsigned because the gap between two int32 values can exceed int32, and signed
    // overflow is undefined; a larger gap wraps.
    const int32_t difference = int32_t(uint32_t(target) - uint32_t(out));
    const float step = w * float(difference);
    // Only NaN differs from itself; converting it to int32 would be undefined, so the value stays
    // as it is.
    if (step != step)
        return;
    // The fraction is cut toward zero: from 10 toward 13 at 0.5 the step 1.5 becomes 1, giving 11,
    // and toward 7 it becomes -1, giving 9. Steps outside int32 are pinned to its limits before
    // the cast. Exactly -2^31 still converts, hence the strict comparison on that side.
    const int32_t truncated = step >= kInt32StepLimit ? INT32_MAX
                            : step < -kInt32StepLimit ? INT32_MIN
                                                       : int32_t(step);
    out = int32_t(uint32_t(out) + uint32_t(truncated));
}

void BlendToward(bool& out, bool target, float w) { TakeFromHalfWeight(out, target, w); }
void BlendToward(String& out, const String& target, float w) { TakeFromHalfWeight(out, target, w); }
void BlendToward(Symbol& out, const Symbol& target, float w) { TakeFromHalfWeight(out, target, w); }
void BlendToward(ScriptEnum& out, const ScriptEnum& target, float w) {
    // Only the current value is taken over; anything else in `out` is left alone.
    TakeFromHalfWeight(out.mCurValue, target.mCurValue, w);
}

void BlendToward(Vector3& out, const Vector3& target, float w) {
    BlendToward(out.x, target.x, w);
    BlendToward(out.y, target.y, w);
    BlendToward(out.z, target.z, w);
}

void BlendToward(Color& out, const Color& target, float w) {
    BlendToward(out.r, target.r, w);
    BlendToward(out.g, target.g, w);
    BlendToward(out.b, target.b, w);
    BlendToward(out.a, target.a, w);
}

// The three components blend as independent floats, with no wrapping of angles.
void BlendToward(Polar& out, const Polar& target, float w) {
    BlendToward(out.mR, target.mR, w);
    BlendToward(out.mTheta, target.mTheta, w);
    BlendToward(out.mPhi, target.mPhi, w);
}

void BlendToward(Quaternion& out, const Quaternion& target, float w) {
    // `out` is the start of the interpolation, so the result goes to a separate object and is
    // copied back afterwards.
    Quaternion result;
    out.SlerpTo(target, w, result);
    out = result;
}

// Translation and rotation have separate weights, so one can move fully while the other stays put.
void BlendToward(Transform& out, const Transform& target, float translationWeight, float rotationWeight) {
    BlendToward(out.mTrans, target.mTrans, translationWeight);
    BlendToward(out.mRot, target.mRot, rotationWeight);
}

// Every type whose rule is BlendToward with contribution x factor.
#define ENGINE_COMPUTED_VALUE_BLEND_TOWARD(Type)                                                    \
    void ComputedValueBlend<Type>::BlendInto(const ComputedValue<Type>& computed, Type& out, float factor) { \
        BlendToward(out, computed.mValue, computed.mContribution * factor);                        \
    }                                                                                               \
    ENGINE_COMPUTED_VALUE_INSTANCE(Type)

ENGINE_COMPUTED_VALUE_BLEND_TOWARD(bool);
ENGINE_COMPUTED_VALUE_BLEND_TOWARD(int32_t);
ENGINE_COMPUTED_VALUE_BLEND_TOWARD(float);
ENGINE_COMPUTED_VALUE_BLEND_TOWARD(String);
ENGINE_COMPUTED_VALUE_BLEND_TOWARD(ScriptEnum);
ENGINE_COMPUTED_VALUE_BLEND_TOWARD(Symbol);
ENGINE_COMPUTED_VALUE_BLEND_TOWARD(Vector3);
ENGINE_COMPUTED_VALUE_BLEND_TOWARD(Polar);
ENGINE_COMPUTED_VALUE_BLEND_TOWARD(Color);
ENGINE_COMPUTED_VALUE_BLEND_TOWARD(Quaternion);

// Phoneme keys do not blend: the output stays unchanged whatever the contribution or factor.
void ComputedValueBlend<PhonemeKey>::BlendInto(const ComputedValue<PhonemeKey>&, PhonemeKey&, float) {}
ENGINE_COMPUTED_VALUE_INSTANCE(PhonemeKey);

void ComputedValueBlend<Transform>::BlendInto(const ComputedValue<Transform>& computed, Transform& out, float factor) {
    BlendToward(out, computed.mValue, computed.mPosContribution * factor, computed.mRotContribution * factor);
}

float ComputedValueBlend<Transform>::Contribution(const ComputedValue<Transform>& computed) {
    // Reduces the two contributions to one by taking the larger: position 0.3 and rotation 0.8
    // give 0.8.
    return computed.mPosContribution - computed.mRotContribution >= 0.0f ? computed.mPosContribution
                                                                         : computed.mRotContribution;
}
ENGINE_COMPUTED_VALUE_INSTANCE(Transform);

// ---- Creation -----------------------------------------------------------------------------

namespace {

// The caller's default for operation 48: nothing is created.
int32_t NoComputedValue(void*, MetaClassDescription*, MetaMemberDescription*, void* record) {
    // Clears the result so that the record never carries a stale pointer out of a failed creation.
    if (record)
        static_cast<MetaCreateComputedValueRecord*>(record)->mpResult = nullptr;
    return eMetaOp_Fail;
}

} // namespace

void ComputedValueDetail::InstallCreation(MetaClassDescription* description, MetaOperationDescription& record,
                                          MetaOperation fn) {
    if (description)
        ContainerMeta::InstallOnce(*description, record, eMetaOpCreateComputedValue, fn);
}

// Runs the creation operation with no object, since the description alone selects the type. The
// initial value, buffer and buffer size travel in the record, which also brings back the result.
// Returns null unless the operation reports success, even if it left a pointer in the record.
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
