#pragma once

// A reference to one playable resource, an animation or a chore. Readers
// look at the animation first and fall back to the chore. While locked, each
// set handle holds one lock count on its record.

#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/chores/Chore.h"
#include "GameEngine/containers/ComputedValue.h"
#include "GameEngine/handles/HandleBase.h"

class AnimOrChore {
public:
    AnimOrChore() = default;
    // A copy of a locked reference takes its own lock counts, so that its
    // release balances them.
    AnimOrChore(const AnimOrChore& other);
    AnimOrChore& operator=(const AnimOrChore& other);
    ~AnimOrChore();

    // Unlocks when locked, then empties both handles.
    void Clear();
    // Each empties both handles first and ignores the lock: for unlocked
    // references.
    void SetAnim(const Handle<Animation>& animation);
    void SetChore(const Handle<Chore>& chore);
    // Unlocks and empties; then the handle of the address for an animation
    // or a chore type (any other type leaves the reference empty).
    void SetFromAddress(const ResourceAddress& address, MetaClassDescription* type);
    // The name's extension picks the type.
    void SetFromString(const String& name);
    // The animation's address when it names one, else the chore's.
    ResourceAddress GetResourceAddress() const;
    // The loaded animation's length, else the loaded chore's, else 0.
    float GetLength() const;
    // One lock count on each set handle; a second call does nothing.
    void Lock();
    bool IsLocked() const { return mbLocked; }

    // The animation's object, else the chore's, each loaded on demand; null
    // when neither gives one.
    void* GetObject() const;
    bool IsEmpty() const { return GetObject() == nullptr; }
    bool IsNull() const { return GetObject() == nullptr; }
    bool EnsureLoaded() const { return GetObject() != nullptr; }
    // The animation's record when it gives an object, else the chore's (or null).
    HandleObjectInfo* GetHandleObjectInfo() const;
    // Animation when the animation gives an object, else Chore.
    MetaClassDescription* GetType() const;
    // The float-pass rule: the animation is usable, or else the chore is set.
    bool IsValid(float) const { return ChooseHandle() != nullptr; }
    // Loads the chosen handle's object; false without a handle or an object.
    bool Load() const;
    // The animation's name when that handle is set, else the chore's.
    Symbol GetName() const;
    // The handle a float pass goes to: the animation's when it is usable
    // (object present, loaded, or not failed and locatable), else the
    // chore's; null when neither is set. Nothing is loaded.
    const HandleBase* ChooseHandle() const;
    // The chosen handle's answer to the float pass; false when none is set.
    bool PassFloat(float value) const;

    Handle<Animation> mhAnim;
    Handle<Chore> mhChore;

private:
    void ChangeLockCounts(int32_t delta) const;

    bool mbLocked = false;   // not described
};

ENGINE_CLASS_TYPE_NAME(AnimOrChore);

// Members "mhAnim" then "mhChore"; stored member by member. Flagged a basic
// type, as the handle types are.
template <>
struct MetaClassBuilder<AnimOrChore> {
    static constexpr uint32_t kPresetFlags = MetaFlag_BasicType;
    static void Build(MetaClassDescription& description);
};

// From contribution x factor = 0.5 on, the output takes both handles and the
// lock of the value.
ENGINE_COMPUTED_VALUE_TYPE(AnimOrChore);
