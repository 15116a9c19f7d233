/*
 * Lets script threads wait for a dialog to end by placing their callbacks on the running
 * instance's end list. The service object keeps no state: each call looks the execution up again
 * by its id, so a dialog that has ended is simply not found.
 */
#include "GameEngine/dialog/DlgScriptServices.h"

#include "GameEngine/core/CallbackList.h"
#include "GameEngine/core/FunctionBase.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/dialog/DlgInstance.h"
#include "GameEngine/dialog/DlgManager.h"
#include "GameEngine/script/ScriptServices.h"

namespace {

Ptr<DlgInstance> FindWaitedExecution(int32_t executionID) {
    DlgManager* const manager = DlgManager::Get();
    return manager ? manager->FindInstance(executionID) : Ptr<DlgInstance>();
}

class DlgWaits final : public ScriptDlgWaitService {
public:
    bool AddEndCallback(int32_t executionID, FunctionBase* callback) override {
        const Ptr<DlgInstance> instance = FindWaitedExecution(executionID);
        // False when no instance has this id or the list does not take the callback.
        return instance && instance->GetEndCallbacks().Add(callback);
    }

    void RemoveEndCallbacks(int32_t executionID, const ScriptThread* waiter) override {
        // With the instance gone there is no list left to remove the waiter from.
        if (const Ptr<DlgInstance> instance = FindWaitedExecution(executionID))
            instance->GetEndCallbacks().RemoveAllForTarget(waiter);
    }
};

DlgWaits gDlgWaits;

}  // namespace

void InstallDlgScriptServices() { Service<ScriptDlgWaitService>::Install(gDlgWaits); }

void RemoveDlgScriptServices() { Service<ScriptDlgWaitService>::Remove(gDlgWaits); }
