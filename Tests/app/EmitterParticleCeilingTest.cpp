// The engine's ceiling of "Emitter - Max Particles", lowered through the
// preferences, on the demo's lamp glow: a game sets the key on the emitter
// agent with AgentSetProperty and frames run. Values up to the ceiling are
// kept as they are; past it the emitter keeps the ceiling, never spawns
// more, and the first clamp is reported once.

#include "LighthouseFixture.h"

#include "../script/ScriptTestSupport.h"
#include "../support/ConsoleCapture.h"

#include "GameEngine/particles/ParticleEmitter.h"
#include "GameEngine/particles/ParticleSettings.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/services/EnginePreferences.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr int32_t kCeiling = 8;

class EmitterParticleCeiling : public EngineTest::LighthouseFixture {
protected:
    EmitterParticleCeiling() : LighthouseFixture(1) {}

    void SetUp() override {
        LighthouseFixture::SetUp();
        ScriptTest::InstallTestFunctions(ScriptManager::GetLuaState());
    }
};

TEST_F(EmitterParticleCeiling, PastTheCeilingTheKeyIsClampedWithOneReport) {
    ConsoleCapture console;
    ParticleEmitter* const glow = EngineTest::FindAgentModule<ParticleEmitter>("lamp_glow");
    ASSERT_NE(glow, nullptr);
    GetPreferences()->SetKeyValue<int32_t>(Symbol(ParticleSettings::kMaxParticlesCeilingKey), kCeiling);
    RunFrames(1);

    const struct {
        const char* mValue;
        int32_t mKept;
        int mReports;   // "Particles" lines so far
    } rows[] = {
        {"5", 5, 0},
        {"8", kCeiling, 0},
        {"5000", kCeiling, 1},
        {"2147483647", kCeiling, 1},
        {"3", 3, 1},
        {"9", kCeiling, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mValue);
        const std::string set = "AgentSetProperty('lamp_glow', 'Emitter - Max Particles', " + std::string(row.mValue) + ")";
        ASSERT_TRUE(ScriptTest::RunLua(set, "emitter_particle_ceiling.lua"));
        // Long enough for the particles of the row before to die.
        RunFrames(90);
        EXPECT_EQ(glow->GetMaxParticles(), row.mKept);
        const std::string count = "local n = ParticleEmitterGetCount('lamp_glow')\n"
                                  "expect_eq(n <= " + std::to_string(row.mKept) + ", true, 'live particles: ' .. n)";
        EXPECT_TRUE(ScriptTest::RunLua(count, "emitter_particle_ceiling.lua"));
        EXPECT_EQ(console.CountCategory("Particles"), row.mReports) << console.Text();
    }
}

}  // namespace
