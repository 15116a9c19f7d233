#pragma once

// A float value given by keys (time, value) in ascending time, joined by
// straight lines and held flat before the first key and after the last.
//
// Its stored form in an "anm" file (format 0, the only one): the key count
// (int32), then per key its time and its value (two floats). Read from a
// file of the newer layout, the keys live in the animation's key-data
// buffer and the value only points at them; otherwise, and in every copy,
// the value owns its keys. Main thread only.

#include "GameEngine/animation/values/AnimationValue.h"

#include <cstdint>
#include <vector>

class KeyedFloatValue final : public AnimationValueInterfaceBase {
public:
    struct Key {
        float mTime = 0.0f;
        float mValue = 0.0f;
    };
    static constexpr int32_t kFormat = 0;

    KeyedFloatValue() = default;
    // Keys in ascending time.
    KeyedFloatValue(Symbol name, std::vector<Key> keys);
    // The copy owns its keys.
    KeyedFloatValue(const KeyedFloatValue& other);
    KeyedFloatValue& operator=(const KeyedFloatValue&) = delete;

    std::unique_ptr<AnimationValueInterfaceBase> Clone() const override;
    float GetMinTime() const override;
    float GetMaxTime() const override;
    MetaClassDescription* GetValueType() const override;
    // Kept out of line: GCC would inline it, speculatively, into the mixers
    // of every value type and warn of a float result written where a mixer
    // of another type keeps its own.
    [[gnu::noinline]] void ComputeValue(void* out, PlaybackController* controller, float time,
                                        const float* contribution) override;
    // Refuses another format, a count beyond the stream or the key data,
    // and keys whose times go back.
    int32_t SerializeIn(AnimationScratchBuffer& reader, int32_t format) override;
    MetaClassDescription* GetMetaClassDescription() const override;

    // The stored form, for content tools (the engine never writes values).
    void Write(MetaStream& stream) const;
    // The value at the time.
    float Evaluate(float time) const;

    uint32_t GetKeyCount() const { return mKeyCount; }
    const Key* GetKeys() const { return mpKeys; }

private:
    void Own(std::vector<Key> keys);

    std::vector<Key> mOwnedKeys;
    const Key* mpKeys = nullptr;
    uint32_t mKeyCount = 0;
};

ENGINE_CLASS_TYPE_NAME(KeyedFloatValue);

// One member, "Baseclass_AnimationValueInterfaceBase".
template <>
struct MetaClassBuilder<KeyedFloatValue> {
    static void Build(MetaClassDescription& description);
    static const MetaObjectOperations* GetObjectOperations();
};
