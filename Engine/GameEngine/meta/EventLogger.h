#pragma once

// The event logger. A code path on any thread opens an event, adds named,
// typed values to it and closes it; events opened meanwhile on the same
// thread become its children. Each thread keeps its stack of open events
// and their values in its own 512 KiB-page linear heap, so logging takes no
// lock; the heap is reset when the thread's outermost event ends.
//
// An event reaches the registered logs (see EventLog.h) when it ends with a
// value above severity 0; it and its not yet numbered ancestors then get
// ids (ancestors first) and the value "EventFrame", the frame counter. A
// value of severity 20 or more reaches the logs at once. The logs are
// called one at a time under the logger's lock, on the logging thread;
// logging from inside a log, or while the thread is suspended, is ignored.
//
// Severity: 0 describes an event without making it worth keeping, 10 is
// ordinary, 20 reports a failure. Merge modes (the last argument of the
// add calls): 0 appends (a text once per key), 1 replaces, 2 adds, 3 keeps
// the maximum; modes 1 to 3 act on the key's first value.
//
// Without a logger (before Initialize, after Shutdown) every call does
// nothing and the calls that answer give 1.

#include "GameEngine/meta/Symbol.h"

#include <cstdint>

class EventLog;
class EventLoggerEvent;
class String;
struct EventValue;
template <class T>
class Ptr;

class EventLogger {
public:
    static constexpr int32_t kUrgentSeverity = 20;
    static constexpr int32_t kNoEventSeverity = -10;
    static constexpr uint32_t kThreadHeapPageSize = 0x80000;

    // Does nothing when the logger exists.
    static void Initialize();
    // Releases every registered log and the logger.
    static void Shutdown();
    static bool Exists();

    // The file and line name the call site; neither is kept.
    static void BeginEvent(const char* file, int line);
    // The highest answer of the logs' OnEvent, at least 1.
    static int EndEvent();

    // The highest answer of the logs' OnEventValue, at least 1.
    static int AddValue(Symbol key, const EventValue& value, int mode);
    // Texts are hashed to their Symbol; a null text is the empty one.
    static int AddStringValue(Symbol key, Symbol value, int severity, int mode);
    static int AddStringValue(Symbol key, const char* value, int severity, int mode);
    static int AddStringValue(Symbol key, const String& value, int severity, int mode);
    static int AddDoubleValue(Symbol key, double value, int severity, int mode);
    static int AddIntValue(Symbol key, int64_t value, int severity, int mode);
    static int AddIntValue(Symbol key, int32_t value, int severity, int mode);
    // The bits of the value as a signed 64-bit integer (hashes, ids).
    static int AddIntValue(Symbol key, uint64_t value, int severity, int mode);
    // Under "Agent", "Resource" and "Controller", mode 0.
    static int AddAgentValue(Symbol value, int severity);
    static int AddResourceValue(Symbol value, int severity);
    static int AddControllerValue(Symbol value, int severity);

    // Nest; while suspended the thread's logging calls do nothing.
    static void Suspend();
    static void Resume();
    static bool IsSuspended();

    // The calling thread's innermost open event, or null.
    static EventLoggerEvent* GetCurrentEvent();
    static bool HasCurrentEvent();
    // The current event's highest severity, kNoEventSeverity without one.
    static int32_t GetCurrentMaxSeverity();

    // Used by EventLog. False when there is no logger.
    static bool RegisterLog(const Ptr<EventLog>& log);
    static void UnregisterLog(EventLog* log);

    // Numbers the event's ancestors, outermost first, then the event; an
    // event keeps an id it has.
    static void AssignEventIDs(EventLoggerEvent* event);
};

// Values for the event current at construction are dropped until the
// scope ends. End the scope before the event ends; a scope outliving its
// event leaves it alone.
class EventValueBlock {
public:
    EventValueBlock();
    ~EventValueBlock();
    EventValueBlock(const EventValueBlock&) = delete;
    EventValueBlock& operator=(const EventValueBlock&) = delete;

private:
    EventLoggerEvent* mpEvent;
};
