#pragma once

// Which sound banks the audio side loads for which names
// ("soundeventbankmap" files): each name lists its banks, and the flag asks
// for every bank to be loaded globally. Stored member by member.

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/TypeName.h"

class SoundEventBankMap {
public:
    static constexpr const char* kExtension = "soundeventbankmap";
    static constexpr const char* kPattern = "*.soundeventbankmap";

    // The banks listed under the name; null when the map has no such name.
    const DCArray<String>* FindBanks(const String& name) const;

    Map<String, DCArray<String>> mBankMap;
    bool mbLoadAllBanksGlobally = false;
};

ENGINE_CLASS_TYPE_NAME(SoundEventBankMap);

// "mBankMap", "mbLoadAllBanksGlobally"; extension "soundeventbankmap";
// setting the name of a new map (operation 22) succeeds and keeps nothing.
template <>
struct MetaClassBuilder<SoundEventBankMap> {
    static void Build(MetaClassDescription& description);
};
