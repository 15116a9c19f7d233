#pragma once

// The voice-speaker agent module, "module_voicespeaker.prop": an agent whose
// property set inherits it speaks its voice lines through a dialog event of
// the sound banks rather than through the lines' own voice files, and holds
// the dialog sound banks of its "Voice Speaker - Sound Banks" key loaded
// under its name while it lives. The scene's attach step makes the object
// on the agent's node and binds it (scene/SoundVoiceModules.cpp). Main
// thread only.

#include "GameEngine/audio/SoundEventBank.h"
#include "GameEngine/audio/SoundEventName.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/meta/TypeName.h"

class PropertySet;

class VoiceSpeaker {
public:
    static constexpr const char* kModuleFileName = "module_voicespeaker.prop";
    using BankSet = Set<FileName<SoundEventBankDummy>>;

    VoiceSpeaker() = default;
    VoiceSpeaker(const VoiceSpeaker&) = delete;
    VoiceSpeaker& operator=(const VoiceSpeaker&) = delete;
    // Lets go of every bank it holds and of its key callbacks.
    ~VoiceSpeaker();

    // The module's keys at their defaults.
    static void BuildModuleProperties(PropertySet& set);

    // Binds the module's keys of the agent's set (those the set or its
    // parents define) and runs them once with their current values; the
    // agent's name owns the banks.
    void Bind(Symbol agentName, const Handle<PropertySet>& agentProperties);

    Symbol GetAgentName() const { return mAgentName; }
    const SoundEventName<2>& GetDialogEventName() const { return mDialogEvent; }
    const SoundEventName<2>& Get3dDialogEventName() const { return mDialogEvent3d; }
    // The banks it has asked the sound system to load.
    const BankSet& GetSoundBanks() const { return mBanks; }

    // The event key of the agent's dialog event for a voice line: empty
    // when the agent's set does not inherit the module (at any depth); else
    // its "Voice Speaker - Dialog Event", replaced by a non-empty
    // "Voice Speaker - 3D Dialog Event" when the line's set (null: none)
    // has "Sound Data: Play in 3d On Chore Agent" true.
    static Symbol GetDialogEvent(PropertySet& agentProperties, PropertySet* voiceLineProperties);

private:
    void SetDialogEvent(const SoundEventName<2>& event) { mDialogEvent = event; }
    void Set3dDialogEvent(const SoundEventName<2>& event) { mDialogEvent3d = event; }
    // Unloads the banks no longer named, then loads the new ones, each
    // difference taken before any call.
    void SetSoundBanks(const BankSet& banks);

    Symbol mAgentName;
    Handle<PropertySet> mhAgentProperties;
    SoundEventName<2> mDialogEvent;
    SoundEventName<2> mDialogEvent3d;
    BankSet mBanks;
};

ENGINE_CLASS_TYPE_NAME(VoiceSpeaker);

// No described members: the fields follow the agent's keys.
template <>
struct MetaClassBuilder<VoiceSpeaker> {
    static void Build(MetaClassDescription&) {}
};
