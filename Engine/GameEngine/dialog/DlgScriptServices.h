#pragma once

// Start-up and shutdown: what the script layer asks of the dialog trees
// (script threads that wait until a running dialog ends). Installed whether
// or not dialog system 2 is in use; without the dialog manager no dialog
// runs and nothing waits.
void InstallDlgScriptServices();
void RemoveDlgScriptServices();
