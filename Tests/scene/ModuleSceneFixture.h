#pragma once

// A whole engine whose game folder gets scenes of agents written by the
// test, for the agent modules: a scene opened from a list of agents, and the
// agents' keys set as a game's play would set them.

#include "SceneTestSupport.h"

#include "../app/EngineTestSupport.h"
#include "../script/ScriptTestSupport.h"

#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Scene.h"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

class ModuleSceneFixture : public EngineTest::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        BeforeStart();
        ASSERT_TRUE(StartEngine());
        RunFrames(1);
    }

    // Files the game folder needs before the engine starts.
    virtual void BeforeStart() {}

    // Writes "<name>.scene" with the agents (no scene agent) and opens it.
    void Open(const char* name, const std::vector<SceneTest::AgentLayout>& agents) {
        SceneTest::SceneLayout layout;
        layout.mName = std::string(name) + ".scene";
        layout.mbSceneAgent = false;
        layout.mAgents = agents;
        ASSERT_TRUE(SceneTest::WriteSceneFile(GameFolder(), layout));
        const std::string script = "function " + std::string(name) + "() end SceneOpen('" + name + "')";
        ASSERT_TRUE(ScriptTest::RunLua(script.c_str(), "module_scene_test.lua"));
        RunFrames(2);
    }

    // A parent set by resource name.
    static Handle<PropertySet> Parent(const char* name) { return Handle<PropertySet>(Symbol(name)); }
    static Scene* SceneNamed(const char* name) { return Handle<Scene>(Symbol(name)).Get(); }
    static Agent* AgentNamed(const char* name) { return Agent::FindAgent(Symbol(name)).Get(); }

    // Sets the key on the agent's own set and delivers the change.
    static void SetKey(const char* agent, const char* key, const auto& value) { SetKey(agent, Symbol(key), value); }
    static void SetKey(const char* agent, Symbol key, const auto& value) {
        AgentNamed(agent)->GetAgentProperties()->SetKeyValue(key, value);
        PropertySet::ProcessPendingCallbacks();
    }

    // The stand-in's master banks into the game folder (before the start),
    // so that the Studio banks load.
    void CopyStudioBanks() {
        for (const char* name : {"Master Bank.bank", "Master Bank.strings.bank"}) {
            std::ifstream bank(std::string(AUDIO_BANK_FIXTURES) + "/" + name, std::ios::binary);
            ASSERT_TRUE(bank.good()) << name;
            WriteFile(name, std::string(std::istreambuf_iterator<char>(bank), {}));
        }
    }

    static void Delete(Scene& scene, const char* agent) {
        scene.QueueAgentDeletion(Agent::FindAgent(Symbol(agent)));
        scene.ProcessAgentDeletions();
    }
};
