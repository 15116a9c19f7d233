// The script functions of families not built yet, by collection. Each name
// answers with a "ScriptError" report until a real function takes it.

#include "GameEngine/script/ScriptFunctions.h"

namespace {

const char* const kPendingParticle[] = {
    "ParticleEmitterGetCount", "ParticleEmitterGetAndResetSpawnCounter", nullptr,
};
const char* const kPendingNetworkAPI[] = {
    "NetworkAPILoadCredentials", "NetworkAPIWriteCredentials", "NetworkAPIUploadCredentials",
    "NetworkAPIClearCredential", "NetworkAPIGetCredential", "NetworkAPIAddCredential",
    "NetworkAPIGetCredentialList", "NetworkAPICloudSyncUserData", "NetworkAPICloudSyncContent",
    "NetworkAPICloudSyncResolveLocationConflict", "NetworkAPICloudCancelAll", "NetworkAPICloudMountContent",
    "NetworkAPICloudMountAllContent", "NetworkAPICloudGetPatchPath", "NetworkAPICloudCheckLocalSize",
    "NetworkCloudErase", "NetworkResourceUploadJSON", nullptr,
};

const PendingScriptCollection kPendingCollections[] = {
    {"Particle", kPendingParticle},
    {"NetworkAPI", kPendingNetworkAPI},
    {nullptr, nullptr},
};

}  // namespace

const PendingScriptCollection* GetPendingScriptCollections() { return kPendingCollections; }
