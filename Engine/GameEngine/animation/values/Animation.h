#pragma once

// The animation resource ("anm"): its header members and its animated
// values, which it owns. Values are made in code so far (constant values);
// reading a stored animation that carries values fails, rather than loading
// it without them.

#include "GameEngine/animation/values/AnimationValue.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaValueTypes.h"
#include "GameEngine/meta/Symbol.h"

#include <cstdint>
#include <memory>
#include <vector>

class Animation {
public:
    static constexpr const char* kExtension = "anm";
    static constexpr int32_t kWrittenVersion = 5;

    // Writing stores version 5: the members, then a block with the value
    // count. Reading takes the members and the block; a count other than 0
    // fails, since no value type can be read yet.
    static int32_t Serialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                             void* stream);
    // Operation 11: the length in seconds into the given float.
    static int32_t GetLength(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                             void* outLength);

    Animation() = default;
    // A copy holds copies of the values.
    Animation(const Animation& other);
    Animation& operator=(const Animation& other);
    virtual ~Animation() = default;

    // Appends a value; the animation owns it. Answers it.
    AnimationValueInterfaceBase* AddValue(std::unique_ptr<AnimationValueInterfaceBase> value);
    // The first value of that name that computes values of the type (any
    // type when null), is of the kind (any when 0) and carries every flag of
    // the mask; null when none.
    AnimationValueInterfaceBase* FindAnimatedValue(Symbol name, MetaClassDescription* valueType, uint32_t kind = 0,
                                                   uint32_t flagMask = 0) const;
    uint32_t GetValueCount() const { return uint32_t(mValues.size()); }
    AnimationValueInterfaceBase* GetValue(uint32_t index) const { return mValues[index].get(); }

    int32_t mVersion = 0;
    Flags mFlags;
    Symbol mName;
    float mLength = 0.0f;
    float mAdditiveMask = 0.0f;

private:
    std::vector<std::unique_ptr<AnimationValueInterfaceBase>> mValues;
};

ENGINE_CLASS_TYPE_NAME(Animation);

template <>
struct MetaClassBuilder<Animation> {
    static void Build(MetaClassDescription& description);
};
