#pragma once

// A Galaxy client for tests. Installed, it makes the library load and
// answers every call of GalaxyClient.h: it keeps the signed-in user's id,
// the statistics (int and float by name) and the achievements (unlocked by
// name, as Galaxy names them), and records every call with its arguments as
// the caller passed them. Listener events are queued by the test (or, with
// SetAnswersRequests, by the requests themselves) and delivered to the
// registered listeners of their type inside ProcessData, in queue order. A
// test can make any named call fail: it then leaves an error with the error
// manager, and with Failure::Throw also throws GalaxyError. Main thread only.

#include "Platform/galaxy/GalaxyClient.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace galaxy {

// One call as it was made: numbers in decimal text (floats with the digits
// that give the same float back), texts unchanged, out-arguments left out.
struct GalaxyCall {
    std::string mName;
    std::vector<std::string> mArgs;
};

enum class Failure : uint8_t { None, Error, Throw };

class FakeGalaxyClient final : public IGalaxy,
                               public IUser,
                               public IFriends,
                               public IStats,
                               public IListenerRegistrar,
                               public IErrorManager {
public:
    static constexpr GalaxyID kDefaultUserID = 48215430271352932ull;

    FakeGalaxyClient();
    ~FakeGalaxyClient() override;
    FakeGalaxyClient(const FakeGalaxyClient&) = delete;
    FakeGalaxyClient& operator=(const FakeGalaxyClient&) = delete;

    // ---- What the test sets -------------------------------------------
    // The named call (as GalaxyCall::mName gives it) fails from now on;
    // Failure::None makes it succeed again.
    void SetFailure(const std::string& call, Failure failure);
    void SetUserID(GalaxyID userID) { mUserID = userID; }
    // When on, SignIn queues a sign-in success, a statistics request a
    // retrieve success, and a store a store success followed by an unlock
    // notice for each achievement set since the previous store.
    void SetAnswersRequests(bool bAnswers) { mbAnswersRequests = bAnswers; }
    void SetStoredAchievement(const std::string& name, bool bUnlocked);
    void SetStoredStatInt(const std::string& name, int32_t value);
    void SetStoredStatFloat(const std::string& name, float value);

    // Listener events, delivered by the next ProcessData.
    void QueueAuthSuccess();
    void QueueAuthFailure(int32_t reason);
    void QueueAuthLost();
    void QueueRetrieveSuccess();
    void QueueRetrieveFailure(int32_t reason);
    void QueueStoreSuccess();
    void QueueStoreFailure(int32_t reason);
    void QueueAchievementUnlocked(const std::string& name);
    size_t GetQueuedEventCount() const { return mEvents.size(); }

    // ---- What the test reads ------------------------------------------
    const std::vector<GalaxyCall>& GetCalls() const { return mCalls; }
    // The calls of one name, oldest first.
    std::vector<GalaxyCall> GetCalls(const std::string& name) const;
    size_t CountCalls(const std::string& name) const;
    void ClearCalls() { mCalls.clear(); }

    bool IsLibraryLoaded() const { return mbLibraryLoaded; }
    bool HasInstance() const { return mbInstance; }
    bool IsInitialized() const { return mbInitialized; }
    size_t GetListenerCount(ListenerType type) const;
    bool IsAchievementUnlocked(const std::string& name) const;
    // 0 when never set.
    int32_t GetStoredStatInt(const std::string& name) const;
    float GetStoredStatFloat(const std::string& name) const;
    // Empty when never set.
    std::string GetRichPresence(const std::string& key) const;
    uint32_t GetStoreCount() const { return mStoreCount; }

    // ---- GalaxyClient.h, through the library and factory --------------
    Library* LoadLibrary(const char* fileName);
    void UnloadLibrary(Library* library);
    IGalaxy* CreateInstance();
    IGalaxy* GetInstance();
    IErrorManager* GetErrorManager();
    void ResetInstance();

    // IGalaxy
    void Init(const char* clientID, const char* clientSecret, bool bThrowExceptions) override;
    IUser* User() override;
    IFriends* Friends() override;
    IStats* Stats() override;
    IListenerRegistrar* ListenerRegistrar() override;
    void ProcessData() override;
    // IUser
    GalaxyID GetGalaxyID() override;
    void SignIn() override;
    // IFriends
    void SetRichPresence(const char* key, const char* value) override;
    // IStats
    void RequestUserStatsAndAchievements(GalaxyID userID) override;
    int32_t GetStatInt(const char* name, GalaxyID userID) override;
    float GetStatFloat(const char* name, GalaxyID userID) override;
    void SetStatInt(const char* name, int32_t value) override;
    void SetStatFloat(const char* name, float value) override;
    void GetAchievement(const char* name, bool& unlocked, uint32_t& unlockTime, GalaxyID userID) override;
    void SetAchievement(const char* name) override;
    void StoreStatsAndAchievements() override;
    void ResetStatsAndAchievements() override;
    // IListenerRegistrar
    void Register(ListenerType type, IGalaxyListener* listener) override;
    void Unregister(ListenerType type, IGalaxyListener* listener) override;
    // IErrorManager
    const IError* GetLastError() override;

private:
    enum class EventKind : uint8_t {
        AuthSuccess,
        AuthFailure,
        AuthLost,
        RetrieveSuccess,
        RetrieveFailure,
        StoreSuccess,
        StoreFailure,
        AchievementUnlocked,
    };
    struct Event {
        explicit Event(EventKind kind, int32_t reason = 0, std::string name = {})
            : mKind(kind), mReason(reason), mName(std::move(name)) {}
        EventKind mKind;
        int32_t mReason = 0;
        std::string mName;
    };
    class Error final : public IError {
    public:
        const char* GetMsg() const override { return mText.c_str(); }
        std::string mText;
    };

    // Records the call, clears the last error and applies the call's
    // failure; false when the call failed without throwing.
    // Accessors keep the error of the call before them.
    bool Enter(const char* name, std::vector<std::string> args, bool bKeepsError = false);
    void Deliver(const Event& event);

    std::vector<GalaxyCall> mCalls;
    std::map<std::string, Failure> mFailures;
    std::vector<Event> mEvents;
    std::multimap<ListenerType, IGalaxyListener*> mListeners;
    std::map<std::string, bool> mAchievements;
    std::map<std::string, int32_t> mIntStats;
    std::map<std::string, float> mFloatStats;
    std::map<std::string, std::string> mRichPresence;
    // Achievements set since the last store, for the answered store.
    std::vector<std::string> mUnlockedSinceStore;
    Error mLastError;
    GalaxyID mUserID = kDefaultUserID;
    uint32_t mStoreCount = 0;
    bool mbHasError = false;
    bool mbAnswersRequests = false;
    bool mbLibraryLoaded = false;
    bool mbInstance = false;
    bool mbInitialized = false;
};

// While installed, the library loads and every call goes to the fake. The
// fake outlives its installation; removing it unloads nothing by itself.
void InstallFake(FakeGalaxyClient* fake);
void RemoveFake();
FakeGalaxyClient* GetInstalledFake();

} // namespace galaxy
