#include "GameEngine/input/InputMapper.h"

#include "GameEngine/scene/Cursor.h"

void InputMapper::ProcessEvents() {
    Cursor::UpdateFromGameWindow();
    DropQueuedEvents();
}

void InputMapper::Shutdown() {}
