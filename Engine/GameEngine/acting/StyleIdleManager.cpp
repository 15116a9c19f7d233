/*
 * Starts looping idles for agents, from an animation or a chore, and runs the hand-over between
 * successive idles of a slot. PlayIdle gets a controller from StartIdle and gives it to SetIdle,
 * which moves the predecessor to the slot's fading list and links it in the FadeData of the
 * newcomer. Once the newcomer is in, OnIdleFadeDone fades the predecessor out; OnIdleStopped then
 * removes a stopped controller from the slot's records. The manager registers itself as a callback
 * on the idles it holds, so Release has to run before it goes away.
 */
#include "GameEngine/acting/Style.h"

#include "GameEngine/chores/AnimOrChore.h"
#include "GameEngine/chores/AnimationManager.h"
#include "GameEngine/chores/Chore.h"
#include "GameEngine/core/SaturatingInt.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/WalkAnimator.h"

#include <algorithm>

namespace {

// The outgoing idle leaves within one frame once its successor is in.
constexpr float kHandOverFade = 0.01f;

using FadeData = Style::StyleIdleManager::FadeData;

// The record sits on the controller itself, which is how a callback given only the controller
// finds its slot and predecessor.
FadeData* FindFadeData(PlaybackController& idle) { return idle.GetObjData().GetObjData<FadeData>(); }

void Forget(std::vector<Ptr<PlaybackController>>& idles, const PlaybackController* idle) {
    const auto found = std::find(idles.begin(), idles.end(), idle);
    if (found != idles.end())
        idles.erase(found);
}

} // namespace

Map<String, String> Style::DefaultAgentRemap(const String& agentName) {
    Map<String, String> remap;
    for (const char* name : {"default", "Default", "DEFAULT"})
        remap[String(name)] = agentName;
    return remap;
}

Ptr<PlaybackController> Style::StartIdle(const AnimOrChore& idle, const IdleStart& start) {
    Ptr<PlaybackController> controller;
    if (Animation* const animation = idle.mhAnim.Get()) {
        controller = PlaybackController::Create();
        if (!controller)
            return nullptr;
        // SetIdle divides by this length when it matches the phase of the next idle.
        controller->SetLength(animation->mLength);
        controller->SetPriority(start.mPriority);
        if (start.mpAgent)
            if (AnimationManager* const animations = AnimationManager::GetOrCreate(*start.mpAgent))
                animations->ApplyAnimation(controller, animation, AnimationManager::kPartsAll);
        controller->SetName(idle.mhAnim.GetObjectResourceAddress().GetResourceName());
    } else if (idle.mhChore.Get()) {
        controller = PlaybackController::Create();
        if (!controller)
            return nullptr;
        Chore::InstanceParams params;
        params.mPriority = start.mPriority;
        params.mpAgentRemap = &start.mRemap;
        params.mpController = controller.Get();
        params.mbBindMissingAgents = start.mbBindMissingAgents;
        // A controller with nothing on it would hold the slot and play nothing.
        if (!Chore::CreateInstance(idle.mhChore, params)) {
            controller->Kill();
            return nullptr;
        }
    } else {
        return nullptr;
    }
    controller->Play();
    controller->FadeIn(start.mFadeTime, start.mFadeCurve);
    controller->SetLooping(true);
    return controller;
}

Ptr<PlaybackController> Style::PlayIdle(const AnimOrChore& idle, int32_t priority, const String& agentName,
                                        float fadeTime, int32_t fadeCurve, Symbol slot, bool bPhaseSync,
                                        StyleIdleManager& manager) {
    // The running idle is left alone, so a null result means either that it already plays or that
    // nothing could be started.
    if (manager.GetIdleName(slot) == idle.GetName())
        return nullptr;
    const Ptr<Agent> agent = Agent::FindAgent(Symbol(agentName));
    IdleStart start{agent.Get(), priority, fadeTime, fadeCurve, {}, true};
    if (agent) {
        // Called for its effect: StartIdle makes the agent's animation manager only on its
        // animation path, not for a chore.
        AnimationManager::GetOrCreate(*agent);
        const Node* const node = agent->GetNode();
        const WalkAnimator* const walker = node ? node->GetObjData<WalkAnimator>() : nullptr;
        start.mRemap = walker ? walker->GetIdleAgentRemap() : DefaultAgentRemap(agent->GetName());
    }
    const Ptr<PlaybackController> controller = StartIdle(idle, start);
    // Runs for a null controller too, so an idle that fails to start still fades the old one out
    // and empties the slot.
    manager.SetIdle(slot, controller, fadeTime, fadeCurve, bPhaseSync);
    // The name must be written after SetIdle, which replaces any record on the controller with a
    // fresh one.
    if (FadeData* const record = controller ? FindFadeData(*controller) : nullptr)
        record->mIdleName = idle.GetName();
    return controller;
}

Style::StyleIdleManager::~StyleIdleManager() {
    // Gathered first so that the maps are not being walked while controllers stop, and each stays
    // referenced until it is killed.
    std::vector<Ptr<PlaybackController>> held;
    for (auto& [slot, idle] : mActiveIdles)
        if (idle)
            held.push_back(idle);
    for (auto& [slot, fading] : mFadingIdles)
        held.insert(held.end(), fading.begin(), fading.end());
    for (const Ptr<PlaybackController>& idle : held)
        EndNow(*idle);
    mActiveIdles.clear();
    mFadingIdles.clear();
}

void Style::StyleIdleManager::Release(PlaybackController& idle) {
    idle.RemoveFadeCallback(this);
    idle.RemoveStopCallback(this);
}

void Style::StyleIdleManager::EndNow(PlaybackController& idle) {
    // Unregistering comes first, so stopping does not call back into this manager; the caller has
    // to tidy the lists itself.
    Release(idle);
    idle.Stop();
    idle.Kill();
}

void Style::StyleIdleManager::SetIdle(Symbol slot, const Ptr<PlaybackController>& idle, float, int32_t,
                                      bool bPhaseSync) {
    const Ptr<PlaybackController> old = mActiveIdles[slot];
    if (old) {
        // The old idle counts as fading from now on, although it keeps playing until the new one
        // is in.
        mFadingIdles[slot].push_back(old);
        if (bPhaseSync && idle && old->GetLength() > 0.0f)
            idle->SetTimePercent(old->GetSynchronisedTime() / old->GetLength());
    }
    if (idle) {
        MetaClassDescription* const type = GetMetaClassDescription<FadeData>();
        idle->GetObjData().RemoveObjData(Symbol(), type);
        if (auto* const record = static_cast<FadeData*>(type->New())) {
            record->mpPreviousController = old;
            record->mSlotName = slot;
            idle->GetObjData().AddObjData(record, Symbol(), type);
        }
        if (old)
            idle->SetPriority(SaturatingAdd(old->GetPriority(), 1));
        // Removing first keeps each callback registered once if the same controller is set again.
        Release(*idle);
        idle->AddFadeCallback(this);
        idle->AddStopCallback(this);
    } else if (old) {
        // Without a successor no finished fade-in will trigger the fade-out, so it starts here.
        old->FadeOut(kHandOverFade, PlaybackController::kFadeLinear);
    }
    mActiveIdles[slot] = idle;
}

Symbol Style::StyleIdleManager::GetIdleName(Symbol slot) {
    PlaybackController* const idle = GetIdle(slot);
    if (!idle)
        return Symbol();
    const FadeData* const record = FindFadeData(*idle);
    return record && !record->mIdleName.IsEmpty() ? record->mIdleName : Symbol(idle->GetName());
}

PlaybackController* Style::StyleIdleManager::GetIdle(Symbol slot) { return mActiveIdles[slot].Get(); }

void Style::StyleIdleManager::ClearSlot(Symbol slot) {
    if (const Ptr<PlaybackController> idle = GetIdle(slot)) {
        // Unlike in EndNow, the callbacks stay registered while it stops, so OnIdleStopped can
        // empty the slot. The local Ptr keeps the controller alive meanwhile.
        idle->Stop();
        idle->Kill();
        Release(*idle);
    }
    // Killing may run callbacks that touch the array: walk a copy.
    const std::vector<Ptr<PlaybackController>> fading = mFadingIdles[slot];
    for (const Ptr<PlaybackController>& idle : fading)
        EndNow(*idle);
    mFadingIdles[slot].clear();
}

void Style::StyleIdleManager::OnIdleFadeDone(PlaybackController* idle) {
    if (!idle)
        return;
    // Serves one fade only; otherwise this idle's own later fade-out could report here again.
    idle->RemoveFadeCallback(this);
    const FadeData* const record = FindFadeData(*idle);
    if (record && record->mpPreviousController)
        record->mpPreviousController->FadeOut(kHandOverFade, PlaybackController::kFadeLinear);
}

void Style::StyleIdleManager::OnIdleStopped(PlaybackController* idle) {
    if (!idle)
        return;
    const auto forgetActive = [this, idle] {
        for (auto& [slot, active] : mActiveIdles)
            if (active == idle) {
                active = nullptr;
                break;
            }
    };
    if (const FadeData* const record = FindFadeData(*idle)) {
        // The record narrows the fading search to one slot; without a record the lists of all
        // slots are searched.
        const Symbol slot = record->mSlotName;
        std::vector<Ptr<PlaybackController>>& fading = mFadingIdles[slot];
        Forget(fading, idle);
        forgetActive();
        const Ptr<PlaybackController>& active = mActiveIdles[slot];
        // With nothing left to outrank, the active idle drops back to the base priority, so the
        // increments from SetIdle do not pile up over many changes.
        if (fading.empty() && active)
            active->SetPriority(kIdlePriority);
    } else {
        for (auto& [slot, fading] : mFadingIdles)
            Forget(fading, idle);
        forgetActive();
    }
    Release(*idle);
}
