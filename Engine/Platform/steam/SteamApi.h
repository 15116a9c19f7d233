#pragma once

// The Steam client library, as the engine uses it: the library is loaded by
// name, initialised once, and then runs the callbacks registered with it
// inside RunCallbacks, on the calling thread. Its interface objects (user,
// statistics, utilities, friends, applications) exist only while it is
// loaded and initialised. Nothing here loads unless a test installed a fake
// (FakeSteamClient.h): by default Steam is not present. Main thread only,
// but for WriteMiniDump, which the crash handler calls.

#include <cstdint>

namespace steam {

// Result codes of the callback records.
constexpr int32_t kResultOk = 1;
// A store broke a constraint of some values, which Steam reverted: the
// values must be read again.
constexpr int32_t kResultValuesReverted = 8;

constexpr uint32_t kAchievementNameSize = 128;

// Callback 1101: the user's statistics arrived (or could not be had).
struct UserStatsReceived {
    static constexpr int32_t kCallbackId = 1101;
    uint64_t mGameId = 0;
    int32_t mResult = 0;
    uint64_t mUserId = 0;
};

// Callback 1102: a store finished.
struct UserStatsStored {
    static constexpr int32_t kCallbackId = 1102;
    uint64_t mGameId = 0;
    int32_t mResult = 0;
};

// Callback 1103: an achievement was stored, or its progress shown.
struct UserAchievementStored {
    static constexpr int32_t kCallbackId = 1103;
    uint64_t mGameId = 0;
    bool mbGroupAchievement = false;
    char mAchievementName[kAchievementNameSize] = {};
    uint32_t mCurrentProgress = 0;
    uint32_t mMaxProgress = 0;
};

// The records' sizes are the callback objects' record sizes.
static_assert(sizeof(UserStatsReceived) == 24);
static_assert(sizeof(UserStatsStored) == 16);
static_assert(sizeof(UserAchievementStored) == 152);

// What the library calls back: a record of the size the object declares,
// for the id it was registered under.
class CallbackBase {
public:
    virtual void Run(const void* record) = 0;
    virtual uint32_t GetRecordSize() const = 0;

protected:
    ~CallbackBase() = default;
};

class ISteamUser {
public:
    virtual bool BLoggedOn() = 0;
    virtual uint64_t GetSteamID() = 0;

protected:
    ~ISteamUser() = default;
};

class ISteamUserStats {
public:
    // The answer arrives as callback 1101.
    virtual bool RequestCurrentStats() = 0;
    virtual bool GetAchievement(const char* name, bool* pbAchieved) = 0;
    virtual bool SetAchievement(const char* name) = 0;
    // False when Steam did not take the store; the callback 1102 follows one it took.
    virtual bool StoreStats() = 0;
    virtual bool GetStat(const char* name, int32_t* pValue) = 0;
    virtual bool GetStat(const char* name, float* pValue) = 0;
    virtual bool SetStat(const char* name, int32_t value) = 0;
    virtual bool SetStat(const char* name, float value) = 0;
    virtual bool ResetAllStats(bool bAchievementsToo) = 0;

protected:
    ~ISteamUserStats() = default;
};

class ISteamUtils {
public:
    virtual uint32_t GetAppID() = 0;
    virtual bool IsOverlayEnabled() = 0;

protected:
    ~ISteamUtils() = default;
};

class ISteamFriends {
public:
    virtual bool SetRichPresence(const char* key, const char* value) = 0;
    // "Achievements" and the overlay's other pages.
    virtual void ActivateGameOverlay(const char* dialog) = 0;
    virtual void ActivateGameOverlayToWebPage(const char* url) = 0;

protected:
    ~ISteamFriends() = default;
};

class ISteamApps {
public:
    // Steam's name of the language ("english"); never null.
    virtual const char* GetCurrentGameLanguage() = 0;

protected:
    ~ISteamApps() = default;
};

// Loads the library; false when it is not present.
bool LoadLibrary();
bool IsLibraryLoaded();
void UnloadLibrary();

// Connects to the running Steam client; false when it cannot.
bool Init();
bool IsInitialized();
// Delivers the records waiting, each to the callbacks registered under its id.
void RunCallbacks();
// A callback is registered under one id at a time; registering it again moves it.
void RegisterCallback(CallbackBase* callback, int32_t callbackId);
void UnregisterCallback(CallbackBase* callback);

// The text Steam adds to the crash reports it writes.
void SetMiniDumpComment(const char* comment);
void WriteMiniDump(uint32_t exceptionCode, uint32_t buildNumber);

// Null unless loaded and initialised.
ISteamUser* SteamUser();
ISteamUserStats* SteamUserStats();
ISteamUtils* SteamUtils();
ISteamFriends* SteamFriends();
ISteamApps* SteamApps();

} // namespace steam
