#pragma once

// The chore resource ("chore"). Its name, flags and length are stored; the
// agents it drives, each with the animation of its own resource, are made in
// code so far (overlays animate their objects through them). Resources of
// other kinds and the rest of the timeline arrive with the chore stream.

#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaValueTypes.h"
#include "GameEngine/meta/Symbol.h"

#include <cstdint>
#include <memory>
#include <vector>

class Animation;
class ChoreInst;
class PlaybackController;
template <class T>
class Handle;

class Chore {
public:
    static constexpr const char* kExtension = "chore";
    static constexpr uint32_t kFlag_BackgroundLoop = 0x4;

    Chore() { mFlags.mFlags = kFlag_BackgroundLoop; }

    // Operation 11: the length in seconds into the given float.
    static int32_t GetLength(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                             void* outLength);

    // How a chore's extents are found: from its language resources or
    // spilling past them.
    class EnumExtentsMode : public EnumBase {
    public:
        enum : int32_t { eLangRes = 1, eSpillout = 2 };
        int32_t mVal = eLangRes;
    };

    // An agent the chore drives, by name, and its own resource's animation.
    struct ChoreAgent {
        String mAgentName;
        std::shared_ptr<Animation> mpAnimation;

        const String& GetAgentName() const { return mAgentName; }
    };

    // The animation of the first agent of that name; null when none.
    const Animation* FindAgentAnimation(Symbol agentName) const;

    int32_t GetNumAgents() const { return int32_t(mAgents.size()); }
    // The chore agent at the index; null outside the agents.
    ChoreAgent* GetAgent(int32_t index);
    // The index of the first chore agent of that name; -1 when none.
    int32_t GetAgentIndex(Symbol agentName) const;

    // What CreateInstance takes, and the instance it made.
    struct InstanceParams {
        ChoreInst* mpChoreInst = nullptr;
        int32_t mPriority = 0;
        PlaybackController* mpController = nullptr;
    };
    // Plays the chore on the controller: a new instance, object data of the
    // controller; the controller takes the priority and the chore's length;
    // every chore agent whose agent exists gets an agent instance, applied
    // to that agent. False, and nothing made, without a loaded chore or a
    // controller, or when the heap is exhausted.
    static bool CreateInstance(const Handle<Chore>& chore, InstanceParams& params);

    String mName;
    Flags mFlags;
    float mLength = 1.0f;
    std::vector<ChoreAgent> mAgents;   // not stored yet
};

ENGINE_CLASS_TYPE_NAME(Chore);
ENGINE_TYPE_NAME(Chore::EnumExtentsMode, "class Chore::EnumExtentsMode");

template <>
struct MetaClassBuilder<Chore::EnumExtentsMode> {
    static void Build(MetaClassDescription& description);
};

template <>
struct MetaClassBuilder<Chore> {
    static void Build(MetaClassDescription& description);
};
