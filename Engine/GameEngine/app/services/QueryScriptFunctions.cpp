// What a script runs on and under which names: engine and platform tests,
// project and game names, paths, language and region, build version texts,
// and the functions that keep scripts written for other platforms and for
// the editing tool running (fixed answers, no effect).

#include "GameEngine/app/services/GameEngine.h"
#include "GameEngine/app/services/Galaxy.h"
#include "GameEngine/app/services/QBPlatform.h"
#include "GameEngine/app/services/Steam.h"
#include "GameEngine/content/ResourcePatchSet.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/String.h"
#include "GameEngine/script/ScriptFunctions.h"
#include "GameEngine/script/ScriptManager.h"
#include "Platform/win32/KeyStore.h"
#include "Platform/win32/System.h"
#include "Platform/win32/Win32File.h"

#include <lua.hpp>

namespace {

// A double, so the division in GetHeapSizeMB keeps fractions of a megabyte.
constexpr double kHeapBytesPerMegabyte = 1048576.0;
// The registry value of an install path holds fewer UTF-16 bytes than this.
constexpr size_t kInstallPathValueLimit = 1024;
// Ends in a backslash because GetInstallPath appends the program name directly to form the full
// key.
const char kAppPathsSection[] = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";
const char kSyncFolder[] = "SyncFs/";
// GameEngine_AddBuildVersionInfo looks for this exact wording and puts the next text in its place;
// a script that words it differently gets no replacement.
const char kUnsetEpisode[] = "episode_number not specified";
const char kUnsetEpisodeReplacement[] = "101*";

// Clears the stack first, so the text is the only value left and the arguments are gone. Callers
// must read their arguments before this and keep the text alive until it returns; lua_pushstring
// makes Lua's own copy, and turns a null pointer into nil.
int PushText(lua_State* L, const char* text) {
    lua_settop(L, 0);
    lua_pushstring(L, text);
    return 1;
}

// The innermost folder of a path: the part before the last separator, by
// its last element; the whole text when it has no separator.
String InnermostFolderName(const String& path) {
    // Either slash counts, whichever comes last. "Packs/Night/info.lua" is cut to "Packs/Night"
    // and gives "Night"; "Packs/Night/" gives "Night" as well, since only the trailing slash is
    // cut off.
    const size_t separator = path.find_last_of("\\/");
    if (separator == String::npos)
        return path;
    return String(path.data(), separator).GetFileName();
}

}  // namespace

// The functions below all name this collection as their first macro argument.
LEGACY_SCRIPT_COLLECTION(EngineQuery)

// ---- Engine and platform tests ---------------------------------------------

LEGACY_SCRIPT_FUNCTION(EngineQuery, IsEnginePC) { return ScriptManager::ReturnBool(L, true); }
// The platform tests answer with constants and look at neither the arguments nor the running
// system, so scripts take the same platform branch on every call.
LEGACY_SCRIPT_FUNCTION(EngineQuery, IsEngineWin10) { return ScriptManager::ReturnBool(L, false); }
LEGACY_SCRIPT_FUNCTION(EngineQuery, IsEngineWii) { return ScriptManager::ReturnBool(L, false); }
LEGACY_SCRIPT_FUNCTION(EngineQuery, IsEngineXbox360) { return ScriptManager::ReturnBool(L, false); }
LEGACY_SCRIPT_FUNCTION(EngineQuery, IsEngineXBOne) { return ScriptManager::ReturnBool(L, false); }
LEGACY_SCRIPT_FUNCTION(EngineQuery, IsEnginePS3) { return ScriptManager::ReturnBool(L, false); }
LEGACY_SCRIPT_FUNCTION(EngineQuery, IsEngineMac) { return ScriptManager::ReturnBool(L, false); }
LEGACY_SCRIPT_FUNCTION(EngineQuery, IsEngineIPhone) { return ScriptManager::ReturnBool(L, false); }
LEGACY_SCRIPT_FUNCTION(EngineQuery, IsEngineAndroid) { return ScriptManager::ReturnBool(L, false); }
LEGACY_SCRIPT_FUNCTION(EngineQuery, IsEngineAndroidTV) { return ScriptManager::ReturnBool(L, false); }
LEGACY_SCRIPT_FUNCTION(EngineQuery, IsEngineVita) { return ScriptManager::ReturnBool(L, false); }
LEGACY_SCRIPT_FUNCTION(EngineQuery, IsEnginePS4) { return ScriptManager::ReturnBool(L, false); }
LEGACY_SCRIPT_FUNCTION(EngineQuery, IsEngineWiiU) { return ScriptManager::ReturnBool(L, false); }
// Also a constant: scripts that branch on it take their shipping path.
LEGACY_SCRIPT_FUNCTION(EngineQuery, IsShipping) { return ScriptManager::ReturnBool(L, true); }
LEGACY_SCRIPT_FUNCTION(EngineQuery, IsRunningFromMaya) { return ScriptManager::ReturnBool(L, false); }
LEGACY_SCRIPT_FUNCTION(EngineQuery, IsEditorMode) { return ScriptManager::ReturnBool(L, false); }
// Unlike the fixed answers above, this and the next two tests ask the engine or the store services
// at each call.
LEGACY_SCRIPT_FUNCTION(EngineQuery, IsSafeMode) { return ScriptManager::ReturnBool(L, GameEngine::IsSafeMode()); }
LEGACY_SCRIPT_FUNCTION(EngineQuery, IsRunningFromCommandLine) {
    return ScriptManager::ReturnBool(L, GameEngine::IsRunningFromCommandLine());
}
// Either store service counts: with Galaxy running and Steam absent the answer is still true, so a
// script cannot tell the two apart by this test.
LEGACY_SCRIPT_FUNCTION(EngineQuery, IsRunningSteam) {
    return ScriptManager::ReturnBool(L, Steam::IsRunning() || Galaxy::IsRunning());
}

// ---- Names and paths -----------------------------------------------------------

LEGACY_SCRIPT_FUNCTION(EngineQuery, GetProjectName) { return PushText(L, GameEngine::GetProjectNameCached()); }
LEGACY_SCRIPT_FUNCTION(EngineQuery, GameGetName) { return PushText(L, GameEngine::GetGameName()); }

// The local String holds the text that c_str() points into, so it has to live until SetGameName
// returns.
LEGACY_SCRIPT_FUNCTION(EngineQuery, GameSetName) {
    const String name = ScriptManager::GetText(L, 1);
    GameEngine::SetGameName(name.c_str());
    return ScriptManager::ReturnNothing(L);
}

LEGACY_SCRIPT_FUNCTION(EngineQuery, ProjectSetID) {
    GameEngine::SetProjectID(ScriptManager::GetInt32(L, 1));
    return ScriptManager::ReturnNothing(L);
}

LEGACY_SCRIPT_FUNCTION(EngineQuery, GetExecutable) { return PushText(L, GameEngine::GetModulePath()); }

// The installer's App Paths entry is machine-wide: the key store answers
// absent for every such value here, so this gives nil.
LEGACY_SCRIPT_FUNCTION(EngineQuery, GetInstallPath) {
    // The name is read before the stack is cleared, since the clearing drops the argument.
    const String name = ScriptManager::GetText(L, 1);
    lua_settop(L, 0);
    // The default value of the program's key is asked for, hence the empty value name.
    const std::optional<std::string> value =
        Win32::KeyStore::GetMachineValue(std::string(kAppPathsSection) + name.c_str(), "");
    // The 2 added bytes are the UTF-16 terminator, which counts towards the limit: 1022 bytes of
    // text make 1024 and pass, 1024 bytes make 1026 and are treated like an absent value. The size
    // is measured after conversion because the limit is in UTF-16 bytes, not UTF-8 ones.
    const String directory = value && Win32::Utf8ToUtf16Le(*value).size() + 2 <= kInstallPathValueLimit
                                 ? String(value->c_str()).GetDirectory()
                                 : String();
    // An absent value, one that is too long and one without a directory part all end up here as
    // the empty text, and the script sees nil for each.
    if (directory.empty())
        lua_pushnil(L);
    else
        lua_pushstring(L, directory.c_str());
    return 1;
}

// Appends the sync folder to the platform's user data path. Without a platform the path stays
// empty and the script gets the bare relative "SyncFs/", not nil.
LEGACY_SCRIPT_FUNCTION(EngineQuery, GetSynchFSLocation) {
    String folder;
    if (QBPlatform* const platform = QBPlatform::Get())
        platform->GetUserDataPath(folder, String());
    // No separator is put in between; the path is used just as the platform gave it.
    folder += kSyncFolder;
    return PushText(L, folder.c_str());
}

// Only the innermost folder name decides: "Packs/Night/info.lua" and "Night" both look up the
// patch set "Night". The rest of the path is ignored, and the disk is not searched here.
LEGACY_SCRIPT_FUNCTION(EngineQuery, GetSubProjectExists) {
    const String name = InnermostFolderName(ScriptManager::GetText(L, 1));
    return ScriptManager::ReturnBool(L, ResourcePatchSet::Find(Symbol(name.c_str())) != nullptr);
}

LEGACY_SCRIPT_FUNCTION(EngineQuery, GetUserSystemLanguage) {
    String language;
    // Without a platform the language stays empty, which the script sees as nil, the same as a
    // platform that names no language.
    if (QBPlatform* const platform = QBPlatform::Get())
        platform->GetSystemLanguageName(language);
    lua_settop(L, 0);
    if (language.empty())
        lua_pushnil(L);
    else
        lua_pushstring(L, language.c_str());
    return 1;
}

// Both region functions return a numeric geographic id of the user and differ only in the class
// asked for: region here, nation in RegionGetLocale, which despite its name gives no locale text.
LEGACY_SCRIPT_FUNCTION(EngineQuery, RegionGetGeo) {
    return ScriptManager::ReturnInteger(L, Win32::UserGeoId(Win32::GeoClass::eRegion));
}
LEGACY_SCRIPT_FUNCTION(EngineQuery, RegionGetLocale) {
    return ScriptManager::ReturnInteger(L, Win32::UserGeoId(Win32::GeoClass::eNation));
}

// An empty text, not nil, so a script can still pass the result to string functions.
LEGACY_SCRIPT_FUNCTION(EngineQuery, GetDateTimeWii) { return PushText(L, ""); }

LEGACY_SCRIPT_FUNCTION(EngineQuery, GetHeapSizeMB) {
    lua_settop(L, 0);
    // Converted to double before dividing so the fraction survives: a budget of 1572864 bytes
    // gives 1.5.
    lua_pushnumber(L, lua_Number(double(EngineHeap::GetBudget()) / kHeapBytesPerMegabyte));
    return 1;
}

// The size in bytes of the running program's file; 0 when it cannot be opened.
LEGACY_SCRIPT_FUNCTION(EngineQuery, ToolModeGet) {
    // Starts at 0, which is the answer when the open below fails.
    uint64_t size = 0;
    const Win32::FileId file = Win32::FileOpen(GameEngine::GetModulePath(), Win32::kFileAccessRead,
                                               Win32::eFileOpenExisting);
    if (file != Win32::kInvalidFile) {
        // A failed size query is put back to 0, so the script gets the same answer as for a failed
        // open. The file is closed on both outcomes.
        if (!Win32::FileGetSize(file, &size))
            size = 0;
        Win32::FileClose(file);
    }
    return ScriptManager::ReturnInteger(L, int64_t(size));
}

// Has no effect, so it does not change what ToolModeGet answers.
LEGACY_SCRIPT_FUNCTION(EngineQuery, ToolModeSet) { return ScriptManager::ReturnNothing(L); }

// ---- Build version texts ---------------------------------------------------------

LEGACY_SCRIPT_FUNCTION(EngineQuery, GameEngine_AddBuildVersionInfo) {
    // Works on a local copy, so the placeholder can be replaced before the engine gets the text:
    // "Episode episode_number not specified" becomes "Episode 101*". Text without the placeholder
    // goes through unchanged.
    String text = ScriptManager::GetText(L, 1);
    text.ReplaceAll(String(kUnsetEpisode), String(kUnsetEpisodeReplacement));
    GameEngine::AddBuildVersionInfo(text.c_str());
    return ScriptManager::ReturnNothing(L);
}

// Returns the texts as a Lua array in the engine's order. With no texts the script gets an empty
// table, not nil, and can loop over it without a test.
LEGACY_SCRIPT_FUNCTION(EngineQuery, GameEngine_GetBuildVersionInfo) {
    int32_t count = 0;
    // The call fills in count, so it must come before the table is sized and the loop runs.
    const char* const* const texts = GameEngine::GetBuildVersionInfo(count);
    lua_settop(L, 0);
    // Reserves count array slots up front, so the table need not grow while it is filled.
    lua_createtable(L, count, 0);
    for (int32_t i = 0; i < count; ++i) {
        lua_pushstring(L, texts[i]);
        // Lua arrays start at 1, so texts[0] goes to index 1. The table sits at -2 under the
        // pushed text, and lua_rawseti pops that text, leaving the table on top for the next
        // round.
        lua_rawseti(L, -2, i + 1);
    }
    return 1;
}

// No usage-tracking library exists on this platform, and none is ever
// loaded by name: the event is read and dropped.
LEGACY_SCRIPT_FUNCTION(EngineQuery, SendUsageTracking) { return ScriptManager::ReturnNothing(L); }

// ---- Other platforms and the editing tool -------------------------------------------

LEGACY_SCRIPT_FUNCTION(EngineQuery, LuaSetTrace) { return ScriptManager::ReturnNothing(L); }
// Calls like these exist so that a script naming them does not fail on a nil global; their
// arguments are ignored.
LEGACY_SCRIPT_FUNCTION(EngineQuery, LuaNotTrace) { return ScriptManager::ReturnNothing(L); }
LEGACY_SCRIPT_FUNCTION(EngineQuery, DbgSetAssertLevel) { return ScriptManager::ReturnNothing(L); }
LEGACY_SCRIPT_FUNCTION(EngineQuery, DbgSetFakeSlowIOFactors) { return ScriptManager::ReturnNothing(L); }
LEGACY_SCRIPT_FUNCTION(EngineQuery, SetSubProject) { return ScriptManager::ReturnNothing(L); }
LEGACY_SCRIPT_FUNCTION(EngineQuery, SendQueuedTaskNotifications) { return ScriptManager::ReturnNothing(L); }
LEGACY_SCRIPT_FUNCTION(EngineQuery, DbgTracePropChanges) { return ScriptManager::ReturnNothing(L); }
LEGACY_SCRIPT_FUNCTION(EngineQuery, ActivateSystemHUD) { return ScriptManager::ReturnNothing(L); }
// No value comes back, which a Lua condition treats as false, so a script that asks first takes
// its branch without the HUD.
LEGACY_SCRIPT_FUNCTION(EngineQuery, CanActivateSystemHUD) { return ScriptManager::ReturnNothing(L); }
LEGACY_SCRIPT_FUNCTION(EngineQuery, SystemHUDSetBGTexture) { return ScriptManager::ReturnNothing(L); }
LEGACY_SCRIPT_FUNCTION(EngineQuery, SuspendSystemExits) { return ScriptManager::ReturnNothing(L); }
LEGACY_SCRIPT_FUNCTION(EngineQuery, ScreenBurnInProtectionEnable) { return ScriptManager::ReturnNothing(L); }
LEGACY_SCRIPT_FUNCTION(EngineQuery, LuaSTFU) { return ScriptManager::ReturnNothing(L); }
LEGACY_SCRIPT_FUNCTION(EngineQuery, SystemInterruptionEnable) { return ScriptManager::ReturnNothing(L); }
LEGACY_SCRIPT_FUNCTION(EngineQuery, GameSetPermitsManualSaves) { return ScriptManager::ReturnNothing(L); }
LEGACY_SCRIPT_FUNCTION(EngineQuery, SetSystemInterruptionDelayTime) { return ScriptManager::ReturnNothing(L); }
LEGACY_SCRIPT_FUNCTION(EngineQuery, PointerEnable) { return ScriptManager::ReturnNothing(L); }

// These give their arguments back.
LEGACY_SCRIPT_FUNCTION(EngineQuery, ResetSourceSafe) { return lua_gettop(L); }
// Returning the argument count as the result count makes Lua hand back the untouched stack: two
// arguments give two results, none gives none.
LEGACY_SCRIPT_FUNCTION(EngineQuery, SetSourceSafeNoToAll) { return lua_gettop(L); }
LEGACY_SCRIPT_FUNCTION(EngineQuery, GameMode) { return lua_gettop(L); }
LEGACY_SCRIPT_FUNCTION(EngineQuery, EditorMode) { return lua_gettop(L); }
LEGACY_SCRIPT_FUNCTION(EngineQuery, SetSystemInterruptionDelayTimeToDefault) { return lua_gettop(L); }

// No tool or game connection exists.
LEGACY_SCRIPT_FUNCTION(EngineQuery, ToolComm_Connect) { return ScriptManager::ReturnBool(L, false); }
// The message is not read; a script that checks the result sees that nothing was sent.
LEGACY_SCRIPT_FUNCTION(EngineQuery, GameComm_Send) { return ScriptManager::ReturnBool(L, false); }
