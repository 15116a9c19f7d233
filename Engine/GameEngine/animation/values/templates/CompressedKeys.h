#pragma once

// CompressedKeys<T>: the compact, read-only curve over a value type. Three
// plain arrays filled once by ReadCompressedKeys: the key values, the key times
// (seconds, ascending) and the tangent modes, two bits per key. Evaluated
// through the value type's hooks (KeyframedHooks<T>) like a keyframed value,
// with the reciprocal interval computed for the one interval evaluated.
//
// SerializeIn reads the name and the flags (the description's one base
// entry), then the keys. The small value types (float, int, bool, Color,
// Vector3, Polar, Quaternion) and every time and tangent-mode array lie in
// the animation's key data block, which the value never frees; the values
// of the other types lie in an array of their own on the engine heap. A
// copy gets its own heap array; arrays in the key block are shared.
//
// The member bodies are in CompressedKeysImpl.h, instantiated once per type
// through ENGINE_COMPRESSED_KEYS_INSTANTIATE: the value types this folder
// sees in CompressedKeys.cpp, the higher ones in the application. Main
// thread only; evaluation writes nothing into the value.

#include "GameEngine/animation/values/AnimationValue.h"
#include "GameEngine/animation/values/templates/ValueTypeCatalogueTypes.h"

#include <cstdint>
#include <type_traits>

class String;
struct Color;
struct PhonemeKey;
struct Polar;

// The value types whose keys lie in the animation's key data block.
template <class T>
inline constexpr bool kCompressedKeysInKeyBlock =
    std::is_same_v<T, float> || std::is_same_v<T, int32_t> || std::is_same_v<T, bool> ||
    std::is_same_v<T, Color> || std::is_same_v<T, Vector3> || std::is_same_v<T, Polar> ||
    std::is_same_v<T, Quaternion>;

template <class T>
class CompressedKeys : public AnimationValueInterfaceBase {
public:
    // Ownership bits: an owned array came from the engine heap.
    static constexpr uint16_t kOwnsValues = 0x1;
    static constexpr uint16_t kOwnsTimes = 0x2;
    static constexpr uint16_t kOwnsTangentModes = 0x4;
    // The meta-operation result of a read the engine heap could not serve.
    static constexpr int32_t kOutOfMemory = 3;
    static constexpr uint32_t kMaxKeys = UINT16_MAX;

    CompressedKeys();
    // Duplicates the heap values; when the heap refuses, the copy has no keys.
    CompressedKeys(const CompressedKeys& other);
    CompressedKeys& operator=(const CompressedKeys&) = delete;
    ~CompressedKeys() override;

    MetaClassDescription* GetValueType() const override;
    // The name and the flags, then ReadCompressedKeys.
    int32_t SerializeIn(AnimationScratchBuffer& context, int32_t typeData) override;
    // `out` is a ComputedValue<T>.
    void ComputeValue(void* out, PlaybackController* controller, float time, const float* contribution) override;
    MetaClassDescription* GetMetaClassDescription() const override;
    void* GetObjectPointer() override { return this; }

    // Reads the key count, the keys (value, then time) and the tangent-mode
    // bytes; `typeData` is ignored. Frees what an earlier read took. Answers
    // 1; 0 when the stream fails or the keys do not fit the key data (checked
    // before anything is taken); kOutOfMemory when the heap refuses the
    // values. The value is without keys after a failure.
    virtual int32_t ReadCompressedKeys(AnimationScratchBuffer& context, int32_t typeData);

    // The value at a time, as ComputeValue writes it with a full
    // contribution; T's empty value without keys.
    T Evaluate(float time) const;

    uint32_t GetKeyCount() const { return mKeyCount; }
    uint16_t GetOwnership() const { return mOwnership; }
    const T* GetKeyValues() const { return mpValues; }
    const float* GetKeyTimes() const { return mpTimes; }
    // The tangent mode of key i (1 stepped to 4 flat).
    int32_t GetTangentMode(uint32_t index) const;

private:
    void ReleaseKeys();

    T* mpValues = nullptr;
    const float* mpTimes = nullptr;
    // Key i at bits 2 × (i mod 4) of byte i / 4: the mode minus one.
    const uint8_t* mpTangentModes = nullptr;
    uint16_t mKeyCount = 0;
    uint16_t mOwnership = 0;
};

template <class T>
struct TypeName<CompressedKeys<T>> {
    static const char* Get() {
        static const char* const name = ComposeTemplateTypeName<T>("class CompressedKeys");
        return name;
    }
};

// One member, "Baseclass_AnimationValueInterfaceBase"; the keys are read
// by ReadCompressedKeys, never by a member walk.
template <class T>
struct MetaClassBuilder<CompressedKeys<T>> {
    static void Build(MetaClassDescription& description);
    static const MetaObjectOperations* GetObjectOperations();
};

#define ENGINE_COMPRESSED_KEYS_EXTERN(Type)                  \
    extern template class CompressedKeys<Type>;              \
    extern template struct MetaClassBuilder<CompressedKeys<Type>>

#define ENGINE_COMPRESSED_KEYS_INSTANTIATE(Type)             \
    template class CompressedKeys<Type>;                     \
    template struct MetaClassBuilder<CompressedKeys<Type>>

// A row of ENGINE_VALUE_TYPE_CATALOGUE (ValueTypeCatalogue.h).
#define ENGINE_COMPRESSED_KEYS_ROW(row, Type) ENGINE_COMPRESSED_KEYS_INSTANTIATE(Type);

#define ENGINE_COMPRESSED_KEYS_EXTERN_ROW(row, Type) ENGINE_COMPRESSED_KEYS_EXTERN(Type);
ENGINE_VALUE_TYPE_CATALOGUE(ENGINE_COMPRESSED_KEYS_EXTERN_ROW, ENGINE_VALUE_TYPE_SKIP)
#undef ENGINE_COMPRESSED_KEYS_EXTERN_ROW
