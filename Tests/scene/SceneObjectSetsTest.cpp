// A scene's particle and light-probe sets in a whole engine: the particle
// and light-probe modules of its agents register with them, the scene makes
// them on first request and takes them away when it closes, and its hidden
// flag holds the particles still. And a render feature turned off or on
// refreshes the render objects of the open scenes through the scene layer.

#include "SceneTestSupport.h"

#include "../app/EngineTestSupport.h"
#include "../script/ScriptTestSupport.h"

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/particles/ParticleKeys.h"
#include "GameEngine/particles/SceneParticleSet.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/core/EffectFeatures.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/render/objects/LightProbe.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Scene.h"

#include <string>
#include <vector>

namespace {

// The tests drive a started engine from outside: SetUp writes the module and kind property files,
// Open writes a scene file that names those kinds and starts it from Lua, and frames are run so
// that agents and modules exist. A test then reads the live Scene, its two sets and the modules on
// the agents' nodes, and changes one thing at a time. The kind files have to be written before
// Open, because a scene refers to them by file name alone.
Handle<PropertySet> ParentProp(const char* name) { return Handle<PropertySet>(Symbol(name)); }

// These become the parents of fountain_kind.prop, so an agent of that kind carries an emitter, an
// affector, a group and a light probe, one of each. The set counts in the tests rest on that.
constexpr const char* kObjectSetModules[] = {
    "module_vfx_group.prop",
    "module_particleemitter.prop",
    "module_particleaffector.prop",
    "module_lightprobe.prop",
};

class SceneObjectSets : public EngineTest::EngineFixture {
protected:
    // A failed ASSERT here keeps the test body from running, so the tests may take the engine and
    // the kind files for granted.
    void SetUp() override {
        EngineFixture::SetUp();
        ASSERT_TRUE(StartEngine());
        RunFrames(1);
        for (const char* file : kObjectSetModules)
            ASSERT_TRUE(SceneTest::WritePropFile(GameFolder(), file));
        // One kind with every module, reached through a parent.
        ASSERT_TRUE(SceneTest::WritePropFile(GameFolder(), "fountain_kind.prop", [](PropertySet& set) {
            for (const char* file : kObjectSetModules)
                set.AddParent(ParentProp(file));
        }));
        // This kind names no module itself. An agent of it reaches them over two steps,
        // spray_kind.prop to fountain_kind.prop to the module files, which shows that modules are
        // found through parents of parents.
        ASSERT_TRUE(SceneTest::WritePropFile(GameFolder(), "spray_kind.prop", [](PropertySet& set) {
            set.AddParent(ParentProp("fountain_kind.prop"));
        }));
    }

    // Writes the scene with the agents and opens it (or adds it).
    void Open(const char* name, const std::vector<SceneTest::AgentLayout>& agents, const char* call = "SceneOpen") {
        // The name comes without its extension and must be a valid Lua identifier, since it also
        // becomes a function name. A failed ASSERT leaves only this helper, so the tests check the
        // scene pointer again after the call.
        SceneTest::SceneLayout layout;
        layout.mName = std::string(name) + ".scene";
        layout.mbSceneAgent = false;
        layout.mAgents = agents;
        ASSERT_TRUE(SceneTest::WriteSceneFile(GameFolder(), layout));
        // For "plaza" this gives "function plaza() end SceneOpen('plaza')": an empty function of
        // the scene's name is defined before the call.
        const std::string script = "function " + std::string(name) + "() end " + call + "('" + name + "')";
        ASSERT_TRUE(ScriptTest::RunLua(script.c_str(), "object_sets_test.lua"));
        RunFrames(2);
    }

    // Looks the scene up by name whether or not it is open. The closing test uses this to reach a
    // closed scene, so a non-null result is no proof of an open one.
    static Scene* SceneNamed(const char* name) { return Handle<Scene>(Symbol(name)).Get(); }

    template <class T>
    static T* ModuleOf(const char* agentName) {
        // An unknown agent gives null, but the node is used unchecked, so an agent that is found
        // must have one.
        const Ptr<Agent> agent = Agent::FindAgent(Symbol(agentName));
        return agent ? agent->GetNode()->GetObjData<T>() : nullptr;
    }
};

TEST_F(SceneObjectSets, ModulesRegisterWithTheSetsOfTheirScene) {
    // The bench has no kind and is the control: it must add nothing to either set.
    Open("plaza", {{"fountain", {"fountain_kind.prop"}, {}, {}, {}},
                   {"spray", {"spray_kind.prop"}, {}, {}, {}},
                   {"bench", {}, {}, {}, {}}});
    Scene* const plaza = SceneNamed("plaza.scene");
    ASSERT_NE(plaza, nullptr);
    // The Find calls only look, while the Get calls make a missing set. Looking first proves that
    // the modules, not this test, caused the sets to be made.
    SceneParticleSet* const particles = plaza->FindParticleSet();
    SceneLightProbeSet* const probes = plaza->FindLightProbeSet();
    ASSERT_NE(particles, nullptr);
    ASSERT_NE(probes, nullptr);
    EXPECT_EQ(plaza, particles->GetScene());
    EXPECT_EQ(plaza, probes->GetScene());
    EXPECT_EQ(particles, plaza->GetParticleSet()) << "made once";

    // Two of each: one from the fountain, one from the spray.
    EXPECT_EQ(2u, particles->GetEmitters().GetCount());
    EXPECT_EQ(2u, particles->GetAffectors().GetCount());
    EXPECT_EQ(2u, particles->GetVfxGroups().GetCount());
    EXPECT_EQ(2u, probes->GetLightProbes().GetCount());
    for (const char* name : {"fountain", "spray"}) {
        SCOPED_TRACE(name);
        ParticleEmitter* const emitter = ModuleOf<ParticleEmitter>(name);
        ASSERT_NE(emitter, nullptr);
        EXPECT_EQ(particles, emitter->GetParticleSet());
        EXPECT_EQ(Agent::FindAgent(Symbol(name))->GetNode(), emitter->GetNode());
        ASSERT_NE(ModuleOf<ParticleAffector>(name), nullptr);
        EXPECT_EQ(particles, ModuleOf<ParticleAffector>(name)->GetParticleSet());
        ASSERT_NE(ModuleOf<VfxGroup>(name), nullptr);
        ASSERT_NE(ModuleOf<LightProbe>(name), nullptr);
        EXPECT_EQ(probes, ModuleOf<LightProbe>(name)->GetLightProbeSet());
    }
    EXPECT_EQ(0u, Agent::FindAgent(Symbol("bench"))->GetNode()->GetObjDataCount());

    // A scene whose agents have none of these modules makes no set.
    Open("alley", {{"crate", {}, {}, {}, {}}}, "SceneAdd");
    Scene* const alley = SceneNamed("alley.scene");
    ASSERT_NE(alley, nullptr);
    // Get in place of Find would make the set here and defeat the check.
    EXPECT_EQ(nullptr, alley->FindParticleSet());
    EXPECT_EQ(nullptr, alley->FindLightProbeSet());
}

TEST_F(SceneObjectSets, AnAgentThatGoesLeavesTheSets) {
    Open("plaza", {{"fountain", {"fountain_kind.prop"}, {}, {}, {}},
                   {"spray", {"spray_kind.prop"}, {}, {}, {}}});
    Scene* const plaza = SceneNamed("plaza.scene");
    ASSERT_NE(plaza, nullptr);
    // Taken before the deletion so that the set's remaining emitter can be compared with it; a
    // count of 1 alone would not tell which agent's emitter stayed.
    ParticleEmitter* const fountainEmitter = ModuleOf<ParticleEmitter>("fountain");
    // Deletion has two steps. Queueing only marks the agent down, and processing the queue here
    // carries it out without running a frame.
    plaza->QueueAgentDeletion(Agent::FindAgent(Symbol("spray")));
    plaza->ProcessAgentDeletions();
    ASSERT_EQ(nullptr, Agent::FindAgent(Symbol("spray")));
    SceneParticleSet* const particles = plaza->FindParticleSet();
    ASSERT_NE(particles, nullptr);
    EXPECT_EQ(1u, particles->GetEmitters().GetCount());
    EXPECT_EQ(fountainEmitter, particles->GetEmitters().GetHead());
    EXPECT_EQ(1u, particles->GetAffectors().GetCount());
    EXPECT_EQ(1u, particles->GetVfxGroups().GetCount());
    EXPECT_EQ(1u, plaza->FindLightProbeSet()->GetLightProbes().GetCount());
}

TEST_F(SceneObjectSets, ClosingTheSceneTakesItsSetsAway) {
    Open("plaza", {{"fountain", {"fountain_kind.prop"}, {}, {}, {}}});
    Scene* const plaza = SceneNamed("plaza.scene");
    ASSERT_NE(plaza, nullptr);
    // Updates the set once, so that the scene closes with a set that has been in use.
    plaza->UpdateParticles(0.1f);
    ASSERT_EQ(1u, plaza->FindParticleSet()->GetEmitters().GetCount());

    ASSERT_TRUE(ScriptTest::RunLua("SceneRemove('plaza')", "object_sets_test.lua"));
    RunFrames(1);
    EXPECT_FALSE(Scene::IsOpenSceneNamed(Symbol("plaza.scene")));
    // The scene object outlives its closing and is still found by name; it is inactive and has
    // lost both sets.
    Scene* const closed = SceneNamed("plaza.scene");
    ASSERT_NE(closed, nullptr);
    EXPECT_FALSE(closed->IsActive());
    EXPECT_EQ(nullptr, closed->FindParticleSet());
    EXPECT_EQ(nullptr, closed->FindLightProbeSet());

    // Opened again, the modules register with new sets.
    ASSERT_TRUE(ScriptTest::RunLua("SceneOpen('plaza')", "object_sets_test.lua"));
    RunFrames(2);
    Scene* const reopened = SceneNamed("plaza.scene");
    ASSERT_NE(reopened, nullptr);
    ASSERT_NE(reopened->FindParticleSet(), nullptr);
    // One emitter and not two: the registration from the first opening was not carried over.
    EXPECT_EQ(1u, reopened->FindParticleSet()->GetEmitters().GetCount());
    // The frames since the opening updated the new set's emitter.
    EXPECT_GT(ModuleOf<ParticleEmitter>("fountain")->GetTime(), 0.0f);
}

TEST_F(SceneObjectSets, AHiddenSceneHoldsItsParticlesStill) {
    Open("plaza", {{"fountain", {"fountain_kind.prop"}, {}, {}, {}}});
    Scene* const plaza = SceneNamed("plaza.scene");
    ASSERT_NE(plaza, nullptr);
    ParticleEmitter* const emitter = ModuleOf<ParticleEmitter>("fountain");
    VfxGroup* const group = ModuleOf<VfxGroup>("fountain");
    ASSERT_NE(emitter, nullptr);
    ASSERT_NE(group, nullptr);

    // The group re-triggers a stopped emitter of its own when it updates.
    ASSERT_TRUE(SceneTest::WritePropFile(GameFolder(), "jet.prop"));
    // The keys go on the live agent's properties. The group takes them up through property
    // callbacks, which wait until they are processed, so that call must come before the emitter
    // count is read. One handle in the list makes one emitter.
    PropertySet* const keys = Agent::FindAgent(Symbol("fountain"))->GetAgentProperties();
    DCArray<Handle<PropertySet>> jets;
    jets.PushBack(ParentProp("jet.prop"));
    keys->SetKeyValue(ParticleKeys::kVFXProperties, jets);
    keys->SetKeyValue(ParticleKeys::kSpawnAutomatic, true);
    keys->SetKeyValue(ParticleKeys::kEmittersEnabled, true);
    PropertySet::ProcessPendingCallbacks();
    ASSERT_EQ(1, group->GetEmitterCount());
    ParticleEmitter* const jet = group->GetEmitter(0);

    // The frames of the opening drew the scene, which updated its particles.
    const float emitterTime = emitter->GetTime();
    EXPECT_GT(emitterTime, 0.0f);

    plaza->SetHidden(true);
    // The jet is stopped while the scene is hidden. Had the direct update or the frame below
    // reached the group, it would have started the jet again.
    jet->SetEnabled(false);
    plaza->UpdateParticles(0.5f);
    RunFrames(1);
    EXPECT_EQ(emitterTime, emitter->GetTime());
    EXPECT_FALSE(jet->IsEnabled());

    plaza->SetHidden(false);
    // No frame runs between showing the scene and the checks, so the emitter advances by exactly
    // this one step of 0.5. A frame here would add its own time and break the equality.
    plaza->UpdateParticles(0.5f);
    EXPECT_EQ(emitterTime + 0.5f, emitter->GetTime());
    EXPECT_TRUE(jet->IsEnabled());
}

// The engine's start-up made the render feature settings; a change of a
// feature reaches every open scene as a full refresh, a request that matches
// reaches none.
TEST_F(SceneObjectSets, ARenderFeatureChangeRefreshesTheOpenScenes) {
    Open("plaza", {{"bench", {}, {}, {}, {}}});
    Scene* const plaza = SceneNamed("plaza.scene");
    ASSERT_NE(plaza, nullptr);
    ASSERT_EQ(0, GetRenderQualityLevel());
    // Drops whatever the opening marked, so that later values come from the feature calls alone.
    plaza->ClearRenderDirtyMask();

    SetRenderFeatureEnabled(eRenderFeature_Glow, true);
    EXPECT_EQ(0u, plaza->GetRenderDirtyMask()) << "never turned off: nothing to refresh";
    SetRenderFeatureEnabled(eRenderFeature_Glow, false);
    // 0x3FF is the ten lowest bits, all set.
    EXPECT_EQ(0x3FFu, plaza->GetRenderDirtyMask());
    EXPECT_FALSE(IsRenderFeatureEnabled(eRenderFeature_Glow));
    // Without this the mask would still hold the bits from turning the feature off, and the next
    // check would pass even if turning it on did nothing.
    plaza->ClearRenderDirtyMask();
    SetRenderFeatureEnabled(eRenderFeature_Glow, true);
    EXPECT_EQ(0x3FFu, plaza->GetRenderDirtyMask());
    EXPECT_TRUE(IsRenderFeatureEnabled(eRenderFeature_Glow));
}

} // namespace
