#pragma once

// What closing scenes asks of the dialog subsystems, which sit above the
// scene layer (see core/Service.h); without the service no dialog is stopped.

#include "GameEngine/core/Service.h"

class SceneDialogService {
public:
    static constexpr const char* kServiceName = "SceneDialogService";

    // Stops every running dialog (the dialog-tree manager or the legacy one).
    virtual void StopAllDialogs() = 0;

protected:
    ~SceneDialogService() = default;
};

// Start-up and shutdown: the services the layers below ask of the scene
// layer (the script runtime's agents and cursors, the preferences' scene
// keys, the content's current save).
void InstallSceneServices();
void RemoveSceneServices();
