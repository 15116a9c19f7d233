/*
 * Runs the chain a node kind picked as a nested dialog instance and turns that instance's status
 * into the state of the node instance that owns it. The first Update asks the kind's ChooseTarget
 * for a first node and hands it to the executor; later calls step the executor until it holds
 * nothing. The getters read the same executor, so they report what the last step left there.
 */
#include "GameEngine/dialog/DlgNodeInstanceOrganizer.h"

#include "GameEngine/dialog/DlgInstance.h"
#include "GameEngine/dialog/DlgNode.h"
#include "GameEngine/dialog/DlgNodeInstance.h"

#include <algorithm>
#include <vector>

namespace {

// The instance that joined the executor since `before` was taken; null when
// none did.
Ptr<DlgInstance> FindStarted(const DlgExecutor& executor, const std::vector<Ptr<DlgInstance>>& before) {
    // Compared by address, so a chain that was already running is never taken for the new one.
    for (const Ptr<DlgInstance>& instance : executor.GetInstances()) {
        const bool old = std::any_of(before.begin(), before.end(),
                                     [&](const Ptr<DlgInstance>& kept) { return kept.Get() == instance.Get(); });
        if (!old)
            return instance;
    }
    return Ptr<DlgInstance>();
}

} // namespace

int32_t DlgNodeInstanceOrganizer::Update(const Ptr<DlgNodeInstance>& instance) {
    DlgNodeInstance& owner = *instance;
    bool bStarted = false;
    if (owner.GetState() == DlgNodeInstance::eStateNotStarted) {
        const int32_t runMode = owner.GetRunMode();
        const bool bCounting = runMode == DlgContext::eRunModeExecute || runMode == DlgContext::eRunModeWalkCounting;
        // Counted before the choice, so an execution counts even when no chain is found.
        if (bCounting)
            owner.CountExecution();

        DlgObjID target;
        DlgObjID startID;
        Handle<Dlg> dialog = owner.GetDlgHandle();
        ChooseTarget(target, runMode, startID, true, bCounting, dialog);
        if (target.IsNull()) {
            owner.SetState(DlgNodeInstance::eStateFinished);
        } else {
            // The chain runs in the chosen dialog; the instance keeps its own.
            const std::vector<Ptr<DlgInstance>> before = mExecutor.GetInstances();
            // RunDlg is given no dialog, only this instance as context, so the handle is swapped
            // just for that call.
            const Handle<Dlg> own = owner.GetDlgHandle();
            owner.SetDlgHandle(dialog);
            mExecutor.RunDlg(instance, target, true);
            owner.SetDlgHandle(own);
            const Ptr<DlgInstance> nested = FindStarted(mExecutor, before);
            bStarted = nested;
            // Any other status leaves the state at not started, and the next Update counts and
            // chooses again.
            if (!nested || nested->GetStatus() == DlgInstance::eStatusFinished)
                owner.SetState(DlgNodeInstance::eStateFinished);
            else if (nested->GetStatus() == DlgInstance::eStatusWaiting)
                owner.SetState(DlgNodeInstance::eStateRunning);
        }
    }
    if (owner.GetState() == DlgNodeInstance::eStateRunning) {
        // RunDlg has already stepped a chain started in this call.
        if (!mExecutor.IsEmpty() && !bStarted)
            mExecutor.Update();
        // Tested after the step, so a chain that ends in it finishes the node in the same call.
        if (mExecutor.IsEmpty())
            owner.SetState(DlgNodeInstance::eStateFinished);
    }
    return owner.GetState();
}

Ptr<DlgInstance> DlgNodeInstanceOrganizer::GetNestedInstance() const {
    if (mExecutor.GetInstanceCount() != 1)
        return Ptr<DlgInstance>();
    return mExecutor.GetInstances().front();
}

Ptr<DlgNodeInstance> DlgNodeInstanceOrganizer::GetNestedExecutingInstance() const {
    const Ptr<DlgInstance> nested = GetNestedInstance();
    if (!nested || !nested->GetCurrentNode())
        return Ptr<DlgNodeInstance>();
    return nested->GetCurrentNode()->GetExecutingInstance();
}
