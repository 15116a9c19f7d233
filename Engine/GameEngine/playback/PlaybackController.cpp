#include "GameEngine/playback/PlaybackController.h"

#include "GameEngine/core/BlockPool.h"
#include "GameEngine/meta/MetaOperations.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Block size of the named pool "PlaybackController".
constexpr size_t kPoolBlockSize = 256;

LinkedList<PlaybackController> gControllers;

// A listener may remove itself (or others) while it is told: the copy is
// walked, and only those still registered are told.
template <class Listener, class Tell>
void TellEach(const std::vector<Listener*>& listeners, Tell tell) {
    const std::vector<Listener*> copy = listeners;
    for (Listener* const listener : copy) {
        if (std::find(listeners.begin(), listeners.end(), listener) != listeners.end())
            tell(listener);
    }
}

// The share of a fade's way covered after the elapsed fraction x.
float FadeShape(float x, bool bEased) {
    x = std::clamp(x, 0.0f, 1.0f);
    return bEased ? 1.5f * x * x - x * x * x + 0.5f * x : x;
}

BlockPool* ControllerPool() {
    static BlockPool* const pool = BlockPool::FindByName("PlaybackController");
    return pool;
}

}

static_assert(sizeof(PlaybackController) <= kPoolBlockSize);

struct PlaybackController::Extras {
    enum Direction : uint8_t { eNone, eIn, eOut };
    struct Fade {
        Direction mDirection = eNone;
        bool mbEased = false;
        float mElapsed = 0.0f;
        float mDuration = 0.0f;
        // The full level: reached by a fade in, left by a fade out.
        float mLevel = 0.0f;
    } mFade;
    std::vector<PlaybackFadeCallback*> mCallbacks;
    std::vector<std::unique_ptr<PlaybackHold>> mHeldResources;
};

PlaybackController::Extras& PlaybackController::GetExtras() {
    if (!mpExtras)
        mpExtras = std::make_unique<Extras>();
    return *mpExtras;
}

bool PlaybackController::IsFading() const { return mpExtras && mpExtras->mFade.mDirection != Extras::eNone; }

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

// The raw frame time drives controllers that ignore the time scale; none
// exist before the chores do.
void PlaybackController::UpdateAll(float frameTime, float /*rawFrameTime*/) {
    for (PlaybackController* c : gControllers)
        c->Advance(frameTime);
    // Fades run apart from the list walk: a fade's end tells callbacks
    // that may make, stop or drop controllers.
    std::vector<Ptr<PlaybackController>> fading;
    for (PlaybackController* c : gControllers)
        if (c->IsFading())
            fading.emplace_back(c);
    for (const Ptr<PlaybackController>& c : fading)
        c->AdvanceFade(frameTime);
    // A parent's change reaches its children here.
    for (PlaybackController* c : gControllers)
        c->RefreshReported();
}

void PlaybackController::StopAll() {
    for (PlaybackController* c : gControllers) {
        c->Stop();
        c->mFlags |= kFlagFinished;
    }
    UpdateAll(0.0f, 0.0f);
}

void PlaybackController::DestroyUnreferenced() {
    bool bDestroyed = true;
    while (bDestroyed) {
        bDestroyed = false;
        PlaybackController* c = gControllers.GetHead();
        while (c) {
            PlaybackController* const next = LinkedList<PlaybackController>::Next(c);
            if (c->mRefCount.Get() == 0) {
                delete c;
                bDestroyed = true;
            }
            c = next;
        }
    }
}

void PlaybackController::SetResumeMarkOnAll() {
    for (PlaybackController* c : gControllers)
        c->GetRootController()->mFlags |= kFlagResumeMark;
}

uint32_t PlaybackController::GetCount() { return gControllers.GetCount(); }

void PlaybackController::Play() {
    mFlags = (mFlags | kFlagPlaying) & ~(kFlagStopped | kFlagFinished | kFlagPaused);
    RefreshReported();
}

void PlaybackController::Pause() { mFlags = (mFlags & ~kFlagPlaying) | kFlagPaused; }

void PlaybackController::Stop() {
    if (mpExtras)
        mpExtras->mFade = {};
    mFlags = (mFlags & ~(kFlagPlaying | kFlagPaused)) | kFlagStopped;
    RefreshReported();
    NotifyStopped();
}

void PlaybackController::Kill() {
    const bool bWasFinished = (mFlags & kFlagFinished) != 0;
    Stop();
    mFlags |= kFlagFinished | kFlagKilled;
    // Whatever waits for the end (a script thread) is not left waiting.
    if (!bWasFinished)
        NotifyFinished();
}

void PlaybackController::SetTime(float time) {
    if (mLength > 0.0f && (mFlags & kFlagLooping)) {
        time = std::fmod(time, mLength);
        if (time < 0.0f)
            time += mLength;
    } else {
        time = std::max(time, 0.0f);
        if (mLength > 0.0f)
            time = std::min(time, mLength);
    }
    mTime = time;
}

void PlaybackController::SetLooping(bool bLooping) {
    if (bLooping)
        mFlags |= kFlagLooping;
    else
        mFlags &= ~kFlagLooping;
}

void PlaybackController::SetParent(PlaybackController* parent) {
    // The handlers on the parent left behind go.
    if (mpFollowed && mpFollowed.Get() != parent)
        StopFollowing();
    mpParent = parent;
    RefreshReported();
}

void PlaybackController::SetPriority(int32_t priority) {
    if (priority == mPriority)
        return;
    mPriority = priority;
    TellEach(mMixListeners, [this](PlaybackMixListener* listener) { listener->OnPriorityChanged(this); });
}

void PlaybackController::FadeIn(float seconds, int32_t curve) {
    Extras::Fade& fade = GetExtras().mFade;
    const float level = IsFading() ? fade.mLevel : mContribution;
    fade = {Extras::eIn, curve == kFadeEased, 0.0f, seconds, level};
    if (seconds <= 0.0f) {
        if (!IsPlaying())
            Play();
        FinishFade();
        return;
    }
    SetContribution(0.0f);
    if (!IsPlaying())
        Play();
}

void PlaybackController::FadeOut(float seconds, int32_t curve) {
    GetExtras().mFade = {Extras::eOut, curve == kFadeEased, 0.0f, seconds, mContribution};
    if (seconds <= 0.0f || mContribution < kContributionThreshold)
        FinishFade();
}

void PlaybackController::AdvanceFade(float seconds) {
    if (!IsFading() || (mFlags & (kFlagStopped | kFlagPaused)))
        return;
    Extras::Fade& fade = mpExtras->mFade;
    fade.mElapsed += seconds;
    if (fade.mElapsed >= fade.mDuration) {
        FinishFade();
        return;
    }
    const float shape = FadeShape(fade.mElapsed / fade.mDuration, fade.mbEased);
    SetContribution(fade.mLevel * (fade.mDirection == Extras::eIn ? shape : 1.0f - shape));
}

void PlaybackController::FinishFade() {
    Extras::Fade& fade = mpExtras->mFade;
    const bool bOut = fade.mDirection == Extras::eOut;
    SetContribution(bOut ? 0.0f : fade.mLevel);
    fade = {};
    TellEach(mpExtras->mCallbacks,
             [this](PlaybackFadeCallback* callback) { callback->OnPlaybackFadeFinished(this); });
    // A callback may have started another fade, or stopped the controller.
    if (!bOut || IsFading() || (mFlags & kFlagStopped))
        return;
    const bool bWasFinished = (mFlags & kFlagFinished) != 0;
    Stop();
    mFlags |= kFlagFinished;
    if (!bWasFinished)
        NotifyFinished();
}

void PlaybackController::SetContribution(float contribution) {
    mContribution = contribution;
    RefreshReported();
}

void PlaybackController::RefreshReported() {
    bool bActive = true;
    float reported = 1.0f;
    // A walk rather than recursion, as for the root.
    for (const PlaybackController* c = this; c; c = c->mpParent.Get()) {
        if (c->mFlags & (kFlagStopped | kFlagKilled)) {
            bActive = false;
            break;
        }
        reported *= c->mContribution;
    }
    const bool bWasActive = IsEffectivelyActive();
    SetFlag(kFlagEffectivelyActive, bActive);
    const float before = mReportedContribution;
    mReportedContribution = bActive ? reported : 0.0f;
    if ((before < kContributionThreshold) != (mReportedContribution < kContributionThreshold))
        TellEach(mMixListeners,
                 [this](PlaybackMixListener* listener) { listener->OnReportedContributionCrossed(this); });
    if (bWasActive != bActive)
        TellEach(mActiveCallbacks, [this](PlaybackActiveCallback* callback) { callback->OnPlaybackActiveChanged(this); });
}

Ptr<PlaybackController> PlaybackController::GetRootController() {
    // A walk rather than recursion: a deep hierarchy cannot exhaust the stack.
    PlaybackController* root = this;
    while (root->mpParent)
        root = root->mpParent;
    return Ptr<PlaybackController>(root);
}

void PlaybackController::Advance(float seconds) {
    if (!IsPlaying())
        return;
    const bool bPastEnd = mLength > 0.0f && mTime + seconds * mTimeScale >= mLength;
    SetTime(mTime + seconds * mTimeScale);
    if (bPastEnd && !(mFlags & kFlagLooping)) {
        mFlags = (mFlags & ~kFlagPlaying) | kFlagFinished;
        NotifyFinished();
    }
}

void PlaybackController::AddCompletion(PlaybackCompletion* completion) {
    if (completion && std::find(mCompletions.begin(), mCompletions.end(), completion) == mCompletions.end())
        mCompletions.push_back(completion);
}

void PlaybackController::RemoveCompletion(PlaybackCompletion* completion) { std::erase(mCompletions, completion); }

void PlaybackController::NotifyFinished() {
    TellEach(mCompletions, [this](PlaybackCompletion* completion) { completion->OnPlaybackFinished(this); });
}

void PlaybackController::AddStopCallback(PlaybackStopCallback* callback) {
    if (callback && std::find(mStopCallbacks.begin(), mStopCallbacks.end(), callback) == mStopCallbacks.end())
        mStopCallbacks.push_back(callback);
}

void PlaybackController::RemoveStopCallback(PlaybackStopCallback* callback) { std::erase(mStopCallbacks, callback); }

void PlaybackController::AddFadeCallback(PlaybackFadeCallback* callback) {
    if (!callback)
        return;
    std::vector<PlaybackFadeCallback*>& callbacks = GetExtras().mCallbacks;
    if (std::find(callbacks.begin(), callbacks.end(), callback) == callbacks.end())
        callbacks.push_back(callback);
}

void PlaybackController::RemoveFadeCallback(PlaybackFadeCallback* callback) {
    if (mpExtras)
        std::erase(mpExtras->mCallbacks, callback);
}

void PlaybackController::AddActiveCallback(PlaybackActiveCallback* callback) {
    if (callback && std::find(mActiveCallbacks.begin(), mActiveCallbacks.end(), callback) == mActiveCallbacks.end())
        mActiveCallbacks.push_back(callback);
}

void PlaybackController::RemoveActiveCallback(PlaybackActiveCallback* callback) {
    std::erase(mActiveCallbacks, callback);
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

void PlaybackController::OnParentStopped(PlaybackController* parent) {
    if (parent)
        parent->RemoveStopCallback(this);
    Stop();
    mFlags |= kFlagFinished;
}

void PlaybackController::OnParentActiveChanged(PlaybackController* parent) {
    if (!parent)
        return;
    if (parent->IsEffectivelyActive())
        mFlags = (mFlags | kFlagPlaying) & ~kFlagStopped;
    else
        mFlags = (mFlags & ~kFlagPlaying) | kFlagStopped;
    RefreshReported();
}

void PlaybackController::AddMixListener(PlaybackMixListener* listener) {
    if (listener && std::find(mMixListeners.begin(), mMixListeners.end(), listener) == mMixListeners.end())
        mMixListeners.push_back(listener);
}

void PlaybackController::RemoveMixListener(PlaybackMixListener* listener) { std::erase(mMixListeners, listener); }

void PlaybackController::NotifyStopped() {
    TellEach(mStopCallbacks, [this](PlaybackStopCallback* callback) { callback->OnPlaybackStopped(this); });
}

namespace {

int32_t AddScriptReference(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
    PtrModifyRefCount(static_cast<PlaybackController*>(object), 1);
    return eMetaOp_Succeed;
}

int32_t RemoveScriptReference(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
    PtrModifyRefCount(static_cast<PlaybackController*>(object), -1);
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
