#pragma once

// Playing a language line under a chore's controller (meta operation 3 of
// LanguageRes and LanguageResource): the controller becomes a voice line
// (priority 10000, the voice flag, the dialog run as "dialog_instance"
// object data), the subtitle is shown, the mouth moves (the line's
// animation, a mumble when it has none, or the agent's second-generation
// lip sync) and the voice starts.
//
// What a chore start knows (its resource's flags and blocks, the agent and
// its properties, acting's palettes) lives above this layer and is read
// through VoiceLineHost, which acting installs. Lip sync 2 is reached
// through VoiceLineLipSyncService. Main thread only.

#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/TypeName.h"

#include <cstdint>

class Agent;
class LanguageRes;
class LanguageResource;
class PlaybackController;
struct AnimationInstancing;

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

// The chore resource's bits a line reads.
enum VoiceLineResourceFlag : uint32_t {
    eVoiceLineResource_NoAnimation = 0x2,
    eVoiceLineResource_BeginSequence = 0x100,
    eVoiceLineResource_EndSequence = 0x200,
    eVoiceLineResource_NoAnimationAlso = 0x400,
};

// What the chore start gives a line.
struct VoiceLineStart {
    // The agent playing the line; null when the chore agent has none.
    Agent* mpAgent = nullptr;
    String mAgentName;
    // The chore resource's flags; 0 outside chores.
    uint32_t mResourceFlags = 0;
};

class VoiceLineHost {
public:
    static constexpr const char* kServiceName = "VoiceLineHost";

    // False when the record has no chore agent instance.
    virtual bool ReadStart(const AnimationInstancing& record, VoiceLineStart& out) = 0;
    // The mumble of a line without animation (an Animation or a Chore
    // handle, loaded); empty when there is none.
    virtual HandleBase FindMumble(const AnimationInstancing& record, Agent& agent) = 0;
    // The agent's walk animator has a "Talking Idle" that loads.
    virtual bool HasTalkingWalkIdle(Agent& agent) = 0;
    // The animation or chore of an agent property ("Phoneme Base
    // Animation"), parents searched, loaded; empty when missing.
    virtual HandleBase ReadAgentAnimOrChore(Agent& agent, Symbol key) = 0;
    // The agent's dialog event for the resource (its voice-speaker keys),
    // as a loaded event-data handle; empty when it has none.
    virtual HandleBase FindDialogEvent(const AnimationInstancing& record, Agent& agent) = 0;
    // Operation 3 of the resource under the record; false when it does not
    // load.
    virtual bool Play(const HandleBase& resource, const AnimationInstancing& record);

protected:
    ~VoiceLineHost() = default;
};

class VoiceLinePlayback {
public:
    static constexpr int32_t kLinePriority = 10000;

    // Operation 3 of the two line types. Always 1: what does not load is
    // left out.
    static int32_t PlayLanguageRes(LanguageRes& line, const AnimationInstancing& record);
    static int32_t PlayLanguageResource(LanguageResource& line, const AnimationInstancing& record);

    // The key of a resource's "Mumble Mouth Animation" keys that a line
    // starting at `blockStart` takes: the last whose time is not after it,
    // the first when every key is later; -1 without keys.
    static int32_t PickMumbleKey(const float* keyTimes, int32_t count, float blockStart);

    // The legacy dialog run whose line is being started; -1 at other times.
    static void SetStartingLegacyDialog(int32_t instanceID);
    static int32_t GetStartingLegacyDialog();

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
