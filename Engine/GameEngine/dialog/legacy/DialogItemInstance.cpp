/*
 * Plays one dialog item through to its end and answers questions about what it would play. Execute
 * begins the item and its current exchange; a finished chore or another caller then reaches
 * EndExchange, which marks the end, and a later Update calls Complete for the exit side and the
 * step to the next exchange. The current index, visibility and drawn marks are not fields here:
 * they are reached through short-lived DialogItemState objects over the state set. Scripts and
 * callbacks run in the middle of these steps, so flags are set before calling out, and Execute
 * checks afterwards whether the run still exists.
 */
#include "GameEngine/dialog/legacy/DialogItemInstance.h"

#include "GameEngine/chores/Chore.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/dialog/legacy/DialogExchange.h"
#include "GameEngine/dialog/legacy/DialogInstances.h"
#include "GameEngine/dialog/legacy/DialogItemPlayback.h"
#include "GameEngine/dialog/legacy/DialogItemState.h"
#include "GameEngine/dialog/legacy/DialogLine.h"
#include "GameEngine/dialog/legacy/DialogManager.h"
#include "GameEngine/dialog/legacy/DialogSystemReport.h"
#include "GameEngine/dialog/legacy/DialogUI.h"
#include "GameEngine/dialog/legacy/TimedText.h"
#include "GameEngine/language/Subtitle.h"
#include "GameEngine/language/VoiceLinePlayback.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/scene/Rule.h"
#include "GameEngine/script/ScriptInternal.h"
#include "GameEngine/script/ScriptManager.h"

#include <string>

namespace {

// Holds the UIDs of exchanges that Execute has played, apart from the drawn marks of a shuffle
// cycle; Execute only ever adds to it.
const Symbol kUsedExchangesKey("dlg used exchange IDs");

void RunScriptText(const String& script) {
    if (!script.empty())
        ScriptManager::ExecuteText(script);
}

void PerformRuleActions(DialogBase& element) {
    // An element may claim a rule that cannot be found, so both answers are checked.
    if (Rule* const rule = element.HasRule() ? element.FindRule() : nullptr)
        rule->PerformActions();
}

} // namespace

DialogItemInstance::DialogItemInstance(const Ptr<DialogItem>& item, int32_t ownerID, int32_t priority)
    : DialogBaseInstance(item, ownerID, priority) {
    // Existing state is left alone, so a further instance of the same item carries on at its index
    // and in its shuffle cycle instead of starting over.
    if (mpElement && !HasState()) {
        ResetShuffle(-1);
        SetVisible(true);
    }
}

DialogItemInstance::DialogItemInstance(int32_t priority, int32_t dialogInstanceID) : DialogBaseInstance(priority) {
    mInstanceID = dialogInstanceID;
}

DialogItemInstance::~DialogItemInstance() {
    if (mpExchangeController) {
        // The local pointer keeps the controller alive once DropController clears the member. The
        // completion is taken off before Kill, so stopping the chore cannot call back into an
        // object being destroyed.
        const Ptr<PlaybackController> controller = mpExchangeController;
        DropController();
        if (controller->IsEffectivelyActive())
            controller->Kill();
    }
    ReleaseState();
}

// Lets go of the controller without stopping it. The completion must come off first, or the
// controller would keep a pointer to this instance after it has gone.
void DialogItemInstance::DropController() {
    if (!mpExchangeController)
        return;
    mpExchangeController->RemoveCompletion(this);
    mpExchangeController = nullptr;
}

void DialogItemInstance::BeginExchange(const Ptr<PlaybackController>& exchange) {
    DropController();
    mpExchangeController = exchange;
    if (mpExchangeController)
        mpExchangeController->AddCompletion(this);
    // Set even for a null controller, so a later EndExchange still fires the end callbacks.
    mbExchangeBegan = true;
}

void DialogItemInstance::EndExchange(bool ended) {
    mbExchangeEnded = ended;
    if (!ended)
        return;
    DropController();
    // An item that was unavailable, or whose index named no exchange, ends without having begun
    // one, so no end is announced without a begin.
    if (mbExchangeBegan)
        DialogUI::FireCallbacks(DialogUI::kExchangeEnd, mInstanceID);
}

// Exit scripts and rule actions do not run inside the controller's callback; they wait for the
// next Update.
void DialogItemInstance::OnPlaybackFinished(PlaybackController*) { EndExchange(true); }

bool DialogItemInstance::IsFinished(String& branchLink) const {
    // While the item still runs, the caller's string is left untouched. Once finished it is
    // overwritten even when there is no link, and is then empty.
    if (mbFinished)
        branchLink = mResultBranchLink;
    return mbFinished;
}

bool DialogItemInstance::IsAvailable() {
    if (!mpElement)
        return false;
    // Without a runtime state set every item keeps its default: visible.
    PropertySet* const set = GetStateSet();
    if (set && !DialogItemState(mpElement.Get(), set).IsItemVisible())
        return false;
    // An item without exchanges skips this test and can still be available; Execute then begins
    // it, runs its enter script and ends it.
    if (mpElement->mExchanges.GetSize() > 0 && !HasPlayableExchange())
        return false;
    if (!mpElement->IsDependentVisBranchVisible())
        return false;
    Rule* const rule = mpElement->HasRule() ? mpElement->FindRule() : nullptr;
    // An item without a rule, or whose rule cannot be found, passes.
    return !rule || rule->TestConditions();
}

bool DialogItemInstance::HasPlayableExchange() {
    DialogItemState state(mpElement.Get(), GetStateSet());
    const int32_t mode = mpElement ? int32_t(mpElement->mPlaybackMode.mVal) : 0;
    return DialogItemPlayback::HasPlayableExchange(state, mode, ScriptInternal::GetRandom());
}

bool DialogItemInstance::NextExchange() {
    DialogItemState state(mpElement.Get(), GetStateSet());
    const int32_t mode = mpElement ? int32_t(mpElement->mPlaybackMode.mVal) : 0;
    const int32_t current = state.GetCurrentIndex();
    // Modes numbered up to kPlaybackSequentialDieOff are expected to have an exchange at the
    // current index. A gap is only reported, and the step to the next exchange is still made.
    if (mode <= kPlaybackSequentialDieOff && mpElement && mpElement->mExchanges.GetSize() > 0 &&
        !mpElement->GetExchangeAt(current))
        DialogSystemReport("Item \"%s\" has no exchange at %d", mpElement->mName.c_str(), current);
    return DialogItemPlayback::NextExchange(state, mode, ScriptInternal::GetRandom());
}

void DialogItemInstance::ResetShuffle(int32_t excluded) {
    DialogItemState state(mpElement.Get(), GetStateSet());
    const int32_t mode = mpElement ? int32_t(mpElement->mPlaybackMode.mVal) : 0;
    DialogItemPlayback::ResetShuffle(state, mode, excluded, ScriptInternal::GetRandom());
}

void DialogItemInstance::ResetCurrentExchange() {
    // An item without exchanges is left as it is, its visibility included.
    if (!mpElement || mpElement->mExchanges.GetSize() == 0)
        return;
    SetCurrentExchangeIndex(0);
    ResetShuffle(-1);
    SetVisible(true);
}

int32_t DialogItemInstance::CountVisibleExchanges() {
    DialogItemState state(mpElement.Get(), nullptr);
    return DialogItemPlayback::CountVisible(state);
}

int32_t DialogItemInstance::GetCurrentExchangeIndex() {
    if (!mpElement || mpElement->mExchanges.GetSize() == 0)
        return -1;
    return DialogItemState(mpElement.Get(), GetStateSet()).GetCurrentIndex();
}

void DialogItemInstance::SetCurrentExchangeIndex(int32_t index) {
    DialogItemState(mpElement.Get(), GetStateSet()).SetCurrentIndex(index);
}

void DialogItemInstance::SetVisible(bool visible) {
    DialogItemState(mpElement.Get(), GetStateSet()).SetItemVisible(visible);
}

bool DialogItemInstance::IsExchangeUsed(int32_t index) {
    return DialogItemState(mpElement.Get(), GetStateSet()).IsDrawn(index);
}

void DialogItemInstance::SetExchangeUsed(int32_t index, bool used) {
    DialogItemState(mpElement.Get(), GetStateSet()).SetDrawn(index, used);
}

// Both ends are included: for 0 to 3 with only 1 drawn the answer is 0, 2, 3. A first above last
// gives an empty list.
DCArray<int32_t> DialogItemInstance::CollectUnusedExchanges(int32_t first, int32_t last) {
    DCArray<int32_t> unused;
    DialogItemState state(mpElement.Get(), GetStateSet());
    for (int32_t index = first; index <= last; ++index)
        if (!state.IsDrawn(index))
            unused.PushBack(index);
    return unused;
}

Ptr<DialogExchange> DialogItemInstance::GetCurrentExchange() {
    const int32_t index = GetCurrentExchangeIndex();
    // The index is also -1 without an item, so mpElement is not touched then; an index past the
    // end is caught by GetExchangeAt.
    return index < 0 ? Ptr<DialogExchange>() : mpElement->GetExchangeAt(index);
}

// Each call out may destroy the run (every scene closing): what it has
// not begun then stays unplayed, and the item goes with the run.
void DialogItemInstance::Execute() {
    mbItemBegan = false;
    mbExchangeBegan = false;
    // With this behavior even an unavailable item counts as begun, so Complete runs its exit
    // scripts and rule actions and moves it to the next exchange. Without it, such an item is
    // merely marked finished.
    if (DialogManager::HasBehaviorFlag(DialogManager::eDialogBehavior_BCItemExecute))
        mbItemBegan = true;
    if (DialogManager::IsRunDestroyed(mInstanceID))
        return;
    if (!IsAvailable()) {
        EndExchange(true);
        return;
    }
    mbItemBegan = true;
    DialogUI::FireCallbacks(DialogUI::kItemBegin, mInstanceID);
    if (DialogManager::IsRunDestroyed(mInstanceID))
        return;
    // The owner is looked up by id each time, as an item may run without a dialog instance to be
    // found.
    if (DialogInstance* const owner = DialogManager::FindInstance(mInstanceID))
        owner->SetNotifyUI(mpElement->mbSpoken);
    StartBGChore();
    RunScriptText(mpElement->mEnterScript);
    if (DialogManager::IsRunDestroyed(mInstanceID))
        return;

    // A stored index outside the exchanges plays nothing.
    const Ptr<DialogExchange> exchange = GetCurrentExchange();
    // The item has begun but no exchange has, so Complete still does the item's exit side while
    // the exchange callbacks stay silent.
    if (!exchange) {
        EndExchange(true);
        return;
    }
    // Set before the callbacks, so that an end requested from inside one of them is announced as
    // well.
    mbExchangeBegan = true;
    DialogUI::FireCallbacks(DialogUI::kExchangeBegin, mInstanceID);

    if (PropertySet* const state = GetStateSet()) {
        DCArray<uint32_t> used;
        // Fills a local copy, so a new UID has to be written back. With 11 and 12 stored, playing
        // 12 reports a repeat and playing 13 stores 11, 12, 13.
        state->GetKeyValue<DCArray<uint32_t>>(kUsedExchangesKey, used);
        bool repeated = false;
        for (const uint32_t uid : used)
            repeated = repeated || uid == exchange->mUID;
        if (repeated) {
            DialogManager::FireExchangeRepeated(exchange->mUID);
        } else {
            used.PushBack(exchange->mUID);
            state->SetKeyValue<DCArray<uint32_t>>(kUsedExchangesKey, used);
        }
    }
    RunScriptText(exchange->mEnterScript);
    // The enter scripts may have ended or destroyed the run, or ended this
    // exchange.
    if (mbExchangeEnded || DialogManager::IsRunDestroyed(mInstanceID))
        return;
    // When the chore starts, its controller's completion ends the exchange; timed text is only the
    // fallback.
    if (PlayExchangeChore(*exchange))
        return;
    // A controller still held, for example one given to BeginExchange by an enter script, must not
    // end the exchange that the timed text now carries.
    DropController();
    if (TimedText::GetFlags() & TimedText::kFlag_CreateChores)
        if (ConsoleBase* const console = ConsoleBase::GetConsole()) {
            console->SetStatus(0, "Dialog System");
            console->Printf("Timed text makes a chore for item \"%s\" of %s\n", mpElement->mName.c_str(),
                            mpElement->GetResourceReportName().c_str());
        }
    // Without a timed text nothing would ever end the exchange.
    if (!DialogUI::AddTimedText(mInstanceID, exchange.Get()))
        EndExchange(true);
}

// False sends Execute on to timed text: the exchange names no chore, the chore does not load, or
// no controller could be made.
bool DialogItemInstance::PlayExchangeChore(DialogExchange& exchange) {
    if (exchange.mhChore.IsEmpty() || !exchange.mhChore.Get())
        return false;
    // Lines the chore starts belong to this run.
    VoiceLinePlayback::SetStartingLegacyDialog(mInstanceID);
    // This local reference keeps the controller alive through Play, even if the exchange ends
    // inside it and DropController clears the member.
    const Ptr<PlaybackController> controller = PlaybackController::Create();
    if (controller) {
        Chore::InstanceParams params;
        params.mPriority = kExchangeChorePriority;
        params.mpController = controller.Get();
        params.mpAgentRemap = &DialogManager::GetChoreAgentRemap();
        Chore::CreateInstance(exchange.mhChore, params);
        DropController();
        mpExchangeController = controller;
        controller->AddCompletion(this);
        // A looping chore would never finish, and the exchange would stay open.
        controller->SetLooping(false);
        // Play may finish a chore of no length at once, which ends the
        // exchange; the controller is already held for that.
        controller->Play();
    }
    // Reset whether or not a controller was made, so lines started later are not counted to this
    // run.
    VoiceLinePlayback::SetStartingLegacyDialog(-1);
    return controller != nullptr;
}

void DialogItemInstance::Update() {
    if (mbAdvanceRequested) {
        if (Subtitle* const subtitle = Subtitle::FindActiveByDlgInstanceID(mInstanceID))
            subtitle->RequestAdvanceToEnd();
        // Cleared even when no subtitle was found, so an old request cannot cut short a later
        // line.
        mbAdvanceRequested = false;
    }
    // The test on mbFinished keeps later updates from completing the item again.
    if (mbExchangeEnded && !mbFinished)
        Complete();
}

void DialogItemInstance::Complete() {
    // The chore's name is taken now but released at the end, so the background chore keeps playing
    // through the exit scripts and callbacks below.
    Symbol heldChore;
    bool bReleaseChore = false;
    if (mbHoldsBGChore) {
        heldChore = mpElement ? mpElement->mhBackgroundChore.GetObjectName() : Symbol();
        bReleaseChore = mpElement != nullptr;
        mbHoldsBGChore = false;
    }
    if (mbItemBegan && mpElement) {
        String exchangeLink;
        // Everything that needs the exchange just played comes before NextExchange, which moves
        // the current index on.
        if (const Ptr<DialogExchange> exchange = GetCurrentExchange()) {
            PerformRuleActions(*exchange);
            RunScriptText(exchange->mExitScript);
            // Read after the exit script, so a link or trigger the script has just changed is the
            // one that counts.
            exchangeLink = exchange->mBranchLink;
            mExchangeExitTrigger = exchange->mExitTrigger;
        }
        // The exchange's link goes first: "A" on the exchange and "B" on the item gives "A", and
        // "B" is used only when the exchange has none.
        if (!exchangeLink.empty()) {
            if (!mpElement->mBranchLink.empty())
                DialogSystemReport("Exchange link \"%s\" wins over item link \"%s\" of item \"%s\"",
                                   exchangeLink.c_str(), mpElement->mBranchLink.c_str(), mpElement->mName.c_str());
            mResultBranchLink = exchangeLink;
        } else if (!mpElement->mBranchLink.empty()) {
            mResultBranchLink = mpElement->mBranchLink;
        }
        NextExchange();
        PerformRuleActions(*mpElement);
        // Set before the exit script and the callbacks, so they already see the item as finished
        // and an Update made from inside them does not complete it again.
        mbFinished = true;
        RunScriptText(mpElement->mExitScript);
        DialogUI::FireCallbacks(DialogUI::kItemEnd, mInstanceID);
    }
    // The script or callbacks above may have ended the run, so the owner is looked up only now and
    // may be missing.
    if (bReleaseChore)
        if (DialogInstance* const owner = DialogManager::FindInstance(mInstanceID))
            owner->StopBGChore(heldChore);
    // Reached without the block above by an item that never began: it finishes with no scripts,
    // link or callbacks.
    mbFinished = true;
}

String DialogItemInstance::GetDisplayText() {
    if (!mpElement)
        return String();
    if (mpElement->mExchanges.GetSize() > 0 && HasPlayableExchange())
        if (const Ptr<DialogExchange> exchange = GetCurrentExchange())
            if (exchange->GetNumLines() > 0 ||
                DialogManager::HasBehaviorFlag(DialogManager::eDialogBehavior_DispTextForEmptyExchanges)) {
                // An empty text here falls through to the item's own, as does an exchange without
                // lines when the behavior flag is off.
                const String& text = exchange->mDispTextProxy.GetText(true);
                if (!text.empty())
                    return text;
            }
    return mpElement->mDispTextProxy.GetText(true);
}

String DialogItemInstance::GetFirstLineText() {
    // Unlike GetDisplayText, this never falls back to the item's own text.
    if (!mpElement || mpElement->mExchanges.GetSize() == 0 || !HasPlayableExchange())
        return String();
    const Ptr<DialogExchange> exchange = GetCurrentExchange();
    const Ptr<DialogLine> line = exchange && exchange->GetNumLines() > 0 ? exchange->GetLineAt(0) : Ptr<DialogLine>();
    return line ? line->mLangResProxy.GetText(true) : String();
}

Handle<K3Texture> DialogItemInstance::GetTexture() {
    if (!mpElement)
        return Handle<K3Texture>();
    // Goes by the stored index alone and does not ask whether the exchange is playable, so a
    // hidden one can still supply the texture.
    if (const Ptr<DialogExchange> exchange = GetCurrentExchange())
        if (!exchange->mhTexture.IsEmpty())
            return exchange->mhTexture;
    return mpElement->mhTexture;
}
