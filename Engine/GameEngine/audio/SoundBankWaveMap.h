#pragma once

// The waves of one dialog sound bank with their lengths, by wave name
// ("<number>.wav" or a voice file's name), read from "bankwavemap" files.
// The sound system keeps the maps of the dialog banks it has loaded, per
// owner and bank; dialog lines ask it for their lengths. Main thread.

#include "GameEngine/containers/Map.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/meta/TypeName.h"

struct SoundBankWaveMapEntry {
    float fLengthSeconds = 0.0f;
    String strFileName;  // the wave's name inside the bank
};

class SoundBankWaveMap {
public:
    static constexpr const char* kExtension = "bankwavemap";

    // Null when the bank has no wave of that name.
    const SoundBankWaveMapEntry* Find(Symbol wave) const {
        const auto found = mWaveMap.find(wave);
        return found == mWaveMap.end() ? nullptr : &found->second;
    }

    Map<Symbol, SoundBankWaveMapEntry> mWaveMap;
};

ENGINE_STRUCT_TYPE_NAME(SoundBankWaveMapEntry);
ENGINE_CLASS_TYPE_NAME(SoundBankWaveMap);

// "fLengthSeconds", "strFileName".
template <>
struct MetaClassBuilder<SoundBankWaveMapEntry> {
    static void Build(MetaClassDescription& description);
};

// "mWaveMap"; extension "bankwavemap"; setting the name of a new map
// (operation 22) succeeds and keeps nothing.
template <>
struct MetaClassBuilder<SoundBankWaveMap> {
    static void Build(MetaClassDescription& description);
};
