// The script functions of families not built yet, by collection. Each name
// answers with a "ScriptError" report until a real function takes it.

#include "GameEngine/script/ScriptFunctions.h"

namespace {

const char* const kPendingParticle[] = {
    "ParticleEmitterGetCount", "ParticleEmitterGetAndResetSpawnCounter", nullptr,
};

const PendingScriptCollection kPendingCollections[] = {
    {"Particle", kPendingParticle},
    {nullptr, nullptr},
};

}  // namespace

const PendingScriptCollection* GetPendingScriptCollections() { return kPendingCollections; }
