#pragma once

// Start-up and shutdown: the services the layers below ask of the dialogs
// (the description of a handle to a dialog, which overlay texts hold; the
// text of a dialog's text node, for text layouts; the actor-to-agent
// translation, for acting), installed before
// anything stored is read.
void InstallDialogServices();
void RemoveDialogServices();
