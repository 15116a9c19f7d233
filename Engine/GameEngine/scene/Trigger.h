#pragma once

// Trigger volumes. An agent whose property set inherits "module_trigger.prop"
// carries one Trigger among its node's objects (empty name); its volume is
// the agent's own selection box placed by the agent's world transform. Once
// per frame UpdateAll tests the selectables of each enabled trigger's scene
// (or only the agent named by "Trigger Target Name") against the volume and
// calls a Lua function for each agent that came in or went out; a hidden
// agent counts as out. A pass places every selectable once, sorted along X,
// so each trigger tests only those within reach of its bounding sphere; a
// trigger's calls keep the order of the selectables' list.
//
// The callback named by "Trigger Entered Callback" / "Trigger Exited
// Callback" gets (other agent, trigger agent), or only the trigger agent
// when a target name is set; with the key empty, a global named
// <other>Entered<trigger> / <other>Exited<trigger> is called without
// arguments. A missing function is skipped silently.
//
// Callbacks may close scenes, destroy agents (the trigger's own included)
// or change the keys: each trigger's tests run first and its calls after,
// each call made only while both agents are still alive, and the walk over
// the triggers steps past any trigger destroyed meanwhile. Membership is
// held through weak references, so a selectable that dies without notice
// simply drops out. Main thread only.

#include "GameEngine/core/LinkedList.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/TypeName.h"

#include <cstdint>
#include <vector>

class Agent;
class PropertySet;
class Selectable;

class Trigger : public ListNode<Trigger, 0> {
public:
    static constexpr const char* kModuleSetName = "module_trigger.prop";

    using List = LinkedList<Trigger, 0>;

    // Enabled, with empty names; joins the end of the global list.
    Trigger();
    // Drops its key callbacks and leaves the list; a walk standing on it
    // moves on.
    ~Trigger();
    Trigger(const Trigger&) = delete;
    Trigger& operator=(const Trigger&) = delete;

    // The module's attach operation: a Trigger for an agent whose set
    // inherits `module`, bound to the agent's keys.
    static void CreateForAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& module);
    // The agent's Trigger, or null.
    static Trigger* FindForAgent(const Agent* agent);
    // Fills a module set with the trigger's keys and their defaults (a box
    // one unit wide and deep and a quarter high, on the agent's origin).
    static void BuildModuleProperties(PropertySet& set);
    static const List& GetList();

    // The frame's pass over every trigger.
    static void UpdateAll();
    // Every trigger forgets what is inside, without callbacks (all scenes closed).
    static void ClearAllInside();
    // The agent's selectable leaves every other trigger, without callbacks
    // (the agent is being destroyed).
    static void ForgetAgent(const Agent* agent);

    // Watches the agent's four trigger keys and takes their current values.
    void SetAgent(const Ptr<Agent>& agent);
    const Ptr<Agent>& GetAgent() const { return mpAgent; }

    void SetEnteredCallback(const String& name) { mEnteredCallback = name; }
    void SetExitedCallback(const String& name) { mExitedCallback = name; }
    void SetTargetName(const String& name) { mTargetName = name; }
    void SetEnabled(bool bEnabled) { mbEnabled = bEnabled; }
    const String& GetEnteredCallback() const { return mEnteredCallback; }
    const String& GetExitedCallback() const { return mExitedCallback; }
    const String& GetTargetName() const { return mTargetName; }
    bool IsEnabled() const { return mbEnabled; }

    // Whether the selectable is inside the volume.
    bool IsInside(const Selectable* selectable) const;
    // Takes the selectable out without a callback; false when it was not in.
    bool RemoveInside(const Selectable* selectable);

    // A selectable as one pass sees it (its placement, scene and radius).
    struct Placed;

private:
    struct Crossing;
    struct Walk;

    // Tests every candidate and records the changes, then calls the
    // crossings' callbacks.
    void Update(Walk& walk);
    // The target: one test.
    void Record(Selectable& other, bool bInside, std::vector<Crossing>& crossings);
    // Every other selectable of the trigger's scene.
    void TestScene(const Placed& own, std::vector<Crossing>& crossings);
    void CallCallback(Agent& other, bool bEntered);

    // The innermost walk of the list in progress, null when none.
    static Walk* spInnermostWalk;

    Ptr<Agent> mpAgent;
    // The agent's set, held so the destructor can drop this object's
    // callbacks even after the agent has gone.
    Handle<PropertySet> mhAgentProperties;
    std::vector<WeakPtr<Selectable>> mInside;
    String mEnteredCallback;
    String mExitedCallback;
    String mTargetName;
    bool mbEnabled = true;
};

ENGINE_CLASS_TYPE_NAME(Trigger);
