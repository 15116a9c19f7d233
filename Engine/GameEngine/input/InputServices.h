#pragma once

// The services the input layer gives the layers below it: the script
// teardown's release of input handlers. Installed at start-up, removed with
// the scripts at shutdown.
void InstallInputServices();
void RemoveInputServices();
