#pragma once

// Start-up and shutdown: the services the layers below ask of the dialog
// trees (the text of a dialog's text node, for text layouts).
void InstallDialogServices();
void RemoveDialogServices();
