// Visibility of dialog nodes and children as their instances evaluate it:
// the rule, the die-off state kept in the dialog state set across runs, the
// downstream walk with its node budget, and the script expression with its
// "return " prefix and its false and nil answers.

#include "DlgWalkFixture.h"

#include "GameEngine/dialog/DlgExecutor.h"
#include "GameEngine/dialog/DlgVisibilityConditions.h"
#include "GameEngine/scene/GameLogic.h"
#include "GameEngine/scene/Rule.h"

#include <lua.hpp>

#include <functional>
#include <span>
#include <string>
#include <vector>

namespace {

using namespace DialogTest;

constexpr uint32_t KindBit(int32_t kind) { return 1u << (kind - 1); }

class DlgVisibility : public WalkFixture {
protected:
    void SetUp() override {
        WalkFixture::SetUp();
        *GetGameLogicPropertiesHandle() = NewSet("runtime_game_logic.prop");
    }
    void TearDown() override {
        GetGameLogicPropertiesHandle()->Clear();
        WalkFixture::TearDown();
    }

    // As a dialog instance asks it: the node's own instance, in the context's run mode.
    bool IsVisible(DlgNode& node, const Ptr<DlgContext>& context) {
        const Ptr<DlgNodeInstance> instance = node.CreateInstance(context, Handle<Dlg>());
        EXPECT_TRUE(instance);
        return instance && instance->IsVisible(&node, Ptr<DlgContext>(instance.Get()));
    }
    bool IsVisible(DlgNode& node) { return IsVisible(node, NewContext(DlgContext::eRunModeExecute)); }

    // The binary chunk of the source, as a compiler would store it.
    std::string DumpedChunk(const char* source) {
        lua_getglobal(L, "DumpedChunk");
        lua_pushstring(L, source);
        EXPECT_EQ(lua_pcall(L, 1, 1, 0), LUA_OK);
        size_t length = 0;
        const char* const bytes = lua_tolstring(L, -1, &length);
        std::string chunk(bytes ? bytes : "", bytes ? length : 0);
        lua_pop(L, 1);
        return chunk;
    }
};

TEST_F(DlgVisibility, TheRuleAndTheScriptExpressionDecide) {
    const std::string compiled = DumpedChunk("local text = 'return ' return false");
    ASSERT_NE(compiled.find("return "), std::string::npos) << "the chunk must run unchanged";
    const struct {
        const char* mpName;
        std::function<void(DlgVisibilityConditions&)> mConfigure;
        bool mbVisible;
    } cases[] = {
        {"nothing to test", [](DlgVisibilityConditions&) {}, true},
        {"an active rule with nothing to test", [](DlgVisibilityConditions& c) { c.GetRule(); }, true},
        {"a disabled rule",
         [this](DlgVisibilityConditions& c) {
             Rule* const rule = c.GetRule();
             rule->mhRuntimeProps = NewSet("disabled rule.prop");
             rule->Deactivate();
         },
         false},
        {"an expression answering false", [](DlgVisibilityConditions& c) { c.mScriptVisCond = "false"; }, false},
        {"blanks around the expression",
         [](DlgVisibilityConditions& c) { c.mScriptVisCond = " \t1 == 2\r\n"; }, false},
        {"an expression answering true", [](DlgVisibilityConditions& c) { c.mScriptVisCond = "1 == 1"; }, true},
        {"a statement that returns false itself",
         [](DlgVisibilityConditions& c) { c.mScriptVisCond = "local shown = 1 > 2 return shown"; }, false},
        {"the text NIL in capitals", [](DlgVisibilityConditions& c) { c.mScriptVisCond = "return 'NIL'"; }, false},
        {"nil", [](DlgVisibilityConditions& c) { c.mScriptVisCond = "nil"; }, false},
        {"a table", [](DlgVisibilityConditions& c) { c.mScriptVisCond = "{}"; }, true},
        {"several answers, one false", [](DlgVisibilityConditions& c) { c.mScriptVisCond = "1, false, 2"; }, false},
        {"an expression that does not compile", [](DlgVisibilityConditions& c) { c.mScriptVisCond = "1 = = 2"; },
         true},
        {"a compiled chunk", [&](DlgVisibilityConditions& c) { c.mScriptVisCond = String(compiled); }, true},
        {"only blanks", [](DlgVisibilityConditions& c) { c.mScriptVisCond = " \r\n\t "; }, true},
        {"a false expression hides even when the rule holds",
         [](DlgVisibilityConditions& c) {
             c.GetRule();
             c.mScriptVisCond = "false";
         },
         false},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpName);
        WalkNode* const node = Add(("node " + std::to_string(index++)).c_str(), DlgNode::eTypeText);
        c.mConfigure(node->mVisCond);
        EXPECT_EQ(IsVisible(*node), c.mbVisible);
    }
}

// The expression runs even when the rule already hides the node.
TEST_F(DlgVisibility, TheExpressionRunsWhateverTheRuleSays) {
    WalkNode* const node = Add("counted", DlgNode::eTypeText);
    Rule* const rule = node->mVisCond.GetRule();
    rule->mhRuntimeProps = NewSet("disabled rule.prop");
    rule->Deactivate();
    node->mVisCond.mScriptVisCond = "vis_runs = (vis_runs or 0) + 1 return true";
    EXPECT_FALSE(IsVisible(*node));
    lua_getglobal(L, "vis_runs");
    EXPECT_EQ(lua_tointeger(L, -1), 1);
    lua_pop(L, 1);
}

// A node that dies off disappears once a run of the dialog has left it,
// also for later runs on the same dialog state set; walks do not kill it.
TEST_F(DlgVisibility, ANodeThatDiesOffIsGoneAfterItsFirstRun) {
    WalkNode* const once = Add("once", DlgNode::eTypeText);
    WalkNode* const always = Add("always", DlgNode::eTypeText);
    Chain({once, always});
    once->mVisCond.mbDiesOff = true;

    DlgExecutor executor;
    const auto run = [&](int32_t runMode) {
        const Ptr<DlgContext> context = NewContext(runMode);
        const Ptr<DlgVisitorNodeFinderCrit> seen = context->AddFinderVisitor(GetDlgVisitorNodeFinderCritFactory());
        seen->mCriteria.mDefaultResult = DlgNodeCriteria::eDefaultToPass;
        seen->mbStopAtFound = false;
        executor.RunDlg(context, once->GetID(), false);
        executor.Update();
        std::vector<std::string> names;
        for (const DlgObjIDAndDlg& found : seen->mFound)
            names.push_back(found.mID == once->GetID() ? "once" : found.mID == always->GetID() ? "always" : "?");
        return names;
    };
    using NodeNames = std::vector<std::string>;
    EXPECT_EQ(run(DlgContext::eRunModeWalk), (NodeNames{"once", "always"}));
    EXPECT_EQ(run(DlgContext::eRunModeWalkCounting), (NodeNames{"once", "always"}));
    EXPECT_EQ(run(DlgContext::eRunModeExecute), (NodeNames{"once", "always"}));
    EXPECT_EQ(run(DlgContext::eRunModeExecute), (NodeNames{"always"}));
    EXPECT_FALSE(IsVisible(*once));

    // Another dialog state set never saw it run.
    const Ptr<DlgContext> elsewhere(new DlgContext(DialogHandle(), DlgContext::eRunModeExecute, nullptr,
                                                   NewSet("other_state.prop")));
    EXPECT_TRUE(IsVisible(*once, elsewhere));
}

// The walk after a node (or down a child's chain) must reach a node of a
// flagged kind within the node budget; it sees the caller's dialog state.
TEST_F(DlgVisibility, DownstreamConditionsNeedAFlaggedKindWithinTheBudget) {
    const struct {
        const char* mpName;
        uint32_t mFlags;
        int32_t mBudget;
        std::vector<int32_t> mChain;
        bool mbLastDiedOff;
        bool mbVisible;
    } cases[] = {
        {"text then exchange, no limit", KindBit(4), -999, {12, 4}, false, true},
        {"text then exchange, two nodes", KindBit(4), 2, {12, 4}, false, true},
        {"text then exchange, one node", KindBit(4), 1, {12, 4}, false, false},
        {"no node may be made", KindBit(4), 0, {12, 4}, false, false},
        {"an exhausted budget", KindBit(4), -1, {12, 4}, false, false},
        {"text only", KindBit(4), -999, {12}, false, false},
        {"nothing after the node", KindBit(4), -999, {}, false, false},
        {"either of two kinds", KindBit(4) | KindBit(12), 1, {12, 4}, false, true},
        {"the last kind", KindBit(18), -999, {12, 18}, false, true},
        {"bits above the kinds select nothing", 1u << 20, -999, {12, 4}, false, false},
        {"an exchange that died off is passed over", KindBit(4), -999, {12, 4}, true, false},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpName);
        const std::string prefix = "case " + std::to_string(index++) + " ";
        WalkNode* const tested = Add((prefix + "tested").c_str(), DlgNode::eTypeStart);
        std::vector<DlgNode*> chain{tested};
        for (size_t at = 0; at < c.mChain.size(); ++at)
            chain.push_back(Add((prefix + std::to_string(at)).c_str(), c.mChain[at]));
        Chain(chain);
        tested->mVisCond.mDownstreamVisCond.mNodeTypeFlags.mFlags = c.mFlags;
        tested->mVisCond.mDownstreamVisCond.mMaxNumNodeEvals = c.mBudget;
        const Ptr<DlgContext> context = NewContext(DlgContext::eRunModeExecute);
        if (c.mbLastDiedOff) {
            WalkNode& last = static_cast<WalkNode&>(*chain.back());
            last.mVisCond.mbDiesOff = true;
            const Ptr<DlgNodeInstance> ran = last.CreateInstance(context, Handle<Dlg>());
            ran->MarkExecuted(&last, Ptr<DlgContext>(ran.Get()));
        }
        EXPECT_EQ(IsVisible(*tested, context), c.mbVisible);
    }
}

// The engine's own kinds: a start node whose downstream test looks for an
// exchange, before a text node and the exchange.
TEST_F(DlgVisibility, DownstreamWalksPassTheEngineKinds) {
    for (const int32_t budget : {DlgContext::kNoNodeLimit, 2, 1}) {
        SCOPED_TRACE(budget);
        const std::string prefix = "budget " + std::to_string(budget) + " ";
        DlgNodeStart* const start = AddKind<DlgNodeStart>((prefix + "start").c_str());
        Chain({start, AddKind<DlgNodeText>((prefix + "text").c_str()),
               AddKind<DlgNodeExchange>((prefix + "exchange").c_str())});
        start->mVisCond.mDownstreamVisCond.mNodeTypeFlags.mFlags = KindBit(DlgNode::eTypeExchange);
        start->mVisCond.mDownstreamVisCond.mMaxNumNodeEvals = budget;
        EXPECT_EQ(IsVisible(*start), budget != 1);
    }
}

// Links that lead back round: the walk from the node meets the node again,
// whose own downstream test then finds nothing instead of walking again.
TEST_F(DlgVisibility, ADownstreamWalkThatComesBackToItsNodeEnds) {
    for (const bool bExitOnTheWay : {false, true}) {
        SCOPED_TRACE(bExitOnTheWay ? "an exit on the way" : "no exit");
        const std::string prefix = bExitOnTheWay ? "with exit " : "without exit ";
        WalkNode* const tested = Add((prefix + "tested").c_str(), DlgNode::eTypeStart);
        WalkNode* const between = Add((prefix + "between").c_str(), bExitOnTheWay ? DlgNode::eTypeExit : 12);
        tested->mNext.mDlgObjID = between->GetID();
        between->mNext.mDlgObjID = tested->GetID();
        tested->mVisCond.mDownstreamVisCond.mNodeTypeFlags.mFlags = KindBit(DlgNode::eTypeExit);
        EXPECT_EQ(IsVisible(*tested), bExitOnTheWay);
    }
}

// Every node of a long chain looks downstream for a kind that is not
// there: each nested test from a node is walked once per outer test, not
// once per time the walks ask.
TEST_F(DlgVisibility, NestedDownstreamTestsOfAChainAreWalkedOnce) {
    std::vector<DlgNode*> chain;
    for (int index = 0; index < 40; ++index) {
        WalkNode* const node = Add(("looking " + std::to_string(index)).c_str(), DlgNode::eTypeText);
        node->mVisCond.mDownstreamVisCond.mNodeTypeFlags.mFlags = KindBit(DlgNode::eTypeStoryBoard);
        chain.push_back(node);
    }
    Chain(chain);
    EXPECT_FALSE(IsVisible(*chain.front()));
}

// A choice's downstream walk runs down its own chain, on its node's budget
// of its own; a choice its node no longer has fails it.
TEST_F(DlgVisibility, AChoiceLooksDownItsOwnChain) {
    WalkNode* const choices = Add("choices", DlgNode::eTypeChoices);
    DlgChoice* const leadsOn = AddChoice(*choices, "leads on", {Add("a1", 12), Add("a2", 4)});
    DlgChoice* const deadEnd = AddChoice(*choices, "dead end", {Add("b1", 12)});
    DlgChoice* const tooFar = AddChoice(*choices, "too far", {Add("c1", 12), Add("c2", 12), Add("c3", 4)});
    for (DlgChoice* const choice : {leadsOn, deadEnd, tooFar})
        choice->mVisCond.mDownstreamVisCond.mNodeTypeFlags.mFlags = KindBit(4);
    tooFar->mVisCond.mDownstreamVisCond.mMaxNumNodeEvals = 2;

    const Ptr<DlgContext> context = NewContext(DlgContext::eRunModeExecute);
    const Ptr<DlgNodeInstance> owner = choices->CreateInstance(context, Handle<Dlg>());
    const auto visible = [&](DlgChoice* choice) {
        const Ptr<DlgChildInstance> instance = owner->GetChildInstance(choice->GetID());
        return instance && instance->IsVisible(choice, Ptr<DlgContext>(instance.Get()));
    };
    EXPECT_TRUE(visible(leadsOn));
    EXPECT_FALSE(visible(deadEnd));
    EXPECT_FALSE(visible(tooFar));

    const Ptr<DlgChildInstance> removed = owner->GetChildInstance(leadsOn->GetID());
    ASSERT_TRUE(removed);
    choices->RemoveChildSet(Symbol("choices"));
    EXPECT_EQ(removed->GetChild(), nullptr);
    EXPECT_FALSE(removed->TestDownstream());
}

} // namespace
