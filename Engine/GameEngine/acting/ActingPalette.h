#pragma once

// An acting palette: a list of acting resources with the timing rules for
// playing them, belonging to one group of its palette class. The palette
// owns its resources: removing one or destroying the palette deletes it, and
// a copy holds copies of them. Its acting values inherit from its class's.
// Main thread.

#include "GameEngine/acting/ActingOverridablePropOwner.h"
#include "GameEngine/core/Range.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaValueTypes.h"
#include "GameEngine/meta/UID.h"

#include <cstdint>
#include <memory>
#include <vector>

class ActingResource;
class Random;

class ActingPalette : public ActingOverridablePropOwner, public UID::Owner {
public:
    class EnumActiveDuring : public EnumBase {
    public:
        enum : int32_t { eAlways = 1, eTalking = 2, eListening = 3 };
        int32_t mVal = eTalking;
    };
    class EnumEndRelativeTo : public EnumBase {
    public:
        enum : int32_t { eBeginning = 1, eEnd = 2, eTransition = 3 };
        int32_t mVal = eBeginning;
    };
    class EnumEndOffsetRelativeTo : public EnumBase {
    public:
        enum : int32_t { eLangRes = 1, eMood = 2, eBoth = 3 };
        int32_t mVal = eLangRes;
    };
    class EnumOverrun : public EnumBase {
    public:
        enum : int32_t { eDisallowed = 0, eAllowed = 1 };
        int32_t mVal = eDisallowed;
    };

    // mFlags: set whenever the palette has been written or read.
    static constexpr uint32_t kStreamed = 0x1;
    static constexpr const char* kDefaultName = "please enter palette name";

    ActingPalette();
    // A palette of the group of that id (the one a class adds).
    explicit ActingPalette(int32_t groupID);
    // Every member, and a copy of each resource: the copy owns its own.
    ActingPalette(const ActingPalette& other);
    ActingPalette& operator=(const ActingPalette&) = delete;
    ~ActingPalette() override;

    MetaClassDescription* GetMetaClassDescription() const override;
    void* GetConcreteObject() override { return this; }

    void SetDefaults();
    // 1 always, 2 talking, 3 listening: the project's first-gesture delays
    // of that kind; 0 to 0 for a missing key or another kind.
    void SetFirstActionDelayDefaults(int32_t activeDuring);

    // A resource of that name and type (an animation or a chore; none for
    // an empty name) inheriting from this palette's values.
    ActingResource* AddResource(Symbol name, MetaClassDescription* type);
    void RemoveResource(Symbol name);
    ActingResource* FindResource(Symbol name) const;
    bool HasResource(Symbol name) const { return FindResource(name) != nullptr; }
    bool IsAnyResourceLoaded() const;
    int32_t GetResourceCount() const { return int32_t(mResourcePtrs.size()); }
    ActingResource* GetResource(int32_t index) const;

    void ClearResourceUsage();
    void MarkResourceUsed(int32_t index);
    // A random resource not yet chosen in this cycle; a new cycle never
    // starts with the one that ended the last. -1 for an empty palette.
    int32_t ChooseResource(Random& random);
    int32_t ChooseResource();

    // Settings and resources into the destination, which takes a fresh id
    // from the generator and inherits from `parent`.
    void CopyTo(ActingPalette& destination, UID::Generator& generator, const Handle<PropertySet>& parent) const;

    // Operation 74: the members, then the resources. Operation 75: the
    // resources' values inherit from the palette's. Operation 13: every
    // resource's animation or chore.
    static int32_t Serialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                             void* stream);
    static int32_t SerializeFinish(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                                   void* stream);
    static int32_t LoadDependentResources(void* object, MetaClassDescription* description,
                                          MetaMemberDescription* member, void* userData);

    // Deletes every palette-class status, ending its idle (all scenes close).
    static void DestroyAllInstances();
    // Ends the idle manager (its groups end their idles) and the
    // palette-class monitor, then DestroyAllInstances.
    static void ShutdownMonitors();

    String mName;
    EnumActiveDuring mActiveDuring;
    TRange<float> mTimeBetweenActions;
    TRange<float> mFirstActionDelayRange;
    TRange<float> mSpilloutBufPreRange;
    TRange<float> mSpilloutBufPostRange;
    TRange<float> mLatestStartOffsetRange;
    std::vector<std::unique_ptr<ActingResource>> mResourcePtrs;
    int32_t mGroupMembershipUID = UID::InvalidID;
    Flags mFlags;
    EnumEndRelativeTo mFirstActionEndRel;
    EnumEndOffsetRelativeTo mEndOffsetRel;
    EnumEndOffsetRelativeTo mLatestStartOffsetRel;
    EnumOverrun mOverrunAllowed;
    EnumOverrun mMoodOverrunAllowed;
    bool mDisableAct = false;
    int32_t mJunket = 1;
    int32_t mLastChosenIndex = -1;   // not stored
};

ENGINE_CLASS_TYPE_NAME(ActingPalette);
ENGINE_TYPE_NAME(ActingPalette::EnumActiveDuring, "class ActingPalette::EnumActiveDuring");
ENGINE_TYPE_NAME(ActingPalette::EnumEndRelativeTo, "class ActingPalette::EnumEndRelativeTo");
ENGINE_TYPE_NAME(ActingPalette::EnumEndOffsetRelativeTo, "class ActingPalette::EnumEndOffsetRelativeTo");
ENGINE_TYPE_NAME(ActingPalette::EnumOverrun, "class ActingPalette::EnumOverrun");

template <>
struct MetaClassBuilder<ActingPalette::EnumActiveDuring> {
    static void Build(MetaClassDescription& description);
};
template <>
struct MetaClassBuilder<ActingPalette::EnumEndRelativeTo> {
    static void Build(MetaClassDescription& description);
};
template <>
struct MetaClassBuilder<ActingPalette::EnumEndOffsetRelativeTo> {
    static void Build(MetaClassDescription& description);
};
template <>
struct MetaClassBuilder<ActingPalette::EnumOverrun> {
    static void Build(MetaClassDescription& description);
};

// Both bases, then "mName" to "mJunket" in stream order; operations 74, 75
// and 13.
template <>
struct MetaClassBuilder<ActingPalette> {
    static const MetaObjectOperations* GetObjectOperations();
    static void Build(MetaClassDescription& description);
};
