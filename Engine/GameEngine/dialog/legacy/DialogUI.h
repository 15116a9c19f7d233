#pragma once

// The legacy dialog UI. Nothing can show it yet, so its shutdown finds
// nothing to end. It keeps the callbacks told when an item's exchange ends.

#include <cstdint>

class CallbackList;

class DialogUI {
public:
    // Ends the dialog UI.
    static void Shutdown();
    // Puts the dialog UI back to its idle state; the exchange-end callbacks
    // go.
    static void Reset();

    // Called with the id (int32) of the dialog instance whose exchange
    // ended; registering appends.
    static CallbackList& GetExchangeEndCallbacks();
    static void RunExchangeEndCallbacks(int32_t dialogInstanceID);
    // Called with the id (int32) of a run the manager starts or removes.
    static CallbackList& GetDialogBeginCallbacks();
    static CallbackList& GetDialogEndCallbacks();
    static void RunDialogBeginCallbacks(int32_t dialogInstanceID);
    static void RunDialogEndCallbacks(int32_t dialogInstanceID);

private:
    DialogUI() = default;
};
