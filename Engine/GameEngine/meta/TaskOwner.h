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
    // The description and address of the whole object.
    virtual MetaClassDescription* GetTaskOwnerDescription() const;
    virtual void* GetConcreteObject() { return this; }

    uint32_t mTaskID = 0;
};

ENGINE_CLASS_TYPE_NAME(TaskOwner);

// "mTaskID" (member flag 0x20); operations 4 and 74; the object operations
// cast to the whole object through the virtual pair above.
template <>
struct MetaClassBuilder<TaskOwner> {
    static const MetaObjectOperations* GetObjectOperations();
    static void Build(MetaClassDescription& description);
};
