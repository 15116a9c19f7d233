#pragma once

// Visitors watch a dialog execution: each context of the execution hands
// itself to every visitor of its set once, when it first runs. The node
// callback visitor calls a callback list per node reached, the node finder
// collects the nodes a criteria accepts (and can stop the walk after the
// first), the property collector merges the object properties of what it
// sees. Counted through Ptr (atomic adds), deleted at zero. Main thread only.

#include "GameEngine/core/CallbackList.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/dialog/Dlg.h"
#include "GameEngine/dialog/DlgNodeCriteria.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/properties/PropertySet.h"

#include <cstdint>
#include <vector>

class DlgChildInstance;
class DlgInstance;
class DlgNode;
class DlgNodeInstance;

class DlgContextVisitor {
public:
    DlgContextVisitor() = default;
    DlgContextVisitor(const DlgContextVisitor&) = delete;
    DlgContextVisitor& operator=(const DlgContextVisitor&) = delete;
    virtual ~DlgContextVisitor();

    virtual void VisitInstance(const Ptr<DlgInstance>& instance) {}
    // One entry per node kind; each goes to VisitNode unless overridden.
    virtual void VisitCancelChoices(const Ptr<DlgNodeInstance>& instance);
    virtual void VisitChoices(const Ptr<DlgNodeInstance>& instance);
    virtual void VisitConditional(const Ptr<DlgNodeInstance>& instance);
    virtual void VisitChore(const Ptr<DlgNodeInstance>& instance);
    virtual void VisitExchange(const Ptr<DlgNodeInstance>& instance);
    virtual void VisitExit(const Ptr<DlgNodeInstance>& instance);
    virtual void VisitIdle(const Ptr<DlgNodeInstance>& instance);
    virtual void VisitJump(const Ptr<DlgNodeInstance>& instance);
    virtual void VisitLogic(const Ptr<DlgNodeInstance>& instance);
    virtual void VisitNotes(const Ptr<DlgNodeInstance>& instance);
    virtual void VisitScript(const Ptr<DlgNodeInstance>& instance);
    virtual void VisitSequence(const Ptr<DlgNodeInstance>& instance);
    virtual void VisitParallel(const Ptr<DlgNodeInstance>& instance);
    virtual void VisitStart(const Ptr<DlgNodeInstance>& instance);
    virtual void VisitWait(const Ptr<DlgNodeInstance>& instance);
    virtual void VisitText(const Ptr<DlgNodeInstance>& instance);
    virtual void VisitMarker(const Ptr<DlgNodeInstance>& instance);
    virtual void VisitStoryBoard(const Ptr<DlgNodeInstance>& instance);
    virtual void VisitChildInstance(const Ptr<DlgChildInstance>& instance) {}
    virtual void VisitNode(const Ptr<DlgNodeInstance>& instance) {}

    int32_t GetVisitCount() const { return mVisitCount; }

    friend void PtrModifyRefCount(DlgContextVisitor* visitor, int32_t delta) {
        AdjustRefCountDestroyAtZero(visitor, visitor->mRefCount, delta);
    }

protected:
    int32_t mVisitCount = 0;

private:
    RefCount mRefCount;
};

// Makes a new visitor of one kind; one static factory per kind.
class DlgContextVisitorFactory {
public:
    virtual ~DlgContextVisitorFactory() = default;
    virtual Ptr<DlgContextVisitor> Create() = 0;
};

// A node reached and the execution id of its instance; what the node
// callback visitor's list is called with.
struct DlgNodeAndInstanceID {
    DlgNode* mpNode = nullptr;
    int32_t mInstanceID = -1;
};

ENGINE_STRUCT_TYPE_NAME(DlgNodeAndInstanceID);
ENGINE_TYPE_NAME(DlgObjIDAndDlg, "struct DlgStructs::DlgObjIDAndDlg");

// Members: mID, mDlg.
template <>
struct MetaClassBuilder<DlgObjIDAndDlg> {
    static void Build(MetaClassDescription& description);
};

// Calls its list with a DlgNodeAndInstanceID for each node instance whose
// node is alive.
class DlgVisitorNodeCallback final : public DlgContextVisitor {
public:
    void VisitInstance(const Ptr<DlgInstance>& instance) override;
    void VisitNode(const Ptr<DlgNodeInstance>& instance) override;

    CallbackList mCallbacks;
};

// Collects the nodes the criteria accepts, in the order reached. Stopping at
// the first stops that node's instance and posts a stop after the current
// node (kind 4, priority 2000), so the walk makes no successor.
class DlgVisitorNodeFinderCrit final : public DlgContextVisitor {
public:
    void VisitInstance(const Ptr<DlgInstance>& instance) override;
    void VisitNode(const Ptr<DlgNodeInstance>& instance) override;

    DlgNodeCriteria mCriteria;
    std::vector<DlgObjIDAndDlg> mFound;
    bool mbStopAtFound = true;
};

// Merges the object properties of kind mPropsKind of the nodes and children
// it sees into mCollected; keys overwrite, parents are not copied, and a
// template with keys of its own limits the merge to those keys.
class DlgVisitorPropCollector final : public DlgContextVisitor {
public:
    DlgVisitorPropCollector();
    ~DlgVisitorPropCollector() override;

    void VisitInstance(const Ptr<DlgInstance>& instance) override;
    void VisitNode(const Ptr<DlgNodeInstance>& instance) override;
    void VisitChildInstance(const Ptr<DlgChildInstance>& instance) override;

    PropertySet mCollected;
    PropertySet mTemplate;
    Handle<PropertySet> mhTemplate;
    int32_t mPropsKind = 1;
};

DlgContextVisitorFactory& GetDlgVisitorNodeCallbackFactory();
DlgContextVisitorFactory& GetDlgVisitorNodeFinderCritFactory();
DlgContextVisitorFactory& GetDlgVisitorPropCollectorFactory();
