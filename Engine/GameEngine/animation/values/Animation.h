#pragma once

// The animation resource ("anm"). Only its header members are held so far:
// the value objects arrive with the animated value types. Reading a stored
// animation that carries values fails, rather than loading it without them.

#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaValueTypes.h"
#include "GameEngine/meta/Symbol.h"

#include <cstdint>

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

    int32_t mVersion = 0;
    Flags mFlags;
    Symbol mName;
    float mLength = 0.0f;
    float mAdditiveMask = 0.0f;
};

ENGINE_CLASS_TYPE_NAME(Animation);

template <>
struct MetaClassBuilder<Animation> {
    static void Build(MetaClassDescription& description);
};
