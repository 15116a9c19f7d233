#pragma once

// The engine's stand-in for the parts of the Windows API it calls: heaps,
// virtual memory, threads, thread-local storage, kernel events and
// semaphores, critical sections, interlocked operations, clocks and the
// memory status. Everything maps onto POSIX and the C++ standard library.
// Tests can inject failures and a fake millisecond clock.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <pthread.h>

namespace Win32 {

using HANDLE = void*;

constexpr uint32_t INFINITE = 0xFFFFFFFFu;
constexpr uint32_t WAIT_OBJECT_0 = 0;
constexpr uint32_t WAIT_TIMEOUT = 0x102;
constexpr uint32_t WAIT_FAILED = 0xFFFFFFFFu;
constexpr uint32_t CREATE_SUSPENDED = 0x4;
constexpr uint32_t HEAP_NO_SERIALIZE = 0x1;
constexpr uint32_t TLS_OUT_OF_INDEXES = 0xFFFFFFFFu;
constexpr uint32_t TLS_MAX_INDEXES = 64;

// ---- Heaps -------------------------------------------------------------
// A heap is a lock plus the C allocator. HeapLock/HeapUnlock take the
// heap's own (recursive) lock; calls with HEAP_NO_SERIALIZE do not lock.
HANDLE HeapCreate(uint32_t options, size_t initialSize, size_t maximumSize);
void* HeapAllocLocked(HANDLE heap, uint32_t flags, size_t bytes);
// On failure the old block stays valid and the result is null.
void* HeapReAlloc(HANDLE heap, uint32_t flags, void* block, size_t bytes);
bool HeapFreeLocked(HANDLE heap, uint32_t flags, void* block);

// Injected failures still pending (read by the inline fast paths).
extern uint32_t gHeapFailuresPending;

// Unserialised calls with no failure pending go straight to the C allocator.
inline void* HeapAlloc(HANDLE heap, uint32_t flags, size_t bytes) {
    if ((flags & HEAP_NO_SERIALIZE) && heap && __atomic_load_n(&gHeapFailuresPending, __ATOMIC_RELAXED) == 0)
        return std::malloc(bytes ? bytes : 1);
    return HeapAllocLocked(heap, flags, bytes);
}
inline bool HeapFree(HANDLE heap, uint32_t flags, void* block) {
    if ((flags & HEAP_NO_SERIALIZE) && heap) {
        std::free(block);
        return true;
    }
    return HeapFreeLocked(heap, flags, block);
}
bool HeapLock(HANDLE heap);
bool HeapUnlock(HANDLE heap);

// Makes the next `count` HeapAlloc/HeapReAlloc calls fail (tests).
void InjectHeapFailures(uint32_t count);

// Blocks up to this size come from the C allocator's heaps rather than
// mappings of their own, up to the kept size of freed memory stays at each
// heap's top rather than going back to the system, and a heap grows by the
// pad at the least (address space only), which also keeps a thread's extra
// 64 MiB heap from being unmapped each time it empties: a resource's block
// mapped afresh, or its memory handed back at every unload, faults in page
// by page at every load. Every thread past the processor count shares a
// heap with another, so the workers' kept memory is bounded by the
// processors, not the threads. Once, at start-up.
constexpr size_t kHeapMappedBlockThreshold = size_t(32) << 20;
constexpr size_t kHeapKeptFreeMemory = size_t(256) << 20;
constexpr size_t kHeapGrowthPad = size_t(64) << 20;
void ConfigureProcessHeap();

// ---- Virtual memory ----------------------------------------------------
// Reserved and committed at once; the pages read as zero and take no memory
// until written.
constexpr uint32_t MEM_COMMIT = 0x1000;
constexpr uint32_t MEM_RESERVE = 0x2000;
constexpr uint32_t MEM_RELEASE = 0x8000;
constexpr uint32_t PAGE_READWRITE = 0x04;
// Only MEM_COMMIT | MEM_RESERVE with PAGE_READWRITE at an address the
// system picks; null on failure.
void* VirtualAlloc(void* address, size_t bytes, uint32_t allocationType, uint32_t protect);
// MEM_RELEASE only. Unlike Windows, the stand-in needs the size that was
// given to VirtualAlloc.
bool VirtualFree(void* address, size_t bytes, uint32_t freeType);

struct MEMORYSTATUSEX {
    uint32_t dwLength = sizeof(MEMORYSTATUSEX);
    uint32_t dwMemoryLoad = 0;
    uint64_t ullTotalPhys = 0;
    uint64_t ullAvailPhys = 0;
    uint64_t ullTotalPageFile = 0;
    uint64_t ullAvailPageFile = 0;
    uint64_t ullTotalVirtual = 0;
    uint64_t ullAvailVirtual = 0;
    uint64_t ullAvailExtendedVirtual = 0;
};
bool GlobalMemoryStatusEx(MEMORYSTATUSEX* status);

struct SYSTEM_INFO {
    uint32_t dwNumberOfProcessors = 1;
    uint32_t dwPageSize = 4096;
};
void GetSystemInfo(SYSTEM_INFO* info);

// ---- Kernel objects: threads, events, semaphores -------------------------
using THREAD_START_ROUTINE = uint32_t (*)(void* argument);

// Starts a thread (suspended with CREATE_SUSPENDED). Stack sizes below the
// OS minimum are rounded up. Null when the thread cannot be started.
HANDLE CreateThread(size_t stackSize, THREAD_START_ROUTINE start, void* argument,
                    uint32_t creationFlags, uint32_t* threadId);
uint32_t ResumeThread(HANDLE thread);
uint32_t GetCurrentThreadId();
bool SwitchToThread();
void Sleep(uint32_t milliseconds);   // Sleep(0) yields
// Restricts the calling thread to the processors of the mask (bit n is
// processor n); answers the mask it had, 0 on failure (nothing changed).
// Only the calling thread: threads made later by CreateThread start on the
// processors the process had before the first such call.
uint64_t SetCurrentThreadAffinityMask(uint64_t mask);
void YieldProcessor();

// Makes the next `count` CreateThread calls fail (tests).
void InjectThreadStartFailures(uint32_t count);

// The debugger thread name: kept whole by the stand-in (GetThreadDebuggerName),
// given to the OS cut to the 15 characters Linux allows.
void SetThreadDebuggerName(uint32_t threadId, const char* name);
// The whole name last given for the thread id, or null.
const char* GetThreadDebuggerName(uint32_t threadId);

HANDLE CreateEvent(bool manualReset, bool initialState);
bool SetEvent(HANDLE event);
bool ResetEvent(HANDLE event);

HANDLE CreateSemaphore(int32_t initialCount, int32_t maximumCount);
// Adds count units; false (and nothing added) when the maximum would be passed.
bool ReleaseSemaphore(HANDLE semaphore, int32_t count, int32_t* previousCount);

// Threads: signalled once ended. Events: signalled while set (auto-reset
// events reset on a successful wait). Semaphores: takes one unit.
uint32_t WaitForSingleObject(HANDLE object, uint32_t milliseconds);
bool CloseHandle(HANDLE object);

// ---- Thread-local storage ----------------------------------------------
uint32_t TlsAlloc();
bool TlsFree(uint32_t index);
bool TlsSetValue(uint32_t index, void* value);
void* TlsGetValue(uint32_t index);

// ---- Critical sections (re-entrant) -------------------------------------
// A futex lock: mState is 0 free, 1 held, 2 held with sleepers. The owner's
// thread id and its entry count make it re-entrant.
struct CRITICAL_SECTION {
    std::atomic<uint32_t> mState{0};
    std::atomic<uint32_t> mOwner{0};
    uint32_t mRecursion = 0;
    uint32_t mSpinCount = 0;
};
bool InitializeCriticalSectionAndSpinCount(CRITICAL_SECTION* section, uint32_t spinCount);
void InitializeCriticalSection(CRITICAL_SECTION* section);
void EnterCriticalSection(CRITICAL_SECTION* section);
bool TryEnterCriticalSection(CRITICAL_SECTION* section);
void LeaveCriticalSection(CRITICAL_SECTION* section);
void DeleteCriticalSection(CRITICAL_SECTION* section);

// A critical section that initialises and deletes itself.
class CriticalSection {
public:
    explicit CriticalSection(uint32_t spinCount = 4000) { InitializeCriticalSectionAndSpinCount(&mSection, spinCount); }
    ~CriticalSection() { DeleteCriticalSection(&mSection); }
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;
    void Enter() { EnterCriticalSection(&mSection); }
    bool TryEnter() { return TryEnterCriticalSection(&mSection); }
    void Leave() { LeaveCriticalSection(&mSection); }
private:
    CRITICAL_SECTION mSection;
};

class ScopedLock {
public:
    explicit ScopedLock(CriticalSection& section) : mSection(section) { mSection.Enter(); }
    ~ScopedLock() { mSection.Leave(); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;
private:
    CriticalSection& mSection;
};

// ---- Interlocked operations (full barriers) ------------------------------
inline int32_t InterlockedIncrement(volatile int32_t* value) { return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST); }
inline int32_t InterlockedDecrement(volatile int32_t* value) { return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST); }
// Returns the previous value.
inline int32_t InterlockedExchangeAdd(volatile int32_t* value, int32_t delta) { return __atomic_fetch_add(value, delta, __ATOMIC_SEQ_CST); }
inline int32_t InterlockedExchange(volatile int32_t* value, int32_t next) { return __atomic_exchange_n(value, next, __ATOMIC_SEQ_CST); }
inline int32_t InterlockedCompareExchange(volatile int32_t* value, int32_t exchange, int32_t comparand) {
    __atomic_compare_exchange_n(value, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}
inline void* InterlockedCompareExchangePointer(void* volatile* value, void* exchange, void* comparand) {
    __atomic_compare_exchange_n(value, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}
inline void* InterlockedExchangePointer(void* volatile* value, void* next) { return __atomic_exchange_n(value, next, __ATOMIC_SEQ_CST); }

// ---- Clocks ------------------------------------------------------------
// Milliseconds of a monotonic clock, wrapping at 2^32.
uint32_t timeGetTime();
// Replaces the clock timeGetTime reads (tests); null restores the real one.
void SetTimeGetTimeSource(uint32_t (*source)());
uint32_t timeBeginPeriod(uint32_t milliseconds);
uint32_t timeEndPeriod(uint32_t milliseconds);
bool QueryPerformanceCounter(int64_t* counter);
bool QueryPerformanceFrequency(int64_t* frequency);
// Wall-clock seconds since 1970.
int64_t GetSecondsSince1970();

} // namespace Win32
