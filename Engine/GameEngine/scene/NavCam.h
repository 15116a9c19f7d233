#pragma once

// Navigation cameras: an agent module that steers its camera agent by
// itself. It keeps a target agent in view (looking at it, orbiting it,
// following an authored camera track at the time that shows it best, or
// playing that track at a set time), or parks the camera at the agent's
// scene location, and glides toward each new goal by a factor proportional
// to the frame time. Everything is set through the "NavCam - ..." keys of
// the camera agent, whose defaults come from "module_nav_cam.prop"; the
// camera follows them through key callbacks.
//
// The camera never moves its agent's node itself: it computes a transform
// and a field of view, and the agent's animation manager mixes them into the
// agent under the camera's own controller (priority -1000), so that any
// higher-priority chore or animation driving the same agent wins. That layer
// sits above the scenes and is reached through AgentAnimationService; the
// camera's track through NavCamTrackService.
//
// Every live camera is on one global list, updated once per frame after the
// animation step. Main thread only.

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/LinkedList.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Transform.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/MetaValueTypes.h"
#include "GameEngine/meta/TypeName.h"

#include <cstdint>
#include <memory>

class Agent;
class AgentPose;
class Camera;
class MetaClassDescription;
class NavCam;
class Node;
class PlaybackController;
class PropertySet;

// The authored camera track of the animation modes, made by the animation
// layer from the "NavCam - Animation" key (an animation, or a chore's
// animation for the camera agent).
class NavCamTrack {
public:
    virtual ~NavCamTrack() = default;

    virtual float GetLength() const = 0;
    // Whether the animation has the "absoluteNode" transform track.
    virtual bool HasTransform() const = 0;
    // The track's transform at `time`, weighted by `weight` (the
    // controller's contribution) and composed with its additive part.
    virtual Transform EvaluateTransform(float time, float weight) const = 0;
    // Whether the animation has the "Field of View" track.
    virtual bool HasFieldOfView() const = 0;
    // `base` blended toward the track's field of view at the controller's
    // time, by the track's and the controller's contributions; `base` while
    // the controller does not play.
    virtual float EvaluateFieldOfView(float base, const PlaybackController& controller) const = 0;
};

// What a navigation camera asks of the animation layer for its track, which
// sits above the scenes (see core/Service.h); without it the animation modes
// have no track.
class NavCamTrackService {
public:
    static constexpr const char* kServiceName = "NavCamTrackService";

    // The track for a "NavCam - Animation" value of `type`, which it keeps
    // loaded; null when the value names nothing loadable, the chore has no
    // agent, or the type is not the animation layer's.
    virtual std::unique_ptr<NavCamTrack> MakeTrack(const void* value, MetaClassDescription* type) = 0;

protected:
    ~NavCamTrackService() = default;
};

class NavCam : public ListNode<NavCam, 0> {
public:
    static constexpr const char* kModuleSetName = "module_nav_cam.prop";
    // Name of the camera's transform value and of the track it follows.
    static constexpr const char* kTransformValueName = "absoluteNode";
    static constexpr const char* kFieldOfViewValueName = "Field of View";
    static constexpr int32_t kControllerPriority = -1000;

    // The mode wrapper stored in "NavCam - Mode".
    class EnumMode : public EnumBase {
    public:
        enum : int32_t {
            eNone = 1,
            eLookAt = 2,
            eOrbit = 3,
            eAnimation_Track = 4,
            eAnimation_Time = 5,
            eAnimation_Pos_ProceduralLookAt = 6,
            eScenePosition = 7,
            eDynamicConversationCamera = 8,
        };
        int32_t mVal = eLookAt;
    };

    NavCam();
    ~NavCam();
    NavCam(const NavCam&) = delete;
    NavCam& operator=(const NavCam&) = delete;

    // Module attach step: an agent whose property set inherits both `module`
    // and the camera module gets a navigation camera among its node's objects.
    static void AttachToAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& module);
    // The module property set: every key at its default.
    static void BuildModuleProperties(PropertySet& set);
    static NavCam* FindForAgent(const Agent* agent);

    // Binds (or with null unbinds) the camera agent: a new internal
    // controller, the key callbacks run once, the camera applied.
    void SetAgent(const Ptr<Agent>& agent);
    const Ptr<Agent>& GetAgent() const { return mpAgent; }
    // The agent's own camera, else the current camera of the target's scene.
    Camera* GetCamera() const;

    // One update (Update), with a snap requested first when asked.
    void Settle(bool bReset);
    void Update();
    // The per-frame step of one camera: skipped while another camera is its
    // scene's current one; a pending orbit offset is applied once both
    // bounds are known; a pending snap is consumed.
    void UpdateActive();
    static void UpdateAll();
    // A snap on every camera; at least the next frame is left undrawn.
    static void ResetAll();

    // The track time that best shows `target`: a coarse-to-fine search of
    // the track for the sample nearest the view axis with the target inside
    // the view volume, else nearest the axis at all; clamped to the
    // animation time bounds.
    float ComputeTrackTime(const Vector3& target);

    // What the camera contributes to its agent this frame.
    const Transform& GetTransformValue() const { return mTransformValue; }
    float GetFieldOfViewValue() const { return mFieldOfViewValue; }
    float GetFieldOfViewContribution() const { return mFieldOfViewContribution; }
    PlaybackController* GetController() const { return mpController.Get(); }
    bool IsMoving() const { return mbMoving; }
    bool IsResetPending() const { return mbResetPending; }
    int32_t GetMode() const { return mMode.mVal; }
    const Polar& GetOrbitPos() const { return mOrbitPos; }
    float GetAnimationTime() const { return mAnimationTime; }
    Agent* GetTarget() const;

    // Key handlers.
    void SetMode(const EnumMode& mode) { mMode = mode; }
    void SetHomePosition(const Vector3& position) { mHomePos = position; }
    void SetHorizontalTriggerPercentage(float value) { mHorizontalTriggerPercentage = value; }
    void SetVerticalTriggerPercentage(float value) { mVerticalTriggerPercentage = value; }
    void SetTargetAgentName(const String& name);
    void SetTargetNodeName(const String& name);
    void SetTargetOffset(const Vector3& offset) { mTargetOffset = offset; }
    // Clamped into the bounds once both are known, else held back.
    void SetOrbitPos(const Polar& offset);
    void SetOrbitMin(const Polar& bound);
    void SetOrbitMax(const Polar& bound);
    // Clamped to [0, controller length].
    void SetAnimationTime(float time);
    void SetAnimationMinTime(float time) { mAnimationMinTime = time; }
    void SetAnimationMaxTime(float time) { mAnimationMaxTime = time; }
    void SetDampen(float value) { mDampenValue = value; }
    void SetLocked(bool bLocked) { mbLocked = bLocked; }
    void SetInterestingAgents(const DCArray<String>& names) { mInterestingAgents = names; }
    void SetResetOnActivate(bool bReset);
    void SetOrbitRelative(bool bRelative) { mbOrbitRelative = bRelative; }
    void SetDynamicConversationReferenceAgent(const String& name) { mDynamicConversationReferenceAgent = name; }
    void SetDynamicConversationDistance(float distance) { mDynamicConversationDistance = distance; }
    void SetAlwaysActive(bool bAlways) { mbAlwaysActive = bAlways; }
    // The "NavCam - Animation" key: the track the animation layer makes of it.
    void SetAnimationValue(const void* value, MetaClassDescription* type);
    // The track of the animation modes (null: none); the camera re-settles.
    void SetTrack(std::unique_ptr<NavCamTrack> track);
    const NavCamTrack* GetTrack() const { return mpTrack.get(); }

    // Blocks of the "NavCam" pool.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;
    static void* operator new(size_t, void* place) noexcept { return place; }
    static void operator delete(void*, void*) noexcept {}

    static constexpr uint32_t kOrbitMinReceived = 1;
    static constexpr uint32_t kOrbitMaxReceived = 2;
    static constexpr uint32_t kOrbitClamped = 4;

private:
    friend struct MetaClassBuilder<NavCam>;

    void RegisterKeyCallbacks(PropertySet& properties);
    void RemoveKeyCallbacks();
    void ResolveTarget();
    Node* FindTargetNode(Agent& target) const;
    bool IsCurrentCamera(const Camera* camera) const;
    bool IsTrackMode() const;
    bool HasTransformTrack() const { return mpTrack && mpTrack->HasTransform(); }
    Vector3 ComputeGoalPosition(const Vector3& target, Node& node, Transform& track, bool& bTrackRead);
    Quaternion ComputeGoalRotation(const Vector3& position, const Vector3& target, Node& node,
                                   const Transform& track, bool bTrackRead);
    void WriteAnimationTimeKey();
    // The camera's pose on its agent takes the values.
    void WritePose();

    Ptr<Agent> mpAgent;
    EnumMode mMode;
    Vector3 mHomePos;
    bool mbTargetResolved = false;
    String mTargetAgentName;
    String mTargetNodeName;
    WeakPtr<Agent> mpTarget;
    Vector3 mTargetOffset;
    Ptr<PlaybackController> mpController;
    Transform mTransformValue;
    float mFieldOfViewValue = 0;
    float mFieldOfViewContribution = 0;
    DCArray<String> mInterestingAgents;
    bool mbAlwaysActive = false;
    bool mbResetOnActivate = true;
    bool mbResetPending = true;
    bool mbMoving = false;
    // The camera's values as applied to its agent (null: not applied).
    AgentPose* mpPose = nullptr;
    std::unique_ptr<NavCamTrack> mpTrack;
    float mAnimationTime = 0;
    float mAnimationMinTime = 0;
    float mAnimationMaxTime = 1000;
    float mHorizontalTriggerPercentage = 0.25f;
    float mVerticalTriggerPercentage = 0.25f;
    float mDampenValue = 5.0f;
    bool mbLocked = false;
    float mMinMoveAmount = 0.1f;
    float mMinRotateAmount = 1.5f;
    Polar mOrbitPos;
    Polar mOrbitMax;
    Polar mOrbitMin;
    bool mbOrbitRelative = false;
    String mDynamicConversationReferenceAgent;
    float mDynamicConversationDistance = 0;
    uint32_t mOrbitFlags = 0;
    Polar mPendingOrbitPos;
    // The property set the callbacks were registered on, held so that they
    // can be removed after the agent has gone.
    Handle<PropertySet> mhAgentProperties;
};

ENGINE_TYPE_NAME(NavCam::EnumMode, "class NavCam::EnumMode");
ENGINE_CLASS_TYPE_NAME(NavCam);

template <>
struct MetaClassBuilder<NavCam::EnumMode> {
    static void Build(MetaClassDescription& description);
};

template <>
struct MetaClassBuilder<NavCam> {
    static void Build(MetaClassDescription& description);
};
