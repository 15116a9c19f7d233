#pragma once

// The services the input layer gives the layers below it: the script
// teardown's release of input handlers, and the game window's input queue.
// Installed at start-up (game input then follows the window's mode),
// removed with the scripts at shutdown.
void InstallInputServices();
void RemoveInputServices();
