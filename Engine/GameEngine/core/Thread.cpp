/*
 * Gives threads a context record reached through one thread-local index, and starts engine threads
 * that install and end their own. A created thread carries its context inside its Thread object,
 * the main thread uses a static record, and foreign threads borrow entries from a fixed table.
 * Initialize must have allocated the index before a context can be installed or looked up, so
 * Create, AttachExternalThread and the queries on the calling thread go through it first. One lock
 * covers set-up, tear-down and the table's two lists.
 */
#include "GameEngine/core/Thread.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/TextHelpers.h"
#include "GameEngine/core/ThreadTempHeap.h"
#include "Platform/win32/Win32.h"

#include <atomic>
#include <functional>

namespace {

constexpr uint32_t kThreadObjectAlignment = 16;
constexpr int32_t kEndOfList = -1;
constexpr const char* kMainDebuggerName = "Main";
constexpr const char* kMainContextName = "MainThread";
constexpr const char* kExternalThreadName = "ExternalThread";

// The context table and the state of the thread system. Every field is
// written under SystemLock(); gInitialised is also read without it.
ThreadContext gMainContext;
ThreadContext gTable[Thread::kExternalContextCount];
// Links the table entries by index into the free list or the used list. An entry is in one of them
// at a time, so a single link per entry is enough.
int32_t gNext[Thread::kExternalContextCount];
int32_t gFreeHead = kEndOfList;
int32_t gUsedHead = kEndOfList;
uint32_t gTlsIndex = Win32::TLS_OUT_OF_INDEXES;
uint32_t gMainThreadId = 0;
std::atomic<bool> gInitialised{false};

Thread::SlotDestructor gSlotDestructors[ThreadContext::kSlotCount];

// Guards the free and used lists and the set-up and tear-down of the system,
// so two threads asking first cannot both initialise it. Never destroyed:
// queries may still run while the process exits.
Win32::CriticalSection& SystemLock() {
    static Win32::CriticalSection* const lock = new Win32::CriticalSection(Thread::kTableSpinCount);
    return *lock;
}

ThreadContext* CurrentContextValue() {
    return static_cast<ThreadContext*>(Win32::TlsGetValue(gTlsIndex));
}

// Goes through the slots once in rising order. A slot is cleared only after its destructor
// returns, so ending the same context again does not destroy the value twice; a value without a
// registered destructor stays where it is.
void RunSlotDestructors(ThreadContext& context) {
    for (int index = 0; index < ThreadContext::kSlotCount; ++index) {
        const Thread::SlotDestructor destructor = gSlotDestructors[index];
        if (context.slots[index] && destructor) {
            destructor(context.slots[index]);
            context.slots[index] = nullptr;
        }
    }
}

// The slot destructors run first, while the context's scratch heap still exists. Resetting the
// state afterwards leaves no pointer to the destroyed heap.
void EndContext(ThreadContext& context) {
    RunSlotDestructors(context);
    ThreadTempHeap::DestroyState(context.tempHeap);
    context.tempHeap = ThreadTempHeapState{};
}

// Index of a table entry, -1 for any other pointer.
int32_t TableIndexOf(const ThreadContext* context) {
    // The pointer may belong to no table entry at all, and the built-in < gives no dependable
    // order for unrelated objects; std::less does.
    const std::less<const ThreadContext*> before;
    if (before(context, &gTable[0]) || !before(context, &gTable[Thread::kExternalContextCount]))
        return kEndOfList;
    return int32_t(context - gTable);
}

// Owns the thread handle. Closing it does not stop or wait for the thread, so Join has to come
// before deletion.
class Thread_Win final : public Thread {
public:
    explicit Thread_Win(const ThreadParams& params) : Thread(params) {}

    ~Thread_Win() override {
        if (mhThread)
            Win32::CloseHandle(mhThread);
    }

    void Join() override {
        if (mhThread)
            Win32::WaitForSingleObject(mhThread, Win32::INFINITE);
    }

    Win32::HANDLE mhThread = nullptr;
};

} // namespace

// Being noexcept, a null return makes the new expression yield null without running the
// constructor, which is what Create tests for.
void* Thread::operator new(size_t size) noexcept {
    return EngineHeap::Alloc(uint32_t(size), kThreadObjectAlignment);
}

void Thread::operator delete(void* block) noexcept {
    EngineHeap::Free(block);
}

Thread::Thread(const ThreadParams& params) : mParams(params) {}

Thread::~Thread() = default;

void Thread::Initialize() {
    if (gInitialised.load(std::memory_order_acquire))
        return;
    Win32::ScopedLock lock(SystemLock());
    // Another thread may have finished the set-up while this one waited for the lock.
    if (gInitialised.load(std::memory_order_relaxed))
        return;

    gMainContext = ThreadContext{};
    gTlsIndex = Win32::TlsAlloc();
    Win32::TlsSetValue(gTlsIndex, &gMainContext);
    const uint32_t threadId = Win32::GetCurrentThreadId();
    Win32::SetThreadDebuggerName(threadId, kMainDebuggerName);
    gMainContext.flags |= kMainThreadFlag;
    gMainContext.kind = eThreadKind_Main;
    CopyCString(gMainContext.name, kMainContextName, ThreadContext::kNameSize);

    // Chains the whole table into the free list: 0, 1 and so on up to 31, whose link is the end
    // mark.
    for (int32_t index = 0; index < kExternalContextCount; ++index) {
        gTable[index] = ThreadContext{};
        gNext[index] = index + 1 < kExternalContextCount ? index + 1 : kEndOfList;
    }
    gFreeHead = 0;
    gUsedHead = kEndOfList;

    gMainThreadId = threadId;
    // Stored last with release order, so a thread that sees true without taking the lock also sees
    // the index, the main thread id and the lists filled in.
    gInitialised.store(true, std::memory_order_release);
}

void Thread::Shutdown() {
    Win32::ScopedLock lock(SystemLock());
    if (!gInitialised.load(std::memory_order_relaxed))
        return;

    if (ThreadContext* const current = CurrentContextValue())
        ThreadTempHeap::DestroyState(current->tempHeap);
    EndContext(gMainContext);
    // EndContext does not touch gNext, so the link can still be read after the entry has ended.
    // Only borrowed entries are walked; a thread from Create ends its own context in Run.
    for (int32_t index = gUsedHead; index != kEndOfList; index = gNext[index])
        EndContext(gTable[index]);
    gFreeHead = kEndOfList;
    gUsedHead = kEndOfList;

    Win32::TlsFree(gTlsIndex);
    gTlsIndex = Win32::TLS_OUT_OF_INDEXES;
    gMainThreadId = 0;
    gInitialised.store(false, std::memory_order_release);
}

Thread* Thread::Create(const ThreadParams& params) {
    // Must come before the new thread exists: Run uses the thread-local index at once, and the
    // caller, not the new thread, should become the main thread if nobody has asked yet.
    Initialize();
    Thread_Win* const thread = new Thread_Win(params);
    if (!thread)
        return nullptr;
    uint32_t threadId = 0;
    // Starting suspended lets the handle be stored and the debugger name be set before any of the
    // entry's code runs.
    thread->mhThread = Win32::CreateThread(params.stackSize, &Thread::Run, thread, Win32::CREATE_SUSPENDED, &threadId);
    if (!thread->mhThread) {
        delete thread;
        return nullptr;
    }
    if (!params.name.empty())
        Win32::SetThreadDebuggerName(threadId, params.name.c_str());
    Win32::ResumeThread(thread->mhThread);
    return thread;
}

// Uses the context and parameters inside the Thread object until it returns, so the object must
// outlive the thread. It does not delete the object; that is left to whoever called Create.
uint32_t Thread::Run(void* self) {
    Thread* const thread = static_cast<Thread*>(self);
    ThreadContext& context = thread->mContext;
    const ThreadParams& params = thread->mParams;

    Win32::TlsSetValue(gTlsIndex, &context);
    context.kind = params.kind;
    context.flags = params.flags;
    CopyCString(context.name, params.name.c_str(), ThreadContext::kNameSize);
    if (params.scratchSize > 0 && !context.tempHeap.block)
        ThreadTempHeap::CreateState(context.tempHeap, uint32_t(params.scratchSize));

    if (params.entry)
        params.entry(params.userData);

    // The thread-local value still points at this context, so slot destructors can use the
    // current-context queries.
    EndContext(context);
    return 0;
}

ThreadContext* Thread::GetCurrentContext() {
    Initialize();
    return CurrentContextValue();
}

int32_t Thread::GetCurrentKind() {
    const ThreadContext* const context = GetCurrentContext();
    return context ? context->kind : eThreadKind_None;
}

// Compares thread ids and does not look at the context or its flags, so it also answers for
// threads that have no context.
bool Thread::IsMainThread() {
    Initialize();
    return Win32::GetCurrentThreadId() == gMainThreadId;
}

uint32_t Thread::GetCurrentThreadId() {
    Initialize();
    return Win32::GetCurrentThreadId();
}

bool Thread::HasFlags(uint32_t mask) {
    const ThreadContext* const context = GetCurrentContext();
    return context && (context->flags & mask) != 0;
}

bool Thread::HasNoFlags() {
    const ThreadContext* const context = GetCurrentContext();
    return context && context->flags == 0;
}

// The name lies inside the context record, so the pointer is good only as long as that context is.
const char* Thread::GetCurrentName() {
    const ThreadContext* const context = GetCurrentContext();
    return context ? context->name : kExternalThreadName;
}

ThreadContext* Thread::GetMainContext() {
    return &gMainContext;
}

void Thread::SetSlotDestructor(int index, SlotDestructor destructor) {
    if (index >= 0 && index < ThreadContext::kSlotCount)
        gSlotDestructors[index] = destructor;
}

bool Thread::AttachExternalThread() {
    Initialize();
    // If the Initialize call above did the set-up, the caller has just become the main thread and
    // leaves here with false.
    if (CurrentContextValue())
        return false;
    ThreadContext* context = nullptr;
    {
        Win32::ScopedLock lock(SystemLock());
        // Moves the head of the free list to the head of the used list. From a fresh table, the
        // first borrower takes entry 0, leaving the free list at 1 and the used list holding 0
        // alone.
        if (gFreeHead != kEndOfList) {
            const int32_t index = gFreeHead;
            gFreeHead = gNext[index];
            gNext[index] = gUsedHead;
            gUsedHead = index;
            context = &gTable[index];
            *context = ThreadContext{};
        }
    }
    // With the table full this stores null, which is how the thread stays without a context.
    Win32::TlsSetValue(gTlsIndex, context);
    return true;
}

void Thread::ReleaseExternalContext(ThreadContext* context) {
    const int32_t target = TableIndexOf(context);
    if (target == kEndOfList)
        return;
    Win32::ScopedLock lock(SystemLock());
    if (!gInitialised.load(std::memory_order_relaxed))
        return;

    // Walks by the address of the link, so unlinking the first entry and one further along is the
    // same single write. Reaching the end mark means the entry is not borrowed.
    int32_t* link = &gUsedHead;
    while (*link != kEndOfList && *link != target)
        link = &gNext[*link];
    if (*link == kEndOfList)
        return;
    *link = gNext[target];

    // The slot destructors run on the thread giving the context back, which need not be the one
    // that borrowed it, and they run with SystemLock held.
    EndContext(*context);
    *context = ThreadContext{};
    // A thread giving back its own context is without one from now on, so the
    // record cannot be shared with the next thread that borrows it.
    if (CurrentContextValue() == context)
        Win32::TlsSetValue(gTlsIndex, nullptr);

    // Goes to the front of the free list, so the entry given back last is borrowed next.
    gNext[target] = gFreeHead;
    gFreeHead = target;
}

int Thread::CountFreeExternalContexts() {
    Win32::ScopedLock lock(SystemLock());
    int count = 0;
    for (int32_t index = gFreeHead; index != kEndOfList; index = gNext[index])
        ++count;
    return count;
}

void Thread::Sleep(uint32_t milliseconds) {
    Win32::Sleep(milliseconds);
}
