#pragma once

// Children of dialog nodes and the sets that hold them, at their least: a
// child (a conditional case, a sequence or parallel element) owns an
// identifier and a name; a child set owns its children in order and holds
// children of one class only. Links to the chains the children head, and
// their stored form, come with the dialog trees.
//
// Children live on the engine heap (DlgObjIDOwner's new); a set deletes its
// children when it is destroyed or cleared.

#include "GameEngine/dialog/DlgObjID.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/meta/TypeName.h"

#include <cstdint>
#include <vector>

class MetaClassDescription;

class DlgChild : public DlgObjIDOwner {
public:
    // Child class type numbers.
    enum : int32_t {
        eTypeSequenceElement = 103,
        eTypeConditionalCase = 104,
        eTypeParallelElement = 106,
    };

    DlgChild() = default;
    DlgChild(const DlgChild&) = default;
    DlgChild& operator=(const DlgChild&) = delete;
    virtual ~DlgChild() = default;

    virtual int32_t GetType() const = 0;
    // The description of the child's own class.
    virtual MetaClassDescription* GetMetaClassDescription() const = 0;
    void* GetConcreteObject() { return dynamic_cast<void*>(this); }
    // A copy of the child as its own class; null when the heap refuses.
    virtual DlgChild* Clone() const = 0;

    Symbol mName;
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
    void* GetConcreteObject() { return dynamic_cast<void*>(this); }

    // Takes the child over when it is of the set's child class; false (and
    // the caller keeps it) otherwise.
    bool AddChild(DlgChild* child);
    int32_t GetNumChildren() const { return int32_t(mChildren.size()); }
    DlgChild* GetChild(int32_t index) const;
    // Deletes every child.
    void Clear();

private:
    std::vector<DlgChild*> mChildren;
};

ENGINE_CLASS_TYPE_NAME(DlgChild);
ENGINE_CLASS_TYPE_NAME(DlgChildSet);
