#pragma once

// The presentation side of the legacy dialogs: the callbacks that tell
// scripts a run, branch, item or exchange begins or ends, and the timed
// texts that show exchanges without a chore. One periodic object, made on
// first use; its update deletes the timed texts that finished. Main thread
// only.

#include <cstdint>

class CallbackList;
class DialogExchange;
class TimedText;

class DialogUI {
public:
    // Ends the dialog UI: the timed texts and the callbacks go.
    static void Shutdown();
    // Puts the dialog UI back to its idle state: no timed texts, no
    // callbacks.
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

    // Appends a timed text showing the exchange for the run; null when none
    // can be made.
    static TimedText* AddTimedText(int32_t dialogInstanceID, const DialogExchange* exchange);
    // The oldest timed text of the run, or null.
    static TimedText* FindTimedText(int32_t dialogInstanceID);
    static int32_t GetNumTimedTexts();
    // Stops every timed text of the run, oldest first; none is deleted.
    static void StopTimedTexts(int32_t dialogInstanceID);
    // Deletes every timed text.
    static void ClearTimedTexts();
    // Deletes the finished timed texts, keeping the order of the rest (the
    // periodic update does this every frame).
    static void DeleteFinishedTimedTexts();

private:
    DialogUI() = default;
};
