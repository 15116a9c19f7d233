#pragma once

// The voice-speaker agent module, "module_voicespeaker.prop": an agent whose
// property set inherits it speaks its voice lines through a dialog event of
// the sound banks rather than through the lines' own voice files. Built here
// is what voice playback asks of it, the agent's dialog event; the module
// object that loads and unloads the agent's dialog sound banks as its
// "Voice Speaker - Sound Banks" key changes is not made yet, so the bank
// key is read by nobody. Main thread only.

#include "GameEngine/meta/Symbol.h"

class PropertySet;

class VoiceSpeaker {
public:
    static constexpr const char* kModuleFileName = "module_voicespeaker.prop";

    // The event key of the agent's dialog event for a voice line: empty
    // when the agent's set does not inherit the module (at any depth); else
    // its "Voice Speaker - Dialog Event", replaced by a non-empty
    // "Voice Speaker - 3D Dialog Event" when the line's set (null: none)
    // has "Sound Data: Play in 3d On Chore Agent" true.
    static Symbol GetDialogEvent(PropertySet& agentProperties, PropertySet* voiceLineProperties);

private:
    VoiceSpeaker() = default;
};
