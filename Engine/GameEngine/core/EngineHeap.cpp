#include "GameEngine/core/EngineHeap.h"

#include "Platform/win32/Win32.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kHeaderSize = sizeof(HeapBlockHeader);
constexpr uint32_t kDefaultBudget = 0x40000000u;      // 1 GiB
constexpr uint32_t kMaximumBudget = 0xC0000000u;      // 3 GiB
constexpr uint32_t kReserve = 0x20000000u;            // 512 MiB

struct HeapState {
    Win32::HANDLE heap = nullptr;
    uint64_t bytesInUse = 0;
    uint32_t budget = kDefaultBudget;
};

HeapState gHeap;

// Runs during static initialisation, so the heap exists before other code allocates.
struct HeapStaticInit {
    HeapStaticInit() { EngineHeap::Initialize(); }
} gHeapStaticInit;

class HeapLockGuard {
public:
    HeapLockGuard() {
        EngineHeap::Initialize();
        Win32::HeapLock(gHeap.heap);
    }
    ~HeapLockGuard() { Win32::HeapUnlock(gHeap.heap); }
};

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
    gHeap.heap = Win32::HeapCreate(0, 0, 0);
}

void* EngineHeap::Alloc(uint32_t size, uint32_t alignment) {
    if (!IsPowerOfTwo(alignment))
        return nullptr;
    const uint32_t rawSize = RawSize(size, alignment);
    if (rawSize == 0)
        return nullptr;
    HeapLockGuard lock;
    auto* raw = static_cast<uint8_t*>(Win32::HeapAlloc(gHeap.heap, Win32::HEAP_NO_SERIALIZE, rawSize));
    if (!raw)
        return nullptr;
    gHeap.bytesInUse += size;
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
    HeapLockGuard lock;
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
    gHeap.bytesInUse += int64_t(size) - int64_t(old.size);
    return user;
}

void EngineHeap::Free(void* block) {
    if (!block)
        return;
    HeapLockGuard lock;
    gHeap.bytesInUse -= HeaderOf(block)->size;
    Win32::HeapFree(gHeap.heap, Win32::HEAP_NO_SERIALIZE, RawStart(block));
}

uint32_t EngineHeap::GetSize(const void* block) {
    if (!block)
        return 0;
    HeapLockGuard lock;
    return HeaderOf(block)->size;
}

uint64_t EngineHeap::GetBytesInUse() {
    HeapLockGuard lock;
    return gHeap.bytesInUse;
}

uint32_t EngineHeap::GetBudget() {
    Initialize();
    return gHeap.budget;
}
