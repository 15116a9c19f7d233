/*
 * Imitates the Galaxy client in memory: one object implements the client's interfaces and keeps
 * achievements, stats and rich presence in maps. Interface calls other than GetLastError pass
 * through Enter, which logs the call and applies any failure set for its name. Requests do not
 * answer at once; they queue events, which ProcessData hands to the listeners registered for the
 * matching type. The library must be loaded and an instance created, in that order, before
 * GetInstance returns anything. The setters and queries for stored values bypass the log, so a
 * test can prepare and inspect state without disturbing it.
 */
#include "Platform/galaxy/FakeGalaxyClient.h"

#include <cstdio>
#include <utility>

namespace galaxy {

// The handle of the loaded library: the fake's one module.
struct Library {};

namespace {

// Only its address matters, as a non-null handle; every fake hands out the same one.
Library gLibrary;

// The unlock time reported for every unlocked achievement.
constexpr uint32_t kUnlockTime = 1700000000;

std::string NumberText(uint64_t value) { return std::to_string(value); }
std::string NumberText(int32_t value) { return std::to_string(value); }

std::string NumberText(float value) {
    char text[32];
    // Nine significant digits are enough to tell any two floats apart, so 0.1f is logged as
    // 0.100000001.
    std::snprintf(text, sizeof(text), "%.9g", double(value));
    return text;
}

// A std::string must not be built from a null pointer. The replacement text is also used as a map
// key, so a null name and the name "(null)" share one entry.
std::string Text(const char* text) { return text ? text : "(null)"; }

} // namespace

FakeGalaxyClient::FakeGalaxyClient() = default;

FakeGalaxyClient::~FakeGalaxyClient() {
    // A fake that is not the installed one must leave the installed one in place when it is
    // destroyed.
    if (GetInstalledFake() == this)
        RemoveFake();
}

// A failure stays in force for every matching call until it is set to None. The name is the one
// passed to Enter, which can differ from the method: LoadLibrary fails under "LoadClientLibrary".
void FakeGalaxyClient::SetFailure(const std::string& call, Failure failure) {
    if (failure == Failure::None)
        mFailures.erase(call);
    else
        mFailures[call] = failure;
}

// Writes the map directly, so unlike SetAchievement it adds nothing to mUnlockedSinceStore and a
// later store announces no unlock for it.
void FakeGalaxyClient::SetStoredAchievement(const std::string& name, bool bUnlocked) { mAchievements[name] = bUnlocked; }
void FakeGalaxyClient::SetStoredStatInt(const std::string& name, int32_t value) { mIntStats[name] = value; }
void FakeGalaxyClient::SetStoredStatFloat(const std::string& name, float value) { mFloatStats[name] = value; }

// The request methods use these same functions, so events queued by a test and by requests share
// one list and are delivered in the order they were queued.
void FakeGalaxyClient::QueueAuthSuccess() { mEvents.emplace_back(EventKind::AuthSuccess); }
void FakeGalaxyClient::QueueAuthFailure(int32_t reason) { mEvents.emplace_back(EventKind::AuthFailure, reason); }
void FakeGalaxyClient::QueueAuthLost() { mEvents.emplace_back(EventKind::AuthLost); }
void FakeGalaxyClient::QueueRetrieveSuccess() { mEvents.emplace_back(EventKind::RetrieveSuccess); }
void FakeGalaxyClient::QueueRetrieveFailure(int32_t reason) { mEvents.emplace_back(EventKind::RetrieveFailure, reason); }
void FakeGalaxyClient::QueueStoreSuccess() { mEvents.emplace_back(EventKind::StoreSuccess); }
void FakeGalaxyClient::QueueStoreFailure(int32_t reason) { mEvents.emplace_back(EventKind::StoreFailure, reason); }
void FakeGalaxyClient::QueueAchievementUnlocked(const std::string& name) {
    mEvents.emplace_back(EventKind::AchievementUnlocked, 0, name);
}

std::vector<GalaxyCall> FakeGalaxyClient::GetCalls(const std::string& name) const {
    std::vector<GalaxyCall> calls;
    for (const GalaxyCall& call : mCalls)
        if (call.mName == name)
            calls.push_back(call);
    return calls;
}

size_t FakeGalaxyClient::CountCalls(const std::string& name) const {
    size_t count = 0;
    for (const GalaxyCall& call : mCalls)
        count += call.mName == name;
    return count;
}

size_t FakeGalaxyClient::GetListenerCount(ListenerType type) const { return mListeners.count(type); }

bool FakeGalaxyClient::IsAchievementUnlocked(const std::string& name) const {
    // Uses find rather than operator[], so asking about an unknown name does not create an entry;
    // it simply counts as locked.
    const auto found = mAchievements.find(name);
    return found != mAchievements.end() && found->second;
}

int32_t FakeGalaxyClient::GetStoredStatInt(const std::string& name) const {
    const auto found = mIntStats.find(name);
    return found == mIntStats.end() ? 0 : found->second;
}

float FakeGalaxyClient::GetStoredStatFloat(const std::string& name) const {
    const auto found = mFloatStats.find(name);
    return found == mFloatStats.end() ? 0.0f : found->second;
}

std::string FakeGalaxyClient::GetRichPresence(const std::string& key) const {
    const auto found = mRichPresence.find(key);
    return found == mRichPresence.end() ? std::string() : found->second;
}

// Returns true when the caller should carry on. A false result means a failure was set for this
// name and the error is already recorded; a Throw failure leaves by exception instead, skipping
// the rest of the caller.
bool FakeGalaxyClient::Enter(const char* name, std::vector<std::string> args, bool bKeepsError) {
    // Logged before the failure lookup, so failing calls show up in GetCalls and CountCalls too.
    mCalls.push_back({name, std::move(args)});
    // The accessors ask to keep the error, because a caller has to go through GetErrorManager to
    // read it and would otherwise wipe it on the way.
    if (!bKeepsError)
        mbHasError = false;
    const auto found = mFailures.find(name);
    if (found == mFailures.end())
        return true;
    // Recorded before the throw, so GetLastError gives the same text as the exception.
    mbHasError = true;
    mLastError.mText = std::string(name) + " failed";
    if (found->second == Failure::Throw)
        throw GalaxyError(mLastError.mText);
    return false;
}

Library* FakeGalaxyClient::LoadLibrary(const char* fileName) {
    if (!Enter("LoadClientLibrary", {Text(fileName)}))
        return nullptr;
    mbLibraryLoaded = true;
    return &gLibrary;
}

void FakeGalaxyClient::UnloadLibrary(Library* library) {
    Enter("UnloadClientLibrary", {});
    // The instance lives in the library.
    mbLibraryLoaded = false;
    mbInstance = false;
    mbInitialized = false;
}

IGalaxy* FakeGalaxyClient::CreateInstance() {
    // Enter comes first so that the call is logged even with no library loaded. That refusal
    // returns null without recording an error.
    if (!Enter("CreateInstance", {}) || !mbLibraryLoaded)
        return nullptr;
    mbInstance = true;
    return this;
}

IGalaxy* FakeGalaxyClient::GetInstance() {
    if (!Enter("GetInstance", {}, true))
        return nullptr;
    return mbLibraryLoaded && mbInstance ? this : nullptr;
}

IErrorManager* FakeGalaxyClient::GetErrorManager() {
    if (!Enter("GetErrorManager", {}, true))
        return nullptr;
    // Needs the library but no instance, so the error of a failed CreateInstance can still be
    // read.
    return mbLibraryLoaded ? this : nullptr;
}

void FakeGalaxyClient::ResetInstance() {
    Enter("ResetInstance", {});
    mbInstance = false;
    mbInitialized = false;
}

void FakeGalaxyClient::Init(const char* clientID, const char* clientSecret, bool bThrowExceptions) {
    if (Enter("Init", {Text(clientID), Text(clientSecret), bThrowExceptions ? "true" : "false"}))
        mbInitialized = true;
}

// This and the next three return the same object under another interface. They do not depend on
// Init having been called.
IUser* FakeGalaxyClient::User() { return Enter("User", {}, true) ? this : nullptr; }
IFriends* FakeGalaxyClient::Friends() { return Enter("Friends", {}, true) ? this : nullptr; }
IStats* FakeGalaxyClient::Stats() { return Enter("Stats", {}, true) ? this : nullptr; }
IListenerRegistrar* FakeGalaxyClient::ListenerRegistrar() { return Enter("ListenerRegistrar", {}, true) ? this : nullptr; }

void FakeGalaxyClient::ProcessData() {
    // A failed call leaves the queue alone, so its events arrive with the next call that succeeds.
    if (!Enter("ProcessData", {}))
        return;
    // Events queued while these are delivered wait for the next call.
    const std::vector<Event> events = std::move(mEvents);
    // Emptied before delivery starts, so a listener that calls SignIn from its callback adds to a
    // fresh list instead of the one being walked.
    mEvents.clear();
    for (const Event& event : events)
        Deliver(event);
}

// Works in two steps: the event kind picks the listener type, then each listener registered under
// it gets the matching callback.
void FakeGalaxyClient::Deliver(const Event& event) {
    ListenerType type = ListenerType::Auth;
    switch (event.mKind) {
    case EventKind::AuthSuccess:
    case EventKind::AuthFailure:
    case EventKind::AuthLost: type = ListenerType::Auth; break;
    case EventKind::RetrieveSuccess:
    case EventKind::RetrieveFailure: type = ListenerType::UserStatsAndAchievementsRetrieve; break;
    case EventKind::StoreSuccess:
    case EventKind::StoreFailure: type = ListenerType::StatsAndAchievementsStore; break;
    case EventKind::AchievementUnlocked: type = ListenerType::AchievementChange; break;
    }
    // A listener may unregister itself or another while called.
    std::vector<IGalaxyListener*> listeners;
    const auto range = mListeners.equal_range(type);
    for (auto it = range.first; it != range.second; ++it)
        listeners.push_back(it->second);
    // The copy is taken once per event, so a listener unregistered by an earlier callback is still
    // called for this event and must stay alive until the loop ends. The next event sees the
    // change.
    for (IGalaxyListener* const listener : listeners) {
        switch (event.mKind) {
        case EventKind::AuthSuccess:
            // Registration does not check the listener's class, so one that lacks the interface
            // for its type is passed over here.
            if (auto* const auth = dynamic_cast<IAuthListener*>(listener))
                auth->OnAuthSuccess();
            break;
        case EventKind::AuthFailure:
            if (auto* const auth = dynamic_cast<IAuthListener*>(listener))
                auth->OnAuthFailure(event.mReason);
            break;
        case EventKind::AuthLost:
            if (auto* const auth = dynamic_cast<IAuthListener*>(listener))
                auth->OnAuthLost();
            break;
        case EventKind::RetrieveSuccess:
            // The ID reported is the fake's own mUserID, whatever ID the request named.
            if (auto* const retrieve = dynamic_cast<IUserStatsAndAchievementsRetrieveListener*>(listener))
                retrieve->OnUserStatsAndAchievementsRetrieveSuccess(mUserID);
            break;
        case EventKind::RetrieveFailure:
            if (auto* const retrieve = dynamic_cast<IUserStatsAndAchievementsRetrieveListener*>(listener))
                retrieve->OnUserStatsAndAchievementsRetrieveFailure(mUserID, event.mReason);
            break;
        case EventKind::StoreSuccess:
            if (auto* const store = dynamic_cast<IStatsAndAchievementsStoreListener*>(listener))
                store->OnUserStatsAndAchievementsStoreSuccess();
            break;
        case EventKind::StoreFailure:
            if (auto* const store = dynamic_cast<IStatsAndAchievementsStoreListener*>(listener))
                store->OnUserStatsAndAchievementsStoreFailure(event.mReason);
            break;
        case EventKind::AchievementUnlocked:
            // The name pointer belongs to the event, which ProcessData drops when it returns, so a
            // listener that needs the name later must copy it.
            if (auto* const change = dynamic_cast<IAchievementChangeListener*>(listener))
                change->OnAchievementUnlocked(event.mName.c_str());
            break;
        }
    }
}

GalaxyID FakeGalaxyClient::GetGalaxyID() { return Enter("GetGalaxyID", {}) ? mUserID : 0; }

void FakeGalaxyClient::SignIn() {
    if (Enter("SignIn", {}) && mbAnswersRequests)
        QueueAuthSuccess();
}

void FakeGalaxyClient::SetRichPresence(const char* key, const char* value) {
    if (Enter("SetRichPresence", {Text(key), Text(value)}))
        mRichPresence[Text(key)] = Text(value);
}

void FakeGalaxyClient::RequestUserStatsAndAchievements(GalaxyID userID) {
    if (Enter("RequestUserStatsAndAchievements", {NumberText(userID)}) && mbAnswersRequests)
        QueueRetrieveSuccess();
}

// The user ID is only logged; it does not select a different set of stats. A failed call and an
// unknown name both give 0.
int32_t FakeGalaxyClient::GetStatInt(const char* name, GalaxyID userID) {
    if (!Enter("GetStatInt", {Text(name), NumberText(userID)}))
        return 0;
    return GetStoredStatInt(Text(name));
}

float FakeGalaxyClient::GetStatFloat(const char* name, GalaxyID userID) {
    if (!Enter("GetStatFloat", {Text(name), NumberText(userID)}))
        return 0.0f;
    return GetStoredStatFloat(Text(name));
}

void FakeGalaxyClient::SetStatInt(const char* name, int32_t value) {
    if (Enter("SetStatInt", {Text(name), NumberText(value)}))
        mIntStats[Text(name)] = value;
}

void FakeGalaxyClient::SetStatFloat(const char* name, float value) {
    if (Enter("SetStatFloat", {Text(name), NumberText(value)}))
        mFloatStats[Text(name)] = value;
}

void FakeGalaxyClient::GetAchievement(const char* name, bool& unlocked, uint32_t& unlockTime, GalaxyID userID) {
    // On failure both outputs keep the values the caller put in them.
    if (!Enter("GetAchievement", {Text(name), NumberText(userID)}))
        return;
    unlocked = IsAchievementUnlocked(Text(name));
    unlockTime = unlocked ? kUnlockTime : 0;
}

void FakeGalaxyClient::SetAchievement(const char* name) {
    if (!Enter("SetAchievement", {Text(name)}))
        return;
    // Must run before the map is updated, or the achievement would already look unlocked. Setting
    // the same one twice before a store therefore lists it once and leads to one unlock event.
    if (!IsAchievementUnlocked(Text(name)))
        mUnlockedSinceStore.push_back(Text(name));
    mAchievements[Text(name)] = true;
}

void FakeGalaxyClient::StoreStatsAndAchievements() {
    if (!Enter("StoreStatsAndAchievements", {}))
        return;
    ++mStoreCount;
    if (mbAnswersRequests) {
        // Success is queued first, so listeners hear of the store before the unlocks it contained.
        QueueStoreSuccess();
        for (const std::string& name : mUnlockedSinceStore)
            QueueAchievementUnlocked(name);
    }
    // Cleared even when requests go unanswered, so those unlocks are not announced by a later
    // store.
    mUnlockedSinceStore.clear();
}

void FakeGalaxyClient::ResetStatsAndAchievements() {
    if (!Enter("ResetStatsAndAchievements", {}))
        return;
    mIntStats.clear();
    mFloatStats.clear();
    // Names stay in the map as locked. Unlocks still waiting for a store are forgotten below, so
    // the next store does not announce them.
    for (auto& [name, bUnlocked] : mAchievements)
        bUnlocked = false;
    mUnlockedSinceStore.clear();
}

// The listener is held as a plain pointer and not owned, so it has to be unregistered before it is
// destroyed. The log shows the type's number but not the listener.
void FakeGalaxyClient::Register(ListenerType type, IGalaxyListener* listener) {
    if (Enter("Register", {NumberText(int32_t(type))}))
        mListeners.emplace(type, listener);
}

void FakeGalaxyClient::Unregister(ListenerType type, IGalaxyListener* listener) {
    if (!Enter("Unregister", {NumberText(int32_t(type))}))
        return;
    const auto range = mListeners.equal_range(type);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second == listener) {
            // Removes one registration and returns at once, since the erased iterator can no
            // longer be advanced. An unknown listener changes nothing.
            mListeners.erase(it);
            return;
        }
    }
}

const IError* FakeGalaxyClient::GetLastError() {
    // Logged directly because Enter would clear the very error being asked for. A failure set for
    // this name therefore has no effect. The pointer returned refers to mLastError, whose text the
    // next failure overwrites.
    mCalls.push_back({"GetLastError", {}});
    return mbHasError ? &mLastError : nullptr;
}

} // namespace galaxy
