// The Dlg functions that start dialogs, follow and steer the running ones,
// register the script callbacks and change the dialog system's settings
// (globals). None reports anything: a dialog, node or instance that is not
// found shows only in the result (-1, nil, false, an empty table or no
// effect). Without the dialog manager nothing runs and nothing is found.
//
// Waiting functions yield, which leaves the function without unwinding it:
// nothing owned may be alive at the yield.

#include "GameEngine/core/CallbackList.h"
#include "GameEngine/core/Geometry.h"
#include "GameEngine/dialog/DialogSystem.h"
#include "GameEngine/dialog/Dlg.h"
#include "GameEngine/dialog/DlgChild.h"
#include "GameEngine/dialog/DlgContext.h"
#include "GameEngine/dialog/DlgInstance.h"
#include "GameEngine/dialog/DlgManager.h"
#include "GameEngine/dialog/DlgNode.h"
#include "GameEngine/dialog/DlgNodeInstance.h"
#include "GameEngine/dialog/DlgNodeInstanceChoices.h"
#include "GameEngine/dialog/DlgNodeInstanceCases.h"
#include "GameEngine/dialog/DlgNodeInstanceChorePlayer.h"
#include "GameEngine/dialog/DlgNodeInstanceSequence.h"
#include "GameEngine/dialog/DlgNodeKinds.h"
#include "GameEngine/dialog/DlgScriptArguments.h"
#include "GameEngine/dialog/DlgScriptPreload.h"
#include "GameEngine/dialog/DlgScriptSupport.h"
#include "GameEngine/language/LanguageText.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/script/ScriptFunctions.h"

#include <cmath>
#include <map>

namespace {

using DlgScript::DlgObjectRef;
using DlgScript::FindDlgNodeOrChild;
using DlgScript::FoundDlgObject;
using DlgScript::ToDialog;
using DlgScript::ToDlgObject;

struct RunResult {
    bool mbFound = false;
    int32_t mExecutionID = UID::InvalidID;
};

// Starts the dialog at the node of arguments 1 and 2, or at a child's chain
// in its owner node, in a new execution that performs its nodes.
RunResult RunDialog(const ScriptCall& call) {
    RunResult result;
    const Handle<Dlg> dialog = ToDialog(call, 1);
    const FoundDlgObject found = FindDlgNodeOrChild(ToDlgObject(call, 2), dialog);
    result.mbFound = found.mpNode || found.mpChild;
    DlgManager* const manager = DlgManager::Get();
    if (!result.mbFound || !manager)
        return result;
    DlgContext* const made =
        new DlgContext(dialog, DlgContext::eRunModeExecute, manager, DlgManager::GetDialogStateProps());
    if (!made)
        return result;
    const Ptr<DlgContext> context(made);
    if (found.mpNode) {
        result.mExecutionID = manager->RunDlg(context, found.mpNode->mDlgObjID, false);
    } else {
        const DlgObjID owner = found.mpDialog->GetChildOwnerNodeID(found.mpChild->mDlgObjID);
        if (!owner.IsNull())
            result.mExecutionID = manager->RunDlgFromChild(context, owner, found.mpChild->mDlgObjID, false);
    }
    return result;
}

Ptr<DlgInstance> FindRunningInstance(const ScriptCall& call, int arg) {
    DlgManager* const manager = DlgManager::Get();
    return manager ? manager->FindInstance(call.ToInt32(arg)) : Ptr<DlgInstance>();
}

// The node instance executing now in the instance of the argument.
Ptr<DlgNodeInstance> FindExecutingNodeInstance(const ScriptCall& call, int arg) {
    const Ptr<DlgInstance> instance = FindRunningInstance(call, arg);
    if (!instance || !instance->GetCurrentNode())
        return Ptr<DlgNodeInstance>();
    return instance->GetCurrentNode()->GetExecutingInstance();
}

// A script callback list takes the global function a text names.
int AddListCallback(ScriptCall& call, CallbackList& list) {
    const String name = call.ToText(1);
    if (!name.empty())
        list.AddLuaFunction(name.c_str());
    return call.Return();
}

// A time in seconds; 0/0 is none and reads as 0, so that no load is
// wanted at a time that never compares.
float TimeOrZero(const ScriptCall& call, int arg) {
    return NaNToZero(call.ToNumber(arg));
}

}  // namespace

// DlgRun(dialog, node): the execution id, -1 when nothing started.
SCRIPT_FUNCTION(DlgRun) {
    const int32_t id = RunDialog(call).mExecutionID;
    return call.ReturnInteger(id);
}

// DlgRunAndWait(dialog, node): as DlgRun, then the thread waits until the
// dialog ends. A start that was refused still yields once; a node that is
// not found returns at once.
SCRIPT_FUNCTION(DlgRunAndWait) {
    const RunResult run = RunDialog(call);
    call.BeginResults();
    if (!run.mbFound || !call.GetRunningThread())
        return call.Results();
    call.WaitOnDlg(run.mExecutionID);
    return call.Yield();
}

// DlgWait(id): waits while the dialog runs; returns at once otherwise.
SCRIPT_FUNCTION(DlgWait) {
    const bool bWaits = FindRunningInstance(call, 1) && call.WaitOnDlg(call.ToInt32(1));
    call.BeginResults();
    if (!bWaits)
        return call.Results();
    return call.Yield();
}

SCRIPT_FUNCTION(DlgIsRunning) { return call.ReturnBool(bool(FindRunningInstance(call, 1))); }

// DlgStop(id [, notify]): the flag is read only when exactly two arguments
// are given; true calls the dialog's end callbacks (waiting threads resume).
SCRIPT_FUNCTION(DlgStop) {
    const bool bNotify = call.Count() == 2 ? call.ToBool(2) : true;
    if (DlgManager* const manager = DlgManager::Get())
        manager->StopInstance(call.ToInt32(1), true, bNotify);
    return call.Return();
}

// DlgStopAfterNodeCompletes(id [, ignored]).
SCRIPT_FUNCTION(DlgStopAfterNodeCompletes) {
    if (DlgManager* const manager = DlgManager::Get())
        manager->RequestStopAfterNode(call.ToInt32(1));
    return call.Return();
}

SCRIPT_FUNCTION(DlgPause) {
    if (DlgManager* const manager = DlgManager::Get())
        manager->PauseInstance(call.ToInt32(1));
    return call.Return();
}

SCRIPT_FUNCTION(DlgResume) {
    if (DlgManager* const manager = DlgManager::Get())
        manager->ResumeInstance(call.ToInt32(1));
    return call.Return();
}

SCRIPT_FUNCTION(DlgClearRuntimeState) {
    DlgManager::ClearRuntimeState();
    return call.Return();
}

SCRIPT_FUNCTION(DlgSetTrace) { return call.Return(); }

SCRIPT_FUNCTION(DlgGetUserTable) {
    const Ptr<DlgInstance> instance = FindRunningInstance(call, 1);
    call.BeginResults();
    if (instance)
        call.PushReference(instance->GetUserTable());
    else
        call.PushNil();
    return call.Results();
}

// The dialog of the executing node instance (another than the one started
// after a jump into another dialog); nil when it does not load.
SCRIPT_FUNCTION(DlgGetCurrentDialog) {
    const Ptr<DlgNodeInstance> executing = FindExecutingNodeInstance(call, 1);
    Handle<Dlg> dialog;
    if (executing && executing->GetDlg())
        dialog = executing->GetDlgHandle();
    return call.ReturnHandle(dialog);
}

SCRIPT_FUNCTION(DlgGetCurrentNode) {
    const Ptr<DlgNodeInstance> executing = FindExecutingNodeInstance(call, 1);
    const DlgNode* const node = executing ? executing->GetNode() : nullptr;
    call.BeginResults();
    if (node)
        call.PushDlgObjectId(node->mDlgObjID.mID.GetCRC());
    else
        call.PushNil();
    return call.Results();
}

// The controller of the chore the executing node instance plays (an
// exchange or a chore node's); nil when it plays none.
SCRIPT_FUNCTION(DlgGetCurPlaybackController) {
    const Ptr<DlgNodeInstance> executing = FindExecutingNodeInstance(call, 1);
    const auto* const player = dynamic_cast<const DlgNodeInstanceChorePlayer*>(executing.Get());
    PlaybackController* const controller = player ? player->GetController() : nullptr;
    if (!controller)
        return call.ReturnNil();
    return call.ReturnValue(controller, GetMetaClassDescription<PlaybackController>());
}

// DlgGetChoices(id [, timed]): the choices offered now, a list of tables:
// those waiting for input, or with timed those that wait for a time.
SCRIPT_FUNCTION(DlgGetChoices) {
    const Ptr<DlgInstance> instance = FindRunningInstance(call, 1);
    const bool bTimed = call.Count() == 2 && call.ToBool(2);
    DlgChoiceArray choices;
    if (instance)
        DlgCollectActiveChoiceInstances(*instance, choices);
    call.BeginResults();
    call.PushNewTable();
    int32_t listed = 0;
    for (const Ptr<DlgChoiceInstance>& choice : choices) {
        int32_t choiceID = -1;
        float remaining = 0.0f;
        float total = 0.0f;
        if (bTimed ? !choice->GetTimeCondition(choiceID, remaining, total) : !choice->GetInputConditionID(choiceID))
            continue;
        call.PushNewTable();
        call.PushInteger(choiceID);
        call.SetField("Choice ID");
        call.PushDlgObjectId(choice->mChoiceID.mID.GetCRC());
        call.SetField("Choice Object ID");
        String text = choice->GetChoiceText();
        TextApplySubstitutions(text);
        call.PushText(text);
        call.SetField("First Line");
        call.PushHandle(choice->GetDlgHandle());
        call.SetField("Dlog");
        if (bTimed) {
            call.PushNumber(total);
            call.SetField("Total");
            call.PushNumber(remaining);
            call.SetField("Remaining");
        }
        for (const char* const key : {"Choice Display Text", "Choice Icon"}) {
            void* const value = choice->mProps.GetKeyValueAddress(Symbol(key), false);
            MetaClassDescription* const type = choice->mProps.GetKeyType(Symbol(key));
            if (!value || !type)
                continue;
            call.PushValue(value, type);
            call.SetField(key);
        }
        call.SetItem(++listed);
    }
    return call.Results();
}

// DlgSelectChoice(id, choice id): selects the offered choice whose input
// has the id.
SCRIPT_FUNCTION(DlgSelectChoice) {
    const Ptr<DlgInstance> instance = FindRunningInstance(call, 1);
    const int32_t wanted = call.ToInt32(2);
    DlgChoiceArray choices;
    if (instance)
        DlgCollectActiveChoiceInstances(*instance, choices);
    for (const Ptr<DlgChoiceInstance>& choice : choices) {
        int32_t inputID = -1;
        if (choice->GetInputConditionID(inputID) && inputID == wanted) {
            DlgConditionInstanceInput::SetInputSelected(inputID, true);
            break;
        }
    }
    return call.Return();
}

SCRIPT_FUNCTION(DlgAddCallbackChoicesAvailable) {
    return AddListCallback(call, DlgManager::GetChoicesAvailableCallbacks());
}

SCRIPT_FUNCTION(DlgAddCallbackChoicesChanged) {
    return AddListCallback(call, DlgManager::GetChoicesChangedCallbacks());
}

SCRIPT_FUNCTION(DlgAddCallbackDialogBegin) { return AddListCallback(call, DlgManager::GetDialogBeginCallbacks()); }

SCRIPT_FUNCTION(DlgAddCallbackDialogEnd) { return AddListCallback(call, DlgManager::GetDialogEndCallbacks()); }

// DlgSetCallbackNodeBegin(function name, kind name): "all" (any letter
// case) is every node; a name that is no kind changes nothing; a second
// function for a kind replaces the first.
SCRIPT_FUNCTION(DlgSetCallbackNodeBegin) {
    const int32_t kind = DlgNodeKindFromName(call.ToText(2));
    if (kind != eDlgKindNone)
        SetDlgNodeBeginCallback(kind, call.ToText(1));
    return call.Return();
}

SCRIPT_FUNCTION(DlgSetCallbackNodeEnd) {
    const int32_t kind = DlgNodeKindFromName(call.ToText(2));
    if (kind != eDlgKindNone)
        SetDlgNodeEndCallback(kind, call.ToText(1));
    return call.Return();
}

SCRIPT_FUNCTION(DlgEnable20System) {
    DlgSetDialogSystemVersion2(true);
    return call.Return();
}

SCRIPT_FUNCTION(DlgIs20SystemEnabled) { return call.ReturnBool(IsDialogSystemVersion2()); }

// Whatever the dialog system: the language lookups read it in every project.
SCRIPT_FUNCTION(DlgSetBehaviorAllowEndlessLangAliasChain) {
    DlgManager::SetBehaviorFlags(DlgManager::eBehaviorAllowEndlessLangAliasChain);
    return call.Return();
}

SCRIPT_FUNCTION(DlgSetScriptNodeBlockingDefault) {
    DlgSetScriptNodeBlockingDefault(call.ToBool(1));
    return call.Return();
}

// DlgSetExchangeChoreAgentRemap(name, replacement, ...): the pairs become
// the remap, a later pair of a name winning; an odd count empties it.
SCRIPT_FUNCTION(DlgSetExchangeChoreAgentRemap) {
    std::map<String, String> remap;
    const int count = call.Count();
    if (count % 2 == 0)
        for (int arg = 1; arg < count; arg += 2)
            remap[call.ToText(arg)] = call.ToText(arg + 1);
    DlgNodeExchange::GetChoreAgentRemap() = std::move(remap);
    return call.Return();
}

SCRIPT_FUNCTION(DlgClearExchangeChoreAgentRemap) {
    DlgNodeExchange::GetChoreAgentRemap().clear();
    return call.Return();
}

// A new element order for a sequence node that runs now.
SCRIPT_FUNCTION(DlgResetSequenceNodeElements) {
    const Ptr<DlgInstance> instance = FindRunningInstance(call, 1);
    if (instance)
        if (auto* const sequence = dynamic_cast<DlgNodeInstanceSequence*>(instance->GetCurrentNode().Get()))
            sequence->ResetElements();
    return call.Return();
}

// New case instances for a conditional node that runs now.
SCRIPT_FUNCTION(DlgResetConditionNodeElements) {
    DlgResetConditionNodeElementsOf(call.ToInt32(1));
    return call.Return();
}

// DlgPreload(dialog, node, lead time [, seconds of content [, priority [,
// flag [, immediate]]]]): each optional argument is read only when the
// script passes that many.
SCRIPT_FUNCTION(DlgPreload) {
    DlgPreloadRequest request;
    request.mhDialog = ToDialog(call, 1);
    if (request.mhDialog.IsEmpty())
        return call.Return();
    const DlgObjectRef node = ToDlgObject(call, 2);
    request.mNodeName = node.mName;
    request.mNodeID = node.mID;
    request.mLeadTime = TimeOrZero(call, 3);
    const int count = call.Count();
    if (count >= 4)
        request.mSecondsOfContent = TimeOrZero(call, 4);
    if (count >= 5)
        request.mPriority = call.ToInt32(5);
    if (count >= 6)
        request.mbFlag = call.ToBool(6);
    const bool bImmediate = count >= 7 && call.ToBool(7);
    if (bImmediate)
        PreloadDialogNode(request, true);
    else
        QueueDialogPreload(request);
    return call.Return();
}

SCRIPT_COLLECTION(Dlg,
    SCRIPT_ENTRY(DlgRun),
    SCRIPT_ENTRY(DlgRunAndWait),
    SCRIPT_ENTRY(DlgWait),
    SCRIPT_ENTRY(DlgIsRunning),
    SCRIPT_ENTRY(DlgStop),
    SCRIPT_ENTRY(DlgStopAfterNodeCompletes),
    SCRIPT_ENTRY(DlgPause),
    SCRIPT_ENTRY(DlgResume),
    SCRIPT_ENTRY(DlgClearRuntimeState),
    SCRIPT_ENTRY(DlgSetTrace),
    SCRIPT_ENTRY(DlgGetUserTable),
    SCRIPT_ENTRY(DlgGetCurrentDialog),
    SCRIPT_ENTRY(DlgGetCurrentNode),
    SCRIPT_ENTRY(DlgGetCurPlaybackController),
    SCRIPT_ENTRY(DlgGetChoices),
    SCRIPT_ENTRY(DlgSelectChoice),
    SCRIPT_ENTRY(DlgAddCallbackChoicesAvailable),
    SCRIPT_ENTRY(DlgAddCallbackChoicesChanged),
    SCRIPT_ENTRY(DlgAddCallbackDialogBegin),
    SCRIPT_ENTRY(DlgAddCallbackDialogEnd),
    SCRIPT_ENTRY(DlgSetCallbackNodeBegin),
    SCRIPT_ENTRY(DlgSetCallbackNodeEnd),
    SCRIPT_ENTRY(DlgEnable20System),
    SCRIPT_ENTRY(DlgIs20SystemEnabled),
    SCRIPT_ENTRY(DlgSetBehaviorAllowEndlessLangAliasChain),
    SCRIPT_ENTRY(DlgSetScriptNodeBlockingDefault),
    SCRIPT_ENTRY(DlgSetExchangeChoreAgentRemap),
    SCRIPT_ENTRY(DlgClearExchangeChoreAgentRemap),
    SCRIPT_ENTRY(DlgResetSequenceNodeElements),
    SCRIPT_ENTRY(DlgResetConditionNodeElements),
    SCRIPT_ENTRY(DlgPreload))
