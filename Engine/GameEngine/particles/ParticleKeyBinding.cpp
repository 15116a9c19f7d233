/*
 * Finds the value a property set would deliver for a key and runs or removes single handlers,
 * taking ownership of each handler passed in.
 */
#include "GameEngine/particles/ParticleKeyBinding.h"

#include "GameEngine/properties/PropertySet.h"

bool GetDeliveredKeyValue(PropertySet& set, Symbol key, void** value, MetaClassDescription** type) {
    PropertySet* owner = nullptr;
    PropertySet::KeyInfo* const info = set.GetKeyInfo(key, &owner, PropertySet::eLookup_WithParents);
    // The flag is tested on the set that holds the key, which may be a parent of the one asked. On
    // false the outputs stay untouched.
    if (!info || !owner || owner->HasFlags(PropertySet::eFlag_NotPropagated))
        return false;
    *value = info->mValue.GetValueAddress();
    *type = info->mValue.GetType();
    return true;
}

void CallWithDeliveredValue(PropertySet& set, Symbol key, FunctionBase* handler) {
    if (!handler)
        return;
    void* value = nullptr;
    MetaClassDescription* type = nullptr;
    if (GetDeliveredKeyValue(set, key, &value, &type))
        handler->Call(value, type);
    // Outside the if, so the handler is also freed when the key delivers nothing.
    delete handler;
}

void RemoveKeyCallbackLike(PropertySet& set, Symbol key, FunctionBase* pattern) {
    if (!pattern)
        return;
    set.RemoveKeyCallback(key, pattern);
    delete pattern;
}
