#pragma once

// An agent's settings for moving along paths, mirrored from five keys of its
// property set (defaults in "module_path_to.prop"): whether it paths at all,
// how far it has walked, the longest path it accepts, its radius and the
// direction, in its own frame, from which it is approached. It does no work
// of its own; path movement and the path script functions read it. Lives
// among the objects of the agent's node under the empty name. Main thread.

#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/meta/TypeName.h"

class Agent;
class PropertySet;

class PathTo {
public:
    static constexpr const char* kModuleSetName = "module_path_to.prop";

    PathTo() = default;
    ~PathTo();
    PathTo(const PathTo&) = delete;
    PathTo& operator=(const PathTo&) = delete;

    // Module attach step: an agent whose property set inherits `module` gets one.
    static void AttachToAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& module);
    // The module property set: every key at its default.
    static void BuildModuleProperties(PropertySet& set);
    static PathTo* FindForAgent(const Agent* agent);
    // Keys that path movement and the path script functions write.
    static Symbol DistanceTraveledKey();
    static Symbol MaxPathLengthKey();

    // Follows the agent's keys from now on, starting with their values now.
    void SetAgent(const Ptr<Agent>& agent);

    void SetEnablePathing(bool bEnable) { mEnablePathing = bEnable; }
    void SetDistanceTraveled(float distance) { mDistanceTraveled = distance; }
    void SetMaxPathLength(float length) { mMaxPathLength = length; }
    void SetRadius(float radius) { mRadius = radius; }
    void SetUseDir(const Vector3& direction) { mUseDir = direction; }

    Ptr<Agent> mpAgent;
    bool mEnablePathing = true;
    float mDistanceTraveled = 0;
    float mMaxPathLength = 1000;
    float mRadius = 0.5f;
    Vector3 mUseDir{0, 0, 1};

private:
    // Held so that the callbacks can be removed after the agent has gone.
    Handle<PropertySet> mhAgentProperties;
};

ENGINE_CLASS_TYPE_NAME(PathTo);

template <>
struct MetaClassBuilder<PathTo> {
    static void Build(MetaClassDescription& description);
};
