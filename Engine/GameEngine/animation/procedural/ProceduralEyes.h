#pragma once

// Procedural eyes: an animation ("eyes") without keys whose three values
// turn an agent's eye joint toward the camera's agent of the top scene,
// within a yaw and a pitch range. Every value computes the same rotation,
// anew on each call, for the joint named like the second value, measured
// in the joint's neutral frame (its local rotation set to the identity);
// the first two ramp their weight in with the contribution, the third
// weighs a fixed share of it.
//
// Starting the eyes (operation 3, with an AnimationInstancing record)
// points them at the target's agent and hands the values to the target
// like any animation. The values are bone values of the joint named by the
// preference "Default LookAt Host Node" (looked up with parents) at start;
// without it they stay as they were (unnamed at first) and drive no joint.
//
// The animation's values array owns the three values. A copy has three
// values of its own, like the source's, follows the same agent and has the
// source's limits; the source keeps its values. Main thread only.

#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/core/Quaternion.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/TypeName.h"

class Agent;
class ProceduralEyes;
class SklNodeData;

class Procedural_Eyes_Value : public AnimatedValueInterface<Transform> {
public:
    // Unnamed, ramped, no owner; a bone value of the agent's skeleton.
    Procedural_Eyes_Value();
    Procedural_Eyes_Value(const Procedural_Eyes_Value&) = default;

    // The owner's eye rotation with contribution w x c, where w is
    // min(10c, 1) when ramped and the fixed weight otherwise. The position
    // contribution is 0; the position is the eye joint's rest position (a
    // skeleton pose keeps one coverage per joint, so the joint stays where
    // its skeleton puts it).
    void ComputeValue(void* out, PlaybackController* controller, float time, const float* contribution) override;
    MetaClassDescription* GetMetaClassDescription() const override;
    void* GetObjectPointer() override { return this; }

    bool mbRamped = true;
    float mFixedWeight = 0.0f;
    ProceduralEyes* mpOwner = nullptr;
};

class ProceduralEyes : public Animation {
public:
    static constexpr const char* kExtension = "eyes";
    // The preference naming the joint the values drive.
    static constexpr const char* kHostNodeKey = "Default LookAt Host Node";

    ProceduralEyes();
    ProceduralEyes(const ProceduralEyes& source);
    ProceduralEyes& operator=(const ProceduralEyes&) = delete;
    ~ProceduralEyes() override;

    MetaClassDescription* GetMetaClassDescription() const override;
    void* GetObjectPointer() override { return this; }

    // The rotation that turns the eye joint toward the camera, within the
    // limits; the identity without an agent or without the joint.
    Quaternion ComputeEyeRotation();
    // The agent's joint named like the second value, or null.
    SklNodeData* FindEyeJoint() const;
    // Whether the animation still lists the three values: clearing its
    // values destroys them, and cleared eyes neither turn nor start.
    bool HasValues() const;

    // Operation 3: starts the eyes on the record's target's agent.
    static int32_t AddToChoreInst(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                                  void* record);

    WeakPtr<Agent> mAgent;
    Procedural_Eyes_Value* mpFirstValue = nullptr;
    Procedural_Eyes_Value* mpSecondValue = nullptr;
    Procedural_Eyes_Value* mpThirdValue = nullptr;
    float mThirdValueWeight = 0.1f;
    // Radians: 40, 35 and 20 degrees.
    float mYawLimit = 0.69813174f;
    float mPitchUpLimit = 0.61086524f;
    float mPitchDownLimit = 0.34906587f;

private:
    // Makes the three values (copies of `source`'s when given) and lists them.
    void MakeValues(const ProceduralEyes* source);
};

ENGINE_CLASS_TYPE_NAME(Procedural_Eyes_Value);
ENGINE_CLASS_TYPE_NAME(ProceduralEyes);

// "Baseclass_AnimatedValueInterface<Transform>"; operation 74 reads and
// writes nothing.
template <>
struct MetaClassBuilder<Procedural_Eyes_Value> {
    static void Build(MetaClassDescription& description);
    static const MetaObjectOperations* GetObjectOperations();
};

// "Baseclass_Animation"; extension "eyes". Operations 74 and 2 do nothing
// and succeed, 11 answers the length, 3 starts the eyes; polymorphic.
template <>
struct MetaClassBuilder<ProceduralEyes> {
    static void Build(MetaClassDescription& description);
    static const MetaObjectOperations* GetObjectOperations();
};
