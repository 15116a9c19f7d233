// The script text boxes (globals): a request shown by the next frame's
// drawing step, then polled until the player answers it.

#include "GameEngine/core/String.h"
#include "GameEngine/script/ScriptFunctions.h"
#include "GameEngine/services/ScriptTextBoxes.h"

// IsPasswordBoxSupported() -> true
SCRIPT_FUNCTION(IsPasswordBoxSupported) {
    return call.ReturnBool(true);
}

// ShowPasswordBox(email, message, confirm)
SCRIPT_FUNCTION(ShowPasswordBox) {
    const String email = call.OptText(1, String());
    const String message = call.OptText(2, String());
    const bool bConfirm = call.ToBool(3);
    RequestPasswordBox(email, message, bConfirm);
    return call.Return();
}

// IsPasswordBoxFinished() -> whether the box was answered (OK or Cancel)
SCRIPT_FUNCTION(IsPasswordBoxFinished) {
    return call.ReturnBool(GetPasswordBoxState() != kTextBoxOpen);
}

// GetPasswordBoxResults() -> e-mail, password, confirmation once accepted;
// three nils otherwise. The engine keeps no copy of the password afterwards.
SCRIPT_FUNCTION(GetPasswordBoxResults) {
    String email;
    String password;
    String confirmation;
    const bool bAccepted = GetPasswordBoxResult(email, password, confirmation) == kTextBoxAccepted;
    call.BeginResults();
    for (String* const text : {&email, &password, &confirmation}) {
        if (bAccepted)
            call.PushText(*text);
        else
            call.PushNil();
        WipeText(*text);
    }
    return call.Results();
}

// ShowGenericTextBox(text, prompt, ...): three further arguments are read
// and ignored.
SCRIPT_FUNCTION(ShowGenericTextBox) {
    const String text = call.OptText(1, String());
    const String prompt = call.OptText(2, String());
    RequestGenericTextBox(text, prompt);
    return call.Return();
}

// IsGenericTextBoxFinished() -> whether the box was answered
SCRIPT_FUNCTION(IsGenericTextBoxFinished) {
    return call.ReturnBool(GetGenericTextBoxState() != kTextBoxOpen);
}

// GetGenericTextBoxResults() -> the text once accepted, else nil
SCRIPT_FUNCTION(GetGenericTextBoxResults) {
    String text;
    if (GetGenericTextBoxResult(text) != kTextBoxAccepted)
        return call.ReturnNil();
    return call.ReturnText(text);
}

SCRIPT_COLLECTION(TextBox,
    SCRIPT_ENTRY(IsPasswordBoxSupported),
    SCRIPT_ENTRY(ShowPasswordBox),
    SCRIPT_ENTRY(IsPasswordBoxFinished),
    SCRIPT_ENTRY(GetPasswordBoxResults),
    SCRIPT_ENTRY(ShowGenericTextBox),
    SCRIPT_ENTRY(IsGenericTextBoxFinished),
    SCRIPT_ENTRY(GetGenericTextBoxResults))
