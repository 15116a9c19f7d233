/*
 * Owns the single dialog manager and drives the running dialog executions. Initialize creates it
 * and registers the contexts and the node and child classes; Shutdown undoes that in a fixed
 * order. Update handles choices, steps the executions, then carries out the stops asked for
 * meanwhile. The started and removed hooks tell listeners about executions in execute mode, and
 * removal also cleans up after them.
 */
#include "GameEngine/dialog/DlgManager.h"

#include "GameEngine/acting/IdleManager.h"
#include "GameEngine/core/CallbackList.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/dialog/DialogSystem.h"
#include "GameEngine/dialog/Dlg.h"
#include "GameEngine/dialog/DlgContext.h"
#include "GameEngine/dialog/DlgInstance.h"
#include "GameEngine/dialog/DlgNode.h"
#include "GameEngine/dialog/DlgNodeChainContext.h"
#include "GameEngine/dialog/DlgNodeCriteria.h"
#include "GameEngine/dialog/DlgNodeInstance.h"
#include "GameEngine/dialog/DlgNodeInstanceChoices.h"
#include "GameEngine/dialog/DlgNodeKinds.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/script/ScriptManager.h"

#include <utility>

namespace {

DlgManager* gpDlgManager = nullptr;
uint32_t gBehaviorFlags = 0;

// Made on first use and never destroyed: the lists outlive every static
// object that could call them, and Shutdown empties them.
CallbackList& NewCallbackList() { return *new CallbackList(); }

// An idle slot stop takes the slot's own style and transition time.
constexpr int32_t kIdleStyleOfSlot = 1;
constexpr float kIdleTimeOfSlot = -1.0f;

void CallWithExecutionID(CallbackList& list, int32_t id) { list.Call(&id, GetMetaClassDescription<int32_t>()); }

}  // namespace

DlgManager::DlgManager() { SetExecFlags(eExecRoot | eExecFollowJumps); }

DlgManager::~DlgManager() = default;

void DlgManager::InitializeForDialogSystem() {
    // Under another dialog system version no manager is made here.
    if (!IsDialogSystemVersion2())
        return;
    Initialize();
    RegisterClasses();
}

bool DlgManager::Initialize() {
    // A repeated call changes nothing and reports success.
    if (gpDlgManager)
        return true;
    DlgManager* const manager = new DlgManager();
    if (!manager)
        return false;
    // Set before the registrations, so code they run can already reach the manager through Get.
    gpDlgManager = manager;
    DlgNodeChainContext::RegisterContexts();
    RegisterDlgNodeClasses();
    RegisterDlgChildClasses();
    manager->mbInitialized = true;
    return true;
}

void DlgManager::Shutdown() {
    gBehaviorFlags = 0;
    DlgManager* const manager = gpDlgManager;
    if (!manager || !manager->mbInitialized)
        return;
    // The callbacks go first, so removals made by RemoveAll find these lists empty.
    ClearDialogCallbacks();
    manager->RemoveAll();
    ClearDlgNodeClassInfos();
    ClearDlgChildClassInfos();
    DlgNodeChainContext::ClearContexts();
    manager->mbInitialized = false;
    // Cleared before the delete, so nothing run by the destructor can fetch a half-destroyed
    // manager through Get.
    gpDlgManager = nullptr;
    delete manager;
}

DlgManager* DlgManager::Get() { return gpDlgManager; }

uint32_t DlgManager::GetBehaviorFlags() { return gBehaviorFlags; }

// Flags are added, not replaced: 0x1 followed by 0x4 gives 0x5. Only Shutdown clears them.
void DlgManager::SetBehaviorFlags(uint32_t flags) { gBehaviorFlags |= flags; }

// The manager is itself the generator, so this is null while no manager exists.
UID::Generator* DlgManager::GetExecutionIDGenerator() { return gpDlgManager; }

void DlgManager::Reset() {
    if (!gpDlgManager)
        return;
    // Ends the executions but keeps the manager and its registered classes, so no new Initialize
    // is needed.
    gpDlgManager->StopAll();
    DlgNodeExchange::GetChoreAgentRemap().clear();
}

// The dialog's description brings its folder and node kinds with it.
void DlgManager::RegisterClasses() { ::GetMetaClassDescription<Dlg>(); }

void DlgManager::ClearRuntimeState() {
    const Handle<PropertySet> state = GetDialogStateProps();
    if (PropertySet* const set = state.Get()) {
        set->ClearParents(0);
        set->ClearKeys(true);
    }
}

Handle<PropertySet> DlgManager::GetDialogStateProps() { return DlgGetDefaultStateHandle(); }

CallbackList& DlgManager::GetDialogBeginCallbacks() {
    static CallbackList& list = NewCallbackList();
    return list;
}

CallbackList& DlgManager::GetDialogEndCallbacks() {
    static CallbackList& list = NewCallbackList();
    return list;
}

CallbackList& DlgManager::GetChoicesAvailableCallbacks() {
    static CallbackList& list = NewCallbackList();
    return list;
}

CallbackList& DlgManager::GetChoicesChangedCallbacks() {
    static CallbackList& list = NewCallbackList();
    return list;
}

void DlgManager::ClearDialogCallbacks() {
    GetDialogBeginCallbacks().Clear();
    GetDialogEndCallbacks().Clear();
    GetChoicesAvailableCallbacks().Clear();
    GetChoicesChangedCallbacks().Clear();
    ClearDlgNodeCallbacks();
}

void DlgManager::StopInstance(int32_t id, bool bRemoveNow, bool bNotify) {
    // Update walks the instance list, which a stop could change under it. The request is stored
    // with its arguments and carried out when the walk is over.
    if (mbInUpdate) {
        mStopCommands.push_back(StopCommand{id, bRemoveNow, bNotify});
        return;
    }
    DlgExecutor::StopInstance(id, bRemoveNow, bNotify);
}

void DlgManager::OnInstanceStarted(const Ptr<DlgInstance>& instance) {
    if (instance && instance->GetRunMode() == DlgContext::eRunModeExecute)
        CallWithExecutionID(GetDialogBeginCallbacks(), instance->miUniqueID);
}

void DlgManager::OnInstanceRemoved(const Ptr<DlgInstance>& instance) {
    if (!instance || instance->GetRunMode() != DlgContext::eRunModeExecute)
        return;
    // The offered choices hold the execution; they go with it.
    DlgClearAllChoices(*instance);
    const int32_t id = instance->miUniqueID;
    // The idle group is found by the execution's debug name, so its idles end with it.
    if (IdleManager* const idles = IdleManager::Get())
        if (IdleGroup* const group = idles->FindIdleGroup(Symbol(instance->GetDebugName())))
            group->StopAll(kIdleStyleOfSlot, kIdleTimeOfSlot);
    CallWithExecutionID(GetDialogEndCallbacks(), id);
    // The scripts run last, from a local list, after choices and idles are cleared and the end
    // callbacks have been called.
    std::vector<String> calls;
    instance->GetPostExitScriptCalls(calls);
    for (const String& call : calls)
        if (!call.empty())
            ScriptManager::ExecuteText(call);
}

void DlgManager::Update() {
    mbInUpdate = true;
    // The walk over all instances is skipped when no choice instance is alive.
    if (DlgChoiceInstance::GetLiveCount() > 0)
        for (const Ptr<DlgInstance>& instance : GetInstances())
            DlgProcessChoices(instance);
    DlgExecutor::Update();
    // Must be reset before the loop below, or StopInstance would queue every command again. The
    // list is moved out first, so a command stored during the loop cannot disturb it.
    mbInUpdate = false;
    const std::vector<StopCommand> commands = std::exchange(mStopCommands, {});
    for (const StopCommand& command : commands)
        StopInstance(command.mInstanceID, command.mbRemoveNow, command.mbNotify);
}

// Returns the first node, in the dialog's order, that has the name and passes the criteria. The
// dialog keeps ownership of it.
DlgNode* DlgManager::FindNode(const DlgContext& context, const DlgNodeCriteria& criteria, Symbol name) {
    const Dlg* const dialog = context.GetDlg();
    if (!dialog)
        return nullptr;
    for (const std::unique_ptr<DlgNode>& node : dialog->GetNodes())
        if (node->mName == name && criteria.Test(*node))
            return node.get();
    return nullptr;
}

// Being noexcept, a null result makes the new expression yield null without running the
// constructor, which is what the test in Initialize relies on.
void* DlgManager::operator new(size_t size) noexcept { return EngineHeap::AllocTagged(eDlgAlloc, uint32_t(size)); }

void DlgManager::operator delete(void* block) noexcept { EngineHeap::Free(block); }
