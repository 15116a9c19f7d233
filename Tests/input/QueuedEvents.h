/*
 * Turns the shared input queue into plain values and compares them with expected ones, printing
 * the whole actual list on a mismatch. A test causes input, calls TakeQueuedEvents, then hands the
 * result to ExpectEvents.
 */
#pragma once

// The input event queue as tests read it: each event's code, event value,
// position and controller, taken out of the queue in order.

#include "GameEngine/input/InputMapper.h"
#include "GameEngine/input/InputMapperRawEvent.h"
#include "../support/JoinedText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace InputTest {

struct QueuedEvent {
    int32_t code = 0;
    int32_t event = 0;
    float x = 0.0f;
    float y = 0.0f;
    int32_t controller = -1;
};

inline std::vector<QueuedEvent> TakeQueuedEvents() {
    std::vector<QueuedEvent> queued;
    for (const InputMapper::RawEvent& event : InputMapper::GetQueuedEvents())
        queued.push_back({event.mKey, event.mType, event.mX, event.mY, event.mController});
    // The queue is emptied only after the copy, so a second call without new input returns an
    // empty list.
    InputMapper::DropQueuedEvents();
    return queued;
}

inline std::string Describe(const std::vector<QueuedEvent>& events) {
    std::string text;
    for (const QueuedEvent& event : events)
        text += TestText::Joined("(", std::to_string(event.code), ",", std::to_string(event.event), ",",
                                 std::to_string(event.x), ",", std::to_string(event.y), ",",
                                 std::to_string(event.controller), ") ");
    return text;
}

enum class Compare { CodesOnly, Everything };

// Positions within a small tolerance.
inline void ExpectEvents(const std::vector<QueuedEvent>& actual, const std::vector<QueuedEvent>& expected,
                         Compare compare) {
    // A size mismatch ends only this function, not the calling test; past it, expected[i] is in
    // range for each i.
    ASSERT_EQ(actual.size(), expected.size()) << Describe(actual);
    for (size_t i = 0; i < actual.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(actual[i].code, expected[i].code) << Describe(actual);
        EXPECT_EQ(actual[i].event, expected[i].event) << Describe(actual);
        // CodesOnly still compares the event value, so {816, 0} differs from {816, 1}; position
        // and controller are skipped.
        if (compare == Compare::CodesOnly)
            continue;
        EXPECT_NEAR(actual[i].x, expected[i].x, 1e-4f) << Describe(actual);
        EXPECT_NEAR(actual[i].y, expected[i].y, 1e-4f) << Describe(actual);
        EXPECT_EQ(actual[i].controller, expected[i].controller) << Describe(actual);
    }
}

} // namespace InputTest
