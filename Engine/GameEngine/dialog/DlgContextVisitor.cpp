/*
 * Gives the node kinds one shared path and builds three ready-made visitors on it. A dialog
 * execution calls the entry for a node's kind, that entry forwards to the virtual VisitNode, and
 * the visitor's override counts the visit and then reports, records or merges. Settings such as
 * the criteria, the callback list and the template are public fields, to be filled in before the
 * walk; results are read from the visitor afterwards. Factories hand out new visitors through Ptr,
 * and the last part describes the finder's result type to the meta system.
 */
#include "GameEngine/dialog/DlgContextVisitor.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/dialog/DlgChild.h"
#include "GameEngine/dialog/DlgNode.h"
#include "GameEngine/dialog/DlgNodeInstance.h"
#include "GameEngine/dialog/DlgRequestQueue.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/ValueType.h"

#include <cstddef>
#include <iterator>

DlgContextVisitor::~DlgContextVisitor() = default;

// VisitNode is called virtually, so a visitor that overrides only VisitNode receives these kinds
// too. An override of a single entry takes that kind away from VisitNode unless it forwards the
// call itself.
void DlgContextVisitor::VisitCancelChoices(const Ptr<DlgNodeInstance>& instance) { VisitNode(instance); }
void DlgContextVisitor::VisitChoices(const Ptr<DlgNodeInstance>& instance) { VisitNode(instance); }
void DlgContextVisitor::VisitConditional(const Ptr<DlgNodeInstance>& instance) { VisitNode(instance); }
void DlgContextVisitor::VisitChore(const Ptr<DlgNodeInstance>& instance) { VisitNode(instance); }
void DlgContextVisitor::VisitExchange(const Ptr<DlgNodeInstance>& instance) { VisitNode(instance); }
void DlgContextVisitor::VisitExit(const Ptr<DlgNodeInstance>& instance) { VisitNode(instance); }
void DlgContextVisitor::VisitIdle(const Ptr<DlgNodeInstance>& instance) { VisitNode(instance); }
void DlgContextVisitor::VisitJump(const Ptr<DlgNodeInstance>& instance) { VisitNode(instance); }
void DlgContextVisitor::VisitLogic(const Ptr<DlgNodeInstance>& instance) { VisitNode(instance); }
void DlgContextVisitor::VisitNotes(const Ptr<DlgNodeInstance>& instance) { VisitNode(instance); }
void DlgContextVisitor::VisitScript(const Ptr<DlgNodeInstance>& instance) { VisitNode(instance); }
void DlgContextVisitor::VisitSequence(const Ptr<DlgNodeInstance>& instance) { VisitNode(instance); }
void DlgContextVisitor::VisitParallel(const Ptr<DlgNodeInstance>& instance) { VisitNode(instance); }
void DlgContextVisitor::VisitStart(const Ptr<DlgNodeInstance>& instance) { VisitNode(instance); }
void DlgContextVisitor::VisitWait(const Ptr<DlgNodeInstance>& instance) { VisitNode(instance); }
void DlgContextVisitor::VisitText(const Ptr<DlgNodeInstance>& instance) { VisitNode(instance); }
void DlgContextVisitor::VisitMarker(const Ptr<DlgNodeInstance>& instance) { VisitNode(instance); }
void DlgContextVisitor::VisitStoryBoard(const Ptr<DlgNodeInstance>& instance) { VisitNode(instance); }

// ---- Node callbacks

void DlgVisitorNodeCallback::VisitInstance(const Ptr<DlgInstance>&) { ++mVisitCount; }

void DlgVisitorNodeCallback::VisitNode(const Ptr<DlgNodeInstance>& instance) {
    ++mVisitCount;
    // An empty instance, or one whose node is gone, has already been counted but reaches no
    // callback.
    DlgNode* const node = instance ? instance->GetNode() : nullptr;
    if (!node)
        return;
    // The record lives on this stack frame, so the address given to the callbacks is good only
    // until VisitNode returns.
    DlgNodeAndInstanceID reached;
    reached.mpNode = node;
    reached.mInstanceID = instance->miUniqueID;
    mCallbacks.Call(&reached, GetMetaClassDescription<DlgNodeAndInstanceID>());
}

// ---- Node finder

void DlgVisitorNodeFinderCrit::VisitInstance(const Ptr<DlgInstance>&) { ++mVisitCount; }

void DlgVisitorNodeFinderCrit::VisitNode(const Ptr<DlgNodeInstance>& instance) {
    ++mVisitCount;
    DlgNode* const node = instance ? instance->GetNode() : nullptr;
    if (!node || !mCriteria.Test(*node))
        return;
    // Stores the node's id and dialog handle, not a pointer to the node. Nothing filters
    // duplicates, so a node reached twice while the walk goes on is listed twice.
    mFound.emplace_back(node->GetID(), instance->GetDlgHandle());
    if (!mbStopAtFound)
        return;
    // The match is recorded before the stop is asked for. Without a request queue only the
    // instance itself is told to stop.
    instance->RequestStop();
    if (DlgRequestQueue* const queue = instance->GetRequestQueue())
        queue->Post(DlgRequest::eStopAfterCurrentNode, DlgRequest::ePriorityStopAfterCurrentNode);
}

// ---- Property collector

DlgVisitorPropCollector::DlgVisitorPropCollector() : mhTemplate(mTemplate.GetHandle()) {}

// Clearing the handle in the body, before members are destroyed, lets go of mTemplate while that
// set still exists.
DlgVisitorPropCollector::~DlgVisitorPropCollector() { mhTemplate.Clear(); }

namespace {

// Shared by nodes and children, since both convert to DlgObjectPropsOwner. A null object, or one
// without properties of the wanted kind, leaves mCollected as it was.
void CollectProps(DlgVisitorPropCollector& collector, const DlgObjectPropsOwner* object) {
    if (!object)
        return;
    const PropertySet* const props = object->mDlgObjectProps.FindProps(collector.mPropsKind);
    if (!props)
        return;
    // Counted anew at each visit, so keys put into the template after construction take effect.
    // With no keys an empty handle is passed and the merge is unlimited.
    const bool bLimited = collector.mTemplate.GetNumKeys(false) > 0;
    // Visit order decides conflicts: if a node gives a key the value 1 and a child seen later
    // gives it 2, mCollected ends with 2.
    collector.mCollected.CopyKeysAndParentsFrom(*props, PropertySet::eCopy_Overwrite,
                                                bLimited ? collector.mhTemplate : Handle<PropertySet>());
}

} // namespace

void DlgVisitorPropCollector::VisitInstance(const Ptr<DlgInstance>&) { ++mVisitCount; }

void DlgVisitorPropCollector::VisitNode(const Ptr<DlgNodeInstance>& instance) {
    ++mVisitCount;
    CollectProps(*this, instance ? instance->GetNode() : nullptr);
}

void DlgVisitorPropCollector::VisitChildInstance(const Ptr<DlgChildInstance>& instance) {
    ++mVisitCount;
    CollectProps(*this, instance ? instance->GetChild() : nullptr);
}

// ---- Factories

namespace {

template <class Visitor>
class DlgVisitorFactoryOf final : public DlgContextVisitorFactory {
public:
    // The new visitor goes straight into a Ptr, whose count then decides when it is deleted.
    Ptr<DlgContextVisitor> Create() override { return Ptr<DlgContextVisitor>(new Visitor()); }
};

} // namespace

// The factory is built on the first call and shared by later ones; callers get a reference and
// must not delete it.
DlgContextVisitorFactory& GetDlgVisitorNodeCallbackFactory() {
    static DlgVisitorFactoryOf<DlgVisitorNodeCallback> factory;
    return factory;
}

DlgContextVisitorFactory& GetDlgVisitorNodeFinderCritFactory() {
    static DlgVisitorFactoryOf<DlgVisitorNodeFinderCrit> factory;
    return factory;
}

DlgContextVisitorFactory& GetDlgVisitorPropCollectorFactory() {
    static DlgVisitorFactoryOf<DlgVisitorPropCollector> factory;
    return factory;
}

// ---- Descriptions

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void MetaClassBuilder<DlgObjIDAndDlg>::Build(MetaClassDescription& description) {
    // Static storage keeps the member records valid after Build returns.
    static MetaMemberDescription members[2];
    const ContainerMeta::MemberLayout layout[] = {
        {"mID", uint32_t(offsetof(DlgObjIDAndDlg, mID)), 0, GetMetaClassDescription<DlgObjID>()},
        {"mDlg", uint32_t(offsetof(DlgObjIDAndDlg, mDlg)), 0, GetMetaClassDescription<Handle<Dlg>>()},
    };
    // Stops the build when a row is added to the layout without enlarging members.
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
    // A jump request's payload carries lists of these.
    MarkValueType(description);
}
#pragma GCC diagnostic pop
