#include "GameEngine/net/EventLogSet.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/meta/EventLogger.h"
#include "Platform/win32/Win32.h"

#include <deque>
#include <map>

namespace {
EventLogSet* gEventLogSet = nullptr;
}

// The in-memory log: each thread's open frames (nested frames stack up) and
// the ring of finished ones, all under one lock.
class EventLogSet::Backend final : public EventLogBackend {
public:
    void BeginEvent(const char* file, int line) override {
        EventLogFrame frame;
        frame.mFile = file ? file : "";
        frame.mLine = line;
        Win32::ScopedLock lock(mLock);
        mOpenFrames[Win32::GetCurrentThreadId()].push_back(std::move(frame));
    }

    void EndEvent() override {
        Win32::ScopedLock lock(mLock);
        const auto open = mOpenFrames.find(Win32::GetCurrentThreadId());
        if (open == mOpenFrames.end())
            return;
        EventLogFrame frame = std::move(open->second.back());
        open->second.pop_back();
        if (open->second.empty())
            mOpenFrames.erase(open);
        if (!frame.mValues.empty())
            Keep(std::move(frame));
    }

    void AddStringValue(Symbol key, Symbol value, int severity, int mergeMode) override {
        EventLogValue entry = MakeValue(key, EventLogValue::eString, severity, mergeMode);
        entry.mString = value;
        Add(entry);
    }
    void AddDoubleValue(Symbol key, double value, int severity, int mergeMode) override {
        EventLogValue entry = MakeValue(key, EventLogValue::eDouble, severity, mergeMode);
        entry.mDouble = value;
        Add(entry);
    }
    void AddIntValue(Symbol key, uint64_t value, int severity, int mergeMode) override {
        EventLogValue entry = MakeValue(key, EventLogValue::eInt, severity, mergeMode);
        entry.mInt = value;
        Add(entry);
    }

    std::vector<EventLogFrame> CopyRecent() {
        Win32::ScopedLock lock(mLock);
        return std::vector<EventLogFrame>(mRecent.begin(), mRecent.end());
    }

    void Clear() {
        Win32::ScopedLock lock(mLock);
        mRecent.clear();
    }

private:
    static EventLogValue MakeValue(Symbol key, EventLogValue::Kind kind, int severity, int mergeMode) {
        EventLogValue entry;
        entry.mKey = key;
        entry.mKind = kind;
        entry.mSeverity = severity;
        entry.mMergeMode = mergeMode;
        return entry;
    }

    // Urgent values are kept at once, tagged with their frame's position; a
    // value logged outside any frame is kept only when urgent.
    void Add(const EventLogValue& value) {
        Win32::ScopedLock lock(mLock);
        const auto open = mOpenFrames.find(Win32::GetCurrentThreadId());
        EventLogFrame* const frame = open == mOpenFrames.end() ? nullptr : &open->second.back();
        if (value.mSeverity < kUrgentSeverity) {
            if (frame)
                frame->mValues.push_back(value);
            return;
        }
        EventLogFrame urgent;
        if (frame) {
            urgent.mFile = frame->mFile;
            urgent.mLine = frame->mLine;
        }
        urgent.mValues.push_back(value);
        Keep(std::move(urgent));
    }

    // Caller holds the lock.
    void Keep(EventLogFrame&& frame) {
        if (mRecent.size() == kRecentFrameCount)
            mRecent.pop_front();
        mRecent.push_back(std::move(frame));
    }

    Win32::CriticalSection mLock;
    std::map<uint32_t, std::vector<EventLogFrame>> mOpenFrames;
    std::deque<EventLogFrame> mRecent;
};

EventLogSet::EventLogSet() : mpBackend(new Backend) {}

EventLogSet::~EventLogSet() {
    delete mpBackend;
}

void* EventLogSet::operator new(size_t size) noexcept {
    return EngineHeap::Alloc(uint32_t(size), 16);
}

void EventLogSet::operator delete(void* block) noexcept {
    EngineHeap::Free(block);
}

void EventLogSet::Initialize() {
    if (gEventLogSet)
        return;
    gEventLogSet = new EventLogSet;
    if (gEventLogSet)
        Service<EventLogBackend>::Install(*gEventLogSet->mpBackend);
}

void EventLogSet::Shutdown() {
    if (!gEventLogSet)
        return;
    // Another backend installed since stays in place.
    Service<EventLogBackend>::Remove(*gEventLogSet->mpBackend);
    delete gEventLogSet;
    gEventLogSet = nullptr;
}

EventLogSet* EventLogSet::Get() {
    return gEventLogSet;
}

std::vector<EventLogFrame> EventLogSet::GetRecentFrames() const {
    return mpBackend->CopyRecent();
}

void EventLogSet::Clear() {
    mpBackend->Clear();
}
