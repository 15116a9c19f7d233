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

#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/meta/EventValue.h"
#include "GameEngine/meta/Symbol.h"

#include <atomic>
#include <cstdint>

class EventLog;
class EventLoggerEvent;
class String;
template <class T>
class Ptr;

// Where the calling thread's number appends go inline: the key group of its
// innermost open event last appended to, with the event's heap and a
// severity limit. Kept by EventLogger.cpp, which clears it (a null group)
// for every case the inline append does not handle; it is valid only while
// gEventLoggerGeneration is the one it was taken in. A group is set only
// after a value was appended to it, so it is never empty.
//
// When the group's last run ends at the heap's bump pointer, the inline
// append writes values on in place, up to the heap page's end, moving only
// mpWrite; the run's and group's counts and the heap's offset take them
// when EventLogger.cpp writes the cursor back, which every logger call but
// the inline append does first.
//
// An event just opened has no group: the cursor keeps the last key and
// points past the room for a group and a run at the bump pointer, so the
// event's first values of that key go inline too; the group and its run are
// made there when the cursor is written back (and never, when the event
// ends unseen first).
struct EventAppendCursor {
    EventValue* mpWrite = nullptr;   // the next value's place
    EventValue* mpWritten = nullptr; // the run's end as its count has it
    EventValue* mpEnd = nullptr;     // no inline append reaches past it
    uint64_t mKeyCRC = 0;            // the group's key
    // 128 plus the event's highest severity as last seen (below the urgent
    // severity): values up to it raise nothing. The event's own only rises,
    // so a limit gone out of date sends appends the long way, no further.
    // With a pending group it is 128: values up to severity 0 go inline, and
    // the event takes their highest when the group is made.
    uint32_t mSeverityLimit = 0;
    uint32_t mGeneration = 0;
    EventValueGroup* mpGroup = nullptr;
    // Where the group for mKeyCRC goes, null when none is pending.
    EventValueGroup* mpPendingGroup = nullptr;
    LinearHeap* mpHeap = nullptr;
    EventLoggerEvent* mpEvent = nullptr;   // null: the next append goes the long way
    // The thread state the cursor was aimed from and its serial, to tell
    // after the generation moved whether values written in place are still
    // the thread's to write back.
    void* mpState = nullptr;
    uint64_t mStateSerial = 0;
};
inline thread_local constinit EventAppendCursor tEventAppendCursor;
// Moves on when a thread's logger state is destroyed (possibly from another
// thread) and when the logger shuts down.
inline constinit std::atomic<uint32_t> gEventLoggerGeneration{0};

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

private:
    // The number calls: appended to the cursor's group inline, the long way
    // in every other case.
    static int AddNumber(Symbol key, uint8_t type, int severity, uint64_t payload, int mode);
    static int AddNumberTheLongWay(Symbol key, uint8_t type, int severity, uint64_t payload, int mode);
    // An append (mode 0) with the cursor up to date, to a key it is not on.
    static int AddNumberToAnotherKey(Symbol key, uint8_t type, int severity, uint64_t payload);
};

// A plain append (mode 0, at most the cursor's severity limit) to the key
// last appended to, with room left in place. Nothing changes before the
// long way is taken. Everything is read before the first store (the
// record's byte stores may alias anything), and each field is written once.
[[gnu::always_inline]] inline int EventLogger::AddNumber(Symbol key, uint8_t type, int severity, uint64_t payload,
                                                         int mode) {
    EventAppendCursor& cursor = tEventAppendCursor;
    if (mode != EventValue::eMerge_Append ||
        cursor.mGeneration != gEventLoggerGeneration.load(std::memory_order_acquire))
        return AddNumberTheLongWay(key, type, severity, payload, mode);
    if (cursor.mKeyCRC != key.GetCRC())
        return AddNumberToAnotherKey(key, type, severity, payload);
    EventValue* const value = cursor.mpWrite;
    if (uint32_t(severity) + 128u > cursor.mSeverityLimit || value == cursor.mpEnd)
        return AddNumberTheLongWay(key, type, severity, payload, mode);
    cursor.mpWrite = value + 1;
    EventValueGroup::MakeValue(value, type, int8_t(severity), payload);
    return 1;
}

inline int EventLogger::AddDoubleValue(Symbol key, double value, int severity, int mode) {
    return AddNumber(key, EventValue::eType_Double, severity, std::bit_cast<uint64_t>(value), mode);
}

inline int EventLogger::AddIntValue(Symbol key, int64_t value, int severity, int mode) {
    return AddNumber(key, EventValue::eType_Int64, severity, uint64_t(value), mode);
}

inline int EventLogger::AddIntValue(Symbol key, int32_t value, int severity, int mode) {
    return AddIntValue(key, int64_t(value), severity, mode);
}

inline int EventLogger::AddIntValue(Symbol key, uint64_t value, int severity, int mode) {
    return AddIntValue(key, int64_t(value), severity, mode);
}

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
