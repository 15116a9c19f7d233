#pragma once

// The defaults of the idle system's slots, one IdleSlotDefaults value per
// slot in the preferences: the transitions into a slot, between its idles
// and out of it, its base priority and a name for tools. A slot that sets
// its own values starts from the unset markers and takes every value it
// left unset from the preferences.
//
// The transition style lives in its own field; streams carry it in the
// dummy member, filled before writing and read back into the style after
// reading. Main thread.

#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/meta/TypeName.h"

#include <cstdint>
#include <string>

class IdleTransitionSettings {
public:
    static constexpr float kDefaultTime = 0.25f;
    static constexpr int32_t kDefaultStyle = 4;
    static constexpr float kUnsetTime = -1.0f;
    static constexpr int32_t kUnsetStyle = 1;

    bool operator==(const IdleTransitionSettings& other) const {
        return mTransitionTime == other.mTransitionTime && mTransitionStyle == other.mTransitionStyle;
    }

    // Serialise (74): the style goes out and comes back through the dummy.
    static int32_t Serialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                             void* stream);
    // Checksum (15): the style as an int32, then the time as a float.
    static int32_t ComputeChecksum(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                                   void* record);

    float mTransitionTime = kDefaultTime;   // seconds
    int32_t mTransitionStyle = kDefaultStyle;
    int32_t mTransitionStyleDummy = 0;      // stored in the style's place
};

class IdleSlotDefaults {
public:
    static constexpr int32_t kDefaultPriority = 100;
    static constexpr int32_t kUnsetPriority = -99999;
    // Slot kinds with a preference key: the background slot, then idle
    // slots 1 to 10.
    static constexpr int32_t kBackgroundSlot = 1;
    static constexpr int32_t kLastIdleSlot = 11;
    // A slot's key is this text and the slot's name.
    static constexpr const char* kKeyPrefix = "Idle Defaults: ";

    // Every transition and the priority at their unset markers; the name
    // is kept.
    void SetUnset();
    // What a slot of the kind plays with, as the idle system reads it:
    // each of its own values that is set, else the preference value of its
    // kind when that is set, else the default. The name is the slot's own.
    static IdleSlotDefaults Resolve(const IdleSlotDefaults& own, int32_t slotKind);

    IdleTransitionSettings mTransitionInDefault;
    IdleTransitionSettings mTransitionDefault;
    IdleTransitionSettings mTransitionOutDefault;
    int32_t mBasePriority = kDefaultPriority;
    Symbol mSlotFriendlyName;
};

// The name of a slot kind: "Background Slot", "Idle Slot 1" to "Idle Slot
// 10"; empty outside 1..11.
std::string GetIdleSlotName(int32_t slotKind);
// The preference key of a slot kind ("Idle Defaults: " and its name); the
// empty Symbol outside 1..11.
Symbol GetIdleSlotDefaultsKey(int32_t slotKind);
// The slot kind's value in the preferences (parents searched); null when
// the preferences are not loaded, hold no such key (or another type under
// it), and for kinds outside 1..11.
const IdleSlotDefaults* GetIdleSlotDefaults(int32_t slotKind);

ENGINE_CLASS_TYPE_NAME(IdleTransitionSettings);
ENGINE_CLASS_TYPE_NAME(IdleSlotDefaults);

// Value types. "mTransitionTime", "mTransitionStyleDummy"; operation 4
// answers success and does nothing.
template <>
struct MetaClassBuilder<IdleTransitionSettings> {
    static void Build(MetaClassDescription& description);
};
// "mTransitionInDefault", "mTransitionDefault", "mTransitionOutDefault",
// "mBasePriority", "mSlotFriendlyName"; operations 18 and 19 answer
// success and do nothing.
template <>
struct MetaClassBuilder<IdleSlotDefaults> {
    static void Build(MetaClassDescription& description);
};
