// The console-style platform services (globals) and the installer's values.
// Scripts written for consoles call these unconditionally: here most give a
// fixed answer, a few forward to the platform object. The joystick settings
// of this family live with the input functions.

#include "GameEngine/core/String.h"
#include "GameEngine/script/ScriptFunctions.h"
#include "GameEngine/services/QBPlatform.h"

namespace {

bool PlatformHasUserStorage() { return QBPlatform::GetOrDefaults().IsUserStorageAvailable(); }

// The installer's value `valueName` in the section named by argument 1; nil
// when the read gives no text (missing section, missing or empty value).
int ReturnInstallValue(const ScriptCall& call, const char* valueName) {
    const String section = call.ToText(1);
    String value;
    QBPlatform::GetOrDefaults().GetGlobalData(section, String(valueName), value);
    if (value.empty())
        return call.ReturnNil();
    return call.ReturnText(value);
}

} // namespace

// No platform operation here leaves the calling script thread waiting, so
// the functions that hand it over return at once.

// StartPlayingGame() / StopPlayingGame(): the sign-in the platform keeps.
SCRIPT_FUNCTION(StartPlayingGame) {
    call.BeginResults();
    QBPlatform::GetOrDefaults().SetUserSignedIn(true, call);
    return call.Results();
}

SCRIPT_FUNCTION(StopPlayingGame) {
    call.BeginResults();
    QBPlatform::GetOrDefaults().SetUserSignedIn(false, call);
    return call.Results();
}

SCRIPT_FUNCTION(SetMessagesWhileLoading) { return call.Return(); }

// IsStorageSelected() -> whether the user's storage can be written.
SCRIPT_FUNCTION(IsStorageSelected) { return call.ReturnBool(PlatformHasUserStorage()); }

SCRIPT_FUNCTION(IsUserSignedIn) {
    return call.ReturnBool(QBPlatform::GetOrDefaults().IsUserSignedIn());
}

SCRIPT_FUNCTION(IsUserOnline) { return call.ReturnBool(true); }

// GetConnectionStatus() -> "Connected", network or not.
SCRIPT_FUNCTION(GetConnectionStatus) { return call.ReturnText("Connected"); }

SCRIPT_FUNCTION(SetContentName) { return call.Return(); }

SCRIPT_FUNCTION(SetContentSize) { return call.Return(); }

SCRIPT_FUNCTION(GetCurrentUserXUID) { return call.ReturnText(""); }

SCRIPT_FUNCTION(StorageDeviceErrorOnRemoval) { return call.Return(); }

SCRIPT_FUNCTION(IsSaveGameCorrupt) { return call.ReturnBool(false); }

SCRIPT_FUNCTION(IsSystemUIShowing) { return call.ReturnBool(false); }

SCRIPT_FUNCTION(GetPrefsLoaded) { return call.ReturnBool(PlatformHasUserStorage()); }

SCRIPT_FUNCTION(ShowStorageDeviceSelectionUI) { return call.Return(); }

// ShowAchievementsUI(): the platform's achievements page, when it has one.
SCRIPT_FUNCTION(ShowAchievementsUI) {
    call.BeginResults();
    QBPlatform::GetOrDefaults().OpenAchievementUI();
    return call.Results();
}

SCRIPT_FUNCTION(ShowSignInUI) { return call.Return(); }

SCRIPT_FUNCTION(GameRelaunched) { return call.ReturnBool(false); }

// SetRichPresenceGameState(state): the presence text under "GameState".
SCRIPT_FUNCTION(SetRichPresenceGameState) {
    const String state = call.ToText(1);
    call.BeginResults();
    QBPlatform::GetOrDefaults().SetUserContext(String("GameState"), state);
    return call.Results();
}

SCRIPT_FUNCTION(SetNotifyPositionUI) { return call.Return(); }

// WriteAchievement(name): unlocks it on the platform; unlike
// PlatformUnlockAchievement it logs no event.
SCRIPT_FUNCTION(WriteAchievement) {
    const String name = call.ToText(1);
    call.BeginResults();
    QBPlatform::GetOrDefaults().UnlockAchievement(name);
    return call.Results();
}

SCRIPT_FUNCTION(WriteGamerPicture) { return call.Return(); }

SCRIPT_FUNCTION(UpdateStatsAndWait) { return call.Return(); }

SCRIPT_FUNCTION(GetStats) { return call.ReturnNil(); }

SCRIPT_FUNCTION(GetStatsMeta) { return call.ReturnNil(); }

SCRIPT_FUNCTION(UpdateStatInt64) { return call.Return(); }

SCRIPT_FUNCTION(UpdateAchievementsAndWait) { return call.Return(); }

// GetAchievements() -> every achievement the active platform has cached, as
// the platform answers it; an empty table without a platform.
SCRIPT_FUNCTION(GetAchievements) {
    call.BeginResults();
    if (QBPlatform* const platform = QBPlatform::Get())
        platform->GetAchievements(call, nullptr);
    else
        call.PushNewTable();
    return call.Results();
}

SCRIPT_FUNCTION(UpdateProfileAndWait) { return call.Return(); }

SCRIPT_FUNCTION(GetProfile) { return call.ReturnNil(); }

// UpdateFriendsAndWait(first, [second]): the numbers are read and nothing
// else happens.
SCRIPT_FUNCTION(UpdateFriendsAndWait) {
    [[maybe_unused]] const float first = call.ToNumber(1);
    [[maybe_unused]] const float second = call.ToNumber(2);
    return call.Return();
}

SCRIPT_FUNCTION(GetFriends) { return call.ReturnNil(); }

SCRIPT_FUNCTION(ShowSystemMessageUI) { return call.ReturnBool(false); }

SCRIPT_COLLECTION(PlatformServices,
    SCRIPT_ENTRY(StartPlayingGame),
    SCRIPT_ENTRY(StopPlayingGame),
    SCRIPT_ENTRY(SetMessagesWhileLoading),
    SCRIPT_ENTRY(IsStorageSelected),
    SCRIPT_ENTRY(IsUserSignedIn),
    SCRIPT_ENTRY(IsUserOnline),
    SCRIPT_ENTRY(GetConnectionStatus),
    SCRIPT_ENTRY(SetContentName),
    SCRIPT_ENTRY(SetContentSize),
    SCRIPT_ENTRY(GetCurrentUserXUID),
    SCRIPT_ENTRY(StorageDeviceErrorOnRemoval),
    SCRIPT_ENTRY(IsSaveGameCorrupt),
    SCRIPT_ENTRY(IsSystemUIShowing),
    SCRIPT_ENTRY(GetPrefsLoaded),
    SCRIPT_ENTRY(ShowStorageDeviceSelectionUI),
    SCRIPT_ENTRY(ShowAchievementsUI),
    SCRIPT_ENTRY(ShowSignInUI),
    SCRIPT_ENTRY(GameRelaunched),
    SCRIPT_ENTRY(SetRichPresenceGameState),
    SCRIPT_ENTRY(SetNotifyPositionUI),
    SCRIPT_ENTRY(WriteAchievement),
    SCRIPT_ENTRY(WriteGamerPicture),
    SCRIPT_ENTRY(UpdateStatsAndWait),
    SCRIPT_ENTRY(GetStats),
    SCRIPT_ENTRY(GetStatsMeta),
    SCRIPT_ENTRY(UpdateStatInt64),
    SCRIPT_ENTRY(UpdateAchievementsAndWait),
    SCRIPT_ENTRY(GetAchievements),
    SCRIPT_ENTRY(UpdateProfileAndWait),
    SCRIPT_ENTRY(GetProfile),
    SCRIPT_ENTRY(UpdateFriendsAndWait),
    SCRIPT_ENTRY(GetFriends),
    SCRIPT_ENTRY(ShowSystemMessageUI))

// InstallGetPath(section) and the rest: the installer's values, nil when
// the installer left none.
SCRIPT_FUNCTION(InstallGetPath) { return ReturnInstallValue(call, "Install Location"); }

SCRIPT_FUNCTION(InstallGetLanguage) { return ReturnInstallValue(call, "Language"); }

SCRIPT_FUNCTION(InstallGetManual) { return ReturnInstallValue(call, "Manual"); }

SCRIPT_FUNCTION(InstallGetReadme) { return ReturnInstallValue(call, "Readme"); }

SCRIPT_FUNCTION(InstallGetUninstaller) { return ReturnInstallValue(call, "Uninstaller"); }

SCRIPT_COLLECTION(Install,
    SCRIPT_ENTRY(InstallGetPath),
    SCRIPT_ENTRY(InstallGetLanguage),
    SCRIPT_ENTRY(InstallGetManual),
    SCRIPT_ENTRY(InstallGetReadme),
    SCRIPT_ENTRY(InstallGetUninstaller))
