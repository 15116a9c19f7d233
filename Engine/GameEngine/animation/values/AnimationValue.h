#pragma once

// The animated values: everything that says what a bone, a property key, a
// set of vertices or a control channel is worth at a time derives from
// AnimationValueInterfaceBase. A value is named (the node or key it drives),
// carries a flags word whose top byte is its kind, reports its time range,
// and computes its value at a time into a ComputedValue<T> record that the
// caller (a mixer) prepared: the value, or for an additive value the
// additive part, and the contribution.
//
// Values stored in "anm" files are found by their type description and read
// themselves through SerializeIn. AnimatedValueInterface<T> is the typed
// base of the keyframed values; KeyframedValueInterface gives type-erased
// access to their samples. Main thread only: decoders and caches change
// while a value computes.

#include "GameEngine/containers/ComputedValue.h"
#include "GameEngine/core/Transform.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/meta/Symbol.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

class AnimationMixerBase;
class AnimationScratchBuffer;
class HandleBase;
class PlaybackController;
template <class T, class Less>
class Set;

class AnimationValueInterfaceBase {
public:
    // Flags word.
    static constexpr uint32_t kFlagInactive = 0x1;          // a mixer without an active contribution
    static constexpr uint32_t kFlagNoCollectName = 0x200;   // CollectName leaves the name out
    static constexpr uint32_t kFlagRuntime = 0x4000;        // made at run time; its maker destroys it
    static constexpr uint32_t kFlagMixerNeedsSort = 0x8000;
    static constexpr uint32_t kFlagAdditive = 0x10000;
    static constexpr uint32_t kFlagNotOwned = 0x20000;      // the listing animation never destroys it
    // The value classes: lookups by name stay within one. Values read from
    // an animation file that carry neither are animation values.
    static constexpr uint32_t kFlagAnimationValue = 0x80000;
    static constexpr uint32_t kFlagControlValue = 0x100000;
    static constexpr uint32_t kFlagValueClassMask = kFlagAnimationValue | kFlagControlValue;
    static constexpr uint32_t kFlagAgentNames = 0x400000;   // keys name agents; instancing remaps them
    // The kind is kept in the top byte and compared as a signed byte.
    static constexpr uint32_t kKindShift = 24;
    static constexpr uint32_t kKindMask = 0xFF000000u;

    enum Kind : uint32_t {
        eKindNone = 0,
        eKindControlTime = 1,
        eKindControlContribution = 2,
        eKindSkeletonBone = 3,
        eKindNodeTransform = 4,   // the agent node's transform (path movers, navigation cameras)
        eKindFieldOfView = 5,     // the agent's camera (navigation cameras, chore attachments)
        eKindSkeletonPose = 8,    // the compound of an animation's bone values
        eKindRootClone = 9,       // instancing's clone of the "root" bone value
        // Older data animating a mesh's textures: 17 to 31 pick a texture
        // channel (the mesh maps each to its mixer).
        eKindLegacyTextureFirst = 16,
        eKindLegacyTextureLast = 31,
        // Values offered to render objects otherwise.
        eKindRenderOtherFirst = 64,
        eKindRenderOtherLast = 96,
    };

    // A contribution counts as full from this up (bits 0x3F7FFF58).
    static constexpr float kFullContribution = 0.99999f;

    AnimationValueInterfaceBase() = default;
    explicit AnimationValueInterfaceBase(Symbol name) : mName(name) {}
    AnimationValueInterfaceBase(const AnimationValueInterfaceBase&) = default;
    AnimationValueInterfaceBase& operator=(const AnimationValueInterfaceBase&) = default;
    virtual ~AnimationValueInterfaceBase() = default;

    // Values live on the engine heap (16-byte aligned), whether made in code
    // or by their description, so an owner deletes any of them the same
    // way. Null when the heap refuses.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;
    // In place: into an animation's value block.
    static void* operator new(size_t, void* place) noexcept { return place; }
    static void operator delete(void*, void*) noexcept {}

    // The operations, in slot order.
    // A heap copy, or null when the class cannot copy itself.
    virtual std::unique_ptr<AnimationValueInterfaceBase> Clone() const { return nullptr; }
    // Times of the first and last keys.
    virtual float GetMinTime() const { return 10000.0f; }
    virtual float GetMaxTime() const { return 0.0f; }
    // The value itself when it is a mixer.
    virtual AnimationMixerBase* GetMixer() { return nullptr; }
    // Inserts every name the value animates.
    virtual void CollectName(Set<Symbol, std::less<Symbol>>& names) const;
    // The description of the type the value computes.
    virtual MetaClassDescription* GetValueType() const = 0;
    // Reads the value from the context's stream; `typeData` is the number
    // the file gives its type. Answers a meta-operation result. The base
    // serialises the concrete object through its description and ignores
    // the number.
    virtual int32_t SerializeIn(AnimationScratchBuffer& context, int32_t typeData);
    // Writes the value at the time into `out`, a ComputedValue<T> of the
    // value type: the value with the given contribution, or (additive) the
    // additive part with contribution 0. A value with nothing to evaluate
    // writes T's empty result with contribution 0.
    virtual void ComputeValue(void* out, PlaybackController* controller, float time, const float* contribution) = 0;
    // The time derivative by the same rule; nothing by default.
    virtual void ComputeDerivative(void* out, PlaybackController* controller, float time,
                                   const float* contribution) {}
    // Mixers: records a contribution, or drops the controller's ones.
    virtual void AddValue(PlaybackController* controller, AnimationValueInterfaceBase* value,
                          const HandleBase* source, const float* weight) {}
    virtual bool RemoveValues(PlaybackController* controller) { return false; }
    virtual bool IsConstant() const { return false; }
    virtual bool IsEmpty() const { return false; }
    // Fills each array that is given with one entry per key (values of the
    // value type); answers the key count.
    virtual int32_t GetSampleValues(float* times, int32_t* tangentModes, void* values) { return 0; }
    // The concrete object and its description (checksums and casts reach
    // the whole value through them).
    virtual MetaClassDescription* GetMetaClassDescription() const;
    virtual void* GetObjectPointer() { return this; }

    // Blends the value, computed at the controller's time, into the T at
    // `target` with the controller's contribution (time 0 and 1 without a
    // controller). Nothing at a contribution of 1e-6 or less, or for a value
    // type without a computed value.
    void ApplyToTarget(void* target, PlaybackController* controller);

    // The blend word: 1 when the value is additive, else 0. Sorts the value
    // first when it is a mixer that needs it.
    static uint32_t GetBlendFlags(AnimationValueInterfaceBase* value);
    // Replaces the kind byte; the lower 24 bits stay.
    static void SetKind(AnimationValueInterfaceBase* value, uint32_t kind) { value->SetKind(kind); }

    Symbol GetName() const { return mName; }
    void SetName(Symbol name) { mName = name; }
    void SetKind(uint32_t kind) { mFlags = (mFlags & ~kKindMask) | ((kind << kKindShift) & kKindMask); }
    uint32_t GetKind() const { return (mFlags & kKindMask) >> kKindShift; }
    // The kind as the signed byte lookups compare.
    int8_t GetSignedKind() const { return int8_t(GetKind()); }
    uint32_t GetFlags() const { return mFlags; }
    bool TestFlags(uint32_t mask) const { return (mFlags & mask) != 0; }
    bool IsAdditive() const { return (mFlags & kFlagAdditive) != 0; }
    // The flags below the kind byte; the kind stays.
    void SetFlagBits(uint32_t bits) { mFlags |= bits & ~kKindMask; }
    void ClearFlagBits(uint32_t bits) { mFlags &= ~(bits & ~kKindMask); }
    // The whole word, kind byte included (a file's flag words do so).
    void SetFlags(uint32_t flags) { mFlags = flags; }

private:
    friend struct MetaClassBuilder<AnimationValueInterfaceBase>;

    Symbol mName;
    uint32_t mFlags = 0;
};

// Owners hold values through uncounted Ptr views.
inline void PtrModifyRefCount(AnimationValueInterfaceBase*, int32_t) {}

ENGINE_CLASS_TYPE_NAME(AnimationValueInterfaceBase);

// Members "mName" and "mFlags". Abstract: no New; Construct and copy do
// nothing; the cast to the concrete object asks the value.
template <>
struct MetaClassBuilder<AnimationValueInterfaceBase> {
    static void Build(MetaClassDescription& description);
    static const MetaObjectOperations* GetObjectOperations();
};

// The cast-to-concrete entry of every value's object operations.
void CastAnimatedValueToConcrete(void** object, MetaClassDescription** description);

// A type's generated object operations with its cast to the concrete object.
constexpr MetaObjectOperations WithConcreteCast(MetaObjectOperations operations,
                                                void (*cast)(void** object, MetaClassDescription** description)) {
    operations.mpCastToConcreteObject = cast;
    return operations;
}

// Writes a result into a mixer's record by the additive rule: an additive
// value fills the additive part with contribution 0, any other the value
// with the passed contribution (1 when none is passed). Types with
// arithmetic scale an additive part below a full contribution (see
// ScaleAdditive).
namespace AnimationValueDetail {
// An additive part below a full contribution is scaled for the types with
// arithmetic (a rotation from the identity); the others stay unscaled.
inline void ScaleAdditive(float& value, float contribution) { value *= contribution; }
inline void ScaleAdditive(Vector3& value, float contribution) { value = value * contribution; }
void ScaleAdditive(Quaternion& rotation, float contribution);
template <class T>
void ScaleAdditive(T&, float) {}
} // namespace AnimationValueDetail

template <class T>
void WriteComputedResult(ComputedValue<T>& out, const T& result, bool bAdditive, const float* contribution) {
    const float weight = contribution ? *contribution : 1.0f;
    if (bAdditive) {
        out.mAdditiveValue = result;
        if (weight < AnimationValueInterfaceBase::kFullContribution)
            AnimationValueDetail::ScaleAdditive(out.mAdditiveValue, weight);
        out.mContribution = 0.0f;
    } else {
        out.mValue = result;
        out.mContribution = weight;
    }
}
// The Transform record carries two contribution words. Inline: every
// Transform value calls it once per computation.
inline void WriteComputedResult(ComputedValue<Transform>& out, const Transform& result, bool bAdditive,
                                const float* contribution) {
    const float weight = contribution ? *contribution : 1.0f;
    if (bAdditive) {
        out.mAdditiveValue = result;
        if (weight < AnimationValueInterfaceBase::kFullContribution) {
            out.mAdditiveValue.mTrans = result.mTrans * weight;
            AnimationValueDetail::ScaleAdditive(out.mAdditiveValue.mRot, weight);
        }
        out.mPosContribution = 0.0f;
        out.mRotContribution = 0.0f;
    } else {
        out.mValue = result;
        out.mPosContribution = weight;
        out.mRotContribution = weight;
    }
}

// The typed base of the keyframed values: no fields of its own; computes
// nothing.
template <class T>
class AnimatedValueInterface : public AnimationValueInterfaceBase {
public:
    using AnimationValueInterfaceBase::AnimationValueInterfaceBase;

    MetaClassDescription* GetValueType() const override { return ::GetMetaClassDescription<T>(); }
    void ComputeValue(void*, PlaybackController*, float, const float*) override {}
    MetaClassDescription* GetMetaClassDescription() const override {
        return ::GetMetaClassDescription<AnimatedValueInterface<T>>();
    }
};

template <class T>
struct TypeName<AnimatedValueInterface<T>> {
    static const char* Get() {
        static const char* const name = ComposeTemplateTypeName<T>("class AnimatedValueInterface");
        return name;
    }
};

// One member, "Baseclass_AnimationValueInterfaceBase". New takes the object
// from the engine heap; copies take the name and the flags.
void BuildAnimatedValueInterfaceDescription(MetaClassDescription& description, MetaMemberDescription& member);

// The builder of a value class C whose description is that one member and
// C's generated object operations with the cast to the concrete object.
template <class C>
struct AnimatedValueMetaClassBuilder {
    static void Build(MetaClassDescription& description) {
        static MetaMemberDescription member;
        BuildAnimatedValueInterfaceDescription(description, member);
    }
    static const MetaObjectOperations* GetObjectOperations() {
        static constexpr MetaObjectOperations operations =
            WithConcreteCast(MetaDetail::ObjectOps<C>::kTable, &CastAnimatedValueToConcrete);
        return &operations;
    }
};

template <class T>
struct MetaClassBuilder<AnimatedValueInterface<T>> : AnimatedValueMetaClassBuilder<AnimatedValueInterface<T>> {};

// Type-erased access to the samples of a keyframed value. A keyframed value
// derives from it first and from AnimatedValueInterface<T> second; the name
// and flag operations act on the second part.
class KeyframedValueInterface {
public:
    KeyframedValueInterface() = default;
    KeyframedValueInterface(const KeyframedValueInterface&) = default;
    KeyframedValueInterface& operator=(const KeyframedValueInterface&) = default;
    virtual ~KeyframedValueInterface() = default;

    virtual Symbol GetName() const { return Symbol(); }
    virtual int32_t GetNumSamples() const { return 0; }
    // Null for an index not below the count.
    virtual void* GetSample(int32_t index) { return nullptr; }
    virtual MetaClassDescription* GetSampleClassDescription() const { return nullptr; }
    virtual void* GetSampleValue(int32_t index) { return nullptr; }
    virtual MetaClassDescription* GetValueClassDescription() const { return nullptr; }
    virtual bool TestFlags(uint32_t mask) const { return false; }
    virtual void SetFlags(uint32_t mask) {}
    virtual void ClearFlags(uint32_t mask) {}
    virtual uint32_t GetKind() const { return 0; }
    virtual MetaClassDescription* GetMetaClassDescription() const;
    virtual void* GetObjectPointer() { return this; }
};

ENGINE_CLASS_TYPE_NAME(KeyframedValueInterface);

// No members; neither serialised nor checksummed.
template <>
struct MetaClassBuilder<KeyframedValueInterface> {
    static constexpr uint32_t kPresetFlags = MetaFlag_NotSerialized | MetaFlag_NoChecksum;
    static void Build(MetaClassDescription&) {}
};

// A value computed on its own, into the record as a mixer prepares it.
template <class T>
ComputedValue<T> ComputeValueAt(AnimationValueInterfaceBase& value, float time, float contribution,
                                PlaybackController* controller = nullptr) {
    ComputedValue<T> out;
    value.ComputeValue(&out, controller, time, &contribution);
    return out;
}

// A transform value's result at the time: its absolute part composed with
// its additive part (the additive applied first, in the value's frame), and
// the larger of its two contributions.
struct EvaluatedTransform {
    Transform mValue;
    float mContribution = 0.0f;
};
EvaluatedTransform EvaluateTransformValue(AnimationValueInterfaceBase& value, float time, float weight);
