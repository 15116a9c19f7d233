#include "GameEngine/render/core/Viewport.h"

#include "GameEngine/render/core/RenderDevice.h"
#include "GameEngine/render/core/Renderer.h"
#include "Platform/window/Window.h"

#include <gtest/gtest.h>

#include <string>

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

// The device sizes the window to its back buffer ("Window Size", 800 x 450
// before any preference); the viewport letterboxes that to the aspect ratio
// on the axis that is too long, and is centred.
TEST_F(ViewportTest, LetterboxesToTheAspectRatio) {
    struct Case {
        float mRatio;
        ViewportExtent mSize;
        ViewportExtent mOffset;
    };
    const Case cases[] = {
        {0.0f, {800, 450}, {0, 0}},       // none set
        {-1.0f, {800, 450}, {0, 0}},      // not a ratio
        {1.0f, {450, 450}, {175, 0}},     // window too wide
        {4.0f, {800, 200}, {0, 125}},     // window too tall
        {16.0f / 9.0f, {800, 450}, {0, 0}},   // exact
    };
    EXPECT_EQ(GetRenderWindowSize(), (ViewportExtent{800, 450}));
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

namespace {

class ViewportGeometry : public testing::Test {
protected:
    void TearDown() override {
        SetForceAspect(false);
        SetForcedAspectRatio(GetDefaultAspectRatio());
        SetRenderWindowSize(0, 0);
        ClearRenderWindowSize();
        RenderDevice::Shutdown();
    }
};

// The device's back-buffer size with the ratio forced or not: the axis that
// is too long is cut, within 0.01 of the ratio nothing is, and an odd
// difference leaves the extra pixel right or below.
TEST_F(ViewportGeometry, RenderWindowSizeDerivesTheViewport) {
    const struct Case {
        ViewportExtent mWindow;
        float mRatio;
        bool mbForce;
        ViewportExtent mSize;
        ViewportExtent mOffset;
    } cases[] = {
        {{1280, 1024}, kDefaultAspectRatio, true, {1280, 720}, {0, 152}},
        {{1920, 1080}, kDefaultAspectRatio, true, {1920, 1080}, {0, 0}},
        {{1366, 768}, kDefaultAspectRatio, true, {1366, 768}, {0, 0}},
        {{1280, 1024}, kDefaultAspectRatio, false, {1280, 1024}, {0, 0}},
        {{1001, 500}, 1.0f, true, {500, 500}, {250, 0}},
        {{500, 1001}, 1.0f, true, {500, 500}, {0, 250}},
        {{2560, 1080}, kDefaultAspectRatio, true, {1920, 1080}, {320, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mWindow.mX) + "x" + std::to_string(c.mWindow.mY));
        SetForcedAspectRatio(c.mRatio);
        SetForceAspect(c.mbForce);
        SetRenderWindowSize(c.mWindow.mX, c.mWindow.mY);
        EXPECT_EQ(GetRenderWindowSize(), c.mWindow);
        EXPECT_EQ(GetViewportSize(), c.mSize);
        EXPECT_EQ(GetViewportOffset(), c.mOffset);
        const ViewportRect rect = GetViewportRect();
        EXPECT_FLOAT_EQ(rect.mWidth, float(c.mSize.mX) / float(c.mWindow.mX));
        EXPECT_FLOAT_EQ(rect.mY, float(c.mOffset.mY) / float(c.mWindow.mY));
    }
}

// A ratio or flag equal to the one in use asks for nothing; a different one
// asks the device for a reset and resizes nothing until it comes.
TEST_F(ViewportGeometry, ChangesAskForAResetOnlyWhenTheyDiffer) {
    const struct Step {
        const char* mpName;
        void (*mRun)();
        bool mbPending;
        ViewportExtent mSize;
    } steps[] = {
        {"same ratio", [] { SetForcedAspectRatio(kDefaultAspectRatio); }, false, {1280, 1024}},
        {"same flag", [] { SetForceAspect(false); }, false, {1280, 1024}},
        {"flag on", [] { SetForceAspect(true); }, true, {1280, 1024}},
        {"new ratio", [] { SetForcedAspectRatio(2.0f); }, true, {1280, 720}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.mpName);
        RenderDevice::Shutdown();
        SetRenderWindowSize(1280, 1024);
        step.mRun();
        EXPECT_EQ(RenderDevice::IsResetPending(), step.mbPending);
        EXPECT_EQ(GetViewportSize(), step.mSize);
    }
    // The reset takes the new ratio into use.
    SetRenderWindowSize(1280, 1024);
    EXPECT_EQ(GetViewportSize(), (ViewportExtent{1280, 640}));
}

TEST_F(ViewportGeometry, BackgroundKeepsItsAlphaAndProfilerColours) {
    SetBackgroundColor(Color(0.5f, 0.25f, 1.0f, 0.0f));
    EXPECT_EQ(GetBackgroundColor(), Color(0.5f, 0.25f, 1.0f, 1.0f));
    SetBackgroundColor(Color(0.0f, 0.0f, 0.0f, 0.5f));
    EXPECT_EQ(GetBackgroundColor(), Color(0.0f, 0.0f, 0.0f, 1.0f));
    const struct {
        int32_t mKind;
        uint32_t mColor;
    } colours[] = {{0, 0xFFFFFFFF}, {1, 0xFFFF00FF}, {2, 0xFF00FF00}, {3, 0xFF000000},
                   {5, 0xFF0000FF}, {6, 0xFFFF00FF}, {-1, 0xFF000000}};
    for (const auto& c : colours)
        EXPECT_EQ(GetPerfEventColor(c.mKind), c.mColor) << c.mKind;
}

} // namespace
