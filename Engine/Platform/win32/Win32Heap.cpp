// Heaps, virtual memory and memory status over the C allocator, mmap and sysconf.

#include "Platform/win32/Win32.h"

#include <atomic>
#include <cstdlib>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

namespace Win32 {

// A plain integer reached here through the __atomic builtins; a plain access elsewhere would race
// with them. One count serves all heaps.
uint32_t gHeapFailuresPending = 0;

namespace {

// Holds a lock and no record of blocks: memory comes from the one C allocator, whichever heap is
// named.
struct Heap {
    pthread_mutex_t mutex;
};

// True when an injected failure is due; consumes it.
bool TakeInjectedFailure() {
    uint32_t pending = __atomic_load_n(&gHeapFailuresPending, __ATOMIC_RELAXED);
    // A failed exchange reloads pending, so the count stops at zero and never wraps. With a count
    // of 2, exactly two callers get true, however many race.
    while (pending > 0) {
        if (__atomic_compare_exchange_n(&gHeapFailuresPending, &pending, pending - 1, true,
                                        __ATOMIC_SEQ_CST, __ATOMIC_RELAXED))
            return true;
    }
    return false;
}

// Holds the heap's mutex for one call, or nothing when HEAP_NO_SERIALIZE is given.
class HeapGuard {
public:
    HeapGuard(HANDLE heap, uint32_t flags)
        : mpHeap((flags & HEAP_NO_SERIALIZE) ? nullptr : static_cast<Heap*>(heap)) {
        if (mpHeap)
            pthread_mutex_lock(&mpHeap->mutex);
    }
    ~HeapGuard() {
        if (mpHeap)
            pthread_mutex_unlock(&mpHeap->mutex);
    }
private:
    Heap* mpHeap;
};

} // namespace

HANDLE HeapCreate(uint32_t, size_t, size_t) {
    Heap* heap = static_cast<Heap*>(std::malloc(sizeof(Heap)));
    if (!heap)
        return nullptr;
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // Recursive, so a thread that holds the heap through HeapLock can still allocate and free; a
    // normal mutex would deadlock in HeapGuard.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&heap->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    return heap;
}

void* HeapAllocLocked(HANDLE heap, uint32_t flags, size_t bytes) {
    if (!heap)
        return nullptr;
    HeapGuard guard(heap, flags);
    if (TakeInjectedFailure())
        return nullptr;
    // malloc(0) may return null, which a caller would take for a failure, so an empty request gets
    // one byte.
    return std::malloc(bytes ? bytes : 1);
}

// On null, injected or real, the old block is untouched and still the caller's.
void* HeapReAlloc(HANDLE heap, uint32_t flags, void* block, size_t bytes) {
    if (!heap || !block)
        return nullptr;
    HeapGuard guard(heap, flags);
    if (TakeInjectedFailure())
        return nullptr;
    // realloc to zero bytes may free the block and return null, hence at least one byte.
    return std::realloc(block, bytes ? bytes : 1);
}

bool HeapFreeLocked(HANDLE heap, uint32_t flags, void* block) {
    if (!heap)
        return false;
    HeapGuard guard(heap, flags);
    std::free(block);
    return true;
}

// Keeps the mutex after returning; the same thread must call HeapUnlock once for each success.
// Calls with HEAP_NO_SERIALIZE are not held off.
bool HeapLock(HANDLE heap) {
    return heap && pthread_mutex_lock(&static_cast<Heap*>(heap)->mutex) == 0;
}

bool HeapUnlock(HANDLE heap) {
    return heap && pthread_mutex_unlock(&static_cast<Heap*>(heap)->mutex) == 0;
}

// Replaces the pending count instead of adding to it; 0 cancels what is left. Frees do not use it
// up.
void InjectHeapFailures(uint32_t count) {
    __atomic_store_n(&gHeapFailuresPending, count, __ATOMIC_SEQ_CST);
}

void ConfigureProcessHeap() {
#if defined(__GLIBC__)
    // Setting this also stops glibc from adjusting the threshold by itself as mapped blocks are
    // freed.
    mallopt(M_MMAP_THRESHOLD, int(kHeapMappedBlockThreshold));
    mallopt(M_TRIM_THRESHOLD, int(kHeapKeptFreeMemory));
    mallopt(M_TOP_PAD, int(kHeapGrowthPad));
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    mallopt(M_ARENA_MAX, processors > 0 ? int(processors) : 1);
#endif
}

void* VirtualAlloc(void* address, size_t bytes, uint32_t allocationType, uint32_t protect) {
    // Only reserving and committing read-write pages in one step, at an address the system picks,
    // is supported.
    if (address || bytes == 0 || allocationType != (MEM_COMMIT | MEM_RESERVE) || protect != PAGE_READWRITE)
        return nullptr;
    void* const pages = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return pages == MAP_FAILED ? nullptr : pages;
}

bool VirtualFree(void* address, size_t bytes, uint32_t freeType) {
    // munmap needs the length, so bytes must be the size given to VirtualAlloc; zero fails.
    return address && freeType == MEM_RELEASE && munmap(address, bytes) == 0;
}

bool GlobalMemoryStatusEx(MEMORYSTATUSEX* status) {
    // The caller must fill in dwLength before the call.
    if (!status || status->dwLength != sizeof(MEMORYSTATUSEX))
        return false;
    const long pageSize = sysconf(_SC_PAGESIZE);
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long freePages = sysconf(_SC_AVPHYS_PAGES);
    if (pageSize <= 0 || pages <= 0)
        return false;
    status->ullTotalPhys = uint64_t(pages) * uint64_t(pageSize);
    status->ullAvailPhys = freePages > 0 ? uint64_t(freePages) * uint64_t(pageSize) : 0;
    // With 16 GiB in total and 4 GiB available this gives 100 - 25 = 75. The division rounds the
    // free share down, so the load rounds up.
    status->dwMemoryLoad = status->ullTotalPhys
        ? uint32_t(100 - status->ullAvailPhys * 100 / status->ullTotalPhys) : 0;
    status->ullTotalPageFile = status->ullTotalPhys;
    status->ullAvailPageFile = status->ullAvailPhys;
    // The user address space of a 64-bit Linux process.
    status->ullTotalVirtual = uint64_t(1) << 47;
    status->ullAvailVirtual = status->ullTotalVirtual;
    status->ullAvailExtendedVirtual = 0;
    return true;
}

void GetSystemInfo(SYSTEM_INFO* info) {
    if (!info)
        return;
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    const long pageSize = sysconf(_SC_PAGESIZE);
    // Both fields get a nonzero fallback when sysconf fails, so callers can divide by them.
    info->dwNumberOfProcessors = processors > 0 ? uint32_t(processors) : 1;
    info->dwPageSize = pageSize > 0 ? uint32_t(pageSize) : 4096;
}

} // namespace Win32
