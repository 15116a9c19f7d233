/*
 * Picks the installed service's generator on each call, else one shared static fallback.
 */
#include "GameEngine/particles/ParticleSceneService.h"

#include "GameEngine/core/Random.h"

Random& GetParticleRandom() {
    if (ParticleSceneService* const service = Service<ParticleSceneService>::Get())
        return service->GetRandom();
    static Random random;
    return random;
}
