#pragma once

// What the script runtime asks of the layers above it, one interface per
// service (see core/Service.h). The scene layer installs the agent and the
// cursor services, the application's services the application one. While a
// service is not installed the runtime does without it: no agents to find,
// no project keys, no rollover callbacks to clear.

#include "GameEngine/core/Service.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/Symbol.h"

#include <cstdint>

class Agent;
class FunctionBase;
class MetaClassDescription;
class PropertySet;
class Scene;
class ScriptThread;
class String;

// Agents and scenes as script values.
class ScriptAgentService {
public:
    static constexpr const char* kServiceName = "ScriptAgentService";

    // The description of the agent type; objects of it get agent tables.
    virtual MetaClassDescription* GetAgentDescription() = 0;
    // A live agent by name, or null.
    virtual Agent* FindAgent(Symbol name) = 0;
    virtual HandleBase GetAgentProperties(Agent* agent) = 0;
    virtual String GetAgentName(Agent* agent) = 0;
    // The description of the scene type and the scene an agent is in.
    virtual MetaClassDescription* GetSceneDescription() = 0;
    virtual Scene* GetAgentScene(Agent* agent) = 0;

protected:
    ~ScriptAgentService() = default;
};

// Teardown: the cursors drop their rollover callbacks while the state exists.
class ScriptCursorService {
public:
    static constexpr const char* kServiceName = "ScriptCursorService";

    virtual void ClearRolloverCallbacks() = 0;

protected:
    ~ScriptCursorService() = default;
};

// Teardown: after "InputMapperDeactivateAll()" has run, the input mappers
// still listed let go of their handler references while the state exists.
class ScriptInputService {
public:
    static constexpr const char* kServiceName = "ScriptInputService";

    virtual void ReleaseInputHandlers() = 0;

protected:
    ~ScriptInputService() = default;
};

// What the runtime reads of the application.
class ScriptApplicationService {
public:
    static constexpr const char* kServiceName = "ScriptApplicationService";

    // The project property set ("Engine Script", "LUA System File"), or null.
    virtual PropertySet* GetProjectProperties() = 0;
    // True when the engine was started with a command line (quiets the
    // report of a property key that no set has).
    virtual bool IsStartedWithCommandLine() = 0;
    // The main script (the boot script, or one a script or a load asked for)
    // could not be loaded or failed while it ran: the new state holds nothing
    // that could go on. The failure was reported already.
    virtual void OnMainScriptFailed(const String& name) = 0;

protected:
    ~ScriptApplicationService() = default;
};

// Work that runs just before the scripts are reloaded for a new main
// script (the network layer sends the event logs waiting for upload).
class ScriptReloadService {
public:
    static constexpr const char* kServiceName = "ScriptReloadService";

    virtual void BeforeScriptReload() = 0;

protected:
    ~ScriptReloadService() = default;
};

// Script threads that wait until a dialog run ends: the dialog layer keeps
// the runs and the list of callbacks each one calls, with its id, when it
// ends. Without the service no run exists, and nothing waits.
class ScriptDialogEndCallbacks {
public:
    // Appends the callback to the end callbacks of the run, which takes it;
    // false, taking nothing, when no run has the id.
    virtual bool AddEndCallback(int32_t runID, FunctionBase* callback) = 0;
    // Removes and deletes the run's callbacks of the waiting thread; nothing
    // when the run no longer exists.
    virtual void RemoveEndCallbacks(int32_t runID, const ScriptThread* waiter) = 0;

protected:
    ~ScriptDialogEndCallbacks() = default;
};

// The running executions of dialog trees (DlgWait).
class ScriptDlgWaitService : public ScriptDialogEndCallbacks {
public:
    static constexpr const char* kServiceName = "ScriptDlgWaitService";

protected:
    ~ScriptDlgWaitService() = default;
};

// The runs of legacy dialogs (DialogWait): every run the legacy dialog
// manager finds by id, requested, pending or running.
class ScriptLegacyDialogWaitService : public ScriptDialogEndCallbacks {
public:
    static constexpr const char* kServiceName = "ScriptLegacyDialogWaitService";

protected:
    ~ScriptLegacyDialogWaitService() = default;
};

// Start-up and shutdown: the services the layers below ask of the script
// runtime (the object cache's collection and unbinding, the containers'
// unbinding, the callback lists' script callbacks, the property sets' script
// key callbacks and wrapped handles).
void InstallScriptServices();
void RemoveScriptServices();
