// Script functions that restart or quit the engine, keep bits across a
// restart, register the engine's script callbacks and reach the preferences.

#include "GameEngine/app/services/EnginePreferences.h"
#include "GameEngine/app/services/GameEngine.h"
#include "GameEngine/app/services/QBPlatform.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/core/String.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/script/LuaRegistryRef.h"
#include "GameEngine/script/ScriptFunctions.h"
#include "GameEngine/script/ScriptManager.h"
#include "Platform/window/Message.h"
#include "Platform/window/Window.h"

#include <lua.hpp>

namespace {

constexpr int32_t kQuitExitCode = 1;
// A reset kind that nothing in this engine sets; scripts still tell it apart.
constexpr uint32_t kResetKindOther = 0x40;

constexpr uint64_t kBytesPerMegabyte = 1048576;
// Virtual key codes of the developer chord.
constexpr int32_t kShiftKey = 0x10;
constexpr int32_t kControlKey = 0x11;
constexpr int32_t kDKey = 'D';

bool IsKeyHeld(int32_t virtualKey) { return (ui::Pointer::GetKeyState(virtualKey) & 0x8000) != 0; }

// Negative sizes ask for nothing.
uint64_t MegabyteArgument(lua_State* L, int index) {
    const int32_t megabytes = ScriptManager::GetInt32(L, index);
    return megabytes > 0 ? uint64_t(megabytes) * kBytesPerMegabyte : 0;
}

}  // namespace

SCRIPT_COLLECTION(EngineControl)

SCRIPT_FUNCTION(EngineControl, ResetEngine) {
    lua_settop(L, 0);
    GameEngine::SetResetKind(GameEngine::kResetKindRestart, true);
    GameEngine::RequestRestart();
    return 0;
}

// The platform's hardware reset requests the restart.
SCRIPT_FUNCTION(EngineControl, ResetSystemHardware) {
    lua_settop(L, 0);
    GameEngine::SetResetKind(GameEngine::kResetKindRestart, true);
    if (QBPlatform* const platform = QBPlatform::Get())
        platform->ResetSystemHardware();
    return 0;
}

SCRIPT_FUNCTION(EngineControl, GetNeedResetEngine) {
    lua_settop(L, 0);
    lua_pushboolean(L, GameEngine::NeedResetEngine());
    return 1;
}

SCRIPT_FUNCTION(EngineControl, GetResetCode) {
    lua_settop(L, 0);
    const uint32_t kind = GameEngine::GetResetCode() & GameEngine::kResetKindMask;
    lua_pushinteger(L, kind == GameEngine::kResetKindRestart ? 2 : kind == kResetKindOther ? 3 : 1);
    return 1;
}

SCRIPT_FUNCTION(EngineControl, SetResetUserBit) {
    const int32_t bit = ScriptManager::GetInt32(L, 1);
    const bool bValue = lua_toboolean(L, 2) != 0;
    lua_settop(L, 0);
    GameEngine::SetResetUserBit(bit, bValue);
    return 0;
}

SCRIPT_FUNCTION(EngineControl, GetResetUserBit) {
    const int32_t bit = ScriptManager::GetInt32(L, 1);
    lua_settop(L, 0);
    lua_pushboolean(L, GameEngine::GetResetUserBit(bit));
    return 1;
}

// The arguments come back to the caller.
SCRIPT_FUNCTION(EngineControl, EngineQuit) {
    ui::MessageQueue::PostQuit(kQuitExitCode);
    return lua_gettop(L);
}

SCRIPT_FUNCTION(EngineControl, RegisterShutdownCallback) {
    const String name = ScriptManager::ToString(L, 1);
    lua_settop(L, 0);
    GameEngine::SetShutdownCallback(name);
    return 0;
}

// A name that is not a global function, or any other value, clears it.
SCRIPT_FUNCTION(EngineControl, RegisterSuspendCallback) {
    LuaRegistryRef callback;
    callback.SetFunctionOrGlobal(L, 1);
    lua_settop(L, 0);
    GameEngine::SetSuspendCallback(callback);
    return 0;
}

SCRIPT_FUNCTION(EngineControl, SetDoPostUpdateScriptCall) {
    const bool bEnabled = lua_toboolean(L, 1) != 0;
    lua_settop(L, 0);
    GameEngine::SetDoPostUpdateScriptCall(bEnabled);
    return 0;
}

SCRIPT_FUNCTION(EngineControl, GetPreferences) {
    lua_settop(L, 0);
    const Handle<PropertySet>* const preferences = GetPreferencesHandle();
    if (!preferences || preferences->IsEmpty())
        return 0;
    ScriptManager::PushHandle(L, *preferences);
    return lua_gettop(L);
}

// The arguments come back to the caller.
SCRIPT_FUNCTION(EngineControl, UpdateUsagePrefs) {
    const Handle<PropertySet> preferences(Symbol("prefs.prop"));
    if (PropertySet* const set = preferences.Get())
        set->SetKeyValue<float>(Symbol("Usage Session Execution Time"), FrameTimer::GetGameTime());
    return lua_gettop(L);
}

// The arguments come back to the caller.
SCRIPT_FUNCTION(EngineControl, GarbageCollect) {
    ScriptManager::CollectGarbage(ScriptManager::eCollect_Full);
    return lua_gettop(L);
}

SCRIPT_FUNCTION(EngineControl, MemoryReclaimHeap) {
    const uint64_t bytes = MegabyteArgument(L, 1);
    lua_settop(L, 0);
    if (ObjectCacheManager* const cache = ObjectCacheManager::Get(); cache && bytes > 0)
        cache->FreeMemory(bytes, ObjectCacheManager::kAllCategories, nullptr, true);
    return 0;
}

SCRIPT_FUNCTION(EngineControl, MemoryReclaimVram) {
    const uint64_t bytes = MegabyteArgument(L, 1);
    lua_settop(L, 0);
    if (ObjectCacheManager* const cache = ObjectCacheManager::Get(); cache && bytes > 0)
        cache->FreeGraphicsMemory(bytes, true);
    return 0;
}

SCRIPT_FUNCTION(EngineControl, ConsoleSetVerbosity) {
    const int32_t level = ScriptManager::GetInt32(L, 1);
    lua_settop(L, 0);
    if (ConsoleBase* const console = ConsoleBase::GetConsole())
        console->SetVerbosity(level);
    return 0;
}

// A development switch: no effect here.
SCRIPT_FUNCTION(EngineControl, EnableControllerTimeCheats) {
    lua_settop(L, 0);
    return 0;
}

// Shift, Ctrl and D held together.
SCRIPT_FUNCTION(EngineControl, DeveloperKeyPressed) {
    lua_settop(L, 0);
    lua_pushboolean(L, IsKeyHeld(kShiftKey) && IsKeyHeld(kControlKey) && IsKeyHeld(kDKey));
    return 1;
}

// A left click where the pointer is; the arguments come back to the caller.
SCRIPT_FUNCTION(EngineControl, MouseClick) {
    ui::Pointer::InjectLeftClick();
    return lua_gettop(L);
}
