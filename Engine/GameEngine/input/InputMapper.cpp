#include "GameEngine/input/InputMapper.h"

#include "GameEngine/input/Gamepad.h"
#include "GameEngine/input/RawInput.h"
#include "GameEngine/scene/Cursor.h"

void InputMapper::ProcessEvents() {
    Gamepad::Poll();
    RawInput::ReportMoves();
    Cursor::UpdateFromGameWindow();
    DropQueuedEvents();
}

void InputMapper::Shutdown() {}
