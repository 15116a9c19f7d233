#pragma once

// The services the input layer gives the layers below it: the script
// teardown's release of input handlers, the game window's input queue and
// its mice, and the controller and key table the platform reads.
// Installed at start-up (game input then follows the window's mode),
// removed with the scripts at shutdown.
void InstallInputServices();
void RemoveInputServices();
