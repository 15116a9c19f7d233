#include "GameEngine/scene/WalkAnimator.h"

#include "GameEngine/render/core/Node.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/playback/PlaybackController.h"

namespace {

uint32_t gGlobalFlags = 0;
int32_t gIdlePriority = WalkAnimator::kDefaultIdlePriority;
int32_t gForwardPriority = WalkAnimator::kDefaultForwardPriority;

void AdjustControllerRefCount(PlaybackController* controller, int32_t delta) {
    if (controller)
        PtrModifyRefCount(controller, delta);
}

void Replace(PlaybackController*& held, PlaybackController* controller) {
    AdjustControllerRefCount(controller, 1);
    AdjustControllerRefCount(held, -1);
    held = controller;
}

} // namespace

WalkAnimator::~WalkAnimator() {
    SetIdleController(nullptr);
    SetForwardController(nullptr);
}

void WalkAnimator::UpdateAll(float frameTime) {
    (void)frameTime;
}

WalkAnimator* WalkAnimator::Find(Agent* agent) {
    Node* const node = agent ? agent->GetNode() : nullptr;
    return node ? node->GetObjData<WalkAnimator>() : nullptr;
}

WalkAnimator* WalkAnimator::AttachToAgent(Agent* agent) {
    if (WalkAnimator* existing = Find(agent))
        return existing;
    Node* const node = agent ? agent->GetNode() : nullptr;
    if (!node)
        return nullptr;
    MetaClassDescription* const type = GetMetaClassDescription<WalkAnimator>();
    auto* const animator = static_cast<WalkAnimator*>(type->New());
    if (animator)
        node->AddObjData(animator, Symbol(), type);
    return animator;
}

uint32_t WalkAnimator::GetGlobalFlags() { return gGlobalFlags; }
void WalkAnimator::SetGlobalFlags(uint32_t flags) { gGlobalFlags = flags; }
int32_t WalkAnimator::GetIdlePriority() { return gIdlePriority; }
int32_t WalkAnimator::GetForwardPriority() { return gForwardPriority; }

void WalkAnimator::SetPriorities(int32_t idle, int32_t forward) {
    gIdlePriority = idle;
    gForwardPriority = forward;
}

void WalkAnimator::ResetGlobals() {
    gGlobalFlags = 0;
    SetPriorities(kDefaultIdlePriority, kDefaultForwardPriority);
}

void WalkAnimator::SetIdleController(PlaybackController* controller) { Replace(mpIdleController, controller); }

void WalkAnimator::SetForwardController(PlaybackController* controller) { Replace(mpForwardController, controller); }
