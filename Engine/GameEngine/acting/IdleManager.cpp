/*
 * Owns the idle groups by name behind one global pointer, which Create must set before Get returns
 * anything. Groups are made and found by name, and Update drops those where nothing plays any
 * more. Every removal, whether single, swept or at shutdown, goes through RemoveIdleGroup, which
 * unregisters a group before letting go of it.
 */
#include "GameEngine/acting/IdleManager.h"

#include "GameEngine/acting/IdleSlotDefaults.h"
#include "GameEngine/core/String.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/services/EnginePreferences.h"

#include <utility>

namespace {

IdleManager* gpIdleManager = nullptr;

} // namespace

void IdleManager::Create() {
    if (!gpIdleManager)
        gpIdleManager = new IdleManager();
}

void IdleManager::Destroy() {
    // The pointer is cleared only afterwards, so code reached from an ending idle can still Get
    // the manager.
    delete gpIdleManager;
    gpIdleManager = nullptr;
}

IdleManager* IdleManager::Get() { return gpIdleManager; }

IdleManager::~IdleManager() { ClearAll(); }

IdleGroup* IdleManager::FindIdleGroup(Symbol name) const {
    const auto found = mIdleGroups.find(name);
    return found == mIdleGroups.end() ? nullptr : found->second.Get();
}

IdleGroup* IdleManager::GetIdleGroup(Symbol name, bool bCreate) {
    if (IdleGroup* const found = FindIdleGroup(name))
        return found;
    return bCreate ? CreateIdleGroup(name) : nullptr;
}

IdleGroup* IdleManager::CreateIdleGroup(Symbol name) {
    if (mIdleGroups.count(name) != 0)
        return nullptr;
    Ptr<IdleGroup> group(new IdleGroup());
    group->SetName(name);
    IdleGroup* const made = group.Get();
    mIdleGroups.emplace(name, std::move(group));
    return made;
}

bool IdleManager::RemoveIdleGroup(Symbol name) {
    const auto found = mIdleGroups.find(name);
    if (found == mIdleGroups.end())
        return false;
    // Out of the map before it goes: its instances' ends may call back here.
    const Ptr<IdleGroup> group = std::move(found->second);
    mIdleGroups.erase(found);
    return true;
}

void IdleManager::RemoveIdleGroups(const std::vector<Symbol>& names) {
    for (const Symbol name : names)
        RemoveIdleGroup(name);
}

void IdleManager::ClearAll() {
    // Names are copied first because each removal erases from the map; a name that has gone
    // meanwhile is skipped.
    std::vector<Symbol> names;
    names.reserve(mIdleGroups.size());
    for (const auto& [name, group] : mIdleGroups)
        names.push_back(name);
    RemoveIdleGroups(names);
}

// A group just made has nothing active either, so its first Play must come before the next sweep.
void IdleManager::Update() {
    std::vector<Symbol> idle;
    for (const auto& [name, group] : mIdleGroups) {
        if (group->GetNumActiveInstances() == 0)
            idle.push_back(name);
    }
    RemoveIdleGroups(idle);
}

void IdleManager::CreateProjectIdleSettings(ResourceConcreteLocation& location) {
    PropertySet defaults;
    for (int32_t slot = IdleSlotDefaults::kBackgroundSlot; slot <= IdleSlotDefaults::kLastIdleSlot; ++slot) {
        IdleSlotDefaults value;
        value.mBasePriority = kProjectSlotPriority;
        value.mSlotFriendlyName = Symbol(GetIdleSlotName(slot).c_str());
        // The same key that GetIdleSlotDefaults looks up; under another one the stored defaults
        // would not be found.
        defaults.SetKeyValue(GetIdleSlotDefaultsKey(slot), value);
    }
    LoadPropertySetFromLocation(location, String(kProjectIdleFileName), defaults, 0);
}
