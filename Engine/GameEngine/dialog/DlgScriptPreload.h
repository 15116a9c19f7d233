#pragma once

// Preloading a dialog from a node on, as scripts ask for it: at once, or
// once the dialog and its preload data have loaded in the background. The
// node is a node of the dialog (a child names nothing here); a dialog, node
// or preload data that is missing schedules nothing and writes nothing.
// Main thread.

#include "GameEngine/dialog/Dlg.h"
#include "GameEngine/dialog/legacy/DlgObjID.h"
#include "GameEngine/meta/Symbol.h"

#include <cstdint>

struct DlgPreloadRequest {
    Handle<Dlg> mhDialog;
    // The node by name when it has one, else by id.
    Symbol mNodeName;
    DlgObjID mNodeID;
    float mLeadTime = 0.0f;
    float mSecondsOfContent = 0.0f;
    int32_t mPriority = 0;
    // Carried with the request; the schedule does not read it.
    bool mbFlag = false;
};

// Schedules the node's resources with the dialog's preload data now,
// loading the dialog and the data on the spot.
void PreloadDialogNode(const DlgPreloadRequest& request, bool bImmediate);
// Asks for the dialog and its preload data, due after the lead time, and
// runs PreloadDialogNode once neither load is pending.
void QueueDialogPreload(const DlgPreloadRequest& request);
