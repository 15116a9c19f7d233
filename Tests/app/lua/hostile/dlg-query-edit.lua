-- Hostile arguments of the Dlg functions that read dialog trees and of
-- those that would edit them. The demo holds no dialog: the good values
-- name a dialog and nodes the game does not have, which the functions look
-- up (loading on demand) and answer as not found.
--
-- The Dlg functions never report a bad argument: whatever names no
-- dialog, node, kind or instance takes the function's not-found answer
-- (nil, false, -1, an empty text or list), and the editing ones answer
-- their fixed result whatever they are given. Every kind is theirs by
-- design; what the family proves is that none raises, crashes or hangs.
local h = hostile

local function node(name) return name end

-- Any value: the Dlg functions answer what names nothing as not found.
local function quiet(good) return {good = good, accepts = h.ALL} end

hostile.add_family({"DlgQueryEdit", {
    DlgFindNode = {"dlgq_dialog", "dlgq_node"},
    DlgNodeGetNextNode = {"dlgq_dialog", "dlgq_node"},
    DlgNodeGetPrevNode = {"dlgq_dialog", {"dlgq_node", node("reply lamp")}},
    DlgNodeGetParentNode = {"dlgq_dialog", {"dlgq_node", node("ask about the lamp")}},
    DlgNodeGetChildNodes = {"dlgq_dialog", {"dlgq_node", node("choices")}, "flag?"},
    DlgNodeGetJumpTarget = {"dlgq_dialog", {"dlgq_node", node("jump")}},
    DlgGetJumpBehavior = {"dlgq_dialog", {"dlgq_node", node("jump")}},
    DlgStartGetOutputIndex = {"dlgq_dialog", {"dlgq_node", node("start")}},
    DlgObjectLeadsToUnplayedNode = {"dlgq_kind", "dlgq_dialog", {"dlgq_node", node("start")}, "dlgq_depth"},
    DlgChoiceLeadsToUnplayedNode = {"dlgq_kind", "dlgq_instance", "dlgq_input", "dlgq_depth"},
    DlgEvaluateToNode = {"dlgq_dialog", {"dlgq_node", node("start")}, "dlgq_kind", "flag"},
    DlgEvaluateToNodeMultiType = {"dlgq_dialog", {"dlgq_node", node("start")}, "dlgq_kind", {"dlgq_kind", "Exchange"}},
    DlgCollectNodesOfType = {"dlgq_dialog", {"dlgq_node", node("start")}, "dlgq_kind", "flag"},
    DlgCollectAllNodesInChain = {ignores = true},
    DlgGetChainHeadNodes = {"dlgq_dialog", {"dlgq_folder", "talk"}},
    DlgGetNodeName = {"dlgq_dialog", "dlgq_node"},
    DlgIsObjVisible = {"dlgq_dialog", "dlgq_node"},
    DlgGetObjUserPropsValue = {"dlgq_dialog", "dlgq_node", "dlgq_key"},
    DlgUserPropIsLocal = {"dlgq_dialog", "dlgq_node", "dlgq_key"},
    DlgGetTextNodeText = {"dlgq_dialog", "dlgq_node"},
    DlgExchangeGetChore = {"dlgq_dialog", {"dlgq_node", node("exchange")}},
    DlgGetExchangeNodeText = {"dlgq_dialog", {"dlgq_node", node("exchange")}, "flag?"},
    DlgGetExchangeNodeTextIDs = {"dlgq_dialog", {"dlgq_node", node("exchange")}, "flag?"},
    DlgGetExchangeNodeSpeakers = {"dlgq_dialog", {"dlgq_node", node("exchange")}},
    DlgGetExchangeNodeSpeakerNames = {"dlgq_dialog", {"dlgq_node", node("exchange")}},
    DlgChoicesGetDisplayProps = {"dlgq_dialog", {"dlgq_node", node("choices")}},
    DlgFindAliases = {"dlgq_dialog"},
    DlgGetActorAgentNames = {"dlgq_dialog", "flag?"},

    DlgAddNode = {"dlgq_dialog", "dlgq_text", "dlgq_text", "dlgq_text"},
    DlgInsertNode = {"dlgq_dialog", "dlgq_node", "dlgq_text?"},
    DlgTextNodeSetText = {"dlgq_dialog", "dlgq_node", "dlgq_text"},
    DlgSetJumpData = {"dlgq_dialog", {"dlgq_node", node("jump")}, "dlgq_text", "dlgq_text"},
    DlgSetChore = {"dlgq_dialog", {"dlgq_node", node("exchange")}, "dlgq_text"},
    DlgSetBoolRuleCondition = {"dlgq_dialog", "dlgq_node", "dlgq_text", "dlgq_text", "flag"},
    DlgNodeSetBoolRuleVisibility = {"dlgq_dialog", "dlgq_node", "dlgq_text", "dlgq_text", "flag"},
    DlgNodeSetScriptRuleVisibility = {"dlgq_dialog", "dlgq_node", "dlgq_text"},
    DlgNodeSetIntRuleVisibility = {"dlgq_dialog", "dlgq_node", "dlgq_text", "dlgq_text", "dlgq_number"},
    DlgNodeSetFloatRuleVisibility = {"dlgq_dialog", "dlgq_node", "dlgq_text", "dlgq_text", "dlgq_number"},
    DlgSetNodeName = {"dlgq_dialog", "dlgq_node", "dlgq_text"},
    DlgSetScriptText = {"dlgq_dialog", {"dlgq_node", node("script")}, "dlgq_text"},
    DlgAddExchangeText = {"dlgq_dialog", {"dlgq_node", node("exchange")}, "dlgq_text", "dlgq_text"},
    DlgSetTimeCondition = {"dlgq_dialog", "dlgq_node", "dlgq_number"},
    DlgSetSequenceNodeData = {"dlgq_dialog", {"dlgq_node", node("sequence")}, "dlgq_text", "dlgq_text"},
    DlgSetSequenceNodeConditionalData = {"dlgq_dialog", {"dlgq_node", node("sequence")}, "dlgq_text", "dlgq_text"},
    DlgSetConditionNodeConditionalData = {"dlgq_dialog", {"dlgq_node", node("conditional")}, "dlgq_text", "dlgq_text"},
    DlgForceSequenceNodeConditional = {"dlgq_dialog", {"dlgq_node", node("sequence")}, "flag"},
    -- These two read no argument.
    DlgSetObjUserPropsValue = {ignores = true},
    DlgSetNodeIdle = {ignores = true},
}, types = {
    -- A dialog named by anything that loads no dialog is no dialog.
    dlgq_dialog = quiet("every-kind.dlog"),
    -- A node named by anything that names no node of the dialog is none.
    dlgq_node = quiet("text"),
    -- A kind name outside the kinds' table is a kind no node has.
    dlgq_kind = quiet("Text"),
    -- How many choices deep to look; what is no depth gives false.
    dlgq_depth = quiet(2),
    -- A running dialog's id; what names none gives false.
    dlgq_instance = quiet(-1),
    dlgq_input = quiet(1),
    -- A folder of the dialog; what is no name lists every folder but "cut".
    dlgq_folder = quiet("talk"),
    -- A user property key; what is no name is the empty key, answered nil.
    dlgq_key = quiet("Mood"),
    -- What the editing functions are given changes nothing they answer.
    dlgq_text = quiet("lamp"),
    dlgq_number = quiet(3),
}})
