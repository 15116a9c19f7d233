/*
 * Decides by key lookup alone whether an event or a value is kept; the excluded set is consulted
 * first, so a key in both sets is refused.
 */
#include "GameEngine/net/EventLogFilter.h"

#include "GameEngine/meta/EventLoggerEvent.h"

bool EventLogFilter::PassesKey(Symbol key) const {
    if (mExcludedKeys.find(key) != mExcludedKeys.end())
        return false;
    return mIncludedKeys.empty() || mIncludedKeys.find(key) != mIncludedKeys.end();
}

bool EventLogFilter::PassesEvent(const EventLoggerEvent& event) const {
    for (const EventValueGroup* group = event.GetFirstGroup(); group; group = group->mpNext) {
        if (PassesKey(group->mKey))
            return true;
    }
    return false;
}
