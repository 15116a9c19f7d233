#pragma once

// A Steam client for tests, installed in place of the library: while it is
// installed, steam::LoadLibrary loads. It keeps a user, the statistics
// (integer and float, by name) and the achievements (unlocked flags, by
// name) the game defines; calls on names it does not define fail, as
// Steam's do. It records every call the engine makes with its arguments
// exactly as passed, delivers the callback records a test queues at the
// next RunCallbacks (as Steam delivers them: only inside that call), and
// can make Init or StoreStats fail. Main thread only.

#include "Platform/steam/SteamApi.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace steam {

// One call as the engine made it: the function's name ("SetRichPresence",
// "SetAchievement", ...; the statistic overloads as "GetStatInt32",
// "GetStatFloat", "SetStatInt32" and "SetStatFloat"; the library's own as
// "LoadLibrary", "Init", "RunCallbacks", ...) and its arguments as passed:
// texts unchanged (null as "(null)"), integers in decimal, floats printed
// with "%.9g", flags as "true" or "false". Callbacks are recorded by the id
// they are (or were) registered under, "none" for one that was not.
struct SteamCall {
    std::string mFunction;
    std::vector<std::string> mArguments;

    bool operator==(const SteamCall& other) const = default;
};

class FakeSteamClient final : public ISteamUser,
                              public ISteamUserStats,
                              public ISteamUtils,
                              public ISteamFriends,
                              public ISteamApps {
public:
    FakeSteamClient() = default;
    // Removes itself when installed.
    ~FakeSteamClient();
    FakeSteamClient(const FakeSteamClient&) = delete;
    FakeSteamClient& operator=(const FakeSteamClient&) = delete;

    // ---- What the test sets ----
    void SetInitFails(bool bFails) { mbInitFails = bFails; }
    // The next `count` stores answer false.
    void FailNextStores(uint32_t count) { mFailingStores = count; }
    void SetResetFails(bool bFails) { mbResetFails = bFails; }
    void SetUser(uint64_t steamId, bool bLoggedOn);
    void SetAppId(uint32_t appId) { mAppId = appId; }
    void SetOverlayEnabled(bool bEnabled) { mbOverlayEnabled = bEnabled; }
    void SetGameLanguage(const std::string& language) { mGameLanguage = language; }
    void DefineStatInt(const std::string& name, int32_t value);
    void DefineStatFloat(const std::string& name, float value);
    void DefineAchievement(const std::string& name, bool bAchieved);

    // ---- Records delivered at the next RunCallbacks, oldest first ----
    // One queued before the library loads waits for its first RunCallbacks
    // (the statistics a test wants there at the engine's first Steam frame);
    // unloading drops those waiting.
    // The user id is the fake's user.
    void QueueUserStatsReceived(uint64_t gameId, int32_t result);
    void QueueUserStatsStored(uint64_t gameId, int32_t result);
    // A name longer than the record holds is cut, zero-terminated.
    void QueueUserAchievementStored(uint64_t gameId, const std::string& name, uint32_t currentProgress,
                                    uint32_t maxProgress);
    size_t GetQueuedCount() const { return mQueued.size(); }

    // ---- What the test reads ----
    // The game id Steam gives the fake's application: its id's low 24 bits.
    uint64_t GetGameId() const { return mAppId & 0xFFFFFFu; }
    const std::vector<SteamCall>& GetCalls() const { return mCalls; }
    // The calls to one function, oldest first.
    std::vector<SteamCall> GetCallsTo(const std::string& function) const;
    void ClearCalls() { mCalls.clear(); }
    std::optional<bool> IsAchieved(const std::string& name) const;
    std::optional<int32_t> GetStatIntValue(const std::string& name) const;
    std::optional<float> GetStatFloatValue(const std::string& name) const;
    const std::string& GetMiniDumpComment() const { return mMiniDumpComment; }
    // Callbacks registered under the id now.
    uint32_t GetRegisteredCount(int32_t callbackId) const;

    // ---- The library's side, reached through SteamApi.h ----
    void OnLoad();
    void OnUnload();
    bool Init();
    void RunCallbacks();
    void RegisterCallback(CallbackBase* callback, int32_t callbackId);
    void UnregisterCallback(CallbackBase* callback);
    void SetMiniDumpComment(const char* comment);
    void WriteMiniDump(uint32_t exceptionCode, uint32_t buildNumber);

    // ISteamUser
    bool BLoggedOn() override;
    uint64_t GetSteamID() override;
    // ISteamUserStats
    bool RequestCurrentStats() override;
    bool GetAchievement(const char* name, bool* pbAchieved) override;
    bool SetAchievement(const char* name) override;
    bool StoreStats() override;
    bool GetStat(const char* name, int32_t* pValue) override;
    bool GetStat(const char* name, float* pValue) override;
    bool SetStat(const char* name, int32_t value) override;
    bool SetStat(const char* name, float value) override;
    bool ResetAllStats(bool bAchievementsToo) override;
    // ISteamUtils
    uint32_t GetAppID() override;
    bool IsOverlayEnabled() override;
    // ISteamFriends
    bool SetRichPresence(const char* key, const char* value) override;
    void ActivateGameOverlay(const char* dialog) override;
    void ActivateGameOverlayToWebPage(const char* url) override;
    // ISteamApps
    const char* GetCurrentGameLanguage() override;

private:
    struct QueuedRecord {
        int32_t mCallbackId = 0;
        std::vector<unsigned char> mBytes;
    };
    struct Registration {
        CallbackBase* mpCallback = nullptr;
        int32_t mCallbackId = 0;
    };

    void AddCall(const char* function, std::vector<std::string> arguments = {});
    template <class CallbackRecord>
    void Queue(const CallbackRecord& record);
    bool IsRegistered(const CallbackBase* callback, int32_t callbackId) const;

    bool mbInitFails = false;
    uint32_t mFailingStores = 0;
    bool mbResetFails = false;
    uint64_t mSteamId = 0x0110000100000001ull;
    bool mbLoggedOn = true;
    uint32_t mAppId = 480;
    bool mbOverlayEnabled = true;
    std::string mGameLanguage = "english";
    std::map<std::string, int32_t> mStatInts;
    std::map<std::string, float> mStatFloats;
    std::map<std::string, bool> mAchievements;
    std::string mMiniDumpComment;
    std::vector<SteamCall> mCalls;
    std::vector<QueuedRecord> mQueued;
    std::vector<Registration> mRegistrations;
};

// While a fake is installed the library loads and answers through it.
// Installing another removes the first (unloading it).
void InstallFake(FakeSteamClient* fake);
// Unloads the library when loaded; Steam is not present again.
void RemoveFake();
FakeSteamClient* GetInstalledFake();

} // namespace steam
