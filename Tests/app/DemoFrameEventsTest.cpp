// The demo's places opened in a whole engine: each frame runs inside an
// event of its own, so what the demo logs while a frame runs is that frame
// event's child, numbered after it, and a slow frame's own event reaches
// the recent-frames log with its frame number and its time.

#include "DemoContent.h"
#include "EngineTestSupport.h"

#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/net/EventLogSet.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

class DemoFrameEvents : public EngineTest::EngineFixture {};

std::optional<EventLogValue> FirstValue(const EventLogFrame& frame, const char* key) {
    for (const EventLogValue& value : frame.mValues) {
        if (value.mKey == Symbol(key))
            return value;
    }
    return std::nullopt;
}

TEST_F(DemoFrameEvents, TheDemoLogsInsideItsFrameEvents) {
    EngineTest::CopyDemoPlaces(GameFolder());
    ASSERT_TRUE(StartEngine());
    ASSERT_NE(EventLogSet::Get(), nullptr);
    EventLogSet::Get()->Clear();
    const int64_t firstFrame = FrameTimer::GetFrameCounter() + 1;
    ASSERT_NE(OpenScene("harbour", 3), nullptr);
    RunFrames(1, 700);   // slow enough for the frame's own event to matter
    const int64_t slowFrame = FrameTimer::GetFrameCounter();

    int children = 0;
    int frameEvents = 0;
    for (const EventLogFrame& event : EventLogSet::Get()->GetRecentFrames()) {
        const std::optional<EventLogValue> stamp = FirstValue(event, "EventFrame");
        ASSERT_TRUE(stamp);
        EXPECT_GE(stamp->mInt, firstFrame);
        EXPECT_LE(stamp->mInt, slowFrame);
        EXPECT_NE(event.mEventID, 0u);
        if (const std::optional<EventLogValue> frame = FirstValue(event, "Frame")) {
            // A frame's event is outermost and stamped with its own frame.
            ++frameEvents;
            EXPECT_EQ(event.mParentID, 0u);
            EXPECT_EQ(frame->mInt, slowFrame);
            EXPECT_EQ(stamp->mInt, slowFrame);
            ASSERT_TRUE(FirstValue(event, "Frame Time"));
            EXPECT_NEAR(FirstValue(event, "Frame Time")->mDouble, 0.7, 1e-3);
        } else if (event.mParentID != 0) {
            ++children;
            EXPECT_LT(event.mParentID, event.mEventID);
        }
    }
    EXPECT_EQ(frameEvents, 1);
    EXPECT_GT(children, 0) << "loads and the scene's opening happen inside frames";
}

} // namespace
