#pragma once

// Which events an event-log store accepts and which of their values it
// keeps. A key passes when it is not excluded and the included set is empty
// or holds it; an event passes when one of its groups has a passing key, so
// an event without groups never passes. Nothing fills the excluded set yet.

#include "GameEngine/containers/Set.h"
#include "GameEngine/meta/Symbol.h"

class EventLoggerEvent;

class EventLogFilter {
public:
    bool PassesKey(Symbol key) const;
    bool PassesEvent(const EventLoggerEvent& event) const;
    void AddIncludedKey(Symbol key) { mIncludedKeys.insert(key); }

    Set<Symbol> mIncludedKeys;
    Set<Symbol> mExcludedKeys;
};
