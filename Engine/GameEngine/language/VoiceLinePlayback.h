#pragma once

// The voice line's hand-off to lip sync. A line plays its animation and
// voice under one controller on the speaking agent; its animation's
// "Phoneme" track moves the mouth. With the project switch "Enable LipSync
// 2.0" on, and a track that loads, the agent's second-generation lip sync
// takes the line and turns the track into a chore; otherwise the track's
// keys reach the agent's "Phoneme" keys as the animation plays. Lip sync
// lives with acting, above this layer, and is reached through
// VoiceLineLipSyncService. Main thread only.

#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/handles/HandleBase.h"

class Agent;
class PlaybackController;

class VoiceLineLipSyncService {
public:
    static constexpr const char* kServiceName = "VoiceLineLipSyncService";

    // The project switch "Enable LipSync 2.0".
    virtual bool IsLipSync2Enabled() const = 0;
    // Hands the line to the agent's second-generation lip sync; false when
    // the agent has none.
    virtual bool PlayLine(Agent& agent, const Handle<Animation>& line,
                          const Ptr<PlaybackController>& lineController) = 0;

protected:
    ~VoiceLineLipSyncService() = default;
};

class VoiceLinePlayback {
public:
    // True when the second-generation lip sync took the line: it is on, the
    // line's animation loads with a "Phoneme" track of phoneme keys, and the
    // agent has that lip sync. False leaves the mouth to the track's keys.
    static bool HandOffLipSync(Agent& agent, const Handle<Animation>& line,
                               const Ptr<PlaybackController>& lineController);
    // The line's animation loads and holds a "Phoneme" value with at least
    // one phoneme key.
    static bool HasPhonemeData(const Handle<Animation>& line);

private:
    VoiceLinePlayback() = default;
};
