#pragma once

// Start-up and shutdown: the services the layers below ask of the
// application's services (the script runtime's project set and command line,
// the frame timer's pause).
void InstallApplicationServices();
void RemoveApplicationServices();

// The game folder the content layer confines script paths to; needed from
// the first resource assembly on.
void InstallGameFolderService();
void RemoveGameFolderService();
