#pragma once

// How an agent's animation manager reaches the agent's style object (style
// idles live with acting, above the chores): values flagged as style keys
// go to it when applied, and it lets go of a controller's style keys when
// the controller stops. Acting installs it; without it agents have no
// style object and such values are ignored. Main thread only.

class Agent;
class AnimationValueInterfaceBase;
class PlaybackController;
class Style;

class AgentStyleService {
public:
    static constexpr const char* kServiceName = "AgentStyleService";

    // The agent's style object, or null.
    virtual Style* FindStyle(const Agent& agent) = 0;
    virtual void OnStyleKeyAnimated(Style& style, PlaybackController& controller,
                                    AnimationValueInterfaceBase& value) = 0;
    virtual void OnStyleKeyControllerStopped(Style& style, PlaybackController& controller) = 0;

protected:
    ~AgentStyleService() = default;
};
