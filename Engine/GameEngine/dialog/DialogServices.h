#pragma once

// Start-up and shutdown: the services the layers below ask of the dialogs
// (the description of a handle to a dialog, which overlay texts hold),
// installed before anything stored is read.
void InstallDialogServices();
void RemoveDialogServices();
