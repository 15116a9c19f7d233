#pragma once

// A script fixture with the scene's and the chores' script functions and
// services, and agents at a position with their own property sets, torn
// down with the test (then whatever the test held).

#include "../script/ScriptTestSupport.h"

#include "GameEngine/chores/ChoresScriptLibrary.h"
#include "GameEngine/chores/ChoresServices.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/RuntimeProperties.h"
#include "GameEngine/scene/SceneScriptLibrary.h"
#include "GameEngine/scene/SceneServices.h"

#include <string>
#include <vector>

class ChoresScriptFixture : public ScriptTest::ScriptFixture {
protected:
    void SetUp() override {
        RegisterSceneScriptFunctions();
        RegisterChoresScriptFunctions();
        ScriptFixture::SetUp();
        InstallSceneServices();
        InstallChoresServices();
    }

    void TearDown() override {
        DestroyAgents();
        RemoveChoresServices();
        RemoveSceneServices();
        ScriptManager::Shutdown();
        PlaybackController::DestroyUnreferenced();
        mHeld.Release();
        ScriptFixture::TearDown();
    }

    void DestroyAgents() {
        for (Ptr<Agent>& agent : mAgents)
            Agent::DestroyAgent(agent);
        mAgents.clear();
    }

    Agent& MakeAgent(const char* name, const Vector3& position) {
        mAgents.push_back(Agent::Create(String(name), nullptr));
        Agent& agent = *mAgents.back();
        agent.SetPropertySets(Agent::CreateAgentProperties(String(name)),
                              GetOrCreatePropertySet(Symbol((std::string(name) + " runtime.prop").c_str())));
        agent.GetNode()->SetWorldPosition(position);
        return agent;
    }

    std::vector<Ptr<Agent>> mAgents;
    ScriptTest::HeldObjects mHeld;
};
