#pragma once

// KeyframedValue<T>: the uncompressed, editable curve. A list of samples in
// ascending time, each with a value of T and a tangent mode, evaluated by
// holding, a straight blend or a four-point spline between neighbouring
// keys. Read from "anm" files and made at run time as small lookup tables.
//
// A keyframed value is a KeyframedValueInterface first (type-erased sample
// access) and an AnimatedValueInterface<T> second; the second part is what
// animations and mixers hold, and its name and flags serve both.
//
// Each instantiation's hooks (how two values blend, how four follow a
// curve and its slope) are in KeyframedValueHooks.h; the member
// bodies in KeyframedValueImpl.h are instantiated once, in
// KeyframedValue.cpp, for the types listed at the end of this file.
// Main thread only.

#include "GameEngine/animation/values/AnimationValue.h"
#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/Color.h"

#include <bit>
#include <cstdint>
#include <memory>

// Tangent modes of a key (stored as int32).
enum TangentMode : int32_t {
    eTangentUnknown = 0,   // settled to knot or stepped when the samples are updated
    eTangentStepped = 1,   // holds its value until the next key
    eTangentKnot = 2,      // straight towards a knot or stepped key
    eTangentSmooth = 3,    // curves through its neighbours
    eTangentFlat = 4,      // zero slope at the key
};

// Keys closer than this (seconds, bits 0x38D1B717) hold the lower key.
inline constexpr float kKeyframedMinInterval = 1e-4f;
static_assert(std::bit_cast<uint32_t>(kKeyframedMinInterval) == 0x38D1B717u);
static_assert(std::bit_cast<uint32_t>(AnimationValueInterfaceBase::kFullContribution) == 0x3F7FFF58u);

// The value a new sample and a new value's range hold: T's default, but
// opaque black for a colour.
template <class T>
struct KeyframedValueDefault {
    static T Get() { return T{}; }
};
template <>
struct KeyframedValueDefault<Color> {
    static Color Get() { return Color(0.0f, 0.0f, 0.0f, 1.0f); }
};

// The sample record of KeyframedValue<T> (KeyframedValue<T>::Sample).
template <class T>
struct KeyframedSample {
    float mTime = 0.0f;
    float mRecipTimeToNextSample = 1.0f;   // derived, never stored
    bool mbInterpolateToNextKey = true;
    TangentMode mTangentMode = eTangentUnknown;
    T mValue = KeyframedValueDefault<T>::Get();
};

template <class T>
class KeyframedValue : public KeyframedValueInterface, public AnimatedValueInterface<T> {
public:
    using Sample = KeyframedSample<T>;
    using Animated = AnimatedValueInterface<T>;

    KeyframedValue();
    explicit KeyframedValue(Symbol name);
    KeyframedValue(const KeyframedValue& other);
    KeyframedValue& operator=(const KeyframedValue& other);
    ~KeyframedValue() override;

    // ---- Animated value ----
    std::unique_ptr<AnimationValueInterfaceBase> Clone() const override;
    // 1000000 and 0 without samples.
    float GetMinTime() const override;
    float GetMaxTime() const override;
    MetaClassDescription* GetValueType() const override;
    // `out` is a ComputedValue<T>. Kept out of line, so that no mixer of
    // another type inlines a write of this record through a guessed target.
    [[gnu::noinline]] void ComputeValue(void* out, PlaybackController* controller, float time,
                                        const float* contribution) override;
    [[gnu::noinline]] void ComputeDerivative(void* out, PlaybackController* controller, float time,
                                             const float* contribution) override;
    bool IsConstant() const override { return mSamples.mSize < 2; }
    bool IsEmpty() const override { return mSamples.mSize == 0; }
    // `values` is an array of T, copy-constructed into.
    int32_t GetSampleValues(float* times, int32_t* tangentModes, void* values) override;
    MetaClassDescription* GetMetaClassDescription() const override;
    void* GetObjectPointer() override { return this; }

    // ---- Sample access; names and flags are the animated part's ----
    Symbol GetName() const override { return Animated::GetName(); }
    int32_t GetNumSamples() const override { return mSamples.mSize; }
    void* GetSample(int32_t index) override;
    MetaClassDescription* GetSampleClassDescription() const override;
    MetaClassDescription* GetValueClassDescription() const override { return GetValueType(); }
    void* GetSampleValue(int32_t index) override;
    bool TestFlags(uint32_t mask) const override { return Animated::TestFlags(mask); }
    void SetFlags(uint32_t mask) override { Animated::SetFlags(Animated::GetFlags() | mask); }
    void ClearFlags(uint32_t mask) override { Animated::SetFlags(Animated::GetFlags() & ~mask); }
    uint32_t GetKind() const override { return Animated::GetKind(); }
    // Sets the reciprocal intervals and settles the tangent modes.
    virtual void UpdateSamples();

    // Appends a key (mode 0 becomes knot), sorts by time and updates. False
    // when the array cannot grow.
    bool AddSample(float time, const T& value, int32_t tangentMode);

    // The value at a time, as ComputeValue writes it (contribution 1, not
    // additive); T's empty result without samples.
    T Evaluate(float time) const;

    T mMinVal = KeyframedValueDefault<T>::Get();
    T mMaxVal = KeyframedValueDefault<T>::Get();
    DCArray<Sample> mSamples;
};

template <class T>
struct TypeName<KeyframedValue<T>> {
    static const char* Get() {
        static const char* const name = ComposeTemplateTypeName<T>("class KeyframedValue");
        return name;
    }
};

template <class T>
struct TypeName<KeyframedSample<T>> {
    static const char* Get() {
        static const char* const name =
            TypeNameDetail::ComposeSuffix(ComposeTemplateTypeName<T>("struct KeyframedValue"), "::Sample");
        return name;
    }
};

// "mTime", "mbInterpolateToNextKey" (no checksum), "mTangentMode" (the
// enumerators), "mValue", "mRecipTimeToNextSample" (neither stored nor
// checksummed, and tagged).
template <class T>
struct MetaClassBuilder<KeyframedSample<T>> {
    static void Build(MetaClassDescription& description);
};

// "Baseclass_AnimatedValueInterface<T>" (that text for every T),
// "Baseclass_KeyframedValueInterface", "mMinVal", "mMaxVal", "mSamples";
// Serialize is the keyframed serializer: member-wise, or the fast reader
// when a binary stream was written with this very layout.
template <class T>
struct MetaClassBuilder<KeyframedValue<T>> {
    static void Build(MetaClassDescription& description);
    static const MetaObjectOperations* GetObjectOperations();
};

// The tangent-mode enumerators of the sample descriptions.
MetaEnumDescription* GetTangentModeEnumerators();

#define ENGINE_KEYFRAMED_VALUE_EXTERN(Type)                              \
    extern template struct KeyframedSample<Type>;                        \
    extern template class KeyframedValue<Type>;                          \
    extern template struct MetaClassBuilder<KeyframedSample<Type>>;      \
    extern template struct MetaClassBuilder<KeyframedValue<Type>>

ENGINE_KEYFRAMED_VALUE_EXTERN(float);
ENGINE_KEYFRAMED_VALUE_EXTERN(bool);
ENGINE_KEYFRAMED_VALUE_EXTERN(Vector3);
ENGINE_KEYFRAMED_VALUE_EXTERN(Quaternion);
ENGINE_KEYFRAMED_VALUE_EXTERN(Transform);
