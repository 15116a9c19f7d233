#pragma once

// One resource a chore plays (an animation, a sound, a sub-chore, an agent's
// own values), its place on the chore's timeline (blocks) and the chore's
// control animation for it: the keyframed float control values "time" and
// "contribution". Binding to a resource asks the resource's type for its
// length (operation 11) and lets it set up the control values (operation
// 2); a type without them gets length 0 and the two default control values.
// An embedded object is stored inside the record, after its members.
// Main thread.

#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/containers/AutoActStatus.h"
#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/core/String.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaValueTypes.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/properties/PropertySet.h"

#include <cstdint>

class Chore;
class PerAgentClipResourceFilter;
class Rule;
template <class T>
class KeyframedValue;

class ChoreResource {
public:
    // One placement on the chore's timeline.
    struct Block {
        float mStartTime = 0.0f;
        float mEndTime = 0.0f;
        bool mbLoopingBlock = false;
        float mScale = 1.0f;
        bool mbSelected = false;   // not stored

        bool operator==(const Block&) const = default;
    };

    enum : uint32_t {
        eFlag_Music = 0x4,
        eFlag_Blocking = 0x10,
        eFlag_PathBlocking = 0x800,
        eFlag_Cut = 0x1000,
        eFlag_ClipFilter = 0x2000,
        eFlag_MasterCut = 0x4000,
        eFlag_Mirrored = 0x10000,
        eFlag_RelativeNode = 0x20000,
    };
    static constexpr int32_t kWrittenVersion = 2;
    static constexpr int32_t kBlockingPriority = 100000;
    static constexpr int32_t kPathBlockingPriority = 90000;

    ChoreResource();
    // Releases the object (an embedded one is unlocked and may be freed).
    ~ChoreResource();
    ChoreResource(const ChoreResource&) = delete;
    ChoreResource& operator=(const ChoreResource&) = delete;

    // Runs the resource type's operations 11 and 2 on the object, or their
    // defaults. Binding again adds no second control value.
    void Bind(void* object, MetaClassDescription* type);

    // A new keyframed float of that name and kind, flagged as a control
    // value, appended to the control animation; null when it cannot be had.
    KeyframedValue<float>* AddControlValue(Symbol name, uint32_t kind);

    Animation& GetControlAnimation() { return mControlAnimation; }
    // The first control-animation value of that name and value type; null when none.
    AnimationValueInterfaceBase* FindAnimatedValue(Symbol name, MetaClassDescription* valueType) const {
        return mControlAnimation.FindAnimatedValue(name, valueType, 0, 0);
    }
    // The control-animation value of that name when it is a keyframed bool;
    // null otherwise.
    KeyframedValue<bool>* FindKeyframedBoolValue(Symbol name) const;

    Chore* GetChore() const { return mpChore; }
    void SetChore(Chore* chore) { mpChore = chore; }
    bool IsCut() const { return (mFlags.mFlags & eFlag_Cut) != 0; }

    // Start of the first block when positive, else 0.
    float GetFirstBlockStart() const;
    // Names the resource; unless it is an agent resource or embedded, binds
    // the handle to the object of that name and type. Unless told to skip,
    // the object's length and set-up follow (a missing object: length 0 and
    // the default control values; agent resources only rename).
    void SetResource(Symbol name, MetaClassDescription* type, bool bSkipSetup);
    // Drops the object; an embedded one loses its lock and may be freed.
    void ReleaseObject();
    // An enabled resource loads its object and runs the object's own
    // operation 13.
    void LoadDependentResources();
    void ReleaseObjectAndBlocks();

    // Whether the resource's properties (or their parents) hold an enabled rule.
    bool HasEnabledRule();
    // The enabled rule, made when missing; flagged for the chore's rules.
    Rule* GetEnabledRule();
    // With eFlag_ClipFilter, the filter held under "Chore Resource Property- Clip Resource Filter" (parents
    // searched); else null.
    PerAgentClipResourceFilter* GetClipResourceFilter();
    // Plays no sound: a line without a voice, no sound resource, a chore
    // whose enabled resources other than cuts are all silent.
    bool IsSilent();

    // Operation 74: the members, then an embedded object (its concrete and
    // declared type names, then the object).
    static int32_t Serialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                             void* stream);

    Chore* mpChore = nullptr;   // not stored; the chore owns the resource
    int32_t mVersion = 0;
    Symbol mResName;
    float mResLength = 2.0f;
    // Where the resource's values stand among those of other controllers.
    int32_t mPriority = 1;
    Flags mFlags;
    String mResourceGroup;
    HandleBase mhObject;
    Animation mControlAnimation;
    DCArray<Block> mBlocks;
    // Constant values of the resource's animation are left out.
    bool mbNoPose = false;
    bool mbEmbedded = false;
    bool mbEnabled = true;
    bool mbIsAgentResource = false;
    bool mbViewGraphs = false;
    bool mbViewEmptyGraphs = true;
    bool mbViewProperties = false;
    bool mbViewResourceGroups = false;
    // The resource's own keys (a look-at's target, an IK chain's length).
    PropertySet mResourceProperties;
    Map<String, float> mResourceGroupInclude;
    AutoActStatus mAAStatus;
};

ENGINE_CLASS_TYPE_NAME(ChoreResource);
ENGINE_TYPE_NAME(ChoreResource::Block, "struct ChoreResource::Block");

// A stored block: start, end, the looping bool and the scale (the selection
// is not stored), when the stream's blocks have the running layout.
template <>
struct RawStoredRecord<ChoreResource::Block> {
    static constexpr uint32_t kBytes = 13;
    static bool Applies(MetaStream* stream, MetaClassDescription* type, MetaOperation serialize) {
        return serialize == &MetaOperation_Serialize && ContainerMeta::StoredLayoutMatches(stream, type);
    }
    static bool Decode(const uint8_t* bytes, ChoreResource::Block& out) {
        __builtin_memcpy(&out.mStartTime, bytes, 4);
        __builtin_memcpy(&out.mEndTime, bytes + 4, 4);
        __builtin_memcpy(&out.mScale, bytes + 9, 4);
        return ContainerMeta::DecodeStoredBool(bytes[8], out.mbLoopingBlock);
    }
};
extern template class DCArray<ChoreResource::Block>;

template <>
struct MetaClassBuilder<ChoreResource::Block> {
    static void Build(MetaClassDescription& description);
};
template <>
struct MetaClassBuilder<ChoreResource> {
    static void Build(MetaClassDescription& description);
};

// Operation 2 when a type has none: adds "time" (kind 1) and "contribution"
// (kind 2) to the chore resource given as the last argument unless values of
// those names exist, each ranging 0 to 1. Answers 1.
int32_t DefaultChoreResourceSetup(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                                  void* choreResource);
// Operation 11 when a type has none: writes 0 to the float. Answers 0.
int32_t DefaultResourceLength(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                              void* length);
