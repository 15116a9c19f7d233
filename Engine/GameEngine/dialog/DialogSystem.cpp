#include "GameEngine/dialog/DialogSystem.h"

#include "GameEngine/core/String.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/properties/PropertySet.h"

namespace {

struct DialogPreferenceValues {
    bool mbVersion2 = false;
    bool mbDebuggingMode = false;
    String mGameLanguage;
    Handle<PropertySet> mhChoicePresentation;
};

// Made on first use: the handle must not outlive the handle registry at exit.
DialogPreferenceValues& Values() {
    static DialogPreferenceValues* const values = new DialogPreferenceValues();
    return *values;
}

}

bool IsDialogSystemVersion2() { return Values().mbVersion2; }

void DialogSystemPreferenceCallbacks::OnEnableDialogSystem2(bool bEnabled) { Values().mbVersion2 = bEnabled; }

void DialogSystemPreferenceCallbacks::OnGameLanguage(const String& language) { Values().mGameLanguage = language; }

void DialogSystemPreferenceCallbacks::OnDialogDebuggingMode(bool bEnabled) { Values().mbDebuggingMode = bEnabled; }

void DialogSystemPreferenceCallbacks::OnChoicePresentationProperties(const Handle<PropertySet>& properties) {
    Values().mhChoicePresentation = properties;
}

const String& DialogSystemPreferenceCallbacks::GetGameLanguage() { return Values().mGameLanguage; }

bool DialogSystemPreferenceCallbacks::IsDialogDebuggingMode() { return Values().mbDebuggingMode; }

const Handle<PropertySet>& DialogSystemPreferenceCallbacks::GetChoicePresentationProperties() {
    return Values().mhChoicePresentation;
}

void DialogSystemPreferenceCallbacks::Reset() {
    DialogPreferenceValues& values = Values();
    values.mbVersion2 = false;
    values.mbDebuggingMode = false;
    values.mGameLanguage = String();
    values.mhChoicePresentation.Clear();
}
