/*
 * Turns script arguments into a dialog handle and a node reference, finds the object that
 * reference names, and builds the table that describes it to scripts. FindDlgNodeOrChildOf chains
 * the first steps for two neighbouring arguments. Failure travels as an empty handle, an unset
 * reference or null pointers, which the lookup accepts, so callers need only test the final
 * result.
 */
#include "GameEngine/dialog/DlgScriptArguments.h"

#include "GameEngine/dialog/DlgChild.h"
#include "GameEngine/dialog/DlgNode.h"
#include "GameEngine/script/ScriptCall.h"

namespace DlgScript {

Handle<Dlg> ToDialog(const ScriptCall& call, int arg) {
    Handle<Dlg> dialog;
    if (call.IsName(arg)) {
        dialog = call.GetHandleOf<Dlg>(arg);
    } else if (call.IsScriptObject(arg)) {
        const HandleBase held = call.GetHandle(arg);
        // The type must be exactly that of Dlg; a handle to another kind of resource leaves the
        // result empty.
        if (held.GetTypeDescription() == GetMetaClassDescription<Dlg>())
            dialog.Assign(held);
    }
    return dialog;
}

DlgObjectRef ToDlgObject(const ScriptCall& call, int arg) {
    // Starting from the null CRC gives the reference a null id if the call writes none.
    uint64_t id = DlgObjID::kNullCRC;
    DlgObjectRef ref;
    call.ToDlgObjectRef(arg, id, ref.mName);
    ref.mID = DlgObjID(Symbol::FromCrc(id));
    return ref;
}

DlgObjID FoundDlgObject::GetID() const {
    if (mpNode)
        return mpNode->mDlgObjID;
    if (mpChild)
        return mpChild->mDlgObjID;
    return DlgObjID::sNullID;
}

FoundDlgObject FindDlgNodeOrChild(const DlgObjectRef& ref, const Handle<Dlg>& dialog) {
    FoundDlgObject found;
    // Set even when neither lookup below succeeds, so a non-null mpDialog does not mean that
    // something was found.
    found.mpDialog = dialog.Get();
    if (!found.mpDialog)
        return found;
    // A name that matches nothing does not fall back to the id. Children are searched only after
    // nodes fail, so at most one of mpNode and mpChild is set.
    if (!ref.mName.IsEmpty()) {
        found.mpNode = found.mpDialog->FindNodeByName(ref.mName);
        if (!found.mpNode)
            found.mpChild = found.mpDialog->FindChildByName(ref.mName);
    } else if (!ref.mID.IsNull()) {
        found.mpNode = found.mpDialog->FindNode(ref.mID);
        if (!found.mpNode)
            found.mpChild = found.mpDialog->FindChild(ref.mID);
    }
    return found;
}

FoundDlgObject FindDlgNodeOrChildOf(const ScriptCall& call, int dialogArg) {
    return FindDlgNodeOrChild(ToDlgObject(call, dialogArg + 1), ToDialog(call, dialogArg));
}

void PushDlgNodeTable(const ScriptCall& call, const Handle<Dlg>& dialog, const DlgObjID& id) {
    const Dlg* const loaded = dialog.Get();
    Symbol type;
    // Kept apart from the type because an object without class info still gets a table, with an
    // empty Symbol as its type.
    bool bFound = false;
    if (loaded) {
        if (const DlgNode* const node = loaded->FindNode(id)) {
            type = node->GetClassInfo() ? node->GetClassInfo()->mName : Symbol();
            bFound = true;
        } else if (const DlgChild* const child = loaded->FindChild(id)) {
            type = child->GetClassInfo() ? child->GetClassInfo()->mName : Symbol();
            bFound = true;
        }
    }
    if (!bFound) {
        call.PushNil();
        return;
    }
    call.PushNewTable(0, 4);
    call.PushDlgObjectId(id.mID.GetCRC());
    call.SetField("Node ID");
    call.PushDlgObjectId(id.mID.GetCRC());
    call.SetField("NodeID");
    call.PushHandle(dialog);
    call.SetField("Dlog");
    call.PushSymbol(type);
    call.SetField("Type");
}

}  // namespace DlgScript
