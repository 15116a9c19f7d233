#pragma once

// Internal to the scene folder: the list of open scenes and what an open
// scene holds while it is open (its own lock, the locks on the scenes it
// references), shared by the update and by opening and closing.

#include "GameEngine/scene/Scene.h"

#include <vector>

namespace SceneOpenState {

LinkedList<Scene, 0>& OpenList();

// The locks an open scene holds; made by Open, dropped by Close.
struct Locks {
    HandleLockBase mSelf;
    std::vector<HandleLockBase> mReferenced;
};
// Null when the scene holds none.
Locks* FindLocks(const Scene* scene);
Locks& MakeLocks(const Scene* scene);
// Hands the locks over to the caller (empty when there were none).
Locks TakeLocks(const Scene* scene);

// A close of the scene is running: a nested close of it does nothing.
bool IsCloseRunning(const Scene* scene);
void SetCloseRunning(const Scene* scene, bool bRunning);

// The open scenes in list order, as weak pointers: a script run while the
// list is walked may close any of them.
std::vector<WeakPtr<Scene>> SnapshotOpenScenes();

// A walk that destroys agents runs their destroy callbacks, and one of them
// may close every scene, the agent and its record with them: while a walk
// is open, that close waits for the outermost walk's end.
class AgentDeletionWalk {
public:
    AgentDeletionWalk();
    ~AgentDeletionWalk();
    AgentDeletionWalk(const AgentDeletionWalk&) = delete;
    AgentDeletionWalk& operator=(const AgentDeletionWalk&) = delete;
};

// Whether a walk that holds agents is open: an agent deletion walk or a
// walk over animated values (which hold the agents they animate). Agents
// taken away inside one go once it is over.
bool IsAgentWalkOpen();
// True when Scene::CloseAll must wait for such a walk: the close then runs
// once the walks are over.
bool DeferCloseAll();

} // namespace SceneOpenState
