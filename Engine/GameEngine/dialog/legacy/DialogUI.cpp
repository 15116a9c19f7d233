#include "GameEngine/dialog/legacy/DialogUI.h"

#include "GameEngine/core/CallbackList.h"
#include "GameEngine/meta/MetaClassDescription.h"

void DialogUI::Shutdown() {
    Reset();
}

// Nothing can show the UI yet: it is always idle.
void DialogUI::Reset() {
    GetExchangeEndCallbacks().Clear();
    GetDialogBeginCallbacks().Clear();
    GetDialogEndCallbacks().Clear();
}

CallbackList& DialogUI::GetExchangeEndCallbacks() {
    static CallbackList sExchangeEnd;
    return sExchangeEnd;
}

void DialogUI::RunExchangeEndCallbacks(int32_t dialogInstanceID) {
    GetExchangeEndCallbacks().Call(&dialogInstanceID, GetMetaClassDescription<int32_t>());
}

CallbackList& DialogUI::GetDialogBeginCallbacks() {
    static CallbackList sBegin;
    return sBegin;
}

CallbackList& DialogUI::GetDialogEndCallbacks() {
    static CallbackList sEnd;
    return sEnd;
}

void DialogUI::RunDialogBeginCallbacks(int32_t dialogInstanceID) {
    GetDialogBeginCallbacks().Call(&dialogInstanceID, GetMetaClassDescription<int32_t>());
}

void DialogUI::RunDialogEndCallbacks(int32_t dialogInstanceID) {
    GetDialogEndCallbacks().Call(&dialogInstanceID, GetMetaClassDescription<int32_t>());
}
