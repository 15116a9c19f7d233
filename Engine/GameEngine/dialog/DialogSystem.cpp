/*
 * Keeps the dialog settings that come from preferences and from the dialog system's info file, and
 * applies changes to them. One shared record holds the version, the debugging switch, the game
 * language and the choice presentation handle; the callbacks write it and the getters read it. The
 * version is read from file on first demand, while the other values wait for their callback. A
 * language change is also passed on to the listed dialogs, and a new choice presentation set
 * becomes the parent of the engine's own.
 */
#include "GameEngine/dialog/DialogSystem.h"

#include "GameEngine/core/String.h"
#include "GameEngine/dialog/Dlg.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/language/LanguageDB.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/resources/K3Texture.h"
#include "GameEngine/resources/ResourceAddress.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "GameEngine/resources/ResourceLogicalLocation.h"
#include "GameEngine/services/EnginePreferences.h"

namespace {

// Marks the version as unread; it differs from the default of 1, so a missing file is not searched
// for again on each query.
constexpr int32_t kVersionNotRead = -1;

struct DialogPreferenceValues {
    int32_t mVersion = kVersionNotRead;
    bool mbDebuggingMode = false;
    String mGameLanguage;
    Handle<PropertySet> mhChoicePresentation;
};

// Made on first use: the handle must not outlive the handle registry at exit.
DialogPreferenceValues& Values() {
    static DialogPreferenceValues* const values = new DialogPreferenceValues();
    return *values;
}

// A file that does not load, or lacks the key, leaves version 1.
int32_t ReadDialogSystemVersion() {
    int32_t version = 1;
    const Symbol name(kDialogSystemInfoName);
    Ptr<ResourceConcreteLocation> location;
    FindResourceLocation(location, name);
    if (!location)
        return version;
    ResourceAddress address;
    location->GetResourceAddress(address, name);
    const Handle<PropertySet> info(address);
    if (PropertySet* const set = info.Get())
        set->GetKeyValue<int32_t>(Symbol(kDialogSystemVersionKey), version);
    return version;
}

} // namespace

bool IsDialogSystemVersion2() {
    // A reference into the shared record, so the value read is kept for later calls. Just 2 counts
    // as version 2: a stored 3 answers false.
    int32_t& version = Values().mVersion;
    if (version == kVersionNotRead)
        version = ReadDialogSystemVersion();
    return version == 2;
}

void DlgSetDialogSystemVersion2(bool bEnable) {
    // Passing false changes nothing, so this cannot switch back to version 1. Enabling before the
    // first query means the file is not read at all.
    if (bEnable)
        Values().mVersion = 2;
}

// Every dialog that reads its lines from the game language's database
// follows the change.
void DialogSystemPreferenceCallbacks::OnGameLanguage(const String& language) {
    Values().mGameLanguage = language;
    LinkedList<Dlg, 0>& dialogs = Dlg::GetDialogList();
    // The next dialog is fetched after the update returns, so the update must not unlink the
    // current one.
    for (Dlg* dialog = dialogs.GetHead(); dialog; dialog = LinkedList<Dlg, 0>::Next(dialog))
        dialog->UpdateExternalLangDB(language);
}

void DialogSystemPreferenceCallbacks::OnDialogDebuggingMode(bool bEnabled) { Values().mbDebuggingMode = bEnabled; }

Handle<PropertySet> GetChoicePresentationProps() {
    return Handle<PropertySet>(ResourceAddress::ConstructFromString(String(kChoicePresentationPropsName)));
}

void BuildChoicePresentationProperties(PropertySet& set) {
    // Both keys start with empty values, which fix the type each key holds.
    set.SetKeyValue<LanguageResProxy>(Symbol("Choice Display Text"), LanguageResProxy());
    set.SetKeyValue<Handle<K3Texture>>(Symbol("Choice Icon"), Handle<K3Texture>());
}

void CreateChoicePresentationModuleFile(ResourceConcreteLocation& location) {
    // The defaults are filled in before the call and go under the same name that
    // GetChoicePresentationProps looks up.
    PropertySet defaults;
    BuildChoicePresentationProperties(defaults);
    LoadPropertySetFromLocation(location, String(kChoicePresentationPropsName), defaults, 0);
}

void DialogSystemPreferenceCallbacks::OnChoicePresentationPropsChanged(const Handle<PropertySet>& properties) {
    // Stored before the checks, so the getter returns this handle even when it is empty or cannot
    // become the parent. With an empty one, the presentation set keeps its current parents.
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
    // Clearing first leaves the new set as the only direct parent; otherwise values from an
    // earlier choice could still be inherited.
    target->ClearParents(0);
    target->AddParent(properties);
}

const String& DialogSystemPreferenceCallbacks::GetGameLanguage() { return Values().mGameLanguage; }

bool DialogSystemPreferenceCallbacks::IsDialogDebuggingMode() { return Values().mbDebuggingMode; }

const Handle<PropertySet>& DialogSystemPreferenceCallbacks::GetChoicePresentationProperties() {
    return Values().mhChoicePresentation;
}

// The next version query reads the file again. The presentation set keeps the parent it was given,
// and dialogs keep the language they were last passed.
void DialogSystemPreferenceCallbacks::Reset() {
    DialogPreferenceValues& values = Values();
    values.mVersion = kVersionNotRead;
    values.mbDebuggingMode = false;
    values.mGameLanguage = String();
    values.mhChoicePresentation.Clear();
}
