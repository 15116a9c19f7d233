#pragma once

// One animation or chore that an acting palette may play, with the acting
// values it overrides; its values inherit from the owning palette's.

#include "GameEngine/acting/ActingOverridablePropOwner.h"
#include "GameEngine/chores/AnimOrChore.h"

#include <cstdint>

class ActingResource : public ActingOverridablePropOwner {
public:
    // mUsageFlags: chosen in the current cycle of random choice.
    static constexpr uint32_t kUsedInCycle = 0x1;

    ActingResource() = default;
    explicit ActingResource(const Handle<PropertySet>& paletteValues) : ActingOverridablePropOwner(paletteValues) {}
    ActingResource(const ActingResource& other) = default;
    ActingResource& operator=(const ActingResource&) = delete;
    ~ActingResource() override = default;

    MetaClassDescription* GetMetaClassDescription() const override;
    void* GetConcreteObject() override { return this; }

    AnimOrChore mResource;
    uint32_t mUsageFlags = 0;   // not stored
};

ENGINE_CLASS_TYPE_NAME(ActingResource);

// "Baseclass_ActingOverridablePropOwner", "mResource".
template <>
struct MetaClassBuilder<ActingResource> {
    static const MetaObjectOperations* GetObjectOperations();
    static void Build(MetaClassDescription& description);
};
