/*
 * Plays chores as looping idles and moves their controllers between three states: fading in,
 * current and fading out. Play starts a controller and either hands it straight to
 * OnFadeInFinished or lets its fade callback do so. A timed Stop moves the current and incoming
 * ones to the outgoing list, where OnFadeOutFinished drops them. Lists are emptied into locals
 * before their controllers are ended, and the callbacks come off first, so an ending controller
 * cannot change a list that is being walked.
 */
#include "GameEngine/acting/IdleInstance.h"

#include "GameEngine/chores/Chore.h"
#include "GameEngine/core/SaturatingInt.h"
#include "GameEngine/handles/HandleBase.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>

namespace {

// An absolute tolerance: a time of 0.0000005 counts as zero and so cuts, 0.00001 does not.
constexpr float kTimeTolerance = 0.000001f;

bool IsTime(float time, float expected) { return std::fabs(time - expected) <= kTimeTolerance; }

int32_t FadeCurve(int32_t style) {
    return style == IdleInstance::kStyleEased ? PlaybackController::kFadeEased : PlaybackController::kFadeLinear;
}

} // namespace

// The overrides are unset first because GetBasePriority reads them through Resolved. The first
// idle then starts at the base priority itself.
IdleInstance::IdleInstance(int32_t slot) : mSlot(slot) {
    mOverrides.SetUnset();
    mNextPriority = GetBasePriority();
}

IdleInstance::~IdleInstance() { StopAllNow(); }

// Looks the preferences up on each call, so a changed default takes effect at the next Play or
// Stop.
IdleSlotDefaults IdleInstance::Resolved() const { return IdleSlotDefaults::Resolve(mOverrides, mSlot); }

float IdleInstance::GetTransitionInTime() const { return Resolved().mTransitionInDefault.mTransitionTime; }
float IdleInstance::GetTransitionTime() const { return Resolved().mTransitionDefault.mTransitionTime; }
float IdleInstance::GetTransitionOutTime() const { return Resolved().mTransitionOutDefault.mTransitionTime; }
int32_t IdleInstance::GetTransitionInStyle() const { return Resolved().mTransitionInDefault.mTransitionStyle; }
int32_t IdleInstance::GetTransitionStyle() const { return Resolved().mTransitionDefault.mTransitionStyle; }
int32_t IdleInstance::GetTransitionOutStyle() const { return Resolved().mTransitionOutDefault.mTransitionStyle; }
int32_t IdleInstance::GetBasePriority() const { return Resolved().mBasePriority; }

const IdleSlotDefaults* IdleInstance::GetSlotDefaults() const { return GetIdleSlotDefaults(mSlot); }

bool IdleInstance::IsActive() const {
    return mpCurrentController || !mIncomingControllers.empty() || !mOutgoingControllers.empty();
}

// Takes off both handlers, so callers need not know which way the controller was fading.
void IdleInstance::Release(PlaybackController& controller) {
    controller.RemoveFadeCallback(&mFadeInHandler);
    controller.RemoveFadeCallback(&mFadeOutHandler);
}

// Released before the stop, so that a fade ended by Stop or Kill cannot call back into the lists.
void IdleInstance::EndNow(PlaybackController& controller) {
    Release(controller);
    controller.Stop();
    controller.Kill();
}

Ptr<PlaybackController> IdleInstance::StartController(const Handle<Chore>& chore) {
    Ptr<PlaybackController> controller = PlaybackController::Create();
    if (!controller)
        return nullptr;
    Chore::InstanceParams params;
    params.mPriority = mNextPriority;
    params.mpController = controller.Get();
    if (!Chore::CreateInstance(chore, params))
        return nullptr;
    // Grows only after a successful start. From a base of -998, fades begun on a new instance
    // start at -998, -997 and -996 until one arrives; the sum saturates instead of wrapping round
    // to the lowest priority.
    mNextPriority = SaturatingAdd(mNextPriority, 1);
    return controller;
}

void IdleInstance::Play(const Handle<Chore>* chore, int32_t style, float time) {
    // Kept as asked: on failure Stop has to resolve the default markers itself, against the out
    // settings rather than the in or transition ones chosen below.
    const int32_t askedStyle = style;
    const float askedTime = time;
    if (!chore || !chore->Get()) {
        Stop(askedStyle, askedTime);
        return;
    }
    // Outgoing idles count as playing too, so a Play during a fade-out takes the transition
    // settings, not the in ones.
    const bool bPlaying = IsActive();
    if (style == kStyleDefault)
        style = bPlaying ? GetTransitionStyle() : GetTransitionInStyle();
    if (IsTime(time, 0.0f))
        style = kStyleCut;
    if (IsTime(time, kDefaultTime))
        time = bPlaying ? GetTransitionTime() : GetTransitionInTime();
    // The idles still coming in no longer finish into the slot.
    for (const Ptr<PlaybackController>& incoming : mIncomingControllers)
        Release(*incoming);

    switch (style) {
    // Style 1 gets here only when the resolved setting is itself 1; it then cuts.
    case kStyleDefault:
    case kStyleCut: {
        const Ptr<PlaybackController> controller = StartController(*chore);
        if (!controller) {
            Stop(askedStyle, askedTime);
            return;
        }
        controller->Play();
        controller->SetLooping(true);
        // No fade will report, so the arrival is made by hand. The new idle already plays when the
        // old one is ended.
        OnFadeInFinished(controller.Get());
        break;
    }
    case kStyleLinear:
    case kStyleEased: {
        const Ptr<PlaybackController> controller = StartController(*chore);
        if (!controller) {
            Stop(askedStyle, askedTime);
            return;
        }
        // Listed and heard before FadeIn, so that a fade ending inside the call still finds its
        // controller in place.
        mIncomingControllers.push_back(controller);
        controller->AddFadeCallback(&mFadeInHandler);
        controller->SetLooping(true);
        controller->FadeIn(time, FadeCurve(style));
        break;
    }
    default:
        break;
    }
}

void IdleInstance::OnFadeInFinished(PlaybackController* controller) {
    if (!controller)
        return;
    // Holds a reference of its own, as the list emptied below may have held the last one.
    const Ptr<PlaybackController> arrived(controller);
    Release(*controller);
    if (mpCurrentController && mpCurrentController != arrived)
        EndNow(*mpCurrentController);
    std::vector<Ptr<PlaybackController>> incoming = std::move(mIncomingControllers);
    mIncomingControllers.clear();
    for (const Ptr<PlaybackController>& other : incoming)
        if (other != arrived)
            EndNow(*other);
    mpCurrentController = arrived;
    const int32_t basePriority = GetBasePriority();
    // With a base of 0 and incoming idles at 1, 2 and 3, the arrival of the last ends the others,
    // drops it to 0 and lets the next one start at 1.
    controller->SetPriority(basePriority);
    mNextPriority = SaturatingAdd(basePriority, 1);
}

void IdleInstance::Stop(int32_t style, float time) {
    if (style == kStyleDefault)
        style = GetTransitionOutStyle();
    if (style == kStyleCut)
        time = 0.0f;
    else if (IsTime(time, kDefaultTime))
        time = GetTransitionOutTime();
    for (const Ptr<PlaybackController>& incoming : mIncomingControllers)
        Release(*incoming);

    // The default is resolved by now, so an out time of 0 from the settings also ends here. An
    // asked -1 has become the out time, while -0.5 ends the idles at once.
    if (IsTime(time, 0.0f) || time < 0.0f) {
        if (mpCurrentController)
            EndNow(*mpCurrentController);
        mpCurrentController = nullptr;
        std::vector<Ptr<PlaybackController>> incoming = std::move(mIncomingControllers);
        mIncomingControllers.clear();
        for (const Ptr<PlaybackController>& controller : incoming)
            EndNow(*controller);
        return;
    }
    if (style != kStyleLinear && style != kStyleEased)
        return;
    // The current idle joins the incoming ones so that one loop fades them all. Walking a local
    // list lets OnFadeOutFinished change the outgoing one meanwhile.
    if (mpCurrentController)
        mIncomingControllers.push_back(std::move(mpCurrentController));
    mpCurrentController = nullptr;
    std::vector<Ptr<PlaybackController>> leaving = std::move(mIncomingControllers);
    mIncomingControllers.clear();
    // Listed and heard before the fade starts: a fade with nothing to take
    // away ends at once.
    for (const Ptr<PlaybackController>& controller : leaving) {
        mOutgoingControllers.push_back(controller);
        controller->AddFadeCallback(&mFadeOutHandler);
        controller->FadeOut(time, FadeCurve(style));
        // Nothing to take away: it stopped at once, untold.
        if (!controller->IsFading())
            OnFadeOutFinished(controller.Get());
    }
}

void IdleInstance::OnFadeOutFinished(PlaybackController* controller) {
    if (!controller)
        return;
    // Comes before the erase, which may drop the last reference. A second call for the same
    // controller, which Stop can make after the callback, finds nothing to erase.
    Release(*controller);
    const auto found = std::find(mOutgoingControllers.begin(), mOutgoingControllers.end(), controller);
    if (found != mOutgoingControllers.end())
        mOutgoingControllers.erase(found);
}

// Unlike a Stop with no time, this takes the outgoing idles too. All are moved out first, so
// IsActive is already false while they end.
void IdleInstance::StopAllNow() {
    std::vector<Ptr<PlaybackController>> all;
    if (mpCurrentController)
        all.push_back(std::move(mpCurrentController));
    mpCurrentController = nullptr;
    for (std::vector<Ptr<PlaybackController>>* list : {&mOutgoingControllers, &mIncomingControllers}) {
        for (Ptr<PlaybackController>& controller : *list)
            all.push_back(std::move(controller));
        list->clear();
    }
    for (const Ptr<PlaybackController>& controller : all)
        EndNow(*controller);
}
