/*
 * Holds the one platform object the engine talks to, together with a set of process-wide values
 * about saved games, sign-in and the reset texture. CreatePlatform or SetPlatform installs the
 * object, LoadPlatformProperties then overlays the built-in values with those found in the
 * property set and tells the object about it, and DestroyPlatform takes both down. The static
 * getters read the shared values, and the per-language ones first ask the installed object for its
 * language. The rest of the code is the base class's virtual answers, which a platform gets for
 * every feature it does not override.
 */
#include "GameEngine/services/QBPlatform.h"

#include "GameEngine/services/Platform_PC.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/properties/SettingKeys.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "GameEngine/script/ScriptCall.h"

namespace {

// The type of "Reset Texture" values; textures are not described yet, so
// the key is taken only once this type is registered.
const char* const kResetTextureTypeName = "class Handle<class K3Texture>";

// An entry's position is its platform id, so the order is fixed: GetPlatformName indexes with the
// id, FindPlatformBySymbol returns the position, and IsBigEndianPlatform tests bare ids. "WiiU",
// for example, is id 13.
const char* const kPlatformNames[QBPlatform::kPlatformIdCount] = {
    "None", "All",  "PC",    "Wii",  "Xbox",  "PS3",  "Mac",   "iPhone",
    "Android", "Vita", "Linux", "PS4", "XBOne", "WiiU", "Win10",
};

// The platform-wide values, kept from "platform.prop" until shutdown.
struct PlatformValues {
    // Owned through this raw pointer: DestroyPlatform and SetPlatform delete what it names, so
    // only objects made with new may be installed.
    QBPlatform* mpPlatform = nullptr;
    String mSaveGameFile = SettingKeys::kDefaultSaveGameFile;
    String mSaveGameIcon = "icon.png";
    // Only entry 0 gets this text; the other languages start empty, which LanguageEntry takes as a
    // cue to fall back to entry 0.
    String mTitles[QBPlatform::kLanguageCount] = {"Quobrine Games"};
    String mSubtitles[QBPlatform::kLanguageCount];
    String mDescriptions[QBPlatform::kLanguageCount];
    int32_t mSaveGameSize = QBPlatform::kDefaultSaveGameSize;
    bool mbSignInRequired = false;
    HandleBase mResetTexture;
    bool mbShowNetworkDisconnectMessage = false;
};

// The values are built on the first call, so code running during static construction can use them
// whatever the order of the source files.
PlatformValues& Values() {
    static PlatformValues values;
    return values;
}

void Install(QBPlatform* platform) {
    Values().mpPlatform = platform;
}

// Asked afresh on every call rather than cached, so a platform that changes its language changes
// the texts handed out without a reload.
int32_t CurrentLanguageIndex() {
    QBPlatform* const platform = Values().mpPlatform;
    return platform ? platform->GetSystemLanguage() : 0;
}

// Falls back to entry 0 when the index is 0, out of range, or names an empty text. With language 1
// and an empty entries[1], the caller gets entries[0]. The result refers into the shared values,
// so a later load or DestroyPlatform changes what the caller sees.
const String& LanguageEntry(const String (&entries)[QBPlatform::kLanguageCount]) {
    const int32_t index = CurrentLanguageIndex();
    if (index > 0 && index < QBPlatform::kLanguageCount && !entries[index].empty())
        return entries[index];
    return entries[0];
}

// Each per-language key found as a String replaces its entry.
void ReadLanguageTexts(PropertySet& set, Symbol key, String (&entries)[QBPlatform::kLanguageCount]) {
    // A language without a key keeps the text it had, so loading again overlays the earlier texts
    // instead of resetting them.
    for (int32_t index = 0; index < QBPlatform::kLanguageCount; ++index) {
        if (const String* const text = set.FindKeyValueAs<String>(SettingKeys::LanguageKey(key, index)))
            entries[index] = *text;
    }
}

void ReadPlatformKeys(PropertySet& set) {
    PlatformValues& values = Values();
    ReadLanguageTexts(set, SettingKeys::kSaveGameTitle, values.mTitles);
    ReadLanguageTexts(set, SettingKeys::kSaveGameSubtitle, values.mSubtitles);
    ReadLanguageTexts(set, SettingKeys::kSaveGameDescription, values.mDescriptions);
    set.GetKeyValue<String>(SettingKeys::kSaveGameFile, values.mSaveGameFile);
    set.GetKeyValue<String>(SettingKeys::kSaveGameIcon, values.mSaveGameIcon);
    set.GetKeyValue<int32_t>(SettingKeys::kSaveGameSize, values.mSaveGameSize);
    set.GetKeyValue<bool>(SettingKeys::kRequireSignIn, values.mbSignInRequired);
    // The lookup is by name at run time, and a null result skips the key and leaves the held
    // handle as it was. The value comes back untyped, so the cast below relies on the registered
    // type being laid out as a HandleBase.
    if (MetaClassDescription* const textureHandle = FindMetaClassDescriptionByStoredName(String(kResetTextureTypeName))) {
        if (const void* const value = set.FindKeyValueAs(SettingKeys::kResetTexture, textureHandle, 1)) {
            values.mResetTexture.Clear();
            values.mResetTexture = *static_cast<const HandleBase*>(value);
        }
    }
}

} // namespace

// ---- The single object ----------------------------------------------------------

QBPlatform::~QBPlatform() = default;

// Does nothing when an object is already installed, so one put in place earlier through
// SetPlatform is kept.
void QBPlatform::CreatePlatform() {
    if (!Values().mpPlatform)
        Install(new Platform_PC());
}

void QBPlatform::DestroyPlatform() {
    PlatformValues& values = Values();
    QBPlatform* const platform = values.mpPlatform;
    // The pointer is cleared before the delete, so code reached from the platform's destructor
    // gets null from Get() instead of a half-destroyed object.
    Install(nullptr);
    delete platform;
    // The shared values live until process exit, so the handle has to be let go here and not left
    // to static destruction.
    ReleaseResetTexture();
    values.mSaveGameFile.clear();
    for (int32_t index = 0; index < kLanguageCount; ++index) {
        values.mTitles[index].clear();
        values.mSubtitles[index].clear();
        values.mDescriptions[index].clear();
    }
}

QBPlatform* QBPlatform::Get() { return Values().mpPlatform; }

// For callers that need an answer even when nothing is installed. The fallback object is static
// and never becomes the installed one, so Get() still gives null; it must not be passed to
// SetPlatform, which would lead to its deletion.
QBPlatform& QBPlatform::GetOrDefaults() {
    if (QBPlatform* const platform = Get())
        return *platform;
    // Adds no overrides, so it compiles only while every virtual of the base has a body.
    class DefaultsOnly final : public QBPlatform {};
    static DefaultsOnly defaults;
    return defaults;
}

void QBPlatform::SetPlatform(QBPlatform* platform) {
    QBPlatform* const old = Values().mpPlatform;
    // Without this test, installing the current object again would delete it while it stays
    // installed.
    if (old == platform)
        return;
    // The new object goes in first, so Get() never names the old one while that is being
    // destroyed. Null leaves no platform installed.
    Install(platform);
    delete old;
}

// ---- "platform.prop" and the platform-wide values ----------------------------------

void QBPlatform::LoadPlatformProperties() {
    const Handle<PropertySet> handle{Symbol(SettingKeys::kPlatformFileName)};
    if (PropertySet* const set = handle.Get())
        ReadPlatformKeys(*set);
    // The platform is told even when the set could not be reached, and after the shared values are
    // read, so it sees the new ones.
    if (QBPlatform* const platform = Get())
        platform->OnPlatformPropertiesLoaded(handle);
}

void QBPlatform::ReleaseResetTexture() { Values().mResetTexture.Clear(); }
const String& QBPlatform::GetSaveGameFileName() { return Values().mSaveGameFile; }
const String& QBPlatform::GetSaveGameIcon() { return Values().mSaveGameIcon; }
int32_t QBPlatform::GetSaveGameSize() { return Values().mSaveGameSize; }
bool QBPlatform::IsSignInRequired() { return Values().mbSignInRequired; }
const HandleBase& QBPlatform::GetResetTexture() { return Values().mResetTexture; }
const String& QBPlatform::GetSaveGameTitle() { return LanguageEntry(Values().mTitles); }
const String& QBPlatform::GetSaveGameSubtitle() { return LanguageEntry(Values().mSubtitles); }
const String& QBPlatform::GetSaveGameDescription() { return LanguageEntry(Values().mDescriptions); }
void QBPlatform::SetShowNetworkDisconnectMessage(bool bShow) { Values().mbShowNetworkDisconnectMessage = bShow; }
bool QBPlatform::GetShowNetworkDisconnectMessage() { return Values().mbShowNetworkDisconnectMessage; }

// ---- Languages and platform ids --------------------------------------------------

const char* QBPlatform::GetLanguageName(int32_t index) { return SettingKeys::GetLanguageName(index); }

const char* QBPlatform::GetPlatformName(int32_t id) {
    return id >= 0 && id < kPlatformIdCount ? kPlatformNames[id] : "Unknown";
}

// By the name table these are Wii, Xbox, PS3 and WiiU.
bool QBPlatform::IsBigEndianPlatform(int32_t id) { return id == 3 || id == 4 || id == 5 || id == 13; }

int32_t QBPlatform::FindPlatformBySymbol(Symbol name) {
    for (int32_t id = 0; id < kPlatformIdCount; ++id) {
        if (Symbol(kPlatformNames[id]) == name)
            return id;
    }
    // An unknown name gives the same answer as "None", so callers cannot tell the two apart.
    return 0;
}

// ---- Defaults: the answers of a platform without the feature ------------------------

void QBPlatform::GetDeviceInfo(PlatformDeviceInfo&) {}
bool QBPlatform::IsConnectedToInternet() { return false; }
bool QBPlatform::IsUpdateRequired() { return false; }
void QBPlatform::SetUserSignedIn(bool, ScriptCall&) {}
bool QBPlatform::IsUserStorageAvailable() { return true; }
bool QBPlatform::IsUserSignedIn() { return true; }
void QBPlatform::OpenURL(const String&) {}
void QBPlatform::ResetSystemHardware() {}
void QBPlatform::OnEngineShutdown() {}
void QBPlatform::Update() {}
void QBPlatform::GetMachineID(String& out) { out.clear(); }
bool QBPlatform::IsAgeRestricted() { return false; }
// Calls the static overload that takes an id, so the text comes from the name table.
void QBPlatform::GetPlatformName(String& out) { out = GetPlatformName(GetRunningPlatform()); }
void QBPlatform::GetRegion(String& out) { out.clear(); }
void QBPlatform::GetUserID(String& out) { out.clear(); }
void QBPlatform::GetAppVersion(String& out) { out.clear(); }
void QBPlatform::ShowFatalError(int32_t) {}
bool QBPlatform::IsPaused() { return false; }
void QBPlatform::GetOSDescription(String& out) { out.clear(); }
void QBPlatform::GetCPUDescription(String& out) { out.clear(); }
void QBPlatform::GetGPUDescription(String& out) { out.clear(); }
void QBPlatform::GetNotificationID(String& out) { out.clear(); }
void QBPlatform::RefreshSystemLanguage() {}
int32_t QBPlatform::GetSystemLanguage() { return 0; }
// Goes through the virtual GetSystemLanguage, so a platform that overrides only the index gets the
// matching name too.
void QBPlatform::GetSystemLanguageName(String& out) { out = GetLanguageName(GetSystemLanguage()); }
bool QBPlatform::CheckParentalControls() { return true; }
bool QBPlatform::IsRunningFromPack() { return true; }
bool QBPlatform::IsDebuggerAttached() { return false; }
bool QBPlatform::HasJoystick() { return true; }
bool QBPlatform::IsKeyDown(int32_t) { return false; }
bool QBPlatform::SetGlobalDataInt(const String&, const String&, int32_t) { return false; }
bool QBPlatform::SetGlobalData(const String&, const String&, const String&) { return false; }
// `out` is not written on false, here and in the stat getters below, so callers must check the
// result before using it.
bool QBPlatform::GetGlobalData(const String&, const String&, String&) { return false; }
void QBPlatform::UnlockAchievement(const String&) {}
void QBPlatform::SetStatInt(const String&, int32_t) {}
void QBPlatform::SetStatFloat(const String&, float) {}
bool QBPlatform::GetStatInt(const String&, int32_t&) { return false; }
bool QBPlatform::GetStatFloat(const String&, float&) { return false; }
void QBPlatform::ResetStatsAndAchievements(bool) {}

// The script call still receives one value, nil, where a platform has no achievements.
void QBPlatform::GetAchievements(ScriptCall& call, const DCArray<String>*) { call.PushNil(); }

void QBPlatform::StartExternalPlatforms() {}
void QBPlatform::OpenAccountPickerUI(ScriptCall&) {}
void QBPlatform::OpenHelpUI() {}
void QBPlatform::OpenAchievementUI() {}
void QBPlatform::SetPlayerSessionActive(bool) {}
void QBPlatform::SetPlayerSessionPaused(bool) {}
void QBPlatform::ReportProgress(float) {}
void QBPlatform::ReportEpisodesCompleted(int32_t) {}
void QBPlatform::ReportIncrementChoiceMade() {}
void QBPlatform::ReportIncrementTimesDied() {}
void QBPlatform::SetUserContext(const String&, const String&) {}
void QBPlatform::OnFileJobDataReady() {}
void QBPlatform::RegisterResourceDirectories() {}
PlatformUser* QBPlatform::GetActiveUser() { return nullptr; }
void QBPlatform::CreateUserLocation(Ptr<ResourceConcreteLocation>& out, Symbol, const String&) { out = nullptr; }
void QBPlatform::GetUserDataPath(String& out, const String&) { out.clear(); }
// Without a cloud folder of its own, a platform answers with its ordinary user folder through the
// virtual call; Platform_PC does so.
void QBPlatform::GetCloudUserDataPath(String& out, const String& userName) { GetUserDataPath(out, userName); }
void QBPlatform::CreateTempLocation(Ptr<ResourceConcreteLocation>& out, Symbol, const String&) { out = nullptr; }
void QBPlatform::CreateDiskCacheLocation(Ptr<ResourceConcreteLocation>& out, Symbol, const String&) { out = nullptr; }
uint64_t QBPlatform::GetFreeDiskSpace() { return 0; }
bool QBPlatform::GetDiskCacheFreeSpace(uint64_t&) { return false; }
bool QBPlatform::OnDiskCacheChanged() { return false; }
bool QBPlatform::IsDiscBootGame() { return false; }
void QBPlatform::BeginStorageActivity() {}
void QBPlatform::EndStorageActivity() {}
void QBPlatform::OnPlatformPropertiesLoaded(const Handle<PropertySet>&) {}
