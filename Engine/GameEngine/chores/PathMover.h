#pragma once

// An agent's path mover: sends the agent along a walk path found over its
// walk boxes. The move's playback controller is its clock, measured in
// distance: its length is the distance to walk and its time scale the
// speed, so it finishes (and whatever waits on it resumes) when the agent
// arrives; each frame's pass puts the agent at the controller's distance
// along the path and turns it toward the path's direction, and the agent
// stands at the end before any script that waits for the walk goes on. The
// clock's time scale is mSpeed times mScale; mSpeed follows the walk
// animator's forward animation (its "relativeNode" z velocity) so that feet
// and travel match, and is 1 without one. Lives among the objects of the
// agent's node under the empty name. Main thread only.

#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/Quaternion.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/TypeName.h"
#include "GameEngine/playback/PlaybackController.h"

#include <memory>

class Agent;
class WalkBoxes;
class WalkPath;

class PathMover final : public PlaybackCompletion {
public:
    static constexpr const char* kControllerSuffix = " - Path mover controller";
    static constexpr float kDefaultSpeed = 5.0f;
    // The speed without a forward animation.
    static constexpr float kSpeedWithoutForward = 1.0f;
    static constexpr float kDefaultMaxDistance = 100000.0f;
    // Turning rate toward the path's direction without a walk animator.
    static constexpr float kDefaultTurnDampen = 12.5f;
    // How far ahead the path's direction is taken.
    static constexpr float kFacingLookAhead = 0.01f;

    PathMover();
    ~PathMover();
    PathMover(const PathMover&) = delete;
    PathMover& operator=(const PathMover&) = delete;

    // The agent's path mover, or null.
    static PathMover* Find(const Agent* agent);
    // The agent's path mover, made and filed on its node when missing; null
    // without a node.
    static PathMover* GetOrCreate(Agent& agent);
    // The walk boxes the agent walks on: its "Walk Animator - Walk Boxes"
    // when those load, else its scene's (possibly an empty handle).
    static Handle<WalkBoxes> FindWalkBoxes(Agent& agent);
    // The frame's pass: every moving agent to its distance along its path;
    // the walks of movers destroyed since the last pass end.
    static void UpdateAll();

    void SetAgent(Agent* agent);
    Agent* GetAgent() const;

    // Ends any current move and walks to the destination: the controller of
    // the new move, or null when none started (no walk boxes, no path,
    // pathing switched off, or nothing to walk).
    Ptr<PlaybackController> PathTo(const Vector3& destination);
    // Null ends the current move: the distance walked is added to the
    // agent's "Distance Traveled", the path freed and the controller killed.
    void SetPath(std::unique_ptr<WalkPath> path);
    // The agent to its place along the path; ends the move at the end.
    void Update();
    // The walk's end: the agent is put at the path's end before anything
    // else that waits on the controller is told.
    void OnPlaybackFinished(PlaybackController* controller) override;

    bool IsPathing() const;
    float GetDistanceRemaining() const;
    const WalkPath* GetPath() const { return mpPath.get(); }
    const Ptr<PlaybackController>& GetController() const { return mpController; }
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
    // Turns the agent toward the path's direction, a frame's share of the
    // way set by the walk animator's turn dampening.
    void TurnAlongPath(Agent& agent);
    // mSpeed from the forward animation's velocity, and the clock's time
    // scale from it.
    void UpdateSpeed(Agent& agent);
    void ApplyTimeScale();

    WeakPtr<Agent> mpAgent;
    std::unique_ptr<WalkPath> mpPath;
    Ptr<PlaybackController> mpController;
    Quaternion mTargetRotation;
};

ENGINE_CLASS_TYPE_NAME(PathMover);
