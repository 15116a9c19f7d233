/*
 * Finds where a dialog line's voice comes from, and tells the event parameters the engine drives
 * from plain ones. FindDialogVoice settles the wave's name, searches the wave maps through
 * FindDialogWave and turns to loose files when no map has the wave.
 */
#include "GameEngine/audio/SoundEventHelpers.h"

#include "GameEngine/audio/SoundBankWaveMap.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "GameEngine/resources/ResourceLogicalLocation.h"

#include <string>

namespace SoundEventHelpers {

// No zeros are added in front: 42 gives "42.wav".
Symbol DialogWaveName(uint32_t waveNumber) { return Symbol(std::to_string(waveNumber).c_str()).Concat(".wav"); }

Symbol DialogWaveName(Symbol given, uint32_t waveNumber) {
    return given != Symbol() ? given : DialogWaveName(waveNumber);
}

bool IsReservedParameter(Symbol name) {
    static const Symbol kReserved[] = {Symbol("time"), Symbol("contribution"), Symbol("LangRes Volume"),
                                       Symbol("Stop Trigger"), Symbol("LangRes Trigger")};
    for (const Symbol reserved : kReserved)
        if (name == reserved)
            return true;
    return false;
}

// Not the opposite of IsReservedParameter: "time" with description 0 is reserved and also plain,
// so a caller that must leave out both kinds needs both tests.
bool IsPlainParameter(Symbol name, uint32_t description) {
    static const Symbol kStopTrigger("Stop Trigger");
    static const Symbol kLanguageTrigger("LangRes Trigger");
    return description == 0 && name != kStopTrigger && name != kLanguageTrigger;
}

namespace {

const SoundBankWaveMapEntry* FindIn(const std::map<Symbol, std::shared_ptr<const SoundBankWaveMap>>& banks,
                                    Symbol wave) {
    // A bank without a wave map is passed over. When two banks hold the wave, the first in the
    // order of the bank Symbols wins.
    for (const auto& [bank, waves] : banks)
        if (const SoundBankWaveMapEntry* const entry = waves ? waves->Find(wave) : nullptr)
            return entry;
    return nullptr;
}

} // namespace

const SoundBankWaveMapEntry* FindDialogWave(const DialogWaveMaps& maps, Symbol key, Symbol wave) {
    if (key != Symbol()) {
        const auto found = maps.find(key);
        if (found != maps.end())
            if (const SoundBankWaveMapEntry* const entry = FindIn(found->second, wave))
                return entry;
    }
    // Every owner is walked here, the key's own included, so a wave missing under the given key
    // can still come from another owner's bank.
    for (const auto& [owner, banks] : maps)
        if (const SoundBankWaveMapEntry* const entry = FindIn(banks, wave))
            return entry;
    return nullptr;
}

DialogVoice FindDialogVoice(const DialogWaveMaps& maps, Symbol owner, Symbol voiceFile, uint32_t voiceNumber) {
    DialogVoice voice;
    const Symbol wave = DialogWaveName(voiceFile, voiceNumber);
    if (const SoundBankWaveMapEntry* const entry = FindDialogWave(maps, owner, wave)) {
        voice.mSource = DialogVoice::Source::eWaveMap;
        voice.mWaveMapKey = owner;
        voice.mWaveName = wave;
        voice.mLengthSeconds = entry->fLengthSeconds;
        return voice;
    }
    Ptr<ResourceConcreteLocation> location;
    FindResourceLocation(location, wave);
    if (!location)
        return voice;
    // The length stays 0 on this path, since no wave map entry gives one.
    voice.mSource = DialogVoice::Source::eLooseFile;
    voice.mWaveName = wave;
    voice.mLocation = location->GetName();
    return voice;
}

} // namespace SoundEventHelpers
