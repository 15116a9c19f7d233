/*
 * Turns object pointers into 64-bit handles that can be checked for staleness before use.
 * AddHandle takes a free slot or appends one, then packs slot, generation and a zero sub index
 * into the value. FindHandle and RemoveHandle both go through SlotOf, which answers null unless
 * the slot is occupied and the generation still matches. The table is shared by the whole process,
 * and these functions do not take StudioLock themselves.
 */
#include "StudioState.h"

namespace StudioInternal {

namespace {

constexpr int kSubShift = 4;
constexpr int kGenerationShift = 16;
constexpr int kSlotShift = 40;
constexpr uint64_t kGenerationMask = 0xFFFFFF;

struct HandleSlot {
    uint32_t generation = 0;
    HandleKind kind = HandleKind::Bank;
    void* object = nullptr;
};

struct HandleTable {
    std::vector<HandleSlot> slots;
    std::vector<uint32_t> freeSlots;
};

// Never destroyed, nor its lock: the audio thread may still call in while
// the process ends.
HandleTable& Table() {
    static HandleTable* const table = new HandleTable;
    return *table;
}

} // namespace

std::recursive_mutex& StudioLock() {
    static std::recursive_mutex* const lock = new std::recursive_mutex;
    return *lock;
}

uint64_t AddHandle(HandleKind kind, void* object) {
    HandleTable& table = Table();
    uint32_t slot;
    if (!table.freeSlots.empty()) {
        slot = table.freeSlots.back();
        table.freeSlots.pop_back();
    } else {
        slot = uint32_t(table.slots.size());
        table.slots.emplace_back();
    }
    HandleSlot& entry = table.slots[slot];
    // The generation moves on at reuse, so handles to the slot's former object stop matching.
    entry.generation = uint32_t((entry.generation + 1) & kGenerationMask);
    entry.kind = kind;
    entry.object = object;
    // Slot plus one keeps 0 from being a handle: slot 0 at generation 1 gives 0x10000010000.
    return (uint64_t(slot) + 1) << kSlotShift | uint64_t(entry.generation) << kGenerationShift;
}

namespace {

HandleSlot* SlotOf(uint64_t handle) {
    HandleTable& table = Table();
    const uint64_t slot = (handle >> kSlotShift);
    if (slot == 0 || slot > table.slots.size())
        return nullptr;
    HandleSlot& entry = table.slots[slot - 1];
    if (entry.object == nullptr || entry.generation != ((handle >> kGenerationShift) & kGenerationMask))
        return nullptr;
    return &entry;
}

} // namespace

void RemoveHandle(uint64_t handle) {
    if (HandleSlot* entry = SlotOf(handle)) {
        // A null object marks the slot free, so a second removal fails in SlotOf and cannot list
        // the slot twice.
        entry->object = nullptr;
        Table().freeSlots.push_back(uint32_t((handle >> kSlotShift) - 1));
    }
}

// The sub index plays no part in the lookup, and *sub is written only on success.
void* FindHandle(uint64_t handle, HandleKind kind, uint32_t* sub) {
    const HandleSlot* entry = SlotOf(handle);
    if (entry == nullptr || entry->kind != kind)
        return nullptr;
    if (sub)
        *sub = uint32_t(handle >> kSubShift) & kMaxSub;
    return entry->object;
}

uint64_t WithSub(uint64_t handle, uint32_t sub) {
    return (handle & ~(uint64_t(kMaxSub) << kSubShift)) | uint64_t(sub & kMaxSub) << kSubShift;
}

} // namespace StudioInternal
