#pragma once

// Every object of one dialog execution is a context: the dialog instance,
// each node instance and each child instance. A context made from a parent
// shares the parent's execution id, dialog, run mode, dialog state set,
// per-execution state set, request queue, visitors and user table, so that
// everything inside one execution sees one id, one state and one queue.
//
// The dialog and the dialog state set ("all_dlg_state.prop" unless another
// is given) are held by locked handles, so the object cache never unloads
// them under a live context. The per-execution state set and the request
// queue live in blocks shared by the execution's contexts and are made on
// first use.
//
// Counted through Ptr<DlgContext> (atomic adds), deleted at zero through
// the virtual destructor. Main thread only otherwise.

#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/dialog/legacy/DlgObjID.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/UID.h"
#include "GameEngine/script/LuaRegistryRef.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

class Dlg;
class DlgContextVisitor;
class DlgContextVisitorFactory;
struct DlgChoiceLists;
class DlgRequestQueue;
class DlgVisitorNodeFinderCrit;
class PropertySet;
struct DlgSharedRequests;
struct DlgSharedState;

void PtrModifyRefCount(DlgContextVisitor* visitor, int32_t delta);
void PtrModifyRefCount(DlgSharedState* block, int32_t delta);
void PtrModifyRefCount(DlgSharedRequests* block, int32_t delta);

// A copy of a request queue's kinds and priorities (their argument sets
// are not kept), or the note that there was no queue.
struct DlgRequestSnapshot {
    bool mbHadQueue = false;
    std::unique_ptr<DlgRequestQueue> mpQueue;

    DlgRequestSnapshot();
    ~DlgRequestSnapshot();
};

// Orders counted pointers by the address of what they point at.
struct DlgPtrIdentityLess {
    template <class T>
    bool operator()(const Ptr<T>& a, const Ptr<T>& b) const {
        return a.Get() < b.Get();
    }
};

class DlgContext : public UID::Owner {
public:
    enum : int32_t {
        eRunModeExecute = 1,
        // Walks that pass over nodes without performing them; the second
        // counts an execution of each node passed.
        eRunModeWalk = 2,
        eRunModeWalkCounting = 3,
    };

    // "node_count_remaining" is absent: no limit.
    static constexpr int32_t kNoNodeLimit = -999;

    static constexpr const char* kDlgStateFileName = "all_dlg_state.prop";

    // Keys of the per-execution state set and the dialog state set.
    static const Symbol kKeyIsPaused;            // "is_paused", bool
    static const Symbol kKeyNodeCountRemaining;  // "node_count_remaining", int32
    static const Symbol kKeyPostExitScriptCalls; // "post_exit_script_calls", DCArray<String>
    static const Symbol kKeyExecutionCountMap;   // "id_execution_count_map"

    // Takes the next id from the generator (the dialog manager's when null;
    // -1 when there is neither); the dialog state set is "all_dlg_state.prop"
    // (made empty in memory when missing) unless one is given. Fresh shared
    // blocks, a new empty user table (none without a script state), no
    // visitors.
    DlgContext(const Handle<Dlg>& dialog, int32_t runMode, UID::Generator* generator = nullptr,
               const Handle<PropertySet>& dlgState = Handle<PropertySet>());
    // From a parent: its id, dialog state set, run mode, dialog, user table
    // and visitors, sharing its two blocks. A dialog other than the empty
    // handle replaces the parent's. Visitors not yet notified.
    DlgContext(const Ptr<DlgContext>& parent, const Handle<Dlg>& dialog);
    DlgContext(const DlgContext&) = delete;
    DlgContext& operator=(const DlgContext&) = delete;
    ~DlgContext() override;

    // Hands the context to the visitor's entry of its kind; the base context
    // has none.
    virtual void Accept(const Ptr<DlgContextVisitor>& visitor);

    // Every visitor's Accept, then marks the context notified. The Once form
    // does nothing once notified.
    void NotifyVisitors();
    void NotifyVisitorsOnce();
    bool GetVisitorsNotified() const { return mbVisitorsNotified; }
    void SetVisitorsNotified() { mbVisitorsNotified = true; }

    // A new visitor from the factory joins the execution's set (shared by
    // every context of the execution made after this call from this one).
    Ptr<DlgContextVisitor> AddVisitor(DlgContextVisitorFactory& factory);
    // The same, with the new visitor seen as a node finder; null when the
    // factory made something else.
    Ptr<DlgVisitorNodeFinderCrit> AddFinderVisitor(DlgContextVisitorFactory& factory);
    const std::set<Ptr<DlgContextVisitor>, DlgPtrIdentityLess>& GetVisitors() const { return mVisitors; }

    // The dialog; null when the handle is empty or does not load.
    Dlg* GetDlg() const;
    Handle<Dlg> GetDlgHandle() const { return Handle<Dlg>(mhDlg); }
    // Replaces the dialog, moving the lock.
    void SetDlgHandle(const Handle<Dlg>& dialog);
    int32_t GetRunMode() const { return mRunMode; }
    void SetRunMode(int32_t runMode) { mRunMode = runMode; }

    // The dialog state set; null only when it could not be made.
    PropertySet* GetDlgState() const;
    Handle<PropertySet> GetDlgStateHandle() const { return Handle<PropertySet>(mhDlgState); }
    // The per-execution state set, made on first use.
    PropertySet* GetStateProps();
    // The execution's request queue, made on first use; the Find form does
    // not make one.
    DlgRequestQueue* GetRequestQueue();
    DlgRequestQueue* FindRequestQueue() const;
    // The execution's offered choices, made on first use; the Find form
    // does not make them.
    DlgChoiceLists* GetChoiceLists();
    DlgChoiceLists* FindChoiceLists() const;
    // Posts a stop (kind 3) with the priority.
    void PostStopRequest(int32_t priority);
    // The front request is a stop after the current node (kind 4).
    bool HasStopAfterNodeRequest() const;
    std::unique_ptr<DlgRequestSnapshot> SaveRequests() const;
    // Replaces the queue with the snapshot's copy, or empties it when the
    // snapshot had none.
    void RestoreRequests(const DlgRequestSnapshot& snapshot);

    // kNoNodeLimit when "node_count_remaining" is absent (parents searched).
    int32_t GetNodeCountRemaining();
    void SetNodeCountRemaining(int32_t count);
    // Without a budget: kNoNodeLimit, nothing changed. Otherwise writes the
    // value less one into the state set itself and returns it. A node
    // instance may be made when the result is kNoNodeLimit or at least 0.
    int32_t ConsumeNodeCount();
    static bool NodeCountAllows(int32_t consumed) { return consumed == kNoNodeLimit || consumed >= 0; }

    // "post_exit_script_calls" of the per-execution state set.
    void AddPostExitScriptCall(const String& call);
    void GetPostExitScriptCalls(std::vector<String>& calls);

    // "id_execution_count_map" of the dialog state set.
    void IncrementExecutionCount(const DlgObjID& id);
    int32_t GetExecutionCount(const DlgObjID& id) const;

    // "DlgContext" followed by the execution id in decimal.
    String GetDebugName() const;

    // The execution's script table (a registry reference; unset without a
    // script state).
    const LuaRegistryRef& GetUserTable() const { return mUserTable; }

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    friend void PtrModifyRefCount(DlgContext* context, int32_t delta) {
        AdjustRefCountDestroyAtZero(context, context->mRefCount, delta);
    }
    int32_t GetRefCount() const { return mRefCount.Get(); }

private:
    RefCount mRefCount;
    HandleLock<PropertySet> mhDlgState;
    Ptr<DlgSharedState> mpSharedState;
    Ptr<DlgSharedRequests> mpSharedRequests;
    int32_t mRunMode = eRunModeExecute;
    HandleLock<Dlg> mhDlg;
    bool mbVisitorsNotified = false;
    std::set<Ptr<DlgContextVisitor>, DlgPtrIdentityLess> mVisitors;
    LuaRegistryRef mUserTable;
};

// The execution counts of a dialog state set ("all_dlg_state.prop" when
// null).
bool DlgWasExecuted(PropertySet* dlgState, const DlgObjID& id);
int32_t DlgGetExecutionCountFor(PropertySet* dlgState, const DlgObjID& id);
// The handle of "all_dlg_state.prop", made empty in memory when missing.
Handle<PropertySet> DlgGetDefaultStateHandle();
