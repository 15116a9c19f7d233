#pragma once

// A playing chore: the chore (locked while set), the controller it plays
// under, the names of the agents that play its chore agents, and one agent
// instance per chore agent bound. It is object data of its controller
// (AttachChoreInst) and dies with it. It holds the controller until the
// controller stops: then it, its agent instances and their mixers let the
// controller go, so the controller can be destroyed with its object data.
//
// Every instance stands in one process-wide list from its making until its
// controller stops (or it goes, whichever comes first; it leaves once).
// Each frame, UpdateAll walks that list and lets the agent instances of
// every effectively active chore set their resources' controllers from the
// control keys. Main thread only.

#include "GameEngine/chores/Chore.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/core/LinkedList.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/TypeName.h"
#include "GameEngine/playback/PlaybackController.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class Agent;
class ChoreAgentInst;
class PerAgentClipResourceFilter;

class ChoreInst final : public ListNode<ChoreInst>, private PlaybackStopCallback {
public:
    ChoreInst();
    ~ChoreInst();
    // A new instance; null when the heap is exhausted.
    static ChoreInst* Create();
    // A new instance of the chore playing on the controller, object data of
    // it; null when the heap is exhausted.
    static ChoreInst* CreateOnController(const Handle<Chore>& chore, PlaybackController& controller);

    // Instances live in the engine heap, 16-byte aligned; the controller's
    // object data deletes them through their type, which uses these.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;
    // Construction in place, as the type's construct operation does.
    static void* operator new(size_t, void* place) noexcept { return place; }
    static void operator delete(void*, void*) noexcept {}
    ChoreInst(const ChoreInst&) = delete;
    ChoreInst& operator=(const ChoreInst&) = delete;

    // The frame's pass: every agent instance of each listed chore whose
    // controller is effectively active sets its resources' time,
    // contribution and additive mix from the control keys.
    static void UpdateAll();
    // Some listed chore of that name is effectively active, or about to
    // take its first step.
    static bool IsChorePlaying(Symbol name);
    // The instances whose controller has not stopped, oldest first: each
    // joins when made and leaves once, when its controller stops or it goes.
    static const LinkedList<ChoreInst>& GetPlaying();

    // The lock moves from the old chore to the new one.
    void SetChore(const Handle<Chore>& chore);
    Chore* GetChore() const;
    const HandleBase& GetChoreHandle() const { return mhChore; }
    // Holds the controller until it stops.
    void SetController(PlaybackController* controller);
    PlaybackController* GetController() const { return mpController.Get(); }
    // The instance that embeds this one; null at the top, and once the
    // controller stopped.
    void SetParent(ChoreInst* parent) { mpParent = parent; }
    ChoreInst* GetParent() const { return mpParent; }

    // Only embedded chores have one: it decides which chore agents and
    // resources play. Not owned.
    void SetClipResourceFilter(PerAgentClipResourceFilter* filter) { mpClipResourceFilter = filter; }
    PerAgentClipResourceFilter* GetClipResourceFilter() const { return mpClipResourceFilter; }

    // The agent name stored for `name` (a chore agent's name), else `name`;
    // through the parents, the result is looked up again in each parent's
    // names up to the top.
    String RemapAgentName(const String& name, bool bThroughParents) const;
    // Binds every chore agent whose enabled rule holds: its name goes
    // through `remap` (chore agent name to agent name; "__skip" leaves the
    // chore agent out); a name that finds no live agent, or only a
    // referenced one, binds in the top scene by its form (see the .cpp).
    // Chore agents without an agent play only when `bCreateMissing` or
    // their own flag asks. A chore agent that has an instance already gets
    // its resources added to it again. Bound agents get the instance's
    // animation through their animation manager.
    void CreateAgentInstances(const Map<String, String>* remap, bool bCreateMissing);
    // The agent instance of the chore agent at that index, for the agent
    // (null: the chore agent plays on no scene agent). The agent's name is
    // stored for the chore agent's, and every entry (target, chore agent) of
    // `invertedRemap` as chore agent to target. Its resources start on it;
    // the instance is not applied to the agent (ChoreAgentInst::ApplyToAgent).
    // Null without a chore, a controller or a chore agent at that index.
    ChoreAgentInst* AddAgentInst(Agent* agent, int32_t choreAgentIndex, const Map<String, String>* invertedRemap);
    uint32_t GetAgentInstCount() const { return uint32_t(mAgentInsts.size()); }
    ChoreAgentInst* GetAgentInst(uint32_t index) const { return mAgentInsts[index].get(); }
    // The first agent instance bound to the agent, or of the chore agent of
    // that name; null when none.
    ChoreAgentInst* FindAgentInst(const Agent* agent) const;
    ChoreAgentInst* FindAgentInstByName(Symbol choreAgentName) const;
    // Each agent instance's control update, while the controller is
    // effectively active.
    void UpdateAgentInsts();

private:
    // Leaves the list, lets the controller go, raises the renderer's delay
    // to the chore's and, when the chore asks, resets navigation cameras.
    void OnPlaybackStopped(PlaybackController* controller) override;
    void LeavePlaying();

    HandleLock<Chore> mhChore;
    Ptr<PlaybackController> mpController;
    Map<String, String> mAgentNameRemap;
    std::vector<std::unique_ptr<ChoreAgentInst>> mAgentInsts;
    ChoreInst* mpParent = nullptr;
    PerAgentClipResourceFilter* mpClipResourceFilter = nullptr;
    bool mbPlaying = false;
};

ENGINE_CLASS_TYPE_NAME(ChoreInst);
