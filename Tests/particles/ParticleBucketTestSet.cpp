/*
 * Pairs a heap-allocated particle set's creation with its deletion.
 */
#include "GameEngine/particles/SceneParticleSet.h"

SceneParticleSet* MakeTestParticleSet(Scene* scene) { return new SceneParticleSet(scene); }

// A null set does nothing.
void DestroyTestParticleSet(SceneParticleSet* set) { delete set; }
