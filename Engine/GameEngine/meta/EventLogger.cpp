#include "GameEngine/meta/EventLogger.h"

#include "GameEngine/core/Service.h"

void EventLogger::BeginEvent(const char* file, int line) {
    if (EventLogBackend* const backend = Service<EventLogBackend>::Get())
        backend->BeginEvent(file, line);
}

void EventLogger::EndEvent() {
    if (EventLogBackend* const backend = Service<EventLogBackend>::Get())
        backend->EndEvent();
}

void EventLogger::AddStringValue(Symbol key, Symbol value, int severity, int mergeMode) {
    if (EventLogBackend* const backend = Service<EventLogBackend>::Get())
        backend->AddStringValue(key, value, severity, mergeMode);
}

void EventLogger::AddDoubleValue(Symbol key, double value, int severity, int mergeMode) {
    if (EventLogBackend* const backend = Service<EventLogBackend>::Get())
        backend->AddDoubleValue(key, value, severity, mergeMode);
}

void EventLogger::AddIntValue(Symbol key, uint64_t value, int severity, int mergeMode) {
    if (EventLogBackend* const backend = Service<EventLogBackend>::Get())
        backend->AddIntValue(key, value, severity, mergeMode);
}
