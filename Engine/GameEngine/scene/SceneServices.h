#pragma once

// What opening and closing scenes ask of the subsystems above the scene
// layer (dialogs, playback controllers). The application fills the entries
// at start-up; a null entry is a subsystem that is not there, and the scene
// does without it.

struct SceneServices {
    // Stops every running dialog (the dialog-tree manager or the legacy one).
    void (*mpStopAllDialogs)() = nullptr;
    // Destroys the playback controllers that nothing references any more.
    void (*mpDestroyUnreferencedControllers)() = nullptr;
};

SceneServices& GetSceneServices();

// Start-up: lets the preferences read the top scene's audio keys.
void InstallSceneQueries();
