/*
 * Flattens logger events into frames that no longer refer to the event, and keeps them in a
 * bounded queue. OnEvent and OnEventValue build their frame first and take the lock only to store
 * it, so readers are held up briefly. The queue exists before the constructor registers with the
 * logger and is freed after the destructor unregisters; that order keeps callbacks from meeting a
 * missing queue.
 */
#include "GameEngine/net/EventLogSet.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/meta/EventLoggerEvent.h"
#include "Platform/win32/Win32.h"

#include <deque>
#include <utility>

namespace {

EventLogSet* gEventLogSet = nullptr;

EventLogValue CopyValue(Symbol key, const EventValue& value) {
    EventLogValue copy;
    copy.mKey = key;
    copy.mSeverity = value.mSeverity;
    // Only the member that mKind names is filled; the other two keep their defaults. Types other
    // than Symbol and Double go through ToInt64.
    switch (value.mType) {
    case EventValue::eType_Symbol:
        copy.mKind = EventLogValue::eString;
        copy.mString = value.GetSymbol();
        break;
    case EventValue::eType_Double:
        copy.mKind = EventLogValue::eDouble;
        copy.mDouble = value.GetDouble();
        break;
    default:
        copy.mKind = EventLogValue::eInt;
        copy.mInt = value.ToInt64();
        break;
    }
    return copy;
}

EventLogFrame CopyMembers(const EventLoggerEvent& event) {
    EventLogFrame frame;
    frame.mEventID = event.mEventID;
    frame.mMaxSeverity = event.mMaxSeverity;
    if (const EventLoggerEvent* const parent = event.GetParent())
        frame.mParentID = parent->mEventID;
    return frame;
}

} // namespace

struct EventLogSet::Recent {
    // Caller holds the lock.
    void Keep(EventLogFrame&& frame) {
        // Dropping the oldest before adding keeps the size at 256 or below: the 257th frame pushes
        // out the first. The equality test suffices because each call adds one frame.
        if (mFrames.size() == kRecentFrameCount)
            mFrames.pop_front();
        mFrames.push_back(std::move(frame));
    }

    mutable Win32::CriticalSection mLock;
    std::deque<EventLogFrame> mFrames;
};

EventLogSet::EventLogSet() : mpRecent(new Recent) {
    Register();
}

EventLogSet::~EventLogSet() {
    Unregister();
    delete mpRecent;
}

void* EventLogSet::operator new(size_t size) noexcept {
    return EngineHeap::Alloc(uint32_t(size), 16);
}

void EventLogSet::operator delete(void* block) noexcept {
    EngineHeap::Free(block);
}

int EventLogSet::OnEvent(EventLoggerEvent* event) {
    if (!event)
        return 1;
    EventLogFrame frame = CopyMembers(*event);
    for (const EventValueGroup* group = event->GetFirstGroup(); group; group = group->mpNext) {
        for (const EventValue& value : group->GetValues())
            frame.mValues.push_back(CopyValue(group->mKey, value));
    }
    Win32::ScopedLock lock(mpRecent->mLock);
    mpRecent->Keep(std::move(frame));
    return 1;
}

int EventLogSet::OnEventValue(EventLoggerEvent* event, EventValue* value) {
    if (!event || !value)
        return 1;
    EventLogFrame frame = CopyMembers(*event);
    for (const EventValueGroup* group = event->GetFirstGroup(); group; group = group->mpNext) {
        for (const EventValue& held : group->GetValues()) {
            // Matched by address, not content, since an equal value may sit under another key. A
            // value not held by the event leaves a frame without values, which is still kept.
            if (&held == value)
                frame.mValues.push_back(CopyValue(group->mKey, *value));
        }
    }
    Win32::ScopedLock lock(mpRecent->mLock);
    mpRecent->Keep(std::move(frame));
    return 1;
}

void EventLogSet::Initialize() {
    // A repeated call keeps the existing set and its frames.
    if (!gEventLogSet)
        gEventLogSet = new EventLogSet;
}

void EventLogSet::Shutdown() {
    delete gEventLogSet;
    gEventLogSet = nullptr;
}

EventLogSet* EventLogSet::Get() {
    return gEventLogSet;
}

std::vector<EventLogFrame> EventLogSet::GetRecentFrames() const {
    Win32::ScopedLock lock(mpRecent->mLock);
    // Copied while the lock is held, so later events do not change what the caller got.
    return std::vector<EventLogFrame>(mpRecent->mFrames.begin(), mpRecent->mFrames.end());
}

void EventLogSet::Clear() {
    Win32::ScopedLock lock(mpRecent->mLock);
    mpRecent->mFrames.clear();
}
