#pragma once

// What the Scene script family leaves behind it: the queued preload of a
// scene, run once the scene (and its preload package) have loaded.

#include "GameEngine/core/MTQueuedAction.h"
#include "GameEngine/core/String.h"
#include "GameEngine/handles/HandleBase.h"

#include <cstdint>

class Scene;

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
