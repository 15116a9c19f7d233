// Threads (started suspended behind a gate, each with its own signal stack),
// thread ids, debugger names, thread-local storage, sleeping and yielding.

#include "Platform/win32/KernelObject.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <string>
#include <time.h>
#include <unistd.h>

namespace Win32 {
namespace {

// Windows commits the requested stack but reserves the executable's default
// (1 MiB), so a thread may grow past the size it asked for.
constexpr size_t kMinimumStackReserve = 1u << 20;
constexpr size_t kLinuxThreadNameMax = 15;
// Room for a crash handler that writes its report with the call stack.
constexpr size_t kThreadSignalStackSize = 256 * 1024;

std::atomic<uint32_t> gThreadStartFailures{0};

// Thread ids are the process's own, handed out once each, so a new thread's
// id is known before it runs and the creator need not wait for it to start.
// Zero is never an id.
std::atomic<uint32_t> gNextThreadId{1};
constinit thread_local uint32_t tThreadId = 0;

uint32_t TakeThreadId() {
    return gNextThreadId.fetch_add(1, std::memory_order_relaxed);
}

std::mutex& NameMutex() {
    static std::mutex mutex;
    return mutex;
}
std::map<uint32_t, std::string>& DebuggerNames() {
    static std::map<uint32_t, std::string> names;
    return names;
}
std::map<uint32_t, pthread_t>& LiveThreads() {
    static std::map<uint32_t, pthread_t> threads;
    return threads;
}

void ApplyOsName(pthread_t thread, const std::string& name) {
    pthread_setname_np(thread, name.substr(0, kLinuxThreadNameMax).c_str());
}

// The thread's alternate signal stack while it lives, so that a crash
// handler still runs when the thread has overflowed its own stack. A page
// below it that cannot be touched stops a handler that overflows it in
// turn. The stack that was set before (a sanitizer's, say) is put back at
// the end, for whoever set it to free.
class ThreadSignalStack {
public:
    ThreadSignalStack() {
        const size_t page = size_t(::sysconf(_SC_PAGESIZE));
        const size_t size = page + kThreadSignalStackSize;
        void* const memory =
            ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (memory == MAP_FAILED)
            return;
        stack_t stack{};
        stack.ss_sp = static_cast<char*>(memory) + page;
        stack.ss_size = kThreadSignalStackSize;
        if (::mprotect(memory, page, PROT_NONE) != 0 || ::sigaltstack(&stack, &mPrevious) != 0) {
            ::munmap(memory, size);
            return;
        }
        mpMemory = memory;
        mSize = size;
    }
    ~ThreadSignalStack() {
        if (!mpMemory)
            return;
        ::sigaltstack(&mPrevious, nullptr);
        ::munmap(mpMemory, mSize);
    }
    ThreadSignalStack(const ThreadSignalStack&) = delete;
    ThreadSignalStack& operator=(const ThreadSignalStack&) = delete;

private:
    void* mpMemory = nullptr;
    size_t mSize = 0;
    stack_t mPrevious{};
};

// One reference for the handle and one for the running thread.
class ThreadObject final : public KernelObject {
public:
    ThreadObject(THREAD_START_ROUTINE start, void* argument, bool suspended, uint32_t id)
        : mStart(start), mArgument(argument), mbSuspended(suspended), mThreadId(id) {}

    static void* Run(void* self) {
        static_cast<ThreadObject*>(self)->RunOnThread();
        return nullptr;
    }

    uint32_t Resume() {
        std::lock_guard<std::mutex> lock(mMutex);
        const uint32_t previous = mbSuspended ? 1 : 0;
        mbSuspended = false;
        mCondition.notify_all();
        return previous;
    }

    // Signalled once the thread has ended.
    uint32_t Wait(uint32_t milliseconds) override {
        std::unique_lock<std::mutex> lock(mMutex);
        auto ended = [this] { return mbEnded; };
        if (milliseconds == INFINITE)
            mCondition.wait(lock, ended);
        else if (milliseconds == 0 || !mCondition.wait_for(lock, std::chrono::milliseconds(milliseconds), ended))
            return mbEnded ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
        return WAIT_OBJECT_0;
    }

    void Close() override { Unref(); }

private:
    void RunOnThread() {
        const ThreadSignalStack signalStack;
        const uint32_t id = mThreadId;
        tThreadId = id;
        {
            // A name given before the thread ran reaches the OS now.
            std::lock_guard<std::mutex> names(NameMutex());
            LiveThreads()[id] = pthread_self();
            const auto named = DebuggerNames().find(id);
            if (named != DebuggerNames().end())
                ApplyOsName(pthread_self(), named->second);
        }
        {
            std::unique_lock<std::mutex> lock(mMutex);
            mCondition.wait(lock, [this] { return !mbSuspended; });
        }
        mStart(mArgument);
        {
            std::lock_guard<std::mutex> names(NameMutex());
            LiveThreads().erase(id);
        }
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mbEnded = true;
            mCondition.notify_all();
        }
        Unref();
    }

    void Unref() {
        if (mRefs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }

    std::mutex mMutex;
    std::condition_variable mCondition;
    THREAD_START_ROUTINE mStart;
    void* mArgument;
    bool mbSuspended;
    bool mbEnded = false;
    const uint32_t mThreadId;
    std::atomic<int> mRefs{2};
};

bool TakeInjectedThreadFailure() {
    uint32_t pending = gThreadStartFailures.load(std::memory_order_relaxed);
    while (pending > 0) {
        if (gThreadStartFailures.compare_exchange_weak(pending, pending - 1))
            return true;
    }
    return false;
}

// Thread-local storage: a process-wide table of indexes, a value array per thread.
// A value set before its index was freed and allocated again reads as null:
// each allocation starts a new generation of the index.
std::atomic<uint64_t> gTlsUsed{0};
std::atomic<uint32_t> gTlsGeneration[TLS_MAX_INDEXES];
struct TlsValue {
    void* value;
    uint32_t generation;
};
thread_local TlsValue tTlsValues[TLS_MAX_INDEXES];

// A thread's processor mask is its own on Windows, while a Linux thread
// starts with its creator's. The processors the process had before any
// thread was pinned are kept, and threads made afterwards start on them.
struct ProcessAffinity {
    std::mutex mMutex;
    bool mbKept = false;
    cpu_set_t mSet;
};

ProcessAffinity& KeptProcessAffinity() {
    static ProcessAffinity affinity;
    return affinity;
}

void KeepProcessAffinity(const cpu_set_t& set) {
    ProcessAffinity& affinity = KeptProcessAffinity();
    std::lock_guard<std::mutex> lock(affinity.mMutex);
    if (!affinity.mbKept) {
        affinity.mSet = set;
        affinity.mbKept = true;
    }
}

void StartOnProcessAffinity(pthread_attr_t& attr) {
    ProcessAffinity& affinity = KeptProcessAffinity();
    std::lock_guard<std::mutex> lock(affinity.mMutex);
    if (affinity.mbKept)
        pthread_attr_setaffinity_np(&attr, sizeof(affinity.mSet), &affinity.mSet);
}

} // namespace

HANDLE CreateThread(size_t stackSize, THREAD_START_ROUTINE start, void* argument,
                    uint32_t creationFlags, uint32_t* threadId) {
    if (!start || TakeInjectedThreadFailure())
        return nullptr;
    const uint32_t id = TakeThreadId();
    auto* object = new ThreadObject(start, argument, (creationFlags & CREATE_SUSPENDED) != 0, id);

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    size_t stack = std::max({stackSize, size_t(PTHREAD_STACK_MIN), kMinimumStackReserve});
    stack = (stack + page - 1) / page * page;
    pthread_attr_setstacksize(&attr, stack);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    StartOnProcessAffinity(attr);
    pthread_t thread;
    const int error = pthread_create(&thread, &attr, &ThreadObject::Run, object);
    pthread_attr_destroy(&attr);
    if (error != 0) {
        delete object;
        return nullptr;
    }
    if (threadId)
        *threadId = id;
    return static_cast<KernelObject*>(object);
}

uint32_t ResumeThread(HANDLE thread) {
    auto* object = dynamic_cast<ThreadObject*>(static_cast<KernelObject*>(thread));
    return object ? object->Resume() : 0xFFFFFFFFu;
}

// Threads not made by CreateThread (the main thread, std::thread) take
// their id on first use.
uint32_t GetCurrentThreadId() {
    if (tThreadId == 0) [[unlikely]]
        tThreadId = TakeThreadId();
    return tThreadId;
}

uint64_t SetCurrentThreadAffinityMask(uint64_t mask) {
    cpu_set_t old;
    CPU_ZERO(&old);
    if (mask == 0 || sched_getaffinity(0, sizeof(old), &old) != 0)
        return 0;
    uint64_t oldMask = 0;
    cpu_set_t wanted;
    CPU_ZERO(&wanted);
    for (int cpu = 0; cpu < 64; ++cpu) {
        if (CPU_ISSET(cpu, &old))
            oldMask |= uint64_t(1) << cpu;
        if (mask & (uint64_t(1) << cpu))
            CPU_SET(cpu, &wanted);
    }
    // The old mask must be one a later call can give back.
    if (oldMask == 0)
        return 0;
    KeepProcessAffinity(old);
    if (sched_setaffinity(0, sizeof(wanted), &wanted) != 0)
        return 0;
    return oldMask;
}

bool SwitchToThread() {
    return sched_yield() == 0;
}

void Sleep(uint32_t milliseconds) {
    if (milliseconds == 0) {
        sched_yield();
        return;
    }
    timespec delay{time_t(milliseconds / 1000), long(milliseconds % 1000) * 1000000L};
    while (nanosleep(&delay, &delay) != 0) {
    }
}

void YieldProcessor() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

void InjectThreadStartFailures(uint32_t count) {
    gThreadStartFailures.store(count);
}

void SetThreadDebuggerName(uint32_t threadId, const char* name) {
    if (!name)
        return;
    std::lock_guard<std::mutex> lock(NameMutex());
    DebuggerNames()[threadId] = name;
    if (threadId == GetCurrentThreadId()) {
        ApplyOsName(pthread_self(), name);
        return;
    }
    auto live = LiveThreads().find(threadId);
    if (live != LiveThreads().end())
        ApplyOsName(live->second, name);
}

const char* GetThreadDebuggerName(uint32_t threadId) {
    std::lock_guard<std::mutex> lock(NameMutex());
    auto found = DebuggerNames().find(threadId);
    return found == DebuggerNames().end() ? nullptr : found->second.c_str();
}

uint32_t TlsAlloc() {
    uint64_t used = gTlsUsed.load();
    for (;;) {
        if (used == ~uint64_t(0))
            return TLS_OUT_OF_INDEXES;
        const uint32_t index = uint32_t(__builtin_ctzll(~used));
        if (gTlsUsed.compare_exchange_weak(used, used | (uint64_t(1) << index))) {
            gTlsGeneration[index].fetch_add(1);
            return index;
        }
    }
}

bool TlsFree(uint32_t index) {
    if (index >= TLS_MAX_INDEXES)
        return false;
    const uint64_t bit = uint64_t(1) << index;
    return (gTlsUsed.fetch_and(~bit) & bit) != 0;
}

bool TlsSetValue(uint32_t index, void* value) {
    if (index >= TLS_MAX_INDEXES || !(gTlsUsed.load() & (uint64_t(1) << index)))
        return false;
    tTlsValues[index] = {value, gTlsGeneration[index].load()};
    return true;
}

void* TlsGetValue(uint32_t index) {
    if (index >= TLS_MAX_INDEXES)
        return nullptr;
    const TlsValue& slot = tTlsValues[index];
    return slot.generation == gTlsGeneration[index].load() ? slot.value : nullptr;
}

} // namespace Win32
