// What a dialog asks the loader for ahead of time: the node instances that
// preload (start, exchange, chore, idle) when a dialog runs, and DlgPreload
// from a script. The dialog's preload data is made in memory under the name
// the dialog refers to; the loader's job queue is held, so each request
// stays in the queue where the test reads it (whether it is there, when it
// is wanted, its priority).

#include "DlgManagerFixture.h"

#include "../scene/AsyncLoadingSupport.h"
#include "GameEngine/dialog/DialogPreloadPackage.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/script/ScriptManager.h"

#include <lua.hpp>

#include <set>
#include <string>
#include <vector>

namespace DlgPreloadStepTest {

using PreloadPackage::RuntimeDataDialog;

const Symbol kSecondsOfContent("Preload - Seconds of Content");

Handle<PropertySet> Resource(const std::string& name) { return Handle<PropertySet>(Symbol(name.c_str())); }

std::vector<Handle<PropertySet>>* gpAsked = nullptr;

// queued(name): nil when the resource has no load queued, else the seconds
// from now at which it is wanted and its priority.
int Queued(lua_State* L) {
    const char* const text = lua_tostring(L, 1);
    const std::string name = text ? text : "";
    lua_settop(L, 0);
    const Handle<PropertySet> handle = Resource(name);
    if (gpAsked)
        gpAsked->push_back(handle);
    AsyncLoadRequestState state;
    if (!AsyncLoadManager::Get()->GetRequestState(handle.GetHandleObjectInfo(), state)) {
        lua_pushnil(L);
        return 1;
    }
    lua_pushnumber(L, state.mWantedTime - ObjectCacheManager::Get()->GetPreloadTimer().GetTime());
    lua_pushinteger(L, state.mPriority);
    return 2;
}

// tried(name): whether a load of the resource has been carried out (it
// finds no file, so it failed).
int Tried(lua_State* L) {
    const char* const text = lua_tostring(L, 1);
    const Handle<PropertySet> handle = Resource(text ? text : "");
    lua_settop(L, 0);
    if (gpAsked)
        gpAsked->push_back(handle);
    const HandleObjectInfo* const info = handle.GetHandleObjectInfo();
    lua_pushboolean(L, info && info->HasFlags(eHandleFlag_LoadFailed | eHandleFlag_Loaded));
    return 1;
}

// let_loads_run(): the loader's jobs run from now on.
int LetLoadsRun(lua_State* L) {
    JobScheduler::Get()->ResumeQueue(AsyncLoadManager::kJobQueue);
    return 0;
}

class DlgPreloadStep : public DialogTest::DlgManagerFixture {
protected:
    void SetUp() override {
        DlgManagerFixture::SetUp();
        if (HasFatalFailure())
            return;
        SceneTest::StartAsyncLoading();
        if (HasFatalFailure())
            return;
        JobScheduler::Get()->PauseQueue(AsyncLoadManager::kJobQueue);
        const Symbol dataName = Dlg::GetPreloadDataName(String(mpDialogName));
        HandleObjectInfoRegistry::Get()->SetObject(mhData, ResourceAddress::ConstructFromSymbol(dataName), &mData,
                                                   GetMetaClassDescription<RuntimeDataDialog>());
        mDialog->mhPreloadData = Handle<RuntimeDataDialog>(dataName);
        gpAsked = &mAsked;
        lua_register(L, "queued", &Queued);
        lua_register(L, "tried", &Tried);
        lua_register(L, "let_loads_run", &LetLoadsRun);
    }

    void TearDown() override {
        // Lets the held loads run (they find no file) so the loader can stop.
        JobScheduler::Get()->ResumeQueue(AsyncLoadManager::kJobQueue);
        std::vector<HandleObjectInfo*> infos;
        for (const Handle<PropertySet>& handle : mAsked)
            infos.push_back(handle.GetHandleObjectInfo());
        AsyncLoadManager::Get()->WaitForAll(infos);
        AsyncLoadManager::Get()->Update();
        mAsked.clear();
        gpAsked = nullptr;
        SceneTest::StopAsyncLoading();
        mParent.DetachChildren();
        for (HandleBase* const held : {&mhData, &mhParent}) {
            if (held->GetHandleObjectInfo())
                held->GetHandleObjectInfo()->SetHandleObjectPointer(nullptr);
            held->Clear();
        }
        DlgManagerFixture::TearDown();
    }

    // The list kept under `id`: "<id>-<n>.prop" used from `times[n]` to
    // `times[n]` + 1 s.
    void AddList(const char* id, std::initializer_list<float> times) {
        RuntimeDataDialog::DlgObjIdAndResourceVector list;
        list.mID = DlgObjID(Symbol(id));
        int n = 0;
        for (const float time : times) {
            RuntimeDataDialog::DialogResourceInfo info;
            info.mResourceKey = {Symbol((std::string(id) + "-" + std::to_string(n++) + ".prop").c_str()),
                                 GetMetaClassDescription<PropertySet>()->GetTypeSymbol().GetCRC()};
            info.mResourceSeenTimes.mfEarliest = time;
            info.mResourceSeenTimes.mfLatest = time + 1.0f;
            list.mVector.PushBack(info);
        }
        mData.mDialogResourceVectors.PushBack(list);
    }
    void Cover(const char* node, const char* chain, float start, float extension) {
        RuntimeDataDialog::DlgObjIdAndStartNodeOffset offset;
        offset.mID = DlgObjID(Symbol(node));
        offset.mOffset.mStartNodeChain = DlgObjID(Symbol(chain));
        offset.mOffset.fStartTimeSeconds = start;
        offset.mOffset.mfMinDurationToPreload = extension;
        mData.mStartNodeOffsets.PushBack(offset);
    }

public:
    template <class Kind>
    DlgNode* AddNode(const char* name) {
        auto made = std::make_unique<Kind>();
        made->mName = Symbol(name);
        made->mDlgObjID = DlgObjID(Symbol(name));
        return mDialog->AddNode(std::move(made));
    }

protected:
    // The resources of the list under `id` that have a load queued, by number.
    std::set<int> QueuedOf(const char* id, int count) {
        std::set<int> queued;
        for (int n = 0; n < count; ++n) {
            const Handle<PropertySet> handle = Resource(std::string(id) + "-" + std::to_string(n) + ".prop");
            mAsked.push_back(handle);
            AsyncLoadRequestState state;
            if (AsyncLoadManager::Get()->GetRequestState(handle.GetHandleObjectInfo(), state))
                queued.insert(n);
        }
        return queued;
    }
    float WantedIn(const std::string& name) {
        AsyncLoadRequestState state;
        AsyncLoadManager::Get()->GetRequestState(Resource(name).GetHandleObjectInfo(), state);
        return state.mWantedTime - mpCache->GetPreloadTimer().GetTime();
    }

    // "defaults.prop", in memory, holding the seconds of content.
    Handle<PropertySet> ParentWithSeconds(float seconds) {
        mParent.SetKeyValue(kSecondsOfContent, seconds);
        const ResourceAddress address = ResourceAddress::ConstructFromString(String("defaults.prop"));
        HandleObjectInfoRegistry::Get()->SetObject(mhParent, address, &mParent, GetMetaClassDescription<PropertySet>());
        return Handle<PropertySet>(Symbol("defaults.prop"));
    }

    PropertySet mParent;
    HandleBase mhParent;
    RuntimeDataDialog mData;
    HandleBase mhData;
    std::vector<Handle<PropertySet>> mAsked;
};

// Each case a dialog of one node, run to its end; the node's own list holds
// resources first used at 0, 1.5 and 3 s.
TEST_F(DlgPreloadStep, ARunningNodeAsksForWhatItsKindAndSecondsOfContentCover) {
    struct Case {
        const char* mpName;
        DlgNode* (DlgPreloadStep::*mAdd)(const char*);
        float mSeconds;   // below 0: no property
        bool mbInParent;  // the property is the parent set's
        int32_t mRunMode;
        std::set<int> mQueued;
    } const cases[] = {
        {"start, no seconds: everything", &DlgPreloadStep::AddNode<DlgNodeStart>, -1.0f, false,
         DlgContext::eRunModeExecute, {0, 1, 2}},
        {"start, 2 s of content", &DlgPreloadStep::AddNode<DlgNodeStart>, 2.0f, false, DlgContext::eRunModeExecute,
         {0, 1}},
        {"start, 2 s of content from a parent set", &DlgPreloadStep::AddNode<DlgNodeStart>, 2.0f, true,
         DlgContext::eRunModeExecute, {0, 1}},
        {"exchange", &DlgPreloadStep::AddNode<DlgNodeExchange>, 1.0f, false, DlgContext::eRunModeExecute, {0}},
        {"chore", &DlgPreloadStep::AddNode<DlgNodeChore>, -1.0f, false, DlgContext::eRunModeExecute, {0, 1, 2}},
        {"idle", &DlgPreloadStep::AddNode<DlgNodeIdle>, 2.0f, false, DlgContext::eRunModeExecute, {0, 1}},
        {"notes preload nothing", &DlgPreloadStep::AddNode<DlgNodeNotes>, -1.0f, false, DlgContext::eRunModeExecute,
         {}},
        {"logic preloads nothing", &DlgPreloadStep::AddNode<DlgNodeLogic>, -1.0f, false, DlgContext::eRunModeExecute,
         {}},
        {"start in a counting walk", &DlgPreloadStep::AddNode<DlgNodeStart>, -1.0f, false,
         DlgContext::eRunModeWalkCounting, {}},
        {"exchange in a plain walk", &DlgPreloadStep::AddNode<DlgNodeExchange>, -1.0f, false,
         DlgContext::eRunModeWalk, {}},
    };
    int number = 0;
    for (const Case& c : cases) {
        const std::string id = "node" + std::to_string(++number);
        DlgNode* const node = (this->*c.mAdd)(id.c_str());
        ASSERT_NE(node, nullptr) << c.mpName;
        PropertySet* const props = node->mDlgObjectProps.GetProps(DlgObjectProps::eUserProps);
        ASSERT_NE(props, nullptr);
        if (c.mbInParent)
            ASSERT_TRUE(props->AddParent(ParentWithSeconds(c.mSeconds)));
        else if (c.mSeconds >= 0.0f)
            props->SetKeyValue(kSecondsOfContent, c.mSeconds);
        Chain({node});
        AddList(id.c_str(), {0.0f, 1.5f, 3.0f});
        ASSERT_NE(Run(*node, c.mRunMode), -1) << c.mpName;
        for (int step = 0; step < 3; ++step)
            mpManager->Update();
        EXPECT_EQ(c.mQueued, QueuedOf(id.c_str(), 3)) << c.mpName;
    }
}

// A node without a list of its own reads the covering chain's list from
// its start there (the chain's earlier resources are not asked for), its
// record's extension widening the window; the first record of the node
// wins. A node's own list is read from 0 even when a record places it.
TEST_F(DlgPreloadStep, ACoveredNodeReadsItsChainFromItsStartAndItsOwnListFromZero) {
    AddList("chain", {0.0f, 2.5f, 4.5f, 9.0f});
    DlgNode* const covered = AddNode<DlgNodeStart>("covered");
    covered->mDlgObjectProps.GetProps(DlgObjectProps::eUserProps)->SetKeyValue(kSecondsOfContent, 1.0f);
    Cover("covered", "chain", 2.0f, 2.0f);
    Cover("covered", "chain", 0.0f, 0.0f);
    DlgNode* const own = AddNode<DlgNodeStart>("own");
    own->mDlgObjectProps.GetProps(DlgObjectProps::eUserProps)->SetKeyValue(kSecondsOfContent, 1.0f);
    AddList("own", {0.0f, 2.5f, 4.0f});
    Cover("own", "chain", 2.0f, 2.0f);
    Chain({covered, own});

    ASSERT_NE(Run(*covered), -1);
    for (int step = 0; step < 4; ++step)
        mpManager->Update();
    // Covered: 2 s into the chain, 1 + 2 s ahead.
    EXPECT_EQ((std::set<int>{1, 2}), QueuedOf("chain", 4));
    EXPECT_FLOAT_EQ(0.5f, WantedIn("chain-1.prop"));
    EXPECT_FLOAT_EQ(2.5f, WantedIn("chain-2.prop"));
    // Own: from 0, 1 + 2 s ahead.
    EXPECT_EQ((std::set<int>{0, 1}), QueuedOf("own", 3));
    EXPECT_FLOAT_EQ(2.5f, WantedIn("own-1.prop"));
}

// DlgPreload from a script: the node's resources with the script's lead
// time, seconds of content and priority less one; an immediate one loads
// them within the call.
TEST_F(DlgPreloadStep, AScriptPreloadsTheResourcesOfANode) {
    AddList("greeting", {0.0f, 1.5f, 3.0f});
    AddList("farewell", {0.0f, 1.5f, 3.0f});
    AddList("later", {0.0f, 1.5f, 3.0f});
    AddList("ask", {0.0f});
    DialogTest::ProbeNode* const greeting = AddProbe("greeting");
    DialogTest::ProbeNode* const farewell = AddProbe("farewell");
    DialogTest::ProbeNode* const later = AddProbe("later");
    AddChoice(*greeting, "ask", {farewell});
    Chain({greeting, later});
    // Nodes for the numbers at the edges of what a script passes.
    for (const char* const node : {"n1", "n2", "n3", "n4", "n5", "n6"}) {
        AddList(node, {0.0f, 1.5f, 3.0f});
        AddProbe(node);
    }
    EXPECT_TRUE(ScriptTest::RunLuaFile("dlg_preload.lua"));
}

} // namespace DlgPreloadStepTest
