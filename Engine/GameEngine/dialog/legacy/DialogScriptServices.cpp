/*
 * Lets script threads hang callbacks on the end of a dialog run through a service interface. Each
 * call finds the run by its id and goes to that instance's own callback list, so no pointer to a
 * run is kept between calls.
 */
#include "GameEngine/dialog/legacy/DialogScriptServices.h"

#include "GameEngine/core/CallbackList.h"
#include "GameEngine/core/FunctionBase.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/dialog/legacy/DialogInstances.h"
#include "GameEngine/dialog/legacy/DialogManager.h"
#include "GameEngine/script/ScriptServices.h"

namespace {

class LegacyDialogWaits final : public ScriptLegacyDialogWaitService {
public:
    bool AddEndCallback(int32_t runID, FunctionBase* callback) override {
        DialogInstance* const run = DialogManager::FindInstance(runID);
        // An id without an instance gives false and leaves the callback in no list, so the caller
        // must not wait on it.
        return run && run->GetEndCallbacks().Add(callback);
    }

    void RemoveEndCallbacks(int32_t runID, const ScriptThread* waiter) override {
        if (DialogInstance* const run = DialogManager::FindInstance(runID))
            run->GetEndCallbacks().RemoveAllForTarget(waiter);
    }
};

LegacyDialogWaits gLegacyDialogWaits;

}  // namespace

void InstallLegacyDialogScriptServices() { Service<ScriptLegacyDialogWaitService>::Install(gLegacyDialogWaits); }

void RemoveLegacyDialogScriptServices() { Service<ScriptLegacyDialogWaitService>::Remove(gLegacyDialogWaits); }
