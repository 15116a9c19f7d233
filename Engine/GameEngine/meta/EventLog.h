#pragma once

// The base of every event log: the logger hands each finished event that
// matters, and each value of severity 20 or more at once, to every
// registered log, one log at a time under the logger's lock, on the thread
// that logged. A log that keeps an event copies it in OnEvent: the record
// goes with its thread's heap when the thread's outermost event ends.
//
// The reference count only records holders (the logger's array holds one);
// reaching 0 destroys nothing and owners delete their logs themselves. A
// derived log calls Register as the last step of its constructor and
// Unregister as the first step of its destructor, so the logger never calls
// a log that is only partly built or already partly gone; the base
// destructor unregisters a log that did not.

#include <atomic>
#include <cstdint>

class EventLoggerEvent;
struct EventValue;

class EventLog {
public:
    EventLog() = default;
    virtual ~EventLog();
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    // The highest answer of the logs goes back to the caller (at least 1).
    virtual int OnEventValue(EventLoggerEvent* event, EventValue* value);
    virtual int OnEvent(EventLoggerEvent* event);

    // Adds delta and returns the previous count.
    int32_t ModifyRefCount(int32_t delta) { return mRefCount.fetch_add(delta, std::memory_order_acq_rel); }
    int32_t GetRefCount() const { return mRefCount.load(std::memory_order_acquire); }

protected:
    // False when there is no logger.
    bool Register();
    void Unregister();

private:
    std::atomic<int32_t> mRefCount{1};
};

inline void PtrModifyRefCount(EventLog* log, int32_t delta) {
    log->ModifyRefCount(delta);
}
