#pragma once

// A set of running dialog executions, each stepped once per Update. The
// dialog manager is the executor of the dialogs scripts start; node
// instances that run nested chains or dry runs keep private executors they
// step from their own Update. Main thread only: an Update may start new
// instances (they join the set), but none leaves the set until the walk
// is over.

#include "GameEngine/core/Ptr.h"
#include "GameEngine/dialog/legacy/DlgObjID.h"

#include <cstdint>
#include <map>
#include <set>
#include <vector>

class DlgContext;
class DlgInstance;
class DlgStatePropKeyOwner;
class DlgVisibilityConditionsOwnerInstance;
struct DlgPtrIdentityLess;

class DlgExecutor {
public:
    // Execution flags.
    enum : uint32_t {
        // Jumps and stops are processed; returns are not.
        eExecRoot = 0x1,
        // Jumps are processed; returns too, unless eExecRoot.
        eExecFollowJumps = 0x2,
        eExecHonourStops = 0x4,
    };
    // Steps one instance may take in one update, each after a handled request.
    static constexpr int32_t kMaxPassesPerUpdate = 25;
    static constexpr int32_t kSynchronousPasses = 3;

    DlgExecutor();
    DlgExecutor(const DlgExecutor&) = delete;
    DlgExecutor& operator=(const DlgExecutor&) = delete;
    virtual ~DlgExecutor();

    // Stops the instance (end callbacks when notify); removes it now or at
    // the end of the next Update.
    virtual void StopInstance(int32_t id, bool bRemoveNow, bool bNotify);
    virtual void OnInstanceStarted(const Ptr<DlgInstance>& instance) {}
    virtual void OnInstanceRemoved(const Ptr<DlgInstance>& instance) {}
    // May refuse a start; the base allows every start.
    virtual bool AllowStart(DlgVisibilityConditionsOwnerInstance* evaluator, DlgStatePropKeyOwner* owner,
                            const Ptr<DlgContext>& probe) {
        return true;
    }

    // The execution id of an instance started at the node of the context's
    // dialog; -1 when nothing started.
    int32_t RunDlg(const Ptr<DlgContext>& context, const DlgObjID& startNode, bool bStepNow);
    // Started at the first node of the child's chain.
    int32_t RunDlgFromChild(const Ptr<DlgContext>& context, const DlgObjID& node, const DlgObjID& child,
                            bool bStepNow);
    // Starts an instance (at the child's chain unless the child is the null
    // id), steps it at most three times and removes it; the context's
    // request queue is restored.
    void RunSynchronously(const Ptr<DlgContext>& context, const DlgObjID& node, const DlgObjID& child);

    void Update();

    // Empty when no instance has the id.
    Ptr<DlgInstance> FindInstance(int32_t id) const;
    void RequestStopAfterNode(int32_t id);
    void PauseInstance(int32_t id);
    void ResumeInstance(int32_t id);
    void RemoveInstance(int32_t id);
    void RemoveAll();
    // StopInstance (remove now, no notify) of every instance, through the
    // virtual slot.
    void StopAll();

    uint32_t GetExecFlags() const { return mExecFlags; }
    void SetExecFlags(uint32_t flags) { mExecFlags = flags; }
    // The processing flags of the execution flags.
    static uint32_t GetProcessingFlags(uint32_t execFlags);

    bool IsEmpty() const { return mInstances.empty(); }
    int32_t GetInstanceCount() const { return int32_t(mInstances.size()); }
    // The instances in set order.
    std::vector<Ptr<DlgInstance>> GetInstances() const;

private:
    struct Less {
        bool operator()(const Ptr<DlgInstance>& a, const Ptr<DlgInstance>& b) const;
    };

    // RunDlg and RunDlgFromChild, answering the instance started.
    Ptr<DlgInstance> StartInstance(const Ptr<DlgContext>& context, const DlgObjID& startNode, bool bStepNow);
    Ptr<DlgInstance> StartInstanceFromChild(const Ptr<DlgContext>& context, const DlgObjID& node,
                                            const DlgObjID& child, bool bStepNow);
    // OnInstanceRemoved, then out of the set; deferred to the end of the walk
    // while Update walks the set.
    void RemoveFromSet(const Ptr<DlgInstance>& instance);
    std::vector<int32_t> CollectIDs() const;
    // The condition-set timers of the execution's active choices.
    void PauseActiveChoices(const Ptr<DlgInstance>& instance);
    void ResumeActiveChoices(const Ptr<DlgInstance>& instance);

    // Into and out of both the set and the id index.
    void AddToSet(const Ptr<DlgInstance>& instance);
    void EraseFromSet(const Ptr<DlgInstance>& instance);

    std::set<Ptr<DlgInstance>, Less> mInstances;
    // The members by execution id (nested executions share their parent's).
    std::multimap<int32_t, DlgInstance*> mByID;
    std::vector<int32_t> mPendingRemovals;
    uint32_t mExecFlags = 0;
    bool mbWalking = false;
};
