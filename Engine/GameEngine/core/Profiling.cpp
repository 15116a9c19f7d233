/*
 * Measures time in three separate ways. PerfCounter objects link themselves into a process-wide
 * list and record parent-to-child calls as a graph; ProfileStopwatch measures an interval in
 * milliseconds of system time and, if asked, hands it to ProfileRegistry when it stops;
 * FrameProfile sums scoped times for one frame. The counter list and the registry each have their
 * own mutex, while the call records and the frame slots are changed without one.
 */
#include "GameEngine/core/Profiling.h"

#include "GameEngine/core/FrameTimer.h"

#include "Platform/win32/Win32.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

constexpr double kSecondsPerMillisecond = 0.001;

// A function-local static, so that counters with static storage can lock it while other globals
// are still being initialised. It is complete before such a counter's constructor ends, and is
// therefore destroyed after that counter.
std::mutex& CounterListLock() {
    static std::mutex lock;
    return lock;
}

struct CounterList {
    uint32_t mCount = 0;
    PerfCounter* mpFirst = nullptr;
    PerfCounter* mpLast = nullptr;
};

CounterList gCounters;

struct FrameSlots {
    int32_t mFrame = 0;
    bool mbUsed = false;
    double mMilliseconds[FrameProfile::eSlot_Count] = {};
};

FrameSlots gFrameSlots;

std::mutex& RegistryLock() {
    static std::mutex lock;
    return lock;
}

int64_t PerformanceCounterNow() {
    int64_t value = 0;
    Win32::QueryPerformanceCounter(&value);
    return value;
}

// Unsigned 32-bit difference, so a wrap of the clock in between is harmless.
double SecondsSince(uint32_t startMilliseconds) {
    // A start of 0xFFFFFFF0 and a present value of 0x10 give 32 ms, which is returned as 0.032.
    const uint32_t elapsed = Win32::timeGetTime() - startMilliseconds;
    return double(elapsed) * kSecondsPerMillisecond;
}

void AppendSeconds(String& out, double seconds) {
    char text[64];
    std::snprintf(text, sizeof(text), "%f", seconds);
    out += text;
}

} // namespace

std::atomic<bool> PerfCounter::sRecording{false};

PerfCounter::ChildCallInfo::ChildCallInfo() : mStamp(PerformanceCounterNow()) {}

// Appends at the tail, which keeps the list in order of construction.
PerfCounter::PerfCounter(const char* name) : mName(name) {
    const std::lock_guard<std::mutex> guard(CounterListLock());
    mpPrev = gCounters.mpLast;
    if (gCounters.mpLast)
        gCounters.mpLast->mpNext = this;
    else
        gCounters.mpFirst = this;
    gCounters.mpLast = this;
    ++gCounters.mCount;
}

// Unlinks from either neighbour, or from the list's end where there is none. Entries in other
// counters' mChildren are not removed, so a recorded child must outlive any later Dump that
// reaches it.
PerfCounter::~PerfCounter() {
    const std::lock_guard<std::mutex> guard(CounterListLock());
    (mpPrev ? mpPrev->mpNext : gCounters.mpFirst) = mpNext;
    (mpNext ? mpNext->mpPrev : gCounters.mpLast) = mpPrev;
    --gCounters.mCount;
}

uint32_t PerfCounter::GetCount() {
    const std::lock_guard<std::mutex> guard(CounterListLock());
    return gCounters.mCount;
}

// With duplicate names the oldest counter wins. The lock is released on return and does not keep
// the counter alive for the caller.
PerfCounter* PerfCounter::Find(const char* name) {
    const std::lock_guard<std::mutex> guard(CounterListLock());
    for (PerfCounter* counter = gCounters.mpFirst; counter; counter = counter->mpNext) {
        if (counter->mName == name)
            return counter;
    }
    return nullptr;
}

PerfCounter& PerfCounter::Top() {
    static PerfCounter top("top");
    return top;
}

// The first call from this parent creates the entry, which also stamps it. The ticks go both to
// this parent's entry and to the child's own total over its parents. No lock is taken, so calls
// that share a parent or child must not overlap.
void PerfCounter::RecordChildCallSlow(PerfCounter& child, uint32_t ticks) {
    ChildCallInfo& info = mChildren[&child];
    ++info.mCalls;
    info.mTicks += ticks;
    ++child.mCalls;
    child.mTicks += ticks;
}

uint32_t PerfCounter::Dump(double) const {
    std::vector<const PerfCounter*> path(1, this);
    return DumpFrom(path);
}

// The entry is counted before the cycle test. If top calls A and A calls top, Dump on top counts A
// and then top again without entering it, and returns 2. A child reached through two parents is
// counted under each.
uint32_t PerfCounter::DumpFrom(std::vector<const PerfCounter*>& path) const {
    uint32_t visited = 0;
    for (const auto& entry : mChildren) {
        const PerfCounter* const child = entry.first;
        ++visited;
        if (std::find(path.begin(), path.end(), child) != path.end())
            continue;
        path.push_back(child);
        visited += child->DumpFrom(path);
        path.pop_back();
    }
    return visited;
}

ProfileStopwatch::ProfileStopwatch(const char* name, const char* category, bool record)
    : mRecord(record), mName(name), mCategory(category) {}

ProfileStopwatch::~ProfileStopwatch() { Stop(); }

// Starting again while running drops the interval so far without recording it.
void ProfileStopwatch::Start() {
    mRunning = true;
    mElapsed = 0.0;
    mStartMilliseconds = Win32::timeGetTime();
}

// Also run by the destructor, so a stopwatch destroyed while running still records. An empty name
// skips the single profile and an empty category skips the sum, each independently of the other.
void ProfileStopwatch::Stop() {
    if (!mRunning)
        return;
    mRunning = false;
    mElapsed = SecondsSince(mStartMilliseconds);
    if (!mRecord)
        return;
    ProfileRegistry& registry = ProfileRegistry::Get();
    if (!mName.empty())
        registry.AddProfile(mName, mCategory, mElapsed);
    if (!mCategory.empty())
        registry.AddToCategory(mCategory, mElapsed);
}

double ProfileStopwatch::GetElapsed() const { return mRunning ? SecondsSince(mStartMilliseconds) : mElapsed; }

// Keeps growing after Stop, unlike GetElapsed, because it looks only at the start time.
double ProfileStopwatch::GetElapsedSinceStart() const { return SecondsSince(mStartMilliseconds); }

void ProfileStopwatch::Print(String& out) const {
    out += mName;
    out += " -  Elapsed: ";
    AppendSeconds(out, GetElapsed());
    out += "\n";
}

ProfileRegistry& ProfileRegistry::Get() {
    static ProfileRegistry registry;
    return registry;
}

void ProfileRegistry::AddProfile(const String& name, const String& category, double seconds) {
    const String key = name + ":" + category;
    const std::lock_guard<std::mutex> guard(RegistryLock());
    // emplace leaves an existing value untouched and reports false, which is what triggers the
    // warning.
    if (!mProfiles.emplace(key, seconds).second)
        std::fprintf(stderr, "Warning: Duplicate profile found! %s \n", key.c_str());
}

void ProfileRegistry::AddToCategory(const String& category, double seconds) {
    const std::lock_guard<std::mutex> guard(RegistryLock());
    // A new category starts from 0.0 through operator[].
    mCategories[category] += seconds;
}

double ProfileRegistry::GetProfile(const String& name, const String& category) const {
    const std::lock_guard<std::mutex> guard(RegistryLock());
    const auto found = mProfiles.find(name + ":" + category);
    return found == mProfiles.end() ? -1.0 : found->second;
}

double ProfileRegistry::GetCategoryTotal(const String& category) const {
    const std::lock_guard<std::mutex> guard(RegistryLock());
    const auto found = mCategories.find(category);
    return found == mCategories.end() ? -1.0 : found->second;
}

void ProfileRegistry::Report(String& out) const {
    const std::lock_guard<std::mutex> guard(RegistryLock());
    for (const auto& [category, total] : mCategories) {
        out += category;
        out += " : ";
        AppendSeconds(out, total);
        out += "\n";
        for (const auto& [key, seconds] : mProfiles) {
            // The whole key is searched, so a profile is also listed under a category whose text
            // merely occurs in its name. For category "IO", the key "Save:IO" is shown as "Save:".
            if (!key.Contains(category))
                continue;
            String shown(key);
            shown.RemoveCharacters(category);
            out += "\t";
            out += shown;
            out += " : ";
            AppendSeconds(out, seconds);
            out += "\n";
        }
    }
}

void ProfileRegistry::Clear() {
    const std::lock_guard<std::mutex> guard(RegistryLock());
    mProfiles.clear();
    mCategories.clear();
}

FrameProfile::Scope::Scope(int32_t frame, Slot slot) : mStart(PerformanceCounterNow()), mFrame(frame), mSlot(slot) {}

FrameProfile::Scope::~Scope() {
    // At 10,000,000 ticks a second, 25,000 ticks are 0.0025 seconds and add 2.5 ms.
    const double seconds = double(PerformanceCounterNow() - mStart) * GetSecondsPerCounterTick();
    AddMilliseconds(mFrame, mSlot, seconds / kSecondsPerMillisecond);
}

void FrameProfile::AddMilliseconds(int32_t frame, Slot slot, double milliseconds) {
    if (slot < 0 || slot >= eSlot_Count)
        return;
    // Any different frame number resets the slots, an earlier one too: adding for frames 7, 8 and
    // 7 again leaves only the last amount.
    if (!gFrameSlots.mbUsed || gFrameSlots.mFrame != frame) {
        gFrameSlots = FrameSlots();
        gFrameSlots.mFrame = frame;
        gFrameSlots.mbUsed = true;
    }
    gFrameSlots.mMilliseconds[slot] += milliseconds;
}

double FrameProfile::GetMilliseconds(int32_t frame, Slot slot) {
    if (slot < 0 || slot >= eSlot_Count || !gFrameSlots.mbUsed || gFrameSlots.mFrame != frame)
        return 0.0;
    return gFrameSlots.mMilliseconds[slot];
}
