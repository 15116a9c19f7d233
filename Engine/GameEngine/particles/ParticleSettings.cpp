/*
 * Keeps one ceiling in file-local state and clamps particle counts to it, with a flag that limits
 * the console report to once per ceiling.
 */
#include "GameEngine/particles/ParticleSettings.h"

#include "GameEngine/core/Console.h"

namespace {

int32_t gMaxParticlesCeiling = ParticleSettings::kDefaultMaxParticlesCeiling;
bool gbClampReported = false;

} // namespace

namespace ParticleSettings {

int32_t GetMaxParticlesCeiling() { return gMaxParticlesCeiling; }

void SetMaxParticlesCeiling(int32_t ceiling) {
    const int32_t kept = ceiling < 1 ? 1 : ceiling;
    // Setting the value already held does not re-arm the report.
    if (kept != gMaxParticlesCeiling)
        gbClampReported = false;
    gMaxParticlesCeiling = kept;
}

// Values up to the ceiling pass unchanged, negative ones too: at 100000, a request for 250000
// gives 100000.
int32_t ClampMaxParticles(int32_t requested) {
    if (requested <= gMaxParticlesCeiling)
        return requested;
    if (!gbClampReported) {
        gbClampReported = true;
        ConsoleBase* const console = ConsoleBase::GetConsole();
        if (!console)
            return gMaxParticlesCeiling;
        console->SetStatus(1, "Particles");
        console->Printf("\"Emitter - Max Particles\" of %d is past the ceiling of %d particles (\"%s\"); emitters keep "
                      "the ceiling\n",
                      requested, gMaxParticlesCeiling, kMaxParticlesCeilingKey);
    }
    return gMaxParticlesCeiling;
}

} // namespace ParticleSettings
