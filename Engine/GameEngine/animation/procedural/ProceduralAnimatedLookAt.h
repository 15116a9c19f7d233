#pragma once

// The look-at's animated value: two authored motions, the X and Y axis
// chores (each an animation or a chore), scrubbed by the look-at's weights
// (weight -1 is an axis's start, 0 its middle, +1 its end) under two child
// controllers of the chore resource's controller, and mixed into the
// host's skeleton-pose mix faded like the rotation value. The look-at's
// instance data owns it. Main thread only.

#include "GameEngine/animation/mixing/SkeletonPoseMixer.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/meta/TypeName.h"
#include "GameEngine/playback/PlaybackController.h"

class AnimOrChore;
class ChoreAgentInst;
class Procedural_LookAt;
class Procedural_LookAt_InstanceData;

class Procedural_AnimatedLookAt_Value : public AnimationMixer<SkeletonPose>,
                                        public WeakPointerID,
                                        private PlaybackStopCallback {
public:
    // Sets up both axes of the look-at for the instance data's controller.
    Procedural_AnimatedLookAt_Value(Procedural_LookAt* lookAt, Procedural_LookAt_InstanceData* inst);
    Procedural_AnimatedLookAt_Value(const Procedural_AnimatedLookAt_Value&) = delete;
    Procedural_AnimatedLookAt_Value& operator=(const Procedural_AnimatedLookAt_Value&) = delete;
    // Kills the axis controllers: their contributions leave first.
    ~Procedural_AnimatedLookAt_Value() override;

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    // A child controller of the resource's controller for the axis, or null
    // when the axis names nothing that loads.
    static Ptr<PlaybackController> CreateAxisController(Procedural_LookAt_InstanceData* inst,
                                                        const AnimOrChore& axis);
    // Plays the axis under its controller: a chore's agent instance for the
    // host (its skeleton-pose values join this mixer), or an animation's
    // bone and pose values.
    void SetupAxis(Procedural_LookAt_InstanceData* inst, const AnimOrChore& axis, PlaybackController* controller,
                   bool bX);
    // An axis controller stopped: its contributions leave, the value lets
    // it go.
    void OnAxisControllerEnded(PlaybackController* controller);

    AnimationMixerBase* GetMixer() override { return this; }
    // Scrubs the axes by the look-at's weights, then mixes them with the
    // caller's weights times the fade.
    void ComputeValue(void* out, PlaybackController* controller, float time, const float* contribution) override;
    MetaClassDescription* GetMetaClassDescription() const override;
    void* GetObjectPointer() override { return this; }

    Procedural_LookAt* mpLookAt = nullptr;
    Ptr<PlaybackController> mpXController;
    Ptr<PlaybackController> mpYController;
    ChoreAgentInst* mpXAgentInst = nullptr;
    ChoreAgentInst* mpYAgentInst = nullptr;

private:
    void OnPlaybackStopped(PlaybackController* controller) override { OnAxisControllerEnded(controller); }
};

ENGINE_CLASS_TYPE_NAME(Procedural_AnimatedLookAt_Value);

// "Baseclass_AnimationValueInterfaceBase"; made only by a look-at's start.
template <>
struct MetaClassBuilder<Procedural_AnimatedLookAt_Value> {
    static void Build(MetaClassDescription& description);
    static const MetaObjectOperations* GetObjectOperations();
};
