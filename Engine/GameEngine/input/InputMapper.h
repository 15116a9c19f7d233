#pragma once

// Input mappers. No mapper can be loaded or activated yet, so the frame's
// input pass has no mapper to deliver to and only keeps the game cursor on
// the window's pointer.

class InputMapper {
public:
    struct RawEvent;   // InputMapperRawEvent.h

    // Delivers the queued input events to the active mappers.
    static void ProcessEvents();
    // Deactivates and forgets every mapper.
    static void Shutdown();

private:
    InputMapper() = default;
};
