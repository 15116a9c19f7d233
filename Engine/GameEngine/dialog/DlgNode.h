#pragma once

// The base of the eighteen node kinds of a dialog tree, and the registry of
// the kinds. A node links to the previous and next node of its chain by
// identifier, carries a name, flags and a chain-context type, and may own
// child sets (members of its kind, entered by name in its child-set table).
// The kinds are in DlgNodeKinds.h.
//
// Nodes live on the engine heap, whether a dialog read made them through
// their descriptions or a factory made them; a dialog owns its nodes.

#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/dialog/legacy/DlgObjID.h"
#include "GameEngine/dialog/DlgObjectProps.h"
#include "GameEngine/dialog/DlgStatePropKeyOwner.h"
#include "GameEngine/dialog/DlgVisibilityConditions.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaValueTypes.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/meta/TaskOwner.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <set>
#include <span>
#include <utility>
#include <vector>

class Dlg;
class DlgChild;
class DlgChildSet;
class DlgContext;
class DlgNode;
class DlgNodeFactory;
class DlgNodeInstance;
class PropertySet;

// The registry's record of a node kind.
struct DlgNodeClassInfo {
    Symbol mName;
    int32_t mType = 0;
    Flags mClassFlags;
    DlgNodeFactory* mpFactory = nullptr;
    DlgNode* mpPrototype = nullptr;
};

class DlgNode : public WeakPointerID,
                public DlgObjIDOwner,
                public DlgObjectPropsOwner,
                public DlgVisibilityConditionsOwner,
                public DlgStatePropKeyOwner,
                public TaskOwner {
public:
    using DlgObjIDOwner::operator new;
    using DlgObjIDOwner::operator delete;

    // Node type numbers.
    enum : int32_t {
        eTypeChoices = 1,
        eTypeConditional = 2,
        eTypeChore = 3,
        eTypeExchange = 4,
        eTypeExit = 5,
        eTypeIdle = 6,
        eTypeJump = 7,
        eTypeLogic = 8,
        eTypeScript = 9,
        eTypeSequence = 10,
        eTypeStart = 11,
        eTypeText = 12,
        eTypeWait = 13,
        eTypeNotes = 14,
        eTypeCancelChoices = 15,
        eTypeParallel = 16,
        eTypeMarker = 17,
        eTypeStoryBoard = 18,
        // Stands for every node type in a criteria.
        eTypeAll = 21,
    };
    // Chain-context types.
    enum : int32_t {
        eChainContextUnspecified = DlgNodeLink::eUnspecified,
        eChainContextAction = DlgNodeLink::eAction,
        eChainContextData = DlgNodeLink::eData,
    };
    // Class flags with a fixed use.
    enum : uint32_t {
        eClassFlagAction = 0x1,
        eClassFlagData = 0x4,
        eClassFlagHasChildSets = 0x20,
    };
    // mFlags.
    enum : uint32_t {
        eFlagHasNotes = 0x1,
        eFlagHasLines = 0x2,
        // mPrev holds the chain head that owns the chain.
        eFlagFirstInChain = 0x4,
    };

    explicit DlgNode(int32_t chainContextType = eChainContextUnspecified);
    // Copies the node's own fields; the child-set table is the kind's to fill.
    DlgNode(const DlgNode& other);
    DlgNode& operator=(const DlgNode&) = delete;
    ~DlgNode() override;

    // Settles the chain-context type from the class flags, then gives the
    // user property set the parents the settings assign.
    virtual void PostCreate();
    // The node's run-time instance, made from the parent context (with the
    // dialog when not the empty handle) and initialised; null for a kind
    // that has none, or when the heap refuses.
    virtual Ptr<DlgNodeInstance> CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dialog);
    virtual const Flags& GetClassFlags() const = 0;
    virtual int32_t GetType() const = 0;
    virtual DlgNodeClassInfo* GetClassInfo() const = 0;
    // Appends the kind's child sets; returns the list's new size.
    virtual int32_t GetChildSets(std::vector<DlgChildSet*>& sets) const { return int32_t(sets.size()); }
    virtual DlgChildSet* GetMainChildSet() const { return nullptr; }

    // Through any base: the kind's description and the whole node.
    MetaClassDescription* GetMetaClassDescription() const override = 0;
    void* GetConcreteObject() override { return dynamic_cast<void*>(this); }
    MetaClassDescription* GetTaskOwnerDescription() const override { return GetMetaClassDescription(); }
    void CollectPropsParents(int32_t kind, std::vector<Handle<PropertySet>>& parents) const override;

    void SetChainContextType(int32_t type);
    // Sets it while it is unspecified; otherwise whether it is that type.
    bool TrySetChainContextType(int32_t type);
    void SetName(Symbol name) { mName = name; }
    // The chain head in mPrev for the first node of a chain, else null.
    const DlgObjID& GetChainHeadID() const;

    // The child-set table, in name order.
    void AddChildSet(Symbol name, DlgChildSet* set);
    void RemoveChildSet(Symbol name);
    DlgChildSet* GetChildSetForChildClass(const MetaClassDescription* childClass) const;
    const std::vector<std::pair<Symbol, DlgChildSet*>>& GetChildSetTable() const { return mChildSets; }
    bool HasChildren() const;
    // On a miss the set name is empty and the index -1.
    DlgChild* FindChildByID(const DlgObjID& id, Symbol* setName = nullptr, int32_t* index = nullptr) const;
    DlgChild* FindChildByName(Symbol name) const;
    int32_t CollectChildIDs(std::vector<DlgObjID>& ids, bool bIncludeSelf) const;
    int32_t CollectChildSets(std::set<DlgChildSet*>& sets) const;
    bool CollectChildren(std::set<DlgChild*>& children) const;
    // The heads of the children's chains, in child-set order, then mNext.
    int32_t CollectDownstreamNodeIDs(std::vector<DlgObjID>& ids) const;
    void SetChildSetParents();
    // Forgets the node's saved state in the set.
    void ClearStateKeys(PropertySet& set) const { RemoveKeysFrom(set); }

    DlgNodeLink mPrev;
    DlgNodeLink mNext;
    Symbol mName;
    Flags mFlags;
    int32_t mChainContextTypeID = eChainContextUnspecified;

private:
    std::vector<std::pair<Symbol, DlgChildSet*>> mChildSets;
};

// Links the nodes one after another, the first headed by the chain head:
// the head's link and the first node's mPrev (flagged the chain's first)
// name each other, and each later node's mPrev the one before it. Null
// nodes are passed over.
void LinkDlgChain(DlgChainHead& head, std::span<DlgNode* const> nodes);
inline void LinkDlgChain(DlgChainHead& head, std::initializer_list<DlgNode*> nodes) {
    LinkDlgChain(head, std::span<DlgNode* const>(nodes.begin(), nodes.size()));
}

// Makes a new node of one kind, through PostCreate; null when the heap refuses.
class DlgNodeFactory {
public:
    virtual ~DlgNodeFactory() = default;
    virtual DlgNode* Create() const = 0;
};

template <class Kind>
class DlgNodeFactoryOf final : public DlgNodeFactory {
public:
    DlgNode* Create() const override {
        Kind* const node = new Kind();
        if (node)
            node->PostCreate();
        return node;
    }
};

ENGINE_CLASS_TYPE_NAME(DlgNode);

// Flags 0x8; the owner bases, mPrev, mNext, mName, mFlags,
// mChainContextTypeID; operation 74 answers 0 for anything but success.
// Made only as one of its kinds; held through the base, it is cast to its kind.
template <>
struct MetaClassBuilder<DlgNode> {
    static void Build(MetaClassDescription& description);
    static const MetaObjectOperations* GetObjectOperations();
};
