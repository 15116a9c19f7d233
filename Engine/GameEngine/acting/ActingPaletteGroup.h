#pragma once

// A palette group: one variant of a palette class, naming its idle, the
// idle to use while talking, the mumble-mouth animation, its transitions
// and how long an idle change takes. Copying a group copies its id.

#include "GameEngine/chores/AnimOrChore.h"
#include "GameEngine/containers/List.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaValueTypes.h"
#include "GameEngine/meta/UID.h"

#include <cstdint>

class ActingPaletteGroup : public UID::Owner {
public:
    class EnumIdleTransition : public EnumBase {
    public:
        enum : int32_t { eLinear = 1, eEaseInOut = 2, eUnused = 3 };
        int32_t mVal = eLinear;
    };

    class ActingPaletteTransition {
    public:
        String mTransition;
        AnimOrChore mTransitionIn;
        float mCenterOffset = 0.0f;
        float mPreDelay = 0.2f;
        float mPostDelay = 0.2f;
        float mFadeTime = 0.4f;
    };

    static constexpr const char* kDefaultName = "New Palette Group";
    // mIdleTransitionTimeOverride below 0: no override.
    static constexpr float kNoTimeOverride = -1.0f;

    ActingPaletteGroup() = default;
    ActingPaletteGroup(const ActingPaletteGroup&) = default;
    ActingPaletteGroup& operator=(const ActingPaletteGroup&) = default;
    ~ActingPaletteGroup() override = default;

    MetaClassDescription* GetMetaClassDescription() const override;
    void* GetConcreteObject() override { return this; }

    // How long an idle change takes when the group names no time: the
    // preference "Style Idle Transition Time", else 0.5 s.
    static float GetDefaultIdleTransitionTime();
    // The group's own time when it has one (0 or more), else the default;
    // `pbDefault`, when given, tells which.
    float GetIdleTransitionTime(bool* pbDefault = nullptr) const;
    // The time of a change from `outgoing` to `incoming` (either may be
    // null): the incoming group's own time, else the outgoing group's time.
    static float GetTransitionTimeBetween(const ActingPaletteGroup* outgoing, const ActingPaletteGroup* incoming);

    String mName = kDefaultName;
    AnimOrChore mIdle;
    AnimOrChore mTalkingIdle;
    AnimOrChore mMumbleMouth;
    float mWeight = 1.0f;
    AnimOrChore mTransitionIn;
    AnimOrChore mTransitionOut;
    List<ActingPaletteTransition> mTransitions;
    float mIdleTransitionTimeOverride = kNoTimeOverride;
    EnumIdleTransition mIdleTransitionKind;
    float mRandomAutoMin = 0.0f;
    float mRandomAutoMax = 0.0f;
};

ENGINE_CLASS_TYPE_NAME(ActingPaletteGroup);
ENGINE_TYPE_NAME(ActingPaletteGroup::EnumIdleTransition, "class ActingPaletteGroup::EnumIdleTransition");
ENGINE_TYPE_NAME(ActingPaletteGroup::ActingPaletteTransition, "class ActingPaletteGroup::ActingPaletteTransition");

template <>
struct MetaClassBuilder<ActingPaletteGroup::EnumIdleTransition> {
    static void Build(MetaClassDescription& description);
};
// "mTransition" to "mFadeTime", stored member by member.
template <>
struct MetaClassBuilder<ActingPaletteGroup::ActingPaletteTransition> {
    static void Build(MetaClassDescription& description);
};
// "Baseclass_UID::Owner", then "mName" to "mRandomAutoMax"; stored member
// by member.
template <>
struct MetaClassBuilder<ActingPaletteGroup> {
    static const MetaObjectOperations* GetObjectOperations();
    static void Build(MetaClassDescription& description);
};

extern template struct ListMeta<ActingPaletteGroup::ActingPaletteTransition>;
