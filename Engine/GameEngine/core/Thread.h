#pragma once

// Engine threads and the per-thread context every engine thread has.
//
// Threads the engine starts itself come from Thread::Create: started
// suspended, named for the debugger, given their context, then resumed. The
// main thread's context is a static record; foreign threads that call into
// the engine may borrow one of 32 table contexts (AttachExternalThread).
// Every query first initialises the thread system, so the first thread that
// asks becomes the main thread when engine start-up has not run yet.

#include "GameEngine/core/String.h"
#include "GameEngine/core/ThreadContext.h"

#include <cstddef>
#include <cstdint>

struct ThreadParams {
    String name;
    void (*entry)(void*) = nullptr;
    void* userData = nullptr;
    int32_t kind = -1;
    uint32_t flags = 0;
    uint32_t stackSize = 8192;
    // Bytes of the scratch heap made when the thread starts; 0 or less makes none.
    int32_t scratchSize = 8192;
};

class Thread {
public:
    using SlotDestructor = void (*)(void*);

    static constexpr uint32_t kMainThreadFlag = 0x1;
    static constexpr int kExternalContextCount = 32;
    static constexpr uint32_t kTableSpinCount = 4000;

    // Does nothing when already set up.
    static void Initialize();
    // Runs the slot destructors of the main and borrowed contexts, frees their
    // scratch heaps and releases the thread-local index. Initialize may follow.
    static void Shutdown();

    // Null when the object cannot be allocated or the thread cannot be started.
    // The caller joins and then deletes the thread.
    static Thread* Create(const ThreadParams& params);

    static ThreadContext* GetCurrentContext();
    // The context's kind, eThreadKind_None (-3) without a context.
    static int32_t GetCurrentKind();
    static bool IsMainThread();
    static uint32_t GetCurrentThreadId();
    // True when the calling thread has a context sharing a bit with mask.
    static bool HasFlags(uint32_t mask);
    // True when the calling thread has a context with no flag set.
    static bool HasNoFlags();
    // The context's name, "ExternalThread" without a context.
    static const char* GetCurrentName();
    static ThreadContext* GetMainContext();

    // Registers the destructor run on every context's non-null value at index
    // (0 to ThreadContext::kSlotCount - 1) when the context ends; null removes it.
    // Not locked: register before threads use the slot.
    static void SetSlotDestructor(int index, SlotDestructor destructor);

    // True when a table context was just taken for the calling thread (or the
    // table was full and the thread stays without a context); false when the
    // thread already had one.
    static bool AttachExternalThread();
    // Gives a borrowed table context back. Anything not currently borrowed
    // (null, the main context, a context given back already) is ignored.
    static void ReleaseExternalContext(ThreadContext* context);
    // Number of table contexts not borrowed (diagnostics and tests).
    static int CountFreeExternalContexts();

    static void Sleep(uint32_t milliseconds);

    virtual ~Thread();
    // Waits without time-out for the thread to end.
    virtual void Join() = 0;

    // The thread's own context. Only its thread touches it while it runs.
    ThreadContext& GetContext() { return mContext; }
    const ThreadParams& GetParams() const { return mParams; }

    // Thread objects live in the engine heap, 16-byte aligned.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

protected:
    explicit Thread(const ThreadParams& params);
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Runs on the new thread: installs the context, calls the entry, cleans up.
    static uint32_t Run(void* self);

    ThreadContext mContext;
    ThreadParams mParams;
};
