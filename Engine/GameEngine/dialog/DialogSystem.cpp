#include "GameEngine/dialog/DialogSystem.h"

#include "GameEngine/core/String.h"
#include "GameEngine/dialog/Dlg.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/resources/ResourceAddress.h"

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

// Every dialog that reads its lines from the game language's database
// follows the change.
void DialogSystemPreferenceCallbacks::OnGameLanguage(const String& language) {
    Values().mGameLanguage = language;
    LinkedList<Dlg, 0>& dialogs = Dlg::GetDialogList();
    for (Dlg* dialog = dialogs.GetHead(); dialog; dialog = LinkedList<Dlg, 0>::Next(dialog))
        dialog->UpdateExternalLangDB(language);
}

void DialogSystemPreferenceCallbacks::OnDialogDebuggingMode(bool bEnabled) { Values().mbDebuggingMode = bEnabled; }

Handle<PropertySet> GetChoicePresentationProps() {
    return Handle<PropertySet>(ResourceAddress::ConstructFromString(String(kChoicePresentationPropsName)));
}

void DialogSystemPreferenceCallbacks::OnChoicePresentationPropsChanged(const Handle<PropertySet>& properties) {
    Values().mhChoicePresentation = properties;
    PropertySet* const named = properties.Get();
    if (!named)
        return;
    const Handle<PropertySet> presentation = GetChoicePresentationProps();
    PropertySet* const target = presentation.Get();
    // A set that is, or inherits from, the presentation set cannot be its
    // parent; its parents stay as they are.
    if (!target || target == named || named->IsMyParent(presentation, true))
        return;
    target->ClearParents(0);
    target->AddParent(properties);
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
