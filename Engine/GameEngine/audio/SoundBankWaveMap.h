#pragma once

// The waves of one dialog sound bank with their lengths, by wave name
// ("<number>.wav" or a voice file's name). The sound system keeps the maps
// of the dialog banks it has loaded, per owner and bank; dialog lines ask it
// for their lengths. Main thread.

#include "GameEngine/meta/Symbol.h"

#include <map>

struct SoundBankWaveMapEntry {
    float fLengthSeconds = 0.0f;
};

class SoundBankWaveMap {
public:
    // Null when the bank has no wave of that name.
    const SoundBankWaveMapEntry* Find(Symbol wave) const {
        const auto found = mWaveMap.find(wave);
        return found == mWaveMap.end() ? nullptr : &found->second;
    }

    std::map<Symbol, SoundBankWaveMapEntry> mWaveMap;
};
