#include "GameEngine/dialog/DlgScriptPreload.h"

#include "GameEngine/core/MTQueuedAction.h"
#include "GameEngine/core/SaturatingInt.h"
#include "GameEngine/dialog/DlgNode.h"
#include "GameEngine/dialog/DlgScriptArguments.h"
#include "GameEngine/handles/HandleObjectInfo.h"

namespace {

// The preload data a dialog of this resource name refers to.
Handle<PreloadPackage::RuntimeDataDialog> PreloadDataOf(const Handle<Dlg>& dialog) {
    Handle<PreloadPackage::RuntimeDataDialog> data;
    const Symbol name =
        Symbol::Concat(Symbol::Concat(dialog.GetObjectName(), "."), PreloadPackage::RuntimeDataDialog::kExtension);
    data.SetObject(ResourceAddress::ConstructFromSymbol(name));
    return data;
}

// A resource no location holds is not asked for: the loader would report it,
// and a preload of what is missing stays quiet.
void RequestPreload(const HandleBase& handle, float seconds) {
    HandleObjectInfo* const info = handle.GetHandleObjectInfo();
    if (info && info->IsPresentOrLocatable())
        info->RequestPreload(seconds);
}

// Waits in the main thread's conditional queue for both loads; the
// conditions point at the handles the action holds.
class PreloadDialogAsQueuedAction final : public MTQueuedAction {
public:
    explicit PreloadDialogAsQueuedAction(const DlgPreloadRequest& request)
        : mRequest(request), mhPreloadData(PreloadDataOf(request.mhDialog)) {}

    void Execute() override { PreloadDialogNode(mRequest, false); }

    Ptr<MTQACondition> MakeLoadedCondition() const {
        Ptr<MTQACondition> dialog;
        Ptr<MTQACondition> data;
        Ptr<MTQACondition> both;
        MTQACondition::MakeAsyncLoadingComplete(dialog, &mRequest.mhDialog);
        MTQACondition::MakeAsyncLoadingComplete(data, &mhPreloadData);
        if (dialog && data)
            MTQACondition::MakeAnd(both, dialog, data);
        return both;
    }

    const Handle<PreloadPackage::RuntimeDataDialog>& GetPreloadData() const { return mhPreloadData; }

private:
    const DlgPreloadRequest mRequest;
    const Handle<PreloadPackage::RuntimeDataDialog> mhPreloadData;
};

}  // namespace

void PreloadDialogNode(const DlgPreloadRequest& request, bool bImmediate) {
    Dlg* const dialog = request.mhDialog.Get();
    if (!dialog)
        return;
    const DlgNode* const node =
        DlgScript::FindDlgNodeOrChild({request.mNodeID, request.mNodeName}, request.mhDialog).mpNode;
    const PreloadPackage::RuntimeDataDialog* const data = dialog->mhPreloadData.Get();
    if (!node || !data)
        return;
    // One step below the priority asked for (the lowest stays the lowest).
    // An immediate request waits for its batch; a script's request is not a
    // node instance's, whose resources stay until their last use.
    const int32_t priority = SaturatingSub(request.mPriority, 1);
    const bool bUntilLastUse = false;
    data->PreloadDialog(node->mDlgObjID, request.mLeadTime, request.mSecondsOfContent, priority, bImmediate,
                        bUntilLastUse);
}

void QueueDialogPreload(const DlgPreloadRequest& request) {
    PreloadDialogAsQueuedAction* const made = new PreloadDialogAsQueuedAction(request);
    if (!made)
        return;
    const Ptr<MTQueuedAction> action(made);
    RequestPreload(request.mhDialog, request.mLeadTime);
    RequestPreload(made->GetPreloadData(), request.mLeadTime);
    const Ptr<MTQACondition> loaded = made->MakeLoadedCondition();
    if (loaded)
        MTQueuedAction::QueueWhen(action, loaded);
}
