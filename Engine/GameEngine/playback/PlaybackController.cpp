#include "GameEngine/playback/PlaybackController.h"

#include "GameEngine/core/BlockPool.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/meta/MetaOperations.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

namespace {

// Block size of the named pool "PlaybackController".
constexpr size_t kPoolBlockSize = 256;

LinkedList<PlaybackController> gControllers;

// The frame's pass is running; a nested one only asks it to scan again.
bool gbInPass = false;
bool gbRescan = false;

// A listener may remove itself (or others) while it is told: the copy is
// walked, and only those still registered are told.
template <class Listener, class Tell>
void TellEach(const std::vector<Listener*>& listeners, Tell tell) {
    if (listeners.empty())
        return;
    const std::vector<Listener*> copy = listeners;
    for (Listener* const listener : copy) {
        if (std::find(listeners.begin(), listeners.end(), listener) != listeners.end())
            tell(listener);
    }
}

template <class Listener>
void AddOnce(std::vector<Listener*>& listeners, Listener* listener) {
    if (listener && std::find(listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back(listener);
}

BlockPool* ControllerPool() {
    static BlockPool* const pool = BlockPool::FindByName("PlaybackController");
    return pool;
}

float SceneTimeScale(const Scene* scene) {
    const PlaybackSceneClock* const clock = scene ? Service<PlaybackSceneClock>::Get() : nullptr;
    return clock ? clock->GetSceneTimeScale(scene) : 1.0f;
}

}  // namespace

static_assert(sizeof(PlaybackController) <= kPoolBlockSize);

struct PlaybackController::Extras {
    float mFadeStartTime = 0.0f;
    float mFadeDuration = 0.0f;
    float mFadeFrom = 0.0f;
    float mFadeTo = 0.0f;
    int32_t mFadeCurve = kFadeLinear;
    const Scene* mpScene = nullptr;
    std::vector<PlaybackCompletion*> mCompletions;
    std::vector<PlaybackActiveCallback*> mActiveCallbacks;
    std::vector<PlaybackFadeCallback*> mCallbacks;
    std::vector<std::unique_ptr<PlaybackHold>> mHeldResources;
};

PlaybackController::Extras& PlaybackController::GetExtras() {
    if (!mpExtras)
        mpExtras = std::make_unique<Extras>();
    return *mpExtras;
}

void* PlaybackController::operator new(size_t size) noexcept {
    return ControllerPool()->Alloc(uint32_t(size), "PlaybackController");
}

void PlaybackController::operator delete(void* block) noexcept {
    if (block)
        ControllerPool()->Free(block);
}

PlaybackController::PlaybackController() { gControllers.PushBack(this); }

PlaybackController::~PlaybackController() {
    StopFollowing();
    // Children outlive a parent only when their owners hold them.
    while (PlaybackController* const child = mpFirstChild)
        child->DetachFromParent();
    DetachFromParent();
    gControllers.Remove(this);
}

void PlaybackController::HoldResource(std::unique_ptr<PlaybackHold> hold) {
    if (!hold)
        return;
    std::vector<std::unique_ptr<PlaybackHold>>& heldResources = GetExtras().mHeldResources;
    for (const std::unique_ptr<PlaybackHold>& held : heldResources)
        if (held->HoldsSameAs(*hold))
            return;
    heldResources.push_back(std::move(hold));
}

Ptr<PlaybackController> PlaybackController::Create() { return Ptr<PlaybackController>(new PlaybackController()); }

void PlaybackController::UpdateAll(float frameTime, float rawFrameTime) {
    if (gbInPass) {
        gbRescan = true;
        return;
    }
    gbInPass = true;
    bool bFirstPass = true;
    for (;;) {
        gbRescan = false;
        bool bDestroyed = false;
        PlaybackController* c = gControllers.GetHead();
        while (c) {
            // Only this pass frees controllers, so the next one stays.
            PlaybackController* const next = LinkedList<PlaybackController>::Next(c);
            const float step = (c->mFlags & kFlagTimeSyncDisabled) ? rawFrameTime : frameTime;
            if (bFirstPass && step > 0.0f) {
                if (c->mFlags & kFlagSkipNextStep)
                    c->mFlags &= ~kFlagSkipNextStep;
                else if (c->mFlags & kFlagEndReached)
                    c->EndReached();
                else
                    c->Advance(frameTime, rawFrameTime);
            }
            if (c->mRefCount.Get() == 0) {
                delete c;
                bDestroyed = true;
            }
            c = next;
        }
        if (!bDestroyed && !gbRescan)
            break;
        bFirstPass = false;
    }
    gbInPass = false;
}

void PlaybackController::EndReached() {
    // The callbacks hold it: the pass frees it only afterwards anyway.
    NotifyFinished();
    mFlags &= ~kFlagEndReached;
    if (!(mFlags & kFlagPaused)) {
        if (IsEffectivelyActive())
            SetActive(false);
        NotifyStopped();
    }
    mFlags |= kFlagFinished;
}

void PlaybackController::StopAll() {
    for (PlaybackController* c : gControllers) {
        c->Stop();
        c->mFlags |= kFlagFinished;
    }
    DestroyUnreferenced();
}

void PlaybackController::KillAll() {
    // A callback may make controllers: those join at the tail and are
    // killed too.
    for (PlaybackController* c = gControllers.GetHead(); c; c = LinkedList<PlaybackController>::Next(c))
        c->Kill();
    DestroyUnreferenced();
}

void PlaybackController::DestroyUnreferenced() { UpdateAll(0.0f, 0.0f); }

void PlaybackController::SetResumeMarkOnAll() {
    for (PlaybackController* c : gControllers)
        c->GetRootController()->mFlags |= kFlagResumeMark;
}

uint32_t PlaybackController::GetCount() { return gControllers.GetCount(); }

PlaybackController* PlaybackController::FindByName(const String& name) {
    const Symbol wanted(name);
    for (PlaybackController* c = gControllers.GetTail(); c; c = LinkedList<PlaybackController>::Prev(c))
        if (Symbol(c->mName) == wanted)
            return c;
    return nullptr;
}

void PlaybackController::Play() {
    if (!IsEffectivelyActive())
        SetActive(true);
    mFlags = (mFlags | kFlagSkipNextStep) & ~kFlagPaused;
}

void PlaybackController::Pause() {
    if (!IsEffectivelyActive())
        SetActive(true);
    mFlags |= kFlagPaused | kFlagSkipNextStep;
}

void PlaybackController::Stop() {
    mFlags &= ~(kFlagPaused | kFlagSkipNextStep);
    if (IsEffectivelyActive())
        SetActive(false);
}

void PlaybackController::StopAndFinish() {
    if (IsEffectivelyActive())
        SetActive(false);
    NotifyStopped();
    mFlags |= kFlagFinished;
}

void PlaybackController::Kill() {
    // The callbacks may drop the owners' references; the pass frees it later.
    NotifyFinished();
    StopAndFinish();
}

void PlaybackController::SetActive(bool bActive) {
    SetFlag(kFlagPlaying, bActive);
    if (!mpParent)
        ApplyActive(bActive, false);
    if (mpExtras)
        TellEach(mpExtras->mActiveCallbacks,
                 [this](PlaybackActiveCallback* callback) { callback->OnPlaybackActiveChanged(this); });
}

void PlaybackController::SetActiveIfChanged(bool bActive) {
    if (IsEffectivelyActive() != bActive)
        SetActive(bActive);
}

void PlaybackController::ApplyActive(bool bActive, bool bUnconditional) {
    if (!bUnconditional && IsEffectivelyActive() == bActive)
        return;
    SetFlag(kFlagEffectivelyActive, bActive);
    for (PlaybackController* child = mpFirstChild; child; child = child->mpNextSibling)
        child->ApplyActive(bActive, bUnconditional);
    ReportContribution(bActive ? mEffectiveContribution : 0.0f);
}

void PlaybackController::SetTime(float time) {
    if (mLength == 0.0f)
        mLength = time;
    const bool bLooping = (mFlags & kFlagLooping) != 0;
    if (time > mLength && !bLooping)
        time = mLength;
    if ((time > mLength || time < 0.0f) && mLength != 0.0f) {
        time = std::fmod(time, mLength);
        if (time < 0.0f)
            time += mLength;
    }
    if (mLength > 0.0f)
        time = std::clamp(time, 0.0f, mLength) + 0.0f;
    if (!std::isfinite(time) || std::fabs(time) >= 1e30f)
        time = 0.0f;
    mTime = time;
    if (!(mFlags & kFlagTimeSynced))
        PropagateSyncTime(time);
}

void PlaybackController::PropagateSyncTime(float time) {
    if (time == mSyncTime)
        return;
    mSyncTime = time;
    for (PlaybackController* child = mpFirstChild; child; child = child->mpNextSibling)
        if (child->mFlags & kFlagTimeSynced)
            child->PropagateSyncTime(time);
}

void PlaybackController::SyncToParent() {
    if (!mpParent)
        return;
    mFlags |= kFlagTimeSynced;
    PropagateSyncTime(mpParent->mSyncTime);
}

void PlaybackController::SetPriority(int32_t priority) {
    if (priority == mPriority)
        return;
    mPriority = priority;
    TellEach(mMixListeners, [this](PlaybackMixListener* listener) { listener->OnPriorityChanged(this); });
}

void PlaybackController::SetContribution(float contribution) {
    mContribution = contribution;
    if (mFlags & kFlagContributionSuppressed)
        return;
    const float effective = mpParent ? mpParent->mEffectiveContribution * contribution : contribution;
    SetEffectiveContribution(effective, true);
}

void PlaybackController::SetEffectiveContribution(float effective, bool bReport) {
    if (effective == mEffectiveContribution)
        return;
    mEffectiveContribution = effective;
    for (PlaybackController* child = mpFirstChild; child; child = child->mpNextSibling)
        if (!(child->mFlags & kFlagContributionSuppressed))
            child->SetEffectiveContribution(child->mContribution * effective, bReport);
    if (bReport && IsEffectivelyActive())
        ReportContribution(effective);
}

void PlaybackController::SetContributionSuppressed(bool bSuppressed) {
    if (((mFlags & kFlagContributionSuppressed) != 0) == bSuppressed)
        return;
    SetFlag(kFlagContributionSuppressed, bSuppressed);
    SetEffectiveContribution(bSuppressed ? 0.0f : (mpParent ? mpParent->mEffectiveContribution : 1.0f) * mContribution,
                             true);
}

void PlaybackController::ReportContribution(float reported) {
    if (reported == mReportedContribution)
        return;
    const float before = mReportedContribution;
    mReportedContribution = reported;
    if ((before < kContributionThreshold) != (reported < kContributionThreshold))
        TellEach(mMixListeners,
                 [this](PlaybackMixListener* listener) { listener->OnReportedContributionCrossed(this); });
}

void PlaybackController::SetSoundVolume(float volume) {
    mSoundVolume = volume;
    SetEffectiveSoundVolume(mpParent ? mpParent->mEffectiveSoundVolume * volume : volume);
}

void PlaybackController::SetEffectiveSoundVolume(float effective) {
    if (effective == mEffectiveSoundVolume)
        return;
    mEffectiveSoundVolume = effective;
    for (PlaybackController* child = mpFirstChild; child; child = child->mpNextSibling)
        child->SetEffectiveSoundVolume(child->mSoundVolume * effective);
}

void PlaybackController::SetParent(PlaybackController* parent) {
    if (parent == mpParent.Get())
        return;
    // A controller cannot sit below itself.
    for (PlaybackController* above = parent; above; above = above->mpParent)
        if (above == this)
            return;
    if (mpFollowed && mpFollowed.Get() != parent)
        StopFollowing();
    DetachFromParent();
    if (!parent)
        return;
    mpParent = parent;
    mpNextSibling = parent->mpFirstChild;
    parent->mpFirstChild = this;
    if (mFlags & kFlagTimeSynced)
        PropagateSyncTime(parent->mSyncTime);
    if (!(mFlags & kFlagContributionSuppressed))
        SetEffectiveContribution(mContribution * parent->mEffectiveContribution, false);
    SetEffectiveSoundVolume(mSoundVolume * parent->mEffectiveSoundVolume);
    ApplyActive(parent->IsEffectivelyActive(), true);
}

void PlaybackController::DetachFromParent() {
    PlaybackController* const parent = mpParent;
    if (!parent)
        return;
    for (PlaybackController** link = &parent->mpFirstChild; *link; link = &(*link)->mpNextSibling) {
        if (*link == this) {
            *link = mpNextSibling;
            break;
        }
    }
    mpNextSibling = nullptr;
    // The last reference may be the child's own: keep it for the steps below.
    const Ptr<PlaybackController> keep(parent);
    mpParent = nullptr;
    if (mFlags & kFlagTimeSynced)
        PropagateSyncTime(mTime);
    if (!(mFlags & kFlagContributionSuppressed))
        SetEffectiveContribution(mContribution, false);
    SetEffectiveSoundVolume(mSoundVolume);
    ApplyActive((mFlags & kFlagPlaying) != 0, true);
}

void PlaybackController::SetScene(const Scene* scene) { GetRootController()->GetExtras().mpScene = scene; }

const Scene* PlaybackController::GetScene() {
    const Ptr<PlaybackController> root = GetRootController();
    return root->mpExtras ? root->mpExtras->mpScene : nullptr;
}

float PlaybackController::GetEffectiveTimeScale() const {
    return mpExtras && mpExtras->mpScene ? mTimeScale * SceneTimeScale(mpExtras->mpScene) : mTimeScale;
}

void PlaybackController::Advance(float step, float rawStep) {
    if (!(mFlags & kFlagPlaying) || (mFlags & (kFlagHeld | kFlagPaused)))
        return;
    if (mLength < 0.0001f) {
        Kill();
        return;
    }
    PlaybackController* root = this;
    while (root->mpParent)
        root = root->mpParent;
    const float rate = root->mpExtras && root->mpExtras->mpScene ? SceneTimeScale(root->mpExtras->mpScene) : 1.0f;
    const float s = (mFlags & kFlagTimeSyncDisabled) ? rawStep : step;
    float t = mSyncTime + mTimeScale * s * rate;
    UpdateFade(t, step);
    if (mFlags & kFlagTimeSyncDisabled) {
        SetTime(0.0f);
        return;
    }
    if (t >= 0.0f && t <= mLength) {
        SetTime(t);
        return;
    }
    if (mFlags & kFlagLooping) {
        // Whole lengths in one go: a huge scale or a tiny length cannot
        // keep the wrap looping.
        const double length = mLength;
        const double laps = std::floor(double(t) / length);
        if (std::isfinite(laps)) {
            double wrapped = std::fmod(double(t), length);
            if (wrapped < 0.0)
                wrapped += length;
            const double shift = double(t) - wrapped;
            t = float(wrapped);
            const double loops = std::clamp(double(mLoops) + std::fabs(laps), double(INT32_MIN), double(INT32_MAX));
            mLoops = int32_t(loops);
            if (mpExtras)
                mpExtras->mFadeStartTime = float(double(mpExtras->mFadeStartTime) - shift);
        }
        SetTime(t);
        return;
    }
    if (t > mLength) {
        SetTime(mLength);
        mFlags |= kFlagEndReached;
        if (mFlags & kFlagEndPause)
            mFlags |= kFlagPaused;
    } else {
        SetTime(0.0f);
        mFlags |= kFlagEndReached;
    }
}

void PlaybackController::StartFade(float seconds, float from, float to, int32_t curve) {
    Extras& extras = GetExtras();
    extras.mFadeStartTime = mSyncTime;
    extras.mFadeDuration = seconds;
    extras.mFadeFrom = from;
    extras.mFadeTo = to;
    extras.mFadeCurve = curve;
}

void PlaybackController::FadeTo(float seconds, float from, float to, bool bPauseWhenDone, int32_t curve) {
    if (from != to && seconds > 0.0f) {
        StartFade(seconds, from, to, curve);
        SetContribution(from);
        mFlags |= kFlagFadeRunning;
        SetFlag(kFlagPauseWhenFaded, bPauseWhenDone);
        return;
    }
    SetContribution(to);
    mFlags &= ~(kFlagFadingIn | kFlagFadingOut | kFlagFadeRunning | kFlagPauseWhenFaded);
    if (bPauseWhenDone)
        Pause();
}

void PlaybackController::FadeIn(float seconds, int32_t curve) {
    if (seconds > 0.0f) {
        mFlags = (mFlags & ~(kFlagPauseWhenFaded | kFlagFadeRunning | kFlagFadingOut)) | kFlagFadingIn;
        const float target = mEffectiveContribution;
        if (target == 0.0f) {
            SetContribution(0.0f);
            mFlags &= ~(kFlagFadingIn | kFlagFadingOut | kFlagFadeRunning | kFlagPauseWhenFaded);
        } else {
            StartFade(seconds, 0.0f, target, curve);
            SetContribution(0.0f);
            mFlags |= kFlagFadeRunning;
        }
    }
    Play();
}

void PlaybackController::FadeOut(float seconds, int32_t curve) {
    const float contribution = mEffectiveContribution;
    if (contribution <= 0.0f || seconds <= 0.0f) {
        // No fade is left running on a controller stopped for good.
        mFlags &= ~(kFlagFadingIn | kFlagFadingOut | kFlagFadeRunning | kFlagPauseWhenFaded);
        Stop();
        // A child its root keeps active.
        if (IsEffectivelyActive())
            SetActive(false);
        NotifyStopped();
        mFlags |= kFlagFinished;
        return;
    }
    mFlags = (mFlags & ~(kFlagPauseWhenFaded | kFlagFadeRunning | kFlagFadingIn)) | kFlagFadingOut;
    StartFade(seconds, contribution, 0.0f, curve);
    SetContribution(contribution);
    mFlags |= kFlagFadeRunning;
}

void PlaybackController::CrossFade(PlaybackController* outgoing, PlaybackController* incoming, float seconds,
                                   float target, int32_t option) {
    if (target > -1.000001f && target < -0.999999f)
        target = outgoing ? outgoing->mEffectiveContribution : 1.0f;
    if (outgoing)
        outgoing->FadeOut(seconds, option);
    if (incoming)
        incoming->FadeTo(seconds, incoming->mEffectiveContribution, target, option != 0, kFadeLinear);
}

void PlaybackController::UpdateFade(float time, float step) {
    if (!(mFlags & kFlagFadeRunning))
        return;
    const Extras& fade = GetExtras();
    const bool bUp = fade.mFadeTo > fade.mFadeFrom;
    float value = 0.0f;
    if (fade.mFadeCurve == kFadeEased) {
        const float g = std::clamp((time - fade.mFadeStartTime) / fade.mFadeDuration, 0.0f, 1.0f);
        value = fade.mFadeFrom + (fade.mFadeTo - fade.mFadeFrom) * g * (0.5f + g * (1.5f - g));
    } else if (fade.mFadeCurve == kFadeLinear) {
        value = mEffectiveContribution + (fade.mFadeTo - fade.mFadeFrom) / fade.mFadeDuration * step;
    }
    SetContribution(std::clamp(value, 0.0f, 1.0f));
    if (bUp && mEffectiveContribution >= fade.mFadeTo) {
        mFlags &= ~(kFlagFadingIn | kFlagFadingOut | kFlagFadeRunning);
        SetContribution(fade.mFadeTo);
        if (mFlags & kFlagPauseWhenFaded) {
            mFlags &= ~kFlagPauseWhenFaded;
            Pause();
        }
        CompleteFade();
    } else if (!bUp && fade.mFadeTo >= mEffectiveContribution) {
        SetContribution(fade.mFadeTo);
        mFlags &= ~kFlagFadeRunning;
        if (mFlags & kFlagFadingOut)
            mFlags = (mFlags & ~kFlagFadingOut) | kFlagEndReached;
        else if (mFlags & kFlagPauseWhenFaded)
            Pause();
        mFlags &= ~kFlagPauseWhenFaded;
        CompleteFade();
    }
}

void PlaybackController::CompleteFade() {
    TellEach(mpExtras->mCallbacks,
             [this](PlaybackFadeCallback* callback) { callback->OnPlaybackFadeFinished(this); });
    mpExtras->mFadeStartTime = 0.0f;
    mpExtras->mFadeDuration = 0.0f;
    mpExtras->mFadeFrom = 0.0f;
    mpExtras->mFadeTo = 0.0f;
}

Ptr<PlaybackController> PlaybackController::GetRootController() {
    // A walk rather than recursion: a deep hierarchy cannot exhaust the stack.
    PlaybackController* root = this;
    while (root->mpParent)
        root = root->mpParent;
    return Ptr<PlaybackController>(root);
}

void PlaybackController::OnScriptRelease() {
    mFlags &= ~kFlagHasScriptObject;
    if (mFlags & (kFlagFinished | kFlagFadingOut | kFlagDrift))
        return;
    if (mFlags & (kFlagPlaying | kFlagPaused | kFlagLooping)) {
        Stop();
        StopAndFinish();
    }
}

void PlaybackController::AddCompletion(PlaybackCompletion* completion) {
    if (completion)
        AddOnce(GetExtras().mCompletions, completion);
}

void PlaybackController::RemoveCompletion(PlaybackCompletion* completion) {
    if (mpExtras)
        std::erase(mpExtras->mCompletions, completion);
}

void PlaybackController::NotifyFinished() {
    if (mpExtras)
        TellEach(mpExtras->mCompletions,
                 [this](PlaybackCompletion* completion) { completion->OnPlaybackFinished(this); });
}

void PlaybackController::AddStopCallback(PlaybackStopCallback* callback) { AddOnce(mStopCallbacks, callback); }

void PlaybackController::RemoveStopCallback(PlaybackStopCallback* callback) { std::erase(mStopCallbacks, callback); }

void PlaybackController::AddFadeCallback(PlaybackFadeCallback* callback) {
    if (callback)
        AddOnce(GetExtras().mCallbacks, callback);
}

void PlaybackController::RemoveFadeCallback(PlaybackFadeCallback* callback) {
    if (mpExtras)
        std::erase(mpExtras->mCallbacks, callback);
}

void PlaybackController::AddActiveCallback(PlaybackActiveCallback* callback) {
    if (callback)
        AddOnce(GetExtras().mActiveCallbacks, callback);
}

void PlaybackController::RemoveActiveCallback(PlaybackActiveCallback* callback) {
    if (mpExtras)
        std::erase(mpExtras->mActiveCallbacks, callback);
}

void PlaybackController::FollowParent() {
    if (!mpParent || mpFollowed == mpParent)
        return;
    StopFollowing();
    mpFollowed = mpParent;
    mpFollowed->AddStopCallback(this);
    mpFollowed->AddActiveCallback(this);
}

void PlaybackController::StopFollowing() {
    if (!mpFollowed)
        return;
    mpFollowed->RemoveStopCallback(this);
    mpFollowed->RemoveActiveCallback(this);
    mpFollowed = nullptr;
}

void PlaybackController::OnPlaybackStopped(PlaybackController* controller) { OnParentStopped(controller); }

void PlaybackController::OnParentStopped(PlaybackController* parent) {
    if (parent)
        parent->RemoveStopCallback(this);
    StopAndFinish();
}

void PlaybackController::OnParentActiveChanged(PlaybackController* parent) {
    if (parent)
        SetActive(parent->IsEffectivelyActive());
}

void PlaybackController::AddMixListener(PlaybackMixListener* listener) { AddOnce(mMixListeners, listener); }

void PlaybackController::RemoveMixListener(PlaybackMixListener* listener) { std::erase(mMixListeners, listener); }

void PlaybackController::NotifyStopped() {
    TellEach(mStopCallbacks, [this](PlaybackStopCallback* callback) { callback->OnPlaybackStopped(this); });
    // Stopping for good lets the children go.
    while (PlaybackController* const child = mpFirstChild)
        child->DetachFromParent();
}

namespace {

int32_t AddScriptReference(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
    PlaybackController* const controller = static_cast<PlaybackController*>(object);
    controller->OnScriptLock();
    PtrModifyRefCount(controller, 1);
    return eMetaOp_Succeed;
}

int32_t RemoveScriptReference(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
    PlaybackController* const controller = static_cast<PlaybackController*>(object);
    controller->OnScriptRelease();
    PtrModifyRefCount(controller, -1);
    return eMetaOp_Succeed;
}

constexpr MetaObjectOperations kNoObjectOperations = {};

}  // namespace

const MetaObjectOperations* MetaClassBuilder<PlaybackController>::GetObjectOperations() {
    return &kNoObjectOperations;
}

void MetaClassBuilder<PlaybackController>::Build(MetaClassDescription& description) {
    static MetaOperationDescription addReference = {eMetaOpAddScriptReference, &AddScriptReference, nullptr};
    static MetaOperationDescription removeReference = {eMetaOpRemoveScriptReference, &RemoveScriptReference, nullptr};
    description.InstallOperation(&addReference);
    description.InstallOperation(&removeReference);
}
