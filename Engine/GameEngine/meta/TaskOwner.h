#pragma once

// The base that gives an authored object a production-task identifier.

#include "GameEngine/meta/MetaClassDescription.h"

#include <cstdint>

class TaskOwner {
public:
    TaskOwner() = default;
    TaskOwner(const TaskOwner&) = default;
    TaskOwner& operator=(const TaskOwner&) = default;
    virtual ~TaskOwner();

    // No task owner answers true.
    virtual bool IsTaskQuery() const { return false; }
    virtual MetaClassDescription* GetTaskOwnerDescription() const;
    virtual TaskOwner* GetTaskOwner() { return this; }

    uint32_t mTaskID = 0;
};

ENGINE_CLASS_TYPE_NAME(TaskOwner);

template <>
struct MetaClassBuilder<TaskOwner> {
    static void Build(MetaClassDescription& description);
};
