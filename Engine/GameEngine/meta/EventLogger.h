#pragma once

// The event-log facade. Engine code records diagnostic events through these
// static calls; the web-services layer installs the backend that stores and
// uploads them as a service (see core/Service.h). Without a backend every
// call does nothing.

#include "GameEngine/meta/Symbol.h"

#include <cstdint>

class EventLogBackend {
public:
    static constexpr const char* kServiceName = "EventLogBackend";

    // Opens an event frame for the calling thread.
    virtual void BeginEvent(const char* file, int line) = 0;
    // Closes the calling thread's event frame.
    virtual void EndEvent() = 0;
    // Add a value to the calling thread's current event frame.
    virtual void AddStringValue(Symbol key, Symbol value, int severity, int mergeMode) = 0;
    virtual void AddDoubleValue(Symbol key, double value, int severity, int mergeMode) = 0;
    virtual void AddIntValue(Symbol key, uint64_t value, int severity, int mergeMode) = 0;

protected:
    ~EventLogBackend() = default;
};

class EventLogger {
public:
    static void BeginEvent(const char* file, int line);
    static void EndEvent();
    static void AddStringValue(Symbol key, Symbol value, int severity, int mergeMode);
    static void AddDoubleValue(Symbol key, double value, int severity, int mergeMode);
    static void AddIntValue(Symbol key, uint64_t value, int severity, int mergeMode);
};
