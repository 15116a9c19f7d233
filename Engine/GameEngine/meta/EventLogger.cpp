#include "GameEngine/meta/EventLogger.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/core/LinkedList.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/meta/EventLog.h"
#include "GameEngine/meta/EventLoggerEvent.h"
#include "Platform/win32/Win32.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <mutex>
#include <new>
#include <vector>

namespace {

constexpr uint32_t kLoggerSpinCount = 4000;

std::atomic<uint64_t> gLastStateSerial{0};

// One per thread: the stack of open events (oldest first) in the thread's
// heap, and the suspension count. Only its thread touches it.
struct EventLoggerThreadState {
    LinkedList<EventLoggerEvent> mOpenEvents;
    LinearHeap mHeap{EventLogger::kThreadHeapPageSize};
    int32_t mSuspendCount = 0;
    // Events whose record could not be had; their EndEvent only counts down.
    int32_t mLostEvents = 0;
    // Tells this state from one made later at the same address.
    uint64_t mSerial = gLastStateSerial.fetch_add(1, std::memory_order_relaxed) + 1;

    static void* operator new(size_t size) noexcept { return EngineHeap::Alloc(uint32_t(size), 16); }
    static void operator delete(void* block) noexcept { EngineHeap::Free(block); }
};

struct LoggerState {
    Win32::CriticalSection mLock{kLoggerSpinCount};
    std::vector<Ptr<EventLog>> mLogs;
    // The size of mLogs, read without the lock on the way out of an event.
    std::atomic<int32_t> mLogCount{0};

    static void* operator new(size_t size) noexcept { return EngineHeap::Alloc(uint32_t(size), 16); }
    static void operator delete(void* block) noexcept { EngineHeap::Free(block); }
};

std::atomic<LoggerState*> gLogger{nullptr};
std::atomic<uint32_t> gLastEventID{0};
const Symbol kEventFrameKey("EventFrame");
const Symbol kAgentKey("Agent");
const Symbol kResourceKey("Resource");
const Symbol kControllerKey("Controller");

// The calling thread's state as last found, valid while the generation is
// the one it was found in: a state may be destroyed from another thread
// (the thread table's shutdown ends borrowed contexts), and every
// destruction moves gEventLoggerGeneration on.
struct CachedThreadState {
    EventLoggerThreadState* mpState = nullptr;
    uint32_t mGeneration = 0;
};
thread_local CachedThreadState tCachedState;

// The cursor's severity limit for the event as it is.
constexpr uint32_t SeverityLimit(int32_t maxSeverity) {
    return uint32_t(std::clamp(maxSeverity, -128, EventLogger::kUrgentSeverity - 1) + 128);
}
uint32_t SeverityLimit(const EventLoggerEvent& event) {
    return SeverityLimit(event.mMaxSeverity);
}

void*& ThreadStateSlot();

// Values the inline append wrote in place join their run's and group's
// counts and the heap's offset (a pending group is made around them). After
// the generation moved they are written back only while the thread holds
// the state the cursor was aimed from (a state destroyed took its heap
// along); otherwise the cursor loses them with its group.
[[gnu::noinline]] void WriteBackAppendCursorNow() {
    EventAppendCursor& cursor = tEventAppendCursor;
    const auto* const state = static_cast<const EventLoggerThreadState*>(cursor.mpState);
    if (cursor.mGeneration != gEventLoggerGeneration.load(std::memory_order_acquire) &&
        !(state && ThreadStateSlot() == state && state->mSerial == cursor.mStateSerial)) {
        cursor.mpEvent = nullptr;
        cursor.mpGroup = cursor.mpPendingGroup = nullptr;
        cursor.mpWrite = cursor.mpWritten = cursor.mpEnd = nullptr;
        return;
    }
    const uint32_t added = uint32_t(cursor.mpWrite - cursor.mpWritten);
    if (EventValueGroup* const pending = cursor.mpPendingGroup) {
        EventLoggerEvent& event = *cursor.mpEvent;
        cursor.mpPendingGroup = nullptr;
        cursor.mpGroup = event.AdoptGroupWithRun(pending, Symbol::FromCrc(cursor.mKeyCRC), added);
        cursor.mSeverityLimit = SeverityLimit(event);
    } else {
        EventValueGroup* const group = cursor.mpGroup;
        group->mpLastRun->mCount += added;
        group->mCount += added;
    }
    cursor.mpHeap->CommitTo(cursor.mpWrite);
    cursor.mpWritten = cursor.mpWrite;
}

// Every logger call but the inline append starts here, so the event, its
// groups and the heap are as the appends left them.
[[gnu::always_inline]] inline void WriteBackAppendCursor() {
    const EventAppendCursor& cursor = tEventAppendCursor;
    if (cursor.mpWrite != cursor.mpWritten)
        WriteBackAppendCursorNow();
}

// WriteBackAppendCursor for a call that may bump the heap itself or hand
// the event out: the next append finds the room again the long way.
void SettleAppendCursor() {
    WriteBackAppendCursor();
    tEventAppendCursor.mpEnd = tEventAppendCursor.mpWrite;
    tEventAppendCursor.mpPendingGroup = nullptr;
}

// The append cursor (tEventAppendCursor) follows the calling thread's
// innermost open event: opening an event aims it at the new one, ending an
// inner one at its parent, with no group until a number is appended there.
// The thread clears it when an event cannot be opened, its logging is
// suspended or resumed, or a value block opens or closes.
void AimAppendCursor(EventLoggerThreadState& state, EventLoggerEvent* event, uint32_t severityLimit,
                     uint32_t generation) {
    WriteBackAppendCursor();
    EventAppendCursor& cursor = tEventAppendCursor;
    cursor.mpEvent = event;
    cursor.mpGroup = cursor.mpPendingGroup = nullptr;
    cursor.mpWrite = cursor.mpWritten = cursor.mpEnd = nullptr;
    cursor.mpHeap = event->GetHeap();
    cursor.mSeverityLimit = severityLimit;
    cursor.mGeneration = generation;
    cursor.mpState = &state;
    cursor.mStateSerial = state.mSerial;
}

void AimAppendCursor(EventLoggerThreadState& state, EventLoggerEvent* event, uint32_t generation) {
    AimAppendCursor(state, event, SeverityLimit(*event), generation);
}

// The cursor on the group its event's last append went to: values go on in
// place while the group's last run ends at the heap's bump pointer, up to
// the page's end.
void SetAppendCursorGroup(EventLoggerEvent& event, EventValueGroup* group) {
    EventAppendCursor& cursor = tEventAppendCursor;
    EventValue* const end = group->mpLastRun->GetEnd();
    LinearHeap* const heap = event.GetHeap();
    const uint8_t* const bump = heap->GetBumpPointer();
    cursor.mpGroup = group;
    cursor.mpPendingGroup = nullptr;
    cursor.mKeyCRC = group->mKey.GetCRC();
    cursor.mSeverityLimit = SeverityLimit(event);
    cursor.mpWrite = cursor.mpWritten = end;
    cursor.mpEnd = event.GrowsRuns() && bump == reinterpret_cast<const uint8_t*>(end)
                       ? end + (heap->GetPageEnd() - bump) / ptrdiff_t(sizeof(EventValue))
                       : end;
}

void ClearAppendCursor() {
    WriteBackAppendCursor();
    EventAppendCursor& cursor = tEventAppendCursor;
    cursor.mpEvent = nullptr;
    cursor.mpGroup = cursor.mpPendingGroup = nullptr;
    cursor.mpWrite = cursor.mpWritten = cursor.mpEnd = nullptr;
}

void DestroyThreadState(void* state) {
    gEventLoggerGeneration.fetch_add(1, std::memory_order_acq_rel);
    delete static_cast<EventLoggerThreadState*>(state);
}

void RegisterSlotDestructor() {
    static std::once_flag once;
    std::call_once(once, [] { Thread::SetSlotDestructor(eThreadSlot_EventLogger, &DestroyThreadState); });
}

// Threads without an engine context keep their state here until they end.
struct ExternalThreadState {
    EventLoggerThreadState* mpState = nullptr;
    ~ExternalThreadState() { delete mpState; }
};
thread_local ExternalThreadState tExternalState;

void*& ThreadStateSlot() {
    ThreadContext* const context = Thread::GetCurrentContext();
    return context ? context->slots[eThreadSlot_EventLogger] : reinterpret_cast<void*&>(tExternalState.mpState);
}

EventLoggerThreadState* Remember(void* state, uint32_t generation) {
    tCachedState.mpState = static_cast<EventLoggerThreadState*>(state);
    tCachedState.mGeneration = generation;
    return tCachedState.mpState;
}

[[gnu::noinline]] EventLoggerThreadState* FindThreadStateAgain(uint32_t generation) {
    return Remember(ThreadStateSlot(), generation);
}

// The state as cached, null when the cache is empty or out of date.
EventLoggerThreadState* CachedThreadStateOrNull(uint32_t generation) {
    const CachedThreadState& cached = tCachedState;
    return cached.mGeneration == generation ? cached.mpState : nullptr;
}

EventLoggerThreadState* FindThreadState() {
    const uint32_t generation = gEventLoggerGeneration.load(std::memory_order_acquire);
    if (EventLoggerThreadState* const state = CachedThreadStateOrNull(generation))
        return state;
    return FindThreadStateAgain(generation);
}

EventLoggerThreadState* GetOrMakeThreadState() {
    if (EventLoggerThreadState* const state = FindThreadState())
        return state;
    const uint32_t generation = gEventLoggerGeneration.load(std::memory_order_acquire);
    void*& slot = ThreadStateSlot();
    if (!slot) {
        RegisterSlotDestructor();
        slot = new EventLoggerThreadState;
    }
    return Remember(slot, generation);
}

bool IsActive(const EventLoggerThreadState* state) {
    return state && state->mSuspendCount <= 0;
}

// The calling thread's state when the logger exists and the thread is not
// suspended, else null.
EventLoggerThreadState* ActiveThreadState(LoggerState*& logger) {
    logger = gLogger.load(std::memory_order_acquire);
    if (!logger)
        return nullptr;
    EventLoggerThreadState* const state = FindThreadState();
    return IsActive(state) ? state : nullptr;
}

// The thread's state while it logs: suspended for the scope, so logging
// reached from the logs or the record code is ignored.
class SuspendScope {
public:
    explicit SuspendScope(EventLoggerThreadState& state) : mState(state) {
        ++mState.mSuspendCount;
        ClearAppendCursor();
    }
    ~SuspendScope() {
        --mState.mSuspendCount;
        ClearAppendCursor();
    }
    SuspendScope(const SuspendScope&) = delete;
    SuspendScope& operator=(const SuspendScope&) = delete;

private:
    EventLoggerThreadState& mState;
};

int8_t ClampSeverity(int severity) {
    return int8_t(std::clamp(severity, -128, 127));
}

// Calls each log in array order under the lock; the highest answer, from 1.
template <class Call>
int CallLogs(LoggerState& logger, Call call) {
    Win32::ScopedLock lock(logger.mLock);
    int result = 1;
    for (const Ptr<EventLog>& log : logger.mLogs)
        result = std::max(result, call(*log));
    return result;
}

bool IsOpenOn(const EventLoggerThreadState& state, const EventLoggerEvent* event) {
    for (EventLoggerEvent* open = state.mOpenEvents.GetHead(); open; open = open->mpNext) {
        if (open == event)
            return true;
    }
    return false;
}

} // namespace

void EventLogger::Initialize() {
    if (gLogger.load(std::memory_order_acquire))
        return;
    RegisterSlotDestructor();
    LoggerState* const logger = new LoggerState;
    LoggerState* expected = nullptr;
    if (logger && !gLogger.compare_exchange_strong(expected, logger, std::memory_order_acq_rel))
        delete logger;
}

void EventLogger::Shutdown() {
    WriteBackAppendCursor();
    LoggerState* const logger = gLogger.exchange(nullptr, std::memory_order_acq_rel);
    if (!logger)
        return;
    // Every thread's append cursor goes out of date with the logger.
    gEventLoggerGeneration.fetch_add(1, std::memory_order_acq_rel);
    {
        Win32::ScopedLock lock(logger->mLock);
        logger->mLogs.clear();
        logger->mLogCount.store(0, std::memory_order_release);
    }
    delete logger;
}

bool EventLogger::Exists() {
    return gLogger.load(std::memory_order_acquire) != nullptr;
}

bool EventLogger::RegisterLog(const Ptr<EventLog>& log) {
    LoggerState* const logger = gLogger.load(std::memory_order_acquire);
    if (!logger || !log)
        return false;
    Win32::ScopedLock lock(logger->mLock);
    if (std::find(logger->mLogs.begin(), logger->mLogs.end(), log) == logger->mLogs.end())
        logger->mLogs.push_back(log);
    logger->mLogCount.store(int32_t(logger->mLogs.size()), std::memory_order_release);
    return true;
}

void EventLogger::UnregisterLog(EventLog* log) {
    LoggerState* const logger = gLogger.load(std::memory_order_acquire);
    if (!logger || !log)
        return;
    Win32::ScopedLock lock(logger->mLock);
    const auto found = std::find(logger->mLogs.begin(), logger->mLogs.end(), log);
    if (found != logger->mLogs.end())
        logger->mLogs.erase(found);
    logger->mLogCount.store(int32_t(logger->mLogs.size()), std::memory_order_release);
}

void EventLogger::AssignEventIDs(EventLoggerEvent* event) {
    if (!event)
        return;
    AssignEventIDs(event->GetParent());
    if (event->mEventID != 0)
        return;
    uint32_t id = gLastEventID.fetch_add(1, std::memory_order_relaxed) + 1;
    if (id == 0)   // past 2^32 ids; 0 means "not numbered"
        id = gLastEventID.fetch_add(1, std::memory_order_relaxed) + 1;
    event->mEventID = id;
}

namespace {

// A new event's record in the memory, the heap's last bump, at the end of
// the thread's stack; the cursor (written back by the caller) aimed at it
// with a group pending for the last key when a group, a run and a value fit
// the heap's page.
[[gnu::always_inline]] inline void OpenEvent(EventLoggerThreadState& state, void* memory, uint32_t generation) {
    static_assert(sizeof(EventLoggerEvent) % alignof(EventValueGroup) == 0 &&
                  alignof(EventLoggerEvent) >= alignof(EventValueGroup));
    constexpr uint32_t kHeaderBytes = uint32_t(sizeof(EventValueGroup) + sizeof(EventValueRun));
    LinearHeap& heap = state.mHeap;
    // Read before the record's stores, which may alias anything.
    uint8_t* const bump = static_cast<uint8_t*>(memory) + sizeof(EventLoggerEvent);
    const ptrdiff_t room = heap.GetPageEnd() - bump;
    EventLoggerEvent* const current = state.mOpenEvents.GetTail();
    EventLoggerEvent* const event = new (memory) EventLoggerEvent(&heap, true);
    state.mOpenEvents.PushBack(event);
    if (current)
        event->SetParent(current);
    EventAppendCursor& cursor = tEventAppendCursor;
    cursor.mpEvent = event;
    cursor.mpGroup = nullptr;
    cursor.mpHeap = &heap;
    cursor.mGeneration = generation;
    cursor.mpState = &state;
    cursor.mStateSerial = state.mSerial;
    if (room >= ptrdiff_t(kHeaderBytes + sizeof(EventValue))) {
        EventValue* const first = reinterpret_cast<EventValue*>(bump + kHeaderBytes);
        cursor.mpPendingGroup = reinterpret_cast<EventValueGroup*>(bump);
        cursor.mpWrite = cursor.mpWritten = first;
        cursor.mpEnd = first + (room - ptrdiff_t(kHeaderBytes)) / ptrdiff_t(sizeof(EventValue));
        cursor.mSeverityLimit = SeverityLimit(0);
    } else {
        // A new event has no value yet.
        cursor.mpPendingGroup = nullptr;
        cursor.mpWrite = cursor.mpWritten = cursor.mpEnd = nullptr;
        cursor.mSeverityLimit = SeverityLimit(-1);
    }
}

// BeginEvent in every case.
[[gnu::noinline]] void BeginEventTheLongWay() {
    WriteBackAppendCursor();
    if (!EventLogger::Exists())
        return;
    const uint32_t generation = gEventLoggerGeneration.load(std::memory_order_acquire);
    EventLoggerThreadState* const state = GetOrMakeThreadState();
    if (!IsActive(state))
        return;
    // Nothing here can log, so the thread is not suspended for it.
    void* const memory = state->mHeap.Bump(uint32_t(sizeof(EventLoggerEvent)), alignof(EventLoggerEvent));
    if (!memory) {
        ClearAppendCursor();
        ++state->mLostEvents;
        return;
    }
    OpenEvent(*state, memory, generation);
}

// EndEvent in every case.
[[gnu::noinline]] int EndEventTheLongWay() {
    WriteBackAppendCursor();
    const uint32_t generation = gEventLoggerGeneration.load(std::memory_order_acquire);
    LoggerState* logger = nullptr;
    EventLoggerThreadState* const state = ActiveThreadState(logger);
    if (!state)
        return 1;
    ClearAppendCursor();
    if (state->mLostEvents > 0) {
        --state->mLostEvents;
        return 1;
    }
    EventLoggerEvent* const event = state->mOpenEvents.GetTail();
    if (!event)
        return 1;
    state->mOpenEvents.Remove(event);
    int result = 1;
    if (event->mMaxSeverity > 0 && logger->mLogCount.load(std::memory_order_acquire) > 0) {
        // Suspended only while the logs are called (and the frame value
        // added), so logging they reach is ignored.
        SuspendScope suspended(*state);
        EventLogger::AssignEventIDs(event);
        event->AddValue(kEventFrameKey, EventValue::MakeInt64(FrameTimer::GetFrameCounter(), 0),
                        EventValue::eMerge_Append);
        result = CallLogs(*logger, [event](EventLog& log) { return log.OnEvent(event); });
    }
    EventLoggerEvent* const parent = state->mOpenEvents.GetTail();
    if (!parent)
        state->mHeap.Reset();
    else if (IsActive(state) && parent->GetValueBlockCount() == 0)
        AimAppendCursor(*state, parent, generation);
    return result;
}

} // namespace

// The usual case inline: the thread's state cached and active, and room for
// the record in the heap's page; the long way otherwise, nothing changed.
void EventLogger::BeginEvent(const char*, int) {
    WriteBackAppendCursor();
    const uint32_t generation = gEventLoggerGeneration.load(std::memory_order_acquire);
    EventLoggerThreadState* const state =
        gLogger.load(std::memory_order_acquire) ? CachedThreadStateOrNull(generation) : nullptr;
    if (!IsActive(state))
        return BeginEventTheLongWay();
    const uint32_t end = state->mHeap.GetBumpEnd(uint32_t(sizeof(EventLoggerEvent)), alignof(EventLoggerEvent));
    if (end == 0)
        return BeginEventTheLongWay();
    OpenEvent(*state, state->mHeap.CommitBump(end, uint32_t(sizeof(EventLoggerEvent))), generation);
}

// The usual case inline: an event that reaches no log ends on an active
// thread with no lost events; the long way otherwise, nothing changed.
int EventLogger::EndEvent() {
    const uint32_t generation = gEventLoggerGeneration.load(std::memory_order_acquire);
    LoggerState* const logger = gLogger.load(std::memory_order_acquire);
    EventLoggerThreadState* const state = logger ? CachedThreadStateOrNull(generation) : nullptr;
    if (!IsActive(state) || state->mLostEvents > 0)
        return EndEventTheLongWay();
    EventLoggerEvent* const event = state->mOpenEvents.GetTail();
    if (!event || (event->mMaxSeverity > 0 && logger->mLogCount.load(std::memory_order_acquire) > 0))
        return EndEventTheLongWay();
    EventLoggerEvent* const parent = state->mOpenEvents.PopBack();
    if (!parent) {
        // The outermost event ends unseen: the heap's reset takes the values
        // written in place for it.
        EventAppendCursor& cursor = tEventAppendCursor;
        if (cursor.mpEvent == event)
            cursor.mpWritten = cursor.mpWrite;
        ClearAppendCursor();
        state->mHeap.Reset();
        return 1;
    }
    // The heap keeps what the event's values took, as the general add leaves
    // it (both write the cursor back first).
    if (parent->GetValueBlockCount() == 0)
        AimAppendCursor(*state, parent, generation);
    else
        ClearAppendCursor();
    return 1;
}

namespace {

// The add calls' common path, one call for all of them. The value comes as
// its fields, so the number calls reach it by a jump.
[[gnu::noinline]] int AddToCurrentEvent(Symbol key, uint8_t type, int8_t severity, uint64_t payload, int mode) {
    SettleAppendCursor();
    const EventValue value = EventValue::Make(type, severity, payload);
    LoggerState* logger = nullptr;
    EventLoggerThreadState* const state = ActiveThreadState(logger);
    if (!state)
        return 1;
    EventLoggerEvent* const event = state->mOpenEvents.GetTail();
    if (!event || event->GetValueBlockCount() > 0)
        return 1;
    EventValue* const stored = event->AddValue(key, value, mode);
    if (!stored || value.mSeverity < EventLogger::kUrgentSeverity)
        return 1;
    SuspendScope suspended(*state);
    return CallLogs(*logger, [event, stored](EventLog& log) { return log.OnEventValue(event, stored); });
}

// AddNumberToOtherKey when the page has no room: a group made here when
// only it fits stays, as the general add would keep it.
[[gnu::noinline]] int AddNumberToOtherKeyTheLongWay(EventLoggerEvent& event, Symbol key, uint8_t type,
                                                    int8_t severity, uint64_t payload) {
    event.FindOrTryMakeGroup(key);
    return AddToCurrentEvent(key, type, severity, payload, EventValue::eMerge_Append);
}

// An append through the cursor to another key than the last one's; the
// long way when it cannot be made inline.
[[gnu::always_inline]] inline int AddNumberToOtherKey(EventLoggerEvent& event, Symbol key, uint8_t type,
                                                      int8_t severity, uint64_t payload) {
    EventValueGroup* group = event.FindGroup(key);
    if (group ? !event.TryAppendNumberTo(*group, type, severity, payload)
              : !(group = event.TryMakeGroupWithNumber(key, type, severity, payload)))
        return AddNumberToOtherKeyTheLongWay(event, key, type, severity, payload);
    SetAppendCursorGroup(event, group);
    return 1;
}

// Aims the cursor at the calling thread's innermost open event and appends
// there, when the state is cached, active and the event takes appends; the
// long way otherwise (a cache to refresh too, so nothing here calls out).
[[gnu::noinline]] int AimAndAddNumber(Symbol key, uint8_t type, int8_t severity, uint64_t payload,
                                      uint32_t generation) {
    EventLoggerThreadState* const state =
        gLogger.load(std::memory_order_acquire) ? CachedThreadStateOrNull(generation) : nullptr;
    EventLoggerEvent* const event = IsActive(state) ? state->mOpenEvents.GetTail() : nullptr;
    if (!event || event->GetValueBlockCount() > 0)
        return AddToCurrentEvent(key, type, severity, payload, EventValue::eMerge_Append);
    AimAppendCursor(*state, event, generation);
    return AddNumberToOtherKey(*event, key, type, severity, payload);
}

} // namespace

// The number calls' cases the inline append leaves: an unusual mode or
// severity, a severity above the cursor's limit, a cursor out of date or
// aimed at no key, another key, or a full page. Each is handed on in tail position; the value goes as its fields (a
// record built on the stack is read back in pieces other than those
// written, which stalls).
[[gnu::noinline]] int EventLogger::AddNumberTheLongWay(Symbol key, uint8_t type, int severity, uint64_t payload,
                                                       int mode) {
    WriteBackAppendCursor();
    if (mode != EventValue::eMerge_Append || severity < -128 || severity >= EventLogger::kUrgentSeverity)
        return AddToCurrentEvent(key, type, ClampSeverity(severity), payload, mode);
    const uint32_t generation = gEventLoggerGeneration.load(std::memory_order_acquire);
    const EventAppendCursor& cursor = tEventAppendCursor;
    EventLoggerEvent* const event = cursor.mpEvent;
    if (!event || cursor.mGeneration != generation)
        return AimAndAddNumber(key, type, int8_t(severity), payload, generation);
    // Another key, a severity above the limit or a full page.
    return AddNumberToOtherKey(*event, key, type, int8_t(severity), payload);
}

[[gnu::noinline]] int EventLogger::AddNumberToAnotherKey(Symbol key, uint8_t type, int severity, uint64_t payload) {
    WriteBackAppendCursor();
    if (severity < -128 || severity >= EventLogger::kUrgentSeverity)
        return AddToCurrentEvent(key, type, ClampSeverity(severity), payload, EventValue::eMerge_Append);
    EventLoggerEvent* const event = tEventAppendCursor.mpEvent;
    if (!event)
        return AimAndAddNumber(key, type, int8_t(severity), payload,
                               gEventLoggerGeneration.load(std::memory_order_acquire));
    return AddNumberToOtherKey(*event, key, type, int8_t(severity), payload);
}

int EventLogger::AddValue(Symbol key, const EventValue& value, int mode) {
    return AddToCurrentEvent(key, value.mType, value.mSeverity, value.mPayload, mode);
}

int EventLogger::AddStringValue(Symbol key, Symbol value, int severity, int mode) {
    return AddToCurrentEvent(key, EventValue::eType_Symbol, ClampSeverity(severity), value.GetCRC(), mode);
}

int EventLogger::AddStringValue(Symbol key, const char* value, int severity, int mode) {
    return AddStringValue(key, value ? Symbol(value) : Symbol(), severity, mode);
}

int EventLogger::AddStringValue(Symbol key, const String& value, int severity, int mode) {
    return AddStringValue(key, Symbol(value), severity, mode);
}

int EventLogger::AddAgentValue(Symbol value, int severity) {
    return AddStringValue(kAgentKey, value, severity, EventValue::eMerge_Append);
}

int EventLogger::AddResourceValue(Symbol value, int severity) {
    return AddStringValue(kResourceKey, value, severity, EventValue::eMerge_Append);
}

int EventLogger::AddControllerValue(Symbol value, int severity) {
    return AddStringValue(kControllerKey, value, severity, EventValue::eMerge_Append);
}

void EventLogger::Suspend() {
    ++GetOrMakeThreadState()->mSuspendCount;
    ClearAppendCursor();
}

void EventLogger::Resume() {
    EventLoggerThreadState* const state = FindThreadState();
    if (state && state->mSuspendCount > 0)
        --state->mSuspendCount;
    ClearAppendCursor();
}

bool EventLogger::IsSuspended() {
    const EventLoggerThreadState* const state = FindThreadState();
    return state && state->mSuspendCount > 0;
}

EventLoggerEvent* EventLogger::GetCurrentEvent() {
    SettleAppendCursor();
    const EventLoggerThreadState* const state = FindThreadState();
    return state ? state->mOpenEvents.GetTail() : nullptr;
}

bool EventLogger::HasCurrentEvent() {
    return GetCurrentEvent() != nullptr;
}

int32_t EventLogger::GetCurrentMaxSeverity() {
    const EventLoggerEvent* const event = GetCurrentEvent();
    return event ? event->mMaxSeverity : kNoEventSeverity;
}

EventValueBlock::EventValueBlock() : mpEvent(EventLogger::GetCurrentEvent()) {
    if (!mpEvent)
        return;
    mpEvent->ModifyRefCount(1);
    mpEvent->ModifyValueBlockCount(1);
    ClearAppendCursor();
}

EventValueBlock::~EventValueBlock() {
    const EventLoggerThreadState* const state = FindThreadState();
    if (!mpEvent || !state || !IsOpenOn(*state, mpEvent))
        return;
    mpEvent->ModifyValueBlockCount(-1);
    mpEvent->ModifyRefCount(-1);
    ClearAppendCursor();
}
