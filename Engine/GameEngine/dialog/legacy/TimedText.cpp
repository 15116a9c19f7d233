/*
 * Plays the lines of a dialog exchange in one of two ways, chosen at construction by a shared flag
 * word. In chore mode the lines are placed on a generated chore that runs on one controller;
 * otherwise Update takes them one by one, starting voice, subtitle and animation on a controller
 * reused for each line. A stop callback only marks an advance as due, and a later Update acts on
 * it by starting the next line or ending the exchange. The exchange therefore moves on only while
 * Update is being called.
 */
#include "GameEngine/dialog/legacy/TimedText.h"

#include "GameEngine/acting/ActorAgentService.h"
#include "GameEngine/animation/values/AnimationInstancing.h"
#include "GameEngine/audio/SoundData.h"
#include "GameEngine/chores/AnimationManager.h"
#include "GameEngine/chores/Chore.h"
#include "GameEngine/core/String.h"
#include "GameEngine/dialog/legacy/DialogExchange.h"
#include "GameEngine/dialog/legacy/DialogInstances.h"
#include "GameEngine/dialog/legacy/DialogLine.h"
#include "GameEngine/dialog/legacy/DialogManager.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/language/DialogRunTag.h"
#include "GameEngine/language/LanguageLineSupport.h"
#include "GameEngine/language/LanguageResource.h"
#include "GameEngine/language/Subtitle.h"
#include "GameEngine/language/VoiceLinePlayback.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/services/EnginePreferences.h"

#include <algorithm>

namespace {

// Shared by all timed texts. The constructor reads it once, so changing it does not switch a text
// that is already running.
uint32_t sTimedTextFlags = 0;

// A generated chore that nobody took: its record lets go of it first.
void DeleteGeneratedChore(Handle<Chore>& handle, Chore* chore) {
    // The record is emptied only if it still holds this very chore, so it does not point at the
    // chore after the deletion.
    if (HandleObjectInfo* const info = handle.GetHandleObjectInfo(); info && info->GetObject() == chore)
        info->SetHandleObjectPointer(nullptr);
    handle.Clear();
    GetMetaClassDescription<Chore>()->Delete(chore);
}

} // namespace

uint32_t TimedText::GetFlags() { return sTimedTextFlags; }
void TimedText::SetFlags(uint32_t flags) { sTimedTextFlags = flags; }
void TimedText::Shutdown() { sTimedTextFlags = 0; }

float TimedText::LineSeconds(const LanguageResource& line) {
    const float voice = line.GetVoiceLength();
    if (voice > 0.0f)
        return voice;
    // Without a voice the time comes from the length of the text, with bracketed parts taken out
    // first so that they add none.
    return LanguageLine::TextDuration(StripBracketedText(line.GetText()).size());
}

Handle<Chore> TimedText::BuildExchangeChore(DialogExchange* exchange) {
    HandleObjectInfoRegistry* const registry = HandleObjectInfoRegistry::Get();
    if (!exchange || !registry)
        return Handle<Chore>();
    MetaClassDescription* const type = GetMetaClassDescription<Chore>();
    // Made through the class description, just as DeleteGeneratedChore deletes it; the two must
    // stay a pair.
    auto* const chore = static_cast<Chore*>(type->New());
    if (!chore)
        return Handle<Chore>();
    exchange->PlaceLinesOnChore(*chore);
    chore->SetLength(100.0f);
    chore->SetLength(-1.0f);   // back to what its resources give
    Handle<Chore> handle;
    registry->AddCachedObject(handle, Symbol(), chore, type, false);
    // Getting the same chore back through the handle is the proof that it was registered.
    // Otherwise nobody has taken it, and it must be deleted here.
    if (handle.Get() != chore) {
        DeleteGeneratedChore(handle, chore);
        return Handle<Chore>();
    }
    return handle;
}

bool TimedText::PlayExchangeChore(DialogExchange* exchange) {
    Handle<Chore> handle = BuildExchangeChore(exchange);
    Chore* const chore = handle.Get();
    if (!chore)
        return false;
    mpChoreController = PlaybackController::Create();
    if (!mpChoreController) {
        // No controller has taken the chore yet, so it is still this function's to delete.
        DeleteGeneratedChore(handle, chore);
        return false;
    }
    mpChoreController->AddFlags(PlaybackController::kFlagGeneratedText);
    mpChoreController->SetTime(0.0f);
    mpChoreController->SetContribution(1.0f);
    mpChoreController->AddStopCallback(this);
    // The controller owns the chore from here on. Its chore instance,
    // attached after it, goes before it.
    mpChoreController->GetObjData().AddObjData(chore, Symbol(kGeneratedChoreName), GetMetaClassDescription<Chore>());
    // The lines the chore starts belong to this run.
    const int32_t outerRun = VoiceLinePlayback::GetStartingLegacyDialog();
    VoiceLinePlayback::SetStartingLegacyDialog(mDialogInstanceID);
    Chore::InstanceParams params;
    params.mPriority = kChorePriority;
    params.mpController = mpChoreController.Get();
    Chore::CreateInstance(handle, params);
    // The previous value goes back instead of a cleared one, so a run that was starting its own
    // lines around this call keeps its id.
    VoiceLinePlayback::SetStartingLegacyDialog(outerRun);
    mpChoreController->Play();
    return true;
}

String TimedText::LineAgentName(const LanguageResource& line) {
    String name = TranslateActorToAgent(line.GetPrefix());
    const Map<String, String>& remap = DialogManager::GetChoreAgentRemap();
    const auto mapped = remap.find(name);
    // The remap is applied once and not followed further: if A maps to B and B to C, A gives B.
    if (mapped != remap.end())
        name = mapped->second;
    return name;
}

// Answers false when the controller, agent, animation manager or animation is lacking; nothing has
// been applied then.
bool TimedText::ApplyLineAnimation(const LanguageResource& line, const Ptr<PlaybackController>& controller) {
    const String agentName = LineAgentName(line);
    if (!controller || agentName.empty())
        return false;
    const Ptr<Agent> agent = Agent::FindAgent(Symbol(agentName));
    AnimationManager* const manager = agent ? AnimationManager::Find(agent.Get()) : nullptr;
    if (!manager)
        return false;
    const Handle<Animation> animation = line.GetAnimationHandle();
    Animation* const loaded = animation.IsEmpty() ? nullptr : animation.Get();
    if (!loaded)
        return false;
    manager->ApplyAnimation(controller, loaded, AnimationManager::kPartsAll);
    return true;
}

void TimedText::StartLineVoice(const LanguageResource& line) {
    // The length is set before the sound is looked for, so a line without a voice still has a time
    // to run.
    mpController->SetLength(LineSeconds(line));
    const Handle<SoundData> voice = line.GetVoiceHandle();
    SoundData* const sound = voice.IsEmpty() ? nullptr : voice.Get();
    if (!sound)
        return;
    AnimationInstancing record;
    record.mpController = mpController.Get();
    // A named local, so that the scope is still in force during the PlayOnController call below.
    const SoundVoiceLineScope scope(Symbol(LineAgentName(line)));
    SoundData::PlayOnController(*sound, record);
}

TimedText::TimedText(int32_t dialogInstanceID, DialogExchange* exchange) : mDialogInstanceID(dialogInstanceID) {
    if (sTimedTextFlags & kFlag_CreateChores) {
        mbChoreMode = true;
        if (!PlayExchangeChore(exchange))
            mbAdvanceDue = true;   // nothing plays: the first update ends the exchange
        // Chore mode leaves before the subtitle and the line list are made, so code shared by both
        // modes must not count on them.
        return;
    }
    mpController = PlaybackController::Create();
    if (mpController) {
        mpController->SetTime(0.0f);
        mpController->SetContribution(1.0f);
        mpController->AddStopCallback(this);
        if (DialogRunTag* const tag =
                mpController->GetObjData().GetOrCreateObjData<DialogRunTag>(DialogRunTag::GetObjDataName()))
            tag->mID = dialogInstanceID;
    }
    mpSubtitle = new Subtitle();
    const int32_t count = exchange ? exchange->GetNumLines() : 0;
    for (int32_t n = 0; n < count; ++n) {
        const Ptr<DialogLine> line = exchange->GetLineAt(n);
        LanguageResource* const resource = line ? line->mLangResProxy.FindResource() : nullptr;
        const int32_t index = int32_t(mLines.size());
        // A line without a resource is kept as null, so that positions here match those in the
        // exchange; Update passes over it.
        mLines.emplace_back(resource);
        if (resource && !StripBracketedText(resource->GetText()).empty()) {
            // These are positions in the list: of three lines where only the second and third have
            // text, the first is 1 and the last is 2. A single text line is both.
            mLastTextLine = index;
            if (mFirstTextLine < 0)
                mFirstTextLine = index;
        }
    }
    mNumLines = int32_t(mLines.size());
    // No line has started yet; this makes the first Update begin one.
    mbAdvanceDue = true;
}

TimedText::~TimedText() {
    // The callback goes first, so that no later stop of the controller calls into a deleted text.
    if (mpController)
        mpController->RemoveStopCallback(this);
    delete mpSubtitle;
    if (mpChoreController) {
        // This must come before StopAndFinish, which would otherwise call back into the object
        // being destroyed.
        mpChoreController->RemoveStopCallback(this);
        // Nothing of the chore plays on without its text. The controller's
        // teardown deletes the chore's instance, then the chore.
        if (!(mpChoreController->GetFlags() & PlaybackController::kFlagFinished))
            mpChoreController->StopAndFinish();
    }
}

// Nothing is started from inside the controller's stop; the work waits for Update.
void TimedText::OnPlaybackStopped(PlaybackController*) { mbAdvanceDue = true; }

// Marked first: the exchange's end calls out to scripts, which may reset the
// dialog UI and so delete this text.
void TimedText::EndExchange() {
    mbFinished = true;
    // The run is looked up by id at this moment, so one that no longer exists is simply not told.
    if (DialogInstance* const run = DialogManager::FindInstance(mDialogInstanceID))
        run->EndActiveExchange();
}

void TimedText::Update() {
    if (!mbAdvanceDue || mbFinished)
        return;
    // Cleared before the work, so that a stop raised while the new line starts is kept for the
    // next Update.
    mbAdvanceDue = false;
    if (mbChoreMode) {
        EndExchange();
        return;
    }
    delete mpSubtitle;
    mpSubtitle = new Subtitle();
    if (mpController) {
        mpController->Stop();
        mpController->SetTime(0.0f);
        mbAdvanceDue = false;   // our own stop is not a line's end
    }
    const int32_t index = mNumLines - int32_t(mLines.size() - mNextLine);
    if (index == mFirstTextLine)
        mpSubtitle->mSubtitleFlags |= Subtitle::eSubtitleFlag_BeginSequence;
    if (index == mLastTextLine)
        mpSubtitle->mSubtitleFlags |= Subtitle::eSubtitleFlag_EndSequence;
    while (mNextLine < mLines.size() && !mLines[mNextLine])
        ++mNextLine;
    // Without a controller no stop could ever mark a line's end, so the exchange ends at once
    // instead of waiting.
    if (mNextLine >= mLines.size() || !mpController) {
        // The text may be deleted by this call, so no member may be touched after it.
        EndExchange();
        return;
    }
    // The local pointer holds the line while its slot is emptied.
    const Ptr<LanguageResource> line = mLines[mNextLine];
    mLines[mNextLine] = nullptr;
    ++mNextLine;
    // The subtitle takes the line's prefix as it stands, while voice and animation use the name
    // from LineAgentName.
    mpSubtitle->mAgentName = line->GetPrefix();
    StartLineVoice(*line);
    Handle<LanguageResource> shown;
    // Without a registry the handle stays empty, and the subtitle is given an empty one.
    if (HandleObjectInfoRegistry::Get())
        shown = Handle<LanguageResource>(line->GetResName());
    mpSubtitle->DisplayLanguageResource(mpController, shown);
    mpController->Play();
    // The result is ignored because an animation is optional; the line plays on without it.
    ApplyLineAnimation(*line, mpController);
}

void TimedText::Stop() {
    if (mpSubtitle)
        mpSubtitle->RequestAdvanceToEnd();
    if (mpChoreController)
        mpChoreController->StopAndFinish();
    for (size_t n = mNextLine; n < mLines.size(); ++n)
        mLines[n] = nullptr;
    // Being past the last line leaves the next due Update nothing to start, so that Update ends
    // the exchange.
    mNextLine = mLines.size();
}
