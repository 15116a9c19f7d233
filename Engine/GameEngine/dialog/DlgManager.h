#pragma once

// The executor of the dialogs that scripts start. It exists while dialog
// system 2 is in use: made as the last step of start-up, destroyed at
// shutdown. It hands out the execution ids, steps every running dialog once
// per frame whose frame time is above 0 (a periodic object), and holds back
// the stops asked for while it steps them, running them in order once the
// step is over. For executions that perform their nodes (run mode 1) it
// calls the script lists of dialog begin and end; as such an execution
// leaves it, its idles are stopped and its post-exit script calls run.
//
// The four script callback lists and the behaviour flags live from start-up
// to the manager's shutdown, whether or not the manager exists (the legacy
// dialog system's projects set and read the flags too). Main thread only.

#include "GameEngine/core/Periodic.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/dialog/DlgExecutor.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/meta/UID.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class CallbackList;
class DlgContext;
class DlgInstance;
class DlgNode;
class DlgNodeCriteria;
class PropertySet;
template <class T>
class Handle;

class DlgManager final : public DlgExecutor, public UID::Generator, public Periodic {
public:
    // A stop request held back while the manager updates: the instance and
    // how to stop it.
    struct StopCommand {
        int32_t mInstanceID = 0;
        bool mbRemoveNow = false;
        bool mbNotify = false;
    };

    // Behaviour flags.
    enum : uint32_t {
        // Language lookups follow alias chains to their end.
        eBehaviorAllowEndlessLangAliasChain = 0x1,
    };

    // The last step of start-up: Initialize and RegisterClasses, only when
    // the dialog system is version 2.
    static void InitializeForDialogSystem();
    // Makes the manager from the engine heap unless it exists and registers
    // the node and child classes; false when the heap could not supply it.
    static bool Initialize();
    // Clears the behaviour flags; then empties the callback lists, removes
    // every dialog at once, forgets the classes and destroys the manager,
    // nothing of which when it does not exist.
    static void Shutdown();
    // Null before Initialize and after Shutdown.
    static DlgManager* Get();
    // Stops every running dialog (no end callbacks of the instances; the
    // dialog-end list is called as each leaves) and empties the exchange
    // chore agent remap; nothing without the manager.
    static void Reset();
    // Registers the dialog-tree classes with the type registry.
    static void RegisterClasses();
    // The generator of execution ids; null without the manager.
    static UID::Generator* GetExecutionIDGenerator();
    // Empties the dialog state set: its parents, keys and values.
    static void ClearRuntimeState();
    // "all_dlg_state.prop", made empty in memory when missing.
    static Handle<PropertySet> GetDialogStateProps();

    // The script lists, each called with the execution id (int32).
    static CallbackList& GetDialogBeginCallbacks();
    static CallbackList& GetDialogEndCallbacks();
    static CallbackList& GetChoicesAvailableCallbacks();
    static CallbackList& GetChoicesChangedCallbacks();
    // Empties the four lists and the node callback tables.
    static void ClearDialogCallbacks();

    // During the update the request is queued and runs after it.
    void StopInstance(int32_t id, bool bRemoveNow, bool bNotify) override;
    void OnInstanceStarted(const Ptr<DlgInstance>& instance) override;
    void OnInstanceRemoved(const Ptr<DlgInstance>& instance) override;

    // The frame step: every running dialog once, then the stops asked for
    // meanwhile, in the order asked.
    void Update() override;

    // The first node of the context's dialog with that name that the
    // criteria accept; null when the dialog does not load or has none.
    DlgNode* FindNode(const DlgContext& context, const DlgNodeCriteria& criteria, Symbol name);

    bool IsInitialized() const { return mbInitialized; }
    bool IsInUpdate() const { return mbInUpdate; }
    // Set flags stay set until Shutdown.
    static uint32_t GetBehaviorFlags();
    static void SetBehaviorFlags(uint32_t flags);

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

private:
    DlgManager();
    ~DlgManager() override;
    DlgManager(const DlgManager&) = delete;
    DlgManager& operator=(const DlgManager&) = delete;

    bool mbInitialized = false;
    bool mbInUpdate = false;
    std::vector<StopCommand> mStopCommands;
};
