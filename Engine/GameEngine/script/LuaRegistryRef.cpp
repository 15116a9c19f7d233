// Counted references to script values in one engine-wide Lua table.

#include "GameEngine/script/LuaRegistryRef.h"

#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptObject.h"

#include <lua.hpp>

#include <vector>

namespace {

// Entry 0 is the free-list head (minus the first free slot, or 0); a used
// slot holds its count; a free slot holds the head it replaced.
struct SlotTable {
    // Example: with slots 1 to 3 in use the entries are {0, 1, 1, 1}. Freeing 2 gives {-2, 1, 0,
    // 1}, then freeing 3 gives {-3, 1, 0, -2}. The next takes return 3, then 2, then a new slot 4.
    std::vector<int32_t> mEntries;
    bool mbReady = false;
    uint32_t mUsed = 0;
    int mTableReference = LUA_NOREF;
};

// Never destroyed: references kept in other statics (the engine's process
// values) may be released after it at exit.
SlotTable& RefSlots() {
    static SlotTable* const slots = new SlotTable();
    return *slots;
}

void MakeReady(SlotTable& slots) {
    if (slots.mbReady)
        return;
    // The head occupies entry 0, so the first slot handed out is 1 and 0 can stand for an empty
    // reference.
    slots.mEntries.assign(1, 0);
    slots.mUsed = 0;
    slots.mbReady = true;
}

int32_t TakeSlot() {
    SlotTable& slots = RefSlots();
    MakeReady(slots);
    ++slots.mUsed;
    const int32_t head = slots.mEntries[0];
    if (head != 0) {
        const int32_t slot = -head;
        slots.mEntries[0] = slots.mEntries[slot];
        slots.mEntries[slot] = 1;
        return slot;
    }
    slots.mEntries.push_back(1);
    return int32_t(slots.mEntries.size() - 1);
}

// Free slots hold zero or a negative number, so a positive entry means in use. After ResetSlots
// the array is empty and old slot numbers fail the range test.
bool IsLiveSlot(int32_t slot) {
    const SlotTable& slots = RefSlots();
    return slot > 0 && size_t(slot) < slots.mEntries.size() && slots.mEntries[slot] > 0;
}

bool HasValueTable() { return RefSlots().mTableReference != LUA_NOREF; }

void PushValueTable(lua_State* L) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, RefSlots().mTableReference);
}

void StoreNil(lua_State* L, int32_t slot) {
    if (!L || !HasValueTable() || !lua_checkstack(L, 2))
        return;
    PushValueTable(L);
    lua_pushnil(L);
    lua_rawseti(L, -2, slot);
    lua_pop(L, 1);
}

void DropCount(int32_t slot) {
    // Empty references, and those released after ResetSlots, end here.
    if (!IsLiveSlot(slot))
        return;
    SlotTable& slots = RefSlots();
    if (--slots.mEntries[slot] > 0)
        return;
    slots.mEntries[slot] = slots.mEntries[0];
    slots.mEntries[0] = -slot;
    --slots.mUsed;
    // Clearing the table entry lets Lua collect the value; the slot number alone would keep it
    // alive until reused.
    StoreNil(ScriptManager::GetLuaState(), slot);
}

}  // namespace

LuaRegistryRef::LuaRegistryRef(const LuaRegistryRef& other) { Copy(other); }

LuaRegistryRef& LuaRegistryRef::operator=(const LuaRegistryRef& other) {
    Assign(other);
    return *this;
}

LuaRegistryRef::~LuaRegistryRef() { Release(); }

void LuaRegistryRef::Set(lua_State* L, int index) {
    Release();
    // A nil value takes no slot, so the reference simply stays empty.
    if (!L || lua_isnoneornil(L, index) || !HasValueTable() || !lua_checkstack(L, 2))
        return;
    const int absolute = lua_absindex(L, index);
    mSlot = TakeSlot();
    SetValueAt(L, mSlot, absolute);
}

void LuaRegistryRef::SetFunctionOrGlobal(lua_State* L, int index) {
    if (lua_isfunction(L, index)) {
        Set(L, index);
        return;
    }
    Release();
    const char* const name = lua_tostring(L, index);
    if (!name || !lua_checkstack(L, 1))
        return;
    lua_getglobal(L, name);
    if (lua_isfunction(L, -1))
        Set(L, -1);
    lua_pop(L, 1);
}

// Leaves exactly one value on the stack, nil when there is nothing to give, so callers can pop one
// without checking.
void LuaRegistryRef::Push(lua_State* L) const {
    lua_checkstack(L, 2);
    if (mSlot == 0 || !HasValueTable()) {
        lua_pushnil(L);
        return;
    }
    PushValueTable(L);
    lua_rawgeti(L, -1, mSlot);
    lua_remove(L, -2);
}

bool LuaRegistryRef::IsNil(lua_State* L) const {
    if (mSlot == 0)
        return true;
    Push(L);
    const bool isNil = lua_isnil(L, -1);
    lua_pop(L, 1);
    return isNil;
}

void LuaRegistryRef::Copy(const LuaRegistryRef& other) { Assign(other); }

void LuaRegistryRef::Assign(const LuaRegistryRef& other) {
    // Covers self-assignment too: releasing first would drop the last count and lose the value
    // about to be shared.
    if (other.mSlot == mSlot)
        return;
    Release();
    if (IsLiveSlot(other.mSlot)) {
        ++RefSlots().mEntries[other.mSlot];
        mSlot = other.mSlot;
    }
}

// Releasing also empties the reference, so a second release (the
// destructor's) cannot drop the count twice.
void LuaRegistryRef::Release() {
    const int32_t slot = mSlot;
    mSlot = 0;
    DropCount(slot);
}

void LuaRegistryRef::Reset() { Release(); }

void LuaRegistryRef::SetValueAt(lua_State* L, int32_t slot, int index) {
    if (!HasValueTable() || !lua_checkstack(L, 2))
        return;
    // Fixed before the table is pushed; an index of -1 would otherwise name the table itself.
    const int absolute = lua_absindex(L, index);
    PushValueTable(L);
    lua_pushvalue(L, absolute);
    lua_rawseti(L, -2, slot);
    lua_pop(L, 1);
}

bool LuaRegistryRef::CallWithBool(lua_State* L, const LuaRegistryRef& reference, const bool* value) {
    if (!L)
        return false;
    reference.Push(L);
    if (!lua_isfunction(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    const int function = lua_gettop(L);
    ScriptManager::PushValue(L, value, GetMetaClassDescription<bool>());
    ScriptManager::CallFunctionAt(L, function);
    return true;
}

// Slot counts kept from an earlier state remain valid, but the new table starts empty, so those
// references read as nil until a value is stored again.
void LuaRegistryRef::CreateTable(lua_State* L) {
    SlotTable& slots = RefSlots();
    MakeReady(slots);
    lua_createtable(L, int(slots.mEntries.size()), 0);
    slots.mTableReference = luaL_ref(L, LUA_REGISTRYINDEX);
}

// Must run while the state is open for the registry entry to be freed. Counts are untouched; from
// here Push gives nil and Set leaves a reference empty.
void LuaRegistryRef::ReleaseTable(lua_State* L) {
    SlotTable& slots = RefSlots();
    if (slots.mTableReference != LUA_NOREF && L)
        luaL_unref(L, LUA_REGISTRYINDEX, slots.mTableReference);
    slots.mTableReference = LUA_NOREF;
}

void LuaRegistryRef::ResetSlots() {
    SlotTable& slots = RefSlots();
    slots.mEntries.clear();
    slots.mUsed = 0;
    slots.mbReady = false;
}

uint32_t LuaRegistryRef::GetUsedSlotCount() { return RefSlots().mUsed; }
