#pragma once

// Small main-thread services around sound events: the names of dialog wave
// files, the event parameter names the engine itself drives, and where a
// dialog line's voice comes from.

#include "GameEngine/meta/Symbol.h"

#include <cstdint>
#include <map>
#include <memory>

class SoundBankWaveMap;
struct SoundBankWaveMapEntry;

namespace SoundEventHelpers {

// "<number>.wav".
Symbol DialogWaveName(uint32_t waveNumber);
// The given name when it is not empty, else "<number>.wav".
Symbol DialogWaveName(Symbol given, uint32_t waveNumber);

// The names the engine sets itself and that are never sent as event
// parameters: "time", "contribution", "LangRes Volume", "Stop Trigger" and
// "LangRes Trigger".
bool IsReservedParameter(Symbol name);
// A parameter whose description word is 0 and that is not one of the two
// triggers.
bool IsPlainParameter(Symbol name, uint32_t description);

// The dialog wave maps, by the key they were loaded under (the owner of the
// bank) and then by bank.
using DialogWaveMaps = std::map<Symbol, std::map<Symbol, std::shared_ptr<const SoundBankWaveMap>>>;

// The wave in the maps under `key`, in order, when the key is given and
// held; otherwise, or when none of them has it, the first map in key order
// that has it. Null when no map does.
const SoundBankWaveMapEntry* FindDialogWave(const DialogWaveMaps& maps, Symbol key, Symbol wave);

// Where a dialog line's voice is: in a dialog bank's wave map, as a loose
// file in a resource location, or nowhere (nothing plays).
struct DialogVoice {
    enum class Source { eNone, eWaveMap, eLooseFile };
    Source mSource = Source::eNone;
    Symbol mWaveMapKey;   // wave map: the key it was found under
    Symbol mWaveName;     // wave map: the wave; loose file: the file
    float mLengthSeconds = 0.0f;
    Symbol mLocation;     // loose file: the location's name
};

// The wave is the voice file when one is given, else "<number>.wav"; it is
// looked up under the owner first, then as a file in the resource
// locations.
DialogVoice FindDialogVoice(const DialogWaveMaps& maps, Symbol owner, Symbol voiceFile, uint32_t voiceNumber);

} // namespace SoundEventHelpers
