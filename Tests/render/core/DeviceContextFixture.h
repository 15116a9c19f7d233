#pragma once

// A windowed device on the d3d9 stand-in with the device context made for
// it, for tests of what the renderer core puts on the device. Without the
// deletion lists a GPU object goes with its last reference, device objects
// and all, so each test drops its own before the context goes.

#include "GameEngine/core/Thread.h"
#include "GameEngine/render/core/GFXPlatformContext.h"
#include "../../platform/d3d9/StandInFixture.h"

class DeviceContextTest : public d3d9test::StandInTest {
protected:
    void SetUp() override {
        StandInTest::SetUp();
        Thread::Initialize();
        MakeDevice();
        ASSERT_NE(nullptr, GFXPlatformContext::Create(mpDevice));
        mpDevice->ClearCalls();
    }
    void TearDown() override {
        GFXPlatformContext::Destroy();
        StandInTest::TearDown();
    }
};
