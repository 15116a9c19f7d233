#pragma once

// The legacy dialog manager: owns every run of a "dlg" resource. Scripts ask
// for a run of a dialog or a solo item and get an id back; requests start at
// the end of the next frame's update, finished runs are removed at the one
// after. Nothing advances while dialog system 2 is in use.

#include "GameEngine/containers/Map.h"
#include "GameEngine/core/String.h"
#include "GameEngine/handles/HandleBase.h"

#include <cstdint>

class DialogInstance;
class DialogItem;
class DialogResource;
class PropertySet;
template <class T>
class Ptr;

class DialogManager {
public:
    // Behaviour switches scripts set; bits are never cleared.
    enum : uint32_t {
        eDialogBehavior_BCEnterItem = 0x1,
        eDialogBehavior_BCItemExecute = 0x2,
        eDialogBehavior_BGChoreVersion2 = 0x4,
        eDialogBehavior_DispTextForEmptyExchanges = 0x8,
    };
    static constexpr const char* kRuntimeStateName = "runtime_dialog_logic.prop";

    // A new run's id, or -1 (empty or unloadable resource, or a name that is
    // both a dialog and a solo item, or neither). A dialog request ends the
    // current dialog and replaces an earlier dialog request of the frame.
    static int32_t RunDialog(const Handle<DialogResource>& resource, const String& name, const String& branch);
    // Asks a running instance to start another dialog or branch.
    static bool ContinueDialog(int32_t id, const String& dialog, const String& branch);
    static bool StopDialog(int32_t id);
    static void StopAllDialogs();
    // Deletes every run and request without callbacks: at once, or, while a
    // call into a run is open, once the outermost has returned.
    static void DestroyAllInstances();
    static void Shutdown();
    static void Update();

    // Opened by each call into a run that may call out to scripts: a run
    // deleted meanwhile (every scene closing from one of its callbacks) is
    // only taken out of the manager, and goes once the outermost closes.
    class RunCallScope {
    public:
        RunCallScope();
        ~RunCallScope();
        RunCallScope(const RunCallScope&) = delete;
        RunCallScope& operator=(const RunCallScope&) = delete;
    };
    // A run taken out that way, still unwinding: it plays nothing more.
    static bool IsRunDestroyed(int32_t id);

    static DialogInstance* FindInstance(int32_t id);
    static int32_t GetInstanceID(const DialogInstance* instance);
    static bool IsAnyDialogActive();
    static bool IsSoloItemPending(int32_t id);
    static Ptr<DialogItem> GetPendingSoloItem(int32_t id);
    static DialogInstance* GetCurrentInstance();
    static int32_t CountInstancesWithActiveItem();
    // The current dialog's id, else that of the only running solo item; -1
    // when none or several run.
    static int32_t GetActingDialogID();
    static int32_t GetCurrentDialogID() { return GetActingDialogID(); }
    // The id of the dialog run last started; -1 when none or it ended.
    static int32_t GetCurrentID();
    static void AdvanceLine(int32_t id);
    static void AdvanceAllLines();

    // The id counter starts again at 1, as at process start.
    static void ResetInstanceIDs();

    static void SetBehaviorFlag(uint32_t flag);
    // No bit set, as at process start.
    static void ResetBehaviorFlags();
    static bool HasBehaviorFlag(uint32_t flag);
    // Who says whether dialog system 2 runs; null means it does not.
    static void SetDialogSystem2Query(bool (*query)());

    // The script function told of an exchange that plays again, with its
    // mUID; empty for none.
    static void SetExchangeRepeatedCallback(const String& name);
    static const String& GetExchangeRepeatedCallback();
    static void FireExchangeRepeated(uint32_t uid);

    static void SetChoreAgentRemap(const Map<String, String>& remap);
    static const Map<String, String>& GetChoreAgentRemap();

    static Handle<PropertySet> GetRuntimeStateSet();
    // Ends every running instance (they are removed at the next update),
    // then empties the runtime state set.
    static void ClearRuntimeState();
    // A key whose state set goes at the next update if it is then empty.
    static void PruneStateKeyLater(const String& key);
    static PropertySet* GetScratchPropertySet();
    static void ReleaseScratchPropertySet();

private:
    DialogManager() = default;
    static int32_t NextInstanceID();
    static void StartRequestedRuns();
};
