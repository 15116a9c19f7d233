#pragma once

// Forces the constraint of the procedural look-ats mixed for one node: the
// Chore script functions hand over the mixer they found in a chore agent's
// animation, and every look-at value among its contributions takes the
// number as its constraint override. The procedural animation layer
// installs it; without it, nothing is forced. Main thread only.

#include <cstdint>

class AnimationMixerBase;

class LookAtConstraintService {
public:
    static constexpr const char* kServiceName = "LookAtConstraintService";
    // Sets the constraint override weight of every look-at value in the
    // mixer's active and inactive lists; how many there were.
    virtual int32_t SetConstraintOverride(AnimationMixerBase& mixer, float weight) = 0;

protected:
    ~LookAtConstraintService() = default;
};
