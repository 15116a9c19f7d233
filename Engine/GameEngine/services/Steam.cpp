/*
 * Connects the game to Steam through one process-wide state. CreateState only makes the empty
 * state; the first Update loads the library and starts Steam, and later ones deliver Steam's
 * records and then store waiting unlocks. The achievement manager exists only after a successful
 * start, and statistics and achievement operations wait further until Steam has delivered the
 * user's statistics. Until then they answer false, nothing or an empty table, so callers need no
 * check of their own. DestroyState takes everything down in the reverse order.
 */
#include "GameEngine/services/Steam.h"

#include "GameEngine/containers/Map.h"
#include "GameEngine/meta/TypeName.h"
#include "GameEngine/script/ScriptCall.h"
#include "GameEngine/services/CrashDumps.h"
#include "GameEngine/services/EngineProcess.h"
#include "GameEngine/services/SteamTestSupport.h"
#include "GameEngine/services/TextCut.h"

#include "Platform/steam/SteamApi.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace Steam {

using CCallbackBase = steam::CallbackBase;
using UserStatsReceived_t = steam::UserStatsReceived;
using UserStatsStored_t = steam::UserStatsStored;
using UserAchievementStored_t = steam::UserAchievementStored;

// The name repeats the key the entry has in the manager's map. The flag is only a copy of Steam's
// and stays false until Steam has been asked.
struct Achievement {
    String mName;
    bool mbAchieved = false;
};

}  // namespace Steam

// The cache is an engine map, whose elements name their type.
ENGINE_TYPE_NAME(Steam::Achievement, "struct Steam::Achievement");

namespace Steam {

// A callback object of the record size Steam delivers to it.
template <uint32_t RecordSize>
class CCallbackImpl : public CCallbackBase {
public:
    // Has to equal the number of bytes that Run copies; both come from the same Record type, so
    // they cannot drift apart.
    uint32_t GetRecordSize() const override { return RecordSize; }

protected:
    // Protected, so that a callback cannot be deleted through this helper type.
    ~CCallbackImpl() = default;
};

// Registered under its record's id from construction until Unregister or
// its end; Steam runs the owner's handler with each record of that id.
template <class Owner, class Record>
class CCallback final : public CCallbackImpl<sizeof(Record)> {
public:
    using Handler = void (Owner::*)(const Record&);

    // Steam is given this object's address, so it must stay where it is until Unregister; that is
    // why copying is deleted below.
    CCallback(Owner* owner, Handler handler) : mpOwner(owner), mHandler(handler) {
        steam::RegisterCallback(this, Record::kCallbackId);
        mbRegistered = true;
    }
    ~CCallback() { Unregister(); }
    CCallback(const CCallback&) = delete;
    CCallback& operator=(const CCallback&) = delete;

    // May be called repeatedly. The manager unregisters its callbacks explicitly and their
    // destructors do it again, which the flag turns into nothing.
    void Unregister() {
        if (!mbRegistered)
            return;
        mbRegistered = false;
        steam::UnregisterCallback(this);
    }

    void Run(const void* record) override {
        // Copied out: the library's bytes need not be aligned for the record.
        Record copy;
        std::memcpy(&copy, record, sizeof(copy));
        (mpOwner->*mHandler)(copy);
    }

private:
    Owner* mpOwner = nullptr;
    Handler mHandler = nullptr;
    bool mbRegistered = false;
};

// The achievements the game asked about, their unlocked flags as Steam last
// gave them, and the store an unlock waits for. Lives while Steam is
// initialised; its handlers run inside steam::RunCallbacks.
class AchievementManager {
public:
    AchievementManager();
    ~AchievementManager();
    AchievementManager(const AchievementManager&) = delete;
    AchievementManager& operator=(const AchievementManager&) = delete;

    Achievement& FindOrAddAchievement(const String& name);
    bool AreStatsValid() const { return mbStatsValid; }
    void SetStoreNeeded() { mbStoreNeeded = true; }
    // Asks Steam to store when a change waits; kept waiting until Steam takes it.
    void StoreIfNeeded();
    void ClearAchieved();
    void PushAchievements(const ScriptCall& call) const;

private:
    void OnUserStatsReceived(const UserStatsReceived_t& record);
    void OnUserStatsStored(const UserStatsStored_t& record);
    void OnUserAchievementStored(const UserAchievementStored_t& record);
    // The statistics are Steam's: every cached flag is read again.
    void OnStatsArrived();

    // Constructed first and thus registered before the members below exist. That works because
    // records are delivered in RunCallbacks, not during construction.
    CCallback<AchievementManager, UserStatsReceived_t> mUserStatsReceived;
    CCallback<AchievementManager, UserStatsStored_t> mUserStatsStored;
    CCallback<AchievementManager, UserAchievementStored_t> mUserAchievementStored;
    uint64_t mGameId = 0;
    Map<String, Achievement> mAchievements;
    // Turns true when the statistics first arrive and stays so for the life of the manager.
    bool mbStatsValid = false;
    bool mbStoreNeeded = false;
};

namespace {

// The Steam state, made when the external platforms start.
struct SteamState {
    bool mbInitialized = false;
    std::unique_ptr<AchievementManager> mpManager;
};

std::unique_ptr<SteamState> sState;
// Loading and initialising are tried once per process, state or not.
bool sbTried = false;

// Keeps the low 24 bits, the part of a Steam game id that holds the app id: 0x12345678 becomes
// 0x345678.
constexpr uint64_t kAppIdMask = 0xFFFFFFu;
constexpr size_t kMiniDumpCommentSize = 1024;
// This size and the next are those of the whole buffers that SetRichPresence cuts its texts to.
constexpr size_t kRichPresenceKeySize = 64;
constexpr size_t kRichPresenceValueSize = 256;

// Null both before the state is made and while Steam has not started.
AchievementManager* GetManager() {
    return sState ? sState->mpManager.get() : nullptr;
}

// The manager once the user's statistics arrived: what every statistic and
// achievement operation needs.
AchievementManager* GetReadyManager() {
    AchievementManager* const manager = GetManager();
    return manager && manager->AreStatsValid() ? manager : nullptr;
}

// The statistics interface once ready; null before.
steam::ISteamUserStats* GetReadyStats() {
    return GetReadyManager() ? steam::SteamUserStats() : nullptr;
}

void SetMiniDumpComment() {
    char comment[kMiniDumpCommentSize];
    // The text is cut to 1023 characters plus the terminator if the branch and identifier are
    // long.
    std::snprintf(comment, sizeof(comment), "%s - %s - %s", EngineProcess::GetBuildBranch(), "Autobuild",
                  EngineProcess::GetBuildIdentifier());
    steam::SetMiniDumpComment(comment);
}

// A missing library or a refused start is not reported: the game runs
// without Steam.
void TryStart(SteamState& state) {
    if (!steam::LoadLibrary())
        return;
    if (!steam::Init()) {
        // Unloaded here because DestroyState unloads only after a successful start.
        steam::UnloadLibrary();
        return;
    }
    state.mbInitialized = true;
    // Made after Init, since its constructor already asks Steam's interfaces for the app id and
    // the statistics.
    state.mpManager = std::make_unique<AchievementManager>();
    SetMiniDumpComment();
    // Lets the crash handler write its dumps through Steam; DestroyState takes the writer away
    // again before the library goes.
    CrashDumps::SetSteamMiniDumpWriter(&steam::WriteMiniDump);
}

} // namespace

AchievementManager::AchievementManager()
    : mUserStatsReceived(this, &AchievementManager::OnUserStatsReceived),
      mUserStatsStored(this, &AchievementManager::OnUserStatsStored),
      mUserAchievementStored(this, &AchievementManager::OnUserAchievementStored) {
    if (steam::ISteamUtils* const utils = steam::SteamUtils())
        mGameId = utils->GetAppID() & kAppIdMask;
    steam::ISteamUser* const user = steam::SteamUser();
    steam::ISteamUserStats* const stats = steam::SteamUserStats();
    // The request only starts the transfer. The values come later as a UserStatsReceived record,
    // and that makes the statistics valid.
    if (user && stats && user->BLoggedOn())
        stats->RequestCurrentStats();
}

// Members are destroyed in reverse order, so the map would go before the callbacks that write to
// it. Unregistering first makes sure no record can reach a half-destroyed manager.
AchievementManager::~AchievementManager() {
    mUserStatsReceived.Unregister();
    mUserStatsStored.Unregister();
    mUserAchievementStored.Unregister();
    mAchievements.clear();
}

Achievement& AchievementManager::FindOrAddAchievement(const String& name) {
    // Adds an entry only when the name is new; a known name returns its cached flag without asking
    // Steam.
    const auto [at, bAdded] = mAchievements.try_emplace(name);
    Achievement& achievement = at->second;
    if (bAdded) {
        achievement.mName = name;
        steam::ISteamUserStats* const stats = steam::SteamUserStats();
        // Before the statistics arrive the flag stays false, and OnStatsArrived fills it in later.
        if (mbStatsValid && stats)
            stats->GetAchievement(name.c_str(), &achievement.mbAchieved);
    }
    return achievement;
}

// Runs at every Update. The flag falls only when Steam accepts the store, so a refused one is
// tried again next time.
void AchievementManager::StoreIfNeeded() {
    steam::ISteamUserStats* const stats = steam::SteamUserStats();
    if (mbStoreNeeded && stats && stats->StoreStats())
        mbStoreNeeded = false;
}

// Changes the cached copies only; Steam's own values are reset by the caller.
void AchievementManager::ClearAchieved() {
    for (auto& entry : mAchievements)
        entry.second.mbAchieved = false;
}

// Leaves one table on the script's stack, keyed by achievement name: an unlocked "A" appears as A
// = { id = "A", achieved = true }. The caller must have reserved the stack slots.
void AchievementManager::PushAchievements(const ScriptCall& call) const {
    call.PushNewTable(0, static_cast<int32_t>(mAchievements.size()));
    for (const auto& entry : mAchievements) {
        const Achievement& achievement = entry.second;
        call.PushNewTable(0, 2);
        call.PushText(achievement.mName);
        call.SetField("id");
        call.PushBool(achievement.mbAchieved);
        call.SetField("achieved");
        // Stores the finished entry in the outer table under its name, which takes it off the
        // stack before the next one is built.
        call.SetField(entry.first.c_str());
    }
}

void AchievementManager::OnUserStatsReceived(const UserStatsReceived_t& record) {
    // Records of another game and failed requests are ignored, so the statistics do not count as
    // valid after them.
    if (record.mGameId == mGameId && record.mResult == steam::kResultOk)
        OnStatsArrived();
}

void AchievementManager::OnUserStatsStored(const UserStatsStored_t& record) {
    // Steam answers so when it refused a value and put its own back, so the cached flags may be
    // out of date and are read again.
    if (record.mGameId == mGameId && record.mResult == steam::kResultValuesReverted)
        OnStatsArrived();
}

void AchievementManager::OnUserAchievementStored(const UserAchievementStored_t& record) {
    // Both numbers are zero when the achievement is fully unlocked; a record such as 3 of 10 only
    // reports progress and must not set the flag.
    if (record.mGameId != mGameId || record.mCurrentProgress != 0 || record.mMaxProgress != 0)
        return;
    // The name need not be terminated within the record.
    const String name(record.mAchievementName, strnlen(record.mAchievementName, sizeof(record.mAchievementName)));
    // Adds the entry if the game never asked about this achievement.
    FindOrAddAchievement(name).mbAchieved = true;
}

void AchievementManager::OnStatsArrived() {
    mbStatsValid = true;
    steam::ISteamUserStats* const stats = steam::SteamUserStats();
    if (!stats)
        return;
    for (auto& entry : mAchievements)
        stats->GetAchievement(entry.first.c_str(), &entry.second.mbAchieved);
}

// Does not touch Steam yet, and a second call keeps the existing state.
void CreateState() {
    if (!sState)
        sState = std::make_unique<SteamState>();
}

// The manager goes first because unregistering its callbacks needs the library still loaded. The
// record of the one attempt is kept, so a state made afterwards does not start Steam again.
void DestroyState() {
    if (!sState)
        return;
    // The pointer is null before the manager goes.
    sState->mpManager.reset();
    if (sState->mbInitialized) {
        CrashDumps::SetSteamMiniDumpWriter(nullptr);
        sState->mbInitialized = false;
        steam::UnloadLibrary();
    }
    sState.reset();
}

void Update() {
    if (!sState)
        return;
    if (!sbTried) {
        // Set before the attempt, so a failed start is not repeated at every update.
        sbTried = true;
        TryStart(*sState);
    }
    if (!sState->mbInitialized)
        return;
    // The handlers run in here, before the store, so StoreIfNeeded works with what Steam has just
    // reported.
    steam::RunCallbacks();
    if (AchievementManager* const manager = GetManager())
        manager->StoreIfNeeded();
}

bool HasState() {
    return sState != nullptr;
}

bool IsInitialized() {
    return sState && sState->mbInitialized;
}

bool AreStatsValid() {
    return GetReadyManager() != nullptr;
}

// Passes the unlock to Steam and leaves the store to the next Update. The cached flag is not
// touched here; it turns true when Steam's stored record comes back.
bool UnlockAchievement(const char* name) {
    AchievementManager* const manager = GetReadyManager();
    steam::ISteamUserStats* const stats = GetReadyStats();
    // A non-null interface implies a non-null manager, as both depend on the same readiness test.
    if (!stats || !name)
        return false;
    stats->SetAchievement(name);
    manager->SetStoreNeeded();
    return true;
}

// False covers statistics that have not arrived, a null name and a refusal by Steam; the other
// statistic functions below follow the same pattern.
bool SetStatInt(const char* name, int32_t value) {
    steam::ISteamUserStats* const stats = GetReadyStats();
    return stats && name && stats->SetStat(name, value);
}

bool SetStatFloat(const char* name, float value) {
    steam::ISteamUserStats* const stats = GetReadyStats();
    return stats && name && stats->SetStat(name, value);
}

bool GetStatInt(const char* name, int32_t& out) {
    steam::ISteamUserStats* const stats = GetReadyStats();
    // Without ready statistics or a name the call is skipped and the output keeps its old value.
    return stats && name && stats->GetStat(name, &out);
}

bool GetStatFloat(const char* name, float& out) {
    steam::ISteamUserStats* const stats = GetReadyStats();
    return stats && name && stats->GetStat(name, &out);
}

void ResetStatsAndAchievements(bool bAchievementsToo) {
    AchievementManager* const manager = GetReadyManager();
    steam::ISteamUserStats* const stats = GetReadyStats();
    // The order matters: the reset runs for either value of the flag, and the cached achievements
    // are cleared only when it succeeded and included them.
    if (stats && stats->ResetAllStats(bAchievementsToo) && bAchievementsToo)
        manager->ClearAchieved();
}

void SetRichPresence(const char* key, const char* value) {
    steam::ISteamFriends* const friends = GetReadyManager() ? steam::SteamFriends() : nullptr;
    if (!friends)
        return;
    char keyText[kRichPresenceKeySize];
    char valueText[kRichPresenceValueSize];
    CopyTextCut(keyText, sizeof(keyText), key);
    CopyTextCut(valueText, sizeof(valueText), value);
    friends->SetRichPresence(keyText, valueText);
}

bool OpenWebPageInOverlay(const char* url) {
    // Needs the overlay to be switched on as well; false means that no page was asked for.
    if (!GetReadyManager() || !url)
        return false;
    steam::ISteamUtils* const utils = steam::SteamUtils();
    steam::ISteamFriends* const friends = steam::SteamFriends();
    if (!utils || !friends || !utils->IsOverlayEnabled())
        return false;
    friends->ActivateGameOverlayToWebPage(url);
    return true;
}

bool OpenAchievementsOverlay() {
    steam::ISteamFriends* const friends = GetReadyManager() ? steam::SteamFriends() : nullptr;
    if (!friends)
        return false;
    friends->ActivateGameOverlay("Achievements");
    // True says that the request was handed to Steam, not that the overlay is on screen.
    return true;
}

// Asks for the manager alone, not for ready statistics, so the game can name its achievements
// early and have their flags filled in on arrival.
void FindOrAddAchievement(const String& name) {
    if (AchievementManager* const manager = GetManager())
        manager->FindOrAddAchievement(name);
}

// Both paths leave exactly one table, so the calling script can walk the result without testing
// for nil.
void PushAchievements(const ScriptCall& call) {
    const AchievementManager* const manager = GetReadyManager();
    if (!manager) {
        call.ReserveSlots(1);
        call.PushNewTable();
        return;
    }
    // The table, an entry, and the entry's field value with its key.
    call.ReserveSlots(4);
    manager->PushAchievements(call);
}

// Needs a started Steam and a logged-on user but no statistics; 0 stands for no user.
uint64_t GetUserID() {
    steam::ISteamUser* const user = IsInitialized() ? steam::SteamUser() : nullptr;
    return user && user->BLoggedOn() ? user->GetSteamID() : 0;
}

// The output is written only when the answer is true.
bool GetCurrentGameLanguage(String& out) {
    steam::ISteamApps* const apps = IsInitialized() ? steam::SteamApps() : nullptr;
    if (!apps)
        return false;
    out = apps->GetCurrentGameLanguage();
    return true;
}

// Also forgets the one attempt, so that the next Update on a new state may start Steam again.
void ResetForTests() {
    DestroyState();
    sbTried = false;
}

} // namespace Steam
