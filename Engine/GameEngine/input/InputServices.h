#pragma once

// The services the input layer gives the layers below it: the script
// teardown's release of input handlers, the game window's event queue and
// raw-input messages, and the devices the window and the platform read.
// Installed at start-up, removed with the scripts at shutdown.
void InstallInputServices();
void RemoveInputServices();
