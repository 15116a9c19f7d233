#pragma once

// An agent's mover: writes the root motion of the animations the agent
// plays into its node. It lives among the objects of the agent's node under
// the empty name; every mover stands in one global list that the frame
// steps once, after the animation managers and the navigation cameras.
//
// Three mixers hold the node-transform values the animation manager hands
// it, each under its controller: "absoluteNode" and "pathDistanceNode"
// values say where the node is (absolute, or absolute overlay for values
// flagged 0x100000), "relativeNode" values (and every value of a controller
// playing relatively) how fast it moves in its own frame, in units per
// second. A step moves the base by the relative velocity times the time
// step, blends it towards the absolute result and writes the overlay on a
// copy of it into the node. Whoever else moves the node between steps
// gives the mover its new base. A controller's values leave the mixers when
// it stops for good. Main thread only.

#include "GameEngine/core/LinkedList.h"
#include "GameEngine/core/Transform.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/meta/TypeName.h"
#include "GameEngine/playback/PlaybackController.h"

#include <cstdint>
#include <vector>

class Agent;
class AnimationValueInterfaceBase;
template <class T>
class AnimationMixer;

class Mover final : public ListNode<Mover, 0>, private PlaybackStopCallback {
public:
    // Set while the mover is switched off: the node is left alone, the
    // mixers keep their values.
    static constexpr uint32_t kFlagDisabled = 4;
    // Recompute even when no time passes.
    static constexpr uint32_t kFlagDirty = 8;

    Mover();
    ~Mover();
    Mover(const Mover&) = delete;
    Mover& operator=(const Mover&) = delete;

    // The agent's mover, or null.
    static Mover* Find(const Agent* agent);
    // The agent's mover, made and filed on its node when missing, and bound
    // to the agent when bound to none; null without a node.
    static Mover* GetOrCreate(Agent& agent);
    // The frame's pass: every mover's step, oldest first.
    static void UpdateAll();

    // Binds the mover and notes whether the agent carries a camera.
    void SetAgent(Agent* agent);
    Agent* GetAgent() const { return mpAgent.Get(); }
    bool IsCameraMover() const { return mbCamera; }

    void SetEnabled(bool bEnabled);
    bool IsEnabled() const { return (mFlags & kFlagDisabled) == 0; }
    uint32_t GetFlags() const { return mFlags; }

    // Routes one Transform value by its name (other types are ignored);
    // always true.
    bool AddValue(PlaybackController* controller, AnimationValueInterfaceBase* value);
    // The value leaves every mixer (its animation goes).
    void RemoveValue(const AnimationValueInterfaceBase* value);
    // Holds the controller until it stops for good; true.
    bool TrackController(PlaybackController* controller);
    // The controller's values leave the mixers and the mover lets go of it.
    void RemoveController(PlaybackController* controller);
    void RemoveAllControllers();
    bool HoldsController(const PlaybackController* controller) const;

    // One step with the frame's time scaled by the agent's scene.
    void Update();
    // One step of `timeStep` seconds; nothing while disabled, nor without
    // time unless something changed.
    void Advance(float timeStep);
    // A step without time that recomputes whatever changed (a pose asked
    // for at once).
    void Refresh() {
        mFlags |= kFlagDirty;
        Advance(0.0f);
    }

    // The result of the absolute stage of the last step.
    const Transform& GetAbsolute() const { return mAbsolute; }
    const Transform& GetBase() const { return mBase; }

private:
    void OnPlaybackStopped(PlaybackController* controller) override;
    AnimationMixer<Transform>* EnsureMixer(AnimationMixer<Transform>*& mixer, uint32_t flags);

    uint32_t mFlags = 0;
    bool mbCamera = false;
    WeakPtr<Agent> mpAgent;
    Transform mLastWritten;
    Transform mAbsolute;
    Transform mBase;
    AnimationMixer<Transform>* mpAbsoluteMixer = nullptr;
    AnimationMixer<Transform>* mpAbsoluteOverlayMixer = nullptr;
    AnimationMixer<Transform>* mpRelativeMixer = nullptr;
    std::vector<Ptr<PlaybackController>> mControllers;
};

ENGINE_CLASS_TYPE_NAME(Mover);
