#pragma once

// What the Scene script family shares with the Agent family, and what it
// leaves behind it: the queued preload of a scene, run once the scene (and
// its preload package) have loaded.

#include "GameEngine/core/MTQueuedAction.h"
#include "GameEngine/core/String.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/Symbol.h"

#include <cstdint>

class Agent;
class Scene;
struct lua_State;

// What the Scene and Agent families share: their argument readers and their
// results (a handle's or an agent's script object, or nil).
namespace SceneScript {
Scene* SceneArgument(lua_State* L, int index);
Agent* AgentArgument(lua_State* L, int index);
void PushAgentOrNil(lua_State* L, Agent* agent);
}

class PreloadSceneAsQueuedAction : public MTQueuedAction {
public:
    PreloadSceneAsQueuedAction(const Handle<Scene>& scene, const String& sceneName, float time, int32_t count);
    ~PreloadSceneAsQueuedAction() override;

    // Reports on the console when the scene did not load or has no preload
    // package; otherwise runs the package's preload without waiting.
    void Execute() override;

    Handle<Scene> mhScene;
    // For reports: a Symbol does not keep its text.
    String mSceneName;
    float mTime;
    int32_t mCount;
};
