/*
 * Keeps the global state of the dialog presentation: one callback list per event kind, a script
 * function reference and the list of running timed texts. AddTimedText creates the periodic
 * updater on demand, and its updates then delete texts that report themselves finished. Stopping a
 * text and deleting it are separate steps, so a stopped text stays in the list until a clean-up or
 * clear removes it.
 */
#include "GameEngine/dialog/legacy/DialogUI.h"

#include "GameEngine/core/CallbackList.h"
#include "GameEngine/core/Periodic.h"
#include "GameEngine/dialog/legacy/TimedText.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/resources/Font.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "GameEngine/scene/AgentModules.h"
#include "GameEngine/scene/Selectable.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/services/EnginePreferences.h"

#include <algorithm>
#include <vector>

namespace {

// The list owns its timed texts, oldest first.
std::vector<TimedText*>& TimedTexts() {
    static std::vector<TimedText*> sTexts;
    return sTexts;
}

class DialogUIUpdater final : public Periodic {
public:
    void Update() override { DialogUI::DeleteFinishedTimedTexts(); }
};

DialogUIUpdater* sUpdater = nullptr;
// A script registry reference, with 0 for none. Whatever is stored here must be released before it
// is overwritten.
int32_t sDlgTestFunction = 0;

void EnsureUpdater() {
    if (!sUpdater)
        sUpdater = new DialogUIUpdater;
}

} // namespace

// Clearing sUpdater lets a later AddTimedText make a new updater, so the UI can be used again
// after shutdown.
void DialogUI::Shutdown() {
    Reset();
    delete sUpdater;
    sUpdater = nullptr;
}

void DialogUI::Reset() {
    ClearTimedTexts();
    for (int32_t kind = 0; kind < kCallbackKindCount; ++kind)
        GetCallbacks(CallbackKind(kind)).Clear();
    ReleaseDlgTestFunction();
}

CallbackList& DialogUI::GetCallbacks(CallbackKind kind) {
    static CallbackList sLists[kCallbackKindCount];
    // A kind outside the enum falls back to the first list instead of indexing past the array:
    // with nine kinds, both -1 and 9 give kNewChoice.
    return sLists[kind >= 0 && kind < kCallbackKindCount ? kind : kNewChoice];
}

void DialogUI::FireCallbacks(CallbackKind kind, int32_t dialogInstanceID) {
    // Listeners get the address of this function's parameter, valid only during the call, so they
    // must copy the id to keep it.
    GetCallbacks(kind).Call(&dialogInstanceID, GetMetaClassDescription<int32_t>());
}

void DialogUI::SetDlgTestFunction(const String& name) {
    ReleaseDlgTestFunction();
    sDlgTestFunction = ScriptManager::ReferenceGlobalFunction(name);
}

void DialogUI::ReleaseDlgTestFunction() {
    if (sDlgTestFunction != 0)
        ScriptManager::ReleaseReference(sDlgTestFunction);
    // Zeroing makes a repeated release do nothing, which matters because both Reset and
    // SetDlgTestFunction call this.
    sDlgTestFunction = 0;
}

int32_t DialogUI::GetDlgTestFunction() { return sDlgTestFunction; }

void DialogUI::BuildChoiceModuleProperties(PropertySet& set) {
    set.AddParent(Handle<PropertySet>(Symbol(Selectable::kModuleSetName)));
    set.AddParent(Handle<PropertySet>(Symbol(AgentModules::GetFileName(AgentModules::eText))));
    set.SetKeyValue<bool>(Symbol("Game Selectable"), true);
    set.SetKeyValue(Symbol("Text Font"), Handle<Font>(Symbol("Comic Sans MS_12.font")));
    set.SetKeyValue<String>(Symbol("Text String"), String("Dialog Choice"));
}

void DialogUI::CreateChoiceModuleFile(ResourceConcreteLocation& location) {
    PropertySet set;
    BuildChoiceModuleProperties(set);
    LoadPropertySetFromLocation(location, String(kChoiceModuleName), set, 1);
}

// The list becomes the owner. The returned pointer is borrowed and dangles once an update, a clear
// or a reset deletes the text.
TimedText* DialogUI::AddTimedText(int32_t dialogInstanceID, DialogExchange* exchange) {
    EnsureUpdater();
    auto* const text = new TimedText(dialogInstanceID, exchange);
    if (text)
        TimedTexts().push_back(text);
    return text;
}

TimedText* DialogUI::FindTimedText(int32_t dialogInstanceID) {
    for (TimedText* const text : TimedTexts())
        if (text->GetDialogInstanceID() == dialogInstanceID)
            return text;
    return nullptr;
}

int32_t DialogUI::GetNumTimedTexts() { return int32_t(TimedTexts().size()); }

void DialogUI::StopTimedTexts(int32_t dialogInstanceID) {
    // The loop walks the live list, so Stop must not add or remove timed texts.
    for (TimedText* const text : TimedTexts())
        if (text->GetDialogInstanceID() == dialogInstanceID)
            text->Stop();
}

void DialogUI::ClearTimedTexts() {
    std::vector<TimedText*>& texts = TimedTexts();
    // Each text leaves the list before it is deleted, and the front is read afresh each round, so
    // a destructor that looks at the list never meets a dying entry.
    while (!texts.empty()) {
        TimedText* const text = texts.front();
        texts.erase(texts.begin());
        delete text;
    }
}

void DialogUI::DeleteFinishedTimedTexts() {
    std::vector<TimedText*>& texts = TimedTexts();
    // Most frames nothing has finished.
    if (std::none_of(texts.begin(), texts.end(), [](TimedText* text) { return text->IsFinished(); }))
        return;
    std::vector<TimedText*> finished;
    // Moves finished texts to the tail without reordering either group. With A, B, C, D where B
    // and D are finished, the list becomes A, C and the pointers to B and D are set aside. They
    // are deleted only after the erase, when the list is consistent again.
    auto kept = std::stable_partition(texts.begin(), texts.end(), [](TimedText* text) { return !text->IsFinished(); });
    finished.assign(kept, texts.end());
    texts.erase(kept, texts.end());
    for (TimedText* const text : finished)
        delete text;
}
