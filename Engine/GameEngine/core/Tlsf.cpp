#include "GameEngine/core/Tlsf.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// A block as it lies in memory. `prevPhysBlock` occupies the last word of the
// previous block's data and is only meaningful while that block is free;
// `nextFree`/`prevFree` occupy this block's data and are only meaningful
// while this block is free. A used block costs just its `size` word.
struct TlsfBlockHeader {
    TlsfBlockHeader* prevPhysBlock;
    size_t size;                    // data size, with the flags below in its low bits
    TlsfBlockHeader* nextFree;
    TlsfBlockHeader* prevFree;
};

// Size-class scheme.
constexpr int kSlIndexCountLog2 = 5;
constexpr int kSlIndexCount = 1 << kSlIndexCountLog2;
constexpr size_t kSmallBlockSize = 128;
constexpr int kFlIndexShift = std::bit_width(kSmallBlockSize) - 1;
constexpr int kFlIndexMax = 30;
constexpr int kFlIndexCount = kFlIndexMax - kFlIndexShift + 1;
constexpr size_t kSmallBlockStep = kSmallBlockSize / kSlIndexCount;

// Sizes that follow from the machine's word size.
constexpr size_t kAlignSize = sizeof(size_t);
constexpr size_t kBlockOverhead = sizeof(size_t);
constexpr size_t kUserOffset = offsetof(TlsfBlockHeader, size) + sizeof(size_t);
constexpr size_t kBlockSizeMin = sizeof(TlsfBlockHeader) - sizeof(TlsfBlockHeader*);
constexpr size_t kBlockSizeMax = size_t(1) << kFlIndexMax;
constexpr size_t kPoolOverhead = 2 * kBlockOverhead;
// Smallest distance worth splitting off: it must hold a whole free block.
constexpr size_t kSplitMinimum = sizeof(TlsfBlockHeader);
// A pool's block must stay below kBlockSizeMax to have a size class.
constexpr size_t kPoolBlockMax = kBlockSizeMax - kAlignSize;

constexpr size_t kFreeBit = 1;
constexpr size_t kPrevFreeBit = 2;
constexpr size_t kFlagMask = kFreeBit | kPrevFreeBit;

static_assert(std::has_single_bit(kAlignSize) && kAlignSize > kFlagMask);
static_assert(kSmallBlockSize % kAlignSize == 0 && kSmallBlockStep > 0);
static_assert(kFlIndexCount <= 32, "first-level bitmap is 32 bits");
static_assert(kBlockSizeMin % kAlignSize == 0 && kSplitMinimum == kBlockSizeMin + kBlockOverhead);

struct TlsfControl {
    TlsfBlockHeader nullBlock;      // terminator of every free list
    uint32_t flBitmap;
    uint32_t slBitmap[kFlIndexCount];
    TlsfBlockHeader* blocks[kFlIndexCount][kSlIndexCount];
};
static_assert(sizeof(TlsfControl) % kAlignSize == 0);

// ---- Block helpers ------------------------------------------------------

size_t SizeOf(const TlsfBlockHeader* block) { return block->size & ~kFlagMask; }
void SetSize(TlsfBlockHeader* block, size_t size) { block->size = size | (block->size & kFlagMask); }
bool IsLast(const TlsfBlockHeader* block) { return SizeOf(block) == 0; }

bool IsFree(const TlsfBlockHeader* block) { return (block->size & kFreeBit) != 0; }
void SetFreeFlag(TlsfBlockHeader* block) { block->size |= kFreeBit; }
void ClearFreeFlag(TlsfBlockHeader* block) { block->size &= ~kFreeBit; }
bool IsPrevFree(const TlsfBlockHeader* block) { return (block->size & kPrevFreeBit) != 0; }
void SetPrevFreeFlag(TlsfBlockHeader* block) { block->size |= kPrevFreeBit; }
void ClearPrevFreeFlag(TlsfBlockHeader* block) { block->size &= ~kPrevFreeBit; }

TlsfBlockHeader* AtAddress(const void* base, ptrdiff_t offset) {
    return reinterpret_cast<TlsfBlockHeader*>(const_cast<char*>(static_cast<const char*>(base)) + offset);
}
void* UserPointer(const TlsfBlockHeader* block) {
    return const_cast<char*>(reinterpret_cast<const char*>(block)) + kUserOffset;
}
TlsfBlockHeader* HeaderOf(const void* ptr) { return AtAddress(ptr, -ptrdiff_t(kUserOffset)); }

// The physical successor starts in the last word of this block's data.
TlsfBlockHeader* NextPhysical(const TlsfBlockHeader* block) {
    return AtAddress(UserPointer(block), ptrdiff_t(SizeOf(block)) - ptrdiff_t(kBlockOverhead));
}

// Points the successor's back link at this block and returns the successor.
TlsfBlockHeader* LinkNext(TlsfBlockHeader* block) {
    TlsfBlockHeader* next = NextPhysical(block);
    next->prevPhysBlock = block;
    return next;
}

void MarkFree(TlsfBlockHeader* block) {
    SetPrevFreeFlag(LinkNext(block));
    SetFreeFlag(block);
}

void MarkUsed(TlsfBlockHeader* block) {
    ClearPrevFreeFlag(NextPhysical(block));
    ClearFreeFlag(block);
}

// The first block of a pool: its size word sits at the pool's start.
TlsfBlockHeader* FirstBlockOf(pool_t pool) {
    return AtAddress(pool, -ptrdiff_t(kUserOffset - kBlockOverhead));
}

uintptr_t AlignUp(uintptr_t value, size_t align) { return (value + (align - 1)) & ~uintptr_t(align - 1); }
uintptr_t AlignDown(uintptr_t value, size_t align) { return value & ~uintptr_t(align - 1); }

bool IsAligned(const void* ptr, size_t align) {
    return (reinterpret_cast<uintptr_t>(ptr) & (align - 1)) == 0;
}

// A request rounded up to the alignment with the minimum block size applied;
// 0 when it is empty or too large to be a block.
size_t AdjustRequest(size_t size) {
    if (size == 0 || size >= kBlockSizeMax)
        return 0;
    const size_t aligned = AlignUp(size, kAlignSize);
    if (aligned >= kBlockSizeMax)
        return 0;
    return std::max(aligned, kBlockSizeMin);
}

// ---- Size classes and free lists ---------------------------------------

void MapSize(size_t size, int* fl, int* sl) {
    if (size < kSmallBlockSize) {
        *fl = 0;
        *sl = int(size / kSmallBlockStep);
        return;
    }
    const int top = std::bit_width(size) - 1;
    *sl = int(size >> (top - kSlIndexCountLog2)) ^ kSlIndexCount;
    *fl = top - (kFlIndexShift - 1);
}

bool IsNullBlock(const TlsfBlockHeader* block) {
    return block->nextFree == block && block->prevFree == block;
}

void InsertFree(TlsfControl* control, TlsfBlockHeader* block) {
    int fl, sl;
    MapSize(SizeOf(block), &fl, &sl);
    TlsfBlockHeader* head = control->blocks[fl][sl];
    block->nextFree = head;
    block->prevFree = &control->nullBlock;
    // The null block's own links are never written, so it stays recognisable.
    if (head != &control->nullBlock)
        head->prevFree = block;
    control->blocks[fl][sl] = block;
    control->flBitmap |= 1u << fl;
    control->slBitmap[fl] |= 1u << sl;
}

void RemoveFreeAt(TlsfControl* control, TlsfBlockHeader* block, int fl, int sl) {
    TlsfBlockHeader* const next = block->nextFree;
    TlsfBlockHeader* const prev = block->prevFree;
    TlsfBlockHeader* const null = &control->nullBlock;
    if (next != null)
        next->prevFree = prev;
    if (prev != null)
        prev->nextFree = next;
    if (control->blocks[fl][sl] == block) {
        control->blocks[fl][sl] = next;
        if (next == null) {
            control->slBitmap[fl] &= ~(1u << sl);
            if (control->slBitmap[fl] == 0)
                control->flBitmap &= ~(1u << fl);
        }
    }
}

void RemoveFree(TlsfControl* control, TlsfBlockHeader* block) {
    int fl, sl;
    MapSize(SizeOf(block), &fl, &sl);
    RemoveFreeAt(control, block, fl, sl);
}

// Takes a free block of at least `size` bytes off its list, or null.
TlsfBlockHeader* LocateFree(TlsfControl* control, size_t size) {
    size_t rounded = size;
    // Round up to the next list boundary so that any block of the list found fits.
    if (size >= kSmallBlockSize)
        rounded += (size_t(1) << (std::bit_width(size) - 1 - kSlIndexCountLog2)) - 1;
    int fl, sl;
    MapSize(rounded, &fl, &sl);
    if (fl >= kFlIndexCount)
        return nullptr;

    uint32_t slMap = control->slBitmap[fl] & (~0u << sl);
    if (slMap == 0) {
        const uint32_t flMap = control->flBitmap & (~0u << (fl + 1));
        if (flMap == 0)
            return nullptr;
        fl = std::countr_zero(flMap);
        slMap = control->slBitmap[fl];
    }
    sl = std::countr_zero(slMap);
    TlsfBlockHeader* const block = control->blocks[fl][sl];
    RemoveFreeAt(control, block, fl, sl);
    return block;
}

// ---- Splitting and merging ------------------------------------------------

bool CanSplit(const TlsfBlockHeader* block, size_t size) {
    return SizeOf(block) >= kSplitMinimum + size;
}

// Cuts the block to `size` bytes; the rest becomes a new block, flagged free.
TlsfBlockHeader* Split(TlsfBlockHeader* block, size_t size) {
    TlsfBlockHeader* const rest = AtAddress(UserPointer(block), ptrdiff_t(size) - ptrdiff_t(kBlockOverhead));
    rest->size = SizeOf(block) - (size + kBlockOverhead);
    SetSize(block, size);
    MarkFree(rest);
    return rest;
}

// `block` follows `prev` physically; `prev` takes it over.
TlsfBlockHeader* Absorb(TlsfBlockHeader* prev, TlsfBlockHeader* block) {
    SetSize(prev, SizeOf(prev) + SizeOf(block) + kBlockOverhead);
    LinkNext(prev);
    return prev;
}

TlsfBlockHeader* MergePrevious(TlsfControl* control, TlsfBlockHeader* block) {
    if (!IsPrevFree(block))
        return block;
    TlsfBlockHeader* const prev = block->prevPhysBlock;
    RemoveFree(control, prev);
    return Absorb(prev, block);
}

TlsfBlockHeader* MergeNext(TlsfControl* control, TlsfBlockHeader* block) {
    TlsfBlockHeader* const next = NextPhysical(block);
    if (!IsFree(next))
        return block;
    RemoveFree(control, next);
    return Absorb(block, next);
}

// A free block taken off its list: give back what it has beyond `size`.
void TrimFree(TlsfControl* control, TlsfBlockHeader* block, size_t size) {
    if (!CanSplit(block, size))
        return;
    TlsfBlockHeader* const rest = Split(block, size);
    LinkNext(block);
    SetPrevFreeFlag(rest);
    InsertFree(control, rest);
}

// A used block: give back what it has beyond `size`, merged with a free successor.
void TrimUsed(TlsfControl* control, TlsfBlockHeader* block, size_t size) {
    if (!CanSplit(block, size))
        return;
    TlsfBlockHeader* rest = Split(block, size);
    ClearPrevFreeFlag(rest);
    rest = MergeNext(control, rest);
    InsertFree(control, rest);
}

// A free block taken off its list: split `gap` bytes off its front as a free
// block and return the block that follows the gap.
TlsfBlockHeader* TrimFreeLeading(TlsfControl* control, TlsfBlockHeader* block, size_t gap) {
    TlsfBlockHeader* const rest = Split(block, gap - kBlockOverhead);
    SetPrevFreeFlag(rest);
    LinkNext(block);
    block = MergePrevious(control, block);
    InsertFree(control, block);
    return rest;
}

void* PrepareUsed(TlsfControl* control, TlsfBlockHeader* block, size_t size) {
    TrimFree(control, block, size);
    MarkUsed(block);
    return UserPointer(block);
}

void PrintPoolSizeMessage() {
    std::printf("tlsf_add_pool: Memory size must be between %u and %u bytes.\n",
                unsigned(kBlockSizeMin + kPoolOverhead), unsigned(kPoolBlockMax + kPoolOverhead));
}

void PrintBlock(void* ptr, size_t size, int used, void*) {
    std::printf("\t%p %s size: %x (%p)\n", ptr, used ? "used" : "free", unsigned(size),
                static_cast<void*>(HeaderOf(ptr)));
}

TlsfControl* ControlOf(tlsf_t tlsf) { return static_cast<TlsfControl*>(tlsf); }

bool IsPlausibleLink(const TlsfBlockHeader* link) {
    return link && IsAligned(link, alignof(TlsfBlockHeader));
}

// Faults of one free block's list links.
int CountLinkFaults(const TlsfBlockHeader* block) {
    const TlsfBlockHeader* const next = block->nextFree;
    const TlsfBlockHeader* const prev = block->prevFree;
    if (!IsPlausibleLink(next) || !IsPlausibleLink(prev))
        return 1;
    int faults = 0;
    if (!IsNullBlock(next) && next->prevFree != block)
        ++faults;
    if (!IsNullBlock(prev) && prev->nextFree != block)
        ++faults;
    return faults;
}

} // namespace

tlsf_t tlsf_create(void* mem) {
    if (!IsAligned(mem, kAlignSize)) {
        std::printf("tlsf_create: Memory must be aligned to %u bytes.\n", unsigned(kAlignSize));
        return nullptr;
    }
    TlsfControl* const control = new (mem) TlsfControl;
    control->nullBlock.prevPhysBlock = nullptr;
    control->nullBlock.size = 0;
    control->nullBlock.nextFree = &control->nullBlock;
    control->nullBlock.prevFree = &control->nullBlock;
    control->flBitmap = 0;
    for (int fl = 0; fl < kFlIndexCount; ++fl) {
        control->slBitmap[fl] = 0;
        for (int sl = 0; sl < kSlIndexCount; ++sl)
            control->blocks[fl][sl] = &control->nullBlock;
    }
    return control;
}

tlsf_t tlsf_create_with_pool(void* mem, size_t bytes) {
    if (IsAligned(mem, kAlignSize) && bytes < sizeof(TlsfControl)) {
        PrintPoolSizeMessage();
        return nullptr;
    }
    tlsf_t const tlsf = tlsf_create(mem);
    if (!tlsf)
        return nullptr;
    if (!tlsf_add_pool(tlsf, static_cast<char*>(mem) + sizeof(TlsfControl), bytes - sizeof(TlsfControl)))
        return nullptr;
    return tlsf;
}

pool_t tlsf_add_pool(tlsf_t tlsf, void* mem, size_t bytes) {
    if (!tlsf)
        return nullptr;
    if (!IsAligned(mem, kAlignSize)) {
        std::printf("tlsf_add_pool: Memory must be aligned by %u bytes.\n", unsigned(kAlignSize));
        return nullptr;
    }
    const size_t aligned = AlignDown(bytes, kAlignSize);
    const size_t poolBytes = aligned > kPoolOverhead ? aligned - kPoolOverhead : 0;
    if (poolBytes < kBlockSizeMin || poolBytes > kPoolBlockMax) {
        PrintPoolSizeMessage();
        return nullptr;
    }

    // One free block over the whole pool; its back link lies before the pool
    // and is never read, as the block's previous-free flag is clear.
    TlsfBlockHeader* const block = FirstBlockOf(mem);
    block->size = poolBytes | kFreeBit;
    InsertFree(ControlOf(tlsf), block);

    // The sentinel: size 0, used, after a free block.
    TlsfBlockHeader* const sentinel = LinkNext(block);
    sentinel->size = kPrevFreeBit;
    return mem;
}

pool_t tlsf_get_pool(tlsf_t tlsf) {
    return static_cast<char*>(tlsf) + sizeof(TlsfControl);
}

void tlsf_destroy(tlsf_t) {}

void* tlsf_malloc(tlsf_t tlsf, size_t bytes) {
    TlsfControl* const control = ControlOf(tlsf);
    const size_t size = AdjustRequest(bytes);
    if (size == 0)
        return nullptr;
    TlsfBlockHeader* const block = LocateFree(control, size);
    return block ? PrepareUsed(control, block, size) : nullptr;
}

void* tlsf_memalign(tlsf_t tlsf, size_t align, size_t bytes) {
    TlsfControl* const control = ControlOf(tlsf);
    if (align <= kAlignSize)
        return tlsf_malloc(tlsf, bytes);
    if (!std::has_single_bit(align) || align >= kBlockSizeMax)
        return nullptr;
    const size_t size = AdjustRequest(bytes);
    if (size == 0)
        return nullptr;

    // Room for the request, the worst alignment gap and a free block in front.
    const size_t withGap = AlignUp(size + align + kSplitMinimum, align);
    if (withGap >= kBlockSizeMax)
        return nullptr;
    TlsfBlockHeader* block = LocateFree(control, withGap);
    if (!block)
        return nullptr;

    const uintptr_t start = reinterpret_cast<uintptr_t>(UserPointer(block));
    uintptr_t aligned = AlignUp(start, align);
    size_t gap = aligned - start;
    // A gap too small to be a free block moves on to a later aligned position.
    if (gap != 0 && gap < kSplitMinimum) {
        const size_t offset = std::max(kSplitMinimum - gap, align);
        aligned = AlignUp(aligned + offset, align);
        gap = aligned - start;
    }
    if (gap != 0)
        block = TrimFreeLeading(control, block, gap);
    return PrepareUsed(control, block, size);
}

void* tlsf_realloc(tlsf_t tlsf, void* ptr, size_t bytes) {
    TlsfControl* const control = ControlOf(tlsf);
    if (!ptr)
        return tlsf_malloc(tlsf, bytes);
    if (bytes == 0) {
        tlsf_free(tlsf, ptr);
        return nullptr;
    }
    const size_t size = AdjustRequest(bytes);
    if (size == 0)
        return nullptr;

    TlsfBlockHeader* const block = HeaderOf(ptr);
    const TlsfBlockHeader* const next = NextPhysical(block);
    const size_t current = SizeOf(block);
    const size_t combined = current + SizeOf(next) + kBlockOverhead;

    if (size > current && (!IsFree(next) || size > combined)) {
        void* const moved = tlsf_malloc(tlsf, bytes);
        if (moved) {
            std::memcpy(moved, ptr, std::min(current, bytes));
            tlsf_free(tlsf, ptr);
        }
        return moved;
    }
    if (size > current) {
        MergeNext(control, block);
        MarkUsed(block);
    }
    TrimUsed(control, block, size);
    return ptr;
}

void tlsf_free(tlsf_t tlsf, void* ptr) {
    if (!ptr)
        return;
    TlsfControl* const control = ControlOf(tlsf);
    TlsfBlockHeader* block = HeaderOf(ptr);
    if (IsFree(block))
        return;     // freed twice: linking it again would corrupt the lists
    MarkFree(block);
    block = MergePrevious(control, block);
    block = MergeNext(control, block);
    InsertFree(control, block);
}

size_t tlsf_block_size(void* ptr) {
    return ptr ? SizeOf(HeaderOf(ptr)) : 0;
}

void tlsf_walk_pool(pool_t pool, void (*walker)(void*, size_t, int, void*), void* user) {
    if (!pool)
        return;
    if (!walker)
        walker = PrintBlock;
    for (TlsfBlockHeader* block = FirstBlockOf(pool); !IsLast(block); block = NextPhysical(block))
        walker(UserPointer(block), SizeOf(block), !IsFree(block), user);
}

int tlsf_check(tlsf_t tlsf) {
    const TlsfControl* const control = ControlOf(tlsf);
    const TlsfBlockHeader* const null = &control->nullBlock;
    int faults = 0;
    auto fault = [&faults](bool bad) {
        if (bad)
            ++faults;
    };

    fault(!IsNullBlock(null) || null->size != 0);
    fault((control->flBitmap >> kFlIndexCount) != 0);
    for (int fl = 0; fl < kFlIndexCount; ++fl) {
        const bool flBit = (control->flBitmap >> fl) & 1;
        const uint32_t slMap = control->slBitmap[fl];
        fault(flBit != (slMap != 0));
        for (int sl = 0; sl < kSlIndexCount; ++sl) {
            const bool slBit = (slMap >> sl) & 1;
            const TlsfBlockHeader* const head = control->blocks[fl][sl];
            fault(slBit != (head != null));

            const TlsfBlockHeader* prev = null;
            for (const TlsfBlockHeader* block = head; block != null; block = block->nextFree) {
                // A broken back link ends the walk: it also guards against cycles.
                if (!IsPlausibleLink(block) || block->prevFree != prev) {
                    ++faults;
                    break;
                }
                fault(!IsFree(block));
                fault(IsPrevFree(block));   // free neighbours are always merged
                const size_t size = SizeOf(block);
                fault(!IsAligned(UserPointer(block), kAlignSize));
                if (size < kBlockSizeMin || size % kAlignSize != 0 || size >= kBlockSizeMax) {
                    ++faults;
                    break;
                }
                int blockFl, blockSl;
                MapSize(size, &blockFl, &blockSl);
                fault(blockFl != fl || blockSl != sl);
                const TlsfBlockHeader* const next = NextPhysical(block);
                fault(IsFree(next));
                fault(!IsPrevFree(next));
                fault(next->prevPhysBlock != block);
                prev = block;
            }
        }
    }
    return -faults;
}

int tlsf_check_pool(pool_t pool) {
    if (!pool)
        return -1;
    int faults = 0;
    const TlsfBlockHeader* prev = nullptr;
    bool prevFree = false;
    for (const TlsfBlockHeader* block = FirstBlockOf(pool);; block = NextPhysical(block)) {
        if (IsPrevFree(block) != prevFree)
            ++faults;
        if (prevFree && block->prevPhysBlock != prev)
            ++faults;
        if (IsLast(block)) {
            if (IsFree(block))
                ++faults;
            break;
        }
        const size_t size = SizeOf(block);
        if (size != tlsf_block_size(UserPointer(block)) || size < kBlockSizeMin ||
            size % kAlignSize != 0 || size >= kBlockSizeMax) {
            ++faults;
            break;      // the next block cannot be found from a broken size
        }
        const bool free = IsFree(block);
        if (free && prevFree)
            ++faults;
        if (free)
            faults += CountLinkFaults(block);
        prev = block;
        prevFree = free;
    }
    return -faults;
}

size_t tlsf_size() { return sizeof(TlsfControl); }
size_t tlsf_align_size() { return kAlignSize; }
size_t tlsf_block_size_min() { return kBlockSizeMin; }
size_t tlsf_block_size_max() { return kBlockSizeMax; }
size_t tlsf_pool_overhead() { return kPoolOverhead; }
size_t tlsf_alloc_overhead() { return kBlockOverhead; }
