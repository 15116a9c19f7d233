/*
 * Connects the engine to the GOG Galaxy client: sign-in, achievements, statistics and rich
 * presence. CreateState must come first; the first Update then loads and initialises the library
 * and makes the manager, and later updates only step it. Each step stores pending changes or tries
 * to sign in, then lets the client process its data, which calls the listeners, and these pass the
 * results to the manager. A successful sign-in requests the statistics, and most operations do
 * nothing until those have arrived. DestroyState takes it all down in reverse order.
 */
#include "GameEngine/services/Galaxy.h"
#include "GameEngine/services/GalaxyTestSupport.h"

#include "GameEngine/containers/Map.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/meta/TypeName.h"
#include "GameEngine/script/ScriptCall.h"
#include "Platform/galaxy/GalaxyClient.h"
#include "Platform/win32/Win32.h"

// The credentials the build was configured with (generated; empty unless the
// build was given them).
#include "GalaxyClientCredentials.h"

#include <cstdlib>
#include <memory>

namespace Galaxy {

namespace {

using galaxy::GalaxyFactory::GetErrorManager;
using galaxy::GalaxyFactory::GetInstance;

constexpr const char* kLibraryName = "Galaxy.dll";
// The key every rich-presence value goes under.
constexpr const char* kRichPresenceKey = "status";

// Sign-in failures the client may recover from: retried with a doubling
// delay. The others (service missing, not signed in to the client, no
// licence, bad credentials) are final.
constexpr int32_t kRetriedFailures[] = {galaxy::kAuthFailureUndefined, galaxy::kAuthFailureConnectionFailure};
// These stop the retries for good, unless a sign-in that succeeded is lost later. A reason in
// neither list leaves the retry flag as it was.
constexpr int32_t kFinalFailures[] = {galaxy::kAuthFailureGalaxyServiceNotAvailable,
                                      galaxy::kAuthFailureGalaxyServiceNotSignedIn, galaxy::kAuthFailureNoLicense,
                                      galaxy::kAuthFailureInvalidCredentials};

// The array is taken by reference so that its length is deduced, and a list can grow without a
// count to keep in step.
template <size_t N>
bool IsOneOf(int32_t reason, const int32_t (&reasons)[N]) {
    for (const int32_t listed : reasons)
        if (listed == reason)
            return true;
    return false;
}

// The counter is in ticks, so 30,000,000 ticks at 10,000,000 per second give 3.0 seconds. The
// result is 0.0 when either query fails, and the frequency check keeps the division from a zero
// divisor.
double PerformanceCounterSeconds() {
    int64_t counter = 0;
    int64_t frequency = 0;
    if (!Win32::QueryPerformanceCounter(&counter) || !Win32::QueryPerformanceFrequency(&frequency) || frequency <= 0)
        return 0.0;
    return double(counter) / double(frequency);
}

// Replaceable through SetTimerSource, so that retry delays can be driven by another clock.
TimerSource gTimerSource = &PerformanceCounterSeconds;

// Seconds since the last start.
class RetryTimer {
public:
    void Start() { mStart = gTimerSource(); }
    double GetElapsedSeconds() const { return gTimerSource() - mStart; }

private:
    // A reading of gTimerSource, meaningful only against later readings of the same source.
    double mStart = 0.0;
};

// True when the last client call left an error.
bool HasLastError() {
    galaxy::IErrorManager* const errors = GetErrorManager();
    // Without an error manager there is nothing to report, which counts as no error.
    return errors && errors->GetLastError();
}

// One of the instance's interfaces; null without an instance.
template <class Interface>
Interface* FromInstance(Interface* (galaxy::IGalaxy::*get)()) {
    // Looked up afresh on each call and not cached, since the instance can be reset or the library
    // unloaded in between.
    galaxy::IGalaxy* const instance = GetInstance();
    return instance ? (instance->*get)() : nullptr;
}

galaxy::IStats* GetStats() { return FromInstance(&galaxy::IGalaxy::Stats); }
galaxy::IUser* GetUser() { return FromInstance(&galaxy::IGalaxy::User); }
galaxy::IFriends* GetFriends() { return FromInstance(&galaxy::IGalaxy::Friends); }
galaxy::IListenerRegistrar* GetRegistrar() { return FromInstance(&galaxy::IGalaxy::ListenerRegistrar); }

// Runs a statistics call; false when there is no statistics interface, the
// call threw or it left an error.
template <class Call>
bool CallStats(const Call& call) {
    // No exception may leave here: callers see only true or false. The error check must follow
    // directly on the call, because another client call could change the last error.
    try {
        galaxy::IStats* const stats = GetStats();
        if (!stats)
            return false;
        call(*stats);
        return !HasLastError();
    } catch (...) {
        return false;
    }
}

// The script's form of a Galaxy name: every "_" as ".".
String ScriptName(const String& galaxyName) {
    // Not an exact inverse of GalaxyName: "a_b.c" becomes "a_b_c" there and "a.b.c" here. Entries
    // are therefore matched by their Galaxy name and not by converting back.
    String out = galaxyName;
    for (char& c : out)
        if (c == '_')
            c = '.';
    return out;
}

} // namespace

// One cached achievement. mbAchieved stays false until a fetch or an unlock notice says otherwise,
// so false can also mean "not known yet".
struct GogAchievement {
    String mGalaxyName;
    bool mbAchieved = false;
};

} // namespace Galaxy

// The cache's value type, named for its container's description.
ENGINE_TYPE_NAME(Galaxy::GogAchievement, "struct GogAchievement");

namespace Galaxy {

// Declared ahead because the listeners hold a reference to it while it holds the listeners by
// value. Their method bodies therefore follow the manager's definition.
class GogAchievementManager;

// The listener objects: each hands the client's callbacks to the manager.
class UserStatsReceivedListener final : public galaxy::IUserStatsAndAchievementsRetrieveListener {
public:
    explicit UserStatsReceivedListener(GogAchievementManager& manager) : mManager(manager) {}
    void OnUserStatsAndAchievementsRetrieveSuccess(galaxy::GalaxyID userID) override;
    void OnUserStatsAndAchievementsRetrieveFailure(galaxy::GalaxyID userID, int32_t reason) override;

private:
    GogAchievementManager& mManager;
};

// Answers to StoreStatsAndAchievements, which FrameStep calls; they arrive later, from
// ProcessData.
class StatStoreListener final : public galaxy::IStatsAndAchievementsStoreListener {
public:
    explicit StatStoreListener(GogAchievementManager& manager) : mManager(manager) {}
    void OnUserStatsAndAchievementsStoreSuccess() override;
    void OnUserStatsAndAchievementsStoreFailure(int32_t reason) override;

private:
    GogAchievementManager& mManager;
};

class AchievementStoreListener final : public galaxy::IAchievementChangeListener {
public:
    explicit AchievementStoreListener(GogAchievementManager& manager) : mManager(manager) {}
    void OnAchievementUnlocked(const char* name) override;

private:
    GogAchievementManager& mManager;
};

// Answers to SignIn. Each one changes what the next FrameStep does: store, wait for the delay, or
// leave sign-in alone.
class AuthListener final : public galaxy::IAuthListener {
public:
    explicit AuthListener(GogAchievementManager& manager) : mManager(manager) {}
    void OnAuthSuccess() override;
    void OnAuthFailure(int32_t reason) override;
    void OnAuthLost() override;

private:
    GogAchievementManager& mManager;
};

// The achievement cache, keyed by the name the script used, and the sign-in
// state. Every client call runs under a catch.
class GogAchievementManager {
public:
    GogAchievementManager();
    ~GogAchievementManager();
    // Not copyable: the listener members refer to this object, and the client is given their
    // addresses.
    GogAchievementManager(const GogAchievementManager&) = delete;
    GogAchievementManager& operator=(const GogAchievementManager&) = delete;

    // Call once the Galaxy instance exists. UnregisterListeners must run before the manager is
    // destroyed, as the registrar is given plain pointers to the members.
    void RegisterListeners();
    void UnregisterListeners();

    bool RequestStats();
    void FetchAchievement(GogAchievement& achievement);
    void FetchAllAchievements();
    // The entry cached under the name, or under another name Galaxy knows
    // by the same name; added (and fetched when signed in) when neither is.
    GogAchievement& FindOrAddAchievement(const String& name);

    void OnStatsRetrieved();
    void OnStatsRetrieveFailed();
    void OnStatsStored();
    void OnStatsStoreFailed();
    void OnAchievementUnlocked(const char* galaxyName);
    void OnSignedIn();
    void OnSignInLost();
    void OnSignInFailed(int32_t reason);

    void FrameStep();

    // The statistics flag is not cleared when the sign-in is lost, so both must be checked.
    bool IsActive() const { return mbSignedIn && mbStatsRetrieved; }
    bool IsSignedIn() const { return mbSignedIn; }
    bool AreStatsRetrieved() const { return mbStatsRetrieved; }
    void SetStoreNeeded() { mbStoreNeeded = true; }
    void ClearAchieved();
    void PushAchievements(const ScriptCall& call) const;

private:
    GogAchievement* FindByGalaxyName(const String& galaxyName);

    Map<String, GogAchievement> mAchievements;
    // Passing *this before construction has finished is fine here: the listeners only store the
    // reference, and nothing calls them before RegisterListeners.
    UserStatsReceivedListener mStatsReceived{*this};
    StatStoreListener mStatStore{*this};
    AchievementStoreListener mAchievementStore{*this};
    AuthListener mAuth{*this};
    RetryTimer mTimer;
    // Seconds to wait since mTimer was started. Zero at first, so the first sign-in goes out
    // without a wait.
    float mRetryDelay = 0.0f;
    bool mbStatsRetrieved = false;
    // Set by an unlock and cleared by FrameStep once a store call was accepted. Several unlocks
    // within a frame share one store.
    bool mbStoreNeeded = false;
    bool mbRetrySignIn = true;
    // True while a sign-in awaits its answer, which keeps FrameStep from asking again each frame.
    bool mbSignInRequested = false;
    bool mbSignedIn = false;
};

void UserStatsReceivedListener::OnUserStatsAndAchievementsRetrieveSuccess(galaxy::GalaxyID) {
    mManager.OnStatsRetrieved();
}
void UserStatsReceivedListener::OnUserStatsAndAchievementsRetrieveFailure(galaxy::GalaxyID, int32_t) {
    mManager.OnStatsRetrieveFailed();
}
void StatStoreListener::OnUserStatsAndAchievementsStoreSuccess() { mManager.OnStatsStored(); }
void StatStoreListener::OnUserStatsAndAchievementsStoreFailure(int32_t) { mManager.OnStatsStoreFailed(); }
void AchievementStoreListener::OnAchievementUnlocked(const char* name) { mManager.OnAchievementUnlocked(name); }
void AuthListener::OnAuthSuccess() { mManager.OnSignedIn(); }
void AuthListener::OnAuthFailure(int32_t reason) { mManager.OnSignInFailed(reason); }
void AuthListener::OnAuthLost() { mManager.OnSignInLost(); }

namespace {

// The process-wide state. Tried and found outlive the state object, so
// Galaxy is loaded at most once per process.
struct State {
    galaxy::Library* mpLibrary = nullptr;
    bool mbInitialized = false;
    std::unique_ptr<GogAchievementManager> mpManager;
};

// Null before CreateState and after DestroyState. The functions below check for that and do
// nothing or return their empty result.
std::unique_ptr<State> gpState;
bool gbTried = false;
bool gbLibraryFound = false;
// The credentials are read only when the library is loaded, so they must be set before the first
// Update.
String gClientId;
String gClientSecret;

GogAchievementManager* GetManager() { return gpState ? gpState->mpManager.get() : nullptr; }

// The manager when signed in with the statistics retrieved.
GogAchievementManager* GetActiveManager() {
    GogAchievementManager* const manager = GetManager();
    return manager && manager->IsActive() ? manager : nullptr;
}

// Zero without a user interface. It does not check the sign-in state or catch exceptions; callers
// do both.
galaxy::GalaxyID SignedInUserID() {
    galaxy::IUser* const user = GetUser();
    return user ? user->GetGalaxyID() : 0;
}

void UnloadLibrary(State& state) {
    if (!state.mpLibrary)
        return;
    try {
        galaxy::UnloadClientLibrary(state.mpLibrary);
    } catch (...) {
    }
    // Cleared even if unloading threw, so the handle is not unloaded a second time.
    state.mpLibrary = nullptr;
}

// Loads and initialises; false leaves the library unloaded.
bool LoadAndInitialize(State& state) {
    try {
        state.mpLibrary = galaxy::LoadClientLibrary(kLibraryName);
    } catch (...) {
        state.mpLibrary = nullptr;
    }
    if (!state.mpLibrary)
        return false;
    // Recorded before initialisation, so IsLibraryFound stays true when the library is present but
    // could not be initialised.
    gbLibraryFound = true;
    bool bInitialized = false;
    try {
        // Exceptions are asked for, and InitializeInstance passes them on. It can also return
        // normally without an instance, hence the check on the next line.
        InitializeInstance(gClientId.c_str(), gClientSecret.c_str(), true);
        bInitialized = GetInstance() != nullptr;
    } catch (...) {
        bInitialized = false;
    }
    if (!bInitialized)
        UnloadLibrary(state);
    return bInitialized;
}

} // namespace

// ---- The manager ----------------------------------------------------------

GogAchievementManager::GogAchievementManager() { mTimer.Start(); }

GogAchievementManager::~GogAchievementManager() = default;

void GogAchievementManager::RegisterListeners() {
    // A throw ends the whole block, so the listeners after the failing one stay unregistered. The
    // game goes on without their callbacks.
    try {
        if (galaxy::IListenerRegistrar* const registrar = GetRegistrar()) {
            registrar->Register(galaxy::ListenerType::UserStatsAndAchievementsRetrieve, &mStatsReceived);
            registrar->Register(galaxy::ListenerType::StatsAndAchievementsStore, &mStatStore);
            registrar->Register(galaxy::ListenerType::AchievementChange, &mAchievementStore);
            registrar->Register(galaxy::ListenerType::Auth, &mAuth);
        }
    } catch (...) {
    }
}

void GogAchievementManager::UnregisterListeners() {
    // Each on its own: one failing leaves the others to go.
    const auto unregister = [](galaxy::ListenerType type, galaxy::IGalaxyListener* listener) {
        try {
            if (galaxy::IListenerRegistrar* const registrar = GetRegistrar())
                registrar->Unregister(type, listener);
        } catch (...) {
        }
    };
    unregister(galaxy::ListenerType::UserStatsAndAchievementsRetrieve, &mStatsReceived);
    unregister(galaxy::ListenerType::StatsAndAchievementsStore, &mStatStore);
    unregister(galaxy::ListenerType::AchievementChange, &mAchievementStore);
    unregister(galaxy::ListenerType::Auth, &mAuth);
}

bool GogAchievementManager::RequestStats() {
    // Only asks; the answer comes later through OnStatsRetrieved or OnStatsRetrieveFailed. False
    // when not signed in or when the request was refused at once.
    return mbSignedIn &&
           CallStats([](galaxy::IStats& stats) { stats.RequestUserStatsAndAchievements(SignedInUserID()); });
}

void GogAchievementManager::FetchAchievement(GogAchievement& achievement) {
    if (!mbSignedIn)
        return;
    try {
        galaxy::IStats* const stats = GetStats();
        if (!stats)
            return;
        // Starts from the cached value, so a call that returns without writing it leaves the entry
        // unchanged. The entry is assigned only after the call, so a throw leaves it unchanged as
        // well.
        bool bUnlocked = achievement.mbAchieved;
        uint32_t unlockTime = 0;
        stats->GetAchievement(achievement.mGalaxyName.c_str(), bUnlocked, unlockTime, SignedInUserID());
        achievement.mbAchieved = bUnlocked;
    } catch (...) {
    }
}

void GogAchievementManager::FetchAllAchievements() {
    // Set before the loop and whether or not single fetches succeed, so an empty cache also counts
    // as retrieved.
    mbStatsRetrieved = true;
    for (auto& [name, achievement] : mAchievements)
        FetchAchievement(achievement);
}

GogAchievement* GogAchievementManager::FindByGalaxyName(const String& galaxyName) {
    // A linear search, because the map is keyed by the script's name and not by Galaxy's.
    for (auto& [name, achievement] : mAchievements)
        if (achievement.mGalaxyName == galaxyName)
            return &achievement;
    return nullptr;
}

GogAchievement& GogAchievementManager::FindOrAddAchievement(const String& name) {
    const auto found = mAchievements.find(name);
    if (found != mAchievements.end())
        return found->second;
    // "ach.one" and "ach_one" both become "ach_one", so the second spelling gets the first one's
    // entry. A second entry would miss unlock notices, which update only the first match.
    const String galaxyName = GalaxyName(name);
    if (GogAchievement* const same = FindByGalaxyName(galaxyName))
        return *same;
    GogAchievement& added = mAchievements[name];
    added.mGalaxyName = galaxyName;
    // Does nothing before sign-in; the entry then reads as not achieved until OnStatsRetrieved
    // fetches the whole cache.
    FetchAchievement(added);
    return added;
}

void GogAchievementManager::OnStatsRetrieved() {
    ConsolePrintf("GOG GALAXY: Stats retrieved!\n");
    FetchAllAchievements();
}

void GogAchievementManager::OnStatsRetrieveFailed() { ConsolePrintf("GOG GALAXY: Stats retrieve failed!\n"); }

void GogAchievementManager::OnStatsStored() { ConsolePrintf("GOG GALAXY: Stat stored!\n"); }

void GogAchievementManager::OnStatsStoreFailed() {
    ConsolePrintf("GOG GALAXY: Stats store failed!\n");
    // The cache shows again what Galaxy holds.
    FetchAllAchievements();
}

void GogAchievementManager::OnAchievementUnlocked(const char* galaxyName) {
    const String name(galaxyName);
    ConsolePrintf("GOG GALAXY: Achievement %s stored\n", name.c_str());
    // The notice names the achievement as Galaxy does: the entry the script
    // cached under its own name takes it; one nobody asked for yet is cached
    // under the script's form of the name.
    GogAchievement* entry = FindByGalaxyName(name);
    if (!entry)
        entry = &FindOrAddAchievement(ScriptName(name));
    entry->mbAchieved = true;
}

void GogAchievementManager::OnSignedIn() {
    ConsolePrintf("GOG GALAXY: Authentication completed\n");
    mbRetrySignIn = false;
    mbSignInRequested = false;
    mbSignedIn = true;
    // The base for the next failure, which doubles it: a failed sign-in after this one waits 2
    // seconds.
    mRetryDelay = 1.0f;
    // Must follow mbSignedIn = true, since RequestStats refuses while signed out.
    RequestStats();
}

void GogAchievementManager::OnSignInFailed(int32_t reason) {
    ConsolePrintf("GOG GALAXY: Failed to authenticate because of %d\n", reason);
    if (IsOneOf(reason, kRetriedFailures)) {
        mbRetrySignIn = true;
        // Raised to at least 1 before doubling, since the delay starts at 0 and doubling that
        // would never wait. Failures in a row wait 2, 4, then 8 seconds.
        mRetryDelay = 2.0f * (mRetryDelay > 1.0f ? mRetryDelay : 1.0f);
    } else if (IsOneOf(reason, kFinalFailures)) {
        mbRetrySignIn = false;
    }
    // The delay counts from the failure and not from the request, so a slow answer does not use it
    // up.
    mTimer.Start();
    mbSignInRequested = false;
    mbSignedIn = false;
}

void GogAchievementManager::OnSignInLost() {
    ConsolePrintf("GOG GALAXY: Lost authentication\n");
    mTimer.Start();
    // The next FrameStep may sign in again at once. If that fails with a retried reason, the
    // delays begin at 2 seconds again.
    mRetryDelay = 0.0f;
    mbRetrySignIn = true;
    mbSignedIn = false;
}

void GogAchievementManager::FrameStep() {
    // A store and a sign-in exclude each other. A store still needed when the sign-in is lost
    // stays flagged and goes out after the next successful one.
    if (mbSignedIn && mbStoreNeeded) {
        try {
            galaxy::IStats* const stats = GetStats();
            if (stats)
                stats->StoreStatsAndAchievements();
            // Stays flagged without a statistics interface or after an error, so the next frame
            // tries again.
            mbStoreNeeded = !stats || HasLastError();
        } catch (...) {
            mbStoreNeeded = true;
        }
    } else if (!mbSignedIn && mbRetrySignIn && !mbSignInRequested) {
        // The timer restarts when an answer arrives, not here. A refused or throwing request
        // therefore goes out again on the next frame.
        if (mTimer.GetElapsedSeconds() >= double(mRetryDelay)) {
            try {
                if (galaxy::IUser* const user = GetUser()) {
                    user->SignIn();
                    // A refused request brings no answer: asked again.
                    mbSignInRequested = !HasLastError();
                }
            } catch (...) {
            }
        }
    }
    // The listeners are called inside.
    try {
        // Runs when signed out as well, because the answer to SignIn arrives through it. It comes
        // last, so state changed by the callbacks takes effect on the next frame.
        if (galaxy::IGalaxy* const instance = GetInstance())
            instance->ProcessData();
    } catch (...) {
    }
}

// Clears the flags but keeps the entries, so names the script asked for stay listed.
void GogAchievementManager::ClearAchieved() {
    for (auto& [name, achievement] : mAchievements)
        achievement.mbAchieved = false;
}

void GogAchievementManager::PushAchievements(const ScriptCall& call) const {
    // Keyed by name: room in the table's hash part, none in its array part.
    call.PushNewTable(0, int32_t(mAchievements.size()));
    for (const auto& [name, achievement] : mAchievements) {
        // Each entry becomes a table with two fields, which the last SetField files in the outer
        // table. An achievement Galaxy calls "ach_one" is found under "ach_one" with its "id" as
        // "ach.one".
        call.PushNewTable(0, 2);
        call.PushText(ScriptName(achievement.mGalaxyName));
        call.SetField("id");
        call.PushBool(achievement.mbAchieved);
        call.SetField("achieved");
        call.SetField(achievement.mGalaxyName.c_str());
    }
}

// ---- The process-wide state -------------------------------------------------

void CreateState() {
    if (!gpState)
        gpState = std::make_unique<State>();
}

// Order matters. Unregistering needs the instance, so it comes before the unload, and the manager
// goes only once the client was told to drop its listeners. gbTried stays set, so a state created
// afterwards does not load the library again.
void DestroyState() {
    if (!gpState)
        return;
    State& state = *gpState;
    if (state.mbInitialized && state.mpManager)
        state.mpManager->UnregisterListeners();
    state.mpManager.reset();
    if (state.mbInitialized) {
        state.mbInitialized = false;
        UnloadLibrary(state);
    }
    gpState.reset();
}

void InitializeInstance(const char* clientId, const char* clientSecret, bool bThrowExceptions) {
    try {
        galaxy::IGalaxy* const instance = galaxy::GalaxyFactory::CreateInstance();
        if (!instance)
            return;
        instance->Init(clientId, clientSecret, bThrowExceptions);
        // An error reported without an exception drops the instance too, so LoadAndInitialize does
        // not take a half-initialised one for a success.
        if (HasLastError())
            galaxy::GalaxyFactory::ResetInstance();
    } catch (...) {
        // A throw from the reset is swallowed so that the rethrow below passes on the original
        // failure.
        try {
            galaxy::GalaxyFactory::ResetInstance();
        } catch (...) {
        }
        throw;
    }
}

void Update() {
    if (!gpState)
        return;
    State& state = *gpState;
    if (!gbTried) {
        // Set before the attempt, so a failed load is not repeated every frame.
        gbTried = true;
        if (LoadAndInitialize(state)) {
            state.mbInitialized = true;
            state.mpManager = std::make_unique<GogAchievementManager>();
            // Follows the initialisation, as the registrar comes from the instance. The first
            // sign-in can go out in the FrameStep just below, and its answer needs the listeners
            // in place.
            state.mpManager->RegisterListeners();
        }
    }
    if (state.mbInitialized)
        FrameStep();
}

void FrameStep() {
    if (GogAchievementManager* const manager = GetManager())
        manager->FrameStep();
}

bool HasState() { return gpState != nullptr; }
bool IsLibraryFound() { return gbLibraryFound; }
bool IsInitialized() { return gpState && gpState->mbInitialized; }

bool IsSignedIn() {
    const GogAchievementManager* const manager = GetManager();
    return manager && manager->IsSignedIn();
}

// Also needs a current sign-in, unlike the manager's method of the same name, so it turns false
// again when the sign-in is lost.
bool AreStatsRetrieved() { return GetActiveManager() != nullptr; }

void SetClientCredentials(const String& clientId, const String& clientSecret) {
    gClientId = clientId;
    gClientSecret = clientSecret;
}

void LoadClientCredentials() {
    const auto setting = [](const char* variable, const char* builtIn) {
        const char* const value = std::getenv(variable);
        // An environment variable that is set but empty counts as absent, and the built-in value
        // is used.
        return String(value && value[0] ? value : builtIn);
    };
    SetClientCredentials(setting(kClientIdVariable, kBuiltInClientId),
                         setting(kClientSecretVariable, kBuiltInClientSecret));
}

// ---- Operations -------------------------------------------------------------

bool UnlockAchievement(const char* name) {
    GogAchievementManager* const manager = GetActiveManager();
    if (!manager || !name)
        return false;
    // Galaxy knows the achievement by its own form of the name.
    const String galaxyName = GalaxyName(String(name));
    return CallStats([&](galaxy::IStats& stats) {
        stats.SetAchievement(galaxyName.c_str());
        // Reached only if SetAchievement did not throw. The cache is not touched here: the entry
        // turns achieved when OnAchievementUnlocked arrives.
        manager->SetStoreNeeded();
    });
}

bool SetStatInt(const char* name, int32_t value) {
    return GetActiveManager() && name && CallStats([&](galaxy::IStats& stats) { stats.SetStatInt(name, value); });
}

bool SetStatFloat(const char* name, float value) {
    return GetActiveManager() && name && CallStats([&](galaxy::IStats& stats) { stats.SetStatFloat(name, value); });
}

// Not signed in, statistics not retrieved or a null name: false with `out` untouched. When the
// call returns but leaves an error, `out` has been written although the result is false, so use it
// only on true.
bool GetStatInt(const char* name, int32_t& out) {
    return GetActiveManager() && name &&
           CallStats([&](galaxy::IStats& stats) { out = stats.GetStatInt(name, SignedInUserID()); });
}

bool GetStatFloat(const char* name, float& out) {
    return GetActiveManager() && name &&
           CallStats([&](galaxy::IStats& stats) { out = stats.GetStatFloat(name, SignedInUserID()); });
}

void ResetStatsAndAchievements(bool bAchievementsToo) {
    GogAchievementManager* const manager = GetActiveManager();
    if (!bAchievementsToo || !manager)
        return;
    try {
        galaxy::IStats* const stats = GetStats();
        if (!stats)
            return;
        stats->ResetStatsAndAchievements();
        // Follows the client call, so a throw from the reset leaves the cached flags as they were.
        manager->ClearAchieved();
    } catch (...) {
        ConsolePrintf("error resetting stats\n");
    }
}

// The first argument is ignored; the value goes under kRichPresenceKey. A null value leaves the
// present status in place.
void SetRichPresence(const char*, const char* value) {
    if (!GetActiveManager() || !value)
        return;
    try {
        if (galaxy::IFriends* const friends = GetFriends())
            friends->SetRichPresence(kRichPresenceKey, value);
    } catch (...) {
        ConsolePrintf("error SetRichPresenceContext\n");
    }
}

// Works before sign-in, so scripts can name their achievements early and have them fetched once
// the statistics arrive. Without a manager the name is not remembered.
void FindOrAddAchievement(const String& name) {
    if (GogAchievementManager* const manager = GetManager())
        manager->FindOrAddAchievement(name);
}

void PushAchievements(const ScriptCall& call) {
    const GogAchievementManager* const manager = GetManager();
    // Asks only whether statistics were ever retrieved, so a lost sign-in still yields the cached
    // list. The script gets a table in either case, an empty one when there is nothing to show.
    if (!manager || !manager->AreStatsRetrieved()) {
        call.PushNewTable();
        return;
    }
    manager->PushAchievements(call);
}

uint64_t GetUserID() {
    // Zero stands for "no user": signed out, no user interface, or a throw from the client.
    if (!IsSignedIn())
        return 0;
    try {
        return SignedInUserID();
    } catch (...) {
        return 0;
    }
}

// Also makes the key for comparing names. A name already in Galaxy's form comes back unchanged, so
// applying it twice does no harm.
String GalaxyName(const String& name) {
    String out = name;
    for (char& c : out)
        if (c == '.')
            c = '_';
    return out;
}

// Null restores the performance counter. A timer already running keeps its old start value, so set
// the source before the manager is created or elapsed times will mix two clocks.
void SetTimerSource(TimerSource source) { gTimerSource = source ? source : &PerformanceCounterSeconds; }

// Clearing gbTried is what lets the next Update load the library again. Credentials and the timer
// source are kept.
void ResetForTests() {
    DestroyState();
    gbTried = false;
    gbLibraryFound = false;
}

} // namespace Galaxy
