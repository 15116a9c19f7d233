#include "GameEngine/dialog/legacy/DialogUI.h"

#include "GameEngine/core/CallbackList.h"
#include "GameEngine/meta/MetaClassDescription.h"

void DialogUI::Shutdown() {
    Reset();
}

// Nothing can show the UI yet: it is always idle.
void DialogUI::Reset() {
    GetExchangeEndCallbacks().Clear();
}

CallbackList& DialogUI::GetExchangeEndCallbacks() {
    static CallbackList sExchangeEnd;
    return sExchangeEnd;
}

void DialogUI::RunExchangeEndCallbacks(int32_t dialogInstanceID) {
    GetExchangeEndCallbacks().Call(&dialogInstanceID, GetMetaClassDescription<int32_t>());
}
