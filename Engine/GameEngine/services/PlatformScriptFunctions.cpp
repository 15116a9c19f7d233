// The platform functions (globals): global data, statistics and
// achievements, facts about the user and the device, web pages, the user's
// documents folder as a resource location, and the answers of the services
// other platforms have. Each forwards to one operation of the platform
// object; the text boxes have their own file. Main thread only.

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/EventLogger.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "GameEngine/resources/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resources/ResourceFileName.h"
#include "GameEngine/script/LuaRegistryRef.h"
#include "GameEngine/script/ScriptFunctions.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/services/QBPlatform.h"
#include "Platform/win32/Shell.h"
#include "Platform/win32/UserFolders.h"

#include <cstdio>

namespace {

// The source the platform functions' event frames name.
const char* const kPlatformEventSource = "LuaPlatform";
constexpr int kPlatformEventSeverity = 10;
constexpr int kPlatformMergeReplace = 0;
constexpr int kPlatformMergeTime = 2;

// The folder below the user's documents that holds the mounted folders.
const char* const kDocumentsSubfolder = "Quobrine Games/";


// Only the exact text "int" selects an integer statistic.
bool IsIntStatType(const ScriptCall& call, int arg) { return call.IsStringValue(arg) && call.ToText(arg) == "int"; }

// A callback taken from a function argument or a global function's name;
// an empty one calls nothing.
void CallWithTrue(const LuaRegistryRef& callback) {
    const bool bTrue = true;
    if (callback.IsSet())
        LuaRegistryRef::CallWithBool(ScriptManager::GetLuaState(), callback, &bTrue);
}

// ---- Global data -------------------------------------------------------------------

// (section, key, value) -> whether stored. Texts and numbers (as their
// text) are stored; any other value stores nothing.
int ScriptSetGlobalData(ScriptCall& call) {
    const String section = call.ToText(1);
    const String key = call.ToText(2);
    if (!call.IsString(3))
        return call.ReturnBool(false);
    const String value = call.ToText(3);
    return call.ReturnBool(QBPlatform::GetOrDefaults().SetGlobalData(section, key, value));
}

// (section, key) -> the text, empty when missing.
int ScriptGetGlobalData(ScriptCall& call) {
    const String section = call.ToText(1);
    const String key = call.ToText(2);
    String value;
    if (!QBPlatform::GetOrDefaults().GetGlobalData(section, key, value))
        value.clear();
    return call.ReturnText(value);
}

} // namespace

// PlatformGlobalData_Set and its short name pgds; PlatformGlobalData_Get and
// pgdg.
SCRIPT_FUNCTION(PlatformGlobalData_Set) { return ScriptSetGlobalData(call); }
SCRIPT_FUNCTION(pgds) { return ScriptSetGlobalData(call); }
SCRIPT_FUNCTION(PlatformGlobalData_Get) { return ScriptGetGlobalData(call); }
SCRIPT_FUNCTION(pgdg) { return ScriptGetGlobalData(call); }

// ---- External platforms, achievements and statistics --------------------------------

SCRIPT_FUNCTION(StartExternalPlatforms) {
    QBPlatform::GetOrDefaults().StartExternalPlatforms();
    return call.Return();
}

// PlatformResetStatsAndAchievements(achievementsToo)
SCRIPT_FUNCTION(PlatformResetStatsAndAchievements) {
    const bool bAchievementsToo = call.ToBool(1);
    QBPlatform::GetOrDefaults().ResetStatsAndAchievements(bAchievementsToo);
    return call.Return();
}

// PlatformSetUserContext(key, value): rich presence.
SCRIPT_FUNCTION(PlatformSetUserContext) {
    const String key = call.ToText(1);
    const String value = call.ToText(2);
    QBPlatform::GetOrDefaults().SetUserContext(key, value);
    return call.Return();
}

// PlatformUnlockAchievement(name): logged, then unlocked where a platform
// runs.
SCRIPT_FUNCTION(PlatformUnlockAchievement) {
    const String name = call.ToText(1);
    EventLogger::BeginEvent(kPlatformEventSource, __LINE__);
    EventLogger::AddStringValue(Symbol("Achievement"), Symbol(name), kPlatformEventSeverity, kPlatformMergeReplace);
    QBPlatform::GetOrDefaults().UnlockAchievement(name);
    EventLogger::EndEvent();
    return call.Return();
}

SCRIPT_FUNCTION(PlatformPlayerSessionStart) {
    QBPlatform::GetOrDefaults().SetPlayerSessionActive(true);
    return call.Return();
}

SCRIPT_FUNCTION(PlatformPlayerSessionEnd) {
    QBPlatform::GetOrDefaults().SetPlayerSessionActive(false);
    return call.Return();
}

SCRIPT_FUNCTION(PlatformPlayerSessionPause) {
    QBPlatform::GetOrDefaults().SetPlayerSessionPaused(true);
    return call.Return();
}

SCRIPT_FUNCTION(PlatformPlayerSessionResume) {
    QBPlatform::GetOrDefaults().SetPlayerSessionPaused(false);
    return call.Return();
}

SCRIPT_FUNCTION(PlatformReportProgress) {
    const float progress = call.ToNumber(1);
    QBPlatform::GetOrDefaults().ReportProgress(progress);
    return call.Return();
}

SCRIPT_FUNCTION(PlatformReportEpisodesCompleted) {
    const int32_t count = call.ToInt32(1);
    QBPlatform::GetOrDefaults().ReportEpisodesCompleted(count);
    return call.Return();
}

SCRIPT_FUNCTION(PlatformReportIncrementChoiceMade) {
    QBPlatform::GetOrDefaults().ReportIncrementChoiceMade();
    return call.Return();
}

SCRIPT_FUNCTION(PlatformReportIncrementTimesDied) {
    QBPlatform::GetOrDefaults().ReportIncrementTimesDied();
    return call.Return();
}

// PlatformGetStat(name, type) -> the value, nil when it cannot be read. Only
// the type "int" reads an integer; anything else reads a float.
SCRIPT_FUNCTION(PlatformGetStat) {
    const String name = call.ToText(1);
    if (IsIntStatType(call, 2)) {
        int32_t value = 0;
        if (!QBPlatform::GetOrDefaults().GetStatInt(name, value))
            return call.ReturnNil();
        return call.ReturnInteger(value);
    }
    float value = 0.0f;
    if (!QBPlatform::GetOrDefaults().GetStatFloat(name, value))
        return call.ReturnNil();
    return call.ReturnNumber(value);
}

// PlatformSetStat(name, value, type): a number (truncated for "int") or a
// text read as "%i" or "%f" (0 when it holds no number); any other value
// writes nothing.
SCRIPT_FUNCTION(PlatformSetStat) {
    const String name = call.ToText(1);
    const bool bInt = IsIntStatType(call, 3);
    const bool bNumber = call.IsNumberValue(2);
    const bool bText = call.IsStringValue(2);
    int32_t intValue = 0;
    float floatValue = 0.0f;
    if (bNumber) {
        intValue = call.ToInt32(2);
        floatValue = call.ToNumber(2);
    } else if (bText) {
        const String text = call.ToText(2);
        if (bInt && std::sscanf(text.c_str(), "%i", &intValue) != 1)
            intValue = 0;
        if (!bInt && std::sscanf(text.c_str(), "%f", &floatValue) != 1)
            floatValue = 0.0f;
    }
    if (bInt && (bNumber || bText))
        QBPlatform::GetOrDefaults().SetStatInt(name, intValue);
    else if (bNumber || bText)
        QBPlatform::GetOrDefaults().SetStatFloat(name, floatValue);
    return call.Return();
}

// PlatformGetAchievements(names) -> {name = {id = name, achieved = flag}}
// of the running platform; asked-for names join the caches first.
SCRIPT_FUNCTION(PlatformGetAchievements) {
    DCArray<String> names;
    const bool bNames = call.IsTable(1);
    for (const String& name : call.GetTextArray(1))
        names.PushBack(name);
    call.BeginResults();
    QBPlatform::GetOrDefaults().GetAchievements(call, bNames ? &names : nullptr);
    return call.Results();
}

// ---- Platform interfaces: none of them makes the script wait here -------------------

SCRIPT_FUNCTION(PlatformOpenAccountPickerUI) {
    QBPlatform::GetOrDefaults().OpenAccountPickerUI(call);
    return call.Return();
}

SCRIPT_FUNCTION(PlatformOpenHelpUI) {
    QBPlatform::GetOrDefaults().OpenHelpUI();
    return call.Return();
}

SCRIPT_FUNCTION(PlatformOpenAchievementUI) {
    QBPlatform::GetOrDefaults().OpenAchievementUI();
    return call.Return();
}

// The misspelt name older scripts call.
SCRIPT_FUNCTION(PlatformOpenAchivementUI) {
    QBPlatform::GetOrDefaults().OpenAchievementUI();
    return call.Return();
}

SCRIPT_FUNCTION(IsRunningFromPack) {
    return call.ReturnBool(QBPlatform::GetOrDefaults().IsRunningFromPack());
}

// PlatformRequestSignIn(flag)
SCRIPT_FUNCTION(PlatformRequestSignIn) {
    const bool bSignIn = call.ToBool(1);
    QBPlatform::GetOrDefaults().SetUserSignedIn(bSignIn, call);
    return call.Return();
}

SCRIPT_FUNCTION(PlatformIsUserSpaceAvailable) {
    return call.ReturnBool(QBPlatform::GetOrDefaults().IsUserStorageAvailable());
}

// PlatformOpenURL(url): logged; only a web address is opened, anything else
// is refused and reported.
SCRIPT_FUNCTION(PlatformOpenURL) {
    const String url = call.ToText(1);
    EventLogger::BeginEvent(kPlatformEventSource, __LINE__);
    EventLogger::AddStringValue(Symbol("Platform Open URL"), Symbol(url), kPlatformEventSeverity, kPlatformMergeReplace);
    EventLogger::AddIntValue(Symbol("Time"), uint64_t(int64_t(FrameTimer::GetGameTime())), kPlatformEventSeverity,
                             kPlatformMergeTime);
    EventLogger::EndEvent();
    if (!Win32::IsOpenableURL(url.c_str())) {
        call.Error("only http and https addresses are opened");
        return call.Return();
    }
    QBPlatform::GetOrDefaults().OpenURL(url);
    return call.Return();
}

// ---- The user and the device ----------------------------------------------------------

SCRIPT_FUNCTION(PlatformIsAgeRestricted) {
    return call.ReturnBool(QBPlatform::GetOrDefaults().IsAgeRestricted());
}

SCRIPT_FUNCTION(PlatformIsUserSignedIn) {
    return call.ReturnBool(QBPlatform::GetOrDefaults().IsUserSignedIn());
}

SCRIPT_FUNCTION(PlatformIsConnectedToInternet) {
    return call.ReturnBool(QBPlatform::GetOrDefaults().IsConnectedToInternet());
}

SCRIPT_FUNCTION(PlatformIsTitleUpdateRequired) {
    return call.ReturnBool(QBPlatform::GetOrDefaults().IsUpdateRequired());
}

SCRIPT_FUNCTION(PlatformIsSystemUpdateRequired) {
    return call.ReturnBool(QBPlatform::GetOrDefaults().IsUpdateRequired());
}

SCRIPT_FUNCTION(PlatformGetMachineID) {
    String id;
    QBPlatform::GetOrDefaults().GetMachineID(id);
    return call.ReturnText(id);
}

SCRIPT_FUNCTION(PlatformGetRegion) {
    String region;
    QBPlatform::GetOrDefaults().GetRegion(region);
    return call.ReturnText(region);
}

SCRIPT_FUNCTION(PlatformGetUserID) {
    String id;
    QBPlatform::GetOrDefaults().GetUserID(id);
    return call.ReturnText(id);
}

SCRIPT_FUNCTION(PlatformGetUserName) {
    return call.ReturnText("");
}

SCRIPT_FUNCTION(PlatformGetOsString) {
    String description;
    QBPlatform::GetOrDefaults().GetOSDescription(description);
    return call.ReturnText(description);
}

SCRIPT_FUNCTION(PlatformGetDeviceType) {
    PlatformDeviceInfo info;
    QBPlatform::GetOrDefaults().GetDeviceInfo(info);
    return call.ReturnText(info.mDeviceType);
}

SCRIPT_FUNCTION(PlatformGetDeviceModel) {
    PlatformDeviceInfo info;
    QBPlatform::GetOrDefaults().GetDeviceInfo(info);
    return call.ReturnText(info.mDeviceModel);
}

SCRIPT_FUNCTION(PlatformGetDeviceName) {
    PlatformDeviceInfo info;
    QBPlatform::GetOrDefaults().GetDeviceInfo(info);
    return call.ReturnText(info.mDeviceName);
}

// ---- What other platforms have: fixed answers ------------------------------------------

SCRIPT_FUNCTION(PlatformUpdateActivityIndicator) { return call.Return(); }
SCRIPT_FUNCTION(PlatformShowActivityIndicator) { return call.Return(); }
SCRIPT_FUNCTION(PlatformHideActivityIndicator) { return call.Return(); }
SCRIPT_FUNCTION(PlatformEnableExternalScreenCutoff) { return call.Return(); }
SCRIPT_FUNCTION(PlatformSetExternalScreenCutoff) { return call.Return(); }
SCRIPT_FUNCTION(IOSGetCountryCode) { return call.ReturnText("US"); }
SCRIPT_FUNCTION(PlatformRegisterNotification) { return call.Return(); }
SCRIPT_FUNCTION(PlatformShowKeyboard) { return call.Return(); }
SCRIPT_FUNCTION(PlatformHideKeyboard) { return call.Return(); }
SCRIPT_FUNCTION(PlatformCanOpenURL) { return call.ReturnBool(false); }
SCRIPT_FUNCTION(PlatformGetLaunchURL) { return call.ReturnText(""); }
SCRIPT_FUNCTION(PlatformRatingSetStrings) { return call.Return(); }
SCRIPT_FUNCTION(PlatformRatingSetParameters) { return call.Return(); }
SCRIPT_FUNCTION(PlatformRatingEventNotify) { return call.Return(); }
SCRIPT_FUNCTION(PlatformUpdateNotification) { return call.ReturnBool(false); }
SCRIPT_FUNCTION(PlatformGetStatsByRank) { return call.ReturnNil(); }
SCRIPT_FUNCTION(PlatformGetStatsByXUID) { return call.ReturnNil(); }
SCRIPT_FUNCTION(PlatformGetStatsByXUIDList) { return call.ReturnNil(); }
SCRIPT_FUNCTION(PlatformUpdateStats) { return call.ReturnBool(false); }
SCRIPT_FUNCTION(PlatformFlushStats) { return call.ReturnBool(false); }
SCRIPT_FUNCTION(ShowGamerCardUI) { return call.Return(); }
SCRIPT_FUNCTION(PlatformGetFriends) { return call.Return(); }
SCRIPT_FUNCTION(PlatformGetTextureFormat) { return call.ReturnText("unknown"); }

// ---- The user's documents ---------------------------------------------------------------

// PlatformMountExternalUserSpace(location, {directory_name = name}, callback)
// -> whether "<documents>/Quobrine Games/<name>/" is mounted under the
// location name (an existing location of that name is kept). The location
// is data-only. The callback gets true when it is mounted. A name that
// could leave the folder is refused before any path is built.
SCRIPT_FUNCTION(PlatformMountExternalUserSpace) {
    const Symbol locationName = call.OptSymbol(1, Symbol());
    const LuaRegistryRef callback = call.ToFunctionRef(3);
    const String directoryName = call.ToText(call.GetField(2, "directory_name"));
    call.Return();
    if (!IsSafeResourceFileName(directoryName)) {
        call.Error("the directory name is not one plain folder name");
        return call.ReturnBool(false);
    }
    const std::string documents = Win32::GetUserDocumentsFolder();
    if (documents.empty())
        return call.ReturnBool(false);
    String path((documents + kDocumentsSubfolder).c_str());
    path.ToForwardSlashes();
    path += directoryName;
    path += "/";
    const bool bExisted = ResourceConcreteLocation::Find(locationName).Get() != nullptr;
    Ptr<ResourceConcreteLocation> location;
    ResourceConcreteLocation_Directory::Create(location, locationName, path, true);
    if (!location)
        return call.ReturnBool(false);
    // User folders may hold data, never code.
    if (!bExisted)
        location->SetDataOnly(true);
    location = nullptr;
    CallWithTrue(callback);
    return call.ReturnBool(true);
}

// PlatformRequestExternalUserResource(location, resource, callback) -> true;
// the callback gets true at once.
SCRIPT_FUNCTION(PlatformRequestExternalUserResource) {
    const LuaRegistryRef callback = call.ToFunctionRef(3);
    call.Return();
    CallWithTrue(callback);
    return call.ReturnBool(true);
}

// ---- Storage, devices, the network message, video ----------------------------------------

// The free bytes of the user's storage, as a script number.
SCRIPT_FUNCTION(PlatformGetFreeDiskSpace) {
    return call.ReturnNumber(float(QBPlatform::GetOrDefaults().GetFreeDiskSpace()));
}

SCRIPT_FUNCTION(PlatformIsDiscBootGame) {
    return call.ReturnBool(QBPlatform::GetOrDefaults().IsDiscBootGame());
}

SCRIPT_FUNCTION(PlatformGetIOSDeviceType) { return call.ReturnText("unknown"); }
SCRIPT_FUNCTION(PlatformXBOneEnableKinect) { return call.Return(); }

SCRIPT_FUNCTION(PlatformGetShowNetworkDisconnectMessage) {
    return call.ReturnBool(QBPlatform::GetShowNetworkDisconnectMessage());
}

// PlatformSetShowNetworkDisconnectMessage(flag): kept for the process.
SCRIPT_FUNCTION(PlatformSetShowNetworkDisconnectMessage) {
    QBPlatform::SetShowNetworkDisconnectMessage(call.ToBool(1));
    return call.Return();
}

SCRIPT_FUNCTION(PlatformStartVideoRecording) { return call.Return(); }
SCRIPT_FUNCTION(PlatformVideoRecordingReady) { return call.ReturnBool(false); }

SCRIPT_COLLECTION(Platform,
    SCRIPT_ENTRY(PlatformGlobalData_Set),
    SCRIPT_ENTRY(pgds),
    SCRIPT_ENTRY(StartExternalPlatforms),
    SCRIPT_ENTRY(PlatformResetStatsAndAchievements),
    SCRIPT_ENTRY(PlatformGlobalData_Get),
    SCRIPT_ENTRY(pgdg),
    SCRIPT_ENTRY(PlatformSetUserContext),
    SCRIPT_ENTRY(PlatformUnlockAchievement),
    SCRIPT_ENTRY(PlatformPlayerSessionStart),
    SCRIPT_ENTRY(PlatformPlayerSessionEnd),
    SCRIPT_ENTRY(PlatformPlayerSessionPause),
    SCRIPT_ENTRY(PlatformPlayerSessionResume),
    SCRIPT_ENTRY(PlatformReportProgress),
    SCRIPT_ENTRY(PlatformReportEpisodesCompleted),
    SCRIPT_ENTRY(PlatformReportIncrementChoiceMade),
    SCRIPT_ENTRY(PlatformReportIncrementTimesDied),
    SCRIPT_ENTRY(PlatformGetStat),
    SCRIPT_ENTRY(PlatformSetStat),
    SCRIPT_ENTRY(PlatformGetAchievements),
    SCRIPT_ENTRY(PlatformOpenAccountPickerUI),
    SCRIPT_ENTRY(PlatformOpenHelpUI),
    SCRIPT_ENTRY(PlatformOpenAchievementUI),
    SCRIPT_ENTRY(PlatformOpenAchivementUI),
    SCRIPT_ENTRY(IsRunningFromPack),
    SCRIPT_ENTRY(PlatformRequestSignIn),
    SCRIPT_ENTRY(PlatformIsUserSpaceAvailable),
    SCRIPT_ENTRY(PlatformOpenURL),
    SCRIPT_ENTRY(PlatformIsAgeRestricted),
    SCRIPT_ENTRY(PlatformIsUserSignedIn),
    SCRIPT_ENTRY(PlatformIsConnectedToInternet),
    SCRIPT_ENTRY(PlatformIsTitleUpdateRequired),
    SCRIPT_ENTRY(PlatformIsSystemUpdateRequired),
    SCRIPT_ENTRY(PlatformGetMachineID),
    SCRIPT_ENTRY(PlatformGetRegion),
    SCRIPT_ENTRY(PlatformGetUserID),
    SCRIPT_ENTRY(PlatformGetUserName),
    SCRIPT_ENTRY(PlatformGetOsString),
    SCRIPT_ENTRY(PlatformGetDeviceType),
    SCRIPT_ENTRY(PlatformGetDeviceModel),
    SCRIPT_ENTRY(PlatformGetDeviceName),
    SCRIPT_ENTRY(PlatformUpdateActivityIndicator),
    SCRIPT_ENTRY(PlatformShowActivityIndicator),
    SCRIPT_ENTRY(PlatformHideActivityIndicator),
    SCRIPT_ENTRY(PlatformEnableExternalScreenCutoff),
    SCRIPT_ENTRY(PlatformSetExternalScreenCutoff),
    SCRIPT_ENTRY(IOSGetCountryCode),
    SCRIPT_ENTRY(PlatformRegisterNotification),
    SCRIPT_ENTRY(PlatformShowKeyboard),
    SCRIPT_ENTRY(PlatformHideKeyboard),
    SCRIPT_ENTRY(PlatformCanOpenURL),
    SCRIPT_ENTRY(PlatformGetLaunchURL),
    SCRIPT_ENTRY(PlatformRatingSetStrings),
    SCRIPT_ENTRY(PlatformRatingSetParameters),
    SCRIPT_ENTRY(PlatformRatingEventNotify),
    SCRIPT_ENTRY(PlatformUpdateNotification),
    SCRIPT_ENTRY(PlatformGetStatsByRank),
    SCRIPT_ENTRY(PlatformGetStatsByXUID),
    SCRIPT_ENTRY(PlatformGetStatsByXUIDList),
    SCRIPT_ENTRY(PlatformUpdateStats),
    SCRIPT_ENTRY(PlatformFlushStats),
    SCRIPT_ENTRY(ShowGamerCardUI),
    SCRIPT_ENTRY(PlatformGetFriends),
    SCRIPT_ENTRY(PlatformGetTextureFormat),
    SCRIPT_ENTRY(PlatformMountExternalUserSpace),
    SCRIPT_ENTRY(PlatformRequestExternalUserResource),
    SCRIPT_ENTRY(PlatformGetFreeDiskSpace),
    SCRIPT_ENTRY(PlatformIsDiscBootGame),
    SCRIPT_ENTRY(PlatformGetIOSDeviceType),
    SCRIPT_ENTRY(PlatformXBOneEnableKinect),
    SCRIPT_ENTRY(PlatformGetShowNetworkDisconnectMessage),
    SCRIPT_ENTRY(PlatformSetShowNetworkDisconnectMessage),
    SCRIPT_ENTRY(PlatformStartVideoRecording),
    SCRIPT_ENTRY(PlatformVideoRecordingReady))
