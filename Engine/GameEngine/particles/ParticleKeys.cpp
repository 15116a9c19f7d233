/*
 * Expands the key lists twice: first into the Symbol constants, then into tables that pair each
 * text with its constant's address, which GetNames hands out.
 */
#include "GameEngine/particles/ParticleKeys.h"

#include <array>
#include <iterator>

namespace ParticleKeys {

#define PARTICLE_KEY_DEFINE(Name, Text) const Symbol k##Name(Text);
PARTICLE_EMITTER_KEYS(PARTICLE_KEY_DEFINE)
PARTICLE_AFFECTOR_KEYS(PARTICLE_KEY_DEFINE)
PARTICLE_VFX_GROUP_KEYS(PARTICLE_KEY_DEFINE)
PARTICLE_CHANNEL_NAMES(PARTICLE_KEY_DEFINE)
#undef PARTICLE_KEY_DEFINE

namespace {

// A constant's address is known at compile time even though its Symbol is made at startup, so the
// tables can be constexpr.
#define PARTICLE_KEY_NAME(Name, Text) {Text, &k##Name},
constexpr Name kEmitterKeys[] = {PARTICLE_EMITTER_KEYS(PARTICLE_KEY_NAME)};
constexpr Name kAffectorKeys[] = {PARTICLE_AFFECTOR_KEYS(PARTICLE_KEY_NAME)};
constexpr Name kChannelNames[] = {PARTICLE_CHANNEL_NAMES(PARTICLE_KEY_NAME)};
constexpr Name kVfxOwnKeys[] = {PARTICLE_VFX_GROUP_KEYS(PARTICLE_KEY_NAME)};
#undef PARTICLE_KEY_NAME

// The group's own keys with the emitter's lighting switch after
// "Emitters - Lighting Group".
constexpr size_t kVfxKeyCount = std::size(kVfxOwnKeys) + 1;
// The 35 own keys become 36: "Emitters - Lighting Group" lands at index 32, the shared key at 33
// and "Emitters - Pre Roll" moves to 34. The text repeated here must match the one in the emitter
// list.
constexpr auto kVfxGroupKeys = [] {
    std::array<Name, kVfxKeyCount> keys{};
    size_t out = 0;
    for (const Name& name : kVfxOwnKeys) {
        keys[out++] = name;
        if (name.mpKey == &kEmittersLightingGroup)
            keys[out++] = {"Emitter - Lighting Enable", &kEmitterLightingEnable};
    }
    return keys;
}();

} // namespace

std::span<const Name> GetNames(Group group) {
    switch (group) {
    case Group::eEmitter:
        return kEmitterKeys;
    case Group::eAffector:
        return kAffectorKeys;
    case Group::eVfxGroup:
        return kVfxGroupKeys;
    case Group::eChannels:
        return kChannelNames;
    }
    // Reached just for a value outside the enumerators; the caller gets an empty span.
    return {};
}

} // namespace ParticleKeys
