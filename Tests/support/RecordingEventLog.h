#pragma once

// Event logs for tests. RecordingEventLog starts the event logger when it
// is not running (and stops it again), registers itself and keeps a copy of
// every event and urgent value it is handed. EventValues lists the values
// of a record, newest key first and in order within a key.

#include "GameEngine/meta/EventLog.h"
#include "GameEngine/meta/EventLogger.h"
#include "GameEngine/meta/EventLoggerEvent.h"

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace EventLogTest {

struct Value {
    Symbol mKey;
    EventValue mValue;
};

struct Event {
    uint32_t mEventID = 0;
    uint32_t mParentID = 0;
    int32_t mMaxSeverity = 0;
    std::vector<Value> mValues;

    // The values under the key, in order.
    std::vector<EventValue> Find(const char* key) const {
        std::vector<EventValue> found;
        for (const Value& value : mValues) {
            if (value.mKey == Symbol(key))
                found.push_back(value.mValue);
        }
        return found;
    }
};

inline std::vector<Value> EventValues(const EventLoggerEvent& event) {
    std::vector<Value> values;
    for (const EventValueGroup* group = event.GetFirstGroup(); group; group = group->mpNext) {
        for (const EventValue& value : group->GetValues())
            values.push_back({group->mKey, value});
    }
    return values;
}

inline Event CopyEvent(const EventLoggerEvent& event) {
    Event copy;
    copy.mEventID = event.mEventID;
    copy.mMaxSeverity = event.mMaxSeverity;
    copy.mParentID = event.GetParent() ? event.GetParent()->mEventID : 0;
    copy.mValues = EventValues(event);
    return copy;
}

class RecordingEventLog final : public EventLog {
public:
    RecordingEventLog() : mbStartedLogger(!EventLogger::Exists()) {
        EventLogger::Initialize();
        Register();
    }
    ~RecordingEventLog() override {
        Unregister();
        if (mbStartedLogger)
            EventLogger::Shutdown();
    }

    int OnEvent(EventLoggerEvent* event) override {
        const std::lock_guard<std::mutex> lock(mLock);
        mEvents.push_back(CopyEvent(*event));
        return mAnswer;
    }
    int OnEventValue(EventLoggerEvent* event, EventValue* value) override {
        const std::lock_guard<std::mutex> lock(mLock);
        Event urgent = CopyEvent(*event);
        urgent.mValues.clear();
        for (const EventValueGroup* group = event->GetFirstGroup(); group; group = group->mpNext) {
            for (const EventValue& held : group->GetValues()) {
                if (&held == value)
                    urgent.mValues.push_back({group->mKey, held});
            }
        }
        mUrgent.push_back(std::move(urgent));
        return mAnswer;
    }

    std::vector<Event> Events() const {
        const std::lock_guard<std::mutex> lock(mLock);
        return mEvents;
    }
    std::vector<Event> UrgentValues() const {
        const std::lock_guard<std::mutex> lock(mLock);
        return mUrgent;
    }
    void Clear() {
        const std::lock_guard<std::mutex> lock(mLock);
        mEvents.clear();
        mUrgent.clear();
    }
    // What OnEvent and OnEventValue answer.
    void SetAnswer(int answer) { mAnswer = answer; }

private:
    const bool mbStartedLogger;
    mutable std::mutex mLock;
    std::vector<Event> mEvents;
    std::vector<Event> mUrgent;
    int mAnswer = 1;
};

} // namespace EventLogTest
