/*
 * Sets up and tears down a dialog manager with one dialog for tests, and gives Lua scripts
 * functions to drive and inspect it. Tests add nodes and choices, link them into chains and start
 * them through Run. The Lua functions are plain C functions without access to the fixture, so they
 * find the dialog through a file-level pointer that SetUp sets and TearDown clears.
 */
#include "DlgManagerFixture.h"

#include "GameEngine/dialog/DlgNodeKinds.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/script/ScriptManager.h"

#include <lua.hpp>

namespace DialogTest {

namespace {

Dlg* gpProbeDialog = nullptr;

// Nodes are searched before children, so a node wins when both carry the name.
DlgObjIDOwner* FindProbeObject(const Symbol name) {
    if (!gpProbeDialog)
        return nullptr;
    if (DlgNode* const node = gpProbeDialog->FindNodeByName(name))
        return node;
    return gpProbeDialog->FindChildByName(name);
}

int StepDialogs(lua_State* L) {
    // Without an argument one step is run; zero or a negative count runs none.
    const int steps = lua_gettop(L) >= 1 ? int(lua_tointeger(L, 1)) : 1;
    lua_settop(L, 0);
    // The manager is fetched anew for each step, so steps without one do nothing.
    for (int i = 0; i < steps; ++i)
        if (DlgManager* const manager = DlgManager::Get())
            manager->Update();
    return 0;
}

int NodeID(lua_State* L) {
    const DlgObjIDOwner* const object = FindProbeObject(ScriptManager::GetSymbol(L, 1));
    lua_settop(L, 0);
    if (object)
        ScriptManager::PushDlgObjectId(L, object->mDlgObjID.mID.GetCRC());
    else
        lua_pushnil(L);
    return 1;
}

// Answers -1 when there is no dialog or no such node, which keeps it apart from a count of 0. The
// node named must be a ProbeNode, as the cast is unchecked.
int ProbeUpdates(lua_State* L) {
    const DlgNode* const node = gpProbeDialog ? gpProbeDialog->FindNodeByName(ScriptManager::GetSymbol(L, 1)) : nullptr;
    lua_settop(L, 0);
    lua_pushinteger(L, node ? static_cast<const ProbeNode*>(node)->mUpdates : -1);
    return 1;
}

int ChoreRemap(lua_State* L) {
    // With the stack emptied, the new table sits at index 1, where lua_setfield expects it.
    lua_settop(L, 0);
    lua_newtable(L);
    for (const auto& [name, replacement] : DlgNodeExchange::GetChoreAgentRemap()) {
        lua_pushstring(L, replacement.c_str());
        lua_setfield(L, 1, name.c_str());
    }
    return 1;
}

}  // namespace

void DlgManagerFixture::SetUp() {
    RegisterDialogScriptFunctions();
    ScriptFixture::SetUp();
    DialogSystemPreferenceCallbacks::Reset();
    InstallDlgScriptServices();
    mpCache = new ObjectCacheManager();
    ASSERT_TRUE(DlgManager::Initialize());
    mpManager = DlgManager::Get();
    mDialog = std::make_unique<Dlg>();
    mDialog->mName = mpDialogName;
    gpProbeDialog = mDialog.get();
    HandleObjectInfoRegistry::Get()->SetObject(mhDialog, ResourceAddress::ConstructFromString(String(mpDialogName)),
                                               mDialog.get(), GetMetaClassDescription<Dlg>());
    lua_register(L, "step_dialogs", &StepDialogs);
    lua_register(L, "node_id", &NodeID);
    lua_register(L, "probe_updates", &ProbeUpdates);
    lua_register(L, "chore_remap", &ChoreRemap);
}

void DlgManagerFixture::TearDown() {
    DlgManager::Shutdown();
    RemoveDlgScriptServices();
    DlgNodeExchange::GetChoreAgentRemap().clear();
    DialogSystemPreferenceCallbacks::Reset();
    gpProbeDialog = nullptr;
    if (mhDialog.GetHandleObjectInfo())
        mhDialog.GetHandleObjectInfo()->SetHandleObjectPointer(nullptr);
    mhDialog.Clear();
    mHeads.clear();
    mDialog.reset();
    PropertySet::ProcessPendingCallbacks();
    mpCache->Shutdown();
    delete mpCache;
    mpCache = nullptr;
    ScriptFixture::TearDown();
}

ProbeNode* DlgManagerFixture::AddProbe(const char* name, int32_t runningUpdates) {
    auto node = std::make_unique<ProbeNode>();
    node->mDlgObjID.mID = Symbol(name);
    node->mName = Symbol(name);
    node->mRunningUpdates = runningUpdates;
    return static_cast<ProbeNode*>(mDialog->AddNode(std::move(node)));
}

DlgChoice* DlgManagerFixture::AddChoice(ProbeNode& owner, const char* name, std::initializer_list<DlgNode*> chain) {
    DlgChoice* const choice = new DlgChoice();
    choice->mDlgObjID.mID = Symbol(name);
    choice->mName = Symbol(name);
    choice->mParent.mDlgObjID = owner.GetID();
    owner.mChoices.AddChild(choice);
    LinkDlgChain(*choice, chain);
    // Run once the choice has its id, parent and place in the owner, so the index is built from
    // the finished state.
    mDialog->RebuildChildOwnerIndex();
    return choice;
}

void DlgManagerFixture::Chain(std::initializer_list<DlgNode*> nodes) {
    mHeads.push_back(std::make_unique<DlgChainHead>());
    LinkDlgChain(*mHeads.back(), nodes);
}

Ptr<DlgContext> DlgManagerFixture::NewContext(int32_t runMode) const {
    return Ptr<DlgContext>(new DlgContext(DialogHandle(), runMode, mpManager, DlgManager::GetDialogStateProps()));
}

int32_t DlgManagerFixture::Run(const DlgNode& node, int32_t runMode) {
    return mpManager->RunDlg(NewContext(runMode), node.GetID(), false);
}

}  // namespace DialogTest
