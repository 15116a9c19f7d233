#include "GameEngine/playback/PlaybackController.h"

#include "GameEngine/core/BlockPool.h"
#include "GameEngine/core/Geometry.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaValueTypes.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <climits>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <limits>
#include <vector>

namespace {

// Block size of the named pool "PlaybackController".
constexpr size_t kPoolBlockSize = 256;
// SetTime makes a time at or past this 0.
constexpr float kTimeLimit = 1e30f;
// The latest time below it.
constexpr float kBelowTimeLimit = std::bit_cast<float>(std::bit_cast<uint32_t>(kTimeLimit) - 1u);

LinkedList<PlaybackController> gControllers;

}  // namespace

// Those with work for the pass, in order of creation. An array rather than
// a list: the pass reads the next controllers' places ahead of stepping.
// A controller freed while the pass walks it leaves an empty entry, swept
// after the walk. While the entry is plain, the controller's sync time,
// time scale and length are the entry's (its mbPlainEntry says so).
struct PlaybackBusyEntry {
    // Marks an entry that keeps no copy: no stepped time is at or below it.
    static constexpr float kNotPlain = -1.0f;

    uint64_t mSerial;
    PlaybackController* mpController;
    float mSyncTime = 0.0f;
    float mTimeScale = 0.0f;
    // The latest time a plain step keeps without a lap: the length, or the
    // last float below the time limit; kNotPlain when the entry is not plain.
    float mPlainEnd = kNotPlain;
    // The length of a looping clock; no number for one that does not loop,
    // so that no time laps.
    float mLapLength = 0.0f;

    bool IsPlain() const { return mPlainEnd > 0.0f; }
    void DropPlain() { mPlainEnd = kNotPlain; }
};
// Four entries to a cache line.
static_assert(sizeof(PlaybackBusyEntry) == 32);

namespace {

using BusyEntry = PlaybackBusyEntry;
// Never destroyed: controllers may go after the statics do.
std::vector<BusyEntry>& BusyEntries() {
    static std::vector<BusyEntry>* const entries = new std::vector<BusyEntry>();
    return *entries;
}
// Where the pass stands among them while it walks them.
size_t gBusyCursor = 0;
bool gbBusyWalk = false;
uint64_t gLastSerial = 0;

std::vector<BusyEntry>::iterator FindBusyPlace(uint64_t serial) {
    std::vector<BusyEntry>& busy = BusyEntries();
    return std::lower_bound(busy.begin(), busy.end(), serial,
                            [](const BusyEntry& entry, uint64_t wanted) { return entry.mSerial < wanted; });
}
// A controller was made or lost its last reference since the last walk of
// the whole list.
std::atomic<bool> gbUnreferenced{false};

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
// The pool's blocks are as aligned as their size: the clock's fields share
// one cache line.
static_assert(sizeof(PlaybackClockFields) + sizeof(void*) <= 64);

struct PlaybackControllerExtras {
    float mFadeStartTime = 0.0f;
    float mFadeDuration = 0.0f;
    float mFadeFrom = 0.0f;
    float mFadeTo = 0.0f;
    int32_t mFadeCurve = PlaybackController::kFadeLinear;
    // The scene's address is read only while its life still reads.
    const Scene* mpScene = nullptr;
    WeakPtr<WeakPointerID> mSceneLife;
    const Scene* LiveScene() const { return mSceneLife.Get() ? mpScene : nullptr; }
    std::vector<PlaybackCompletion*> mCompletions;
    std::vector<PlaybackActiveCallback*> mActiveCallbacks;
    std::vector<PlaybackFadeCallback*> mCallbacks;
    std::vector<std::unique_ptr<PlaybackHold>> mHeldResources;
};

PlaybackController::Extras& PlaybackController::GetExtras() {
    if (!mpExtras) {
        mpExtras = std::make_unique<Extras>();
        DropPlainEntry();
    }
    return *mpExtras;
}

void* PlaybackController::operator new(size_t size) noexcept {
    return ControllerPool()->Alloc(uint32_t(size), "PlaybackController");
}

void PlaybackController::operator delete(void* block) noexcept {
    if (block)
        ControllerPool()->Free(block);
}

PlaybackController::PlaybackController() : mSerial(++gLastSerial) {
    gControllers.PushBack(this);
    NoteUnreferenced();
}

void PlaybackController::NoteUnreferenced() { gbUnreferenced.store(true, std::memory_order_release); }

void PlaybackController::Enlist() {
    if (mbHasWork)
        return;
    mbHasWork = true;
    std::vector<BusyEntry>& busy = BusyEntries();
    if (busy.capacity() == 0)
        busy.reserve(256);
    const auto place = FindBusyPlace(mSerial);
    const size_t index = size_t(place - busy.begin());
    busy.insert(place, BusyEntry{mSerial, this});
    // An older controller given work while the pass walks waits for the
    // next pass, as it would in the list of all.
    if (gbBusyWalk && index <= gBusyCursor)
        ++gBusyCursor;
}

PlaybackController::~PlaybackController() {
    StopFollowing();
    // Children outlive a parent only when their owners hold them.
    while (PlaybackController* const child = mpFirstChild)
        child->DetachFromParent();
    DetachFromParent();
    gControllers.Remove(this);
    if (mbHasWork) {
        const auto place = FindBusyPlace(mSerial);
        if (place != BusyEntries().end() && place->mpController == this) {
            if (gbBusyWalk) {
                place->mpController = nullptr;
                place->DropPlain();
            } else {
                BusyEntries().erase(place);
            }
        }
    }
    // Gone before the object data, as the callbacks and holds were always.
    mpExtras.reset();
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

void PlaybackController::SweepBusy() {
    std::erase_if(BusyEntries(), [](BusyEntry& entry) {
        PlaybackController* const c = entry.mpController;
        if (!c)
            return true;
        if (c->mFlags & kPassWork) {
            c->PlanEntry(entry);
            return false;
        }
        c->mbHasWork = false;
        c->mbPlainEntry = false;
        return true;
    });
}

void PlaybackController::PlanEntry(BusyEntry& entry) {
    // A root playing on its own clock, nothing to skip, end, fade, scale or
    // push down to children, that no script can write in place.
    const bool bPlain = !mbScriptReached && (mFlags & kPlainClock) == kFlagPlaying && !mpParent && !mpExtras &&
                        !mpFirstChild && mLength >= 0.0001f;
    mbPlainEntry = bPlain;
    if (bPlain) {
        entry.mSyncTime = mSyncTime;
        entry.mTimeScale = mTimeScale;
        entry.mLapLength = (mFlags & kFlagLooping) ? mLength : std::numeric_limits<float>::quiet_NaN();
        entry.mPlainEnd = std::min(mLength, kBelowTimeLimit);
    } else {
        entry.DropPlain();
    }
}

void PlaybackController::ForgetPlainEntry() {
    mbPlainEntry = false;
    const auto place = FindBusyPlace(mSerial);
    if (place != BusyEntries().end() && place->mpController == this)
        place->DropPlain();
}

namespace {

// The plain step's time, one expression for the entries and the controller.
inline float PlainStepTime(float syncTime, float timeScale, float frameTime) {
    return syncTime + timeScale * frameTime;
}

}  // namespace

// Out of line: inside the pass the loop loses its registers.
[[gnu::noinline]] size_t PlaybackController::StepPlainEntries(BusyEntry* entries, size_t first, size_t end,
                                                             float frameTime) {
    BusyEntry* const last = entries + end;
    BusyEntry* at = entries + first;
    for (; at != last; ++at) {
        BusyEntry& entry = *at;
        // An entry that is not plain fails the first test (its end is
        // below every time that passes it) and stops the run at the second.
        float t = PlainStepTime(entry.mSyncTime, entry.mTimeScale, frameTime);
        PlaybackController* const c = entry.mpController;
        if (!(t > 0.0f && t <= entry.mPlainEnd)) {
            // Past the end by less than a length, a looping clock laps
            // once. Both subtractions are exact there, so this is the
            // general wrap's result without its division and remainder.
            const float length = entry.mLapLength;
            if (!(entry.IsPlain() && t > length && t < 2.0f * length && t - length < kTimeLimit))
                break;
            t -= length;
            if (c->mLoops != INT32_MAX)
                ++c->mLoops;
        }
        entry.mSyncTime = t;
        c->mTime = t;
        c->mSyncTime = t;
    }
    return size_t(at - entries);
}

inline bool PlaybackController::StepPlain(float frameTime) {
    // A root playing on its own clock, nothing to skip, end, fade or scale,
    // landing inside its timeline.
    if ((mFlags & kPlainClock) != kFlagPlaying || !(frameTime > 0.0f) || mpParent || mpExtras ||
        !(mLength >= 0.0001f))
        return false;
    const float t = PlainStepTime(mSyncTime, mTimeScale, frameTime);
    if (!(t > 0.0f && t <= mLength && t < kTimeLimit))
        return false;
    mTime = t;
    if (mpFirstChild)
        PropagateSyncTime(t);
    else
        mSyncTime = t;
    return true;
}

void PlaybackController::UpdateAll(float frameTime, float rawFrameTime) {
    if (gbInPass) {
        gbRescan = true;
        return;
    }
    gbInPass = true;
    const bool bStepping = frameTime > 0.0f || rawFrameTime > 0.0f;
    bool bDestroyed = false;
    if (bStepping && !gbUnreferenced.exchange(false, std::memory_order_acq_rel)) {
        // Nothing made or let go since the last pass: only those with work.
        gbBusyWalk = true;
        bool bSweep = false;
        // Callbacks may add entries: sizes and places are read afresh.
        std::vector<BusyEntry>& busy = BusyEntries();
        const bool bPlainSteps = frameTime > 0.0f;
        for (size_t i = 0; i < busy.size(); ++i) {
            // Plain entries make no callbacks: between two general steps
            // nothing can let a controller go, except another thread, whose
            // release the rescan below takes.
            if (bPlainSteps && busy[i].IsPlain() && !gbUnreferenced.load(std::memory_order_relaxed)) {
                i = StepPlainEntries(busy.data(), i, busy.size(), frameTime);
                if (i == busy.size())
                    break;
            }
            constexpr size_t kAhead = 8;
            if (i + kAhead < busy.size()) {
                const char* const ahead = reinterpret_cast<const char*>(busy[i + kAhead].mpController);
                __builtin_prefetch(ahead);
                __builtin_prefetch(ahead + 64);
            }
            PlaybackController* const c = busy[i].mpController;
            if (!c) {
                bSweep = true;
                continue;
            }
            // The general step keeps the controller's own fields.
            busy[i].DropPlain();
            c->mbPlainEntry = false;
            if (!c->StepPlain(frameTime)) {
                // Callbacks may give older controllers work, moving this one.
                gBusyCursor = i;
                c->Step(frameTime, rawFrameTime);
                i = gBusyCursor;
            }
            if (!(c->mFlags & kPassWork))
                bSweep = true;
            if (c->mRefCount.Get() == 0) {
                delete c;
                bDestroyed = true;
            } else {
                c->PlanEntry(busy[i]);
            }
        }
        gbBusyWalk = false;
        if (bSweep || bDestroyed)
            SweepBusy();
    } else {
        // Every controller steps from its own fields; the sweep copies the
        // inputs back into the entries.
        for (BusyEntry& entry : BusyEntries()) {
            entry.DropPlain();
            if (entry.mpController)
                entry.mpController->mbPlainEntry = false;
        }
        PlaybackController* c = gControllers.GetHead();
        while (c) {
            if (bStepping)
                c->Step(frameTime, rawFrameTime);
            // Only this pass frees controllers, so the next one stays.
            PlaybackController* const next = LinkedList<PlaybackController>::Next(c);
            if (c->mFlags & kPassWork)
                c->Enlist();
            if (c->mRefCount.Get() == 0) {
                delete c;
                bDestroyed = true;
            }
            c = next;
        }
        SweepBusy();
    }
    // Later passes free those whose last reference the freed ones (or the
    // callbacks) held.
    while (bDestroyed || gbRescan || gbUnreferenced.load(std::memory_order_acquire)) {
        gbRescan = false;
        gbUnreferenced.store(false, std::memory_order_release);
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
    gbInPass = false;
}

void PlaybackController::Step(float frameTime, float rawFrameTime) {
    const float step = (mFlags & kFlagTimeSyncDisabled) ? rawFrameTime : frameTime;
    if (!(step > 0.0f))
        return;
    if (mFlags & kFlagSkipNextStep)
        mFlags &= ~kFlagSkipNextStep;
    else if (mFlags & kFlagEndReached)
        EndReached();
    else
        Advance(frameTime, rawFrameTime);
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

PlaybackController* PlaybackController::FindByName(Symbol name) {
    for (PlaybackController* c = gControllers.GetTail(); c; c = LinkedList<PlaybackController>::Prev(c))
        if (c->mName == name)
            return c;
    return nullptr;
}

void PlaybackController::Play() {
    DropPlainEntry();
    if (!IsEffectivelyActive())
        SetActive(true);
    mFlags = (mFlags | kFlagSkipNextStep) & ~kFlagPaused;
    Enlist();
}

void PlaybackController::Pause() {
    DropPlainEntry();
    if (!IsEffectivelyActive())
        SetActive(true);
    mFlags |= kFlagPaused | kFlagSkipNextStep;
    Enlist();
}

void PlaybackController::Stop() {
    DropPlainEntry();
    mFlags &= ~(kFlagPaused | kFlagSkipNextStep);
    if (IsEffectivelyActive())
        SetActive(false);
}

void PlaybackController::StopAndFinish() {
    if (IsEffectivelyActive())
        SetActive(false);
    NotifyStopped();
    // Played this frame and finished before its first step: it runs no more.
    mFlags = (mFlags | kFlagFinished) & ~kFlagSkipNextStep;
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
    if (!std::isfinite(time) || std::fabs(time) >= kTimeLimit)
        time = 0.0f;
    mTime = time;
    if (!(mFlags & kFlagTimeSynced))
        PropagateSyncTime(time);
}

void PlaybackController::PropagateSyncTime(float time) {
    if (time == mSyncTime)
        return;
    mSyncTime = time;
    DropPlainEntry();
    // A held child never steps: the time pushed down is its own (what its
    // text reveals, its sound seeks to, its subtitle has left).
    constexpr uint32_t kHeldInStep = kFlagTimeSynced | kFlagHeld;
    if ((mFlags & kHeldInStep) == kHeldInStep && mLength > 0.0f)
        SetTime(time);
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
    // A weight of no number weighs nothing.
    contribution = NaNToZero(contribution);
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
    DropPlainEntry();
    parent->DropPlainEntry();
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

void PlaybackController::SetScene(const Scene* scene) {
    const PlaybackSceneClock* const clock = scene ? Service<PlaybackSceneClock>::Get() : nullptr;
    WeakPointerID* const life = clock ? clock->GetSceneLife(scene) : nullptr;
    Extras& extras = GetRootController()->GetExtras();
    extras.mpScene = life ? scene : nullptr;
    extras.mSceneLife = life;
}

const Scene* PlaybackController::GetScene() {
    const Ptr<PlaybackController> root = GetRootController();
    return root->mpExtras ? root->mpExtras->LiveScene() : nullptr;
}

float PlaybackController::GetSceneTimeScale() { return SceneTimeScale(GetScene()); }

bool PlaybackController::IsRootPaused() { return GetRootController()->IsPaused(); }

float PlaybackController::GetEffectiveTimeScale() const {
    const Scene* const scene = mpExtras ? mpExtras->LiveScene() : nullptr;
    return scene ? mTimeScale * SceneTimeScale(scene) : mTimeScale;
}

void PlaybackController::Advance(float step, float rawStep) {
    DropPlainEntry();
    if (!(mFlags & kFlagPlaying) || (mFlags & (kFlagHeld | kFlagPaused)))
        return;
    // A length of no number is no timeline either.
    if (!(mLength >= 0.0001f)) {
        Kill();
        return;
    }
    PlaybackController* root = this;
    while (root->mpParent)
        root = root->mpParent;
    const Scene* const scene = root->mpExtras ? root->mpExtras->LiveScene() : nullptr;
    const float rate = scene ? SceneTimeScale(scene) : 1.0f;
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
    Enlist();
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
    from = NaNToZero(from);
    to = NaNToZero(to);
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
    // A NaN duration or contribution stops at once too.
    if (!(contribution > 0.0f) || !(seconds > 0.0f)) {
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
    // A step of no number ends the fade where it was going.
    SetContribution(NaNToZero(std::clamp(value, 0.0f, 1.0f)));
    if (bUp && !(mEffectiveContribution < fade.mFadeTo)) {
        mFlags &= ~(kFlagFadingIn | kFlagFadingOut | kFlagFadeRunning);
        SetContribution(fade.mFadeTo);
        if (mFlags & kFlagPauseWhenFaded) {
            mFlags &= ~kFlagPauseWhenFaded;
            Pause();
        }
        CompleteFade();
    } else if (!bUp && !(fade.mFadeTo < mEffectiveContribution)) {
        SetContribution(fade.mFadeTo);
        mFlags &= ~kFlagFadeRunning;
        if (mFlags & kFlagFadingOut) {
            mFlags = (mFlags & ~kFlagFadingOut) | kFlagEndReached;
            Enlist();
        }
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
    // Only what would play on: asked to play, and paused or looping.
    if ((mFlags & kFlagPlaying) && (mFlags & (kFlagPaused | kFlagLooping))) {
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

int32_t GetControllerObjectName(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    String* const out = static_cast<String*>(userData);
    if (!out)
        return eMetaOp_Fail;
    *out = "Controller";
    return eMetaOp_Succeed;
}

void SetMember(MetaMemberDescription& member, const char* name, uint32_t offset, MetaClassDescription* type) {
    member.mpName = name;
    member.mOffset = offset;
    member.mFlags = 0;
    member.mpNamedValues = nullptr;
    member.mpMemberDesc = type;
}

}  // namespace

// A controller made through its description joins the list unreferenced,
// like any other: the next pass frees it unless someone took it. Deleting
// through the description leaves that to the pass; copies make nothing.
struct PlaybackControllerDescription {
    static void* New() { return new PlaybackController(); }
    static void Delete(void*) {}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    static void Build(MetaClassDescription& description) {
        static MetaMemberDescription members[10];
        MetaClassDescription* const floatType = GetMetaClassDescription<float>();
        MetaClassDescription* const intType = GetMetaClassDescription<int32_t>();
        const struct {
            const char* name;
            uint32_t offset;
            MetaClassDescription* type;
        } layout[] = {
            {"mName", uint32_t(offsetof(PlaybackController, mName)), GetMetaClassDescription<Symbol>()},
            {"mLength", uint32_t(offsetof(PlaybackController, mLength)), floatType},
            {"mTime", uint32_t(offsetof(PlaybackController, mTime)), floatType},
            {"mTimeScale", uint32_t(offsetof(PlaybackController, mTimeScale)), floatType},
            {"mContribution", uint32_t(offsetof(PlaybackController, mContribution)), floatType},
            {"mSoundVolume", uint32_t(offsetof(PlaybackController, mSoundVolume)), floatType},
            {"mAdditiveMix", uint32_t(offsetof(PlaybackController, mAdditiveMix)), floatType},
            {"mFlags", uint32_t(offsetof(PlaybackController, mFlags)), GetMetaClassDescription<Flags>()},
            {"mLoops", uint32_t(offsetof(PlaybackController, mLoops)), intType},
            {"mPriority", uint32_t(offsetof(PlaybackController, mPriority)), intType},
        };
        for (size_t i = 0; i < std::size(layout); ++i) {
            SetMember(members[i], layout[i].name, layout[i].offset, layout[i].type);
            description.AddMember(&members[i]);
        }
        static MetaOperationDescription addReference = {eMetaOpAddScriptReference, &AddScriptReference, nullptr};
        static MetaOperationDescription removeReference = {eMetaOpRemoveScriptReference, &RemoveScriptReference,
                                                           nullptr};
        static MetaOperationDescription objectName = {eMetaOpGetObjectName, &GetControllerObjectName, nullptr};
        description.InstallOperation(&addReference);
        description.InstallOperation(&removeReference);
        description.InstallOperation(&objectName);
    }
#pragma GCC diagnostic pop

    static constexpr MetaObjectOperations kOperations = {&New, &Delete, nullptr, nullptr, nullptr, nullptr};
};

const MetaObjectOperations* MetaClassBuilder<PlaybackController>::GetObjectOperations() {
    return &PlaybackControllerDescription::kOperations;
}

void MetaClassBuilder<PlaybackController>::Build(MetaClassDescription& description) {
    PlaybackControllerDescription::Build(description);
}
