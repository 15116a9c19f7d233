#include "GameEngine/render/core/RenderThread.h"

#include "GameEngine/core/String.h"
#include "GameEngine/core/Thread.h"

#include <gtest/gtest.h>

namespace {

class RenderThreadTest : public testing::Test {
protected:
    void SetUp() override { Thread::Initialize(); }
    void TearDown() override { RenderThread::Stop(); }
};

TEST_F(RenderThreadTest, FramesAreExecutedOnTheRenderThreadAndFlushWaitsForAll) {
    RenderThread::Start();
    ASSERT_TRUE(RenderThread::IsRunning());
    EXPECT_EQ("RenderThread", RenderThread::GetThreadName().ToStdString());

    constexpr uint32_t kFrames = 200;
    for (uint32_t i = 0; i < kFrames; ++i)
        RenderThread::EndFrame();
    EXPECT_EQ(kFrames, RenderThread::GetSubmittedCount());
    RenderThread::Flush();
    EXPECT_EQ(kFrames, RenderThread::GetCompletedCount());
    EXPECT_EQ(kFrames, RenderThread::GetCompletedOffMainThreadCount());

    // A flush with nothing new returns at once, with stale wake-ups left by
    // the frames above.
    RenderThread::Flush();
    RenderThread::EndFrame();
    RenderThread::Flush();
    EXPECT_EQ(kFrames + 1, RenderThread::GetCompletedCount());
}

TEST_F(RenderThreadTest, StopFinishesEverySubmittedFrameBeforeJoining) {
    RenderThread::Start();
    for (int i = 0; i < 64; ++i)
        RenderThread::EndFrame();
    RenderThread::Stop();
    EXPECT_FALSE(RenderThread::IsRunning());
    EXPECT_EQ(64u, RenderThread::GetCompletedCount());

    // Stopped: frames have nobody to draw them and a flush does not wait.
    RenderThread::EndFrame();
    RenderThread::Flush();
    EXPECT_EQ(64u, RenderThread::GetSubmittedCount());
    RenderThread::Stop();
}

// A restart stops the thread and the next start-up starts a new one, which
// counts from zero; a start while it runs changes nothing.
TEST_F(RenderThreadTest, StartsAgainAfterStopAndOnlyOnce) {
    RenderThread::Start();
    RenderThread::EndFrame();
    RenderThread::Start();
    RenderThread::Flush();
    EXPECT_EQ(1u, RenderThread::GetCompletedCount());
    RenderThread::Stop();

    RenderThread::Start();
    ASSERT_TRUE(RenderThread::IsRunning());
    EXPECT_EQ(0u, RenderThread::GetSubmittedCount());
    RenderThread::EndFrame();
    RenderThread::EndFrame();
    RenderThread::Flush();
    EXPECT_EQ(2u, RenderThread::GetCompletedCount());
}

} // namespace
