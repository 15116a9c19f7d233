#pragma once

// The weights of named resource groups that an acting value carries.

#include "GameEngine/containers/Map.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaClassDescription.h"

class ResourceGroups {
public:
    Map<String, float> mGroups;
};

ENGINE_CLASS_TYPE_NAME(ResourceGroups);

// A value type: "mGroups"; operation 4 answers success and does nothing.
template <>
struct MetaClassBuilder<ResourceGroups> {
    static void Build(MetaClassDescription& description);
};
