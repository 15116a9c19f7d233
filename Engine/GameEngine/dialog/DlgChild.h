#pragma once

// Children of dialog nodes and the sets that hold them. A child (a choice, a
// conditional case, a sequence or parallel element, a folder child) is a
// chain head: its link points at the first node of the chain that runs when
// the child is taken. A child set owns its children, in order, and holds
// children of one class only.
//
// Children live on the engine heap (DlgObjIDOwner's new); a set deletes its
// children when it is destroyed or cleared. Copying a set copies every child
// as its own class, so two sets never share a child.

#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/dialog/legacy/DlgObjID.h"
#include "GameEngine/dialog/DlgObjectProps.h"
#include "GameEngine/dialog/DlgStatePropKeyOwner.h"
#include "GameEngine/dialog/DlgVisibilityConditions.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/meta/TypeName.h"

#include <cstdint>
#include <set>
#include <vector>

class Dlg;
class DlgChild;
class DlgChildInstance;
class DlgContext;
class DlgNode;
template <class T>
class Handle;
class MetaClassDescription;
class PropertySet;
class String;

// The registry's record of a child class.
struct DlgChildClassInfo {
    DlgChild* mpPrototype = nullptr;
    Symbol mName;
    int32_t mType = 0;
    // The kind of node whose child sets hold the class.
    int32_t mParentNodeType = 0;
};

class DlgChild : public DlgChainHead,
                 public DlgObjectPropsOwner,
                 public DlgVisibilityConditionsOwner,
                 public DlgStatePropKeyOwner {
public:
    // Child class type numbers.
    enum : int32_t {
        eTypeChoice = 100,
        eTypeChoicesChildPre = 101,
        eTypeChoicesChildPost = 102,
        eTypeSequenceElement = 103,
        eTypeConditionalCase = 104,
        eTypeFolderChild = 105,
        eTypeParallelElement = 106,
    };

    DlgChild() : DlgChainHead(false) {}
    DlgChild(const DlgChild&) = default;
    DlgChild& operator=(const DlgChild&) = delete;
    ~DlgChild() override = default;

    // The description of the child's own class, and the whole child.
    MetaClassDescription* GetMetaClassDescription() const override = 0;
    void* GetConcreteObject() override { return dynamic_cast<void*>(this); }

    // With bNewID the child's identifier becomes the empty one; then its
    // user property set takes the parents the settings give it.
    virtual void PostCreate(bool bNewID);
    virtual int32_t GetType() const = 0;
    virtual DlgChildClassInfo* GetClassInfo() const = 0;
    // The child's run-time instance, made from the parent context and
    // registered for its visibility state: a plain child instance unless
    // the class makes its own; null when the heap refuses.
    virtual Ptr<DlgChildInstance> CreateInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dialog,
                                                 const WeakPtr<DlgNode>& ownerNode);
    virtual const String& GetLabelPrefix() const = 0;
    // A copy of the child as its own class; null when the heap refuses.
    virtual DlgChild* Clone() const = 0;

    void CollectPropsParents(int32_t kind, std::vector<Handle<PropertySet>>& parents) const override;
    // Forgets the child's saved state in the set.
    void ClearStateKeys(PropertySet& set) const { RemoveKeysFrom(set); }

    Symbol mName;
    // The node that owns the child.
    DlgNodeLink mParent;
};

class DlgChildSet {
public:
    DlgChildSet() = default;
    // Copies every child as its own class, in order. A child the heap cannot
    // hold is left out, so the copy then holds fewer children.
    DlgChildSet(const DlgChildSet& other);
    DlgChildSet& operator=(const DlgChildSet&) = delete;
    virtual ~DlgChildSet();

    // The class of the children the set holds.
    virtual MetaClassDescription* GetChildClassDescription() const = 0;
    virtual MetaClassDescription* GetMetaClassDescription() const = 0;
    virtual void* GetConcreteObject() { return dynamic_cast<void*>(this); }

    // Takes the child over when it is of the set's child class; false (and
    // the caller keeps it) otherwise.
    bool AddChild(DlgChild* child);
    int32_t GetNumChildren() const { return int32_t(mChildren.size()); }
    DlgChild* GetChild(int32_t index) const;
    // Null when no child has it; the index is -1 then.
    DlgChild* FindChildByID(const DlgObjID& id, int32_t* index = nullptr) const;
    // The first child whose link points at the node.
    DlgChild* FindChildByHeadNodeID(const DlgObjID& nodeID) const;
    int32_t CollectChildIDs(std::vector<DlgObjID>& ids) const;
    int32_t CollectChildIDs(std::set<DlgObjID, DlgObjIDLess>& ids) const;
    // Deletes every child.
    void Clear();

    const std::vector<DlgChild*>& GetChildren() const { return mChildren; }

    // The node that owns the set.
    DlgNodeLink mParent;

private:
    friend struct DlgChildSetStream;
    std::vector<DlgChild*> mChildren;
};

ENGINE_CLASS_TYPE_NAME(DlgChild);
ENGINE_CLASS_TYPE_NAME(DlgChildSet);

// Flags 0x8; the chain head, mName, the visibility and property owners,
// mParent; operation 36 gives the child's identifier. Made only as one of its
// classes; held through the base, a child is cast to its class.
template <>
struct MetaClassBuilder<DlgChild> {
    static void Build(MetaClassDescription& description);
    static const MetaObjectOperations* GetObjectOperations();
};

// Member mParent; the set's own stream stores its children (a count, then
// per child its class Symbol and the child), and operations 75, 15, 28 and
// 31 reach every child through its own class.
template <>
struct MetaClassBuilder<DlgChildSet> {
    static void Build(MetaClassDescription& description);
    static const MetaObjectOperations* GetObjectOperations();
};
