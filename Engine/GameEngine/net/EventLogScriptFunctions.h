#pragma once

// The event-log script functions: scripts log their own events, make,
// remove and upload event-log stores, choose the keys a store keeps, and
// query and cut back event storages.

struct ScriptCollection;

const ScriptCollection& GetScriptCollection_EventLog();
