#pragma once

// Start-up and shutdown: the services the layers below ask of the
// application's drive (the scene layer's dialog stop, which needs to know
// which dialog system runs, and the game window's pause).
void InstallDriveServices();
void RemoveDriveServices();
