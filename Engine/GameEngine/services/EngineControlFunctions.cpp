// Script functions that restart or quit the engine, keep bits across a
// restart, register the engine's script callbacks and reach the preferences.

#include "GameEngine/services/EnginePreferences.h"
#include "GameEngine/services/EngineProcess.h"
#include "GameEngine/services/QBPlatform.h"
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
uint64_t MegabyteArgument(const ScriptCall& call, int arg) {
    const int32_t megabytes = call.ToInt32(arg);
    return megabytes > 0 ? uint64_t(megabytes) * kBytesPerMegabyte : 0;
}

}  // namespace

SCRIPT_FUNCTION(ResetEngine) {
    EngineProcess::SetResetKind(EngineProcess::kResetKindRestart, true);
    EngineProcess::RequestRestart();
    return call.Return();
}

// The platform's hardware reset requests the restart.
SCRIPT_FUNCTION(ResetSystemHardware) {
    EngineProcess::SetResetKind(EngineProcess::kResetKindRestart, true);
    if (QBPlatform* const platform = QBPlatform::Get())
        platform->ResetSystemHardware();
    return call.Return();
}

SCRIPT_FUNCTION(GetNeedResetEngine) { return call.ReturnBool(EngineProcess::NeedResetEngine()); }

SCRIPT_FUNCTION(GetResetCode) {
    const uint32_t kind = EngineProcess::GetResetCode() & EngineProcess::kResetKindMask;
    return call.ReturnInteger(kind == EngineProcess::kResetKindRestart ? 2 : kind == kResetKindOther ? 3 : 1);
}

SCRIPT_FUNCTION(SetResetUserBit) {
    EngineProcess::SetResetUserBit(call.ToInt32(1), call.ToBool(2));
    return call.Return();
}

SCRIPT_FUNCTION(GetResetUserBit) {
    return call.ReturnBool(EngineProcess::GetResetUserBit(call.ToInt32(1)));
}

// The arguments come back to the caller.
SCRIPT_FUNCTION(EngineQuit) {
    ui::MessageQueue::PostQuit(kQuitExitCode);
    return call.ReturnArguments();
}

// EngineQuitWithError(text): a game that cannot go on. The text, when
// given, is one console line; the run ends after this frame with no restart
// and the process exits with a failure code.
SCRIPT_FUNCTION(EngineQuitWithError) {
    if (!call.IsNil(1))
        ConsolePrintf("%s\n", call.ToDisplayText(1).c_str());
    EngineProcess::SetGameFailed(true);
    return call.Return();
}

// Whether the player started the game with --new-game.
SCRIPT_FUNCTION(IsNewGameRequested) { return call.ReturnBool(EngineProcess::IsNewGameRequested()); }

SCRIPT_FUNCTION(RegisterShutdownCallback) {
    EngineProcess::SetShutdownCallback(call.ToDisplayText(1));
    return call.Return();
}

// A name that is not a global function, or any other value, clears it.
SCRIPT_FUNCTION(RegisterSuspendCallback) {
    EngineProcess::SetSuspendCallback(call.ToFunctionRef(1));
    return call.Return();
}

SCRIPT_FUNCTION(SetDoPostUpdateScriptCall) {
    EngineProcess::SetDoPostUpdateScriptCall(call.ToBool(1));
    return call.Return();
}

SCRIPT_FUNCTION(GetPreferences) {
    const Handle<PropertySet>* const preferences = GetPreferencesHandle();
    if (!preferences || preferences->IsEmpty())
        return call.Return();
    return call.ReturnHandle(*preferences);
}

// The arguments come back to the caller.
SCRIPT_FUNCTION(UpdateUsagePrefs) {
    const Handle<PropertySet> preferences(Symbol("prefs.prop"));
    if (PropertySet* const set = preferences.Get())
        set->SetKeyValue<float>(Symbol("Usage Session Execution Time"), FrameTimer::GetGameTime());
    return call.ReturnArguments();
}

// The arguments come back to the caller.
SCRIPT_FUNCTION(GarbageCollect) {
    ScriptManager::CollectGarbage(ScriptManager::eCollect_Full);
    return call.ReturnArguments();
}

SCRIPT_FUNCTION(MemoryReclaimHeap) {
    const uint64_t bytes = MegabyteArgument(call, 1);
    if (ObjectCacheManager* const cache = ObjectCacheManager::Get(); cache && bytes > 0)
        cache->FreeMemory(bytes, ObjectCacheManager::kAllCategories, nullptr, true);
    return call.Return();
}

SCRIPT_FUNCTION(MemoryReclaimVram) {
    const uint64_t bytes = MegabyteArgument(call, 1);
    if (ObjectCacheManager* const cache = ObjectCacheManager::Get(); cache && bytes > 0)
        cache->FreeGraphicsMemory(bytes, true);
    return call.Return();
}

SCRIPT_FUNCTION(ConsoleSetVerbosity) {
    const int32_t level = call.ToInt32(1);
    if (ConsoleBase* const console = ConsoleBase::GetConsole())
        console->SetVerbosity(level);
    return call.Return();
}

// A development switch: no effect here.
SCRIPT_FUNCTION(EnableControllerTimeCheats) { return call.Return(); }

// Shift, Ctrl and D held together.
SCRIPT_FUNCTION(DeveloperKeyPressed) {
    return call.ReturnBool(IsKeyHeld(kShiftKey) && IsKeyHeld(kControlKey) && IsKeyHeld(kDKey));
}

// A left click where the pointer is; the arguments come back to the caller.
SCRIPT_FUNCTION(MouseClick) {
    ui::Pointer::InjectLeftClick();
    return call.ReturnArguments();
}

SCRIPT_COLLECTION(EngineControl,
    SCRIPT_ENTRY(ResetEngine),
    SCRIPT_ENTRY(ResetSystemHardware),
    SCRIPT_ENTRY(GetNeedResetEngine),
    SCRIPT_ENTRY(GetResetCode),
    SCRIPT_ENTRY(SetResetUserBit),
    SCRIPT_ENTRY(GetResetUserBit),
    SCRIPT_ENTRY(EngineQuit),
    SCRIPT_ENTRY(EngineQuitWithError),
    SCRIPT_ENTRY(IsNewGameRequested),
    SCRIPT_ENTRY(RegisterShutdownCallback),
    SCRIPT_ENTRY(RegisterSuspendCallback),
    SCRIPT_ENTRY(SetDoPostUpdateScriptCall),
    SCRIPT_ENTRY(GetPreferences),
    SCRIPT_ENTRY(UpdateUsagePrefs),
    SCRIPT_ENTRY(GarbageCollect),
    SCRIPT_ENTRY(MemoryReclaimHeap),
    SCRIPT_ENTRY(MemoryReclaimVram),
    SCRIPT_ENTRY(ConsoleSetVerbosity),
    SCRIPT_ENTRY(EnableControllerTimeCheats),
    SCRIPT_ENTRY(DeveloperKeyPressed),
    SCRIPT_ENTRY(MouseClick))
