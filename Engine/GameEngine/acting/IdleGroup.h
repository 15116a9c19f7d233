#pragma once

// The idle slots of one agent or dialog line, by slot number, each with
// its instance made on first request; the idle manager keeps the groups by
// name. Counted (Ptr); its instances end with it. Main thread only.

#include "GameEngine/acting/IdleInstance.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/meta/Symbol.h"

#include <cstdint>
#include <map>

class IdleGroup {
public:
    IdleGroup() = default;
    // Ends every instance's idles, even of instances another holder keeps.
    ~IdleGroup();
    IdleGroup(const IdleGroup&) = delete;
    IdleGroup& operator=(const IdleGroup&) = delete;

    void SetName(Symbol name) { mName = name; }
    Symbol GetName() const { return mName; }

    // The slot's instance; made when missing and asked to create, else null.
    IdleInstance* GetIdleInstance(int32_t slot, bool bCreate);
    // Stops every slot with the style and time (IdleInstance::Stop).
    void StopAll(int32_t style, float time);
    // Ends the slot's idles at once and forgets the slot; false when it had
    // no instance.
    bool RemoveIdleInstance(int32_t slot);
    // The instances with something playing.
    int32_t GetNumActiveInstances() const;

    friend void PtrModifyRefCount(IdleGroup* group, int32_t delta) {
        AdjustRefCountDestroyAtZero(group, group->mRefCount, delta);
    }

private:
    RefCount mRefCount;
    Symbol mName;
    std::map<int32_t, Ptr<IdleInstance>> mIdleInstances;
};
