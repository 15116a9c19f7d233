#include "GameEngine/meta/EventLogger.h"

#include <atomic>

namespace {
std::atomic<EventLogBackend*> gBackend{nullptr};
}

EventLogBackend* EventLogger::SetBackend(EventLogBackend* backend) {
    return gBackend.exchange(backend, std::memory_order_acq_rel);
}

EventLogBackend* EventLogger::GetBackend() {
    return gBackend.load(std::memory_order_acquire);
}

void EventLogger::BeginEvent(const char* file, int line) {
    if (EventLogBackend* const backend = GetBackend())
        backend->BeginEvent(file, line);
}

void EventLogger::EndEvent() {
    if (EventLogBackend* const backend = GetBackend())
        backend->EndEvent();
}

void EventLogger::AddStringValue(Symbol key, Symbol value, int severity, int mergeMode) {
    if (EventLogBackend* const backend = GetBackend())
        backend->AddStringValue(key, value, severity, mergeMode);
}

void EventLogger::AddDoubleValue(Symbol key, double value, int severity, int mergeMode) {
    if (EventLogBackend* const backend = GetBackend())
        backend->AddDoubleValue(key, value, severity, mergeMode);
}

void EventLogger::AddIntValue(Symbol key, uint64_t value, int severity, int mergeMode) {
    if (EventLogBackend* const backend = GetBackend())
        backend->AddIntValue(key, value, severity, mergeMode);
}
