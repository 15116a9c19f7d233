#pragma once

// Identifiers unique within a container that survive saving and loading.
// Containers derive from UID::Generator, which hands out increasing 32-bit
// numbers; items derive from UID::Owner, which holds one. Both are described
// types whose counters are saved with their owners. No locking: generators
// belong to objects used on the main thread.

#include "GameEngine/meta/MetaClassDescription.h"

#include <cstdint>

namespace UID {

constexpr int32_t InvalidID = -1;
// A generator whose next identifier has reached this (or is below 1, which
// only damaged data gives) starts again at 1.
constexpr int32_t kWrapLimit = 0x7FFFFFFF;

class Generator {
public:
    Generator() = default;
    virtual ~Generator();
    // The description and address of the whole object; a class deriving from
    // both bases answers once for both.
    virtual MetaClassDescription* GetMetaClassDescription() const;
    virtual void* GetConcreteObject() { return this; }

    // The identifier the next request gets; taken (and the counter moved on)
    // when advance is true. Freed identifiers are never handed out again
    // until the counter wraps.
    int32_t NextID(bool advance);
    void Reset() { miNextUniqueID = 1; }
    bool IsValidID(int32_t id) const { return id > 0 && id < miNextUniqueID; }

    int32_t miNextUniqueID = 1;
};

class Owner {
public:
    Owner() = default;
    virtual ~Owner();
    virtual MetaClassDescription* GetMetaClassDescription() const;
    virtual void* GetConcreteObject() { return this; }

    void CreateWithGenerator(Generator& generator) { miUniqueID = generator.NextID(true); }

    int32_t miUniqueID = InvalidID;
};

} // namespace UID

ENGINE_TYPE_NAME(UID::Generator, "class UID::Generator");
ENGINE_TYPE_NAME(UID::Owner, "class UID::Owner");

// "miNextUniqueID"; the object operations cast to the whole object through
// the virtual pair above.
template <>
struct MetaClassBuilder<UID::Generator> {
    static const MetaObjectOperations* GetObjectOperations();
    static void Build(MetaClassDescription& description);
};

// "miUniqueID" (member flag 0x20); object operations as the generator's.
template <>
struct MetaClassBuilder<UID::Owner> {
    static const MetaObjectOperations* GetObjectOperations();
    static void Build(MetaClassDescription& description);
};
