// The Dlg functions whose names promise to build or edit dialog trees. The
// runtime edits nothing: each looks its node up (which loads the dialog when
// it is not loaded) and answers a fixed result, nil or false, whatever the
// other arguments say, so a script that calls one runs on and sees the edit
// refused.

#include "GameEngine/dialog/DlgScriptArguments.h"
#include "GameEngine/script/ScriptFunctions.h"

namespace {

// Looks up the node of arguments 1 and 2, loading the dialog.
void LookUpEditedNode(const ScriptCall& call) { DlgScript::FindDlgNodeOrChildOf(call, 1); }

int RefuseNodeEdit(ScriptCall& call) {
    LookUpEditedNode(call);
    return call.ReturnBool(false);
}

}  // namespace

// DlgAddNode(dialog, ...): loads the dialog, looks up no node.
SCRIPT_FUNCTION(DlgAddNode) {
    DlgScript::ToDialog(call, 1).Get();
    return call.ReturnNil();
}

SCRIPT_FUNCTION(DlgInsertNode) {
    LookUpEditedNode(call);
    return call.ReturnNil();
}

SCRIPT_FUNCTION(DlgTextNodeSetText) {
    LookUpEditedNode(call);
    return call.ReturnNil();
}

SCRIPT_FUNCTION(DlgSetJumpData) { return RefuseNodeEdit(call); }
SCRIPT_FUNCTION(DlgSetChore) { return RefuseNodeEdit(call); }
SCRIPT_FUNCTION(DlgSetBoolRuleCondition) { return RefuseNodeEdit(call); }
SCRIPT_FUNCTION(DlgNodeSetBoolRuleVisibility) { return RefuseNodeEdit(call); }
SCRIPT_FUNCTION(DlgNodeSetScriptRuleVisibility) { return RefuseNodeEdit(call); }
SCRIPT_FUNCTION(DlgNodeSetIntRuleVisibility) { return RefuseNodeEdit(call); }
SCRIPT_FUNCTION(DlgNodeSetFloatRuleVisibility) { return RefuseNodeEdit(call); }
SCRIPT_FUNCTION(DlgSetNodeName) { return RefuseNodeEdit(call); }
SCRIPT_FUNCTION(DlgSetScriptText) { return RefuseNodeEdit(call); }
SCRIPT_FUNCTION(DlgAddExchangeText) { return RefuseNodeEdit(call); }
SCRIPT_FUNCTION(DlgSetTimeCondition) { return RefuseNodeEdit(call); }
SCRIPT_FUNCTION(DlgSetSequenceNodeData) { return RefuseNodeEdit(call); }
SCRIPT_FUNCTION(DlgSetSequenceNodeConditionalData) { return RefuseNodeEdit(call); }
SCRIPT_FUNCTION(DlgSetConditionNodeConditionalData) { return RefuseNodeEdit(call); }
SCRIPT_FUNCTION(DlgForceSequenceNodeConditional) { return RefuseNodeEdit(call); }

// These two read nothing.
SCRIPT_FUNCTION(DlgSetObjUserPropsValue) { return call.ReturnBool(false); }
SCRIPT_FUNCTION(DlgSetNodeIdle) { return call.ReturnBool(false); }

SCRIPT_COLLECTION(DlgEdit,
    SCRIPT_ENTRY(DlgAddNode),
    SCRIPT_ENTRY(DlgInsertNode),
    SCRIPT_ENTRY(DlgTextNodeSetText),
    SCRIPT_ENTRY(DlgSetJumpData),
    SCRIPT_ENTRY(DlgSetChore),
    SCRIPT_ENTRY(DlgSetBoolRuleCondition),
    SCRIPT_ENTRY(DlgNodeSetBoolRuleVisibility),
    SCRIPT_ENTRY(DlgNodeSetScriptRuleVisibility),
    SCRIPT_ENTRY(DlgNodeSetIntRuleVisibility),
    SCRIPT_ENTRY(DlgNodeSetFloatRuleVisibility),
    SCRIPT_ENTRY(DlgSetNodeName),
    SCRIPT_ENTRY(DlgSetScriptText),
    SCRIPT_ENTRY(DlgAddExchangeText),
    SCRIPT_ENTRY(DlgSetTimeCondition),
    SCRIPT_ENTRY(DlgSetSequenceNodeData),
    SCRIPT_ENTRY(DlgSetSequenceNodeConditionalData),
    SCRIPT_ENTRY(DlgSetConditionNodeConditionalData),
    SCRIPT_ENTRY(DlgForceSequenceNodeConditional),
    SCRIPT_ENTRY(DlgSetObjUserPropsValue),
    SCRIPT_ENTRY(DlgSetNodeIdle))
