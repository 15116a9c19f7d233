#pragma once

// An agent's path mover: walks the agent along a path found over its walk
// boxes. It is an animation with one value, "absoluteNode" (the agent
// node's transform), which it rewrites once a frame with the point reached
// on the path and a facing that turns toward the path's direction by the
// walk animator's "Turn Dampen"; a looping controller plays it through the
// agent's animation manager, which places the node. Each frame the agent
// gets the frame's step (times its scene's time scale) times mSpeed times
// mScale further along; mSpeed is the walk animator's forward animation's
// own "relativeNode" z velocity, sampled on a controller of the mover's own
// that follows the frame, and 1 without one. The walk ends (the controller
// is killed, so whatever waits on it goes on) once the distance reaches the
// path's length or mMaxDistanceToTravel.
// A periodic object, updated once per frame with the others; lives among
// the objects of the agent's node under the empty name. Main thread only.

#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/core/Periodic.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/Quaternion.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/TypeName.h"

#include <cstddef>
#include <memory>

class Agent;
class AnimationManager;
class PlaybackController;
class WalkBoxes;
class WalkPath;
template <class T>
class SingleValue;
struct Transform;

class PathMover final : public Animation, public Periodic {
public:
    static constexpr const char* kControllerSuffix = " - Path mover controller";
    static constexpr const char* kVelocityControllerSuffix = " - Path mover forward velocity controller";
    static constexpr float kDefaultSpeed = 5.0f;
    // The speed without a forward animation.
    static constexpr float kSpeedWithoutForward = 1.0f;
    static constexpr float kDefaultMaxDistance = 100000.0f;
    // Turning rate toward the path's direction without a walk animator.
    static constexpr float kDefaultTurnDampen = 12.5f;
    // How far ahead the path's direction is taken.
    static constexpr float kFacingLookAhead = 0.01f;

    PathMover();
    ~PathMover() override;
    PathMover(const PathMover&) = delete;
    PathMover& operator=(const PathMover&) = delete;

    // Path movers live in the engine heap (the periodic list's rule).
    using Periodic::operator new;
    using Periodic::operator delete;
    // Construction in place, as the type's construct operation does.
    static void* operator new(size_t, void* place) noexcept { return place; }
    static void operator delete(void*, void*) noexcept {}

    // The agent's path mover, or null.
    static PathMover* Find(const Agent* agent);
    // The agent's path mover, made and filed on its node when missing; null
    // without a node.
    static PathMover* GetOrCreate(Agent& agent);
    // The walk boxes the agent walks on: its "Walk Animator - Walk Boxes"
    // when those load, else its scene's (possibly an empty handle).
    static Handle<WalkBoxes> FindWalkBoxes(Agent& agent);

    void SetAgent(Agent* agent);
    Agent* GetAgent() const;

    // Ends any current walk and starts one to the target: the controller of
    // the new walk, or null when none started (no walk boxes, pathing
    // switched off, no path, or nothing to walk).
    Ptr<PlaybackController> StartPath(const Vector3& target);
    // Null ends the current walk: the distance walked is added to the
    // agent's "Distance Traveled" and the controller killed. A path starts
    // again from its beginning.
    void SetPath(std::unique_ptr<WalkPath> path);
    // The frame's step along the path.
    void Update() override;
    // "absoluteNode" for the current distance.
    void ApplyPathPosition();

    bool IsPathing() const;
    float GetDistanceRemaining() const;
    const WalkPath* GetPath() const { return mpPath.get(); }
    const Ptr<PlaybackController>& GetController() const { return mpController; }
    const Transform& GetAbsoluteNode() const;
    float GetScale() const { return mScale; }
    // A scale of 0 is ignored.
    void SetScale(float scale);

    static void BuildMetaClassDescription(MetaClassDescription& description);

    bool mbRun = false;
    // The facing follows the path's climbs and drops too.
    bool mbUseHeightForFacing = false;
    float mScale = 1.0f;
    float mSpeed = kDefaultSpeed;
    float mDistanceAlongPath = 0.0f;
    float mMaxDistanceToTravel = kDefaultMaxDistance;

private:
    // The frame's step in the agent's scene.
    float GetSceneStep() const;
    // mSpeed for this frame: the forward animation's z velocity at the
    // mover's own clock, advanced by the step.
    void UpdateSpeed(Agent& agent, float dt);
    // The velocity clock follows the walk animator's forward controller: a
    // new one (or none) gives a new clock (or none).
    void FollowForwardController(PlaybackController* forward);
    void KillVelocityController();
    // Kills the walk's controller and takes this animation off the agent.
    void EndWalk();

    WeakPtr<Agent> mpAgent;
    WeakPtr<AnimationManager> mpManager;
    std::unique_ptr<WalkPath> mpPath;
    Ptr<PlaybackController> mpController;
    Quaternion mTargetRotation;
    SingleValue<Transform>* mpAbsoluteValue = nullptr;
    // The walk animator's forward controller the velocity clock follows.
    Ptr<PlaybackController> mpForwardSource;
    Ptr<PlaybackController> mpForwardVelocityController;
};

ENGINE_CLASS_TYPE_NAME(PathMover);
