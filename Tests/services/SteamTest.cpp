// The engine's Steam layer over the fake client: the one load attempt of the
// process, the achievement manager's callbacks and cache, the store retried
// until Steam takes it, and the operations the platform object calls.

#include "GameEngine/script/ScriptCall.h"
#include "GameEngine/services/CrashDumps.h"
#include "GameEngine/services/EngineProcess.h"
#include "GameEngine/services/Steam.h"
#include "GameEngine/services/SteamTestSupport.h"

#include "Platform/steam/FakeSteamClient.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <csignal>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

using steam::SteamCall;

// Gives each test its own fake client with the same two achievements, two statistics and app id.
// The Steam functions are static and keep their state between tests, so it is reset on both sides
// of a test.
class SteamLayer : public ::testing::Test {
protected:
    void SetUp() override {
        // Also lifts the limit of one load attempt per process. Without this, the first test to
        // start Steam would use up the attempt for those after it.
        Steam::ResetForTests();
        mFake.DefineAchievement("ACH_ONE", true);
        mFake.DefineAchievement("ACH_TWO", false);
        mFake.DefineStatInt("deaths", 3);
        mFake.DefineStatFloat("distance", 1.5f);
        mFake.SetAppId(0x12345678u);
        steam::InstallFake(&mFake);
    }
    // The Steam layer is reset while the fake is still installed, because taking the state down
    // calls into the library to unregister and unload. The fake is removed after that, before
    // mFake itself is destroyed.
    void TearDown() override {
        Steam::ResetForTests();
        steam::RemoveFake();
    }

    // The external platforms started and one frame run.
    void Start() {
        // CreateState makes no call to Steam; loading and initialising happen in the first Update.
        Steam::CreateState();
        Steam::Update();
        // A failed ASSERT in a helper leaves only the helper. The calling test goes on, so its
        // later failures may just follow from this one.
        ASSERT_TRUE(Steam::IsInitialized());
    }
    // Started, the user's statistics delivered at the next frame.
    void StartReady() {
        Start();
        Deliver([this] { mFake.QueueUserStatsReceived(mFake.GetGameId(), steam::kResultOk); });
        ASSERT_TRUE(Steam::AreStatsValid());
    }
    // Queueing only stores the record in the fake; it reaches the manager when Update runs the
    // callbacks. Each delivery therefore costs a whole frame, in which a pending store would be
    // tried as well.
    template <class Queue>
    void Deliver(Queue queue) {
        queue();
        Steam::Update();
    }
    // Counts from the start of the test or from the last ClearCalls.
    size_t CountCalls(const char* function) const { return mFake.GetCallsTo(function).size(); }

    steam::FakeSteamClient mFake;
};

// What PushAchievements gave: name -> (id, achieved), from a Lua state of its own.
struct PushedAchievement {
    std::string id;
    bool bAchieved = false;
    // The map comparisons in the tests need this, and it makes both the id and the flag count.
    bool operator==(const PushedAchievement&) const = default;
};

std::map<std::string, PushedAchievement> PushedAchievements() {
    // A fresh state starts with an empty stack, so the single value expected below is what
    // PushAchievements left there.
    lua_State* const L = luaL_newstate();
    const ScriptCall call(L);
    Steam::PushAchievements(call);
    std::map<std::string, PushedAchievement> pushed;
    EXPECT_EQ(lua_gettop(L), 1);
    EXPECT_TRUE(lua_istable(L, 1));
    // A nil key starts the traversal. From then on lua_next takes the previous key off the stack
    // and pushes the next key with its value.
    lua_pushnil(L);
    while (lua_next(L, 1) != 0) {
        // lua_tostring turns a number into a string in place, which would confuse lua_next if done
        // to a key. A string key is left as it is.
        EXPECT_EQ(lua_type(L, -2), LUA_TSTRING);
        EXPECT_TRUE(lua_istable(L, -1));
        // With both fields read, the stack from the top is achieved (-1), id (-2), the entry's
        // table (-3) and the key (-4). The second read uses -2 because the id now lies above the
        // table.
        lua_getfield(L, -1, "id");
        lua_getfield(L, -2, "achieved");
        EXPECT_EQ(lua_type(L, -1), LUA_TBOOLEAN);
        pushed[lua_tostring(L, -4)] = PushedAchievement{lua_tostring(L, -2), lua_toboolean(L, -1) != 0};
        // Takes off the flag, the id and the entry's table, and leaves the key that lua_next
        // needs.
        lua_pop(L, 3);
    }
    // The strings were copied into the map, so closing the state does not leave it with dangling
    // pointers.
    lua_close(L);
    return pushed;
}

// The dump writer's build number: the build identifier's first 4 hexadecimal digits.
uint32_t SteamDumpBuildNumber() {
    // Read as base 16: an identifier starting "1a2b" would give 6699. The tests compare this
    // number in decimal, as the fake records it.
    const std::string digits = std::string(EngineProcess::GetBuildIdentifier()).substr(0, 4);
    return static_cast<uint32_t>(std::strtoul(digits.c_str(), nullptr, 16));
}

// The fake is installed and ready, so the empty call list shows that Update does nothing without
// CreateState.
TEST_F(SteamLayer, NothingHappensWithoutTheState) {
    Steam::Update();
    EXPECT_FALSE(Steam::HasState());
    EXPECT_FALSE(Steam::IsInitialized());
    EXPECT_TRUE(mFake.GetCalls().empty());
}

TEST_F(SteamLayer, StartsOnTheFirstUpdateAndAsksForTheStatistics) {
    Steam::CreateState();
    EXPECT_TRUE(Steam::HasState());
    EXPECT_TRUE(mFake.GetCalls().empty());
    Steam::Update();
    EXPECT_TRUE(Steam::IsInitialized());
    // The statistics have been requested but have not arrived. They become valid with the received
    // callback, not with the request.
    EXPECT_FALSE(Steam::AreStatsValid());
    const std::string comment =
        std::string("2015_12_Gallowmarsh - Autobuild - ") + EngineProcess::GetBuildIdentifier();
    // The whole list is compared, so the order counts as well. The callbacks are registered before
    // the statistics are requested, and RunCallbacks comes last in the same frame.
    const std::vector<SteamCall> expected = {
        {"LoadLibrary", {}},
        {"Init", {}},
        {"RegisterCallback", {"1101"}},
        {"RegisterCallback", {"1102"}},
        {"RegisterCallback", {"1103"}},
        {"GetAppID", {}},
        {"BLoggedOn", {}},
        {"RequestCurrentStats", {}},
        {"SetMiniDumpComment", {comment}},
        {"RunCallbacks", {}},
    };
    EXPECT_EQ(mFake.GetCalls(), expected);
    EXPECT_EQ(std::string(EngineProcess::GetBuildIdentifier()).size(), 40u);
}

TEST_F(SteamLayer, StatisticsQueuedBeforeTheStartArriveAtTheFirstFrame) {
    // Queued while no callback is registered yet. The first Update registers before it runs the
    // callbacks, so the record is not missed.
    mFake.QueueUserStatsReceived(mFake.GetGameId(), steam::kResultOk);
    Start();
    EXPECT_TRUE(Steam::AreStatsValid());
}

TEST_F(SteamLayer, ALoggedOffUserIsNotAskedForStatistics) {
    // The fake user has the id 1 but is logged off, so the 0 expected from GetUserID is the
    // layer's answer and not the stored id.
    mFake.SetUser(1, false);
    Start();
    EXPECT_EQ(CountCalls("RequestCurrentStats"), 0u);
    EXPECT_EQ(Steam::GetUserID(), 0u);
}

TEST_F(SteamLayer, LoadsOncePerProcessAcrossARestart) {
    Start();
    Steam::Update();
    Steam::DestroyState();
    EXPECT_FALSE(Steam::HasState());
    EXPECT_FALSE(Steam::IsInitialized());
    EXPECT_FALSE(steam::IsLibraryLoaded());
    // The engine restarts and the platforms start again: no second try.
    Steam::CreateState();
    // HasState and IsInitialized part ways here: the state exists again, but the library is not
    // loaded a second time. The counts below cover both runs, as the calls are not cleared in
    // between.
    Steam::Update();
    Steam::Update();
    EXPECT_TRUE(Steam::HasState());
    EXPECT_FALSE(Steam::IsInitialized());
    EXPECT_EQ(CountCalls("LoadLibrary"), 1u);
    EXPECT_EQ(CountCalls("Init"), 1u);
}

TEST_F(SteamLayer, AnAbsentLibraryIsNotTriedAgain) {
    // Undoes the fixture's installation, so the first Update finds no library.
    steam::RemoveFake();
    Steam::CreateState();
    Steam::Update();
    EXPECT_FALSE(Steam::IsInitialized());
    // Steam appearing later changes nothing for this process.
    steam::InstallFake(&mFake);
    // The failed attempt counts as the one attempt, so the fake is not even asked to load.
    Steam::Update();
    EXPECT_FALSE(Steam::IsInitialized());
    EXPECT_TRUE(mFake.GetCalls().empty());
}

TEST_F(SteamLayer, AFailingInitLeavesSteamUnloaded) {
    mFake.SetInitFails(true);
    Steam::CreateState();
    Steam::Update();
    // The second frame must add nothing: the list below holds a single attempt, with the library
    // unloaded again once Init has failed.
    Steam::Update();
    EXPECT_FALSE(Steam::IsInitialized());
    EXPECT_FALSE(steam::IsLibraryLoaded());
    EXPECT_FALSE(CrashDumps::IsSteamInitialized());
    const std::vector<SteamCall> expected = {{"LoadLibrary", {}}, {"Init", {}}, {"UnloadLibrary", {}}};
    EXPECT_EQ(mFake.GetCalls(), expected);
}

TEST_F(SteamLayer, TheDumpWriterRunsWhileSteamIsInitialised) {
    EXPECT_FALSE(CrashDumps::IsSteamInitialized());
    Start();
    EXPECT_TRUE(CrashDumps::IsSteamInitialized());
    // The result is true here and also after Steam has gone, so it says nothing about Steam.
    // Whether a dump was passed on can be seen from the recorded WriteMiniDump calls.
    EXPECT_TRUE(CrashDumps::OnMinidumpWritten("x.dmp", SIGSEGV, true, nullptr));
    const std::vector<SteamCall> written = {
        {"WriteMiniDump", {std::to_string(SIGSEGV), std::to_string(SteamDumpBuildNumber())}}};
    EXPECT_EQ(mFake.GetCallsTo("WriteMiniDump"), written);

    Steam::DestroyState();
    EXPECT_FALSE(CrashDumps::IsSteamInitialized());
    EXPECT_TRUE(CrashDumps::OnMinidumpWritten("x.dmp", SIGSEGV, true, nullptr));
    // Still the one call from before: the second dump did not reach Steam.
    EXPECT_EQ(mFake.GetCallsTo("WriteMiniDump"), written);
}

TEST_F(SteamLayer, DestroyingTheStateUnregistersTheCallbacks) {
    Start();
    for (const int32_t id : {steam::UserStatsReceived::kCallbackId, steam::UserStatsStored::kCallbackId,
                             steam::UserAchievementStored::kCallbackId})
        EXPECT_EQ(mFake.GetRegisteredCount(id), 1u) << id;
    // Drops the calls made while starting, so that the list below holds only those of the
    // shutdown.
    mFake.ClearCalls();
    Steam::DestroyState();
    // The callbacks are unregistered before the library is unloaded, since unregistering is itself
    // a call into it.
    const std::vector<SteamCall> expected = {{"UnregisterCallback", {"1101"}},
                                             {"UnregisterCallback", {"1102"}},
                                             {"UnregisterCallback", {"1103"}},
                                             {"UnloadLibrary", {}}};
    EXPECT_EQ(mFake.GetCalls(), expected);
}

TEST_F(SteamLayer, AnUnlockBeforeTheStatisticsIsDropped) {
    Start();
    // The false result tells the caller that the unlock was not taken. It is not remembered, so
    // the caller has to ask again once the statistics are valid.
    EXPECT_FALSE(Steam::UnlockAchievement("ACH_TWO"));
    Deliver([this] { mFake.QueueUserStatsReceived(mFake.GetGameId(), steam::kResultOk); });
    // One more frame after the statistics have arrived gives a postponed unlock or store the
    // chance to show up.
    Steam::Update();
    EXPECT_EQ(CountCalls("SetAchievement"), 0u);
    EXPECT_EQ(CountCalls("StoreStats"), 0u);
    EXPECT_EQ(mFake.IsAchieved("ACH_TWO"), false);
}

TEST_F(SteamLayer, AnUnlockIsSetOnceAndStoredOnTheNextFrame) {
    StartReady();
    EXPECT_TRUE(Steam::UnlockAchievement("ACH_TWO"));
    // The achievement is set in Steam at once, while the store waits for the next Update.
    EXPECT_EQ(mFake.GetCallsTo("SetAchievement"), (std::vector<SteamCall>{{"SetAchievement", {"ACH_TWO"}}}));
    EXPECT_EQ(CountCalls("StoreStats"), 0u);
    Steam::Update();
    EXPECT_EQ(CountCalls("StoreStats"), 1u);
    // A further frame without a new unlock must not store again, as the first store was taken.
    Steam::Update();
    EXPECT_EQ(CountCalls("StoreStats"), 1u);
    EXPECT_EQ(CountCalls("SetAchievement"), 1u);
    EXPECT_EQ(mFake.IsAchieved("ACH_TWO"), true);
}

TEST_F(SteamLayer, AFailingStoreIsRetriedEveryFrameUntilTaken) {
    StartReady();
    mFake.FailNextStores(3);
    ASSERT_TRUE(Steam::UnlockAchievement("ACH_TWO"));
    // Frames 1 to 3 meet the three failures and frame 4 succeeds, so the count of attempts equals
    // the frame number throughout.
    for (size_t frame = 1; frame <= 4; ++frame) {
        Steam::Update();
        EXPECT_EQ(CountCalls("StoreStats"), frame);
    }
    // The fourth store was taken.
    Steam::Update();
    EXPECT_EQ(CountCalls("StoreStats"), 4u);
}

// A callback record delivered to a started manager that caches ACH_ONE
// (achieved in Steam) and ACH_TWO (not), and what it changes.
struct CallbackCase {
    // Becomes the last part of the test's name, so it has to be unique and made of letters, digits
    // or underscores.
    const char* name;
    bool bStatsFirst;       // 1101 delivered before the record
    int32_t callbackId;
    bool bOtherGame;
    int32_t result;         // 1101, 1102
    uint32_t currentProgress;
    uint32_t maxProgress;   // 1103, on ACH_TWO
    // The fields above describe the record that is sent; from here on they hold what is expected
    // afterwards.
    bool bStatsValid;
    size_t rereads;         // GetAchievement calls the record caused
    bool bTwoAchieved;      // ACH_TWO in the cache afterwards
};

// Each row runs as a test of its own with a new fake and a reset Steam layer, so no row sees what
// another one cached.
class SteamCallbacks : public SteamLayer, public ::testing::WithParamInterface<CallbackCase> {};

TEST_P(SteamCallbacks, ChangeOnlyWhatTheirRecordSays) {
    const CallbackCase& c = GetParam();
    Start();
    Steam::FindOrAddAchievement("ACH_ONE");
    Steam::FindOrAddAchievement("ACH_TWO");
    // Cached before the statistics: nothing was read.
    EXPECT_EQ(CountCalls("GetAchievement"), 0u);
    if (c.bStatsFirst) {
        Deliver([this] { mFake.QueueUserStatsReceived(mFake.GetGameId(), steam::kResultOk); });
        // The arriving statistics make the manager read both cached achievements, one call for
        // each.
        ASSERT_EQ(CountCalls("GetAchievement"), 2u);
    }
    // Taken after the optional first delivery, so its two reads are not counted against the record
    // under test.
    const size_t readsBefore = CountCalls("GetAchievement");
    // Any id other than the fake's own will do, as the manager is expected to ignore records of
    // other games.
    const uint64_t gameId = c.bOtherGame ? mFake.GetGameId() + 1 : mFake.GetGameId();
    Deliver([&] {
        if (c.callbackId == steam::UserStatsReceived::kCallbackId)
            mFake.QueueUserStatsReceived(gameId, c.result);
        else if (c.callbackId == steam::UserStatsStored::kCallbackId)
            mFake.QueueUserStatsStored(gameId, c.result);
        else
            mFake.QueueUserAchievementStored(gameId, "ACH_TWO", c.currentProgress, c.maxProgress);
    });
    EXPECT_EQ(Steam::AreStatsValid(), c.bStatsValid);
    EXPECT_EQ(CountCalls("GetAchievement") - readsBefore, c.rereads);
    // While the statistics are not valid the pushed table is empty, so there is no cached flag to
    // compare.
    if (c.bStatsValid) {
        const std::map<std::string, PushedAchievement> expected = {{"ACH_ONE", {"ACH_ONE", true}},
                                                                   {"ACH_TWO", {"ACH_TWO", c.bTwoAchieved}}};
        EXPECT_EQ(PushedAchievements(), expected);
    }
}

// A 1102 record with result 8 makes the manager read both achievements again and makes the
// statistics valid even without an earlier 1101; with result 1 it changes nothing. A 1103 record
// marks ACH_TWO achieved only when both progress numbers are 0. With 3 of 10, 10 of 10 or 5 of 0
// it counts as progress. The flag is set from the record itself, without reading Steam, which is
// why rereads stays 0 although the fake still has ACH_TWO as not achieved.
INSTANTIATE_TEST_SUITE_P(
    Records, SteamCallbacks,
    ::testing::Values(
        CallbackCase{"ReceivedOk", false, 1101, false, 1, 0, 0, true, 2, false},
        CallbackCase{"ReceivedFailed", false, 1101, false, 2, 0, 0, false, 0, false},
        CallbackCase{"ReceivedForAnotherGame", false, 1101, true, 1, 0, 0, false, 0, false},
        CallbackCase{"StoredReverted", false, 1102, false, 8, 0, 0, true, 2, false},
        CallbackCase{"StoredRevertedAgain", true, 1102, false, 8, 0, 0, true, 2, false},
        CallbackCase{"StoredOk", true, 1102, false, 1, 0, 0, true, 0, false},
        CallbackCase{"StoredOkBeforeStatistics", false, 1102, false, 1, 0, 0, false, 0, false},
        CallbackCase{"StoredForAnotherGame", false, 1102, true, 8, 0, 0, false, 0, false},
        CallbackCase{"AchievementStored", true, 1103, false, 0, 0, 0, true, 0, true},
        CallbackCase{"AchievementProgress", true, 1103, false, 0, 3, 10, true, 0, false},
        CallbackCase{"AchievementProgressDone", true, 1103, false, 0, 10, 10, true, 0, false},
        CallbackCase{"AchievementProgressWithoutMaximum", true, 1103, false, 0, 5, 0, true, 0, false},
        CallbackCase{"AchievementForAnotherGame", true, 1103, true, 0, 0, 0, true, 0, false}),
    [](const ::testing::TestParamInfo<CallbackCase>& info) { return std::string(info.param.name); });

TEST_F(SteamLayer, AStoredNoticeAddsAnAchievementNotCachedYet) {
    StartReady();
    // The fake does not define ACH_NEW, so the cached entry and its achieved flag can come only
    // from the notice.
    Deliver([this] { mFake.QueueUserAchievementStored(mFake.GetGameId(), "ACH_NEW", 0, 0); });
    const std::map<std::string, PushedAchievement> expected = {{"ACH_NEW", {"ACH_NEW", true}}};
    EXPECT_EQ(PushedAchievements(), expected);
}

TEST_F(SteamLayer, AchievementsAreCachedOnceAndReadWhenTheStatisticsAreThere) {
    StartReady();
    Steam::FindOrAddAchievement("ACH_ONE");
    Steam::FindOrAddAchievement("ACH_ONE");
    // Two requests lead to one read: the second finds the entry already in the cache.
    EXPECT_EQ(mFake.GetCallsTo("GetAchievement"), (std::vector<SteamCall>{{"GetAchievement", {"ACH_ONE"}}}));
    const std::map<std::string, PushedAchievement> expected = {{"ACH_ONE", {"ACH_ONE", true}}};
    EXPECT_EQ(PushedAchievements(), expected);
}

TEST_F(SteamLayer, TheAchievementTableIsEmptyUntilTheStatisticsArrive) {
    // Asked before any state exists: the result is still a table, but an empty one.
    EXPECT_TRUE(PushedAchievements().empty());
    Start();
    Steam::FindOrAddAchievement("ACH_ONE");
    // The achievement is cached by now, yet it is held back because its flag has not been read
    // from Steam.
    EXPECT_TRUE(PushedAchievements().empty());
}

// Rich presence as Steam gets it: the key cut to 63 bytes, the value to
// 255, neither inside a character.
TEST_F(SteamLayer, RichPresenceIsCutToSteamsSizes) {
    struct PresenceCase {
        const char* name;
        std::string key;
        std::string value;
        std::string sentKey;
        std::string sentValue;
    };
    // One character of two bytes. After 62 key bytes it would end at byte 64, and a plain cut at
    // 63 would leave its first half. The whole character is dropped, so 62 bytes are sent; in the
    // same way the value goes from 256 bytes to 254.
    const std::string accent = "\xC3\xA9";
    const PresenceCase cases[] = {
        {"short", "status", "In the marsh", "status", "In the marsh"},
        {"empty value", "status", "", "status", ""},
        {"at the limits", std::string(63, 'k'), std::string(255, 'v'), std::string(63, 'k'), std::string(255, 'v')},
        {"past the limits", std::string(70, 'k'), std::string(300, 'v'), std::string(63, 'k'), std::string(255, 'v')},
        {"a character across the limit", std::string(62, 'k') + accent, std::string(254, 'v') + accent,
         std::string(62, 'k'), std::string(254, 'v')},
    };
    Start();
    // Before the statistics arrive the call is dropped, not kept for later: the first case below
    // finds its own call alone.
    Steam::SetRichPresence("status", "early");
    EXPECT_EQ(CountCalls("SetRichPresence"), 0u);
    Deliver([this] { mFake.QueueUserStatsReceived(mFake.GetGameId(), steam::kResultOk); });
    for (const PresenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The comparison covers the complete call list, so each case starts with an empty one.
        mFake.ClearCalls();
        Steam::SetRichPresence(c.key.c_str(), c.value.c_str());
        const std::vector<SteamCall> expected = {{"SetRichPresence", {c.sentKey, c.sentValue}}};
        EXPECT_EQ(mFake.GetCalls(), expected);
    }
}

TEST_F(SteamLayer, ResetClearsTheCacheOnlyWhenAchievementsGoToo) {
    struct ResetCase {
        const char* name;
        bool bAchievementsToo;
        bool bResetFails;
        bool bOneAchieved;
    };
    const ResetCase cases[] = {
        {"statistics only", false, false, true},
        {"with achievements", true, false, false},
        {"refused", true, true, true},
    };
    for (const ResetCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Allows a new load within the same test, without which StartReady would fail from the
        // second row on.
        Steam::ResetForTests();
        // Defined again for each row, because the reset in an earlier row may have cleared the
        // achievement in the fake.
        mFake.DefineAchievement("ACH_ONE", true);
        mFake.SetResetFails(c.bResetFails);
        mFake.ClearCalls();
        StartReady();
        Steam::FindOrAddAchievement("ACH_ONE");
        // The call reaches Steam in all three rows. The cached flag is cleared only where
        // achievements were included and Steam accepted, so the refused row keeps it.
        Steam::ResetStatsAndAchievements(c.bAchievementsToo);
        const std::vector<SteamCall> reset = {{"ResetAllStats", {c.bAchievementsToo ? "true" : "false"}}};
        EXPECT_EQ(mFake.GetCallsTo("ResetAllStats"), reset);
        const std::map<std::string, PushedAchievement> expected = {{"ACH_ONE", {"ACH_ONE", c.bOneAchieved}}};
        EXPECT_EQ(PushedAchievements(), expected);
    }
}

TEST_F(SteamLayer, NothingActsBeforeTheStatistics) {
    Start();
    // Starting makes calls of its own; they are cleared so that the list can be expected to stay
    // empty.
    mFake.ClearCalls();
    int32_t intValue = 0;
    float floatValue = 0.0f;
    EXPECT_FALSE(Steam::SetStatInt("deaths", 4));
    EXPECT_FALSE(Steam::SetStatFloat("distance", 2.0f));
    EXPECT_FALSE(Steam::GetStatInt("deaths", intValue));
    EXPECT_FALSE(Steam::GetStatFloat("distance", floatValue));
    Steam::ResetStatsAndAchievements(true);
    EXPECT_FALSE(Steam::OpenWebPageInOverlay("https://example.com/"));
    EXPECT_FALSE(Steam::OpenAchievementsOverlay());
    // This also covers the reset, whose outcome is not checked in any other way here.
    EXPECT_TRUE(mFake.GetCalls().empty());
}

TEST_F(SteamLayer, StatisticsGoToSteamAndComeBack) {
    StartReady();
    int32_t intValue = 0;
    float floatValue = 0.0f;
    EXPECT_TRUE(Steam::GetStatInt("deaths", intValue));
    EXPECT_EQ(intValue, 3);
    EXPECT_TRUE(Steam::SetStatInt("deaths", 4));
    EXPECT_TRUE(Steam::GetStatInt("deaths", intValue));
    EXPECT_EQ(intValue, 4);
    EXPECT_TRUE(Steam::SetStatFloat("distance", 2.25f));
    EXPECT_TRUE(Steam::GetStatFloat("distance", floatValue));
    // 2.25 has an exact binary form, so comparing for equality is sound and the recorded text is
    // exactly "2.25".
    EXPECT_EQ(floatValue, 2.25f);
    // Steam's answer for a statistic it does not define.
    EXPECT_FALSE(Steam::SetStatInt("unknown", 1));
    // The name exists, but as a whole number; asking for it as a float fails just as an unknown
    // name does.
    EXPECT_FALSE(Steam::GetStatFloat("deaths", floatValue));
    EXPECT_EQ(mFake.GetCallsTo("SetStatFloat"), (std::vector<SteamCall>{{"SetStatFloat", {"distance", "2.25"}}}));
}

TEST_F(SteamLayer, OverlayPagesOpenOnlyWhenTheOverlayIsEnabled) {
    StartReady();
    // The statistics are already valid, so the overlay switch alone decides the results below.
    mFake.SetOverlayEnabled(false);
    EXPECT_FALSE(Steam::OpenWebPageInOverlay("https://example.com/"));
    EXPECT_EQ(CountCalls("ActivateGameOverlayToWebPage"), 0u);
    mFake.SetOverlayEnabled(true);
    EXPECT_TRUE(Steam::OpenWebPageInOverlay("https://example.com/"));
    EXPECT_EQ(mFake.GetCallsTo("ActivateGameOverlayToWebPage"),
              (std::vector<SteamCall>{{"ActivateGameOverlayToWebPage", {"https://example.com/"}}}));
    EXPECT_TRUE(Steam::OpenAchievementsOverlay());
    EXPECT_EQ(mFake.GetCallsTo("ActivateGameOverlay"),
              (std::vector<SteamCall>{{"ActivateGameOverlay", {"Achievements"}}}));
}

TEST_F(SteamLayer, UserAndLanguageComeFromSteamOnceInitialised) {
    String language;
    // Without a state the answers are 0 and false, and neither call needs the library to be
    // loaded.
    EXPECT_EQ(Steam::GetUserID(), 0u);
    EXPECT_FALSE(Steam::GetCurrentGameLanguage(language));
    mFake.SetUser(0x0110000100ABCDEFull, true);
    mFake.SetGameLanguage("german");
    Start();
    // The id uses more than 32 bits, so a narrowing on the way would change it.
    EXPECT_EQ(Steam::GetUserID(), 0x0110000100ABCDEFull);
    EXPECT_TRUE(Steam::GetCurrentGameLanguage(language));
    EXPECT_EQ(language, String("german"));
}

} // namespace
