/*
 * Returns the property set of a given name from the object cache, or registers a new empty one
 * that carries the runtime flag.
 */
#include "GameEngine/scene/RuntimeProperties.h"

#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/properties/PropertySet.h"

Handle<PropertySet> GetOrCreatePropertySet(Symbol name) {
    ObjectCacheManager* const cache = ObjectCacheManager::Get();
    if (!cache || name.IsEmpty())
        return Handle<PropertySet>();

    Handle<PropertySet> found = cache->FindHandle(ResourceAddress::ConstructFromSymbol(name));
    // A set that is already loaded is returned as it stands, whether or not it carries the runtime
    // flag.
    if (found.IsLoaded() && found.GetHandleObjectInfo()->GetObject() &&
        found.GetTypeDescription() == GetMetaClassDescription<PropertySet>())
        return found;

    PropertySet* const set = new PropertySet();
    if (!set)
        return Handle<PropertySet>();
    // Flagged before it is registered, so code that picks out runtime sets by this flag never
    // meets the new set without it.
    set->SetFlags(kRuntimePropertySetFlag);
    Handle<PropertySet> handle = cache->RegisterRuntimeObject(name, set, GetMetaClassDescription<PropertySet>());
    const HandleObjectInfo* const info = handle.GetHandleObjectInfo();
    if (!info || info->GetObject() != set) {
        // The record took another object (or none): ours is not needed.
        delete set;
        if (!info || !info->GetObject())
            return Handle<PropertySet>();
    }
    return handle;
}
