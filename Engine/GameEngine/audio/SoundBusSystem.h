#pragma once

// The bus description: the tree of buses the low-level sound path mixes
// through, with each bus's level, reverb send and filters. The sound system
// loads it when the game ships one; without it the audio thread builds the
// five standard buses from the default description.
//
// Plain values: the audio thread takes its own copy, so nothing here is
// shared between threads.

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/meta/TypeName.h"
#include "Platform/audio/Types.h"

#include <cstdint>
#include <algorithm>
#include <map>
#include <optional>

// Name patterns of the sounds that belong somewhere ("acol"). Copied with
// what holds it; nothing here evaluates the masks.
class AssetCollection {
public:
    DCArray<String> mIncludeMasks;
    DCArray<String> mExcludeMasks;
    String mPreFilter;
    int32_t mTrailing = 0;  // copied, never stored
};

namespace SoundBusSystem {

struct BusDescription {
    // Child buses by name, made in key order.
    Map<String, BusDescription> children;
    float fVolumedB = 0.0f;
    float fReverbWetLeveldB = 0.0f;
    float fLowPassFrequencyCutoff = 22000.0f;  // Hz
    float fHighPassFrequencyCutoff = 0.0f;     // Hz
    bool bEnableLowPass = false;
    bool bEnableHighPass = false;
    AssetCollection autoAssignPatternCollection;

    // The levels, the filters and the children by name; the pattern
    // collection does not count.
    bool operator==(const BusDescription& other) const;
};

// The stored bus tree ("audiobus"): the master bus and, by the symbol of a
// sound's name, the symbol of the bus it plays on. A new holder has the
// default master bus and no asset map. Copies are held by Ptr and freed with
// their last reference; a copy starts with no references. The resource's own
// holder belongs to its handle.
class BusHolder {
    RefCount mRefCount;

public:
    static constexpr const char* kExtension = "audiobus";

    friend void PtrModifyRefCount(BusHolder* holder, int32_t delta) {
        AdjustRefCountDestroyAtZero(holder, holder->mRefCount, delta);
    }

    bool operator==(const BusHolder& other) const {
        return assetMap.size() == other.assetMap.size() &&
               std::equal(assetMap.begin(), assetMap.end(), other.assetMap.begin()) && masterBus == other.masterBus;
    }

    BusDescription masterBus;
    Map<Symbol, Symbol> assetMap;
};

// A loaded description: its root (the master bus), which bus each sound
// plays on when it names none, and the speaker mode of every bus group.
struct LoadedBusDescription {
    BusDescription masterBus;
    std::map<Symbol, String> soundBusMap;  // sound key to bus name
    FMOD_SPEAKERMODE systemSpeakerMode = FMOD_SPEAKERMODE_STEREO;
};

// "master.audiobus" as the audio side builds from it: the tree copied, and
// each sound of the asset map on the bus of that name in the tree (a bus
// the tree does not hold is left out). Nothing when no location holds the
// file or it does not read.
std::optional<LoadedBusDescription> LoadMasterBusDescription();

// What a bus without a description of its own is made from: full level, no
// reverb send, open filters that are switched off.
const BusDescription& DefaultBusDescription();

} // namespace SoundBusSystem

ENGINE_CLASS_TYPE_NAME(AssetCollection);
ENGINE_STRUCT_TYPE_NAME(SoundBusSystem::BusDescription);
ENGINE_CLASS_TYPE_NAME(SoundBusSystem::BusHolder);

// "mIncludeMasks", "mExcludeMasks", "mPreFilter".
template <>
struct MetaClassBuilder<AssetCollection> {
    static void Build(MetaClassDescription& description);
};
// The levels, the filter switches, "children", "autoAssignPatternCollection".
template <>
struct MetaClassBuilder<SoundBusSystem::BusDescription> {
    static void Build(MetaClassDescription& description);
};
// "masterBus", "assetMap".
template <>
struct MetaClassBuilder<SoundBusSystem::BusHolder> {
    static void Build(MetaClassDescription& description);
};
