#pragma once

// Walk animators: the agent module (attached to the agent's node under the
// empty name) that drives walking from an idle and a forward animation.
// Only its script-visible state exists yet: the previous position, the idle
// and forward playback controllers, the forward animation's velocity, and
// the global priority scheme; the frame's pass has no walk to advance yet.
// Main thread.

#include "GameEngine/core/Vector.h"
#include "GameEngine/meta/MetaClassDescription.h"

#include <cstdint>

class Agent;
class PlaybackController;

class WalkAnimator {
public:
    // Bits of the global flag word: which controller priorities the
    // animators use.
    static constexpr uint32_t kFlagUseCurrentPriorities = 1u << 0;
    static constexpr uint32_t kFlagUsePrioritiesVer2 = 1u << 1;
    static constexpr int32_t kDefaultIdlePriority = -599;
    static constexpr int32_t kDefaultForwardPriority = -598;
    static constexpr int32_t kVer2IdlePriority = -549;
    static constexpr int32_t kVer2ForwardPriority = -548;

    WalkAnimator() = default;
    WalkAnimator(const WalkAnimator&) = delete;
    WalkAnimator& operator=(const WalkAnimator&) = delete;
    ~WalkAnimator();

    static void UpdateAll(float frameTime);

    // The agent's walk animator, or null.
    static WalkAnimator* Find(Agent* agent);
    // Attaches a new walk animator to the agent's node (or answers the one it
    // has); null without a node.
    static WalkAnimator* AttachToAgent(Agent* agent);

    // The global flag word and controller priorities.
    static uint32_t GetGlobalFlags();
    static void SetGlobalFlags(uint32_t flags);
    static int32_t GetIdlePriority();
    static int32_t GetForwardPriority();
    static void SetPriorities(int32_t idle, int32_t forward);
    // Back to no flags and the default priorities.
    static void ResetGlobals();

    const Vector3& GetPrevPos() const { return mPrevPos; }
    void SetPrevPos(const Vector3& position) { mPrevPos = position; }
    PlaybackController* GetIdleController() const { return mpIdleController; }
    PlaybackController* GetForwardController() const { return mpForwardController; }
    // Each controller is referenced while it is held.
    void SetIdleController(PlaybackController* controller);
    void SetForwardController(PlaybackController* controller);
    const Vector3& GetForwardAnimVelocity() const { return mForwardAnimVelocity; }
    void SetForwardAnimVelocity(const Vector3& velocity) { mForwardAnimVelocity = velocity; }

private:
    Vector3 mPrevPos;
    Vector3 mForwardAnimVelocity;
    PlaybackController* mpIdleController = nullptr;
    PlaybackController* mpForwardController = nullptr;
};

ENGINE_CLASS_TYPE_NAME(WalkAnimator);
