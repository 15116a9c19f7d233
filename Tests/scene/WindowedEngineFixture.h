#pragma once

// A whole engine whose window has an 800 x 400 client area, for tests that
// check screen positions and picking in pixels.

#include "../app/EngineTestSupport.h"

#include "GameEngine/app/Application.h"
#include "GameEngine/render/core/Viewport.h"
#include "GameEngine/services/GameWindow.h"
#include "Platform/window/Window.h"

#include <gtest/gtest.h>

namespace SceneTest {

class WindowedEngineFixture : public EngineTest::EngineFixture {
protected:
    // Starts the engine and sizes its window; call it under
    // ASSERT_NO_FATAL_FAILURE.
    void StartEngineInWindow() {
        ASSERT_TRUE(StartEngine());
        RunFrames(1);
        GameWindow* const window = GameWindow::Get();
        ASSERT_NE(window, nullptr);
        window->GetHandle()->SetClientSize(800, 400);
        // The device takes the new size at the next frame's reset.
        Application::PumpMessages();
        RunFrames(1);
        ASSERT_EQ(GetViewportSize(), (ViewportExtent{800, 400}));
    }
};

} // namespace SceneTest
