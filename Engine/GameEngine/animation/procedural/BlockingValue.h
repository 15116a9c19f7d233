#pragma once

// A blocking value stands in a chore agent's "absoluteNode" mixer in place
// of a chore resource's own node value when the resource carries blocking
// for the agent. It computes the resource's value, then puts the additive
// part of the blocking transform in front of it, so that the agent's node
// lands where the blocking says, but only while the agent is still
// attached where the blocking's attachment value expects it.
//
// The blocking transform and the attachment value are evaluated for the
// blocking controller (the contribution controller's parent, or the
// contribution controller itself when it has none) at that controller's
// time, never at the time the mixer passes. None of the three values is
// owned. Once the contribution controller stops, the value forgets the
// resource's value and the blocking transform and computes nothing. It is
// not a mixer. Main thread only.

#include "GameEngine/animation/values/AnimationValue.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/meta/TypeName.h"
#include "GameEngine/playback/PlaybackController.h"

class Agent;
class Node;
class String;

class BlockingValue final : public AnimationValueInterfaceBase, private PlaybackStopCallback {
public:
    BlockingValue() = default;
    // The name, flags, values, blocking controller and agent; the copy hears
    // no controller's stop.
    BlockingValue(const BlockingValue& source);
    BlockingValue& operator=(const BlockingValue&) = delete;
    ~BlockingValue() override;

    // Wraps `inner` for the agent of that name (none: no attachment test)
    // under `controller`, whose stop ends the blocking. The name and the
    // flags (but for ownership and sorting) come from `inner`.
    void Init(const String& agentName, AnimationValueInterfaceBase* inner,
              AnimationValueInterfaceBase* blockingTransform, AnimationValueInterfaceBase* attachment,
              Ptr<PlaybackController> controller);

    MetaClassDescription* GetValueType() const override;
    // `out` as the inner value makes it, then the blocking transform's
    // additive part composed in front of its value. A missing, disabled or
    // empty blocking transform, or an attachment that does not match, leaves
    // the inner result.
    void ComputeValue(void* out, PlaybackController* controller, float time, const float* contribution) override;
    MetaClassDescription* GetMetaClassDescription() const override;
    void* GetObjectPointer() override { return this; }

    // The contribution controller stopped.
    void OnControllerStopped(PlaybackController* controller);

    AnimationValueInterfaceBase* GetInnerValue() const { return mpInnerValue; }
    AnimationValueInterfaceBase* GetBlockingTransform() const { return mpBlockingTransform; }
    PlaybackController* GetBlockingController() const { return mpBlockingController.Get(); }

private:
    void OnPlaybackStopped(PlaybackController* controller) override { OnControllerStopped(controller); }
    // Leaves the stop list of the controller it listens to.
    void StopListening();

    AnimationValueInterfaceBase* mpInnerValue = nullptr;
    AnimationValueInterfaceBase* mpBlockingTransform = nullptr;
    AnimationValueInterfaceBase* mpAttachmentValue = nullptr;
    Ptr<PlaybackController> mpBlockingController;
    WeakPtr<Agent> mpAgent;
    // The contribution controller while the value is on its stop list.
    Ptr<PlaybackController> mpStopSource;
};

// Where a node hangs: walking up from `node`, the first node whose local
// transform is not the identity (rotation exactly (0,0,0,1), squared
// offset below 1e-8) gives its name continued over its agent's name (the
// name alone for a node without agent). The empty Symbol past the top or
// for no node.
Symbol GetAttachmentSymbol(Node* node);

ENGINE_CLASS_TYPE_NAME(BlockingValue);

// "Baseclass_AnimationValueInterfaceBase"; New, Delete, construct, copy and
// the cast to the concrete object.
template <>
struct MetaClassBuilder<BlockingValue> : AnimatedValueMetaClassBuilder<BlockingValue> {};
