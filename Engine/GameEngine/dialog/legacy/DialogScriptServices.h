#pragma once

// Start-up and shutdown: what the script layer asks of the legacy dialogs
// (script threads that wait until a run ends). A run is waited on from its
// request until the manager removes it, whether or not dialog system 2 is
// in use.
void InstallLegacyDialogScriptServices();
void RemoveLegacyDialogScriptServices();
