#pragma once

// The chore resource ("chore"). Only its name, flags and length are held so
// far: resources, agents and the rest of the timeline arrive with the chore
// stream.

#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaValueTypes.h"

#include <cstdint>

class Chore {
public:
    static constexpr const char* kExtension = "chore";
    static constexpr uint32_t kFlag_BackgroundLoop = 0x4;

    Chore() { mFlags.mFlags = kFlag_BackgroundLoop; }

    // Operation 11: the length in seconds into the given float.
    static int32_t GetLength(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                             void* outLength);

    String mName;
    Flags mFlags;
    float mLength = 1.0f;
};

ENGINE_CLASS_TYPE_NAME(Chore);

template <>
struct MetaClassBuilder<Chore> {
    static void Build(MetaClassDescription& description);
};
