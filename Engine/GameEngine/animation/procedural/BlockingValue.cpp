/*
 * Layers a blocking transform on top of an inner Transform value. Init wires up the inner value,
 * the blocking transform and an optional attachment value, and registers for the controller's
 * stop. Each compute lets the inner value write the result, then multiplies in the blocking
 * transform if the agent still hangs from the expected attachment. A stop drops the values and the
 * controller, after which a compute writes nothing until Init runs again.
 */
#include "GameEngine/animation/procedural/BlockingValue.h"

#include "GameEngine/animation/values/AnimationFullWeights.h"
#include "GameEngine/containers/ComputedValue.h"
#include "GameEngine/core/String.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/scene/Agent.h"

namespace {

// Offsets shorter than this (squared) count as none.
constexpr float kIdentityOffsetSquared = 1e-8f;

// The rotation must match exactly; only the offset has a tolerance. A length of 0.00005 (squared
// 2.5e-9) passes, 0.001 (squared 1e-6) does not.
bool IsIdentityLocal(const Transform& local) {
    const Quaternion& r = local.mRot;
    return r.x == 0.0f && r.y == 0.0f && r.z == 0.0f && r.w == 1.0f &&
           local.mTrans.LengthSquared() < kIdentityOffsetSquared;
}

} // namespace

// The copy shares the source's values and controller but registers no stop callback, so a stop
// does not clear it.
BlockingValue::BlockingValue(const BlockingValue& source)
    : AnimationValueInterfaceBase(source), PlaybackStopCallback(), mpInnerValue(source.mpInnerValue),
      mpBlockingTransform(source.mpBlockingTransform), mpAttachmentValue(source.mpAttachmentValue),
      mpBlockingController(source.mpBlockingController), mpAgent(source.mpAgent) {}

BlockingValue::~BlockingValue() { StopListening(); }

void BlockingValue::StopListening() {
    if (mpStopSource)
        mpStopSource->RemoveStopCallback(this);
    // Cleared so that a repeated call, such as the destructor's after a stop, does nothing.
    mpStopSource = nullptr;
}

void BlockingValue::Init(const String& agentName, AnimationValueInterfaceBase* inner,
                         AnimationValueInterfaceBase* blockingTransform, AnimationValueInterfaceBase* attachment,
                         Ptr<PlaybackController> controller) {
    mpInnerValue = inner;
    mpBlockingTransform = blockingTransform;
    mpAttachmentValue = attachment;
    mpAgent = Agent::FindAgent(Symbol(agentName)).Get();
    // A top-level contribution controller keeps its own time.
    PlaybackController* const parent = controller ? controller->GetParent() : nullptr;
    // Only the time comes from the parent; the stop callback below goes on the controller passed
    // in.
    mpBlockingController = parent ? parent : controller.Get();
    // Leaves the previous controller first, so a second Init keeps one registration.
    StopListening();
    if (controller) {
        controller->AddStopCallback(this);
        mpStopSource = controller;
    }
    if (inner) {
        SetName(inner->GetName());
        SetFlags(GetFlags() | (inner->GetFlags() & ~(kFlagRuntime | kFlagMixerNeedsSort)));
    }
}

MetaClassDescription* BlockingValue::GetValueType() const { return ::GetMetaClassDescription<Transform>(); }

MetaClassDescription* BlockingValue::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<BlockingValue>();
}

void BlockingValue::ComputeValue(void* out, PlaybackController* controller, float time, const float* contribution) {
    if (mpInnerValue)
        mpInnerValue->ComputeValue(out, controller, time, contribution);
    // Returning here or on an attachment mismatch leaves the inner value's result as it is.
    if (!mpBlockingTransform || !mpBlockingController || mpBlockingTransform->TestFlags(kFlagInactive) ||
        mpBlockingTransform->IsEmpty())
        return;
    const float blockingTime = mpBlockingController->GetSynchronisedTime();
    const float* const full = AnimationFullWeights::Get();
    ComputedValue<Transform> blocking{};
    mpBlockingTransform->ComputeValue(&blocking, mpBlockingController.Get(), blockingTime, full);

    if (Agent* const agent = mpAgent.Get(); agent && mpAttachmentValue) {
        Node* const node = agent->GetNode();
        // The walk starts above the agent's own node, so its local transform plays no part;
        // without a node the symbol is empty.
        const Symbol attachment = node ? GetAttachmentSymbol(node->GetParent()) : Symbol();
        ComputedValue<Symbol> expected{};
        mpAttachmentValue->ComputeValue(&expected, nullptr, blockingTime, full);
        if (expected.mValue != attachment)
            return;
    }
    auto& result = *static_cast<ComputedValue<Transform>*>(out);
    // The blocking's additive half goes on the left; transform products depend on order. The
    // result's own additive half is not touched.
    result.mValue = blocking.mAdditiveValue * result.mValue;
}

void BlockingValue::OnControllerStopped(PlaybackController*) {
    mpInnerValue = nullptr;
    mpBlockingTransform = nullptr;
    mpBlockingController = nullptr;
    StopListening();
}

Symbol GetAttachmentSymbol(Node* node) {
    // Nothing changes the chain during the walk, so it takes no counts (a
    // pooled node nobody counted yet would die with a count taken and
    // dropped).
    for (Node* at = node; at; at = at->GetParent()) {
        // Nodes that add no transform are passed over, so the first one that moves its children
        // names the attachment.
        if (IsIdentityLocal(at->GetLocalTransform()))
            continue;
        const Agent* const agent = at->GetAgent();
        return agent ? Symbol::Concat(at->GetName(), agent->GetName().c_str()) : at->GetName();
    }
    return Symbol();
}
