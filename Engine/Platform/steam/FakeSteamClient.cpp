/*
 * Stands in for the Steam client: calls are logged with their arguments as text and answered from
 * values the test defined. Callback records travel separately: the Queue methods store them as
 * bytes, and RunCallbacks hands them to the callbacks registered for their id. Requests and stores
 * queue no records themselves, so a test that expects an answer must queue it before RunCallbacks.
 * The log entry is made before arguments are checked, so refused calls appear in it too.
 */
#include "Platform/steam/FakeSteamClient.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace steam {

namespace {

// Building a std::string from null is undefined, so a null argument is logged as a marker text
// instead.
std::string Text(const char* text) {
    return text ? std::string(text) : std::string("(null)");
}

std::string Flag(bool bValue) {
    return bValue ? "true" : "false";
}

// Nine significant digits are enough to read the same float back; 0.1f becomes 0.100000001.
std::string Number(float value) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.9g", static_cast<double>(value));
    return text;
}

// Leaves the output untouched when the name is null or not defined. The null test must come first,
// since the lookup builds a std::string key from the name.
template <class Value>
bool FindValue(const std::map<std::string, Value>& values, const char* name, Value& out) {
    if (!name)
        return false;
    const auto found = values.find(name);
    if (found == values.end())
        return false;
    out = found->second;
    return true;
}

// Overwrites defined names and never adds one, so setting a misspelt name fails instead of
// creating an entry.
template <class Value>
bool StoreValue(std::map<std::string, Value>& values, const char* name, Value value) {
    if (!name)
        return false;
    const auto found = values.find(name);
    if (found == values.end())
        return false;
    found->second = value;
    return true;
}

// An empty result means the name was not defined, which a plain 0 or false could not tell apart
// from a stored value.
template <class Value>
std::optional<Value> LookUp(const std::map<std::string, Value>& values, const std::string& name) {
    const auto found = values.find(name);
    if (found == values.end())
        return std::nullopt;
    return found->second;
}

} // namespace

// Takes back just its own installation; if another fake was installed since, that one stays.
FakeSteamClient::~FakeSteamClient() {
    if (GetInstalledFake() == this)
        RemoveFake();
}

void FakeSteamClient::SetUser(uint64_t steamId, bool bLoggedOn) {
    mSteamId = steamId;
    mbLoggedOn = bLoggedOn;
}

void FakeSteamClient::DefineStatInt(const std::string& name, int32_t value) {
    mStatInts[name] = value;
}

void FakeSteamClient::DefineStatFloat(const std::string& name, float value) {
    mStatFloats[name] = value;
}

void FakeSteamClient::DefineAchievement(const std::string& name, bool bAchieved) {
    mAchievements[name] = bAchieved;
}

// Copies the record as raw bytes with the id of its type, so a record type must be trivially
// copyable and hold no pointers to data that may be gone by delivery.
template <class CallbackRecord>
void FakeSteamClient::Queue(const CallbackRecord& record) {
    QueuedRecord queued;
    queued.mCallbackId = CallbackRecord::kCallbackId;
    queued.mBytes.resize(sizeof(record));
    std::memcpy(queued.mBytes.data(), &record, sizeof(record));
    mQueued.push_back(std::move(queued));
}

void FakeSteamClient::QueueUserStatsReceived(uint64_t gameId, int32_t result) {
    UserStatsReceived record;
    record.mGameId = gameId;
    record.mResult = result;
    // The user id is fixed here; a SetUser between queueing and RunCallbacks does not change the
    // record.
    record.mUserId = mSteamId;
    Queue(record);
}

void FakeSteamClient::QueueUserStatsStored(uint64_t gameId, int32_t result) {
    UserStatsStored record;
    record.mGameId = gameId;
    record.mResult = result;
    Queue(record);
}

void FakeSteamClient::QueueUserAchievementStored(uint64_t gameId, const std::string& name,
                                                 uint32_t currentProgress, uint32_t maxProgress) {
    UserAchievementStored record;
    record.mGameId = gameId;
    // Cuts a name too long for the record and still terminates it.
    std::snprintf(record.mAchievementName, sizeof(record.mAchievementName), "%s", name.c_str());
    record.mCurrentProgress = currentProgress;
    record.mMaxProgress = maxProgress;
    Queue(record);
}

std::vector<SteamCall> FakeSteamClient::GetCallsTo(const std::string& function) const {
    std::vector<SteamCall> calls;
    for (const SteamCall& call : mCalls)
        if (call.mFunction == function)
            calls.push_back(call);
    return calls;
}

std::optional<bool> FakeSteamClient::IsAchieved(const std::string& name) const {
    return LookUp(mAchievements, name);
}

std::optional<int32_t> FakeSteamClient::GetStatIntValue(const std::string& name) const {
    return LookUp(mStatInts, name);
}

std::optional<float> FakeSteamClient::GetStatFloatValue(const std::string& name) const {
    return LookUp(mStatFloats, name);
}

uint32_t FakeSteamClient::GetRegisteredCount(int32_t callbackId) const {
    return static_cast<uint32_t>(std::count_if(mRegistrations.begin(), mRegistrations.end(),
                                               [callbackId](const Registration& registration) {
                                                   return registration.mCallbackId == callbackId;
                                               }));
}

void FakeSteamClient::AddCall(const char* function, std::vector<std::string> arguments) {
    mCalls.push_back(SteamCall{function, std::move(arguments)});
}

// Compares the pointer without calling through it, so RunCallbacks can ask about a callback that a
// handler has already unregistered.
bool FakeSteamClient::IsRegistered(const CallbackBase* callback, int32_t callbackId) const {
    return std::any_of(mRegistrations.begin(), mRegistrations.end(), [&](const Registration& registration) {
        return registration.mpCallback == callback && registration.mCallbackId == callbackId;
    });
}

void FakeSteamClient::OnLoad() {
    AddCall("LoadLibrary");
}

// The library's registrations and waiting records go with it.
void FakeSteamClient::OnUnload() {
    AddCall("UnloadLibrary");
    // The call log and the defined stats and achievements stay, so a test can still read them
    // after the unload.
    mRegistrations.clear();
    mQueued.clear();
}

bool FakeSteamClient::Init() {
    AddCall("Init");
    return !mbInitFails;
}

void FakeSteamClient::RunCallbacks() {
    AddCall("RunCallbacks");
    // Records queued by a handler wait for the next call; a callback
    // unregistered by a handler is not called after it.
    std::vector<QueuedRecord> records;
    // Empties the queue before any handler runs, so a handler that queues a record cannot disturb
    // the loop below.
    records.swap(mQueued);
    for (const QueuedRecord& record : records) {
        // Copied afresh for each record because handlers may change the list while it is walked. A
        // callback registered by a handler misses the current record but receives later ones of
        // this same pass.
        const std::vector<Registration> registrations = mRegistrations;
        for (const Registration& registration : registrations) {
            // The check against the live list must precede GetRecordSize, since a callback
            // unregistered by an earlier handler may no longer exist. A record whose size differs
            // from what the callback expects is skipped for that callback.
            if (registration.mCallbackId != record.mCallbackId ||
                !IsRegistered(registration.mpCallback, record.mCallbackId) ||
                registration.mpCallback->GetRecordSize() != record.mBytes.size())
                continue;
            registration.mpCallback->Run(record.mBytes.data());
        }
    }
}

// A callback holds one registration at a time: registered under id 5 and then 7, it receives
// records of 7 alone. Registering again also moves it to the end of the delivery order.
void FakeSteamClient::RegisterCallback(CallbackBase* callback, int32_t callbackId) {
    AddCall("RegisterCallback", {std::to_string(callbackId)});
    std::erase_if(mRegistrations, [callback](const Registration& registration) {
        return registration.mpCallback == callback;
    });
    mRegistrations.push_back(Registration{callback, callbackId});
}

void FakeSteamClient::UnregisterCallback(CallbackBase* callback) {
    const auto found = std::find_if(mRegistrations.begin(), mRegistrations.end(),
                                    [callback](const Registration& registration) {
                                        return registration.mpCallback == callback;
                                    });
    // Logged before the erase, which would invalidate the iterator the id is read from. A callback
    // that was not registered is logged as none, and nothing is removed.
    AddCall("UnregisterCallback",
            {found == mRegistrations.end() ? std::string("none") : std::to_string(found->mCallbackId)});
    if (found != mRegistrations.end())
        mRegistrations.erase(found);
}

void FakeSteamClient::SetMiniDumpComment(const char* comment) {
    AddCall("SetMiniDumpComment", {Text(comment)});
    // A null comment is kept as the same marker text that the log shows, not as an empty string.
    mMiniDumpComment = Text(comment);
}

void FakeSteamClient::WriteMiniDump(uint32_t exceptionCode, uint32_t buildNumber) {
    AddCall("WriteMiniDump", {std::to_string(exceptionCode), std::to_string(buildNumber)});
}

bool FakeSteamClient::BLoggedOn() {
    AddCall("BLoggedOn");
    return mbLoggedOn;
}

uint64_t FakeSteamClient::GetSteamID() {
    AddCall("GetSteamID");
    return mSteamId;
}

bool FakeSteamClient::RequestCurrentStats() {
    AddCall("RequestCurrentStats");
    // Fails for a user who is not logged on.
    return mbLoggedOn;
}

// The return value says whether the achievement is defined, not whether it is achieved; for a
// locked one it answers true and writes false.
bool FakeSteamClient::GetAchievement(const char* name, bool* pbAchieved) {
    AddCall("GetAchievement", {Text(name)});
    bool bAchieved = false;
    if (!pbAchieved || !FindValue(mAchievements, name, bAchieved))
        return false;
    *pbAchieved = bAchieved;
    return true;
}

// Takes effect at once, without waiting for StoreStats, and succeeds again for an achievement
// already set.
bool FakeSteamClient::SetAchievement(const char* name) {
    AddCall("SetAchievement", {Text(name)});
    return StoreValue(mAchievements, name, true);
}

bool FakeSteamClient::StoreStats() {
    AddCall("StoreStats");
    // With mFailingStores at 2, the next calls answer false, false, then true. A failed store
    // undoes no values.
    if (mFailingStores == 0)
        return true;
    --mFailingStores;
    return false;
}

// The two overloads log different names, so a test can tell which type was asked for. Integer and
// float stats live in separate maps, so a name defined as one type is not found as the other.
bool FakeSteamClient::GetStat(const char* name, int32_t* pValue) {
    AddCall("GetStatInt32", {Text(name)});
    return pValue && FindValue(mStatInts, name, *pValue);
}

bool FakeSteamClient::GetStat(const char* name, float* pValue) {
    AddCall("GetStatFloat", {Text(name)});
    return pValue && FindValue(mStatFloats, name, *pValue);
}

bool FakeSteamClient::SetStat(const char* name, int32_t value) {
    AddCall("SetStatInt32", {Text(name), std::to_string(value)});
    return StoreValue(mStatInts, name, value);
}

bool FakeSteamClient::SetStat(const char* name, float value) {
    AddCall("SetStatFloat", {Text(name), Number(value)});
    return StoreValue(mStatFloats, name, value);
}

bool FakeSteamClient::ResetAllStats(bool bAchievementsToo) {
    AddCall("ResetAllStats", {Flag(bAchievementsToo)});
    if (mbResetFails)
        return false;
    // Values go to 0, not back to what the test defined: a stat defined as 5 reads 0. The names
    // stay defined, so later SetStat calls on them still succeed.
    for (auto& stat : mStatInts)
        stat.second = 0;
    for (auto& stat : mStatFloats)
        stat.second = 0.0f;
    if (bAchievementsToo)
        for (auto& achievement : mAchievements)
            achievement.second = false;
    return true;
}

uint32_t FakeSteamClient::GetAppID() {
    AddCall("GetAppID");
    return mAppId;
}

bool FakeSteamClient::IsOverlayEnabled() {
    AddCall("IsOverlayEnabled");
    return mbOverlayEnabled;
}

bool FakeSteamClient::SetRichPresence(const char* key, const char* value) {
    AddCall("SetRichPresence", {Text(key), Text(value)});
    // The pair is kept in the call log alone, and even a null key or value is accepted.
    return true;
}

// Logged whatever mbOverlayEnabled says; the flag affects just the answer of IsOverlayEnabled.
void FakeSteamClient::ActivateGameOverlay(const char* dialog) {
    AddCall("ActivateGameOverlay", {Text(dialog)});
}

void FakeSteamClient::ActivateGameOverlayToWebPage(const char* url) {
    AddCall("ActivateGameOverlayToWebPage", {Text(url)});
}

const char* FakeSteamClient::GetCurrentGameLanguage() {
    AddCall("GetCurrentGameLanguage");
    // The pointer belongs to the fake and holds until its language string changes or the fake is
    // destroyed.
    return mGameLanguage.c_str();
}

} // namespace steam
