#pragma once

// The set of event logs. For now it holds one log kept in memory: the last
// kRecentFrameCount event frames, readable for diagnostics and tests. No
// stores or uploads yet. Initialize installs it as the event logger's
// backend, Shutdown removes it. Any thread may log; Shutdown runs once the
// threads that log have stopped.

#include "GameEngine/core/String.h"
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
    uint64_t mInt = 0;
    int32_t mSeverity = 0;
    int32_t mMergeMode = 0;
};

struct EventLogFrame {
    String mFile;
    int32_t mLine = 0;
    std::vector<EventLogValue> mValues;
};

class EventLogSet {
public:
    static constexpr uint32_t kRecentFrameCount = 256;
    // Values of this severity and above are logged at once, as a frame of
    // their own, instead of waiting for the end of their frame.
    static constexpr int32_t kUrgentSeverity = 20;

    static void Initialize();
    static void Shutdown();
    // Null before Initialize and after Shutdown.
    static EventLogSet* Get();

    // Oldest first.
    std::vector<EventLogFrame> GetRecentFrames() const;
    void Clear();

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

private:
    class Backend;

    EventLogSet();
    ~EventLogSet();
    EventLogSet(const EventLogSet&) = delete;
    EventLogSet& operator=(const EventLogSet&) = delete;

    Backend* mpBackend;
};
