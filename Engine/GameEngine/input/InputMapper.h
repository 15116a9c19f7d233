#pragma once

// Input mappers. No mapper can be loaded or activated yet, so the frame's
// input pass polls the controller, reports the raw mice's moves, keeps the
// game cursors on their mice and empties the event queue.
//
// The event queue: every input source (the window's play mode, raw mice,
// the controller, the platform mapper) appends through QueueRawEvent; the
// input pass empties it once per frame. Main thread only.

#include <cstdint>

class Agent;
template <class T>
class DCArray;

class InputMapper {
public:
    struct RawEvent;   // InputMapperRawEvent.h

    // Delivers the queued input events to the active mappers.
    static void ProcessEvents();
    // Deactivates and forgets every mapper.
    static void Shutdown();

    // Queues one event. A platform code (bit 12) goes through the platform
    // mapper, which queues its engine codes, and is dropped without one;
    // anything else is dropped while input is disabled. A target limits the
    // event to that mapper.
    static void QueueRawEvent(int32_t inputCode, int32_t event, float x, float y, Agent* agent,
                              int32_t controllerIndex, InputMapper* target);
    // Off until the game window's play mode turns it on.
    static void SetInputEnabled(bool bEnabled);
    static bool IsInputEnabled();
    // The events queued since the last input pass, in queue order.
    static const DCArray<RawEvent>& GetQueuedEvents();
    // Empties the queue, releasing each event's agent and targets.
    static void DropQueuedEvents();

private:
    InputMapper() = default;
};
