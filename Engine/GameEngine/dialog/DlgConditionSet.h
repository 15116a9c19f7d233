#pragma once

// A list of conditions that must all hold, owned by a choice or a wait
// node. The set owns its conditions and deletes them when it is cleared or
// destroyed. It is stored as a count, then per condition its kind's type
// Symbol and the condition as its kind; a read refuses a type that is not a
// condition kind and keeps only conditions read whole.

#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/TypeName.h"

#include <cstdint>
#include <vector>

class DlgCondition;

class DlgConditionSet {
public:
    DlgConditionSet() = default;
    // Copies every condition as its own class, each followed by no weak
    // reference yet. A condition the heap cannot hold is left out.
    DlgConditionSet(const DlgConditionSet& other);
    DlgConditionSet& operator=(const DlgConditionSet&) = delete;
    virtual ~DlgConditionSet();

    // The description of the object the set is part of, and that object.
    virtual MetaClassDescription* GetMetaClassDescription() const;
    virtual void* GetConcreteObject() { return this; }

    // Takes the condition over; false for null.
    bool AddCondition(DlgCondition* condition);
    int32_t GetNumConditions() const { return int32_t(mConditions.size()); }
    DlgCondition* GetCondition(int32_t index) const;
    // Deletes every condition.
    void Clear();

private:
    friend struct DlgConditionSetStream;
    std::vector<DlgCondition*> mConditions;
};

ENGINE_CLASS_TYPE_NAME(DlgConditionSet);

// No members; operations 74 (the conditions' stream) and 31 (renewal of
// every condition's identifier, as its kind).
template <>
struct MetaClassBuilder<DlgConditionSet> {
    static void Build(MetaClassDescription& description);
    static const MetaObjectOperations* GetObjectOperations();
};
