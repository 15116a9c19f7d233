#pragma once

// The legacy dialog UI. Nothing can show it yet, so its shutdown finds
// nothing to end. It keeps the callback told when an item's exchange ends.

#include <cstdint>

class DialogUI {
public:
    // Told with the id of the dialog instance whose exchange ended.
    using ExchangeEndCallback = void (*)(int32_t dialogInstanceID, void* userData);

    // Ends the dialog UI.
    static void Shutdown();
    // Puts the dialog UI back to its idle state; the exchange-end callback
    // goes.
    static void Reset();

    // Replaces the exchange-end callback; null removes it.
    static void SetExchangeEndCallback(ExchangeEndCallback callback, void* userData);
    static void RunExchangeEndCallbacks(int32_t dialogInstanceID);

private:
    DialogUI() = default;
};
