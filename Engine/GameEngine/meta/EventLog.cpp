/*
 * Gives a log that overrides nothing the lowest answer, 1, and moves its reference to the logger's
 * array on registration.
 */
#include "GameEngine/meta/EventLog.h"

#include "GameEngine/core/Ptr.h"
#include "GameEngine/meta/EventLogger.h"

EventLog::~EventLog() {
    // Finds nothing to remove if the derived destructor already unregistered.
    Unregister();
}

int EventLog::OnEventValue(EventLoggerEvent*, EventValue*) {
    return 1;
}

int EventLog::OnEvent(EventLoggerEvent*) {
    return 1;
}

bool EventLog::Register() {
    // The array takes its own reference; the constructor's goes.
    const bool bRegistered = EventLogger::RegisterLog(Ptr<EventLog>(this));
    // On success the count goes from 1 to 2 and back; without a logger it stays 1.
    if (bRegistered)
        ModifyRefCount(-1);
    return bRegistered;
}

void EventLog::Unregister() {
    EventLogger::UnregisterLog(this);
}
