#pragma once

// The presentation side of the legacy dialogs: the callbacks that tell
// scripts a run, branch, item or exchange begins or ends, and the timed
// texts that show exchanges without a chore. One periodic object, made on
// first use; its update deletes the timed texts that finished. Main thread
// only.

#include <cstdint>

class CallbackList;
class String;
class DialogExchange;
class PropertySet;
class ResourceConcreteLocation;
class TimedText;

class DialogUI {
public:
    // Ends the dialog UI: the timed texts and the callbacks go.
    static void Shutdown();
    // Puts the dialog UI back to its idle state: no timed texts, no
    // callbacks.
    static void Reset();

    // The script callback lists, each called with a dialog instance id
    // (int32).
    enum CallbackKind : int32_t {
        kNewChoice,       // a branch offers choices
        kDialogBegin,     // a run starts
        kDialogEnd,       // a finished run that notifies the UI is removed
        kBranchBegin,     // a branch instance is entered the first time
        kBranchEnd,       // a branch instance ends
        kItemBegin,       // an item starts to play
        kItemEnd,         // an item completes
        kExchangeBegin,   // an exchange starts
        kExchangeEnd,     // an exchange that began ends
        kCallbackKindCount,
    };
    static CallbackList& GetCallbacks(CallbackKind kind);
    static void FireCallbacks(CallbackKind kind, int32_t dialogInstanceID);

    static CallbackList& GetExchangeEndCallbacks() { return GetCallbacks(kExchangeEnd); }
    static void RunExchangeEndCallbacks(int32_t id) { FireCallbacks(kExchangeEnd, id); }
    static CallbackList& GetDialogBeginCallbacks() { return GetCallbacks(kDialogBegin); }
    static CallbackList& GetDialogEndCallbacks() { return GetCallbacks(kDialogEnd); }
    static void RunDialogBeginCallbacks(int32_t id) { FireCallbacks(kDialogBegin, id); }
    static void RunDialogEndCallbacks(int32_t id) { FireCallbacks(kDialogEnd, id); }

    // A registry reference to the global script function of that name (0
    // when it is none), kept but never called; the old one is released.
    static void SetDlgTestFunction(const String& name);
    static void ReleaseDlgTestFunction();
    static int32_t GetDlgTestFunction();

    // Appends a timed text showing the exchange for the run; null when none
    // can be made.
    static TimedText* AddTimedText(int32_t dialogInstanceID, DialogExchange* exchange);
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

    // The dialog choice agent module: a selectable text agent that shows a
    // choice.
    static constexpr const char* kChoiceModuleName = "module_dialog_choice.prop";
    // Its defaults: the selectable and text modules as parents, selectable,
    // a twelve-point font and the text "Dialog Choice".
    static void BuildChoiceModuleProperties(PropertySet& set);
    // Writes the defaults into the location under kChoiceModuleName; keys a
    // stored set lacks are added to it.
    static void CreateChoiceModuleFile(ResourceConcreteLocation& location);

private:
    DialogUI() = default;
};
