#pragma once

// Which property and sprite animations an emitter's new particles play: the
// index lists it draws from, built from the animation names of its keys,
// and the safe reading of an index against a resource that may lack it (a
// resource without animations still yields index 0). Main thread for the
// builders; the readers are plain functions of their arguments.

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/meta/Symbol.h"

#include <cstdint>

class ParticleProperties;
class ParticlePropertySamples;
class ParticleSprite;

// Fills `out` (emptied first) with the index of each named animation found,
// in the set's order, skipping names that match nothing; with no names,
// every index in order. Never leaves it empty: 0 when nothing else went in.
void BuildPropertyAnimationIndices(const Set<Symbol>& names, const ParticleProperties& properties,
                                   DCArray<int32_t>& out);
void BuildSpriteAnimationIndices(const Set<Symbol>& names, const ParticleSprite& sprite, DCArray<int32_t>& out);

// The run of sprite cells a particle's animation index plays.
struct ParticleSpriteFrames {
    int32_t mStartFrame = 0;
    int32_t mFrameCount = 1;  // at least 1
};

// A negative index is the fixed frame minus it; an index of one of the
// sprite's animations gives that animation's cells. An index the sprite
// lacks (or none), or an animation of no frames, gives frame 0 alone.
ParticleSpriteFrames GetParticleSpriteFrames(const ParticleSprite* sprite, int32_t index);

// The sample table of property animation `index`; null when the properties
// lack that animation or it carries no samples: the particle is not
// sampled.
const ParticlePropertySamples* FindParticlePropertySamples(const ParticleProperties* properties, int32_t index);

// A property index stored as a texture row: (index + 0.5) / the number of
// animations, a count below 1 counting as 1.
float GetParticlePropertyRow(int32_t index, int32_t animationCount);
