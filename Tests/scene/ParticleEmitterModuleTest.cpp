// The particle emitter module on real agents: the attach step gives an
// emitter to an agent whose set inherits the module set, the emitter takes
// the agent's keys and visibility, spawns in the frames of its open scene,
// and the Particle script functions read it.

#include "ModuleSceneFixture.h"

#include "../support/HeldObject.h"

#include "GameEngine/particles/ParticleEmitter.h"
#include "GameEngine/particles/ParticleKeys.h"
#include "GameEngine/particles/ParticleProperties.h"
#include "GameEngine/particles/SceneParticleSet.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/render/resources/ParticleSprite.h"
#include "GameEngine/script/ScriptManager.h"

#include <gtest/gtest.h>

namespace {

namespace Keys = ParticleKeys;

class ParticleEmitterModule : public ModuleSceneFixture {
protected:
    void SetUp() override {
        ModuleSceneFixture::SetUp();
        ASSERT_TRUE(SceneTest::WritePropFile(GameFolder(), ParticleEmitter::kModuleSetName,
                                             &ParticleEmitter::BuildModuleProperties));
        mhProperties = HoldLoadedObject<ParticleProperties>("smoke.particle");
        mhSprite = HoldLoadedObject<ParticleSprite>("smoke.sprite");
    }
    void TearDown() override {
        mhProperties.Clear();
        mhSprite.Clear();
        ModuleSceneFixture::TearDown();
    }

    // "torch" and "lamp" have the module (the lamp through a class), "bench" not.
    void OpenYard() {
        ASSERT_TRUE(SceneTest::WritePropFile(GameFolder(), "lamp_kind.prop", [](PropertySet& set) {
            set.AddParent(Parent(ParticleEmitter::kModuleSetName));
        }));
        Open("yard", {{"torch", {ParticleEmitter::kModuleSetName}, {}, {}, {}},
                      {"lamp", {"lamp_kind.prop"}, {}, {}, {}},
                      {"bench", {}, {}, {}, {}}});
    }
    static ParticleEmitter* EmitterOf(const char* agent) {
        Agent* const found = AgentNamed(agent);
        return found ? found->GetNode()->GetObjData<ParticleEmitter>() : nullptr;
    }
    // Gives the agent both resources.
    void Arm(const char* agent) {
        SetKey(agent, Keys::kEmitterProperties, mhProperties);
        SetKey(agent, Keys::kEmitterSprite, mhSprite);
    }

    Handle<ParticleProperties> mhProperties;
    Handle<ParticleSprite> mhSprite;
};

TEST_F(ParticleEmitterModule, AgentsWithTheModuleGetAnEmitterThatFollowsTheirKeys) {
    OpenYard();
    Scene* const yard = SceneNamed("yard.scene");
    ASSERT_NE(yard, nullptr);
    ParticleEmitter* const torch = EmitterOf("torch");
    ParticleEmitter* const lamp = EmitterOf("lamp");
    ASSERT_NE(torch, nullptr);
    ASSERT_NE(lamp, nullptr);
    EXPECT_EQ(nullptr, EmitterOf("bench"));
    EXPECT_EQ(2u, yard->FindParticleSet()->GetEmitters().GetCount());
    EXPECT_EQ(AgentNamed("torch")->GetNode(), torch->GetNode());
    EXPECT_TRUE(torch->IsEnabled()) << "the module's default";

    // Keys set on the agent reach the emitter.
    SetKey("torch", Keys::kEmitterMaxParticles, int32_t(40));
    EXPECT_EQ(40, torch->GetMaxParticles());
    EXPECT_EQ(1, lamp->GetMaxParticles());

    // Armed, the emitter takes a bucket in the scene's frames; an emitter
    // with equal keys shares it.
    Arm("torch");
    Arm("lamp");
    RunFrames(3);
    ASSERT_NE(torch->GetBucket(), nullptr);
    EXPECT_EQ(torch->GetBucket(), lamp->GetBucket());
    EXPECT_EQ(41, torch->GetBucket()->GetReserve());
    SetKey("lamp", Keys::kEmitterRenderLayer, int32_t(3));
    RunFrames(1);
    EXPECT_NE(torch->GetBucket(), lamp->GetBucket());
    EXPECT_EQ(40, torch->GetBucket()->GetReserve());

    // The agent going gives its room back.
    ParticleBucket* const shared = torch->GetBucket();
    Delete(*yard, "torch");
    EXPECT_EQ(0, shared->GetReserve());
    EXPECT_EQ(1u, yard->FindParticleSet()->GetEmitters().GetCount());
}

// Trigger enable: the agent's visibility switches the emitter, or its
// opposite; None leaves it to "Emitter - Enabled".
TEST_F(ParticleEmitterModule, VisibilityTriggersTheEmitter) {
    OpenYard();
    const struct {
        const char* mpWhat;
        int32_t mTrigger;
        bool mbEnabledHidden;
        bool mbEnabledShown;
    } cases[] = {
        {"AgentVis", 2, false, true},
        {"AgentVisInvert", 3, true, false},
        {"None", 1, true, true},
    };
    ParticleEmitter* const torch = EmitterOf("torch");
    ASSERT_NE(torch, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpWhat);
        // A key that keeps its value calls nothing: off first, then on.
        SetKey("torch", Keys::kEmitterEnabled, false);
        SetKey("torch", Keys::kEmitterEnabled, true);
        EnumEmitterTriggerEnable trigger;
        trigger.mVal = c.mTrigger;
        SetKey("torch", Keys::kEmitterTriggerEnable, trigger);
        ASSERT_TRUE(ScriptTest::RunLua("AgentHide('torch', true)", "emitter_module_test.lua"));
        PropertySet::ProcessPendingCallbacks();
        EXPECT_EQ(c.mbEnabledHidden, torch->IsEnabled());
        EXPECT_FALSE(torch->GetState()->mbVisible) << "the particles hide with the agent";
        ASSERT_TRUE(ScriptTest::RunLua("AgentHide('torch', false)", "emitter_module_test.lua"));
        PropertySet::ProcessPendingCallbacks();
        EXPECT_EQ(c.mbEnabledShown, torch->IsEnabled());
        EXPECT_TRUE(torch->GetState()->mbVisible);
    }
}

// A target agent is held by name while it lives; an unknown name is cleared
// so the look-up is not repeated.
TEST_F(ParticleEmitterModule, TheTargetAgentIsFoundByName) {
    OpenYard();
    ParticleEmitter* const torch = EmitterOf("torch");
    ASSERT_NE(torch, nullptr);
    SetKey("torch", Keys::kEmitterTargetAgent, String("bench"));
    RunFrames(1);
    EXPECT_EQ(AgentNamed("bench"), torch->GetState()->mpTargetAgent.Get());
    SetKey("torch", Keys::kEmitterTargetAgent, String("nobody"));
    torch->SetEnabled(true);  // drops the held target
    RunFrames(1);
    EXPECT_EQ(nullptr, torch->GetState()->mpTargetAgent.Get());
    EXPECT_TRUE(torch->GetState()->mTargetAgentName.empty());
}

// ParticleEmitterGetCount and ParticleEmitterGetAndResetSpawnCounter from a
// Lua case table.
TEST_F(ParticleEmitterModule, TheScriptFunctionsReadTheEmitter) {
    OpenYard();
    Arm("torch");
    SetKey("torch", Keys::kEmitterMaxParticles, int32_t(12));
    SetKey("torch", Keys::kEmitterSpawnBurstDuration, 0.0f);
    SetKey("torch", Keys::kEmitterPPLifespanMin, 100.0f);
    SetKey("torch", Keys::kEmitterPPLifespanMax, 100.0f);
    RunFrames(3);
    ASSERT_EQ(12, EmitterOf("torch")->GetParticleCount());
    lua_State* const L = ScriptManager::GetLuaState();
    ScriptTest::InstallTestFunctions(L);
    EXPECT_TRUE(ScriptTest::RunLuaFile("particle_functions.lua"));
}

} // namespace
