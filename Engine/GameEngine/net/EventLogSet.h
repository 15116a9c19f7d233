#pragma once

// The in-memory event log: copies of the last kRecentFrameCount events the
// logger handed over, readable for diagnostics and tests. Initialize makes
// it and registers it with the event logger (which must exist by then);
// Shutdown unregisters and deletes it. Events come from any thread, under
// the logger's lock; reads take the set's own lock.

#include "GameEngine/meta/EventLog.h"
#include "GameEngine/meta/Symbol.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct EventLogValue {
    enum Kind : int32_t { eString = 0, eDouble = 1, eInt = 2 };

    Symbol mKey;
    Kind mKind = eInt;
    Symbol mString;
    double mDouble = 0.0;
    int64_t mInt = 0;
    int32_t mSeverity = 0;
};

// One event as kept: its id, its parent's id (0 for none or not numbered)
// and its values, newest key first and in order within a key.
struct EventLogFrame {
    uint32_t mEventID = 0;
    uint32_t mParentID = 0;
    int32_t mMaxSeverity = 0;
    std::vector<EventLogValue> mValues;
};

class EventLogSet final : public EventLog {
public:
    static constexpr uint32_t kRecentFrameCount = 256;

    static void Initialize();
    static void Shutdown();
    // Null before Initialize and after Shutdown.
    static EventLogSet* Get();

    // Oldest first.
    std::vector<EventLogFrame> GetRecentFrames() const;
    void Clear();

    // An ended event, copied whole.
    int OnEvent(EventLoggerEvent* event) override;
    // An urgent value, kept at once as a frame of its own.
    int OnEventValue(EventLoggerEvent* event, EventValue* value) override;

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

private:
    struct Recent;

    EventLogSet();
    ~EventLogSet() override;

    Recent* mpRecent;
};
