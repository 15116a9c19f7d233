#include "GameEngine/dialog/legacy/DialogUI.h"

namespace {
DialogUI::ExchangeEndCallback sExchangeEnd = nullptr;
void* sExchangeEndData = nullptr;
} // namespace

void DialogUI::Shutdown() {
    Reset();
}

// Nothing can show the UI yet: it is always idle.
void DialogUI::Reset() {
    SetExchangeEndCallback(nullptr, nullptr);
}

void DialogUI::SetExchangeEndCallback(ExchangeEndCallback callback, void* userData) {
    sExchangeEnd = callback;
    sExchangeEndData = callback ? userData : nullptr;
}

void DialogUI::RunExchangeEndCallbacks(int32_t dialogInstanceID) {
    if (sExchangeEnd)
        sExchangeEnd(dialogInstanceID, sExchangeEndData);
}
