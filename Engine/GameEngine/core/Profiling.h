#pragma once

// Profiling: named call-tree counters and stopwatches that can sum their
// intervals per category in a process-wide registry.
//
// Recording child calls is off unless switched on; when off a record costs
// one relaxed load and a branch.

#include "GameEngine/core/String.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <vector>

class PerfCounter {
public:
    struct ChildCallInfo {
        ChildCallInfo();

        int64_t mStamp = 0;     // performance-counter value when made
        uint32_t mCalls = 0;
        uint32_t mTicks = 0;
    };

    explicit PerfCounter(const char* name);
    ~PerfCounter();
    PerfCounter(const PerfCounter&) = delete;
    PerfCounter& operator=(const PerfCounter&) = delete;

    const String& GetName() const { return mName; }
    uint32_t GetCalls() const { return mCalls; }
    const std::map<PerfCounter*, ChildCallInfo>& GetChildren() const { return mChildren; }

    // Counts one call of child from this counter, with its duration in
    // performance-counter ticks; nothing while recording is off.
    void RecordChildCall(PerfCounter& child, uint32_t ticks) {
        if (sRecording.load(std::memory_order_relaxed))
            RecordChildCallSlow(child, ticks);
    }
    static void SetRecording(bool on) { sRecording.store(on, std::memory_order_relaxed); }

    // Walks the tree depth-first, children in key order. Writes no text. A
    // counter already on the path is not entered again, so a cycle ends.
    // Returns the entries visited.
    uint32_t Dump(double ownSeconds) const;

    // The process-wide list, oldest first.
    static uint32_t GetCount();
    static PerfCounter* Find(const char* name);
    // The root "top", made on first use.
    static PerfCounter& Top();

private:
    void RecordChildCallSlow(PerfCounter& child, uint32_t ticks);
    uint32_t DumpFrom(std::vector<const PerfCounter*>& path) const;

    PerfCounter* mpPrev = nullptr;
    PerfCounter* mpNext = nullptr;
    String mName;
    uint32_t mCalls = 0;
    uint32_t mTicks = 0;
    std::map<PerfCounter*, ChildCallInfo> mChildren;

    static std::atomic<bool> sRecording;
};

class ProfileStopwatch {
public:
    ProfileStopwatch(const char* name, const char* category, bool record);
    ~ProfileStopwatch();
    ProfileStopwatch(const ProfileStopwatch&) = delete;
    ProfileStopwatch& operator=(const ProfileStopwatch&) = delete;

    void Start();
    // Ends the interval; when recording, adds it to the registry. Nothing
    // when not running.
    void Stop();
    bool IsRunning() const { return mRunning; }
    // Up to now while running, else the last completed interval (seconds).
    double GetElapsed() const;
    double GetElapsedSinceStart() const;
    // name " -  Elapsed: " seconds "\n".
    void Print(String& out) const;

private:
    bool mRunning = false;
    bool mRecord = false;
    String mName;
    String mCategory;
    double mElapsed = 0.0;
    uint32_t mStartMilliseconds = 0;
};

class ProfileRegistry {
public:
    static ProfileRegistry& Get();

    // Keeps the first value of a "name:category" key; a repeat warns on stderr.
    void AddProfile(const String& name, const String& category, double seconds);
    void AddToCategory(const String& category, double seconds);
    // -1 when absent.
    double GetProfile(const String& name, const String& category) const;
    double GetCategoryTotal(const String& category) const;
    // Per category: "category : total\n", then "\tkey : seconds\n" for every
    // profile whose key contains the category's text, with each character of
    // the category's text removed from the key.
    void Report(String& out) const;
    void Clear();

private:
    ProfileRegistry() = default;

    std::map<String, double, String::LessThan> mProfiles;
    std::map<String, double, String::LessThan> mCategories;
};

// Milliseconds spent in the frame being built, per kind of work, for a
// profile display to read. The slots belong to one frame number at a time:
// time added for another frame starts every slot at 0. Main thread.
class FrameProfile {
public:
    enum Slot : int32_t {
        eSlot_SkeletonUpdate = 0,
        eSlot_Count
    };

    // Times its own lifetime and adds it to the slot for the frame.
    class Scope {
    public:
        Scope(int32_t frame, Slot slot);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        int64_t mStart = 0;
        int32_t mFrame = 0;
        Slot mSlot = eSlot_SkeletonUpdate;
    };

    static void AddMilliseconds(int32_t frame, Slot slot, double milliseconds);
    // 0 for a frame other than the one the slots hold.
    static double GetMilliseconds(int32_t frame, Slot slot);
};
