#pragma once

// Start-up and shutdown: the scene layer's dialog service, which the
// application implements because it knows which dialog system runs.
void InstallDialogService();
void RemoveDialogService();
