#pragma once

// How a legacy dialog item plays its exchanges, as a described value. The
// class carries the stored type name.

#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaValueTypes.h"
#include "GameEngine/meta/TypeName.h"

#include <cstdint>

class DialogItemPlaybackModeValue : public EnumBase {
public:
    enum : int32_t {
        eSequentialLooping = 0,
        eSequentialRepeatFinal = 1,
        eSequentialDieOff = 2,
        eShuffleRepeatAll = 3,
        eShuffleRepeatFinal = 4,
        eShuffleDieOff = 5,
        eFirstThenShuffleRepeatRemaining = 6,
    };
    int32_t mVal = eSequentialLooping;
};

ENGINE_TYPE_NAME(DialogItemPlaybackModeValue, "class DialogItem::EnumPlaybackMode");

// "sequential_looping" 0 to "first_then_shuffle_repeat_remaining" 6.
template <>
struct MetaClassBuilder<DialogItemPlaybackModeValue> {
    static void Build(MetaClassDescription& description);
};
