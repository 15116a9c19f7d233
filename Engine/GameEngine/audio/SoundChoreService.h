#pragma once

// What the sound code asks of the chore layer, which installs it at start-up:
// the animations whose values drive a chore-issued sound. The animations
// belong to their chore resources and live as long as the chores playing
// them. Main thread.

#include <vector>

class Animation;
class ChoreResource;
class PlaybackController;

class SoundChoreService {
public:
    static constexpr const char* kServiceName = "SoundChoreService";

    // The chore resource's control animation.
    virtual Animation* GetResourceControlAnimation(ChoreResource& resource) = 0;
    // Walking from the controller up through its parents: for each one that
    // plays a chore, the control animation of the resource of that chore's
    // first agent that is its own (flag 4), when it has one. Nearest first.
    // Each comes with the controller it is read at (the one playing it).
    struct ChoreAnimation {
        Animation* mpAnimation = nullptr;
        PlaybackController* mpController = nullptr;
    };
    virtual void GetChoreAgentAnimations(PlaybackController& controller, std::vector<ChoreAnimation>& out) = 0;

protected:
    ~SoundChoreService() = default;
};
