#include "GameEngine/language/VoiceLinePlayback.h"

#include "GameEngine/core/Service.h"
#include "GameEngine/meta/PhonemeKey.h"

bool VoiceLinePlayback::HasPhonemeData(const Handle<Animation>& line) {
    if (line.IsEmpty() || !line.EnsureLoaded())
        return false;
    const Animation* const animation = line.Get();
    AnimationValueInterfaceBase* const track =
        animation ? animation->FindAnimatedValue(Symbol("Phoneme"), GetMetaClassDescription<PhonemeKey>()) : nullptr;
    return track && track->GetSampleValues(nullptr, nullptr, nullptr) > 0;
}

bool VoiceLinePlayback::HandOffLipSync(Agent& agent, const Handle<Animation>& line,
                                       const Ptr<PlaybackController>& lineController) {
    VoiceLineLipSyncService* const lipSync = Service<VoiceLineLipSyncService>::Get();
    if (!lipSync || !lineController || !lipSync->IsLipSync2Enabled() || !HasPhonemeData(line))
        return false;
    return lipSync->PlayLine(agent, line, lineController);
}
