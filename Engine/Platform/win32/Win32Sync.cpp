// Events, semaphores, waits and critical sections. An event or a semaphore
// keeps its whole state in one atomic word and sleeps on it with a futex: a
// set or a release that finds no sleeper makes no system call.

#include "Platform/win32/KernelObject.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <climits>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Win32 {

static_assert(std::endian::native == std::endian::little, "a semaphore sleeps on the low half of its state");

namespace {

// A point on CLOCK_MONOTONIC a wait gives up at; none for INFINITE.
class WaitDeadline {
public:
    explicit WaitDeadline(uint32_t milliseconds) : mbInfinite(milliseconds == INFINITE) {
        if (mbInfinite)
            return;
        clock_gettime(CLOCK_MONOTONIC, &mAt);
        mAt.tv_sec += time_t(milliseconds / 1000);
        mAt.tv_nsec += long(milliseconds % 1000) * 1000000L;
        if (mAt.tv_nsec >= 1000000000L) {
            mAt.tv_nsec -= 1000000000L;
            ++mAt.tv_sec;
        }
    }
    const timespec* Get() const { return mbInfinite ? nullptr : &mAt; }

private:
    timespec mAt{};
    bool mbInfinite;
};

// Sleeps while the 32-bit word at address holds expected, until woken or the
// deadline passes; false once it has passed. It also returns early (a changed
// word, a signal, a spurious wake): callers look at their state again. The
// bitset form takes an absolute deadline, which a spurious wake leaves as it was.
bool FutexWait(const void* address, uint32_t expected, const WaitDeadline& deadline) {
    const long result = syscall(SYS_futex, address, FUTEX_WAIT_BITSET_PRIVATE, expected, deadline.Get(), nullptr,
                                FUTEX_BITSET_MATCH_ANY);
    return result == 0 || errno != ETIMEDOUT;
}

// Wakes up to count threads sleeping on the word. The word may belong to an
// object that a woken waiter has already freed: only its address is passed.
void FutexWake(const void* address, int32_t count) {
    syscall(SYS_futex, address, FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

// The wait of events and semaphores, whose whole state is one atomic word.
// Object answers CanPass(state), Passed(state) (the state once one waiter has
// gone through) and SleepValue(state) (what the futex word holds while
// nobody can pass); kSleeper counts a thread that may sleep.
template <class Object, class State>
uint32_t WaitOnState(const Object& object, std::atomic<State>& word, uint32_t milliseconds) {
    State state = word.load(std::memory_order_acquire);
    while (object.CanPass(state)) {
        const State passed = object.Passed(state);
        if (passed == state ||
            word.compare_exchange_weak(state, passed, std::memory_order_acquire, std::memory_order_relaxed))
            return WAIT_OBJECT_0;
    }
    if (milliseconds == 0)
        return WAIT_TIMEOUT;

    const WaitDeadline deadline(milliseconds);
    state = word.fetch_add(Object::kSleeper, std::memory_order_relaxed) + Object::kSleeper;
    bool timedOut = false;
    for (;;) {
        if (object.CanPass(state)) {
            if (word.compare_exchange_weak(state, object.Passed(state) - Object::kSleeper, std::memory_order_acquire,
                                           std::memory_order_relaxed))
                return WAIT_OBJECT_0;
        } else if (timedOut) {
            // Leaves only while nobody can pass, so no signal is lost.
            if (word.compare_exchange_weak(state, state - Object::kSleeper, std::memory_order_relaxed))
                return WAIT_TIMEOUT;
        } else {
            timedOut = !FutexWait(&word, object.SleepValue(state), deadline);
            state = word.load(std::memory_order_relaxed);
        }
    }
}

// Bit 0: signalled. The rest counts the threads inside Wait that may sleep.
class EventObject final : public KernelObject {
public:
    static constexpr uint32_t kSignalled = 1;
    static constexpr uint32_t kSleeper = 2;

    EventObject(bool manualReset, bool initialState)
        : mState(initialState ? kSignalled : 0), mbManualReset(manualReset) {}

    // Touches nothing of the object after the signal is published: a woken
    // waiter may close the last handle at once.
    void Set() {
        const int32_t wakeCount = mbManualReset ? INT_MAX : 1;
        const void* const word = &mState;
        const uint32_t before = mState.fetch_or(kSignalled, std::memory_order_release);
        if (!(before & kSignalled) && before >= kSleeper)
            FutexWake(word, wakeCount);
    }
    void Reset() { mState.fetch_and(~kSignalled, std::memory_order_relaxed); }

    uint32_t Wait(uint32_t milliseconds) override { return WaitOnState(*this, mState, milliseconds); }

    bool CanPass(uint32_t state) const { return state & kSignalled; }
    // An auto-reset event resets as a waiter goes through.
    uint32_t Passed(uint32_t state) const { return mbManualReset ? state : state & ~kSignalled; }
    static uint32_t SleepValue(uint32_t state) { return state; }

private:
    std::atomic<uint32_t> mState;
    const bool mbManualReset;
};

// Low half: the count, the word sleepers wait on. High half: the threads
// inside Wait that may sleep.
class SemaphoreObject final : public KernelObject {
public:
    static constexpr uint64_t kSleeper = uint64_t(1) << 32;

    SemaphoreObject(int32_t initialCount, int32_t maximumCount)
        : mState(uint32_t(initialCount)), mMaximum(uint32_t(maximumCount)) {}

    // Wakes no more sleepers than the units it adds, and touches nothing of
    // the object once they are published.
    bool Release(int32_t count, int32_t* previous) {
        if (count <= 0)
            return false;
        const uint32_t maximum = mMaximum;
        const void* const word = &mState;
        uint64_t state = mState.load(std::memory_order_relaxed);
        do {
            if (uint32_t(count) > maximum - CountOf(state))
                return false;
        } while (!mState.compare_exchange_weak(state, state + uint32_t(count), std::memory_order_release,
                                               std::memory_order_relaxed));
        if (previous)
            *previous = int32_t(CountOf(state));
        if (const uint32_t sleepers = uint32_t(state >> 32))
            FutexWake(word, int32_t(std::min(sleepers, uint32_t(count))));
        return true;
    }

    uint32_t Wait(uint32_t milliseconds) override { return WaitOnState(*this, mState, milliseconds); }

    static bool CanPass(uint64_t state) { return CountOf(state) > 0; }
    static uint64_t Passed(uint64_t state) { return state - 1; }
    static uint32_t SleepValue(uint64_t) { return 0; }

private:
    static uint32_t CountOf(uint64_t state) { return uint32_t(state); }

    std::atomic<uint64_t> mState;
    const uint32_t mMaximum;
};

} // namespace

HANDLE CreateEvent(bool manualReset, bool initialState) {
    return static_cast<KernelObject*>(new EventObject(manualReset, initialState));
}

bool SetEvent(HANDLE event) {
    auto* object = dynamic_cast<EventObject*>(static_cast<KernelObject*>(event));
    if (!object)
        return false;
    object->Set();
    return true;
}

bool ResetEvent(HANDLE event) {
    auto* object = dynamic_cast<EventObject*>(static_cast<KernelObject*>(event));
    if (!object)
        return false;
    object->Reset();
    return true;
}

HANDLE CreateSemaphore(int32_t initialCount, int32_t maximumCount) {
    if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount)
        return nullptr;
    return static_cast<KernelObject*>(new SemaphoreObject(initialCount, maximumCount));
}

bool ReleaseSemaphore(HANDLE semaphore, int32_t count, int32_t* previousCount) {
    auto* object = dynamic_cast<SemaphoreObject*>(static_cast<KernelObject*>(semaphore));
    return object && object->Release(count, previousCount);
}

uint32_t WaitForSingleObject(HANDLE object, uint32_t milliseconds) {
    if (!object)
        return WAIT_FAILED;
    return static_cast<KernelObject*>(object)->Wait(milliseconds);
}

bool CloseHandle(HANDLE object) {
    if (!object)
        return false;
    static_cast<KernelObject*>(object)->Close();
    return true;
}

bool InitializeCriticalSectionAndSpinCount(CRITICAL_SECTION* section, uint32_t spinCount) {
    section->mState.store(0, std::memory_order_relaxed);
    section->mOwner.store(0, std::memory_order_relaxed);
    section->mRecursion = 0;
    section->mSpinCount = spinCount;
    return true;
}

void InitializeCriticalSection(CRITICAL_SECTION* section) {
    InitializeCriticalSectionAndSpinCount(section, 0);
}

namespace {

constexpr uint32_t kLockFree = 0;
constexpr uint32_t kLockHeld = 1;
constexpr uint32_t kLockHeldWithSleepers = 2;

bool TryTakeLock(CRITICAL_SECTION* section) {
    uint32_t expected = kLockFree;
    return section->mState.compare_exchange_strong(expected, kLockHeld, std::memory_order_acquire,
                                                   std::memory_order_relaxed);
}

// The owner's own id is the only one it can read back, so a relaxed look
// tells whether this thread already holds the section.
bool HeldByThisThread(const CRITICAL_SECTION* section, uint32_t self) {
    return section->mOwner.load(std::memory_order_relaxed) == self;
}

void BecomeOwner(CRITICAL_SECTION* section, uint32_t self) {
    section->mOwner.store(self, std::memory_order_relaxed);
    section->mRecursion = 1;
}

} // namespace

void EnterCriticalSection(CRITICAL_SECTION* section) {
    const uint32_t self = GetCurrentThreadId();
    if (HeldByThisThread(section, self)) {
        ++section->mRecursion;
        return;
    }
    if (TryTakeLock(section)) {
        BecomeOwner(section, self);
        return;
    }
    // Spin by reading, so that waiting threads do not pull the line away
    // from the holder, and try only when it looks free.
    for (uint32_t spin = 0; spin < section->mSpinCount; ++spin) {
        YieldProcessor();
        if (section->mState.load(std::memory_order_relaxed) == kLockFree && TryTakeLock(section)) {
            BecomeOwner(section, self);
            return;
        }
    }
    // Sleep, marking the lock as having sleepers so that its holder wakes one.
    const WaitDeadline forever(INFINITE);
    while (section->mState.exchange(kLockHeldWithSleepers, std::memory_order_acquire) != kLockFree)
        FutexWait(&section->mState, kLockHeldWithSleepers, forever);
    BecomeOwner(section, self);
}

bool TryEnterCriticalSection(CRITICAL_SECTION* section) {
    const uint32_t self = GetCurrentThreadId();
    if (HeldByThisThread(section, self)) {
        ++section->mRecursion;
        return true;
    }
    if (!TryTakeLock(section))
        return false;
    BecomeOwner(section, self);
    return true;
}

void LeaveCriticalSection(CRITICAL_SECTION* section) {
    if (--section->mRecursion > 0)
        return;
    section->mOwner.store(0, std::memory_order_relaxed);
    if (section->mState.exchange(kLockFree, std::memory_order_release) == kLockHeldWithSleepers)
        FutexWake(&section->mState, 1);
}

void DeleteCriticalSection(CRITICAL_SECTION* section) {
    section->mState.store(kLockFree, std::memory_order_relaxed);
    section->mOwner.store(0, std::memory_order_relaxed);
    section->mRecursion = 0;
}

} // namespace Win32
