/*
 * Keeps an agent's dialog sound banks in step with its properties and picks the event for a voice
 * line. Bind ties three property keys to setters, and the bank setter loads and unloads banks
 * under the agent's name. The destructor unloads what is held and removes the callbacks.
 * GetDialogEvent uses none of that state and reads the property sets it is given.
 */
#include "GameEngine/audio/VoiceSpeaker.h"

#include "GameEngine/audio/SoundKeys.h"
#include "GameEngine/audio/SoundSystem.h"
#include "GameEngine/properties/PropertyKeyBinding.h"
#include "GameEngine/properties/PropertySet.h"

#include <vector>

VoiceSpeaker::~VoiceSpeaker() {
    SoundSystem* const sounds = SoundSystem::Get();
    for (const FileName<SoundEventBankDummy>& bank : mBanks)
        if (sounds)
            sounds->UnloadDialogSoundBank(mAgentName, bank.mFileName);
    mBanks.clear();
    // The callbacks were bound with this object, so leaving them in place would let the property
    // set call a destroyed speaker.
    if (mhAgentProperties.IsLoaded())
        mhAgentProperties.Get()->RemoveCallbacksOf(this, Symbol());
    mhAgentProperties.Clear();
}

void VoiceSpeaker::BuildModuleProperties(PropertySet& set) {
    set.SetKeyValue(SoundKeys::kVoiceSpeakerDialogEvent, SoundEventName<2>());
    set.SetKeyValue(SoundKeys::kVoiceSpeaker3dDialogEvent, SoundEventName<2>());
    set.SetKeyValue(SoundKeys::kVoiceSpeakerSoundBanks, BankSet());
}

void VoiceSpeaker::Bind(Symbol agentName, const Handle<PropertySet>& agentProperties) {
    // Set before the callbacks can run, because SetSoundBanks loads and unloads banks under this
    // name.
    mAgentName = agentName;
    mhAgentProperties = agentProperties;
    if (!mhAgentProperties.IsLoaded())
        return;
    BindKeyThroughHandle(mhAgentProperties, SoundKeys::kVoiceSpeakerDialogEvent, this, this,
                         &VoiceSpeaker::SetDialogEvent);
    BindKeyThroughHandle(mhAgentProperties, SoundKeys::kVoiceSpeaker3dDialogEvent, this, this,
                         &VoiceSpeaker::Set3dDialogEvent);
    BindKeyThroughHandle(mhAgentProperties, SoundKeys::kVoiceSpeakerSoundBanks, this, this,
                         &VoiceSpeaker::SetSoundBanks);
    // Runs after the three bindings, so that the setters also receive the values the properties
    // already hold.
    mhAgentProperties.Get()->CallAllCallbacks(this);
}

// Acts on the difference between two sets: holding A and B and given B and C, it unloads A, loads
// C and leaves B alone. Without a sound system the new set is stored but nothing is loaded.
void VoiceSpeaker::SetSoundBanks(const BankSet& banks) {
    std::vector<Symbol> gone;
    std::vector<Symbol> added;
    for (const FileName<SoundEventBankDummy>& bank : mBanks)
        if (!banks.count(bank))
            gone.push_back(bank.mFileName);
    for (const FileName<SoundEventBankDummy>& bank : banks)
        if (!mBanks.count(bank))
            added.push_back(bank.mFileName);
    if (SoundSystem* const sounds = SoundSystem::Get()) {
        for (const Symbol bank : gone)
            sounds->UnloadDialogSoundBank(mAgentName, bank);
        for (const Symbol bank : added)
            sounds->LoadDialogSoundBank(mAgentName, bank);
    }
    mBanks = banks;
}

Symbol VoiceSpeaker::GetDialogEvent(PropertySet& agentProperties, PropertySet* voiceLineProperties) {
    const Handle<PropertySet> module{Symbol(kModuleFileName)};
    // An agent whose properties do not have the module as a parent gets an empty symbol, even if
    // it holds the keys itself.
    if (!agentProperties.IsMyParent(module, true))
        return Symbol();
    const bool* const b3d =
        voiceLineProperties ? voiceLineProperties->FindBoolValue(SoundKeys::kSoundDataPlayIn3dOnChoreAgent, true)
                            : nullptr;
    const auto* const plain =
        agentProperties.FindKeyValueAs<SoundEventName<2>>(SoundKeys::kVoiceSpeakerDialogEvent, 1);
    Symbol event = plain ? plain->mEventGuid : Symbol();
    // The 3D event is used only when the voice line asks for it and the agent has one that is not
    // empty; otherwise the plain event stays.
    if (b3d && *b3d) {
        const auto* const positioned =
            agentProperties.FindKeyValueAs<SoundEventName<2>>(SoundKeys::kVoiceSpeaker3dDialogEvent, 1);
        if (positioned && !positioned->IsEmpty())
            event = positioned->mEventGuid;
    }
    return event;
}
