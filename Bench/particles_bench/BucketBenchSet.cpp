// The particle set the bucket benchmarks hang their buckets on, made apart:
// its header brings the affector group's own records.

#include "GameEngine/particles/SceneParticleSet.h"

SceneParticleSet* MakeBenchParticleSet() { return new SceneParticleSet(nullptr); }
