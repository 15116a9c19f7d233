/*
 * Ties each playback mode's stored name to its enum value for the meta system. The values match
 * DialogItemPlaybackMode number for number, so a change to one enum has to be made in both.
 */
#include "GameEngine/dialog/legacy/DialogItemValues.h"

void MetaClassBuilder<DialogItemPlaybackModeValue>::Build(MetaClassDescription& description) {
    using M = DialogItemPlaybackModeValue;
    static constexpr MetaNamedValue kNames[] = {
        {"sequential_looping", M::eSequentialLooping},
        {"sequential_repeat_final", M::eSequentialRepeatFinal},
        {"sequential_die_off", M::eSequentialDieOff},
        {"shuffle_repeat_all", M::eShuffleRepeatAll},
        {"shuffle_repeat_final", M::eShuffleRepeatFinal},
        {"shuffle_die_off", M::eShuffleDieOff},
        {"first_then_shuffle_repeat_remaining", M::eFirstThenShuffleRepeatRemaining},
    };
    BuildEnumWrapperOf<M>(description, kNames);
}
