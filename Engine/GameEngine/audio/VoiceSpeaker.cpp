#include "GameEngine/audio/VoiceSpeaker.h"

#include "GameEngine/audio/SoundEventName.h"
#include "GameEngine/audio/SoundKeys.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/properties/PropertySet.h"

Symbol VoiceSpeaker::GetDialogEvent(PropertySet& agentProperties, PropertySet* voiceLineProperties) {
    const Handle<PropertySet> module{Symbol(kModuleFileName)};
    if (!agentProperties.IsMyParent(module, true))
        return Symbol();
    const bool* const b3d =
        voiceLineProperties ? voiceLineProperties->FindBoolValue(SoundKeys::kSoundDataPlayIn3dOnChoreAgent, true)
                            : nullptr;
    const auto* const plain =
        agentProperties.FindKeyValueAs<SoundEventName<2>>(SoundKeys::kVoiceSpeakerDialogEvent, 1);
    Symbol event = plain ? plain->mEventGuid : Symbol();
    if (b3d && *b3d) {
        const auto* const positioned =
            agentProperties.FindKeyValueAs<SoundEventName<2>>(SoundKeys::kVoiceSpeaker3dDialogEvent, 1);
        if (positioned && !positioned->IsEmpty())
            event = positioned->mEventGuid;
    }
    return event;
}
