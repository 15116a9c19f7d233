#pragma once

// A counted reference to a script value, kept in one engine-wide Lua table
// held by the registry. Copies share a slot; the slot's count lives in an
// engine array with a free list, so copying costs no Lua call. Slot 0 means
// empty. Main thread only.

#include <cstdint>

struct lua_State;

class LuaRegistryRef {
public:
    LuaRegistryRef() = default;
    LuaRegistryRef(const LuaRegistryRef& other);
    LuaRegistryRef& operator=(const LuaRegistryRef& other);
    ~LuaRegistryRef();

    void Set(lua_State* L, int index);
    // A function, or the global function named by the text at the index.
    void SetFunctionOrGlobal(lua_State* L, int index);
    void Push(lua_State* L) const;
    bool IsNil(lua_State* L) const;
    bool IsSet() const { return mSlot != 0; }
    void Copy(const LuaRegistryRef& other);
    void Assign(const LuaRegistryRef& other);
    void Release();
    void Reset();
    int32_t GetSlot() const { return mSlot; }

    static void SetValueAt(lua_State* L, int32_t slot, int index);
    // Calls the referenced function with one bool (possibly as a script
    // thread); its results are dropped. False without a state or when the
    // value is not a function, the stack then as it was.
    static bool CallWithBool(lua_State* L, const LuaRegistryRef& reference, const bool* value);
    // The engine-wide table: made with each new state, dropped by the script
    // teardown; the slot counts are emptied by engine shutdown.
    static void CreateTable(lua_State* L);
    static void ReleaseTable(lua_State* L);
    static void ResetSlots();
    // Slots in use (tests).
    static uint32_t GetUsedSlotCount();

private:
    int32_t mSlot = 0;
};
