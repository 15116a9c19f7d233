#pragma once

// The demo game started with its lighthouse open, and the scene's lights
// found by their agents' names.

#include "AgentModuleLookup.h"
#include "DemoContent.h"
#include "EngineTestSupport.h"

#include "GameEngine/render/objects/LightInstance.h"
#include "GameEngine/scene/Scene.h"

#include <gtest/gtest.h>

namespace EngineTest {

class LighthouseFixture : public EngineFixture {
protected:
    // Frames run once the scene is opened.
    explicit LighthouseFixture(int openFrames) : mOpenFrames(openFrames) {}

    void SetUp() override {
        EngineFixture::SetUp();
        CopyDemoPlaces(GameFolder());
        ASSERT_TRUE(StartEngine());
        mpLighthouse = OpenScene("lighthouse", mOpenFrames);
        ASSERT_NE(mpLighthouse, nullptr);
    }
    void TearDown() override {
        mpLighthouse = nullptr;
        EngineFixture::TearDown();
    }

    static LightInstance* FindLight(const char* agentName) { return FindAgentModule<LightInstance>(agentName); }

    Scene* mpLighthouse = nullptr;

private:
    const int mOpenFrames;
};

} // namespace EngineTest
