/*
 * Plays looping idles on agents in numbered slots. Each accepted request appends a status to the
 * list filed under its slot and agent name, linked to the latest one there; it fades in over that
 * one and stops it once fully blended in. AdvanceAll moves the controllers and then the states,
 * while end callbacks tell a status that the one before it is gone. Ending only marks and counts a
 * status; deletion happens in DeleteStatuses, so pointers reached during callbacks stay valid.
 * Statuses must be unlinked from each other and from their controllers before they go, which
 * Detach does.
 */
#include "GameEngine/acting/PaletteClassStatus.h"

#include "GameEngine/acting/ActingPaletteGroup.h"
#include "GameEngine/acting/ActorAgentService.h"
#include "GameEngine/acting/AgentMap.h"
#include "GameEngine/acting/Style.h"
#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/animation/values/AnimationInstancing.h"
#include "GameEngine/chores/AnimationManager.h"
#include "GameEngine/chores/Chore.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/core/BlockPool.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/SaturatingInt.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/WalkAnimator.h"
#include "GameEngine/services/EnginePreferences.h"

#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace {

using Status = ActingPaletteClass::PaletteClassStatus;
using StatusList = std::vector<std::unique_ptr<Status>>;
using SlotRegistry = std::map<String, StatusList, String::LessThan>;

constexpr size_t kSlotCount = size_t(Status::kLastSlot - Status::kFirstSlot + 1);
constexpr float kTolerance = 0.000001f;

// One registry per slot, 1 to 4. An agent's entry stays once made.
std::array<SlotRegistry, kSlotCount>& SlotStatuses() {
    static std::array<SlotRegistry, kSlotCount> registries;
    return registries;
}

// Null for a slot out of range, which the public setters use as their validity test. Slots count
// from kFirstSlot, so that slot has index 0.
SlotRegistry* FindRegistry(int32_t slot) {
    if (slot < Status::kFirstSlot || slot > Status::kLastSlot)
        return nullptr;
    return &SlotStatuses()[size_t(slot - Status::kFirstSlot)];
}

bool IsNear(float value, float target) { return std::fabs(value - target) <= kTolerance; }

// A float preference other than -1; absent otherwise.
bool GetTimeOverride(const char* key, float& out) {
    // The output is written only on success, so a caller can load its default first and ignore the
    // result.
    PropertySet* const preferences = GetPreferences();
    float value = 0.0f;
    if (!preferences || !preferences->GetKeyValue<float>(Symbol(key), value) || value == -1.0f)
        return false;
    out = value;
    return true;
}

bool FixesAdditivePopIn() {
    bool bFix = false;
    if (PropertySet* const preferences = GetPreferences())
        preferences->GetKeyValue<bool>(Symbol("Fix Pop In Additive Idle Transitions"), bFix);
    return bFix;
}

// The latest idle of a slot asked to play nothing fades out.
void FadeOutEmptiedSlot(Status& latest) {
    // kGroupTime is a marker rather than a duration here: Stop swaps it for the transition time of
    // the status's group. A preference override replaces the marker and is used as it is.
    float outTime = Status::kGroupTime;
    GetTimeOverride("Style Idle Transition Out Time Override", outTime);
    latest.Stop(outTime);
}

Agent* FindAgentNamed(const String& name) {
    if (name.empty())
        return nullptr;
    return Agent::FindAgent(Symbol(name)).Get();
}

// Style idles turn off for the agent, unless scripts keep the switch.
void TurnStyleIdlesOff(PropertySet& properties) { Style::SetStyleIdlesOn(properties, false); }

void ClearStyleKeys(Agent& agent) {
    static const char* const kKeys[] = {"Style Idle",  "Style Guide",  "Style Idle2", "Style Guide2",
                                        "Style Idle3", "Style Guide3", "Style Idle4", "Style Guide4",
                                        "Style Idle5", "Style Guide5"};
    PropertySet* const properties = agent.GetAgentProperties();
    if (!properties)
        return;
    // The switch goes off before the keys are emptied.
    TurnStyleIdlesOff(*properties);
    for (const char* key : kKeys)
        properties->SetKeyValue<String>(Symbol(key), String());
}

// How many statuses in the registries have ended since the last walk
// counted them: the frame's clean-up walks the registries only when some have.
int32_t gEndedStatuses = 0;

// Takes out of the registries every status the test picks, then deletes
// them: a status's end callbacks reach other statuses, never the arrays.
template <class Picks>
void DeleteStatuses(const Picks& picks) {
    // Picked statuses are moved here first and destroyed after the walk, because their destructors
    // run callbacks into other statuses while the lists would still be changing.
    StatusList doomed;
    int32_t ended = 0;
    for (SlotRegistry& registry : SlotStatuses()) {
        for (auto& [name, statuses] : registry) {
            for (auto it = statuses.begin(); it != statuses.end();) {
                // Null entries are dropped along with the picked ones.
                if (*it && !picks(**it)) {
                    // Ended statuses that the test leaves in place are counted again, so a later
                    // sweep still finds them.
                    ended += (*it)->GetState() == Status::eStateEnded;
                    ++it;
                    continue;
                }
                if (*it)
                    doomed.push_back(std::move(*it));
                it = statuses.erase(it);
            }
        }
    }
    // Set before the deletions, so that endings they cause still count. A status deleted while
    // running counts itself too: after three such deletions the count is 3 with nothing left to
    // sweep, and the next sweep walks once and resets it to 0.
    gEndedStatuses = ended;
    doomed.clear();
}

} // namespace

// ---- The slots ----------------------------------------------------------------------------

Status* Status::FindSlotStatus(int32_t slot, const String& agentName) {
    // The newest status is the last in the list. It may already have ended and be waiting for the
    // sweep, so callers check its state.
    SlotRegistry* const registry = FindRegistry(slot);
    if (!registry)
        return nullptr;
    const auto found = registry->find(agentName);
    if (found == registry->end() || found->second.empty())
        return nullptr;
    return found->second.back().get();
}

namespace {

// Blocks of whole cache lines: a status's list links, type and state share
// its first line.
constexpr int32_t kStatusBlockSize = int32_t((sizeof(Status) + 63) / 64 * 64);

// The pool is never deleted, so it outlasts the static registries and can still take back blocks
// freed at exit. The block size rounds up to 64: an object of 200 bytes would get 256.
BlockPool& StatusPool() {
    static BlockPool* const pool =
        new BlockPool(false, "PaletteClassStatus", kStatusBlockSize, 256, 256, eActingAlloc);
    return *pool;
}

} // namespace

void* Status::operator new(size_t size) noexcept {
    // Being noexcept, a null result makes the new expression yield null without running the
    // constructor; Append relies on that.
    return AllocPoolOrHeapBlock(&StatusPool(), size, "PaletteClassStatus", eActingAlloc);
}

void Status::operator delete(void* block) noexcept { FreePoolOrHeapBlock(&StatusPool(), block); }

// The slot must be valid, since the registry is used without a test. The caller still has to fill
// in the mode and the idle and then call Begin.
Status* Status::Append(int32_t slot, const String& agentName, Status* latest, int32_t ownerDialogID, bool bRefresh) {
    // Periodic objects come from the engine heap, which answers null when
    // exhausted.
    std::unique_ptr<Status> made(new Status(bRefresh));
    if (!made)
        return nullptr;
    StatusList& statuses = (*FindRegistry(slot))[agentName];
    statuses.push_back(std::move(made));
    Status* const status = statuses.back().get();
    status->mAgentName = agentName;
    // Only a status that has not ended is linked; an ended one may be deleted by the next sweep
    // and has no idle left to blend from.
    if (latest && latest->mState != eStateEnded)
        status->mpPrevious = latest;
    status->mOwnerDialogID = ownerDialogID;
    status->mState = eStatePending;
    return status;
}

// The priority must be settled before Update, because Update runs Start, which hands it to the new
// controller. Normally the new idle goes one above the one it replaces, without overflowing at the
// integer limit. With the preference on, slots other than 1 start at the base priority instead,
// and slot 2 pushes the old idle down.
void Status::Begin(int32_t slot) {
    const bool bFix = FixesAdditivePopIn();
    mPriority = mpPrevious && (slot == 1 || !bFix) ? SaturatingAdd(mpPrevious->mPriority, 1) : kBasePriority;
    Update();
    // The link is tested again because Start may have ended the previous status, whose callback
    // clears it.
    if (mpPrevious && slot == 2 && bFix)
        mpPrevious->SetPriority(kLoweredPriority);
}

// True means the slot was changed or asked to empty, even if it held nothing. False means a bad
// slot, an unknown group, no memory, or a class and group that are already playing.
bool Status::SetPaletteClass(int32_t slot, const String& agentName, const Handle<StyleGuide>& hStyleGuide,
                             ActingPaletteClass* paletteClass, bool bRefresh, int32_t groupID, int32_t ownerDialogID) {
    if (!FindRegistry(slot))
        return false;
    Status* const latest = FindSlotStatus(slot, agentName);
    if (!paletteClass) {
        if (latest)
            FadeOutEmptiedSlot(*latest);
        return true;
    }
    const ActingPaletteGroup* const group = groupID == UID::InvalidID ? paletteClass->GetDefaultPaletteGroup()
                                                                       : paletteClass->FindPaletteGroup(groupID);
    if (!group)
        return false;
    // The default group's real id replaces InvalidID, so asking for the default and asking for
    // that group by id compare as equal below.
    groupID = group->miUniqueID;
    // An ended status cannot match here, as Detach has cleared its class.
    if (latest && latest->mMode == eModePaletteClass && latest->mpPaletteClass == paletteClass &&
        latest->mGroupID == groupID) {
        if (latest->mState != eStateFadingOut && latest->mState != eStateEnded)
            return false;
        // Start returns at once in any state but pending, so the state is reset first. The status
        // is then running again when the new one links to it.
        latest->mState = eStatePending;
        latest->Start();
    }
    Status* const status = Append(slot, agentName, latest, ownerDialogID, bRefresh);
    if (!status)
        return false;
    status->mpPaletteClass = paletteClass;
    status->mGroupID = groupID;
    status->mhStyleGuide = hStyleGuide;
    status->mIdle.Clear();
    status->mMode = eModePaletteClass;
    status->Begin(slot);
    return true;
}

bool Status::SetDirectIdle(int32_t slot, const String& agentName, const AnimOrChore& idle, bool bRefresh,
                           int32_t ownerDialogID) {
    // An idle without a name empties the slot. Unlike the class case, an ended direct idle keeps
    // its mode and resource, so the state tests below are what let the same idle be played again.
    if (!FindRegistry(slot))
        return false;
    Status* const latest = FindSlotStatus(slot, agentName);
    const bool bNamesIdle = idle.GetName() != Symbol();
    // The same resource asked again while it is the slot's latest direct idle.
    if (bNamesIdle && latest && latest->mMode == eModeDirectIdle && latest->mIdle.GetName() != Symbol() &&
        latest->mState != eStateFadingOut && latest->mState != eStateEnded &&
        latest->mIdle.GetResourceAddress() == idle.GetResourceAddress())
        return false;
    if (!bNamesIdle) {
        if (latest)
            FadeOutEmptiedSlot(*latest);
        return true;
    }
    Status* const status = Append(slot, agentName, latest, ownerDialogID, bRefresh);
    if (!status)
        return false;
    status->mpPaletteClass = nullptr;
    status->mGroupID = UID::InvalidID;
    status->mIdle = idle;
    status->mMode = eModeDirectIdle;
    status->Begin(slot);
    return true;
}

// Matching statuses end at once instead of waiting for their fade: Stop starts the fade,
// StopPrevious does the same for the idle below, and End then lets go of the controller. Nothing
// is erased during the walk; the sweep at the end does that.
void Status::StopStatusesOfDialog(int32_t dialogID) {
    std::vector<String> agents;
    for (SlotRegistry& registry : SlotStatuses()) {
        for (auto& [name, statuses] : registry) {
            bool bMatched = false;
            for (const std::unique_ptr<Status>& status : statuses) {
                if (!status || status->mOwnerDialogID != dialogID)
                    continue;
                bMatched = true;
                status->Stop(kGroupTime);
                status->StopPrevious();
                status->End();
            }
            // Names are collected and the keys cleared after the walk, so nothing set off by a
            // property change can alter the lists being walked. An agent matched in two slots is
            // listed twice, which only repeats the same writes.
            if (bMatched)
                agents.push_back(name);
        }
    }
    for (const String& name : agents) {
        // Statuses are filed under agent names; an actor's name maps first.
        Agent* agent = FindAgentNamed(TranslateActorToAgent(name));
        if (!agent)
            agent = FindAgentNamed(name);
        if (agent)
            ClearStyleKeys(*agent);
    }
    RemoveEndedStatuses();
}

// Running statuses go too; their destructors stop the idles.
void Status::DestroyAll() {
    DeleteStatuses([](const Status&) { return true; });
}

void Status::RemoveEndedStatuses() {
    if (gEndedStatuses == 0)
        return;
    DeleteStatuses([](const Status& status) { return status.mState == eStateEnded; });
}

// Meant for a real class: null would pick every direct idle and every ended status, since those
// hold no class.
void Status::DeleteStatusesOfClass(const ActingPaletteClass* paletteClass) {
    DeleteStatuses([paletteClass](const Status& status) { return status.mpPaletteClass == paletteClass; });
}

void Status::AdvanceAll(float step) {
    for (SlotRegistry& registry : SlotStatuses()) {
        for (auto& [name, statuses] : registry) {
            // Indexing with the size read anew each time stays valid if a callback appends to this
            // list.
            for (size_t i = 0; i < statuses.size(); ++i) {
                Status* const status = statuses[i].get();
                if (!status)
                    continue;
                // The controller advances first, so that Update judges the contribution of this
                // step. Its stop callback may detach the status here, after which Update finds it
                // ended and does nothing.
                if (status->mpController)
                    status->mpController->Advance(step, step);
                status->Update();
            }
        }
    }
}

// An animation wins over a chore when both load. The result is empty when neither does, when no
// controller can be made, or when the chore cannot be instanced. The fade starts right after Play,
// and both kinds loop until stopped.
Ptr<PlaybackController> Status::PlayIdleOnAgent(int32_t priority, const HandleBase& hHeld, const AnimOrChore& idle,
                                                 const String& agentName, float fadeInTime, int32_t curve) {
    Agent* const agent = FindAgentNamed(agentName);
    const auto makeController = [&hHeld]() {
        Ptr<PlaybackController> controller = PlaybackController::Create();
        if (controller)
            if (HandleObjectInfo* const held = hHeld.GetHandleObjectInfo())
                HoldPlayedResource(*controller, *held);
        return controller;
    };

    if (Animation* const animation = idle.mhAnim.Get()) {
        // Without an agent the animation's controller is still made and played, but is applied to
        // nothing.
        AnimationManager* const manager = agent ? AnimationManager::GetOrCreate(*agent) : nullptr;
        Ptr<PlaybackController> controller = makeController();
        if (!controller)
            return controller;
        controller->SetLength(animation->mLength);
        controller->SetPriority(priority);
        if (manager)
            manager->ApplyAnimation(controller, animation, AnimationManager::kPartsAll);
        controller->SetName(animation->mName);
        controller->Play();
        controller->FadeIn(fadeInTime, curve);
        controller->SetLooping(true);
        return controller;
    }

    if (idle.mhChore.Get()) {
        Map<String, String> remap;
        if (agent) {
            // A walking agent brings its own remapping; otherwise three spellings of the default
            // name lead to this agent.
            if (const WalkAnimator* const walker = WalkAnimator::Find(agent)) {
                remap = walker->GetIdleAgentRemap();
            } else {
                for (const char* name : {"default", "Default", "DEFAULT"})
                    remap[String(name)] = agent->GetName();
            }
        }
        Ptr<PlaybackController> controller = makeController();
        if (!controller)
            return controller;
        Chore::InstanceParams params;
        params.mPriority = priority;
        params.mpController = controller.Get();
        params.mpAgentRemap = &remap;
        params.mbBindMissingAgents = true;
        // The instance must not start itself, because Play and the fade-in follow below on the
        // same controller.
        params.mbPlayItself = false;
        if (!Chore::CreateInstance(idle.mhChore, params))
            return Ptr<PlaybackController>();
        controller->Play();
        controller->FadeIn(fadeInTime, curve);
        controller->SetLooping(true);
        return controller;
    }
    return Ptr<PlaybackController>();
}

// ---- One status ---------------------------------------------------------------------------

Status::~PaletteClassStatus() {
    // Tells a status still linked to this one to forget it. This also covers a status whose
    // controller stopped by itself, since that path detaches without calling the end callbacks.
    Status* self = this;
    mEndCallbacks.Call(&self, nullptr);
    // Deleted while its idle plays (a class or every status going): nobody
    // could stop the looping idle any more.
    if (PlaybackController* const controller = mpController.Get()) {
        // The callback comes off before the stop, so that stopping does not re-enter Detach during
        // destruction.
        controller->RemoveStopCallback(this);
        controller->Stop();
        controller->StopAndFinish();
    }
    Detach();
}

// Null for direct idles and ended statuses. The id is looked up on each call, so a group no longer
// in its class gives null, not a stale pointer.
ActingPaletteGroup* Status::GetGroup() const {
    return mpPaletteClass ? mpPaletteClass->FindPaletteGroup(mGroupID) : nullptr;
}

void Status::SetPriority(int32_t priority) {
    // Stored even without a controller, so a later Start picks it up.
    mPriority = priority;
    if (mpController)
        mpController->SetPriority(priority);
}

void Status::ReleaseController() {
    if (!mpController)
        return;
    // The controller may live on elsewhere, so it must stop calling this status before the
    // reference is dropped.
    mpController->RemoveStopCallback(this);
    mpController = nullptr;
}

void Status::Start() {
    if (mState != eStatePending)
        return;
    const ActingPaletteGroup* const group = GetGroup();
    float time = 0.0f;
    // The override counts only for the first idle; with a previous status the time comes from the
    // two groups, either of which may be null.
    if (mpPrevious || !GetTimeOverride("Style Idle Transition In Time Override", time))
        time = ActingPaletteGroup::GetTransitionTimeBetween(mpPrevious ? mpPrevious->GetGroup() : nullptr, group);
    if (mpPaletteClass && mpPaletteClass->mInstantChange)
        time = 0.0f;
    if (mpPrevious) {
        auto* const binding = CreateMethodCallback(this, this, &Status::OnPreviousEnded);
        if (binding) {
            // Removing before adding keeps a single binding when a status is started a second
            // time.
            mpPrevious->mEndCallbacks.Remove(binding);
            mpPrevious->mEndCallbacks.Add(binding);
        }
    }
    // Shorter times are raised to the minimum, so with a minimum above 0 even an instant change
    // fades in.
    if (kMinTransitionTime - time >= 0.0f)
        time = kMinTransitionTime;
    ReleaseController();
    const int32_t curve = group && group->mIdleTransitionKind.mVal == ActingPaletteGroup::EnumIdleTransition::eEaseInOut
                              ? PlaybackController::kFadeEased
                              : PlaybackController::kFadeLinear;
    // The status's own idle is used when it has a name. A class status has cleared its own, so it
    // takes the group's.
    const AnimOrChore& idle = mIdle.GetName() != Symbol() || !group ? mIdle : group->mIdle;
    mpController = PlayIdleOnAgent(mPriority, mhStyleGuide, idle, mAgentName, time, curve);

    PlaybackController* const previousController = mpPrevious ? mpPrevious->mpController.Get() : nullptr;
    if (mpController) {
        mpController->AddStopCallback(this);
        // Copies the old idle's time in seconds; the phase set further down replaces it when the
        // old idle has a length. At 1.5 of 3 seconds the ratio is 0.5, so a 4-second idle would
        // start halfway.
        if (previousController)
            mpController->SetTime(previousController->GetSynchronisedTime());
        mState = eStateFadingIn;
    }
    // Written even when no idle could be played. Without a group the talking idle is emptied,
    // while the mumble animation keeps its old value unless a new one loads.
    if (Agent* const agent = FindAgentNamed(mAgentName)) {
        if (PropertySet* const properties = agent->GetAgentProperties()) {
            properties->SetKeyValue<AnimOrChore>(Symbol("Talking Idle"), group ? group->mTalkingIdle : AnimOrChore());
            if (group && group->mMumbleMouth.EnsureLoaded())
                properties->SetKeyValue<AnimOrChore>(Symbol("Mumble Mouth Animation"), group->mMumbleMouth);
        }
    }
    // The new idle starts in the phase of the old one.
    if (mpController && previousController && previousController->GetLength() > 0.0f)
        mpController->SetTimePercent(previousController->GetSynchronisedTime() / previousController->GetLength());
    // With no controller there is no fade to wait for, so the previous idle is stopped now.
    if (mState != eStateFadingIn)
        StopPrevious();
}

// The old idle keeps playing at full strength until the new one's contribution reaches 1 within
// the tolerance; 0.9999995 is enough. Established and ended statuses need no work per step.
void Status::Update() {
    switch (mState) {
    case eStatePending:
        Start();
        break;
    case eStateFadingIn:
        if (mpController && IsNear(mpController->GetEffectiveContribution(), 1.0f))
            StopPrevious();
        break;
    case eStateFadingOut:
        if (mpController && IsNear(mpController->GetEffectiveContribution(), 0.0f)) {
            StopPrevious();
            End();
        }
        break;
    default:
        break;
    }
}

// Only a status fading in or established can fade out. One that is pending, already fading out or
// without a controller ends at once.
void Status::Stop(float fadeTime) {
    if (mpController && (mState == eStateFadingIn || mState == eStateEstablished)) {
        if (IsNear(fadeTime, kGroupTime))
            fadeTime = ActingPaletteGroup::GetTransitionTimeBetween(GetGroup(), nullptr);
        // An idle not yet faded in has nothing to fade out: its controller
        // would stop at once and take the status with it, leaving the idle
        // it replaces playing under no one. It ends here instead, with the
        // idle before it, as a status stopped without a fade does.
        if (fadeTime > 0.0f && mpController->GetEffectiveContribution() > 0.0f) {
            mpController->FadeOut(fadeTime, PlaybackController::kFadeLinear);
            mState = eStateFadingOut;
            return;
        }
        // The local reference keeps the controller alive until both stop calls are done.
        const Ptr<PlaybackController> controller = mpController;
        controller->RemoveStopCallback(this);
        controller->Stop();
        controller->StopAndFinish();
    }
    Finish();
}

// Marks the status established even when there is nothing before it, so a caller that is ending
// the status must call End afterwards. If the previous one cannot fade it finishes at once,
// stopping its own predecessor in turn, and its callback clears the link.
void Status::StopPrevious() {
    if (mpPrevious)
        mpPrevious->Stop(kPreviousFadeTime);
    mState = eStateEstablished;
}

void Status::End() {
    Status* self = this;
    // The callbacks run while the status is still intact; Detach then marks it ended.
    mEndCallbacks.Call(&self, nullptr);
    Detach();
}

void Status::Finish() {
    StopPrevious();
    End();
}

void Status::Detach() {
    if (mpPrevious) {
        // The local binding names the same object and method as the one Start added and serves to
        // find it. Left in place, it would let the previous status call this one after its
        // deletion.
        const MethodOptimizedImpl<Status, void(Status*)> binding(this, &Status::OnPreviousEnded);
        mpPrevious->mEndCallbacks.Remove(&binding);
        mpPrevious = nullptr;
    }
    ReleaseController();
    // Counted only on the first ending, as Detach runs again in the destructor.
    if (mState != eStateEnded)
        ++gEndedStatuses;
    mState = eStateEnded;
    mpPaletteClass = nullptr;
}

void Status::OnPreviousEnded(Status* ending) {
    // With the idle below gone, the raised priority is no longer needed; returning to the base
    // keeps it from climbing with every change of idle.
    SetPriority(kBasePriority);
    if (ending) {
        const MethodOptimizedImpl<Status, void(Status*)> binding(this, &Status::OnPreviousEnded);
        ending->mEndCallbacks.Remove(&binding);
    }
    // Only the status currently linked is forgotten.
    if (ending == mpPrevious)
        mpPrevious = nullptr;
}

// The end callbacks are left to the destructor, which the next sweep brings about.
void Status::OnPlaybackStopped(PlaybackController*) { Detach(); }
