#pragma once

// The GOG Galaxy client layer: the library, the factory of the one client
// instance and the interfaces the engine calls through it (the user, the
// friends list, statistics and achievements, the listener registrar and the
// error manager). There is no Galaxy client on this platform: the library
// does not load unless a test installed a fake (FakeGalaxyClient.h), which
// then answers every call. A call that fails leaves its error with the error
// manager (null after a call that succeeded) and may throw GalaxyError.
// Listener events arrive only inside ProcessData, on the calling thread.
// Main thread only.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace galaxy {

using GalaxyID = uint64_t;

// What a failing call throws.
class GalaxyError : public std::runtime_error {
public:
    explicit GalaxyError(const std::string& what) : std::runtime_error(what) {}
};

// The error the last call left; its text names the call.
class IError {
public:
    virtual ~IError() = default;
    virtual const char* GetMsg() const = 0;
};

class IErrorManager {
public:
    virtual ~IErrorManager() = default;
    // Null when the last call succeeded.
    virtual const IError* GetLastError() = 0;
};

// The kinds of listener the engine registers, by the client's type numbers.
enum class ListenerType : uint32_t {
    Auth = 7,
    UserStatsAndAchievementsRetrieve = 12,
    StatsAndAchievementsStore = 13,
    AchievementChange = 14,
};

class IGalaxyListener {
public:
    virtual ~IGalaxyListener() = default;
};

// The sign-in's reasons of failure, as the client numbers them.
enum AuthFailureReason : int32_t {
    kAuthFailureUndefined = 0,
    kAuthFailureGalaxyServiceNotAvailable = 1,
    kAuthFailureGalaxyServiceNotSignedIn = 2,
    kAuthFailureConnectionFailure = 3,
    kAuthFailureNoLicense = 4,
    kAuthFailureInvalidCredentials = 5,
};

class IAuthListener : public IGalaxyListener {
public:
    virtual void OnAuthSuccess() = 0;
    virtual void OnAuthFailure(int32_t reason) = 0;
    virtual void OnAuthLost() = 0;
};

class IUserStatsAndAchievementsRetrieveListener : public IGalaxyListener {
public:
    virtual void OnUserStatsAndAchievementsRetrieveSuccess(GalaxyID userID) = 0;
    virtual void OnUserStatsAndAchievementsRetrieveFailure(GalaxyID userID, int32_t reason) = 0;
};

class IStatsAndAchievementsStoreListener : public IGalaxyListener {
public:
    virtual void OnUserStatsAndAchievementsStoreSuccess() = 0;
    virtual void OnUserStatsAndAchievementsStoreFailure(int32_t reason) = 0;
};

class IAchievementChangeListener : public IGalaxyListener {
public:
    // The name as Galaxy knows the achievement.
    virtual void OnAchievementUnlocked(const char* name) = 0;
};

class IUser {
public:
    virtual ~IUser() = default;
    virtual GalaxyID GetGalaxyID() = 0;
    // Starts the sign-in; the Auth listeners hear how it ends.
    virtual void SignIn() = 0;
};

class IFriends {
public:
    virtual ~IFriends() = default;
    virtual void SetRichPresence(const char* key, const char* value) = 0;
};

class IStats {
public:
    virtual ~IStats() = default;
    // The retrieve listeners hear how it ends.
    virtual void RequestUserStatsAndAchievements(GalaxyID userID) = 0;
    virtual int32_t GetStatInt(const char* name, GalaxyID userID) = 0;
    virtual float GetStatFloat(const char* name, GalaxyID userID) = 0;
    virtual void SetStatInt(const char* name, int32_t value) = 0;
    virtual void SetStatFloat(const char* name, float value) = 0;
    // unlockTime: seconds since 1970, 0 while locked.
    virtual void GetAchievement(const char* name, bool& unlocked, uint32_t& unlockTime, GalaxyID userID) = 0;
    virtual void SetAchievement(const char* name) = 0;
    // The store listeners hear how it ends.
    virtual void StoreStatsAndAchievements() = 0;
    virtual void ResetStatsAndAchievements() = 0;
};

class IListenerRegistrar {
public:
    virtual ~IListenerRegistrar() = default;
    virtual void Register(ListenerType type, IGalaxyListener* listener) = 0;
    virtual void Unregister(ListenerType type, IGalaxyListener* listener) = 0;
};

// The client instance.
class IGalaxy {
public:
    virtual ~IGalaxy() = default;
    virtual void Init(const char* clientID, const char* clientSecret, bool bThrowExceptions) = 0;
    virtual IUser* User() = 0;
    virtual IFriends* Friends() = 0;
    virtual IStats* Stats() = 0;
    virtual IListenerRegistrar* ListenerRegistrar() = 0;
    // Delivers the pending listener events.
    virtual void ProcessData() = 0;
};

// The loaded client library; null when it did not load.
struct Library;
Library* LoadClientLibrary(const char* fileName);
void UnloadClientLibrary(Library* library);

// The one client instance, made by CreateInstance and dropped by
// ResetInstance; GetInstance and GetErrorManager answer null without a
// loaded library.
namespace GalaxyFactory {
IGalaxy* CreateInstance();
IGalaxy* GetInstance();
IErrorManager* GetErrorManager();
void ResetInstance();
} // namespace GalaxyFactory

} // namespace galaxy
