/*
 * Connects the dialog code to service interfaces that other parts of the engine call. Each small
 * class implements one interface and forwards to the dialog manager, the legacy dialog classes or
 * the actor mapper, keeping no state of its own. One static object of each class is registered by
 * InstallDialogServices and withdrawn by RemoveDialogServices in reverse order. Callers can thus
 * ask about dialogs through an interface without including the dialog types' own headers.
 */
#include "GameEngine/dialog/DialogServices.h"

#include "GameEngine/acting/ActorAgentService.h"
#include "GameEngine/acting/LegacyDialogService.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/dialog/ActorAgentMapper.h"
#include "GameEngine/dialog/Dlg.h"
#include "GameEngine/dialog/DlgContext.h"
#include "GameEngine/dialog/DlgManager.h"
#include "GameEngine/dialog/DlgNodeInstanceChorePlayer.h"
#include "GameEngine/dialog/DlgNodeKinds.h"
#include "GameEngine/dialog/DlgNodeCriteria.h"
#include "GameEngine/dialog/DialogSystem.h"
#include "GameEngine/dialog/legacy/DialogBranch.h"
#include "GameEngine/dialog/legacy/DialogDialog.h"
#include "GameEngine/dialog/legacy/DialogInstances.h"
#include "GameEngine/dialog/legacy/DialogManager.h"
#include "GameEngine/dialog/legacy/DialogResource.h"
#include "GameEngine/dialog/legacy/DialogText.h"
#include "GameEngine/language/LanguageServices.h"
#include "GameEngine/language/SubtitleServices.h"
#include "GameEngine/language/LanguageText.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/objects/K3OverlayData.h"
#include "GameEngine/render/objects/TextDialogService.h"

namespace {

// Supplies the meta descriptions of the two handle types, one for Dlg and one for the legacy
// DialogResource.
class DialogHandleTypes final : public DialogHandleTypeService {
public:
    MetaClassDescription* GetDialogHandleType() override { return GetMetaClassDescription<Handle<Dlg>>(); }
    MetaClassDescription* GetDialogResourceHandleType() override {
        return GetMetaClassDescription<Handle<DialogResource>>();
    }
};

class DialogTextNodes final : public TextDialogService {
public:
    // Finds a text node by name in a throwaway context and returns its line with substitutions
    // applied. On each failure path it answers false and leaves the caller's text as it was.
    bool GetTextNodeText(const Handle<Dlg>& dialog, Symbol nodeName, String& text) override {
        DlgManager* const manager = DlgManager::Get();
        // The context is built from this handle, so the dialog has to be there first.
        if (!manager || !dialog.Get())
            return false;
        // A walk that counts nothing: the lookup changes no state.
        const Ptr<DlgContext> context(new DlgContext(dialog, DlgContext::eRunModeWalk));
        if (!context)
            return false;
        DlgNodeCriteria criteria;
        // Limits the search to text nodes. The type is checked again on the result because the
        // static_cast below does no check at run time.
        criteria.AddClassID(DlgNode::eTypeText);
        const DlgNode* const node = manager->FindNode(*context, criteria, nodeName);
        if (!node || node->GetType() != DlgNode::eTypeText)
            return false;
        // Substitutions work on a local copy, so the output is written only with the finished
        // line.
        String found = static_cast<const DlgNodeText*>(node)->mLangResProxy.GetText();
        TextApplySubstitutions(found);
        text = found;
        return true;
    }

    bool GetDialogResourceText(const Handle<DialogResource>& resource, const String& textName,
                               String& text) override {
        DialogResource* const dialogs = resource.Get();
        // A null resource and an unknown name both end as an empty pointer, so one test covers
        // them. Unlike the node lookup above, this path strips bracketed text and applies no
        // substitutions.
        const Ptr<DialogText> found = dialogs ? dialogs->FindTextByName(textName) : Ptr<DialogText>();
        if (!found)
            return false;
        text = StripBracketedText(found->GetLangResProxy().GetText(true));
        return true;
    }
};

// Gives acting the same answers as the mapper's static queries, including their choice between the
// agent map and the older mapper.
class ActorAgents final : public ActorAgentService {
public:
    String ActorToAgentName(const String& actor) override { return ActorAgentMapper::ActorToAgentName(actor); }
    bool IsActorName(const String& name) override { return ActorAgentMapper::IsActorMapped(name); }
    size_t GetLongestActorName() override { return ::LongestActorName(); }
    bool IsActionActor(const String& actor) override { return ActorAgentMapper::IsActionActor(actor); }
};

class LegacyDialogs final : public LegacyDialogService {
public:
    int32_t GetCurrentDialogID() override { return DialogManager::GetCurrentDialogID(); }
};

// Language lookups read the dialog manager's switch for endless alias chains,
// kept whether or not the manager exists.
class LanguageDialogs final : public LanguageDialogService {
public:
    bool AllowsEndlessAliasChain() const override {
        // Tests a single bit, so the other behaviour flags have no effect on the answer.
        return (DlgManager::GetBehaviorFlags() & DlgManager::eBehaviorAllowEndlessLangAliasChain) != 0;
    }
    int32_t GetCurrentDialogInstanceID() const override { return DlgNodeInstanceChorePlayer::GetPlayingInstanceID(); }
};

// Subtitles name their speakers' agents through the actor mapper. No legacy
// dialog run is kept yet, so no run silences a line.
class SubtitleDialogs final : public SubtitleDialogService {
public:
    // Uses the same translation as ActorAgents, so subtitles and acting agree on an actor's agent.
    String ActorToAgentName(const String& actor) override { return ActorAgentMapper::ActorToAgentName(actor); }
    // False means that no run has this id, not that the run is silent; the flag itself comes back
    // in outNotifyUI, which is left untouched when no run is found.
    bool FindRunNotifyUI(int32_t runID, bool& outNotifyUI) override {
        const DialogInstance* const run = DialogManager::FindInstance(runID);
        if (!run)
            return false;
        outNotifyUI = run->GetNotifyUI();
        return true;
    }
};

// Install and Remove both receive these same objects, which have static storage and so exist
// throughout the time between the two calls.
DialogHandleTypes gDialogHandleTypes;
SubtitleDialogs gSubtitleDialogs;
LanguageDialogs gLanguageDialogs;
LegacyDialogs gLegacyDialogs;
ActorAgents gActorAgents;
DialogTextNodes gTextNodes;

} // namespace

void InstallDialogServices() {
    Service<DialogHandleTypeService>::Install(gDialogHandleTypes);
    Service<TextDialogService>::Install(gTextNodes);
    Service<ActorAgentService>::Install(gActorAgents);
    Service<LegacyDialogService>::Install(gLegacyDialogs);
    // The legacy manager gets the version test as a function pointer, so the version is read when
    // it asks and not at this point.
    DialogManager::SetDialogSystem2Query(&IsDialogSystemVersion2);
    Service<LanguageDialogService>::Install(gLanguageDialogs);
    Service<SubtitleDialogService>::Install(gSubtitleDialogs);
}

// Mirrors InstallDialogServices from last to first. A service added there needs its removal at the
// mirrored place here.
void RemoveDialogServices() {
    Service<SubtitleDialogService>::Remove(gSubtitleDialogs);
    Service<LanguageDialogService>::Remove(gLanguageDialogs);
    // Takes back the function pointer set at installation.
    DialogManager::SetDialogSystem2Query(nullptr);
    Service<LegacyDialogService>::Remove(gLegacyDialogs);
    Service<ActorAgentService>::Remove(gActorAgents);
    Service<TextDialogService>::Remove(gTextNodes);
    Service<DialogHandleTypeService>::Remove(gDialogHandleTypes);
}
