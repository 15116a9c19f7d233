// The script functions called when a node begins and ends: one table of
// each, from a callback kind to the name of a global function. Each is
// called through the script API with its arguments as values, so nothing in
// a dialog's name can turn into script code. Main thread only.

#include "GameEngine/dialog/Dlg.h"
#include "GameEngine/dialog/DlgNodeInstance.h"
#include "GameEngine/script/ScriptDialogSupport.h"

#include <map>

namespace {

using DlgNodeCallbackTable = std::map<int32_t, String>;

DlgNodeCallbackTable& NodeBeginCallbackTable() {
    static DlgNodeCallbackTable table;
    return table;
}

DlgNodeCallbackTable& NodeEndCallbackTable() {
    static DlgNodeCallbackTable table;
    return table;
}

// Kinds of children that are not joined by the callbacks of every node.
bool IsDlgChildCallbackKind(int32_t kind) {
    return kind == eDlgCallbackChoicesChild || kind == eDlgCallbackConditionalChild;
}

// Errors go to the script error channel; the results are dropped.
void CallNodeCallback(const DlgNodeCallbackTable& table, int32_t kind, const String& dialogName, const DlgObjID& id,
                      int32_t instanceID, int32_t count) {
    const auto found = table.find(kind);
    if (found != table.end() && !found->second.empty())
        CallDlgNodeCallbackFunction(found->second, dialogName, id.mID.GetCRC(), instanceID, count);
}

void CallNodeCallbacks(const DlgNodeCallbackTable& table, int32_t kind, const Handle<Dlg>& dialog,
                       const DlgObjID& id, int32_t instanceID, int32_t count) {
    const Dlg* const loaded = dialog.Get();
    const String dialogName = loaded ? loaded->mName : String();
    CallNodeCallback(table, kind, dialogName, id, instanceID, count);
    if (!IsDlgChildCallbackKind(kind))
        CallNodeCallback(table, eDlgCallbackAllNodes, dialogName, id, instanceID, count);
}

} // namespace

void SetDlgNodeBeginCallback(int32_t kind, const String& function) { NodeBeginCallbackTable()[kind] = function; }

void SetDlgNodeEndCallback(int32_t kind, const String& function) { NodeEndCallbackTable()[kind] = function; }

void CallDlgNodeBeginCallbacks(int32_t kind, const Handle<Dlg>& dialog, const DlgObjID& id, int32_t instanceID,
                               int32_t count) {
    CallNodeCallbacks(NodeBeginCallbackTable(), kind, dialog, id, instanceID, count);
}

void CallDlgNodeEndCallbacks(int32_t kind, const Handle<Dlg>& dialog, const DlgObjID& id, int32_t instanceID,
                             int32_t count) {
    CallNodeCallbacks(NodeEndCallbackTable(), kind, dialog, id, instanceID, count);
}

void ClearDlgNodeCallbacks() {
    NodeBeginCallbackTable().clear();
    NodeEndCallbackTable().clear();
}
