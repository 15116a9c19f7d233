#pragma once

// A list of conditions that must all hold, owned by a choice or a wait
// node. The set owns its conditions.

#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/TypeName.h"

#include <cstdint>
#include <vector>

class DlgCondition;

class DlgConditionSet {
public:
    DlgConditionSet() = default;
    // Copies every condition as its own class.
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

// No members; operations 74 (the conditions' stream) and 31.
template <>
struct MetaClassBuilder<DlgConditionSet> {
    static void Build(MetaClassDescription& description);
    static const MetaObjectOperations* GetObjectOperations();
};
