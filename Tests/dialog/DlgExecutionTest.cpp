// Running dialog trees: contexts and what they share, the walk of a dialog
// instance from node to node (visibility, the node budget, pending nodes,
// requests, stop after a node), the executor's steps, removals, pauses and
// synchronous runs, the opening steps every node kind's Update shares, and
// the node callbacks reaching Lua. The nodes are of a kind made here: each
// answers a scripted list of results, may post requests, and logs what is
// done to it.

#include "../script/ScriptTestSupport.h"
#include "../support/RecordingEventLog.h"

#include "GameEngine/core/FunctionBase.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/dialog/Dlg.h"
#include "GameEngine/dialog/DlgContextVisitor.h"
#include "GameEngine/dialog/DlgExecutionCounts.h"
#include "GameEngine/dialog/DlgExecutor.h"
#include "GameEngine/dialog/DlgFolder.h"
#include "GameEngine/dialog/DlgInstance.h"
#include "GameEngine/dialog/DlgNode.h"
#include "GameEngine/dialog/DlgNodeInstance.h"
#include "GameEngine/dialog/DlgNodeKinds.h"
#include "GameEngine/dialog/DlgRequestQueue.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/meta/ValueType.h"
#include "GameEngine/properties/PropertySet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// What happened to the test nodes, in order: "<verb> <node name>".
std::vector<std::string> gLog;

// Drives the dialog runtime with scripted nodes and compares what executors, dialog instances,
// contexts, request queues and Lua callbacks make of them. A test adds nodes to the fixture's
// mDialog, usually linked into chains, gives them result lists or hooks, starts one by its id
// through an executor and then calls Update step by step. Nodes and their instances append to the
// shared gLog, and helpers filter it so that the order and number of steps can be checked.
// Contexts draw their ids from the fixture's generator and use one dialog state set from the
// object cache, so tests that loop over cases must allow for counts, log lines and result cursors
// left by the case before.
class TestInstance;

// A node whose instances answer mResults one per performed Update (3 once
// the list is used up) and run mOnUpdate first.
class TestNode final : public DlgNode {
public:
    // One name serves as symbol, object id and log text, so ID("lamp") finds the node added as
    // "lamp". Two nodes of one dialog therefore need different names.
    explicit TestNode(const char* name, int32_t type) : mType(type) {
        mName = Symbol(name);
        mDlgObjID = DlgObjID(Symbol(name));
        mText = name;
    }

    Ptr<DlgNodeInstance> CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dialog) override;
    const Flags& GetClassFlags() const override { return mClassFlags; }
    int32_t GetType() const override { return mType; }
    DlgNodeClassInfo* GetClassInfo() const override { return nullptr; }
    // Borrows the marker's description whatever mType says, so the described type and GetType need
    // not agree.
    MetaClassDescription* GetMetaClassDescription() const override {
        return ::GetMetaClassDescription<DlgNodeMarker>();
    }

    // The condition is a script that evaluates to false, so a node hidden this way needs the
    // fixture's Lua state when its visibility is tested.
    void Hide() { mVisCond.mScriptVisCond = "false"; }

    int32_t mType;
    std::string mText;
    Flags mClassFlags;
    // Values are node states: 1 is not started, 2 keeps the node current for another Update, 3 is
    // finished.
    std::vector<int32_t> mResults;
    // The cursor belongs to the node and not to an instance, so a second instance of the same node
    // goes on in the list where the first one left it. Tests that need the list from its start
    // again must set this to 0.
    size_t mNextResult = 0;
    // May stay empty. It runs inside Update, so whatever it captures by reference must live as
    // long as the node can still be stepped.
    std::function<void(TestInstance&)> mOnUpdate;
};

class TestInstance final : public DlgNodeInstance {
public:
    using DlgNodeInstance::DlgNodeInstance;

    // When the opening steps settle the result, as in a walk or after a stop request, the node's
    // script is left alone: no log line, no hook, and the cursor does not move.
    int32_t Update() override {
        int32_t result = 0;
        if (RunOpeningSteps(result))
            return result;
        TestNode& node = Node();
        gLog.push_back("update " + node.mText);
        // The hook runs before the result is taken, so requests it posts are already in the queue
        // when the caller looks at the returned state.
        if (node.mOnUpdate)
            node.mOnUpdate(*this);
        // With {2, 3} three performed Updates answer 2, 3 and 3; with an empty list the first one
        // already answers 3.
        result = node.mNextResult < node.mResults.size() ? node.mResults[node.mNextResult++] : eStateFinished;
        // The state is stored as well as returned, so the instance's own record agrees with what
        // its caller was told.
        mState = result;
        return result;
    }
    void Accept(const Ptr<DlgContextVisitor>& visitor) override { visitor->VisitNode(Self()); }
    // The line is written before the base class acts, and the base call must stay, because the
    // real stopping is done there.
    void Stop() override {
        gLog.push_back("stop " + Node().mText);
        DlgNodeInstance::Stop();
    }
    // Pause, Resume and ReleasePlayback just leave a line and do not call the base class; a test
    // node has no playback to act on.
    void Pause() override { gLog.push_back("pause " + Node().mText); }
    void Resume() override { gLog.push_back("resume " + Node().mText); }
    void ReleasePlayback() override { gLog.push_back("release " + Node().mText); }

    // The cast is unchecked. It holds because TestNode::CreateInstance is where these instances
    // are made, and it passes itself as the node.
    TestNode& Node() { return *static_cast<TestNode*>(GetNode()); }
};

// The line is written for hidden nodes too, since it precedes any visibility test. A missing
// "create" line thus shows that a successor was never even reached.
Ptr<DlgNodeInstance> TestNode::CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dialog) {
    gLog.push_back("create " + mText);
    return MakeDlgNodeInstance<TestInstance>(*this, parent, dialog);
}

// The names of the nodes that got a performed Update, in order.
std::vector<std::string> Updated() {
    std::vector<std::string> names;
    // Searching backwards from position 0 can match at the start alone, so this is a prefix test.
    // The prefix has seven characters: "update target next" yields "target next".
    for (const std::string& line : gLog)
        if (line.rfind("update ", 0) == 0)
            names.push_back(line.substr(7));
    return names;
}

// Compares whole lines, so "create pong" does not count a line such as "create pong next".
int32_t CountLog(const std::string& line) {
    int32_t count = 0;
    for (const std::string& entry : gLog)
        count += entry == line;
    return count;
}

// Appends the execution id an end callback is called with.
class EndRecorder final : public FunctionBase {
public:
    // Keeps a reference, so the vector must outlive the callback list this recorder is added to.
    explicit EndRecorder(std::vector<int32_t>& ends) : mEnds(ends) {}
    // Equality is identity: two recorders that append to the same vector still count as different
    // callbacks.
    bool Equals(const FunctionBase* other) const override { return other == this; }
    using FunctionBase::Call;
    void Call(void* value, MetaClassDescription* type) override {
        // The value arrives untyped, so its type is checked before the cast below reads it as an
        // int. A failed expectation does not return, so the cast is still made.
        EXPECT_EQ(type, GetMetaClassDescription<int32_t>());
        mEnds.push_back(*static_cast<const int32_t*>(value));
    }

private:
    std::vector<int32_t>& mEnds;
};

// Records what the overridable hooks see, and every end callback of the
// instances it starts.
class RecordingExecutor final : public DlgExecutor {
public:
    // The recorder writes into mEnded of this executor, so an instance must not report its end
    // after the executor is gone.
    void OnInstanceStarted(const Ptr<DlgInstance>& instance) override {
        instance->GetEndCallbacks().Add(new EndRecorder(mEnded));
    }
    void OnInstanceRemoved(const Ptr<DlgInstance>& instance) override { mRemoved.push_back(instance->miUniqueID); }
    bool AllowStart(DlgVisibilityConditionsOwnerInstance*, DlgStatePropKeyOwner*, const Ptr<DlgContext>&) override {
        return !mbRefuseStarts;
    }
    // While set, AllowStart answers no, and a start that asks it must come back with -1 and leave
    // no instance behind.
    bool mbRefuseStarts = false;
    std::vector<int32_t> mEnded;
    std::vector<int32_t> mRemoved;
};

// A dialog of test nodes held by the handle registry, a Lua state, the
// object cache for the dialog state set, and an id generator per test.
class DlgExecution : public ScriptTest::ScriptFixture {
protected:
    // The base class comes first because it brings up Lua, and the cache must exist before a
    // context asks for the dialog state set. The log is global and still holds the lines of the
    // test before. With the generator at 7, the first context of a test gets id 7 and the next one
    // 8.
    void SetUp() override {
        ScriptFixture::SetUp();
        mpCache = new ObjectCacheManager();
        gLog.clear();
        mDialog.mName = "harbour.dlog";
        mhDialog = Handle<Dlg>(mHeld.Hold("harbour.dlog", &mDialog));
        mIDs.miNextUniqueID = 7;
    }
    // Goes backwards through what SetUp built. The handle is cleared before the registry lets go
    // of mDialog, and pending property callbacks run while the cache still exists. Lua and the
    // base fixture go last. The node callbacks are not members of the fixture, so they would reach
    // the next test if they were not cleared.
    void TearDown() override {
        ClearDlgNodeCallbacks();
        mhDialog.Clear();
        mHeld.Release();
        PropertySet::ProcessPendingCallbacks();
        mpCache->Shutdown();
        delete mpCache;
        ScriptFixture::TearDown();
    }

    // mDialog takes ownership, so the returned pointer is good until the dialog is cleared or
    // destroyed. The node has no successor until it is linked.
    TestNode* Add(const char* name, int32_t type = DlgNode::eTypeMarker) {
        auto node = std::make_unique<TestNode>(name, type);
        TestNode* const added = node.get();
        mDialog.AddNode(std::move(node));
        return added;
    }
    // Nodes linked one after another.
    std::vector<TestNode*> Chain(std::initializer_list<const char*> names) {
        std::vector<TestNode*> nodes;
        // LinkDlgChain wants a span of DlgNode pointers, and an array of TestNode pointers cannot
        // be viewed as one, so the pointers are collected twice.
        std::vector<DlgNode*> linked;
        for (const char* name : names) {
            nodes.push_back(Add(name));
            linked.push_back(nodes.back());
        }
        // The head is owned by the fixture and not by this call, so it is still there while the
        // nodes linked to it run.
        mHeads.push_back(std::make_unique<DlgChainHead>(true));
        LinkDlgChain(*mHeads.back(), std::span<DlgNode* const>(linked.data(), linked.size()));
        return nodes;
    }
    // Each call starts a separate execution and uses up one id. Code that needs the id later must
    // keep the context or the value RunDlg returns.
    Ptr<DlgContext> NewContext(int32_t runMode = DlgContext::eRunModeExecute) {
        return Ptr<DlgContext>(new DlgContext(mhDialog, runMode, &mIDs));
    }
    static DlgObjID ID(const char* name) { return DlgObjID(Symbol(name)); }
    // Answers 0 both for a context without a queue and for an empty queue. It uses
    // FindRequestQueue, which may answer null.
    static int32_t FrontKind(DlgContext& context) {
        const DlgRequestQueue* const queue = context.FindRequestQueue();
        const DlgRequest* const front = queue ? queue->Front() : nullptr;
        return front ? front->mKind : 0;
    }

    ObjectCacheManager* mpCache = nullptr;
    ScriptTest::HeldObjects mHeld;
    // The registry is given this member's address, so the dialog must stay in place until TearDown
    // has released it.
    Dlg mDialog;
    Handle<Dlg> mhDialog;
    std::vector<std::unique_ptr<DlgChainHead>> mHeads;
    UID::Generator mIDs;
};

// ---- Contexts.

TEST_F(DlgExecution, DebugNamesJoinTheExecutionIDWithoutABlank) {
    EXPECT_EQ(std::string(NewContext()->GetDebugName()), "DlgContext7");
    // No generator given and no dialog manager: no id.
    const Ptr<DlgContext> unnumbered(new DlgContext(mhDialog, DlgContext::eRunModeExecute));
    EXPECT_EQ(unnumbered->miUniqueID, -1);
    EXPECT_EQ(std::string(unnumbered->GetDebugName()), "DlgContext-1");
}

TEST_F(DlgExecution, ContextsMadeFromAParentShareTheExecution) {
    Dlg other;
    other.mName = "lighthouse.dlog";
    const Handle<Dlg> hOther(mHeld.Hold("lighthouse.dlog", &other));
    // A run mode other than NewContext's default is used, so that a child which merely fell back
    // to the default would be noticed.
    const Ptr<DlgContext> parent = NewContext(DlgContext::eRunModeWalkCounting);
    parent->SetNodeCountRemaining(4);
    // An empty dialog handle means the parent's dialog is taken over. The next context is made
    // from this child and not from the parent, so sharing is checked across two generations,
    // together with a dialog of its own.
    const Ptr<DlgContext> child(new DlgContext(parent, Handle<Dlg>()));
    const Ptr<DlgContext> elsewhere(new DlgContext(child, hOther));

    for (const Ptr<DlgContext>& context : {child, elsewhere}) {
        EXPECT_EQ(context->miUniqueID, parent->miUniqueID);
        EXPECT_EQ(context->GetRunMode(), DlgContext::eRunModeWalkCounting);
        EXPECT_EQ(context->GetStateProps(), parent->GetStateProps());
        EXPECT_EQ(context->GetRequestQueue(), parent->GetRequestQueue());
        EXPECT_EQ(context->GetDlgState(), parent->GetDlgState());
        EXPECT_TRUE(context->GetUserTable().IsSet());
        EXPECT_EQ(context->GetUserTable().GetSlot(), parent->GetUserTable().GetSlot());
    }
    EXPECT_EQ(child->GetDlg(), &mDialog);
    EXPECT_EQ(elsewhere->GetDlg(), &other);
    // One budget for the whole execution, taken from any of its contexts.
    EXPECT_EQ(elsewhere->ConsumeNodeCount(), 3);
    EXPECT_EQ(parent->GetNodeCountRemaining(), 3);
    // Calls are added through two contexts and read through the third, and must come back in the
    // order they were added.
    child->AddPostExitScriptCall(String("Lamp()"));
    parent->AddPostExitScriptCall(String("Bell()"));
    std::vector<String> calls;
    elsewhere->GetPostExitScriptCalls(calls);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(std::string(calls[0]), "Lamp()");
    EXPECT_EQ(std::string(calls[1]), "Bell()");
    // A fresh context is a new execution with state of its own.
    EXPECT_NE(NewContext()->GetStateProps(), parent->GetStateProps());
    // Without a limit, consuming must answer the same "no limit" value again; counting it down
    // would turn it into a real budget.
    EXPECT_EQ(NewContext()->GetNodeCountRemaining(), DlgContext::kNoNodeLimit);
    EXPECT_EQ(NewContext()->ConsumeNodeCount(), DlgContext::kNoNodeLimit);
}

TEST_F(DlgExecution, ExecutionCountsOutliveTheContextInTheDialogStateSet) {
    const MetaClassDescription* const countsType = GetMetaClassDescription<DlgExecutionCountMap>();
    EXPECT_TRUE(IsValueType(countsType)) << "a state set holding the counts can be saved";
    EXPECT_STREQ(countsType->mpTypeInfoName, "class Map<class DlgObjID,int,struct DlgObjIDLess>");
    {
        // The block ends the context's life before the counts are read again, so the later answers
        // cannot come from the context.
        const Ptr<DlgContext> context = NewContext();
        EXPECT_EQ(context->GetExecutionCount(ID("lamp")), 0);
        context->IncrementExecutionCount(ID("lamp"));
        context->IncrementExecutionCount(ID("lamp"));
        context->IncrementExecutionCount(ID("bell"));
        EXPECT_EQ(context->GetExecutionCount(ID("lamp")), 2);
    }
    // With null given as the state set, the count is looked up in the dialog state set found by
    // name.
    EXPECT_EQ(DlgGetExecutionCountFor(nullptr, ID("lamp")), 2);
    EXPECT_TRUE(DlgWasExecuted(nullptr, ID("bell")));
    EXPECT_FALSE(DlgWasExecuted(nullptr, ID("horn")));
}

// Budgets and counts a saved state or a script stored at the ends of the
// int range: a refused attempt at the lowest budget stays refused, a count
// at the top stays there.
TEST_F(DlgExecution, StoredBudgetsAndCountsStayInTheIntRange) {
    // Each row stores one number both as budget and as count. At the ends of the range one of the
    // two cannot move while the other steps normally. The last two rows show that neither is
    // clamped at zero: a budget of 0 becomes -1, and a count of -1 becomes 0.
    const struct {
        int32_t mStored;
        int32_t mBudgetAfter;
        int32_t mCountAfter;
    } cases[] = {
        {INT32_MIN, INT32_MIN, INT32_MIN + 1},
        {INT32_MAX, INT32_MAX - 1, INT32_MAX},
        {-1, -2, 0},
        {0, -1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mStored);
        const Ptr<DlgContext> context = NewContext();
        context->SetNodeCountRemaining(c.mStored);
        EXPECT_EQ(context->ConsumeNodeCount(), c.mBudgetAfter);
        EXPECT_EQ(context->GetNodeCountRemaining(), c.mBudgetAfter);
        // The state set is shared by the contexts of all the cases, so the count is overwritten
        // through the map and not assumed to start at 0.
        DlgExecutionCountMap* const counts = DlgGetExecutionCountMap(context->GetDlgState());
        ASSERT_NE(counts, nullptr);
        (*counts)[ID("lamp")] = c.mStored;
        context->IncrementExecutionCount(ID("lamp"));
        EXPECT_EQ(context->GetExecutionCount(ID("lamp")), c.mCountAfter);
    }
}

TEST_F(DlgExecution, TheDialogStateSetSurvivesAnEvictionWhileAContextHoldsIt) {
    const Ptr<DlgContext> context = NewContext();
    context->IncrementExecutionCount(ID("lamp"));
    PropertySet* const state = context->GetDlgState();
    ASSERT_NE(state, nullptr);
    // Asks the cache to drop what it holds while the context still uses the set. If the set went,
    // a later lookup by name would find another one, and the counts would be split between the
    // two.
    mpCache->UnloadAll();
    EXPECT_EQ(context->GetDlgState(), state);
    EXPECT_EQ(context->GetExecutionCount(ID("lamp")), 1);
    EXPECT_EQ(DlgGetExecutionCountFor(nullptr, ID("lamp")), 1) << "the named set is the one the context holds";
}

// ---- Opening steps of a node's Update.

TEST_F(DlgExecution, OpeningStepsFinishWalksCountVisitsOnceAndStopOnce) {
    // mFirst and mSecond are the answers of two Updates in a row, and mPerformed tells how many of
    // them reached the node's script. A walk answers 3 at once, and a counting walk adds one visit
    // for both Updates together. A stop request answers 4 in either mode and comes before the
    // walk, so the stopped walk counts no visit.
    const struct {
        const char* mpName;
        int32_t mRunMode;
        bool mbStopRequested;
        int32_t mFirst, mSecond;
        int32_t mVisits;
        int32_t mPerformed;
        int32_t mReleases;
    } cases[] = {
        {"execute", DlgContext::eRunModeExecute, false, 2, 3, 0, 2, 0},
        {"walk", DlgContext::eRunModeWalk, false, 3, 3, 0, 0, 0},
        {"counting walk", DlgContext::eRunModeWalkCounting, false, 3, 3, 1, 0, 0},
        {"stopped early", DlgContext::eRunModeExecute, true, 4, 4, 0, 0, 1},
        {"stopped walk", DlgContext::eRunModeWalkCounting, true, 4, 4, 0, 0, 1},
    };
    TestNode* const node = Add("lamp");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpName);
        gLog.clear();
        // The node is shared by the cases, so the list and the cursor are both reset; otherwise a
        // later case would start where an earlier one stopped.
        node->mResults = {2, 3};
        node->mNextResult = 0;
        const Ptr<DlgContext> context = NewContext(c.mRunMode);
        // Visits live in the shared dialog state set. The counting walk leaves 1 there, so the
        // stopped cases begin at 1 and must show a difference of 0.
        const int32_t visitsBefore = context->GetExecutionCount(node->GetID());
        // The instance is made and stepped without an executor, so Update answers node states here
        // and not the status of a dialog instance.
        const Ptr<DlgNodeInstance> instance = node->CreateInstance(context, Handle<Dlg>());
        ASSERT_TRUE(instance);
        if (c.mbStopRequested)
            instance->RequestStop();
        EXPECT_EQ(instance->Update(), c.mFirst);
        EXPECT_EQ(instance->Update(), c.mSecond);
        EXPECT_EQ(context->GetExecutionCount(node->GetID()) - visitsBefore, c.mVisits);
        EXPECT_EQ(int32_t(Updated().size()), c.mPerformed);
        // Two stopped Updates release the playback once: the second answers 4 again without
        // repeating the release.
        EXPECT_EQ(CountLog("release lamp"), c.mReleases);
    }
}

TEST_F(DlgExecution, BaseNodeInstanceAnswersTheDefaults) {
    TestNode* const node = Add("lamp");
    const Ptr<DlgNodeInstance> instance = node->CreateInstance(NewContext(), Handle<Dlg>());
    ASSERT_TRUE(instance);
    // A node that runs nothing beneath it is its own executing instance.
    EXPECT_EQ(instance->GetExecutingInstance(), instance);
    EXPECT_FALSE(instance->GetChildInstance(ID("lamp")));
    EXPECT_FALSE(instance->GetSubInstance());
    DlgObjID pending;
    EXPECT_FALSE(instance->GetPendingElementID(pending));
    EXPECT_FALSE(instance->HasSavedState());
    EXPECT_EQ(instance->GetState(), DlgNodeInstance::eStateNotStarted);
    // Init registered the node's die-off key.
    EXPECT_FALSE(node->GetKey(DlgNodeInstance::kVisDiedOffKey).IsEmpty());
    // The data classes without instances of their own make none.
    DlgNodeMarker marker;
    // The qualified call reaches DlgNode's own version, whatever the marker's class may override.
    EXPECT_FALSE(static_cast<DlgNode&>(marker).DlgNode::CreateInstance(NewContext(), Handle<Dlg>()));
    DlgFolderChild folderChild;
    EXPECT_FALSE(folderChild.CreateInstance(NewContext(), Handle<Dlg>(), WeakPtr<DlgNode>(node)));
}

// ---- The walk of a dialog instance.

TEST_F(DlgExecution, TheNodeBudgetCountsEveryNodeInstanceMadeVisibleOrNot) {
    // In the last row hidden a takes the first unit and b the second, so c is refused and b alone
    // is updated.
    const struct {
        const char* mpName;
        int32_t mBudget;   // kNoNodeLimit: no key
        std::vector<std::string> mUpdated;
    } cases[] = {
        {"no budget", DlgContext::kNoNodeLimit, {"b", "c"}},
        {"none left", 0, {}},
        {"two", 2, {"b"}},
    };
    const std::vector<TestNode*> chain = Chain({"a", "b", "c"});
    chain[0]->Hide();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpName);
        gLog.clear();
        const Ptr<DlgContext> context = NewContext();
        // For the unlimited row nothing is stored, so the behaviour of a context that never had a
        // budget is what gets tested.
        if (c.mBudget != DlgContext::kNoNodeLimit)
            context->SetNodeCountRemaining(c.mBudget);
        DlgExecutor executor;
        // The last argument is false, so the first step is left to Update below. The returned id
        // is the context's, or -1 for a refused start.
        const int32_t id = executor.RunDlg(context, ID("a"), false);
        ASSERT_EQ(id, context->miUniqueID);
        executor.Update();
        EXPECT_EQ(Updated(), c.mUpdated);
        // A spent budget ends the instance; it does not leave it waiting for more.
        EXPECT_TRUE(executor.IsEmpty()) << "finished in its first step";
    }
}

TEST_F(DlgExecution, InvisibleChainsFinishAtOnceWithoutCallbacks) {
    ASSERT_TRUE(ScriptTest::RunLua(R"(
        heard = 0
        function OnAnyNode() heard = heard + 1 end
    )"));
    // The same counting function is set for begin and end, so one zero at the end proves that
    // neither was called.
    SetDlgNodeBeginCallback(DlgNode::eTypeAll, String("OnAnyNode"));
    SetDlgNodeEndCallback(DlgNode::eTypeAll, String("OnAnyNode"));
    for (TestNode* node : Chain({"a", "b"}))
        node->Hide();
    RecordingExecutor executor;
    const Ptr<DlgContext> context = NewContext();
    ASSERT_NE(executor.RunDlg(context, ID("a"), false), -1);
    // The instance is stepped directly, because its status is not visible through the executor's
    // Update.
    EXPECT_EQ(executor.FindInstance(context->miUniqueID)->Update(), DlgInstance::eStatusFinished);
    EXPECT_TRUE(Updated().empty());
    // The end of the dialog instance is still reported, with the first id, 7. Being silent about
    // hidden nodes does not silence the instance's own callbacks.
    EXPECT_EQ(executor.mEnded, std::vector<int32_t>{7});
    EXPECT_TRUE(ScriptTest::RunLua("expect_eq(heard, 0)"));
}

TEST_F(DlgExecution, AStopAfterTheNodeStillEndsTheNodeThenQueuesAStop) {
    ASSERT_TRUE(ScriptTest::RunLua(R"(
        ended = {}
        function OnEnd(dialog, id) ended[#ended + 1] = id end
    )"));
    SetDlgNodeEndCallback(DlgNode::eTypeAll, String("OnEnd"));
    const std::vector<TestNode*> chain = Chain({"a", "b"});
    chain[0]->mResults = {2, 3};
    DlgExecutor executor;
    const Ptr<DlgContext> context = NewContext();
    // With no execution flags the instance handles no requests, so the stop it posts stays in the
    // queue, where the test can look at it.
    executor.SetExecFlags(0);
    const int32_t id = executor.RunDlg(context, ID("a"), false);
    executor.Update();
    // Asked for while a is still running: its first result was 2. The next Update takes the 3,
    // calls the end callback and then posts the stop where b would have been started.
    executor.RequestStopAfterNode(id);
    const Ptr<DlgInstance> instance = executor.FindInstance(id);
    EXPECT_EQ(instance->Update(), DlgInstance::eStatusStopped);
    EXPECT_EQ(FrontKind(*context), DlgRequest::eStop);
    EXPECT_EQ(context->FindRequestQueue()->Front()->mPriority, 1000);
    // The wish is used up once it has been acted on, and no node is left current.
    EXPECT_FALSE(instance->GetStopAfterNode());
    EXPECT_FALSE(instance->GetCurrentNode());
    EXPECT_EQ(Updated(), (std::vector<std::string>{"a", "a"})) << "b never starts";
    // Lua receives a node id as the text "dlg_id: " followed by the CRC in decimal.
    const std::string aID = std::to_string(ID("a").mID.GetCRC());
    EXPECT_TRUE(ScriptTest::RunLua("expect_eq(#ended, 1) expect_eq(ended[1], 'dlg_id: " + aID + "')"));
}

TEST_F(DlgExecution, AJumpRunsItsChainThenEachPendingEntryWithItsOwnChain) {
    Chain({"start"})[0]->mResults = {2};
    Chain({"target", "target next"});
    Chain({"first"});
    Chain({"second", "second next"});
    Chain({"third"});
    DlgExecutor executor;
    const Ptr<DlgContext> context = NewContext();
    const int32_t id = executor.RunDlg(context, ID("start"), false);
    executor.Update();
    const Ptr<DlgInstance> instance = executor.FindInstance(id);
    // The middle entry has an empty dialog handle and must still find its node in the dialog at
    // hand.
    const std::vector<DlgObjIDAndDlg> pending = {
        {ID("first"), mhDialog}, {ID("second"), Handle<Dlg>()}, {ID("third"), mhDialog}};
    instance->JumpToNode(ID("target"), mhDialog, &pending);
    // The jump stops the running node at once, before the next Update, and does so once.
    EXPECT_EQ(CountLog("stop start"), 1);
    // One Update runs everything, since each target has an empty result list and finishes in its
    // first step. A pending entry has to wait for the whole chain before it: "second next" comes
    // before "third".
    EXPECT_EQ(instance->Update(), DlgInstance::eStatusFinished);
    EXPECT_EQ(Updated(), (std::vector<std::string>{"start", "target", "target next", "first", "second",
                                                   "second next", "third"}));
}

TEST_F(DlgExecution, AJumpRequestIsFollowedAndEmptiesTheQueue) {
    const std::vector<TestNode*> start = Chain({"start", "skipped"});
    Chain({"target"});
    // start answers 2, so it is not finished when the jump takes over, and its successor "skipped"
    // must not run.
    start[0]->mResults = {2};
    start[0]->mOnUpdate = [this](TestInstance& instance) {
        // A jump needs both payload keys, the node's id and its dialog. They are set before the
        // next Post, so the reference is not used after the queue has changed.
        DlgRequest& jump = instance.GetRequestQueue()->Post(DlgRequest::eJumpToNode, DlgRequest::ePriorityJump);
        jump.mPayload.SetKeyValue<DlgObjID>(DlgInstance::kKeyJumpToNodeID, ID("target"));
        jump.mPayload.SetKeyValue<Handle<Dlg>>(DlgInstance::kKeyJumpToNodeDlg, mhDialog);
        // Equal priority, posted later: lost with the queue.
        instance.GetRequestQueue()->Post(DlgRequest::eReturn, DlgRequest::ePriorityJump);
    };
    DlgExecutor executor;
    executor.SetExecFlags(DlgExecutor::eExecRoot | DlgExecutor::eExecFollowJumps);
    const Ptr<DlgContext> context = NewContext();
    executor.RunDlg(context, ID("start"), false);
    executor.Update();
    // The target runs within the same executor Update that saw the request; no second frame is
    // needed.
    EXPECT_EQ(Updated(), (std::vector<std::string>{"start", "target"}));
    EXPECT_TRUE(context->FindRequestQueue()->IsEmpty());
    EXPECT_TRUE(executor.IsEmpty());
}

TEST_F(DlgExecution, AStopAfterNodeRequestInFrontBlocksTheSuccessorAndTheStop) {
    const std::vector<TestNode*> chain = Chain({"a", "b"});
    // The stop is posted first, yet the second request must end up in front because of its higher
    // priority. From there it keeps b from starting and also keeps the stop behind it from being
    // handled.
    chain[0]->mOnUpdate = [](TestInstance& instance) {
        instance.PostStopRequest(DlgRequest::ePriorityStop);
        instance.GetRequestQueue()->Post(DlgRequest::eStopAfterCurrentNode, DlgRequest::ePriorityStopAfterCurrentNode);
    };
    DlgExecutor executor;
    executor.SetExecFlags(DlgExecutor::eExecRoot | DlgExecutor::eExecFollowJumps);
    const Ptr<DlgContext> context = NewContext();
    executor.RunDlg(context, ID("a"), false);
    executor.Update();
    EXPECT_EQ(Updated(), std::vector<std::string>{"a"});
    // Stronger than b not being updated: no instance of it was made.
    EXPECT_EQ(CountLog("create b"), 0);
    EXPECT_TRUE(executor.IsEmpty()) << "finished for want of a node";
    ASSERT_EQ(context->FindRequestQueue()->GetCount(), 2) << "nothing was handled";
    EXPECT_EQ(FrontKind(*context), DlgRequest::eStopAfterCurrentNode);
}

TEST_F(DlgExecution, LinksInACircleGiveControlBackInsteadOfHoldingTheFrame) {
    const struct {
        // In the first row start answers 1 ten times, more than the bound at the end allows, so
        // the turn cannot end because the list ran out.
        const char* mpName;
        bool mbHideCircle;
        std::vector<int32_t> mStartResults;
        int32_t mStatus;
    } cases[] = {
        // A node that keeps answering "not started".
        {"repeating node", false, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, DlgInstance::eStatusWaiting},
        // Nodes that complete at once and lead to each other.
        {"completing circle", false, {}, DlgInstance::eStatusWaiting},
        // Invisible nodes that lead to each other: the walk ends.
        {"invisible circle", true, {}, DlgInstance::eStatusFinished},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpName);
        // The cases reuse the same names, so the nodes of the case before are removed first.
        // Pointers into its chain are dead from here on.
        mDialog.Clear();
        const std::vector<TestNode*> chain = Chain({"start", "ping", "pong"});
        // Closes the circle: the chain ends at pong, whose next link is now pointed back at ping.
        chain[2]->mNext.mDlgObjID = chain[1]->GetID();
        chain[0]->mResults = c.mStartResults;
        if (c.mbHideCircle) {
            chain[1]->Hide();
            chain[2]->Hide();
        }
        DlgExecutor executor;
        const Ptr<DlgContext> context = NewContext();
        const int32_t id = executor.RunDlg(context, ID("start"), false);
        // Cleared after the start, so lines written by RunDlg itself do not count towards the
        // bound.
        gLog.clear();
        EXPECT_EQ(executor.FindInstance(id)->Update(), c.mStatus);
        // Each of the three nodes once, and one more turn.
        EXPECT_LE(CountLog("create ping") + CountLog("create pong") + int32_t(Updated().size()), 2 * 4);
    }
}

// Logs what it is shown.
class LoggingVisitor final : public DlgContextVisitor {
public:
    void VisitInstance(const Ptr<DlgInstance>& instance) override { gLog.push_back("visit instance"); }
    // The unchecked cast requires that the visited dialog is made of test nodes alone.
    void VisitNode(const Ptr<DlgNodeInstance>& instance) override {
        gLog.push_back("visit " + static_cast<TestNode*>(instance->GetNode())->mText);
    }
};

class LoggingVisitorFactory final : public DlgContextVisitorFactory {
public:
    // Gives a new visitor on each call, because one AddVisitor asks for two. They share nothing
    // but the log.
    Ptr<DlgContextVisitor> Create() override { return Ptr<DlgContextVisitor>(new LoggingVisitor()); }
};

TEST_F(DlgExecution, VisitorsSeeTheInstanceAndEachVisibleNodeOnce) {
    const std::vector<TestNode*> chain = Chain({"a", "b", "c"});
    // a stays current for three Updates but may be visited in its first step only. Hidden b must
    // not be visited at all.
    chain[0]->mResults = {2, 2, 3};
    chain[1]->Hide();
    LoggingVisitorFactory factory;
    const Ptr<DlgContext> context = NewContext();
    ASSERT_TRUE(context->AddVisitor(factory));
    EXPECT_FALSE(context->AddFinderVisitor(factory)) << "not a node finder";
    DlgExecutor executor;
    executor.RunDlg(context, ID("a"), false);
    // Three frames use up a's results and the fourth is spare; updating an executor that is
    // already empty does no harm here.
    for (int32_t frame = 0; frame < 4; ++frame)
        executor.Update();
    std::vector<std::string> visits;
    for (const std::string& line : gLog)
        if (line.rfind("visit ", 0) == 0)
            visits.push_back(line);
    // Both visitors of the set see each context once.
    EXPECT_EQ(visits, (std::vector<std::string>{"visit instance", "visit instance", "visit a", "visit a", "visit c",
                                                "visit c"}));
}

// ---- The executor.

TEST_F(DlgExecution, JumpsAimedAtEachOtherAreRemovedAfterTwentyFivePasses) {
    TestNode* const ping = Add("ping");
    TestNode* const pong = Add("pong");
    // The returned hook keeps the bare character pointer, which is fine for the string literals
    // passed here, as they live for the whole program.
    const auto jumpTo = [this](const char* target) {
        return [this, target](TestInstance& instance) {
            DlgRequest& jump = instance.GetRequestQueue()->Post(DlgRequest::eJumpToNode, DlgRequest::ePriorityJump);
            jump.mPayload.SetKeyValue<DlgObjID>(DlgInstance::kKeyJumpToNodeID, ID(target));
            jump.mPayload.SetKeyValue<Handle<Dlg>>(DlgInstance::kKeyJumpToNodeDlg, mhDialog);
        };
    };
    ping->mOnUpdate = jumpTo("pong");
    pong->mOnUpdate = jumpTo("ping");
    // The 25 passes alternate, so ping is stepped 13 times and pong 12. With 20 results each,
    // neither runs out and finishes by itself before the limit is reached.
    ping->mResults.assign(20, 2);
    pong->mResults.assign(20, 2);
    RecordingExecutor executor;
    executor.SetExecFlags(DlgExecutor::eExecRoot | DlgExecutor::eExecFollowJumps);
    const Ptr<DlgContext> context = NewContext();
    const int32_t id = executor.RunDlg(context, ID("ping"), false);
    executor.Update();
    EXPECT_TRUE(executor.IsEmpty());
    EXPECT_EQ(executor.mRemoved, std::vector<int32_t>{id});
    EXPECT_EQ(int32_t(Updated().size()), DlgExecutor::kMaxPassesPerUpdate);
    // Removal at the limit is not an ending: OnInstanceRemoved is called, the end callbacks are
    // not.
    EXPECT_TRUE(executor.mEnded.empty());
}

TEST_F(DlgExecution, StepNowAndNotifyingStopsCallTheEndCallbacksTwice) {
    Chain({"quick"});
    Chain({"slow"})[0]->mResults.assign(5, 2);
    // Both rows bring the instance to its end outside the executor's Update, either by the step
    // RunDlg makes or by a stop that notifies.
    const struct {
        const char* mpName;
        const char* mpStart;
        bool mbStepNow;
    } cases[] = {
        {"step now on a chain that completes at once", "quick", true},
        {"a notifying stop left for the next update", "slow", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpName);
        RecordingExecutor executor;
        const Ptr<DlgContext> context = NewContext();
        const int32_t id = executor.RunDlg(context, ID(c.mpStart), c.mbStepNow);
        if (!c.mbStepNow) {
            executor.Update();
            EXPECT_TRUE(executor.mEnded.empty());
            // The second argument false leaves the instance in the set until the next Update; the
            // third, true, calls the end callbacks right away.
            executor.StopInstance(id, false, true);
        }
        EXPECT_EQ(executor.mEnded, std::vector<int32_t>{id});
        // The end was reported once, but the instance is still a member. The next Update meets it
        // again, reports the same id a second time and only then removes it.
        EXPECT_EQ(executor.GetInstanceCount(), 1);
        executor.Update();
        EXPECT_EQ(executor.mEnded, (std::vector<int32_t>{id, id}));
        EXPECT_TRUE(executor.IsEmpty());
        EXPECT_EQ(executor.mRemoved, std::vector<int32_t>{id});
    }
}

TEST_F(DlgExecution, AnInstanceRemovedDuringTheWalkLeavesAtItsEnd) {
    RecordingExecutor executor;
    Chain({"first"})[0]->mResults.assign(5, 2);
    TestNode* const stopper = Chain({"stopper"})[0];
    stopper->mResults.assign(5, 2);
    std::vector<int32_t> ids;
    // ids is captured by reference and still empty here. That works because the hook runs in
    // Update, after both ids have been added below.
    stopper->mOnUpdate = [&executor, &ids](TestInstance& instance) {
        // Every instance of the set, this one too, asked to go at once.
        for (const int32_t id : ids)
            executor.StopInstance(id, true, false);
        // The set keeps its members while it is walked.
        EXPECT_EQ(executor.GetInstanceCount(), 2);
        // The hooks must not run either while the set is being walked, not even for the other
        // instance.
        EXPECT_TRUE(executor.mRemoved.empty());
    };
    ids.push_back(executor.RunDlg(NewContext(), ID("first"), false));
    ids.push_back(executor.RunDlg(NewContext(), ID("stopper"), false));
    executor.Update();
    EXPECT_TRUE(executor.IsEmpty());
    std::vector<int32_t> removed = executor.mRemoved;
    // The order of removal is not part of what is checked. ids is already ascending, since the
    // generator counts upwards.
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(removed, ids) << "each removed once";
}

TEST_F(DlgExecution, RunningSynchronouslyLeavesTheQueueAsItFoundIt) {
    // The stop-after-node request gets in front and keeps "walked next" from starting. Both
    // requests come from the synchronous run itself and must be gone when it returns.
    Chain({"walked", "walked next"})[0]->mOnUpdate = [](TestInstance& instance) {
        instance.PostStopRequest(DlgRequest::ePriorityStop);
        instance.GetRequestQueue()->Post(DlgRequest::eStopAfterCurrentNode, DlgRequest::ePriorityStopAfterCurrentNode);
    };
    for (const bool bHadQueue : {true, false}) {
        SCOPED_TRACE(bHadQueue ? "a queue" : "no queue");
        gLog.clear();
        const Ptr<DlgContext> context = NewContext();
        // The caller's own request is given a payload on purpose, so that the check at the end can
        // show which parts of it come back.
        if (bHadQueue)
            context->GetRequestQueue()->Post(DlgRequest::eReturn, 500).mPayload.SetKeyValue<int32_t>(
                Symbol("lost"), 1);
        DlgExecutor executor;
        executor.RunSynchronously(context, ID("walked"), DlgObjID::sNullID);
        EXPECT_EQ(Updated(), std::vector<std::string>{"walked"});
        EXPECT_TRUE(executor.IsEmpty());
        // Flags used for the run must not stay on the executor, or its later Updates would handle
        // requests they were not asked to.
        EXPECT_EQ(executor.GetExecFlags(), 0u);
        DlgRequestQueue* const queue = context->FindRequestQueue();
        if (!bHadQueue) {
            // A queue may have been created during the run; what counts is that nothing is left in
            // it.
            EXPECT_TRUE(!queue || queue->IsEmpty());
            continue;
        }
        ASSERT_EQ(queue->GetCount(), 1);
        EXPECT_EQ(queue->Front()->mKind, DlgRequest::eReturn);
        EXPECT_EQ(queue->Front()->mPriority, 500);
        EXPECT_EQ(queue->Front()->mPayload.GetNumKeys(false), 0) << "kinds and priorities only";
    }
}

TEST_F(DlgExecution, APausedInstanceIsNotSteppedUntilResumed) {
    // Five results are more than the steps made here, so lamp cannot finish by itself and confuse
    // the count.
    Chain({"lamp"})[0]->mResults.assign(5, 2);
    DlgExecutor executor;
    const Ptr<DlgContext> context = NewContext();
    const int32_t id = executor.RunDlg(context, ID("lamp"), false);
    executor.Update();
    executor.PauseInstance(id);
    executor.Update();
    executor.Update();
    // Three Updates, one performed: the two made during the pause did not reach the node.
    EXPECT_EQ(Updated().size(), 1u);
    EXPECT_EQ(CountLog("pause lamp"), 1);
    // Pausing keeps the current node, so resuming goes on with the same instance and does not
    // start over.
    EXPECT_TRUE(executor.FindInstance(id)->GetCurrentNode());
    executor.ResumeInstance(id);
    EXPECT_EQ(CountLog("resume lamp"), 1);
    executor.Update();
    EXPECT_EQ(Updated().size(), 2u);
    // Unknown ids change nothing.
    executor.PauseInstance(id + 1);
    executor.StopInstance(id + 1, true, true);
    EXPECT_EQ(executor.GetInstanceCount(), 1);
}

TEST_F(DlgExecution, APrivateExecutorLeavesAStopToTheExecutorAbove) {
    // The outer node runs the inner chain in an executor of its own, with
    // the flags node instances give their executors.
    TestNode* const outer = Chain({"outer", "after outer"})[0];
    Chain({"inner"})[0]->mOnUpdate = [](TestInstance& instance) { instance.PostStopRequest(1000); };
    // Shared ownership, because the hook stored in outer keeps a copy and that node outlives this
    // function's locals.
    auto inner = std::make_shared<DlgExecutor>();
    bool bStarted = false;
    outer->mResults.assign(5, 2);
    outer->mOnUpdate = [inner, &bStarted](TestInstance& instance) {
        if (!bStarted) {
            bStarted = true;
            // The running node instance is itself the parent context, so the inner chain shares
            // its request queue. That is how the stop posted by inner comes to lie in the outer
            // execution.
            EXPECT_NE(inner->RunDlg(instance.Self(), ID("inner"), false), -1);
        }
        inner->Update();
        // The stop is still in front after the inner Update, because an executor without flags
        // handles no requests. The root finds it there once outer's Update has returned.
        EXPECT_EQ(FrontKind(instance), DlgRequest::eStop) << "not handled by the private executor";
    };
    DlgExecutor root;
    root.SetExecFlags(DlgExecutor::eExecRoot | DlgExecutor::eExecFollowJumps);
    const Ptr<DlgContext> context = NewContext();
    const int32_t id = root.RunDlg(context, ID("outer"), false);
    root.Update();
    EXPECT_TRUE(context->FindRequestQueue()->IsEmpty()) << "the root handled the stop";
    EXPECT_TRUE(root.IsEmpty()) << "no node left after the stop";
    // outer answered 2 and would have gone on, so the handled stop is what kept it from a second
    // Update.
    EXPECT_EQ(Updated(), (std::vector<std::string>{"outer", "inner"}));
    EXPECT_EQ(CountLog("create after outer"), 0);
    // The hook's copy keeps this executor alive beyond TearDown, so whatever it still holds is
    // dropped now, while the dialog and the cache exist.
    inner->RemoveAll();
    (void)id;
}

TEST_F(DlgExecution, ProcessingFlagsFollowTheExecutionFlags) {
    // Either root or following jumps enables jumps, and either root or honouring stops enables
    // stops. Returns need the jump flag without root: root and jumps together give jumps and
    // stops, but no returns.
    const struct {
        uint32_t mExec;
        uint32_t mProcessing;
    } cases[] = {
        {0, 0},
        {DlgExecutor::eExecRoot, DlgInstance::eProcessJumps | DlgInstance::eProcessStops},
        {DlgExecutor::eExecFollowJumps, DlgInstance::eProcessJumps | DlgInstance::eProcessReturns},
        {DlgExecutor::eExecRoot | DlgExecutor::eExecFollowJumps, DlgInstance::eProcessJumps | DlgInstance::eProcessStops},
        {DlgExecutor::eExecHonourStops, DlgInstance::eProcessStops},
        {DlgExecutor::eExecFollowJumps | DlgExecutor::eExecHonourStops,
         DlgInstance::eProcessJumps | DlgInstance::eProcessStops | DlgInstance::eProcessReturns},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DlgExecutor::GetProcessingFlags(c.mExec), c.mProcessing) << c.mExec;
}

TEST_F(DlgExecution, StartsAtMissingNodesOrChildrenLeaveNoTrace) {
    Chain({"lamp"});
    DlgExecutor executor;
    EXPECT_EQ(executor.RunDlg(NewContext(), ID("nowhere"), true), -1);
    // Here the node exists and the child does not; the next call lacks both. The answer is the
    // same -1.
    EXPECT_EQ(executor.RunDlgFromChild(NewContext(), ID("lamp"), ID("no child"), true), -1);
    EXPECT_EQ(executor.RunDlgFromChild(NewContext(), ID("nowhere"), ID("no child"), true), -1);
    EXPECT_TRUE(executor.IsEmpty());
    // The log is empty, so the start was refused before any node instance was created.
    EXPECT_TRUE(gLog.empty());
}

TEST_F(DlgExecution, StartsFromAChildRunItsChainAndMarkItExecutedInExecutionOnly) {
    TestNode* const owner = Add("owner");
    DlgChoice* const choice = new DlgChoice();
    choice->mDlgObjID = ID("choice");
    // With this set, a child that was really run becomes invisible afterwards, which is what the
    // probe below looks for.
    choice->mVisCond.mbDiesOff = true;
    DlgNodeChoices choices;
    ASSERT_TRUE(choices.mChoices.AddChild(choice));
    // The owner stands in for a node with children: its child sets are the
    // choices node's.
    owner->AddChildSet(Symbol("choices"), &choices.mChoices);
    std::vector<DlgNode*> chain = {Add("picked"), Add("picked next")};
    // The choice is the head of its own chain, so a start from this child begins at "picked" and
    // not at the owner.
    LinkDlgChain(*choice, std::span<DlgNode* const>(chain.data(), chain.size()));

    // The walk goes first, because the real run leaves the child marked as executed and that mark
    // could carry over into a later pass.
    for (const int32_t runMode : {DlgContext::eRunModeWalk, DlgContext::eRunModeExecute}) {
        SCOPED_TRACE(runMode);
        gLog.clear();
        RecordingExecutor executor;
        executor.mbRefuseStarts = true;
        // A refused start must answer -1 and leave the executor empty, so that the same executor
        // can be used for the accepted start after it.
        EXPECT_EQ(executor.RunDlgFromChild(NewContext(runMode), ID("owner"), ID("choice"), false), -1);
        EXPECT_TRUE(executor.IsEmpty());
        executor.mbRefuseStarts = false;
        const Ptr<DlgContext> context = NewContext(runMode);
        ASSERT_EQ(executor.RunDlgFromChild(context, ID("owner"), ID("choice"), false), context->miUniqueID);
        executor.Update();
        EXPECT_TRUE(executor.IsEmpty());
        if (runMode == DlgContext::eRunModeExecute)
            EXPECT_EQ(Updated(), (std::vector<std::string>{"picked", "picked next"}));
        // A child whose conditions die off is hidden once run for real.
        const Ptr<DlgChildInstance> probe = choice->CreateInstance(context, Handle<Dlg>(), WeakPtr<DlgNode>(owner));
        ASSERT_TRUE(probe);
        EXPECT_EQ(probe->GetChild(), choice);
        // Visible after the walk and hidden after the real run. The probe uses the context of the
        // run, so it sees what that run recorded.
        EXPECT_EQ(probe->IsVisible(choice, Ptr<DlgContext>(probe)), runMode != DlgContext::eRunModeExecute);
    }
    // The child set belongs to the local choices, while owner lives on in mDialog. It has to be
    // taken out before choices is destroyed at the end of this test.
    owner->RemoveChildSet(Symbol("choices"));
    // A child instance whose child left its node finds nothing.
    const Ptr<DlgChildInstance> orphan = choice->CreateInstance(NewContext(), Handle<Dlg>(), WeakPtr<DlgNode>(owner));
    ASSERT_TRUE(orphan);
    // The owner node still exists. The lookup fails because the set that held the choice is gone,
    // and it must answer null.
    EXPECT_EQ(orphan->GetChild(), nullptr);
}

// One event per executed node, carrying the node's id.
TEST_F(DlgExecution, TheFirstStepOfAnExecutedNodeIsAnEvent) {
    EventLogTest::RecordingEventLog recorder;
    // The node is stepped twice in execution, with 2 and then 3, but the event belongs to the
    // first step alone.
    Chain({"lamp"})[0]->mResults = {2, 3};
    // The walk performs no Update, so it leaves the result list untouched for the real run and
    // must add no event.
    for (const int32_t runMode : {DlgContext::eRunModeWalkCounting, DlgContext::eRunModeExecute}) {
        DlgExecutor executor;
        executor.RunDlg(NewContext(runMode), ID("lamp"), false);
        executor.Update();
        executor.Update();
    }
    std::vector<std::string> nodes;
    for (const EventLogTest::Event& event : recorder.Events()) {
        // Find gives no values for an event without this entry, so unrelated events drop out. The
        // signed value is turned back into uint64_t, so an id with its top bit set prints the same
        // digits as GetCRC.
        for (const EventValue& value : event.Find("Executing Dialog Node"))
            nodes.push_back("node " + std::to_string(uint64_t(value.GetInt64())) + " severity " +
                            std::to_string(value.mSeverity) + " of " + std::to_string(event.mValues.size()));
    }
    // The node's id and the frame the event ended in.
    EXPECT_EQ(nodes, (std::vector<std::string>{"node " + std::to_string(ID("lamp").mID.GetCRC()) + " severity 10 of 2"}));
}

// ---- Node callbacks.

class DlgNodeCallbacks : public DlgExecution {
protected:
    void SetUp() override {
        DlgExecution::SetUp();
        // Recorder returns closures that share one table, so the rows of heard show the order
        // across callbacks: tag, dialog name, node id, execution id and count, in places 1 to 5.
        ASSERT_TRUE(ScriptTest::RunLua(R"(
            heard = {}
            local function Recorder(tag)
                return function(dialog, id, execution, count)
                    heard[#heard + 1] = {tag, dialog, id, execution, count}
                end
            end
            OnText, OnAll, OnChoice, OnCase = Recorder("text"), Recorder("all"), Recorder("choice"), Recorder("case")
            evil = 0
            function Evil() evil = evil + 1 end
            function OnBroken() error("the lamp is out") end
        )"));
        SetDlgNodeBeginCallback(DlgNode::eTypeText, String("OnText"));
        SetDlgNodeBeginCallback(DlgNode::eTypeAll, String("OnAll"));
        SetDlgNodeBeginCallback(22, String("OnChoice"));
        SetDlgNodeEndCallback(23, String("OnCase"));
        // The end function for text nodes fails on purpose, to show that the function set for all
        // kinds is still called after it.
        SetDlgNodeEndCallback(DlgNode::eTypeText, String("OnBroken"));
        SetDlgNodeEndCallback(DlgNode::eTypeAll, String("OnAll"));
    }
};

TEST_F(DlgNodeCallbacks, KindThenAllAndChildKindsAlone) {
    const std::string id = std::to_string(ID("text-1").mID.GetCRC());
    // The report count runs on from test to test, so the difference is compared and not the
    // absolute number.
    const uint32_t errors = ScriptManager::GetReportCount("ScriptError");
    CallDlgNodeBeginCallbacks(DlgNode::eTypeText, mhDialog, ID("text-1"), 7, 2);
    CallDlgNodeBeginCallbacks(22, mhDialog, ID("text-1"), 0, 0);
    CallDlgNodeEndCallbacks(23, mhDialog, ID("text-1"), 0, 0);
    CallDlgNodeEndCallbacks(DlgNode::eTypeText, mhDialog, ID("text-1"), 7, 3);
    // No function is set for this kind, so the one for all kinds is called alone.
    CallDlgNodeBeginCallbacks(DlgNode::eTypeExit, mhDialog, ID("text-1"), 7, 0);
    EXPECT_EQ(ScriptManager::GetReportCount("ScriptError"), errors + 1) << "the failing callback is reported";
    // Five calls give six rows: the text begin gives two, and the failing end function adds none
    // of its own. The raw string is closed and reopened once to put the node's id in.
    EXPECT_TRUE(ScriptTest::RunLua(R"(
        local expected = {
            {"text", 7, 2}, {"all", 7, 2},   -- the kind, then every node
            {"choice", 0, 0},                -- a child kind alone
            {"case", 0, 0},
            {"all", 7, 3},                   -- after the kind's function failed
            {"all", 7, 0},                   -- a kind without a function of its own
        }
        expect_eq(#heard, #expected)
        for i, row in ipairs(expected) do
            expect_eq(heard[i][1], row[1], "row " .. i)
            expect_eq(heard[i][2], "harbour.dlog", "row " .. i)
            expect_eq(heard[i][3], "dlg_id: )" + id + R"(", "row " .. i)
            expect_eq(heard[i][4], row[2], "row " .. i)
            expect_eq(heard[i][5], row[3], "row " .. i)
        end
    )"));
}

TEST_F(DlgNodeCallbacks, ADialogNameArrivesAsTextAndRunsNothing) {
    // Pasted into Lua source between quotes, this name would end the string and call Evil. Handed
    // over as a value, it must arrive character for character.
    const char* const name = "x\", 0, 0) Evil() B(\"";
    // The name is changed after the handle was made, so the callbacks have to read it from the
    // dialog when they are called.
    mDialog.mName = name;
    // One begin gives two rows, the text function's and the one for all kinds.
    CallDlgNodeBeginCallbacks(DlgNode::eTypeText, mhDialog, ID("text-1"), 7, 0);
    EXPECT_TRUE(ScriptTest::RunLua(R"(
        expect_eq(evil, 0)
        expect_eq(#heard, 2)
        expect_eq(heard[1][2], 'x", 0, 0) Evil() B("')
    )"));
}

TEST_F(DlgNodeCallbacks, RunningNodesRaiseThemInExecutionOnly) {
    TestNode* const text = Add("text-1", DlgNode::eTypeText);
    // The walk finishes without taking a result, so the execution after it still gets 2 and then
    // 3.
    text->mResults = {2, 3};
    for (const int32_t runMode : {DlgContext::eRunModeWalk, DlgContext::eRunModeExecute}) {
        DlgExecutor executor;
        const Ptr<DlgContext> context = NewContext(runMode);
        const int32_t id = executor.RunDlg(context, ID("text-1"), false);
        executor.Update();
        executor.Update();
        // Holds for the walk as well, which is over after its first Update and for which the
        // second has nothing to do.
        EXPECT_TRUE(executor.IsEmpty());
        (void)id;
    }
    // Begin before the first performed Update, end after the one that
    // completed: text then all, once each.
    EXPECT_TRUE(ScriptTest::RunLua(R"(
        expect_eq(#heard, 3)
        expect_eq(heard[1][1], "text")
        expect_eq(heard[2][1], "all")
        expect_eq(heard[3][1], "all")
        expect_eq(heard[1][4], 8)
    )"));
}

} // namespace
