// The Dlg functions that read dialog trees without running them: finding
// nodes, following links, walking chains on the dialog manager's executor
// to learn what they reach, visibility, object properties, line texts and
// speakers, and choice presentation. None reports anything: a dialog, node,
// instance or kind that is not found gives nil, false, -1, an empty text or
// list, or nothing, as each function says. The contexts and instances a
// function makes are gone when it returns.

#include "GameEngine/chores/Chore.h"
#include "GameEngine/dialog/DialogSystem.h"
#include "GameEngine/dialog/Dlg.h"
#include "GameEngine/dialog/DlgChild.h"
#include "GameEngine/dialog/DlgContext.h"
#include "GameEngine/dialog/DlgContextVisitor.h"
#include "GameEngine/dialog/DlgFolder.h"
#include "GameEngine/dialog/DlgLine.h"
#include "GameEngine/dialog/DlgInstance.h"
#include "GameEngine/dialog/DlgManager.h"
#include "GameEngine/dialog/DlgNode.h"
#include "GameEngine/dialog/DlgNodeCriteria.h"
#include "GameEngine/dialog/DlgNodeInstance.h"
#include "GameEngine/dialog/DlgNodeInstanceChoices.h"
#include "GameEngine/dialog/DlgNodeKinds.h"
#include "GameEngine/dialog/DlgNodeSearch.h"
#include "GameEngine/dialog/DlgScriptArguments.h"
#include "GameEngine/dialog/DlgScriptSupport.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/script/ScriptFunctions.h"

#include <cmath>
#include <set>
#include <vector>

using DlgScript::FindDlgNodeOrChildOf;
using DlgScript::FoundDlgObject;
using DlgScript::PushDlgNodeTable;

namespace {

// Where a walk from a node argument starts: a node at itself, a child at
// its owner node, entering at the child. Nothing for a folder's child.
struct DlgWalkStart {
    DlgObjID mNode;
    DlgObjID mChild;

    bool IsSet() const { return !mNode.IsNull(); }
};

DlgWalkStart WalkStartOf(const FoundDlgObject& found) {
    DlgWalkStart start;
    if (found.mpNode) {
        start.mNode = found.mpNode->mDlgObjID;
    } else if (found.mpChild) {
        start.mNode = found.mpDialog->GetChildOwnerNodeID(found.mpChild->mDlgObjID);
        start.mChild = found.mpChild->mDlgObjID;
    }
    return start;
}

// A new execution of the dialog on the manager's ids and dialog state set;
// null without the manager.
Ptr<DlgContext> NewQueryContext(const Handle<Dlg>& dialog, int32_t runMode) {
    DlgManager* const manager = DlgManager::Get();
    if (!manager)
        return Ptr<DlgContext>();
    return Ptr<DlgContext>(new DlgContext(dialog, runMode, manager, DlgManager::GetDialogStateProps()));
}

DlgNodeCriteria RequiredCriteria(int32_t defaultResult) {
    DlgNodeCriteria criteria;
    criteria.mTestType = DlgNodeCriteria::eRequired;
    criteria.mFlagsThreshold = DlgNodeCriteria::eAny;
    criteria.mCriteriaThreshold = DlgNodeCriteria::eAny;
    criteria.mDefaultResult = defaultResult;
    return criteria;
}

// Accepts the node kinds the names give; a name that is no kind adds a kind
// no node has.
DlgNodeCriteria KindCriteria(const ScriptCall& call, int firstArg, int lastArg) {
    DlgNodeCriteria criteria = RequiredCriteria(DlgNodeCriteria::eDefaultToNotPass);
    for (int arg = firstArg; arg <= lastArg; ++arg)
        criteria.AddClassID(DlgNodeKindFromName(call.ToText(arg)));
    return criteria;
}

// Whether the child's visibility conditions hold now, for its instance
// under its owner node in a new execution of the dialog.
bool IsChildVisible(DlgChild& child, DlgNode& owner, const Handle<Dlg>& dialog) {
    const Ptr<DlgContext> context = NewQueryContext(dialog, DlgContext::eRunModeExecute);
    const Ptr<DlgChildInstance> instance =
        context ? child.CreateInstance(context, dialog, WeakPtr<DlgNode>(&owner)) : Ptr<DlgChildInstance>();
    return instance && instance->IsVisible(&child, Ptr<DlgContext>(instance.Get()));
}

// The same for a node, through its own instance, or for a child. False
// when no instance can be made.
bool IsDlgObjectVisible(const FoundDlgObject& found, const Handle<Dlg>& dialog) {
    if (found.mpChild) {
        DlgNode* const owner =
            found.mpDialog->FindNode(found.mpDialog->GetChildOwnerNodeID(found.mpChild->mDlgObjID));
        return owner && IsChildVisible(*found.mpChild, *owner, dialog);
    }
    const Ptr<DlgContext> context =
        found.mpNode ? NewQueryContext(dialog, DlgContext::eRunModeExecute) : Ptr<DlgContext>();
    const Ptr<DlgNodeInstance> instance = context ? found.mpNode->CreateInstance(context, dialog) : Ptr<DlgNodeInstance>();
    return instance && instance->IsVisible(found.mpNode, Ptr<DlgContext>(instance.Get()));
}

Handle<Dlg> DialogOf(const ScriptCall& call, int arg) { return DlgScript::ToDialog(call, arg); }

// The node table as the one result.
int ReturnNodeTable(ScriptCall& call, const Handle<Dlg>& dialog, const DlgObjID& id) {
    call.BeginResults();
    PushDlgNodeTable(call, dialog, id);
    return call.Results();
}

// The context of a walk from the start, counting visits or not; null
// without the manager or a start.
Ptr<DlgContext> NewWalkContext(const Handle<Dlg>& dialog, const DlgWalkStart& start, bool bCountVisits) {
    if (!start.IsSet())
        return Ptr<DlgContext>();
    return NewQueryContext(dialog, bCountVisits ? DlgContext::eRunModeWalkCounting : DlgContext::eRunModeWalk);
}

// The depth argument; -1, which looks nowhere, for what is no number (a
// number's text is one): a bad depth answers as nothing found.
int32_t ToDepth(const ScriptCall& call, int arg) {
    return call.IsNumber(arg) && !std::isnan(call.ToNumber(arg)) ? call.ToInt32(arg) : -1;
}

// Whether a node the criteria accept and never visited lies ahead of the
// start, within `depth` choices; with bSkipVisited a choices node is looked
// at once.
bool LeadsToUnplayed(const Handle<Dlg>& dialog, const DlgWalkStart& start, int32_t depth,
                     const DlgNodeCriteria& criteria, bool bSkipVisited) {
    const Ptr<DlgContext> context = depth < 0 ? Ptr<DlgContext>() : NewWalkContext(dialog, start, false);
    return context && DlgNodeSearch::LeadsToUnplayedNode(*DlgManager::Get(), context, dialog, criteria, start.mNode,
                                                         start.mChild, depth, bSkipVisited);
}

// A walk that stops at the first node the criteria accept.
DlgNodeSearchResult FindFirstReached(const Handle<Dlg>& dialog, const DlgWalkStart& start,
                                     const DlgNodeCriteria& criteria, bool bCountVisits) {
    const Ptr<DlgContext> context = NewWalkContext(dialog, start, bCountVisits);
    if (!context)
        return {};
    return DlgNodeSearch::FindNextNode(*DlgManager::Get(), context, dialog, criteria, start.mNode, start.mChild,
                                       bCountVisits);
}

int ReturnFirstReached(ScriptCall& call, const DlgNodeCriteria& criteria, bool bCountVisits) {
    const Handle<Dlg> dialog = DialogOf(call, 1);
    const FoundDlgObject found = FindDlgNodeOrChildOf(call, 1);
    const DlgNodeSearchResult result = FindFirstReached(dialog, WalkStartOf(found), criteria, bCountVisits);
    if (!result.mpNode)
        return call.ReturnNil();
    return ReturnNodeTable(call, result.mhDlg, result.mpNode->mDlgObjID);
}

// The exchange node's voiced lines, in entry order; silent ones only when
// asked for.
std::vector<const DlgLine*> VoicedLines(const DlgNodeExchange& exchange, bool bIncludeSilent) {
    std::vector<const DlgLine*> lines;
    for (const DlgNodeExchange::Entry& entry : exchange.mEntries) {
        if (entry.mType != DlgNodeExchange::Entry::eLine)
            continue;
        const DlgLine* const line = exchange.FindLine(entry.mID);
        if (!line || !line->mLangResProxy.HasFlag(eLanguageLine_IsVoiced))
            continue;
        if (!bIncludeSilent && line->mLangResProxy.HasFlag(eLanguageLine_IsSilent))
            continue;
        lines.push_back(line);
    }
    return lines;
}

// Pushes one text per voiced line of the exchange node of arguments 1 and
// 2; nil when there is none, nothing at all for another node.
template <class LineText>
int ReturnLineTexts(ScriptCall& call, bool bIncludeSilent, LineText text) {
    const FoundDlgObject found = FindDlgNodeOrChildOf(call, 1);
    auto* const exchange = dynamic_cast<const DlgNodeExchange*>(found.mpNode);
    call.BeginResults();
    if (!exchange)
        return call.Results();
    const std::vector<const DlgLine*> lines = VoicedLines(*exchange, bIncludeSilent);
    if (lines.empty()) {
        call.PushNil();
        return call.Results();
    }
    call.PushArray(int32_t(lines.size()), [&](int32_t i) { call.PushText(text(*lines[size_t(i)])); });
    return call.Results();
}

// The user property key argument; empty for anything but a name.
Symbol ToPropertyKey(const ScriptCall& call, int arg) {
    return call.IsName(arg) ? call.GetSymbol(arg) : Symbol();
}

DlgObjectPropsOwner* PropsOwnerOf(const FoundDlgObject& found) {
    if (found.mpNode)
        return found.mpNode;
    return found.mpChild;
}

// The keys of a choice's presentation properties that scripts are shown.
constexpr const char* kDisplayedChoiceKeys[] = {"Choice Display Text", "Choice Icon"};

// The presentation properties a walk from the choices node, entering at the
// choice, collects; null when the walk cannot be made.
Ptr<DlgVisitorPropCollector> CollectChoicePresentation(DlgExecutor& executor, const Handle<Dlg>& dialog,
                                                       const DlgObjID& choices, const DlgObjID& choice) {
    const Ptr<DlgContext> context = NewQueryContext(dialog, DlgContext::eRunModeWalk);
    if (!context)
        return Ptr<DlgVisitorPropCollector>();
    const Ptr<DlgContextVisitor> visitor = context->AddVisitor(GetDlgVisitorPropCollectorFactory());
    const Ptr<DlgVisitorPropCollector> collector(dynamic_cast<DlgVisitorPropCollector*>(visitor.Get()));
    if (!collector)
        return collector;
    collector->mPropsKind = DlgObjectProps::eUserProps;
    if (const PropertySet* const presentation = GetChoicePresentationProps().Get())
        collector->mTemplate.CopyKeysAndParentsFrom(*presentation, PropertySet::eCopy_Overwrite);
    DlgNodeCriteria criteria = RequiredCriteria(DlgNodeCriteria::eDefaultToNotPassUnlessTransparent);
    criteria.AddClassID(DlgNode::eTypeJump);
    DlgNodeSearch::FindNextNode(executor, context, dialog, criteria, choices, choice, false);
    return collector;
}

// Pushes the choice's displayed presentation keys as a table of key text to
// value.
void PushChoiceDisplayProps(const ScriptCall& call, PropertySet& collected) {
    call.PushNewTable();
    for (const char* const name : kDisplayedChoiceKeys) {
        const Symbol key(name);
        if (!collected.ExistKey(key, false))
            continue;
        call.PushPropertyValue(&collected, key, false);
        call.SetField(name);
    }
}

}  // namespace

SCRIPT_FUNCTION(DlgFindNode) {
    const FoundDlgObject found = FindDlgNodeOrChildOf(call, 1);
    if (!found.IsFound())
        return call.ReturnNil();
    return ReturnNodeTable(call, DialogOf(call, 1), found.GetID());
}

// A node's next node, or the first node of a child's chain.
SCRIPT_FUNCTION(DlgNodeGetNextNode) {
    const FoundDlgObject found = FindDlgNodeOrChildOf(call, 1);
    DlgObjID next;
    if (found.mpNode)
        next = found.mpNode->mNext.GetID();
    else if (found.mpChild)
        next = found.mpChild->mLink.GetID();
    if (next.IsNull() || !found.mpDialog->FindNode(next))
        return call.ReturnNil();
    return ReturnNodeTable(call, DialogOf(call, 1), next);
}

// The node before, or the child whose chain the node heads.
SCRIPT_FUNCTION(DlgNodeGetPrevNode) {
    const FoundDlgObject found = FindDlgNodeOrChildOf(call, 1);
    if (!found.mpNode)
        return call.ReturnNil();
    const DlgObjID prev = found.mpNode->mPrev.GetID();
    bool bNamesObject = found.mpDialog->FindNode(prev) != nullptr;
    if (!bNamesObject) {
        const DlgChild* const child = found.mpDialog->FindChild(prev);
        bNamesObject = child && child->GetClassInfo() && !child->GetClassInfo()->mName.IsEmpty();
    }
    if (!bNamesObject)
        return call.ReturnNil();
    return ReturnNodeTable(call, DialogOf(call, 1), prev);
}

SCRIPT_FUNCTION(DlgNodeGetParentNode) {
    const FoundDlgObject found = FindDlgNodeOrChildOf(call, 1);
    if (!found.mpChild || !found.mpDialog->FindNode(found.mpChild->mParent.GetID()))
        return call.ReturnNil();
    return ReturnNodeTable(call, DialogOf(call, 1), found.mpChild->mParent.GetID());
}

// DlgNodeGetChildNodes(dialog, node [, visible only]): pre- and post-choice
// children under "PreChoice" and "PostChoice" (the last of each set wins),
// the others under 1, 2, 3 ...; nil when none is listed.
SCRIPT_FUNCTION(DlgNodeGetChildNodes) {
    const bool bVisibleOnly = call.Count() == 3 && call.ToBool(3);
    const Handle<Dlg> dialog = DialogOf(call, 1);
    const FoundDlgObject found = FindDlgNodeOrChildOf(call, 1);
    if (!found.mpNode)
        return call.ReturnNil();
    const DlgObjID nodeID = found.mpNode->mDlgObjID;
    std::set<DlgChildSet*> sets;
    found.mpNode->CollectChildSets(sets);
    // The ids first: a visibility script may change the node.
    struct Listed {
        DlgObjID mID;
        const char* mpKey;
    };
    std::vector<Listed> listed;
    for (DlgChildSet* const set : sets) {
        const char* key = nullptr;
        if (dynamic_cast<DlgChildSetChoicesChildPre*>(set))
            key = "PreChoice";
        else if (dynamic_cast<DlgChildSetChoicesChildPost*>(set))
            key = "PostChoice";
        for (const DlgChild* const child : set->GetChildren())
            listed.push_back(Listed{child->mDlgObjID, key});
    }
    call.BeginResults();
    call.PushNewTable();
    int32_t position = 0;
    bool bAny = false;
    for (const Listed& entry : listed) {
        DlgNode* const owner = found.mpDialog->FindNode(nodeID);
        DlgChild* const child = owner ? owner->FindChildByID(entry.mID) : nullptr;
        if (!child || (bVisibleOnly && !IsChildVisible(*child, *owner, dialog)))
            continue;
        PushDlgNodeTable(call, dialog, entry.mID);
        if (entry.mpKey)
            call.SetField(entry.mpKey);
        else
            call.SetItem(++position);
        bAny = true;
    }
    if (!bAny)
        return call.ReturnNil();
    return call.Results();
}

// The jump's target, in the dialog the jump resolves it in.
SCRIPT_FUNCTION(DlgNodeGetJumpTarget) {
    const Handle<Dlg> dialog = DialogOf(call, 1);
    const auto* const jump = dynamic_cast<const DlgNodeJump*>(FindDlgNodeOrChildOf(call, 1).mpNode);
    if (!jump)
        return call.ReturnNil();
    Handle<Dlg> used;
    const DlgObjID target = jump->GetJumpTargetID(dialog, &used);
    if (target.IsNull())
        return call.ReturnNil();
    return ReturnNodeTable(call, used.IsEmpty() ? dialog : used, target);
}

SCRIPT_FUNCTION(DlgGetJumpBehavior) {
    const auto* const jump = dynamic_cast<const DlgNodeJump*>(FindDlgNodeOrChildOf(call, 1).mpNode);
    switch (jump ? jump->mJumpBehavior : 0) {
    case DlgNodeJump::eJumpAndExecute:
        return call.ReturnText("Jump");
    case DlgNodeJump::eJumpExecuteAndReturn:
        return call.ReturnText("JumpAndReturn");
    case DlgNodeJump::eReturn:
        return call.ReturnText("Return");
    default:
        return call.ReturnNil();
    }
}

SCRIPT_FUNCTION(DlgStartGetOutputIndex) {
    const auto* const start = dynamic_cast<const DlgNodeStart*>(FindDlgNodeOrChildOf(call, 1).mpNode);
    return call.ReturnInteger(start ? start->GetOutputIndex() : -1);
}

// DlgObjectLeadsToUnplayedNode(kind, dialog, node, depth).
SCRIPT_FUNCTION(DlgObjectLeadsToUnplayedNode) {
    const DlgNodeCriteria criteria = KindCriteria(call, 1, 1);
    const int32_t depth = ToDepth(call, 4);
    const Handle<Dlg> dialog = DialogOf(call, 2);
    const DlgWalkStart start = WalkStartOf(FindDlgNodeOrChildOf(call, 2));
    const bool bKnownKind = DlgNodeKindFromName(call.ToText(1)) != eDlgKindNone;
    return call.ReturnBool(bKnownKind && LeadsToUnplayed(dialog, start, depth, criteria, false));
}

// DlgChoiceLeadsToUnplayedNode(kind, instance id, choice id, depth): from
// the choice that the running instance offers under that input id, in the
// choice's dialog; choices nodes already looked at are passed over.
SCRIPT_FUNCTION(DlgChoiceLeadsToUnplayedNode) {
    const bool bKnownKind = DlgNodeKindFromName(call.ToText(1)) != eDlgKindNone;
    const DlgNodeCriteria criteria = KindCriteria(call, 1, 1);
    const int32_t wanted = call.ToInt32(3);
    const int32_t depth = ToDepth(call, 4);
    DlgManager* const manager = DlgManager::Get();
    const Ptr<DlgInstance> instance = manager ? manager->FindInstance(call.ToInt32(2)) : Ptr<DlgInstance>();
    DlgChoiceArray choices;
    if (instance)
        DlgCollectActiveChoiceInstances(*instance, choices);
    for (const Ptr<DlgChoiceInstance>& choice : choices) {
        int32_t inputID = -1;
        if (!choice->GetInputConditionID(inputID) || inputID != wanted)
            continue;
        const DlgWalkStart start{choice->mChoicesNodeID, choice->mChoiceID};
        return call.ReturnBool(bKnownKind &&
                               LeadsToUnplayed(choice->GetDlgHandle(), start, depth, criteria, true));
    }
    return call.ReturnBool(false);
}

// DlgEvaluateToNode(dialog, node, kind, count visits).
SCRIPT_FUNCTION(DlgEvaluateToNode) {
    return ReturnFirstReached(call, KindCriteria(call, 3, 3), call.ToBool(4));
}

// DlgEvaluateToNodeMultiType(dialog, node, kind, kind, ...).
SCRIPT_FUNCTION(DlgEvaluateToNodeMultiType) {
    return ReturnFirstReached(call, KindCriteria(call, 3, call.Count()), false);
}

// DlgCollectNodesOfType(dialog, node, kind, count visits): every node of
// the kind the walk reaches, in order; nil when none.
SCRIPT_FUNCTION(DlgCollectNodesOfType) {
    const DlgNodeCriteria criteria = KindCriteria(call, 3, 3);
    const bool bCountVisits = call.ToBool(4);
    const Handle<Dlg> dialog = DialogOf(call, 1);
    const DlgWalkStart start = WalkStartOf(FindDlgNodeOrChildOf(call, 1));
    std::vector<DlgObjIDAndDlg> reached;
    if (const Ptr<DlgContext> context = NewWalkContext(dialog, start, bCountVisits))
        DlgNodeSearch::FindNextNodes(*DlgManager::Get(), reached, context, dialog, criteria, start.mNode,
                                     start.mChild, bCountVisits);
    if (reached.empty())
        return call.ReturnNil();
    call.BeginResults();
    call.PushArray(int32_t(reached.size()),
                   [&](int32_t i) { PushDlgNodeTable(call, reached[size_t(i)].mDlg, reached[size_t(i)].mID); });
    return call.Results();
}

SCRIPT_FUNCTION(DlgCollectAllNodesInChain) { return call.ReturnNil(); }

// DlgGetChainHeadNodes(dialog [, folder name]): the id texts of the first
// nodes of the folders' chains; without a name every folder but "cut".
SCRIPT_FUNCTION(DlgGetChainHeadNodes) {
    const Dlg* const dialog = DialogOf(call, 1).Get();
    const bool bNamed = call.IsString(2);
    const Symbol wanted = bNamed ? Symbol(call.ToText(2)) : Symbol("cut");
    call.BeginResults();
    if (!dialog)
        return call.Results();
    std::vector<DlgObjID> heads;
    for (const std::unique_ptr<DlgFolder>& folder : dialog->GetFolders()) {
        if ((folder->mName == wanted) != bNamed)
            continue;
        for (const DlgChild* const child : folder->GetChildren())
            if (!child->mLink.GetID().IsNull())
                heads.push_back(child->mLink.GetID());
    }
    call.PushArray(int32_t(heads.size()), [&](int32_t i) { call.PushDlgObjectId(heads[size_t(i)].mID.GetCRC()); });
    return call.Results();
}

// Nodes are named by Symbols only: there is no text to give back.
SCRIPT_FUNCTION(DlgGetNodeName) {
    FindDlgNodeOrChildOf(call, 1);
    return call.ReturnText("?anonymous?");
}

SCRIPT_FUNCTION(DlgIsObjVisible) {
    const FoundDlgObject found = FindDlgNodeOrChildOf(call, 1);
    return call.ReturnBool(found.IsFound() && IsDlgObjectVisible(found, DialogOf(call, 1)));
}

// DlgGetObjUserPropsValue(dialog, node, key): parents searched.
SCRIPT_FUNCTION(DlgGetObjUserPropsValue) {
    const Symbol key = ToPropertyKey(call, 3);
    const DlgObjectPropsOwner* const owner = PropsOwnerOf(FindDlgNodeOrChildOf(call, 1));
    PropertySet* const props = owner ? owner->mDlgObjectProps.FindProps(DlgObjectProps::eUserProps) : nullptr;
    if (key.IsEmpty() || !props)
        return call.ReturnNil();
    call.BeginResults();
    call.PushPropertyValue(props, key, false);
    return call.Results();
}

// Whether the object's own user set holds the key (made empty when the
// object has none).
SCRIPT_FUNCTION(DlgUserPropIsLocal) {
    const Symbol key = ToPropertyKey(call, 3);
    DlgObjectPropsOwner* const owner = PropsOwnerOf(FindDlgNodeOrChildOf(call, 1));
    PropertySet* const props = owner ? owner->mDlgObjectProps.GetProps(DlgObjectProps::eUserProps) : nullptr;
    return call.ReturnBool(props && !key.IsEmpty() && props->ExistKey(key, false));
}

SCRIPT_FUNCTION(DlgGetTextNodeText) {
    const auto* const text = dynamic_cast<const DlgNodeText*>(FindDlgNodeOrChildOf(call, 1).mpNode);
    return call.ReturnText(text ? text->mLangResProxy.GetText() : String());
}

SCRIPT_FUNCTION(DlgExchangeGetChore) {
    const auto* const exchange = dynamic_cast<const DlgNodeExchange*>(FindDlgNodeOrChildOf(call, 1).mpNode);
    const Chore* const chore = exchange ? exchange->mhChore.Get() : nullptr;
    if (!chore)
        return call.ReturnNil();
    return call.ReturnText(chore->mName);
}

// DlgGetExchangeNodeText(dialog, node [, include silent]).
SCRIPT_FUNCTION(DlgGetExchangeNodeText) {
    return ReturnLineTexts(call, call.ToBool(3), [](const DlgLine& line) { return line.mLangResProxy.GetText(); });
}

SCRIPT_FUNCTION(DlgGetExchangeNodeTextIDs) {
    return ReturnLineTexts(call, call.ToBool(3),
                           [](const DlgLine& line) { return String(std::to_string(line.mLangResProxy.mLangID)); });
}

SCRIPT_FUNCTION(DlgGetExchangeNodeSpeakers) {
    return ReturnLineTexts(call, false, [](const DlgLine& line) { return line.mLangResProxy.GetPrefix(); });
}

// Every speaker of the exchange's lines once, in byte order.
SCRIPT_FUNCTION(DlgGetExchangeNodeSpeakerNames) {
    const auto* const exchange = dynamic_cast<const DlgNodeExchange*>(FindDlgNodeOrChildOf(call, 1).mpNode);
    const DlgLineCollection* const lines = exchange ? exchange->FindLineCollection() : nullptr;
    std::set<String> speakers;
    if (lines)
        for (const auto& [id, line] : *lines) {
            String speaker = line.mLangResProxy.GetPrefix();
            if (!speaker.empty())
                speakers.insert(std::move(speaker));
        }
    const std::vector<String> sorted(speakers.begin(), speakers.end());
    return call.ReturnArray(int32_t(sorted.size()), [&](int32_t i) { call.PushText(sorted[size_t(i)]); });
}

// DlgChoicesGetDisplayProps(dialog, node): for each visible choice whose
// chain reaches a node, its displayed presentation properties, keyed by its
// id text; nil when no choice qualifies.
SCRIPT_FUNCTION(DlgChoicesGetDisplayProps) {
    const Handle<Dlg> dialog = DialogOf(call, 1);
    const FoundDlgObject found = FindDlgNodeOrChildOf(call, 1);
    DlgManager* const manager = DlgManager::Get();
    if (!found.mpNode || !manager)
        return call.ReturnNil();
    const DlgObjID choicesID = found.mpNode->mDlgObjID;
    std::vector<DlgChildSet*> sets;
    found.mpNode->GetChildSets(sets);
    std::vector<DlgObjID> choiceIDs;
    for (const DlgChildSet* const set : sets)
        if (!dynamic_cast<const DlgChildSetChoicesChildPre*>(set) && !dynamic_cast<const DlgChildSetChoicesChildPost*>(set))
            set->CollectChildIDs(choiceIDs);
    DlgNodeCriteria reach = RequiredCriteria(DlgNodeCriteria::eDefaultToNotPass);
    reach.mClassFlags.mFlags = DlgNode::eClassFlagAction;

    call.BeginResults();
    call.PushNewTable();
    bool bAny = false;
    for (const DlgObjID& choiceID : choiceIDs) {
        // Looked up again each time: the walks may run scripts.
        const Dlg* const loaded = dialog.Get();
        DlgNode* const choices = loaded ? loaded->FindNode(choicesID) : nullptr;
        DlgChild* const choice = choices ? choices->FindChildByID(choiceID) : nullptr;
        if (!choice || choice->mLink.GetID().IsNull() || !IsChildVisible(*choice, *choices, dialog))
            continue;
        const DlgWalkStart chain{choice->mLink.GetID(), DlgObjID::sNullID};
        if (!FindFirstReached(dialog, chain, reach, false).IsFound())
            continue;
        const Ptr<DlgVisitorPropCollector> collector = CollectChoicePresentation(*manager, dialog, choicesID, choiceID);
        if (!collector)
            continue;
        PushChoiceDisplayProps(call, collector->mCollected);
        call.SetField(("dlg_id: " + std::to_string(choiceID.mID.GetCRC())).c_str());
        bAny = true;
    }
    if (!bAny)
        return call.ReturnNil();
    return call.Results();
}

// Loads the dialog and the language database it uses.
SCRIPT_FUNCTION(DlgFindAliases) {
    if (Dlg* const dialog = DialogOf(call, 1).Get())
        dialog->GetLangDB();
    return call.Return();
}

// DlgGetActorAgentNames(dialog [, ignored]): the agents of the speakers of
// the dialog's exchange lines, in byte order.
SCRIPT_FUNCTION(DlgGetActorAgentNames) {
    Dlg* const dialog = DialogOf(call, 1).Get();
    call.BeginResults();
    if (!dialog)
        return call.Results();
    std::set<String> names;
    dialog->CollectActorAgentNames(names);
    const std::vector<String> sorted(names.begin(), names.end());
    call.PushArray(int32_t(sorted.size()), [&](int32_t i) { call.PushText(sorted[size_t(i)]); });
    return call.Results();
}

SCRIPT_COLLECTION(DlgQuery,
    SCRIPT_ENTRY(DlgFindNode),
    SCRIPT_ENTRY(DlgNodeGetNextNode),
    SCRIPT_ENTRY(DlgNodeGetPrevNode),
    SCRIPT_ENTRY(DlgNodeGetParentNode),
    SCRIPT_ENTRY(DlgNodeGetChildNodes),
    SCRIPT_ENTRY(DlgNodeGetJumpTarget),
    SCRIPT_ENTRY(DlgGetJumpBehavior),
    SCRIPT_ENTRY(DlgStartGetOutputIndex),
    SCRIPT_ENTRY(DlgObjectLeadsToUnplayedNode),
    SCRIPT_ENTRY(DlgChoiceLeadsToUnplayedNode),
    SCRIPT_ENTRY(DlgEvaluateToNode),
    SCRIPT_ENTRY(DlgEvaluateToNodeMultiType),
    SCRIPT_ENTRY(DlgCollectNodesOfType),
    SCRIPT_ENTRY(DlgCollectAllNodesInChain),
    SCRIPT_ENTRY(DlgGetChainHeadNodes),
    SCRIPT_ENTRY(DlgGetNodeName),
    SCRIPT_ENTRY(DlgIsObjVisible),
    SCRIPT_ENTRY(DlgGetObjUserPropsValue),
    SCRIPT_ENTRY(DlgUserPropIsLocal),
    SCRIPT_ENTRY(DlgGetTextNodeText),
    SCRIPT_ENTRY(DlgExchangeGetChore),
    SCRIPT_ENTRY(DlgGetExchangeNodeText),
    SCRIPT_ENTRY(DlgGetExchangeNodeTextIDs),
    SCRIPT_ENTRY(DlgGetExchangeNodeSpeakers),
    SCRIPT_ENTRY(DlgGetExchangeNodeSpeakerNames),
    SCRIPT_ENTRY(DlgChoicesGetDisplayProps),
    SCRIPT_ENTRY(DlgFindAliases),
    SCRIPT_ENTRY(DlgGetActorAgentNames))
