#include "GameEngine/dialog/legacy/DialogInstances.h"

#include "GameEngine/acting/PaletteClassStatus.h"
#include "GameEngine/dialog/legacy/DialogUI.h"

#include <new>

DialogItemInstance::DialogItemInstance(int32_t priority, int32_t dialogInstanceID)
    : DialogBaseInstance(priority), mDialogInstanceID(dialogInstanceID) {}

DialogItemInstance::~DialogItemInstance() {
    if (mpExchange)
        mpExchange->RemoveCompletion(this);
}

void DialogItemInstance::BeginExchange(const Ptr<PlaybackController>& exchange) {
    if (mpExchange)
        mpExchange->RemoveCompletion(this);
    mpExchange = exchange;
    if (mpExchange)
        mpExchange->AddCompletion(this);
    mbExchangeBegun = true;
}

void DialogItemInstance::RequestEnd(bool request) {
    mbEndRequested = request;
    if (!request)
        return;
    if (mpExchange) {
        mpExchange->RemoveCompletion(this);
        mpExchange = nullptr;
    }
    if (mbExchangeBegun)
        DialogUI::RunExchangeEndCallbacks(mDialogInstanceID);
}

void DialogItemInstance::OnPlaybackFinished(PlaybackController*) {
    RequestEnd(true);
}

DialogBranchInstance::~DialogBranchInstance() {
    delete mpCurrentItem;
}

DialogItemInstance* DialogBranchInstance::StartItem(int32_t dialogInstanceID) {
    delete mpCurrentItem;
    mpCurrentItem = new (std::nothrow) DialogItemInstance(mPriority + kItemPriorityStep, dialogInstanceID);
    return mpCurrentItem;
}

DialogDialogInstance::~DialogDialogInstance() {
    while (mBranchStack.GetSize() > 0)
        PopBranch();
}

int32_t DialogDialogInstance::GetBranchPriority() const {
    return int32_t(uint32_t(mPriority) + uint32_t(kBranchPriorityStep) * uint32_t(mBranchStack.GetSize()));
}

Ptr<DialogBranchInstance> DialogDialogInstance::GetCurrentBranchInstance() const {
    const int32_t count = mBranchStack.GetSize();
    return count > 0 ? mBranchStack[count - 1] : Ptr<DialogBranchInstance>();
}

void DialogDialogInstance::EndCurrentItem() {
    const Ptr<DialogBranchInstance> branch = GetCurrentBranchInstance();
    if (!branch)
        return;
    if (DialogItemInstance* const item = branch->GetCurrentItemInstance())
        item->RequestEnd(true);
}

DialogBranchInstance* DialogDialogInstance::PushBranch() {
    PushEmptySlot();
    const int32_t count = mBranchStack.GetSize();
    if (count == 0)
        return nullptr;
    DialogBranchInstance* const branch = new (std::nothrow) DialogBranchInstance(GetBranchPriority());
    mBranchStack[count - 1] = branch;
    return branch;
}

void DialogDialogInstance::PushEmptySlot() {
    mBranchStack.PushBack(Ptr<DialogBranchInstance>());
}

void DialogDialogInstance::PopBranch() {
    const int32_t count = mBranchStack.GetSize();
    if (count == 0)
        return;
    DialogBranchInstance* const branch = mBranchStack[count - 1].Get();
    mBranchStack.RemoveElement(count - 1);
    delete branch;
}

DialogInstance::~DialogInstance() {
    // The palette idles started on the run's behalf end with it.
    ActingPaletteClass::PaletteClassStatus::StopStatusesOfDialog(mID);
    for (auto& [name, dialog] : mDialogInstances)
        delete dialog;
    delete mpSoloItem;
}

DialogDialogInstance* DialogInstance::GetDialogInstance(const String& name) {
    DialogDialogInstance*& dialog = mDialogInstances[name];
    if (!dialog)
        dialog = new (std::nothrow) DialogDialogInstance(DialogDialogInstance::kDialogPriority);
    return dialog;
}

void DialogInstance::SetSoloItem(DialogItemInstance* item) {
    if (item != mpSoloItem)
        delete mpSoloItem;
    mpSoloItem = item;
}

DialogDialogInstance* DialogInstance::FindActive() const {
    const auto found = mDialogInstances.find(mActiveDialog);
    return found == mDialogInstances.end() ? nullptr : found->second;
}

DialogItemInstance* DialogInstance::GetCurrentItemInstance() const {
    if (mpSoloItem)
        return mpSoloItem;
    DialogDialogInstance* const dialog = FindActive();
    const Ptr<DialogBranchInstance> branch = dialog ? dialog->GetCurrentBranchInstance() : nullptr;
    return branch ? branch->GetCurrentItemInstance() : nullptr;
}

void DialogInstance::EndCurrentItem() {
    if (mpSoloItem) {
        mpSoloItem->RequestEnd(true);
        return;
    }
    if (DialogDialogInstance* const dialog = FindActive())
        dialog->EndCurrentItem();
}
