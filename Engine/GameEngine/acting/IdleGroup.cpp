/*
 * Keeps idle instances by slot number and passes stops on to them, taking whatever is removed out
 * of the map before its idles end, so that code reached from an ending idle finds the slot already
 * gone.
 */
#include "GameEngine/acting/IdleGroup.h"

#include <utility>

IdleGroup::~IdleGroup() {
    // Emptied first: an ending idle may look at the group again.
    std::map<int32_t, Ptr<IdleInstance>> instances;
    instances.swap(mIdleInstances);
    for (const auto& [slot, instance] : instances)
        instance->StopAllNow();
}

IdleInstance* IdleGroup::GetIdleInstance(int32_t slot, bool bCreate) {
    const auto found = mIdleInstances.find(slot);
    if (found != mIdleInstances.end())
        return found->second.Get();
    if (!bCreate)
        return nullptr;
    Ptr<IdleInstance>& instance = mIdleInstances[slot];
    instance = new IdleInstance(slot);
    return instance.Get();
}

void IdleGroup::StopAll(int32_t style, float time) {
    for (const auto& [slot, instance] : mIdleInstances)
        instance->Stop(style, time);
}

bool IdleGroup::RemoveIdleInstance(int32_t slot) {
    const auto found = mIdleInstances.find(slot);
    if (found == mIdleInstances.end())
        return false;
    // Moved out so that the instance outlives the erase and can still be ended below.
    const Ptr<IdleInstance> instance = std::move(found->second);
    mIdleInstances.erase(found);
    // Ended even while another holder keeps it.
    instance->StopAllNow();
    return true;
}

// Counts slots, not idles: one slot with three fading idles adds 1.
int32_t IdleGroup::GetNumActiveInstances() const {
    int32_t active = 0;
    for (const auto& [slot, instance] : mIdleInstances)
        active += instance->IsActive() ? 1 : 0;
    return active;
}
