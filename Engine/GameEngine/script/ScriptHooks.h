#pragma once

// What the script runtime asks of the subsystems above it (application,
// scenes and agents, chores, dialogs, language, input, cursors, web
// services). Each subsystem installs its entries when it starts; a null entry
// means the subsystem is not there, and the runtime does without it: no
// agents to find, no controllers to wait on, no subtitles to stop. Tests may
// install entries of their own.

#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/Symbol.h"

#include <cstdint>

class MetaClassDescription;
class PlaybackController;
class PropertySet;
class ScriptThread;
class String;

struct ScriptAgentHooks {
    // The description of the agent type; objects of it get agent tables.
    MetaClassDescription* (*mpGetAgentDescription)() = nullptr;
    // A live agent by name, or null.
    void* (*mpFindAgent)(Symbol name) = nullptr;
    // The agent's property-set handle.
    HandleBase (*mpGetAgentProperties)(void* agent) = nullptr;
    // The agent's name text.
    String (*mpGetAgentName)(void* agent) = nullptr;
    // The description of the scene type and the scene an agent is in.
    MetaClassDescription* (*mpGetSceneDescription)() = nullptr;
    void* (*mpGetAgentScene)(void* agent) = nullptr;
};

struct ScriptControllerHooks {
    MetaClassDescription* (*mpGetControllerDescription)() = nullptr;
    void (*mpAdjustRefCount)(PlaybackController* controller, int32_t delta) = nullptr;
    // The controller calls ScriptThread::OnControllerFinished when it ends.
    void (*mpAddCompletion)(PlaybackController* controller, ScriptThread* thread) = nullptr;
    void (*mpRemoveCompletion)(PlaybackController* controller, ScriptThread* thread) = nullptr;
    // The time scale of the controller's scene (1 when it has none).
    float (*mpGetSceneTimeScale)(PlaybackController* controller) = nullptr;
    String (*mpGetName)(PlaybackController* controller) = nullptr;
    // Destroys the controllers nothing references any more.
    void (*mpDestroyUnreferenced)() = nullptr;
};

struct ScriptDialogHooks {
    // Completion callbacks of a dialog-tree instance and of a legacy dialog;
    // each calls ScriptThread::OnDialogFinished.
    void (*mpAddDlgCompletion)(int32_t instanceId, ScriptThread* thread) = nullptr;
    void (*mpRemoveDlgCompletion)(int32_t instanceId, ScriptThread* thread) = nullptr;
    void (*mpAddDialogCompletion)(int32_t dialogId, ScriptThread* thread) = nullptr;
    void (*mpRemoveDialogCompletion)(int32_t dialogId, ScriptThread* thread) = nullptr;
    // Teardown: clears the legacy dialog manager's pending dialog.
    void (*mpClearPendingDialog)() = nullptr;
};

// Teardown steps of other subsystems, in the order the teardown calls them.
struct ScriptShutdownHooks {
    void (*mpStopAllSubtitles)() = nullptr;
    void (*mpDeactivateInputMappers)() = nullptr;
    void (*mpClearTriggerCallbacks)() = nullptr;
    void (*mpClearCursorRolloverCallbacks)() = nullptr;
    // Before a main-script change: the event-log stores upload.
    void (*mpUploadEventLogs)() = nullptr;
};

struct ScriptHooks {
    ScriptAgentHooks mAgents;
    ScriptControllerHooks mControllers;
    ScriptDialogHooks mDialogs;
    ScriptShutdownHooks mShutdown;
    // The project property set ("Engine Script", "LUA System File").
    PropertySet* (*mpGetProjectProperties)() = nullptr;
    // True when the engine was started with a command line (quiets the
    // report of a property key that no set has).
    bool (*mpStartedWithCommandLine)() = nullptr;
};

// The installed hooks; every entry starts null.
ScriptHooks& GetScriptHooks();
