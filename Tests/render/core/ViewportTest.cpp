#include "GameEngine/render/core/Viewport.h"

#include "GameEngine/render/core/Renderer.h"
#include "Platform/window/Window.h"

#include <gtest/gtest.h>

namespace {

intptr_t IgnoreMessages(void*, const ui::Message&) { return 0; }

class ViewportTest : public testing::Test {
protected:
    void SetUp() override {
        mpWindow = ui::Window::Create({100, 50, 100 + 1000, 50 + 500}, false, 0, &IgnoreMessages, nullptr);
        ASSERT_TRUE(Renderer::CreateDevice(mpWindow));
    }
    void TearDown() override {
        SetViewportAspectRatio(0.0f);
        Renderer::ReleaseDevice();
        Renderer::SetWindowed(true);
        ui::Window::Destroy(mpWindow);
    }
    ui::Window* mpWindow = nullptr;
};

// The viewport letterboxes the render window to the aspect ratio on the
// axis that is too long, and is centred.
TEST_F(ViewportTest, LetterboxesToTheAspectRatio) {
    struct Case {
        float mRatio;
        ViewportExtent mSize;
        ViewportExtent mOffset;
    };
    const Case cases[] = {
        {0.0f, {1000, 500}, {0, 0}},      // none set
        {-1.0f, {1000, 500}, {0, 0}},     // not a ratio
        {1.0f, {500, 500}, {250, 0}},     // window too wide
        {4.0f, {1000, 250}, {0, 125}},    // window too tall
        {2.0f, {1000, 500}, {0, 0}},      // exact
    };
    EXPECT_EQ(GetRenderWindowSize(), (ViewportExtent{1000, 500}));
    for (const Case& c : cases) {
        SetViewportAspectRatio(c.mRatio);
        EXPECT_EQ(GetViewportSize(), c.mSize) << c.mRatio;
        EXPECT_EQ(GetViewportOffset(), c.mOffset) << c.mRatio;
    }
}

TEST_F(ViewportTest, NoWindowMeansNoViewport) {
    Renderer::ReleaseDevice();
    SetViewportAspectRatio(1.0f);
    EXPECT_EQ(GetViewportSize(), ViewportExtent{});
    EXPECT_EQ(GetViewportOffset(), ViewportExtent{});
}

TEST_F(ViewportTest, ToggleFlipsTheWindowedFlag) {
    EXPECT_TRUE(WindowedFlag());
    ToggleWindowMode(false);
    EXPECT_FALSE(WindowedFlag());
    ToggleWindowMode(false);
    EXPECT_TRUE(WindowedFlag());
}

}  // namespace
