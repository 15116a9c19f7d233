#pragma once

// What the Dlg script functions share: the dialog and node arguments, the
// lookup of the node or child they name, and the node table handed back to
// scripts. Silent throughout: an argument that names nothing gives the empty
// handle or nothing found. Main thread.

#include "GameEngine/dialog/Dlg.h"
#include "GameEngine/dialog/legacy/DlgObjID.h"
#include "GameEngine/meta/Symbol.h"

class DlgChild;
class DlgNode;
class ScriptCall;

namespace DlgScript {

// The dialog argument: a name ("dlog" added to a bare one), a Symbol, or the
// script object of a dialog handle; anything else gives the empty handle.
Handle<Dlg> ToDialog(const ScriptCall& call, int arg);

// A node argument as a name or an id; neither set when it names nothing.
struct DlgObjectRef {
    DlgObjID mID;
    Symbol mName;
};

DlgObjectRef ToDlgObject(const ScriptCall& call, int arg);

// The node (or, failing that, the child) the reference names in the dialog,
// which is loaded on demand: by name when it has one, else by id.
struct FoundDlgObject {
    DlgNode* mpNode = nullptr;
    DlgChild* mpChild = nullptr;
    Dlg* mpDialog = nullptr;

    bool IsFound() const { return mpNode || mpChild; }
    // The identifier of what was found; null when nothing was.
    DlgObjID GetID() const;
};

FoundDlgObject FindDlgNodeOrChild(const DlgObjectRef& ref, const Handle<Dlg>& dialog);
// Arguments `dialogArg` and `dialogArg + 1`, looked up.
FoundDlgObject FindDlgNodeOrChildOf(const ScriptCall& call, int dialogArg);

// The node table of a node or child of the dialog: "Node ID" and "NodeID"
// (the id text), "Dlog" (the dialog's script object) and "Type" (the name of
// the object's class record). Pushes nil when the dialog holds no node or
// child of that id.
void PushDlgNodeTable(const ScriptCall& call, const Handle<Dlg>& dialog, const DlgObjID& id);

}  // namespace DlgScript
