// Evaluating visibility conditions for a dialog context: the rule, the
// die-off state kept in the dialog state set, the downstream walk and the
// script expression.

#include "GameEngine/dialog/DlgNodeInstance.h"

#include "GameEngine/dialog/DlgChild.h"
#include "GameEngine/dialog/DlgExecutor.h"
#include "GameEngine/dialog/DlgManager.h"
#include "GameEngine/dialog/DlgNode.h"
#include "GameEngine/dialog/DlgNodeCriteria.h"
#include "GameEngine/dialog/DlgNodeSearch.h"
#include "GameEngine/dialog/DlgStatePropKeyOwner.h"
#include "GameEngine/dialog/DlgVisibilityConditions.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/scene/Rule.h"
#include "GameEngine/script/ScriptManager.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <vector>

namespace {

// The node kinds a downstream test can look for: bit k-1 is kind k.
constexpr int32_t kLastDownstreamKind = DlgNode::eTypeStoryBoard;

// The died-off key of the owner in the context's dialog state set; the
// empty symbol when either is missing.
Symbol DiedOffKey(const DlgStatePropKeyOwner* owner) {
    return owner ? owner->GetKey(DlgStatePropKeyOwner::eSlotVisDiedOff) : Symbol();
}

PropertySet* DlgStateOf(const Ptr<DlgContext>& context) { return context ? context->GetDlgState() : nullptr; }

// False when the expression answers false or nil; a text that does not
// compile answers "FAILED" and so does not hide.
bool ScriptConditionHolds(const String& expression) {
    String text(expression);
    text.Trim();
    if (text.empty())
        return true;
    static const String kReturn("return ");
    const String code = text.Contains(kReturn) ? text : kReturn + text + "\n";
    static const String kFalse("false");
    static const String kNil("nil");
    const std::vector<String> results = ScriptManager::ExecuteText(code);
    return std::none_of(results.begin(), results.end(),
                        [](const String& result) { return result.EqualsNoCase(kFalse) || result.EqualsNoCase(kNil); });
}

// Downstream tests nest: a probe walk asks the visibility of the nodes it
// passes (more than once each), and their own downstream tests walk again.
// Within one outermost test the answer of a nested test is kept and given
// again, so a chain of nodes that all look downstream is walked once per
// node instead of once per question. A test from a start that is already
// being tested further out (a loop in the links) finds nothing, and nesting
// stops at a fixed depth.
constexpr size_t kMaxNestedDownstreamTests = 32;

struct DownstreamQuestion {
    const void* mpStart;
    int32_t mBudget;
    uint32_t mKinds;

    bool operator<(const DownstreamQuestion& other) const {
        return std::tie(mpStart, mBudget, mKinds) < std::tie(other.mpStart, other.mBudget, other.mKinds);
    }
};

struct DownstreamAnswer {
    bool mbReached;
    int32_t mBudgetLeft;
};

struct DownstreamTests {
    std::vector<const void*> mActive;
    std::map<DownstreamQuestion, DownstreamAnswer> mAnswers;
};

DownstreamTests& GetDownstreamTests() {
    static DownstreamTests tests;
    return tests;
}

class ActiveDownstreamTest {
public:
    explicit ActiveDownstreamTest(const void* start) {
        std::vector<const void*>& active = GetDownstreamTests().mActive;
        if (active.size() >= kMaxNestedDownstreamTests || std::find(active.begin(), active.end(), start) != active.end())
            return;
        active.push_back(start);
        mbEntered = true;
    }
    ~ActiveDownstreamTest() {
        if (!mbEntered)
            return;
        DownstreamTests& tests = GetDownstreamTests();
        tests.mActive.pop_back();
        if (tests.mActive.empty())
            tests.mAnswers.clear();
    }
    ActiveDownstreamTest(const ActiveDownstreamTest&) = delete;
    ActiveDownstreamTest& operator=(const ActiveDownstreamTest&) = delete;

    bool IsEntered() const { return mbEntered; }

private:
    bool mbEntered = false;
};

// Walks with a node finder from `start` in the probe, on the dialog
// manager. Without the manager (dialog system 1, tests) a local executor
// runs the walk: the manager's hooks act on executions only, never on walks.
bool ProbeReaches(const Ptr<DlgContext>& probe, const DlgNodeCriteria& criteria, const DlgObjID& start) {
    DlgExecutor* executor = DlgManager::Get();
    DlgExecutor local;
    if (!executor)
        executor = &local;
    return DlgNodeSearch::FindNextNode(*executor, probe, Handle<Dlg>(), criteria, start, DlgObjID::sNullID, false)
        .IsFound();
}

} // namespace

// ---- The evaluator

DlgVisibilityConditionsOwnerInstance::DlgVisibilityConditionsOwnerInstance(DlgVisibilityConditions* conditions)
    : mpConditions(conditions) {}

DlgVisibilityConditionsOwnerInstance::~DlgVisibilityConditionsOwnerInstance() = default;

DlgVisibilityConditions* DlgVisibilityConditionsOwnerInstance::GetVisibilityConditions() const {
    return mpConditions.Get();
}

void DlgVisibilityConditionsOwnerInstance::BindVisibilityConditions(DlgVisibilityConditions* conditions) {
    mpConditions = conditions;
}

bool DlgVisibilityConditionsOwnerInstance::IsVisible(DlgStatePropKeyOwner* owner, const Ptr<DlgContext>& context) {
    DlgVisibilityConditions* conditions = mpConditions.Get();
    if (!conditions)
        return true;
    if (HasDiedOffState(owner, context))
        ReadDiedOff(owner, context);
    bool bVisible = true;
    if (conditions->HasRule(false))
        bVisible = conditions->GetRule()->TestConditions();
    if (conditions->mbDiesOff)
        bVisible = bVisible && !mbDiedOff;
    if (conditions->mDownstreamVisCond.mNodeTypeFlags.mFlags != 0)
        bVisible = TestDownstream() && bVisible;
    // The walk may have run scripts that deleted the object.
    conditions = mpConditions.Get();
    if (!conditions)
        return bVisible;
    const String script = conditions->mScriptVisCond;
    return ScriptConditionHolds(script) && bVisible;
}

void DlgVisibilityConditionsOwnerInstance::MarkExecuted(DlgStatePropKeyOwner* owner, const Ptr<DlgContext>& context) {
    const DlgVisibilityConditions* const conditions = mpConditions.Get();
    if (!conditions || !conditions->mbDiesOff)
        return;
    mbDiedOff = true;
    const Symbol key = DiedOffKey(owner);
    PropertySet* const dlgState = DlgStateOf(context);
    if (dlgState && key != Symbol())
        dlgState->SetKeyBool(key, true);
}

bool DlgVisibilityConditionsOwnerInstance::HasDiedOffState(DlgStatePropKeyOwner* owner,
                                                           const Ptr<DlgContext>& context) const {
    const Symbol key = DiedOffKey(owner);
    PropertySet* const dlgState = DlgStateOf(context);
    return dlgState && key != Symbol() && dlgState->ExistKey(key, true);
}

void DlgVisibilityConditionsOwnerInstance::ReadDiedOff(DlgStatePropKeyOwner* owner, const Ptr<DlgContext>& context) {
    const Symbol key = DiedOffKey(owner);
    PropertySet* const dlgState = DlgStateOf(context);
    if (dlgState && key != Symbol())
        dlgState->GetKeyBool(key, mbDiedOff);
}

// ---- The downstream test

bool DlgTestDownstream(const DlgDownstreamVisibilityConditions& conditions, const Ptr<DlgContext>& context,
                       int32_t& budget, DlgNode* startNode, DlgChild* startChild) {
    const uint32_t kinds = conditions.mNodeTypeFlags.mFlags;
    if (kinds == 0)
        return true;
    if (!context || !context->GetDlg() || !startNode)
        return false;
    // An exhausted budget can make no node instance; lowering it further
    // could bring it to the value that means "no limit".
    if (budget != DlgContext::kNoNodeLimit && budget < 0)
        return false;

    DlgNodeCriteria criteria;
    criteria.mTestType = DlgNodeCriteria::eRequired;
    criteria.mFlagsThreshold = DlgNodeCriteria::eAny;
    criteria.mCriteriaThreshold = DlgNodeCriteria::eAny;
    criteria.mDefaultResult = DlgNodeCriteria::eDefaultToNotPass;
    for (int32_t kind = 1; kind <= kLastDownstreamKind; ++kind)
        if (kinds & (1u << (kind - 1)))
            criteria.AddClassID(kind);
    if (criteria.mClassIDs.empty())
        return false;

    const DownstreamQuestion question{startChild ? static_cast<const void*>(startChild) : startNode, budget, kinds};
    DownstreamTests& tests = GetDownstreamTests();
    const auto answered = tests.mAnswers.find(question);
    if (answered != tests.mAnswers.end()) {
        budget = answered->second.mBudgetLeft;
        return answered->second.mbReached;
    }
    const ActiveDownstreamTest active(question.mpStart);
    if (!active.IsEntered())
        return false;
    const Ptr<DlgContext> probe(
        new DlgContext(context->GetDlgHandle(), DlgContext::eRunModeWalk, nullptr, context->GetDlgStateHandle()));
    if (!probe)
        return false;
    if (budget != DlgContext::kNoNodeLimit)
        probe->SetNodeCountRemaining(budget);
    const DlgObjID start = startChild ? startChild->mLink.GetID() : startNode->mNext.GetID();
    const bool bReached = ProbeReaches(probe, criteria, start);
    budget = probe->GetNodeCountRemaining();
    tests.mAnswers[question] = DownstreamAnswer{bReached, budget};
    return bReached;
}

bool DlgNodeInstance::TestDownstream() {
    const DlgNode* node = GetNode();
    if (!node)
        return false;
    // A copy: the walks may run scripts that delete the node.
    const DlgDownstreamVisibilityConditions downstream = node->mVisCond.mDownstreamVisCond;
    int32_t budget = downstream.mMaxNumNodeEvals;
    const Ptr<DlgContext> self(this);
    DlgObjID pending;
    if (GetPendingElementID(pending)) {
        DlgChild* const element = node->FindChildByID(pending);
        if (element && DlgTestDownstream(downstream, self, budget, GetNode(), element))
            return true;
    }
    return DlgTestDownstream(downstream, self, budget, GetNode(), nullptr);
}

bool DlgChildInstance::TestDownstream() {
    DlgChild* const child = GetChild();
    if (!child)
        return false;
    const DlgDownstreamVisibilityConditions downstream = child->mVisCond.mDownstreamVisCond;
    int32_t budget = downstream.mMaxNumNodeEvals;
    return DlgTestDownstream(downstream, Ptr<DlgContext>(this), budget, GetOwnerNode(), child);
}
