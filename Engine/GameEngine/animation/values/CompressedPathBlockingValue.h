#pragma once

// CompressedPathBlockingValue walks an agent along an authored path inside
// a chore. Its transform keys give the walk's position and heading over
// time; its focus keys say what the agent looks towards meanwhile (another
// agent, one of its bones or extra nodes, with an offset) and how fast it
// turns. Evaluated, it finds its agent in the top scene (through
// PathBlockingSceneService), takes the position from the keys, turns the
// agent's mover rotation towards the focus, damped by the frame time, and
// writes the result in the frame of the agent's node.
//
// The chore that plays the value binds it to its playback controller: the
// value then follows the time of that controller's parent, until the
// controller stops or is killed. The value remembers the controller it is
// bound to and lets go of it before a rebind and when destroyed.
// Main thread only.

#include "GameEngine/animation/values/KeyframedValue.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/playback/PlaybackController.h"

class CompressedPathBlockingValue : public KeyframedValue<Transform>, private PlaybackStopCallback {
public:
    static constexpr float kDefaultDampingFactor = 12.5f;

    struct CompressedPathInfoKey {
        Symbol mFocusAgentName;        // empty: no focus agent
        Symbol mFocusAgentBoneName;    // empty: the focus agent's node
        Vector3 mFocusAgentOffset;     // in the focus node's frame
        float mfDampingFactor = kDefaultDampingFactor;   // turn rate per second
    };

    CompressedPathBlockingValue() = default;
    // The copy is bound to the controller the source is bound to.
    CompressedPathBlockingValue(const CompressedPathBlockingValue& other);
    CompressedPathBlockingValue& operator=(const CompressedPathBlockingValue&) = delete;
    ~CompressedPathBlockingValue() override;

    // Leaves `out` (a ComputedValue<Transform>) as it was when there are no
    // transform keys, or no agent, node or mover to move.
    void ComputeValue(void* out, PlaybackController* controller, float time, const float* contribution) override;
    MetaClassDescription* GetMetaClassDescription() const override;
    void* GetObjectPointer() override { return this; }

    // Follows the time of the controller's parent until the controller
    // stops; null unbinds.
    void SetPlaybackController(PlaybackController* controller);
    PlaybackController* GetBoundController() const { return mpBoundController; }
    PlaybackController* GetTimeController() const { return mpTimeController; }

    // The rotation the agent turns towards at time t from the position,
    // looking along the direction when no focus applies, and the damping of
    // the focus key in force (unchanged without focus keys).
    Quaternion GetRotationAtTime(float t, const Vector3& position, const Vector3& direction, float& damping);
    // The focus key in force at t: the last one at or before t, counting
    // from the second key; 0 before the second key.
    int32_t FindInfoKeyIndex(float t) const;
    // Looking from the position at the key's focus, or along the direction.
    static Quaternion GetKeyOrientation(const CompressedPathInfoKey& key, const Vector3& position,
                                        const Vector3& direction);

    Symbol mAgentName;
    KeyframedValue<CompressedPathInfoKey> mCompressedPathInfoKeys;

private:
    void OnPlaybackStopped(PlaybackController* controller) override;
    void Unbind();

    Ptr<PlaybackController> mpTimeController;    // the bound controller's parent
    Ptr<PlaybackController> mpBoundController;
};

ENGINE_CLASS_TYPE_NAME(CompressedPathBlockingValue);
ENGINE_TYPE_NAME(CompressedPathBlockingValue::CompressedPathInfoKey,
                 "struct CompressedPathBlockingValue::CompressedPathInfoKey");

ENGINE_KEYFRAMED_VALUE_EXTERN(CompressedPathBlockingValue::CompressedPathInfoKey);

// "mFocusAgentName", "mFocusAgentBoneName", "mFocusAgentOffset",
// "mfDampingFactor".
template <>
struct MetaClassBuilder<CompressedPathBlockingValue::CompressedPathInfoKey> {
    static void Build(MetaClassDescription& description);
};

// "Baseclass_KeyframedValue<Transform>", "mCompressedPathInfoKeys",
// "mAgentName", stored member-wise.
template <>
struct MetaClassBuilder<CompressedPathBlockingValue> {
    static void Build(MetaClassDescription& description);
    static const MetaObjectOperations* GetObjectOperations();
};
