#pragma once

// The names under which a dialog object keeps its run-time state in the
// dialog state property set: one key per state slot, made from the object's
// identifier and the slot's name, so that keys of different objects never
// meet and stay the same from run to run. The map is run-time only: never
// stored, filled again by the instances each time they are set up.

#include "GameEngine/containers/Map.h"
#include "GameEngine/dialog/legacy/DlgObjID.h"
#include "GameEngine/meta/Symbol.h"

#include <cstdint>

class PropertySet;
class String;

class DlgStatePropKeyOwner {
public:
    // State slots.
    enum : int32_t {
        eSlotCompleteCycles = 1,
        eSlotCurElemIndex = 2,
        eSlotFinished = 4,
        eSlotFinalShuffle = 5,
        eSlotElemData = 6,
        eSlotElemUsesInCycle = 7,
        eSlotVisDiedOff = 256,
    };

    virtual ~DlgStatePropKeyOwner() = default;

    // The key of the slot: the owner's identifier continued over the name.
    // The first registration of an index wins.
    void Register(const DlgObjID& owner, int32_t index, const String& name);
    // The key under the index; the empty symbol when never registered.
    Symbol GetKey(int32_t index) const;
    // Forgets the object's saved state: every key of the map leaves the set,
    // in the map's order. The map is kept.
    void RemoveKeysFrom(PropertySet& set) const;

    Map<int32_t, Symbol> mKeys;
};
