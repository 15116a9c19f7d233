#pragma once

// What closing scenes asks of the dialog subsystems, which sit above the
// scene layer (see core/Service.h); without the service no dialog is stopped.

#include "GameEngine/core/Service.h"

#include <cstdint>

class SceneDialogService {
public:
    static constexpr const char* kServiceName = "SceneDialogService";

    // Stops every running dialog (the dialog-tree manager or the legacy one).
    virtual void StopAllDialogs() = 0;

protected:
    ~SceneDialogService() = default;
};

// What closing every scene asks of acting, which sits above the scene
// layer; without the service no acting runs to drop.
class SceneActingService {
public:
    static constexpr const char* kServiceName = "SceneActingService";

    // Drops every running acting instance (the palette idles).
    virtual void DestroyAllInstances() = 0;

protected:
    ~SceneActingService() = default;
};

// What the scenes ask of the application's frame, which sits above the scene
// layer; without the service every frame is drawn.
class SceneFrameService {
public:
    static constexpr const char* kServiceName = "SceneFrameService";

    // At least that many of the next frames are not drawn.
    virtual void RaiseRenderSkipCount(int32_t atLeast) = 0;

protected:
    ~SceneFrameService() = default;
};

// Start-up and shutdown: the services the layers below ask of the scene
// layer (the script runtime's agents and cursors, the preferences' scene
// keys, the content's current save, the render objects' scene lists), and
// the attach operations of the modules this layer owns outside the
// registry's own table (triggers). Removal also drops the script functions
// the layer holds as callbacks (done-moving).
void InstallSceneServices();
void RemoveSceneServices();
