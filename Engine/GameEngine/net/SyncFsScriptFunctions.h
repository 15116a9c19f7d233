#pragma once

// The synced file system script functions: queue a synchronisation with
// optional completion and progress functions, cancel the download in
// progress, ask for a file system's size, and erase one.

struct ScriptCollection;

const ScriptCollection& GetScriptCollection_SyncFs();
