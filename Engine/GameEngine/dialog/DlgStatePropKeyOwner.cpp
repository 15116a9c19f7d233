/*
 * Hashes an owner's identifier and a slot name into one key per slot index, then looks state up or
 * erases it through those kept keys.
 */
#include "GameEngine/dialog/DlgStatePropKeyOwner.h"

#include "GameEngine/core/String.h"
#include "GameEngine/properties/PropertySet.h"

void DlgStatePropKeyOwner::Register(const DlgObjID& owner, int32_t index, const String& name) {
    const auto [at, bInserted] = mKeys.try_emplace(index);
    // An index already present keeps its key.
    if (bInserted)
        at->second = Symbol::Concat(owner.mID, name.c_str());
}

Symbol DlgStatePropKeyOwner::GetKey(int32_t index) const {
    const auto found = mKeys.find(index);
    return found == mKeys.end() ? Symbol() : found->second;
}

void DlgStatePropKeyOwner::RemoveKeysFrom(PropertySet& set) const {
    for (const auto& [index, key] : mKeys)
        set.RemoveKey(key);
}
