// The script functions called when a node begins and ends: one table of
// each, from a callback kind to the name of a global function. Each is
// called through the script API with its arguments as values, so nothing in
// a dialog's name can turn into script code. Main thread only.

#include "GameEngine/dialog/Dlg.h"
#include "GameEngine/dialog/DlgNode.h"
#include "GameEngine/dialog/DlgNodeInstance.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/script/ScriptManager.h"

#include <map>

namespace {

using CallbackTable = std::map<int32_t, String>;

CallbackTable& BeginCallbacks() {
    static CallbackTable table;
    return table;
}

CallbackTable& EndCallbacks() {
    static CallbackTable table;
    return table;
}

// Kinds of children that are not joined by the callbacks of every node.
bool IsChildKind(int32_t kind) { return kind == 22 || kind == 23; }

// Errors go to the script error channel; the results are dropped.
void CallOne(const CallbackTable& table, int32_t kind, const String& dialogName, const DlgObjID& id,
             int32_t instanceID, int32_t count) {
    const auto found = table.find(kind);
    if (found == table.end() || found->second.empty())
        return;
    lua_State* const L = ScriptManager::GetLuaState();
    if (!L || !ScriptManager::PushGlobalFunction(L, found->second))
        return;
    ScriptManager::PushText(L, dialogName);
    ScriptManager::PushDlgObjectId(L, id.mID.GetCRC());
    ScriptManager::PushValue(L, &instanceID, GetMetaClassDescription<int32_t>());
    ScriptManager::PushValue(L, &count, GetMetaClassDescription<int32_t>());
    ScriptManager::PCallN(L, 4, 0);
}

void CallFor(const CallbackTable& table, int32_t kind, const Handle<Dlg>& dialog, const DlgObjID& id,
             int32_t instanceID, int32_t count) {
    const Dlg* const loaded = dialog.Get();
    const String dialogName = loaded ? loaded->mName : String();
    CallOne(table, kind, dialogName, id, instanceID, count);
    if (!IsChildKind(kind))
        CallOne(table, DlgNode::eTypeAll, dialogName, id, instanceID, count);
}

} // namespace

void SetDlgNodeBeginCallback(int32_t kind, const String& function) { BeginCallbacks()[kind] = function; }

void SetDlgNodeEndCallback(int32_t kind, const String& function) { EndCallbacks()[kind] = function; }

void CallDlgNodeBeginCallbacks(int32_t kind, const Handle<Dlg>& dialog, const DlgObjID& id, int32_t instanceID,
                               int32_t count) {
    CallFor(BeginCallbacks(), kind, dialog, id, instanceID, count);
}

void CallDlgNodeEndCallbacks(int32_t kind, const Handle<Dlg>& dialog, const DlgObjID& id, int32_t instanceID,
                             int32_t count) {
    CallFor(EndCallbacks(), kind, dialog, id, instanceID, count);
}

void ClearDlgNodeCallbacks() {
    BeginCallbacks().clear();
    EndCallbacks().clear();
}
