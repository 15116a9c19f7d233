#pragma once

// Makes the value that blocks a chore agent's node: the chore agent
// instance mixes it in place of a resource's "absoluteNode" value when the
// resource carries a blocking transform. The procedural animation layer
// installs it; without it, the resource's value is mixed as it is. Main
// thread only.

#include <memory>

class AnimationValueInterfaceBase;
class PlaybackController;
class String;

class ChoreBlockingFactory {
public:
    static constexpr const char* kServiceName = "ChoreBlockingFactory";
    // A value wrapping `value` for the agent of that name, which places the
    // node by `blockingTransform` (a Transform value) while the agent hangs
    // where `attachment` (a Symbol value, may be null) says, until
    // `controller` stops. It carries the run-time flag: the mixer entry
    // that takes it deletes it. Null when none can be had.
    virtual std::unique_ptr<AnimationValueInterfaceBase>
    CreateBlockingValue(const String& agentName, AnimationValueInterfaceBase& value,
                        AnimationValueInterfaceBase& blockingTransform, AnimationValueInterfaceBase* attachment,
                        PlaybackController& controller) = 0;

protected:
    ~ChoreBlockingFactory() = default;
};
