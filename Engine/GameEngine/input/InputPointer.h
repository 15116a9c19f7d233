#pragma once

// Where input events point: window pixels of the render window, their
// normalised form, and the agent a pointer is over. Shared by the devices.
// Main thread only.

#include "GameEngine/core/Vector.h"

#include <cstdint>

class Agent;

namespace InputPointer {

// The pixel divided by the render window's size; (0, 0) without a game
// window or with an empty render window.
Vector2 NormalizeWindowPixel(int32_t x, int32_t y);
// The first cursor's window pixel, normalised.
Vector2 GetFirstCursorNormalized();
// The game-selectable agent under the window pixel; null while the game
// window is not the active one.
Agent* PickAgentAtWindowPixel(int32_t x, int32_t y);
Agent* PickAgentUnderFirstCursor();

} // namespace InputPointer
