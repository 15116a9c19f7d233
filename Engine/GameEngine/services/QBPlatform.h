#pragma once

// The engine's one door to the machine it runs on. Engine code calls the
// virtual operations of the single platform object and never names a
// concrete platform; every operation has a safe default (nothing happens,
// false, zero, empty text, no location), so a platform overrides only what
// it supports. The base also keeps "platform.prop" (save-game texts per
// language, save-game size, a few flags), the language table and a few
// platform-wide values that scripts set and read.

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/Symbol.h"

#include <cstdint>

class PropertySet;
class ResourceConcreteLocation;
template <class T>
class Handle;
class ScriptCall;

struct PlatformDeviceInfo {
    int32_t mProcessorCount = 1;
    String mDeviceType;
    String mDeviceModel;
    String mDeviceName;
};

// A user of the platform's services (none on this platform).
struct PlatformUser;

class QBPlatform {
public:
    static constexpr int32_t kLanguageCount = 12;
    static constexpr int32_t kPlatformIdCount = 15;
    static constexpr int32_t kRunningPlatformId = 2;
    static constexpr int32_t kDefaultSaveGameSize = 64 * 1024 * 1024;

    virtual ~QBPlatform();

    // ---- The single object ----
    // Makes the platform object (this machine's platform) unless one exists.
    static void CreatePlatform();
    // Deletes it, releases the reset texture and empties the save-game texts.
    static void DestroyPlatform();
    static QBPlatform* Get();
    // The platform object, or one answering the base's defaults while none
    // exists.
    static QBPlatform& GetOrDefaults();
    // Installs a platform object made elsewhere (tests); the old one is deleted.
    static void SetPlatform(QBPlatform* platform);

    // ---- "platform.prop" and the platform-wide values ----
    static void LoadPlatformProperties();
    static void ReleaseResetTexture();
    static const String& GetSaveGameFileName();
    static const String& GetSaveGameIcon();
    static int32_t GetSaveGameSize();
    static bool IsSignInRequired();
    static const HandleBase& GetResetTexture();
    // The entry of the system language when not empty, else entry 0.
    static const String& GetSaveGameTitle();
    static const String& GetSaveGameSubtitle();
    static const String& GetSaveGameDescription();
    static void SetShowNetworkDisconnectMessage(bool bShow);
    static bool GetShowNetworkDisconnectMessage();

    // ---- Languages and platform ids ----
    // "english" for an index outside the table.
    static const char* GetLanguageName(int32_t index);
    static int32_t GetRunningPlatform() { return kRunningPlatformId; }
    // "Unknown" above 14.
    static const char* GetPlatformName(int32_t id);
    static bool IsBigEndianPlatform(int32_t id);
    // 0 when no name matches.
    static int32_t FindPlatformBySymbol(Symbol name);

    // ---- Virtual operations (defaults in the base) ----
    virtual void GetDeviceInfo(PlatformDeviceInfo& info);
    virtual bool IsConnectedToInternet();
    virtual bool IsUpdateRequired();
    virtual void SetUserSignedIn(bool bSignIn, ScriptCall& call);
    virtual bool IsUserStorageAvailable();
    virtual bool IsUserSignedIn();
    virtual void OpenURL(const String& address);
    virtual void ResetSystemHardware();
    virtual void OnEngineShutdown();
    virtual void Update();
    virtual void GetMachineID(String& out);
    virtual bool IsAgeRestricted();
    virtual void GetPlatformName(String& out);
    virtual void GetRegion(String& out);
    virtual void GetUserID(String& out);
    virtual void GetAppVersion(String& out);
    virtual void ShowFatalError(int32_t code);
    virtual bool IsPaused();
    virtual void GetOSDescription(String& out);
    virtual void GetCPUDescription(String& out);
    virtual void GetGPUDescription(String& out);
    virtual void GetNotificationID(String& out);
    virtual void RefreshSystemLanguage();
    virtual int32_t GetSystemLanguage();
    virtual void GetSystemLanguageName(String& out);
    virtual bool CheckParentalControls();
    virtual bool IsRunningFromPack();
    virtual bool IsDebuggerAttached();
    virtual bool HasJoystick();
    virtual bool IsKeyDown(int32_t keyCode);
    virtual bool SetGlobalDataInt(const String& section, const String& key, int32_t value);
    virtual bool SetGlobalData(const String& section, const String& key, const String& value);
    virtual bool GetGlobalData(const String& section, const String& key, String& out);
    virtual void UnlockAchievement(const String& name);
    virtual void SetStatInt(const String& name, int32_t value);
    virtual void SetStatFloat(const String& name, float value);
    virtual bool GetStatInt(const String& name, int32_t& out);
    virtual bool GetStatFloat(const String& name, float& out);
    virtual void ResetStatsAndAchievements(bool bAlsoAchievements);
    // Answers the calling script through its call (the default pushes nil).
    virtual void GetAchievements(ScriptCall& call, const DCArray<String>* names);
    virtual void StartExternalPlatforms();
    virtual void OpenAccountPickerUI(ScriptCall& call);
    virtual void OpenHelpUI();
    virtual void OpenAchievementUI();
    virtual void SetPlayerSessionActive(bool bStarted);
    virtual void SetPlayerSessionPaused(bool bPaused);
    virtual void ReportProgress(float progress);
    virtual void ReportEpisodesCompleted(int32_t count);
    virtual void ReportIncrementChoiceMade();
    virtual void ReportIncrementTimesDied();
    virtual void SetUserContext(const String& key, const String& value);
    virtual void OnFileJobDataReady();
    virtual void RegisterResourceDirectories();
    virtual PlatformUser* GetActiveUser();
    virtual void CreateUserLocation(Ptr<ResourceConcreteLocation>& out, Symbol name, const String& userName);
    virtual void GetUserDataPath(String& out, const String& userName);
    virtual void GetCloudUserDataPath(String& out, const String& userName);
    virtual void CreateTempLocation(Ptr<ResourceConcreteLocation>& out, Symbol name, const String& userName);
    virtual void CreateDiskCacheLocation(Ptr<ResourceConcreteLocation>& out, Symbol name, const String& userName);
    virtual uint64_t GetFreeDiskSpace();
    virtual bool GetDiskCacheFreeSpace(uint64_t& out);
    virtual bool OnDiskCacheChanged();
    virtual bool IsDiscBootGame();
    virtual void BeginStorageActivity();
    virtual void EndStorageActivity();
    virtual void OnPlatformPropertiesLoaded(const Handle<PropertySet>& properties);

protected:
    QBPlatform() = default;
};
