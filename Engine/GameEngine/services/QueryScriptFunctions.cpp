// What a script runs on and under which names: engine and platform tests,
// project and game names, paths, language and region, build version texts,
// and the functions that keep scripts written for other platforms and for
// the editing tool running (fixed answers, no effect).

#include "GameEngine/services/EngineProcess.h"
#include "GameEngine/services/EngineMounts.h"
#include "GameEngine/services/Galaxy.h"
#include "GameEngine/services/QBPlatform.h"
#include "GameEngine/services/Steam.h"
#include "GameEngine/content/ResourcePatchSet.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/String.h"
#include "GameEngine/script/ScriptFunctions.h"
#include "Platform/win32/KeyStore.h"
#include "Platform/win32/System.h"
#include "Platform/win32/Win32File.h"

namespace {

constexpr double kHeapBytesPerMegabyte = 1048576.0;
// The registry value of an install path holds fewer UTF-16 bytes than this.
constexpr size_t kInstallPathValueLimit = 1024;
// Ends in a separator because the program name is appended to it directly to form the key of that
// program's entry.
const char kAppPathsSection[] = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";
// Appended as it stands, and its own closing slash makes the finished text a folder path to which
// a file name can be added.
const char kSyncFolder[] = "SyncFs/";
// The words a build text carries when no episode number was given; they must match letter for
// letter, since they are searched for as plain text in GameEngine_AddBuildVersionInfo.
const char kUnsetEpisode[] = "episode_number not specified";
const char kUnsetEpisodeReplacement[] = "101*";

// The innermost folder of a path: the part before the last separator, by
// its last element; the whole text when it has no separator.
String InnermostFolderName(const String& path) {
    // Both kinds of slash count, and the later of the two wins. For "Data/Sub/file.txt" the text
    // is cut to "Data/Sub" and the answer is "Sub"; "Data/Sub/" is cut at its closing slash and
    // gives "Sub" as well.
    const size_t separator = path.find_last_of("\\/");
    // A bare name such as "Sub" is taken as the folder itself, so callers may pass either a name
    // or a path.
    if (separator == String::npos)
        return path;
    // The length stops before the separator; keeping it would leave nothing after the last slash
    // for GetFileName to return.
    return String(path.data(), separator).GetFileName();
}

}  // namespace

// ---- Engine and platform tests ---------------------------------------------

SCRIPT_FUNCTION(IsEnginePC) { return call.ReturnBool(true); }
// From here to IsEngineWiiU the answers are fixed at false, so a script that tries the platforms
// in turn finds only IsEnginePC true, whatever the order of its tests.
SCRIPT_FUNCTION(IsEngineWin10) { return call.ReturnBool(false); }
SCRIPT_FUNCTION(IsEngineWii) { return call.ReturnBool(false); }
SCRIPT_FUNCTION(IsEngineXbox360) { return call.ReturnBool(false); }
SCRIPT_FUNCTION(IsEngineXBOne) { return call.ReturnBool(false); }
SCRIPT_FUNCTION(IsEnginePS3) { return call.ReturnBool(false); }
SCRIPT_FUNCTION(IsEngineMac) { return call.ReturnBool(false); }
SCRIPT_FUNCTION(IsEngineIPhone) { return call.ReturnBool(false); }
SCRIPT_FUNCTION(IsEngineAndroid) { return call.ReturnBool(false); }
SCRIPT_FUNCTION(IsEngineAndroidTV) { return call.ReturnBool(false); }
SCRIPT_FUNCTION(IsEngineVita) { return call.ReturnBool(false); }
SCRIPT_FUNCTION(IsEnginePS4) { return call.ReturnBool(false); }
SCRIPT_FUNCTION(IsEngineWiiU) { return call.ReturnBool(false); }
// This answer and the two after it are constants: scripts take their shipping branches and skip
// those for Maya and the editor.
SCRIPT_FUNCTION(IsShipping) { return call.ReturnBool(true); }
SCRIPT_FUNCTION(IsRunningFromMaya) { return call.ReturnBool(false); }
SCRIPT_FUNCTION(IsEditorMode) { return call.ReturnBool(false); }
// Unlike its fixed neighbours, this and the next test ask EngineProcess at every call, so the
// answer follows the state of the process.
SCRIPT_FUNCTION(IsSafeMode) { return call.ReturnBool(EngineProcess::IsSafeMode()); }
SCRIPT_FUNCTION(IsRunningFromCommandLine) { return call.ReturnBool(EngineProcess::IsRunningFromCommandLine()); }
// True for either store: an initialised Steam or a Galaxy library that was found. A script
// therefore cannot take true to mean that Steam itself is running. Steam counts only once its
// start has succeeded, so the answer can turn from false to true after the first Steam update.
SCRIPT_FUNCTION(IsRunningSteam) { return call.ReturnBool(Steam::IsInitialized() || Galaxy::IsLibraryFound()); }

// ---- Names and paths -----------------------------------------------------------

SCRIPT_FUNCTION(GetProjectName) { return call.ReturnText(EngineMounts::GetProjectNameCached()); }
SCRIPT_FUNCTION(GameGetName) { return call.ReturnText(EngineProcess::GetGameName()); }

// Script arguments count from 1. The local String owns the characters while the engine is handed a
// plain pointer to them.
SCRIPT_FUNCTION(GameSetName) {
    const String name = call.ToText(1);
    EngineProcess::SetGameName(name.c_str());
    return call.Return();
}

// The id is read as a 32-bit integer, and no range is checked here before it is passed on.
SCRIPT_FUNCTION(ProjectSetID) {
    EngineProcess::SetProjectID(call.ToInt32(1));
    return call.Return();
}

SCRIPT_FUNCTION(GetExecutable) { return call.ReturnText(EngineProcess::GetModulePath()); }

// The installer's App Paths entry is machine-wide: the key store answers
// absent for every such value here, so this gives nil.
SCRIPT_FUNCTION(GetInstallPath) {
    const String name = call.ToText(1);
    // The key is the App Paths section followed directly by the script's text, so the script has
    // to pass the program's name exactly as the entry spells it.
    const std::optional<std::string> value =
        Win32::KeyStore::GetMachineValue(std::string(kAppPathsSection) + name.c_str(), "");
    // The presence test must come first, since the value is dereferenced right after it. The
    // length is measured in UTF-16 bytes with 2 added for the terminator: 511 units make 1022 + 2
    // = 1024 and pass, 512 units make 1026 and are refused. An absent or refused value leaves the
    // directory empty.
    const String directory = value && Win32::Utf8ToUtf16Le(*value).size() + 2 <= kInstallPathValueLimit
                                 ? String(value->c_str()).GetDirectory()
                                 : String();
    // Empty stands for every way of failing above, so a script has just one case to test: nil.
    return directory.empty() ? call.ReturnNil() : call.ReturnText(directory);
}

// Joins the user data path and the sync folder. No separator is put between them, so the
// platform's path has to end in one. With no platform object the answer is the relative "SyncFs/".
SCRIPT_FUNCTION(GetSynchFSLocation) {
    String folder;
    if (QBPlatform* const platform = QBPlatform::Get())
        platform->GetUserDataPath(folder, String());
    folder += kSyncFolder;
    return call.ReturnText(folder.c_str());
}

// Accepts a path or a bare name, reduces it to its innermost folder and looks for a patch set
// under that name. "Data/Sub/" therefore asks about "Sub", and nothing is looked up on the disk
// here.
SCRIPT_FUNCTION(GetSubProjectExists) {
    const String name = InnermostFolderName(call.ToText(1));
    return call.ReturnBool(ResourcePatchSet::Find(Symbol(name.c_str())) != nullptr);
}

// The text stays empty when there is no platform object or the platform fills in nothing, and both
// cases give the script nil instead of an empty text.
SCRIPT_FUNCTION(GetUserSystemLanguage) {
    String language;
    if (QBPlatform* const platform = QBPlatform::Get())
        platform->GetSystemLanguageName(language);
    return language.empty() ? call.ReturnNil() : call.ReturnText(language);
}

// Both functions ask for the user's Windows geographic id and differ only in the class they pass,
// region here and nation in the next. The results are numbers, not country codes or names.
SCRIPT_FUNCTION(RegionGetGeo) { return call.ReturnInteger(Win32::UserGeoId(Win32::GeoClass::eRegion)); }
SCRIPT_FUNCTION(RegionGetLocale) { return call.ReturnInteger(Win32::UserGeoId(Win32::GeoClass::eNation)); }

SCRIPT_FUNCTION(GetDateTimeWii) { return call.ReturnText(""); }

// The figure is the heap's budget, not what is in use at the moment. The division is done in
// double so that a fraction of a megabyte survives, and only the quotient is narrowed: 67108864
// bytes give 64, 1572864 give 1.5.
SCRIPT_FUNCTION(GetHeapSizeMB) {
    return call.ReturnNumber(float(double(EngineHeap::GetBudget()) / kHeapBytesPerMegabyte));
}

// The size in bytes of the running program's file; 0 when it cannot be opened.
SCRIPT_FUNCTION(ToolModeGet) {
    // Starts at 0 so that a file that does not open needs no branch of its own.
    uint64_t size = 0;
    const Win32::FileId file = Win32::FileOpen(EngineProcess::GetModulePath(), Win32::kFileAccessRead,
                                               Win32::eFileOpenExisting);
    if (file != Win32::kInvalidFile) {
        // A failed query may have left something in the variable, so it is set back to 0 and the
        // script sees one value for both kinds of failure.
        if (!Win32::FileGetSize(file, &size))
            size = 0;
        // Closed whether or not the size could be read, but only inside this branch, as an invalid
        // id has nothing to close.
        Win32::FileClose(file);
    }
    return call.ReturnInteger(int64_t(size));
}

SCRIPT_FUNCTION(ToolModeSet) { return call.Return(); }

// ---- Build version texts ---------------------------------------------------------

SCRIPT_FUNCTION(GameEngine_AddBuildVersionInfo) {
    // Taken as a copy because the replacement below edits it in place.
    String text = call.ToText(1);
    // Each occurrence is replaced before the text is stored, so the stored texts already carry the
    // short form: "Ep episode_number not specified" is kept as "Ep 101*".
    text.ReplaceAll(String(kUnsetEpisode), String(kUnsetEpisodeReplacement));
    EngineProcess::AddBuildVersionInfo(text.c_str());
    return call.Return();
}

// The count is filled in by the call that returns the texts, so that call has to come before the
// array is built. The array is made by running the lambda for an index, which pushes the one text
// belonging to it.
SCRIPT_FUNCTION(GameEngine_GetBuildVersionInfo) {
    int32_t count = 0;
    const char* const* const texts = EngineProcess::GetBuildVersionInfo(count);
    return call.ReturnArray(count, [&](int32_t i) { call.PushText(texts[i]); });
}

// No usage-tracking library exists on this platform, and none is ever
// loaded by name: the event is read and dropped.
SCRIPT_FUNCTION(SendUsageTracking) { return call.Return(); }

// ---- Other platforms and the editing tool -------------------------------------------

SCRIPT_FUNCTION(LuaSetTrace) { return call.Return(); }
// These calls read no argument and hand back no result. They must stay defined and listed in the
// collection below, because a script that calls a name nobody registered would stop with an error.
SCRIPT_FUNCTION(LuaNotTrace) { return call.Return(); }
SCRIPT_FUNCTION(DbgSetAssertLevel) { return call.Return(); }
SCRIPT_FUNCTION(DbgSetFakeSlowIOFactors) { return call.Return(); }
SCRIPT_FUNCTION(SetSubProject) { return call.Return(); }
SCRIPT_FUNCTION(SendQueuedTaskNotifications) { return call.Return(); }
SCRIPT_FUNCTION(DbgTracePropChanges) { return call.Return(); }
SCRIPT_FUNCTION(ActivateSystemHUD) { return call.Return(); }
SCRIPT_FUNCTION(CanActivateSystemHUD) { return call.Return(); }
SCRIPT_FUNCTION(SystemHUDSetBGTexture) { return call.Return(); }
SCRIPT_FUNCTION(SuspendSystemExits) { return call.Return(); }
SCRIPT_FUNCTION(ScreenBurnInProtectionEnable) { return call.Return(); }
SCRIPT_FUNCTION(LuaSTFU) { return call.Return(); }
SCRIPT_FUNCTION(SystemInterruptionEnable) { return call.Return(); }
SCRIPT_FUNCTION(GameSetPermitsManualSaves) { return call.Return(); }
SCRIPT_FUNCTION(SetSystemInterruptionDelayTime) { return call.Return(); }
SCRIPT_FUNCTION(PointerEnable) { return call.Return(); }

// These give their arguments back.
SCRIPT_FUNCTION(ResetSourceSafe) { return call.ReturnArguments(); }
// Handing the arguments back lets a script that uses the call inside an expression carry on with
// the value it passed in.
SCRIPT_FUNCTION(SetSourceSafeNoToAll) { return call.ReturnArguments(); }
SCRIPT_FUNCTION(GameMode) { return call.ReturnArguments(); }
SCRIPT_FUNCTION(EditorMode) { return call.ReturnArguments(); }
SCRIPT_FUNCTION(SetSystemInterruptionDelayTimeToDefault) { return call.ReturnArguments(); }

// No tool or game connection exists.
SCRIPT_FUNCTION(ToolComm_Connect) { return call.ReturnBool(false); }
// False tells a script that the message went nowhere, so it should not wait for a reply.
SCRIPT_FUNCTION(GameComm_Send) { return call.ReturnBool(false); }

// Collects the functions above under the name EngineQuery, which RegisterServicesScriptFunctions
// registers. Defining a function is not enough to offer it to scripts; it also needs an entry
// here, spelled like its definition.
SCRIPT_COLLECTION(EngineQuery,
    SCRIPT_ENTRY(IsEnginePC),
    SCRIPT_ENTRY(IsEngineWin10),
    SCRIPT_ENTRY(IsEngineWii),
    SCRIPT_ENTRY(IsEngineXbox360),
    SCRIPT_ENTRY(IsEngineXBOne),
    SCRIPT_ENTRY(IsEnginePS3),
    SCRIPT_ENTRY(IsEngineMac),
    SCRIPT_ENTRY(IsEngineIPhone),
    SCRIPT_ENTRY(IsEngineAndroid),
    SCRIPT_ENTRY(IsEngineAndroidTV),
    SCRIPT_ENTRY(IsEngineVita),
    SCRIPT_ENTRY(IsEnginePS4),
    SCRIPT_ENTRY(IsEngineWiiU),
    SCRIPT_ENTRY(IsShipping),
    SCRIPT_ENTRY(IsRunningFromMaya),
    SCRIPT_ENTRY(IsEditorMode),
    SCRIPT_ENTRY(IsSafeMode),
    SCRIPT_ENTRY(IsRunningFromCommandLine),
    SCRIPT_ENTRY(IsRunningSteam),
    SCRIPT_ENTRY(GetProjectName),
    SCRIPT_ENTRY(GameGetName),
    SCRIPT_ENTRY(GameSetName),
    SCRIPT_ENTRY(ProjectSetID),
    SCRIPT_ENTRY(GetExecutable),
    SCRIPT_ENTRY(GetInstallPath),
    SCRIPT_ENTRY(GetSynchFSLocation),
    SCRIPT_ENTRY(GetSubProjectExists),
    SCRIPT_ENTRY(GetUserSystemLanguage),
    SCRIPT_ENTRY(RegionGetGeo),
    SCRIPT_ENTRY(RegionGetLocale),
    SCRIPT_ENTRY(GetDateTimeWii),
    SCRIPT_ENTRY(GetHeapSizeMB),
    SCRIPT_ENTRY(ToolModeGet),
    SCRIPT_ENTRY(ToolModeSet),
    SCRIPT_ENTRY(GameEngine_AddBuildVersionInfo),
    SCRIPT_ENTRY(GameEngine_GetBuildVersionInfo),
    SCRIPT_ENTRY(SendUsageTracking),
    SCRIPT_ENTRY(LuaSetTrace),
    SCRIPT_ENTRY(LuaNotTrace),
    SCRIPT_ENTRY(DbgSetAssertLevel),
    SCRIPT_ENTRY(DbgSetFakeSlowIOFactors),
    SCRIPT_ENTRY(SetSubProject),
    SCRIPT_ENTRY(SendQueuedTaskNotifications),
    SCRIPT_ENTRY(DbgTracePropChanges),
    SCRIPT_ENTRY(ActivateSystemHUD),
    SCRIPT_ENTRY(CanActivateSystemHUD),
    SCRIPT_ENTRY(SystemHUDSetBGTexture),
    SCRIPT_ENTRY(SuspendSystemExits),
    SCRIPT_ENTRY(ScreenBurnInProtectionEnable),
    SCRIPT_ENTRY(LuaSTFU),
    SCRIPT_ENTRY(SystemInterruptionEnable),
    SCRIPT_ENTRY(GameSetPermitsManualSaves),
    SCRIPT_ENTRY(SetSystemInterruptionDelayTime),
    SCRIPT_ENTRY(PointerEnable),
    SCRIPT_ENTRY(ResetSourceSafe),
    SCRIPT_ENTRY(SetSourceSafeNoToAll),
    SCRIPT_ENTRY(GameMode),
    SCRIPT_ENTRY(EditorMode),
    SCRIPT_ENTRY(SetSystemInterruptionDelayTimeToDefault),
    SCRIPT_ENTRY(ToolComm_Connect),
    SCRIPT_ENTRY(GameComm_Send))
