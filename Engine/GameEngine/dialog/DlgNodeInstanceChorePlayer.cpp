/*
 * Runs a chore on a playback controller for a node instance and decides when that instance counts
 * as finished. A derived kind calls CreateController, then CreateChoreInstance, then
 * StartPlayback, in that order, since the later two do nothing without mpController; after that it
 * answers each Update through UpdatePlaying. The instance ends when the controller reports
 * finished or earlier, at the crossfade time read from the chore, in which case the controller is
 * still held while it fades.
 */
#include "GameEngine/dialog/DlgNodeInstanceChorePlayer.h"

#include "GameEngine/animation/values/KeyframedValue.h"
#include "GameEngine/chores/Chore.h"
#include "GameEngine/chores/ChoreResource.h"
#include "GameEngine/core/SaturatingInt.h"
#include "GameEngine/scene/Scene.h"

#include <vector>

namespace {

int32_t gPlayingInstanceID = -1;

// Marks the execution whose node instance is making its chore's instance.
class PlayingInstanceScope {
public:
    explicit PlayingInstanceScope(int32_t id) { gPlayingInstanceID = id; }
    // Writes -1 and not the id that was there before, so one scope must not be opened inside
    // another.
    ~PlayingInstanceScope() { gPlayingInstanceID = -1; }
    PlayingInstanceScope(const PlayingInstanceScope&) = delete;
    PlayingInstanceScope& operator=(const PlayingInstanceScope&) = delete;
};

bool IsSceneAgentName(const String& name) {
    return name.EndsWith(String(DlgNodeInstanceChorePlayer::kSceneAgentSuffix));
}

} // namespace

DlgNodeInstanceChorePlayer::DlgNodeInstanceChorePlayer(const Ptr<DlgContext>& parent, const Handle<Dlg>& dialog,
                                                       const WeakPtr<DlgNode>& node)
    : DlgNodeInstance(parent, dialog, node) {}

DlgNodeInstanceChorePlayer::~DlgNodeInstanceChorePlayer() = default;

int32_t DlgNodeInstanceChorePlayer::GetPlayingInstanceID() { return gPlayingInstanceID; }

void DlgNodeInstanceChorePlayer::Pause() {
    if (mpController)
        mpController->Pause();
}

void DlgNodeInstanceChorePlayer::Resume() {
    if (mpController && mpController->IsPaused())
        mpController->Play();
}

void DlgNodeInstanceChorePlayer::ReleasePlayback() {
    if (!mpController)
        return;
    if (!(mpController->GetFlags() & PlaybackController::kFlagFinished)) {
        mpController->Stop();
        mpController->Kill();
    }
    mpController = nullptr;
}

PlaybackController* DlgNodeInstanceChorePlayer::CreateController() {
    mpController = PlaybackController::Create();
    if (!mpController)
        return nullptr;
    if (const Ptr<Scene> top = Scene::GetTopScene())
        mpController->SetScene(top.Get());
    return mpController.Get();
}

bool DlgNodeInstanceChorePlayer::CreateChoreInstance(const Handle<Chore>& chore, int32_t priority,
                                                     const Map<String, String>* remap) {
    if (!mpController)
        return false;
    const PlayingInstanceScope playing(miUniqueID);
    Chore::InstanceParams params;
    params.mPriority = priority;
    params.mpController = mpController.Get();
    params.mpAgentRemap = remap;
    return Chore::CreateInstance(chore, params);
}

void DlgNodeInstanceChorePlayer::StartPlayback() {
    if (!mpController)
        return;
    mpController->SetLooping(false);
    mpController->Play();
    SetupChorePlayback();
}

void DlgNodeInstanceChorePlayer::SetupChorePlayback() {
    const Handle<Chore> handle = GetChoreHandle();
    const Chore* const chore = handle.Get();
    if (!chore)
        return;
    std::vector<int32_t> resources;
    for (int32_t i = 0; i < chore->GetNumAgents(); ++i) {
        const ChoreAgent* const agent = chore->GetAgent(i);
        if (!agent || !IsSceneAgentName(agent->GetAgentName()))
            continue;
        resources.clear();
        if (!chore->FindResourcesByName(Symbol(agent->GetAgentName()), resources))
            continue;
        const ChoreResource* const resource = chore->GetResource(resources.front());
        const KeyframedValue<bool>* const crossfade =
            resource ? resource->FindKeyframedBoolValue(Symbol(kCrossfadeValueName)) : nullptr;
        if (!crossfade)
            continue;
        // Each sample overwrites the one before: samples at 1.0 and 4.0 leave 4.0. A later agent's
        // samples overwrite that in turn, and a value without samples changes nothing.
        for (const KeyframedValue<bool>::Sample& sample : crossfade->mSamples)
            mEarlyFinishTime = sample.mTime;
    }
}

void DlgNodeInstanceChorePlayer::CheckEarlyFinish() {
    // Written as a negated comparison so that -1 (no crossfade), 0 (already used) and NaN all
    // leave here.
    if (!(mEarlyFinishTime > 0.0f) || !mpController)
        return;
    const float now = mpController->GetSynchronisedTime();
    if (now < mEarlyFinishTime)
        return;
    // Zero closes the test above, so the priority is raised and the fade started once. With a
    // length of 5.0 and a crossfade time of 4.0, arriving here at 4.1 gives a fade of 0.9.
    mEarlyFinishTime = 0.0f;
    mState = eStateFinished;
    mpController->SetPriority(SaturatingAdd(mpController->GetPriority(), 1));
    mpController->FadeOut(mpController->GetLength() - now, PlaybackController::kFadeLinear);
}

int32_t DlgNodeInstanceChorePlayer::UpdatePlaying() {
    // After an early finish this returns 3 without looking at the controller, which stays in
    // mpController until ReleasePlayback or destruction.
    if (mState != eStateRunning)
        return mState;
    CheckEarlyFinish();
    if (mpController && (mpController->GetFlags() & PlaybackController::kFlagFinished)) {
        ReleasePlayback();
        mState = eStateFinished;
    }
    return mState;
}
