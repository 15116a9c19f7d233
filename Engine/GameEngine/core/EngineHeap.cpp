#include "GameEngine/core/EngineHeap.h"

#include "GameEngine/core/Sanitizers.h"
#include "Platform/win32/Win32.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

namespace {

constexpr uint32_t kHeaderSize = sizeof(HeapBlockHeader);
constexpr uint32_t kDefaultBudget = 0x40000000u;      // 1 GiB
constexpr uint32_t kMaximumBudget = 0xC0000000u;      // 3 GiB
constexpr uint32_t kReserve = 0x20000000u;            // 512 MiB

struct HeapState {
    Win32::HANDLE heap = nullptr;
    uint32_t budget = kDefaultBudget;
};

HeapState gHeap;

// Runs during static initialisation, so the heap exists before other code allocates.
struct HeapStaticInit {
    HeapStaticInit() { EngineHeap::Initialize(); }
} gHeapStaticInit;

// bytesInUse without a lock: every thread adds to a counter of its own (one
// writer, so no locked instruction), and GetBytesInUse sums the live
// counters and what ended threads left behind. A block freed on another
// thread than the one that allocated it simply makes the two counters differ.
struct ThreadBytes {
    enum : uint8_t { eUnlisted, eListed, eEnded };
    std::atomic<int64_t> delta{0};
    ThreadBytes* next = nullptr;
    ThreadBytes* prev = nullptr;
    uint8_t state = eUnlisted;
};

struct ByteCounters {
    std::mutex mutex;                       // guards the list and its unlinking
    ThreadBytes* head = nullptr;
    std::atomic<int64_t> retired{0};        // ended threads, and threads past their end
};

ByteCounters& Counters() {
    static ByteCounters* counters = new ByteCounters;   // never destroyed: frees run until exit
    return *counters;
}

// Constant-initialised and trivially destructible: reached without a guard.
thread_local ThreadBytes tThreadBytes;
thread_local uint64_t tThreadAllocations = 0;

// Folds the thread's counter into the retired total when the thread ends.
struct ThreadBytesReaper {
    void Arm() {}
    ~ThreadBytesReaper() {
        ThreadBytes& bytes = tThreadBytes;
        ByteCounters& counters = Counters();
        std::lock_guard<std::mutex> lock(counters.mutex);
        if (bytes.state == ThreadBytes::eListed) {
            counters.retired.fetch_add(bytes.delta.load(std::memory_order_relaxed), std::memory_order_relaxed);
            if (bytes.prev)
                bytes.prev->next = bytes.next;
            else
                counters.head = bytes.next;
            if (bytes.next)
                bytes.next->prev = bytes.prev;
        }
        bytes.state = ThreadBytes::eEnded;
    }
};
thread_local ThreadBytesReaper tThreadBytesReaper;

__attribute__((noinline)) void AddBytesInUseSlow(int64_t delta) {
    ThreadBytes& bytes = tThreadBytes;
    ByteCounters& counters = Counters();
    if (bytes.state == ThreadBytes::eEnded) {
        counters.retired.fetch_add(delta, std::memory_order_relaxed);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(counters.mutex);
        bytes.next = counters.head;
        if (counters.head)
            counters.head->prev = &bytes;
        counters.head = &bytes;
        bytes.state = ThreadBytes::eListed;
    }
    tThreadBytesReaper.Arm();   // the first use constructs the reaper and arms its destructor
    bytes.delta.store(delta, std::memory_order_relaxed);
}

inline void AddBytesInUse(int64_t delta) {
    ThreadBytes& bytes = tThreadBytes;
    if (__builtin_expect(bytes.state != ThreadBytes::eListed, 0)) {
        AddBytesInUseSlow(delta);
        return;
    }
    bytes.delta.store(bytes.delta.load(std::memory_order_relaxed) + delta, std::memory_order_relaxed);
}

// size + alignment + 15, or 0 when that does not fit 32 bits.
uint32_t RawSize(uint32_t size, uint32_t alignment) {
    const uint64_t raw = uint64_t(size) + alignment + (kHeaderSize - 1);
    return raw > 0xFFFFFFFFull ? 0 : uint32_t(raw);
}

HeapBlockHeader* HeaderOf(const void* block) {
    return reinterpret_cast<HeapBlockHeader*>(const_cast<uint8_t*>(static_cast<const uint8_t*>(block)) - kHeaderSize);
}

uint8_t* RawStart(const void* block) {
    const HeapBlockHeader* header = HeaderOf(block);
    return reinterpret_cast<uint8_t*>(const_cast<HeapBlockHeader*>(header)) + header->rawOffset;
}

// The aligned user pointer inside a raw block.
uint8_t* UserPointer(uint8_t* raw, uint32_t alignment) {
    const uintptr_t mask = ~uintptr_t(alignment - 1);
    return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(raw) + alignment + kHeaderSize - 1) & mask);
}

void WriteHeader(uint8_t* raw, uint8_t* user, uint32_t size, uint32_t alignment) {
    HeapBlockHeader* header = HeaderOf(user);
    header->rawOffset = int32_t(raw - reinterpret_cast<uint8_t*>(header));
    header->alignment = alignment;
    header->size = size;
    header->magic = EngineHeap::kMagic;
}

bool IsPowerOfTwo(uint32_t value) {
    return value != 0 && (value & (value - 1)) == 0;
}

// Page storage sits kPagesLead bytes into its mapping, which ends at least
// one system page past it: under AddressSanitizer both margins are poisoned,
// as a heap block's redzones would be.
constexpr uint32_t kPagesLead = 64;

size_t SystemPageSize() {
    static const size_t size = [] {
        Win32::SYSTEM_INFO info;
        Win32::GetSystemInfo(&info);
        return size_t(info.dwPageSize);
    }();
    return size;
}

size_t MappingBytes(uint32_t size) {
    const size_t page = SystemPageSize();
    return (kPagesLead + size_t(size) + page - 1) / page * page + page;
}

} // namespace

const char* MemoryCategoryName(int32_t category) {
    static const char* const kNames[] = {
        "eLuaAlloc", "eGraphicsAlloc", "eTextureAlloc", "eEffectAlloc", "eMeshAlloc",
        "eContainerAlloc", "ePoolAlloc", "eStringAlloc", "eUnknownCachedResource", "eAnimation",
        "eAudio", "eChore", "eSceneAlloc", "eDlgAlloc", "ePropertySet", "eSkeletonAlloc",
        "eFontAlloc", "eLanguageAlloc", "eInputMapperAlloc", "eActingAlloc", "eBundleAlloc",
        "eMiscAlloc", "eOverhead",
    };
    if (category == eErrorAlloc)
        return "eErrorAlloc";
    if (category >= 0 && category < int32_t(sizeof(kNames) / sizeof(kNames[0])))
        return kNames[category];
    return "Unknown alloc type";
}

uint32_t EngineHeap::ComputeBudget(bool queryOk, uint64_t totalPhys, uint64_t totalVirtual) {
    if (!queryOk)
        return kDefaultBudget;
    const uint64_t smaller = std::min(totalPhys, totalVirtual);
    const uint32_t memory = smaller >= 0x100000000ull ? 0xFFFFFFFFu : uint32_t(smaller);
    if (memory < kReserve)
        return kDefaultBudget;
    return std::clamp(memory - kReserve, kDefaultBudget, kMaximumBudget);
}

void EngineHeap::Initialize() {
    if (gHeap.heap)
        return;
    Win32::MEMORYSTATUSEX status;
    const bool ok = Win32::GlobalMemoryStatusEx(&status);
    gHeap.budget = ComputeBudget(ok, status.ullTotalPhys, status.ullTotalVirtual);
    Win32::ConfigureProcessHeap();
    gHeap.heap = Win32::HeapCreate(0, 0, 0);
}

void* EngineHeap::Alloc(uint32_t size, uint32_t alignment) {
    ++tThreadAllocations;
    if (!IsPowerOfTwo(alignment))
        return nullptr;
    const uint32_t rawSize = RawSize(size, alignment);
    if (rawSize == 0)
        return nullptr;
    Initialize();
    auto* raw = static_cast<uint8_t*>(Win32::HeapAlloc(gHeap.heap, Win32::HEAP_NO_SERIALIZE, rawSize));
    if (!raw)
        return nullptr;
    AddBytesInUse(size);
    uint8_t* user = UserPointer(raw, alignment);
    WriteHeader(raw, user, size, alignment);
    return user;
}

void* EngineHeap::AllocTagged(int32_t, uint32_t size, uint32_t alignment) {
    return Alloc(size, alignment);
}

void* EngineHeap::Realloc(void* block, uint32_t size) {
    if (!block)
        return Alloc(size, 4);
    ++tThreadAllocations;
    const HeapBlockHeader old = *HeaderOf(block);
    uint8_t* oldRaw = RawStart(block);
    const size_t oldDistance = static_cast<uint8_t*>(block) - oldRaw;
    const uint32_t rawSize = RawSize(size, old.alignment);
    if (rawSize == 0)
        return nullptr;
    auto* raw = static_cast<uint8_t*>(Win32::HeapReAlloc(gHeap.heap, Win32::HEAP_NO_SERIALIZE, oldRaw, rawSize));
    if (!raw)
        return nullptr;
    // The contents sit at the old distance from the raw start; when the raw
    // block moved to another alignment phase they move before the header is written.
    uint8_t* user = UserPointer(raw, old.alignment);
    if (size_t(user - raw) != oldDistance)
        std::memmove(user, raw + oldDistance, std::min(old.size, size));
    WriteHeader(raw, user, size, old.alignment);
    AddBytesInUse(int64_t(size) - int64_t(old.size));
    return user;
}

void* EngineHeap::AllocPages(int32_t, uint32_t size) {
    ++tThreadAllocations;
    if (size == 0)
        return nullptr;
    const size_t bytes = MappingBytes(size);
    auto* const mapping = static_cast<uint8_t*>(
        Win32::VirtualAlloc(nullptr, bytes, Win32::MEM_COMMIT | Win32::MEM_RESERVE, Win32::PAGE_READWRITE));
    if (!mapping)
        return nullptr;
    uint8_t* const pages = mapping + kPagesLead;
#if ENGINE_ADDRESS_SANITIZER
    ASAN_POISON_MEMORY_REGION(mapping, kPagesLead);
    ASAN_POISON_MEMORY_REGION(pages + size, bytes - kPagesLead - size);
#endif
    AddBytesInUse(size);
    return pages;
}

void EngineHeap::FreePages(void* pages, uint32_t size, uint32_t scanned) {
    if (!pages)
        return;
    uint8_t* const mapping = static_cast<uint8_t*>(pages) - kPagesLead;
    const size_t bytes = MappingBytes(size);
#if ENGINE_ADDRESS_SANITIZER
    if (scanned > 0)
        __lsan_unregister_root_region(pages, scanned);
    // The next mapping at these addresses must not find them poisoned.
    ASAN_UNPOISON_MEMORY_REGION(mapping, bytes);
#else
    (void)scanned;
#endif
    AddBytesInUse(-int64_t(size));
    Win32::VirtualFree(mapping, bytes, Win32::MEM_RELEASE);
}

uint32_t EngineHeap::ExtendLeakScan(void* pages, uint32_t size, uint32_t scanned, uint32_t used) {
#if ENGINE_ADDRESS_SANITIZER
    // The leak checker's view of page storage grows in steps of at least this.
    constexpr uint32_t kLeakScanStep = 64 * 1024;
    if (used <= scanned)
        return scanned;
    // Doubling keeps the calls few; the new view is in place before the old
    // one goes, so a leak check at any moment sees every used byte.
    const uint64_t step = std::max<uint64_t>(uint64_t(scanned) * 2, kLeakScanStep);
    const uint32_t next = uint32_t(std::min<uint64_t>(std::max<uint64_t>(used, step), size));
    __lsan_register_root_region(pages, next);
    if (scanned > 0)
        __lsan_unregister_root_region(pages, scanned);
    return next;
#else
    (void)pages;
    (void)scanned;
    (void)used;
    return size;
#endif
}

void EngineHeap::Free(void* block) {
    if (!block)
        return;
    AddBytesInUse(-int64_t(HeaderOf(block)->size));
    Win32::HeapFree(gHeap.heap, Win32::HEAP_NO_SERIALIZE, RawStart(block));
}

uint32_t EngineHeap::GetSize(const void* block) {
    if (!block)
        return 0;
    return HeaderOf(block)->size;
}

uint64_t EngineHeap::GetBytesInUse() {
    ByteCounters& counters = Counters();
    std::lock_guard<std::mutex> lock(counters.mutex);
    int64_t total = counters.retired.load(std::memory_order_relaxed);
    for (const ThreadBytes* bytes = counters.head; bytes; bytes = bytes->next)
        total += bytes->delta.load(std::memory_order_relaxed);
    return total > 0 ? uint64_t(total) : 0;
}

int64_t EngineHeap::GetThreadBytesInUse() {
    return tThreadBytes.delta.load(std::memory_order_relaxed);
}

uint64_t EngineHeap::GetThreadAllocationCount() {
    return tThreadAllocations;
}

uint32_t EngineHeap::GetBudget() {
    Initialize();
    return gHeap.budget;
}
