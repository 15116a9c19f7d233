// A node instance replaced during its own step (the execution stopped, a
// jump, or a step of the same execution nested in it that stops it) stays
// alive until that step is over and is let go right after. The node's Update
// keeps using its own members after the replacement, so a release inside
// the step shows as a use after free under the sanitizers.

#include "../script/ScriptTestSupport.h"

#include "GameEngine/dialog/Dlg.h"
#include "GameEngine/dialog/DlgExecutor.h"
#include "GameEngine/dialog/DlgInstance.h"
#include "GameEngine/dialog/DlgNode.h"
#include "GameEngine/dialog/DlgNodeInstance.h"
#include "GameEngine/dialog/DlgNodeKinds.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/properties/PropertySet.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Node instances alive, and the names of the nodes whose instances ran an
// Update.
int32_t gAliveSteps = 0;
std::vector<std::string> gStepped;

// Its instances run the next of mHooks on each Update (a nested one too),
// then answer "running".
class StepNode final : public DlgNode {
public:
    // The one name serves as text, symbol and object id, so tests can reach a node with
    // DlgObjID(Symbol("landing")).
    explicit StepNode(const char* name) : mText(name) {
        mName = Symbol(name);
        mDlgObjID = DlgObjID(Symbol(name));
    }

    Ptr<DlgNodeInstance> CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dialog) override;
    const Flags& GetClassFlags() const override { return mClassFlags; }
    int32_t GetType() const override { return eTypeMarker; }
    DlgNodeClassInfo* GetClassInfo() const override { return nullptr; }
    MetaClassDescription* GetMetaClassDescription() const override {
        return ::GetMetaClassDescription<DlgNodeMarker>();
    }

    std::string mText;
    Flags mClassFlags;
    // Kept on the node, not the instance, so the queue outlives a replaced instance and a nested
    // Update takes the next entry.
    std::deque<std::function<void()>> mHooks;
};

class StepInstance final : public DlgNodeInstance {
public:
    // The node must be a live StepNode: the cast is unchecked and its text is copied at once.
    StepInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dialog, const WeakPtr<DlgNode>& node)
        : DlgNodeInstance(parent, dialog, node), mName(static_cast<StepNode*>(node.Get())->mText) {
        ++gAliveSteps;
    }
    ~StepInstance() override { --gAliveSteps; }

    int32_t Update() override {
        int32_t result = 0;
        if (RunOpeningSteps(result))
            return result;
        gStepped.push_back(mName);
        if (StepNode* const node = static_cast<StepNode*>(GetNode()); node && !node->mHooks.empty()) {
            // Moved out and popped before the call. A hook may step the same execution again, and
            // that nested Update must find the following hook at the front, not this one.
            const std::function<void()> hook = std::move(node->mHooks.front());
            node->mHooks.pop_front();
            hook();
        }
        // The instance's own members, after whatever the hook replaced.
        mName += "'";
        // Written after the hook, so the step answers "running" even when the hook has stopped the
        // execution.
        mState = eStateRunning;
        return mState;
    }

private:
    std::string mName;
};

Ptr<DlgNodeInstance> StepNode::CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dialog) {
    return MakeDlgNodeInstance<StepInstance>(*this, parent, dialog);
}

// Builds a dialog with two nodes, "start" and "landing", each in a chain of its own, so the tests
// reach "landing" by a jump.
class DlgInstanceStep : public ScriptTest::ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        mpCache = new ObjectCacheManager();
        gAliveSteps = 0;
        gStepped.clear();
        mDialog.mName = "steps.dlog";
        // The handle refers to the fixture's own mDialog, so TearDown has to clear it and release
        // the hold before the members are destroyed.
        mhDialog = Handle<Dlg>(mHeld.Hold("steps.dlog", &mDialog));
        mpStart = Add("start");
        Add("landing");
    }
    void TearDown() override {
        // Executions go first, while the dialog and the cache they were started with still exist.
        mExecutor.RemoveAll();
        mhDialog.Clear();
        mHeld.Release();
        PropertySet::ProcessPendingCallbacks();
        mpCache->Shutdown();
        delete mpCache;
        ScriptFixture::TearDown();
    }

    StepNode* Add(const char* name) {
        auto node = std::make_unique<StepNode>(name);
        // Taken before the move, which leaves the unique_ptr empty; the dialog owns the node from
        // then on.
        StepNode* const added = node.get();
        mDialog.AddNode(std::move(node));
        // Heads are allocated singly, so their addresses stay valid when the vector grows.
        mHeads.push_back(std::make_unique<DlgChainHead>(true));
        LinkDlgChain(*mHeads.back(), {added});
        return added;
    }
    int32_t Run() {
        return mExecutor.RunDlg(Ptr<DlgContext>(new DlgContext(mhDialog, DlgContext::eRunModeExecute, &mIDs)),
                                DlgObjID(Symbol("start")), false);
    }

    ObjectCacheManager* mpCache = nullptr;
    ScriptTest::HeldObjects mHeld;
    Dlg mDialog;
    Handle<Dlg> mhDialog;
    std::vector<std::unique_ptr<DlgChainHead>> mHeads;
    UID::Generator mIDs;
    // Declared after mDialog and mIDs, so it is destroyed before both; Run passes a pointer to
    // mIDs into each context.
    DlgExecutor mExecutor;
    StepNode* mpStart = nullptr;
};

TEST_F(DlgInstanceStep, ANodeReplacedInItsStepLivesToTheStepsEnd) {
    struct Case {
        const char* name;
        // The hooks of "start", given the executor and the execution id.
        std::function<std::vector<std::function<void()>>(DlgExecutor&, int32_t)> hooks;
        std::vector<std::string> stepped;
        // Counted after the executor's Update. In the jump case the 1 is the landing node's
        // instance; a "start" instance still held would make it 2.
        int32_t aliveAfter;
        bool bRunningAfter;
    };
    const std::vector<Case> cases = {
        {"stopped",
         [](DlgExecutor& executor, int32_t id) {
             return std::vector<std::function<void()>>{[&executor, id] { executor.StopInstance(id, false, false); }};
         },
         {"start"}, 0, false},
        {"jumped away",
         [](DlgExecutor& executor, int32_t id) {
             return std::vector<std::function<void()>>{[&executor, id] {
                 executor.FindInstance(id)->JumpToNode(DlgObjID(Symbol("landing")), Handle<Dlg>(), nullptr);
             }};
         },
         {"start"}, 1, true},
        {"stopped by a nested step",
         [](DlgExecutor& executor, int32_t id) {
             // The outer step takes the first hook and steps the execution again; the nested step
             // takes the second and stops it while the outer one is still on the stack. Both
             // record plain "start", since the suffix is added only after a hook returns.
             return std::vector<std::function<void()>>{
                 [&executor, id] { executor.FindInstance(id)->Update(); },
                 [&executor, id] { executor.StopInstance(id, false, false); }};
         },
         {"start", "start"}, 0, false},
        {"a nested step that leaves it",
         [](DlgExecutor& executor, int32_t id) {
             // The nested step finds no hook left and replaces nothing, so the same instance
             // survives both steps.
             return std::vector<std::function<void()>>{[&executor, id] { executor.FindInstance(id)->Update(); }};
         },
         {"start", "start"}, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gStepped.clear();
        // The hooks need the id, so they are queued after the start. The expected lists also show
        // that starting records no step.
        const int32_t id = Run();
        ASSERT_GE(id, 0);
        for (std::function<void()>& hook : c.hooks(mExecutor, id))
            mpStart->mHooks.push_back(std::move(hook));
        mExecutor.Update();
        EXPECT_EQ(gStepped, c.stepped);
        EXPECT_EQ(gAliveSteps, c.aliveAfter) << "the replaced instance is let go once its step ends";
        EXPECT_EQ(bool(mExecutor.FindInstance(id)), c.bRunningAfter);
        mExecutor.RemoveAll();
        mpStart->mHooks.clear();
        // The count is not reset between cases, so an instance leaked here would also upset the
        // next case.
        EXPECT_EQ(gAliveSteps, 0);
    }
}

// Had the landing node run within the first Update too, the second would have added "landing'" to
// the list.
TEST_F(DlgInstanceStep, AJumpTakenInAStepRunsTheLandingNodeNextFrame) {
    const int32_t id = Run();
    mpStart->mHooks.push_back([this, id] {
        mExecutor.FindInstance(id)->JumpToNode(DlgObjID(Symbol("landing")), Handle<Dlg>(), nullptr);
    });
    mExecutor.Update();
    mExecutor.Update();
    EXPECT_EQ(gStepped, (std::vector<std::string>{"start", "landing"}));
    const Ptr<DlgInstance> instance = mExecutor.FindInstance(id);
    ASSERT_TRUE(instance);
    ASSERT_TRUE(instance->GetCurrentNode());
    EXPECT_EQ(instance->GetCurrentNode()->GetNode()->mName, Symbol("landing"));
    EXPECT_EQ(gAliveSteps, 1);
}

}  // namespace
