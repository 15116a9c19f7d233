/*
 * Gives reverb comparisons one fixed column order for definitions and for middleware properties,
 * and splits a printed row back into text fields to set beside them.
 */
#pragma once

// The reverb models' column orders: a definition's thirteen float members,
// and the twelve middleware reverb properties; a printed row's fields.

#include "GameEngine/audio/SoundReverb.h"
#include "Platform/audio/Types.h"

#include <array>
#include <sstream>
#include <string>
#include <vector>

namespace ReverbModel {

// Pointers to members let a loop read or write column i of a definition as
// `definition.*kMembers[i]`, so the order here is the column order.
inline constexpr float SoundReverbDefinition::* kMembers[] = {
    &SoundReverbDefinition::mfRoomEffectLevel,        &SoundReverbDefinition::mfRoomEffectLevelHighFrequency,
    &SoundReverbDefinition::mfRoomEffectLevelLowFrequency, &SoundReverbDefinition::mfDecayTime,
    &SoundReverbDefinition::mfDecayHighFrequencyRatio, &SoundReverbDefinition::mfReflections,
    &SoundReverbDefinition::mfReflectionsDelay,       &SoundReverbDefinition::mfReverb,
    &SoundReverbDefinition::mfReverbDelay,            &SoundReverbDefinition::mfHighFrequencyReference,
    &SoundReverbDefinition::mfLowFrequencyReference,  &SoundReverbDefinition::mfDiffusion,
    &SoundReverbDefinition::mfDensity,
};

// Entry i names value i of Fields(), so a change to either order must be made in both; index 3,
// for example, is HFReference in each.
inline constexpr const char* kFieldNames[] = {
    "DecayTime", "EarlyDelay",        "LateDelay",    "HFReference", "HFDecayRatio", "Diffusion",
    "Density",   "LowShelfFrequency", "LowShelfGain", "HighCut",     "EarlyLateMix", "WetLevel"};

inline std::array<float, 12> Fields(const FMOD_REVERB_PROPERTIES& p) {
    return {p.DecayTime, p.EarlyDelay,        p.LateDelay,    p.HFReference, p.HFDecayRatio, p.Diffusion,
            p.Density,   p.LowShelfFrequency, p.LowShelfGain, p.HighCut,     p.EarlyLateMix, p.WetLevel};
}

// The fields of one printed row, split at "|".
inline std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream stream(line);
    // Empty fields between separators are kept, but a trailing separator adds none: "a||b|" gives
    // "a", "" and "b", and an empty line gives an empty vector.
    for (std::string field; std::getline(stream, field, '|');)
        fields.push_back(field);
    return fields;
}

} // namespace ReverbModel
