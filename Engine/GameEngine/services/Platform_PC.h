#pragma once

// The platform object of this machine. Machine facts come from the OS layer;
// the registry is the per-user key store; the user's folders follow the XDG
// rules under "Quobrine Games/<folder name>/", where the folder name is the
// game folder's last element unless the key store names another with
// "SaveGameFolderName" in the section of the program file's name.
// Achievements, statistics and rich presence go to Steam and then to GOG
// Galaxy, each only while it runs (services/Steam.h, Galaxy.h).

#include "GameEngine/services/QBPlatform.h"

#include <string>

class Platform_PC : public QBPlatform {
public:
    // Resolved by the reachability probe.
    static constexpr const char* kProbeHostName = "example.com";
    static constexpr const char* kSaveGameFolderNameKey = "SaveGameFolderName";
    // The longest system descriptions handed out, in bytes.
    static constexpr size_t kMaxOSDescription = 255;
    static constexpr size_t kMaxGPUDescription = 1023;
    // How far below the game folder the walk for resource folders goes.
    static constexpr uint32_t kMaxResourceFolderDepth = 4;
    static constexpr size_t kMaxResourceFolders = 512;

    Platform_PC();
    ~Platform_PC() override;

    void GetDeviceInfo(PlatformDeviceInfo& info) override;
    bool IsConnectedToInternet() override;
    void OpenURL(const String& address) override;
    void ResetSystemHardware() override;
    // Lets go of the user location before the resource layer, which owns
    // every location, tears them down.
    void OnEngineShutdown() override;
    void GetMachineID(String& out) override;
    void GetPlatformName(String& out) override;
    void GetRegion(String& out) override;
    void GetUserID(String& out) override;
    void GetAppVersion(String& out) override;
    [[noreturn]] void ShowFatalError(int32_t code) override;
    void GetOSDescription(String& out) override;
    void GetCPUDescription(String& out) override;
    void GetGPUDescription(String& out) override;
    int32_t GetSystemLanguage() override;
    bool CheckParentalControls() override;
    bool IsRunningFromPack() override;
    bool IsDebuggerAttached() override;
    bool HasJoystick() override;
    bool IsKeyDown(int32_t keyCode) override;
    bool SetGlobalDataInt(const String& section, const String& key, int32_t value) override;
    bool SetGlobalData(const String& section, const String& key, const String& value) override;
    bool GetGlobalData(const String& section, const String& key, String& out) override;
    void UnlockAchievement(const String& name) override;
    void SetStatInt(const String& name, int32_t value) override;
    void SetStatFloat(const String& name, float value) override;
    bool GetStatInt(const String& name, int32_t& out) override;
    bool GetStatFloat(const String& name, float& out) override;
    void ResetStatsAndAchievements(bool bAlsoAchievements) override;
    void GetAchievements(ScriptCall& call, const DCArray<String>* names) override;
    void SetUserContext(const String& key, const String& value) override;
    // Pins the calling (main) thread to the first processor, then makes the
    // Steam and Galaxy states unless the engine is restarting; they load in
    // the next frame's updates.
    void StartExternalPlatforms() override;
    void OpenAchievementUI() override;
    void RegisterResourceDirectories() override;
    void CreateUserLocation(Ptr<ResourceConcreteLocation>& out, Symbol name, const String& userName) override;
    void GetUserDataPath(String& out, const String& userName) override;
    void CreateTempLocation(Ptr<ResourceConcreteLocation>& out, Symbol name, const String& userName) override;
    void CreateDiskCacheLocation(Ptr<ResourceConcreteLocation>& out, Symbol name, const String& userName) override;
    uint64_t GetFreeDiskSpace() override;
    bool GetDiskCacheFreeSpace(uint64_t& out) override;

    // The language index of a locale language ("fr" gives 1); 0 for any other.
    static int32_t LanguageIndexOf(const char* languageName);
    // The language index of a Steam game language ("french" gives 1); -1
    // for a name not in the table.
    static int32_t SteamLanguageIndexOf(const char* steamLanguage);
    // The text of a fatal error code.
    static String FatalErrorText(int32_t code);
    // The last element of the user data folder: the key store's
    // "SaveGameFolderName" when it is a safe file name, else the game
    // folder's name, else the name of the folder holding the program.
    String GetUserFolderName();

private:
    // The folder name when it is one safe file name, else empty.
    std::string GetSafeUserFolderName();

    Ptr<ResourceConcreteLocation> mpUserLocation;
    String mUserDataFolder;
    bool mbRunningFromPack = false;
};
