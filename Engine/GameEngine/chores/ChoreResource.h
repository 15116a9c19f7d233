#pragma once

// One resource a chore plays (usually an animation), with the chore's own
// control animation for it: the keyframed float control values "time" and
// "contribution". Binding to a resource asks the resource's type for its
// length (operation 11) and lets it set up the control values (operation
// 2); a type without them gets length 0 and the two default control values.
// Main thread.

#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/properties/PropertySet.h"

#include <cstdint>

template <class T>
class KeyframedValue;

class ChoreResource {
public:
    ChoreResource() = default;
    ChoreResource(const ChoreResource&) = delete;
    ChoreResource& operator=(const ChoreResource&) = delete;

    // Runs the resource type's operations 11 and 2 on the object, or their
    // defaults. Binding again adds no second control value.
    void Bind(void* object, MetaClassDescription* type);

    // A new keyframed float of that name and kind, flagged as a control
    // value, appended to the control animation; null when it cannot be had.
    KeyframedValue<float>* AddControlValue(Symbol name, uint32_t kind);

    Animation& GetControlAnimation() { return mControlAnimation; }

    float mResLength = 0.0f;
    // Where the resource's values stand among those of other controllers.
    int32_t mPriority = 0;
    // Constant values of the resource's animation are left out.
    bool mbNoPose = false;
    // The resource's own keys (a look-at's target, an IK chain's length).
    PropertySet mResourceProperties;
    Animation mControlAnimation;
};

// Operation 2 when a type has none: adds "time" (kind 1) and "contribution"
// (kind 2) to the chore resource given as the last argument unless values of
// those names exist, each ranging 0 to 1. Answers 1.
int32_t DefaultChoreResourceSetup(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                                  void* choreResource);
// Operation 11 when a type has none: writes 0 to the float. Answers 0.
int32_t DefaultResourceLength(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                              void* length);
