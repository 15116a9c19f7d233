#pragma once

// Registers this folder's script functions: the note functions and the Dlg
// functions that run and steer dialogs.
// Called once at start-up, in layer order; calling it again changes nothing.
void RegisterDialogScriptFunctions();
