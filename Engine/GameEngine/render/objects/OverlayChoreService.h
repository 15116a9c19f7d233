#pragma once

// How an overlay reaches the chores, which stand above the render objects,
// for the animation that drives each of its objects. The chores install it
// at start-up (see core/Service.h); without it overlays are not animated.

#include "GameEngine/meta/Symbol.h"

class Animation;
class HandleBase;

class OverlayChoreService {
public:
    static constexpr const char* kServiceName = "OverlayChoreService";

    // The chore's length in seconds; the chore is loaded.
    virtual float GetChoreLength(const HandleBase& chore) = 0;
    // The animation of the chore agent of that name's own resource, or null
    // when the chore has no such agent. The chore is loaded and owns it.
    virtual const Animation* FindAgentAnimation(const HandleBase& chore, Symbol agentName) = 0;

protected:
    ~OverlayChoreService() = default;
};
