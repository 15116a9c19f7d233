#pragma once

// What subtitles ask of the layers above the language layer: the scene
// layer shows a line on an agent's text object, the dialog layers name the
// agent of a speaker and tell whether a legacy dialog run shows its lines.
// Each is installed at start-up by its layer; without one a line binds to
// no agent, keeps its speaker's name as agent name and is never silenced by
// a run.

#include <cstdint>

class Agent;
class PlaybackController;
class Scene;
class String;
class WeakPointerID;

class SubtitleDisplayService {
public:
    static constexpr const char* kServiceName = "SubtitleDisplayService";

    // The agent as weak references follow it, and back.
    virtual WeakPointerID* GetWeakTarget(Agent& agent) = 0;
    virtual Agent* GetAgent(WeakPointerID& target) = 0;
    // The agent's scene, or null.
    virtual const Scene* GetAgentScene(Agent& agent) = 0;
    // Gives the agent's text object (the unnamed RenderObject_Text, else the
    // unnamed RenderObject_Text2) the controller; null clears it. Nothing
    // when the agent has no text object.
    virtual void SetTextController(Agent& agent, PlaybackController* controller) = 0;

protected:
    ~SubtitleDisplayService() = default;
};

class SubtitleDialogService {
public:
    static constexpr const char* kServiceName = "SubtitleDialogService";

    // The project's agent name of a speaker prefix (empty when it maps to
    // none).
    virtual String ActorToAgentName(const String& actor) = 0;
    // False when no legacy dialog run has that id; otherwise `outNotifyUI`
    // is the run's switch that lets scripts hear of its lines.
    virtual bool FindRunNotifyUI(int32_t runID, bool& outNotifyUI) = 0;

protected:
    ~SubtitleDialogService() = default;
};
