#pragma once

// A new object of a described type held by the handle registry under a cache
// name and marked loaded, as a loaded resource of that name would be. The
// registry deletes it through its type.

#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"

template <class T>
Handle<T> HoldLoadedObject(const char* name) {
    auto* const object = static_cast<T*>(GetMetaClassDescription<T>()->New());
    Handle<T> handle;
    HandleObjectInfoRegistry::Get()->SetObject(handle, ResourceAddress(eResourceAddress_QbCache, Symbol(name)),
                                               object, GetMetaClassDescription<T>());
    handle.GetHandleObjectInfo()->SetFlags(eHandleFlag_Loaded);
    return handle;
}
