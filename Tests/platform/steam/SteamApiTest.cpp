// The Steam stand-in: absent unless a fake is installed; with the fake, the
// calls it records, the callback records it delivers inside RunCallbacks
// only, and the failures it is told to give.

#include "Platform/steam/FakeSteamClient.h"
#include "Platform/steam/SteamApi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using steam::SteamCall;

// Remembers the records delivered to it; an optional action runs with each.
template <class Record>
class RecordingCallback final : public steam::CallbackBase {
public:
    // The bytes are copied out, so the kept record does not depend on the sender's memory
    // afterwards. It reads sizeof(Record) bytes without being told the length, and so relies on
    // the sender comparing GetRecordSize first. The copy is stored before mOnRun runs, so the hook
    // already finds it in mRecords.
    void Run(const void* record) override {
        Record copy;
        std::memcpy(&copy, record, sizeof(copy));
        mRecords.push_back(copy);
        if (mOnRun)
            mOnRun();
    }
    // The fake compares this with the size of a queued record and skips the callback when they
    // differ.
    uint32_t GetRecordSize() const override { return sizeof(Record); }

    std::vector<Record> mRecords;
    std::function<void()> mOnRun;
};

TEST(SteamStandIn, IsNotPresentWithoutAFake) {
    // This test has no fixture, so it makes sure itself that no fake is installed.
    steam::RemoveFake();
    EXPECT_FALSE(steam::LoadLibrary());
    EXPECT_FALSE(steam::IsLibraryLoaded());
    EXPECT_FALSE(steam::Init());
    EXPECT_FALSE(steam::IsInitialized());
    EXPECT_EQ(steam::SteamUser(), nullptr);
    EXPECT_EQ(steam::SteamUserStats(), nullptr);
    EXPECT_EQ(steam::SteamUtils(), nullptr);
    EXPECT_EQ(steam::SteamFriends(), nullptr);
    EXPECT_EQ(steam::SteamApps(), nullptr);
    // Calls into an absent library do nothing.
    RecordingCallback<steam::UserStatsReceived> callback;
    steam::RegisterCallback(&callback, steam::UserStatsReceived::kCallbackId);
    steam::RunCallbacks();
    steam::SetMiniDumpComment("comment");
    steam::WriteMiniDump(11, 1234);
    steam::UnregisterCallback(&callback);
    steam::UnloadLibrary();
    EXPECT_EQ(steam::GetInstalledFake(), nullptr);
}

// Installs a fake with a small known set: ACH_ONE locked, ACH_TWO achieved, deaths at 3 and
// distance at 1.5. Names outside this set are unknown to the fake, and calls with them are
// refused. The library is not loaded yet, so tests can look at the time before it is.
class FakeSteam : public ::testing::Test {
protected:
    void SetUp() override {
        steam::InstallFake(&mFake);
        mFake.DefineAchievement("ACH_ONE", false);
        mFake.DefineAchievement("ACH_TWO", true);
        mFake.DefineStatInt("deaths", 3);
        mFake.DefineStatFloat("distance", 1.5f);
    }
    // Runs while mFake is still alive, as it is destroyed only with the fixture.
    void TearDown() override { steam::RemoveFake(); }

    // A failed ASSERT leaves only this function; the test that called it carries on.
    void Start() {
        ASSERT_TRUE(steam::LoadLibrary());
        ASSERT_TRUE(steam::Init());
    }

    steam::FakeSteamClient mFake;
};

TEST_F(FakeSteam, InterfacesExistOnlyOnceInitialised) {
    EXPECT_EQ(steam::SteamUserStats(), nullptr);
    ASSERT_TRUE(steam::LoadLibrary());
    EXPECT_TRUE(steam::IsLibraryLoaded());
    // Loading alone is not enough: the interfaces stay null until Init succeeds.
    EXPECT_EQ(steam::SteamUserStats(), nullptr);
    ASSERT_TRUE(steam::Init());
    EXPECT_NE(steam::SteamUser(), nullptr);
    EXPECT_NE(steam::SteamUserStats(), nullptr);
    EXPECT_NE(steam::SteamUtils(), nullptr);
    EXPECT_NE(steam::SteamFriends(), nullptr);
    EXPECT_NE(steam::SteamApps(), nullptr);
    // Unloading also ends the initialised state; no separate shutdown call is made.
    steam::UnloadLibrary();
    EXPECT_FALSE(steam::IsInitialized());
    EXPECT_EQ(steam::SteamUserStats(), nullptr);
    // Only three entries: asking for an interface or for the state is not recorded as a call.
    EXPECT_EQ(mFake.GetCalls(), (std::vector<SteamCall>{{"LoadLibrary", {}}, {"Init", {}}, {"UnloadLibrary", {}}}));
}

// The library loads as usual here, so a caller has to check the result of Init as well as that of
// LoadLibrary.
TEST_F(FakeSteam, AFailingInitLeavesNoInterfaces) {
    mFake.SetInitFails(true);
    ASSERT_TRUE(steam::LoadLibrary());
    EXPECT_FALSE(steam::Init());
    EXPECT_FALSE(steam::IsInitialized());
    EXPECT_EQ(steam::SteamUserStats(), nullptr);
}

// Each call the engine can make, and what the fake records and answers.
struct CallCase {
    const char* name;
    // Makes the call and folds any check of its output into the result, so "get int" is true only
    // if the value is 3 too. Calls that return nothing answer true.
    std::function<bool()> call;
    // The name of the call and its arguments as text. Output pointers are not among them.
    SteamCall recorded;
    bool bResult;
};

TEST_F(FakeSteam, RecordsEveryCallWithItsArgumentsAsPassed) {
    // Longer than the 64 and 256 characters Steam allows for a key and a value, so any cutting on
    // the way would show in the record.
    const std::string longKey(70, 'k');
    const std::string longValue(300, 'v');
    // The lambdas below write into these through references, so they are declared before the table
    // and must live as long as it.
    int32_t intValue = 0;
    float floatValue = 0.0f;
    bool bAchieved = false;
    // The rows run in order against one fake, so their order matters: deaths and distance are read
    // before the reset clears them, and set after it. The overload of GetStat and SetStat follows
    // the argument's type, so an int pointer for the float statistic is recorded as GetStatInt32
    // and refused. Refused calls are recorded as well. Numbers come out in decimal, so 0x1234
    // reads 4660.
    const CallCase cases[] = {
        {"logged on", [] { return steam::SteamUser()->BLoggedOn(); }, {"BLoggedOn", {}}, true},
        {"request", [] { return steam::SteamUserStats()->RequestCurrentStats(); }, {"RequestCurrentStats", {}}, true},
        {"get achievement", [&] { return steam::SteamUserStats()->GetAchievement("ACH_TWO", &bAchieved) && bAchieved; },
         {"GetAchievement", {"ACH_TWO"}}, true},
        {"unknown achievement", [&] { return steam::SteamUserStats()->GetAchievement("ACH_NONE", &bAchieved); },
         {"GetAchievement", {"ACH_NONE"}}, false},
        {"set achievement", [] { return steam::SteamUserStats()->SetAchievement("ACH_ONE"); },
         {"SetAchievement", {"ACH_ONE"}}, true},
        {"store", [] { return steam::SteamUserStats()->StoreStats(); }, {"StoreStats", {}}, true},
        {"get int", [&] { return steam::SteamUserStats()->GetStat("deaths", &intValue) && intValue == 3; },
         {"GetStatInt32", {"deaths"}}, true},
        {"get float", [&] { return steam::SteamUserStats()->GetStat("distance", &floatValue) && floatValue == 1.5f; },
         {"GetStatFloat", {"distance"}}, true},
        {"int of a float stat", [&] { return steam::SteamUserStats()->GetStat("distance", &intValue); },
         {"GetStatInt32", {"distance"}}, false},
        {"reset", [] { return steam::SteamUserStats()->ResetAllStats(false); }, {"ResetAllStats", {"false"}}, true},
        {"set int", [] { return steam::SteamUserStats()->SetStat("deaths", int32_t{-7}); },
         {"SetStatInt32", {"deaths", "-7"}}, true},
        {"set float", [] { return steam::SteamUserStats()->SetStat("distance", 0.1f); },
         {"SetStatFloat", {"distance", "0.100000001"}}, true},
        {"set unknown", [] { return steam::SteamUserStats()->SetStat("unknown", int32_t{1}); },
         {"SetStatInt32", {"unknown", "1"}}, false},
        {"app id", [] { return steam::SteamUtils()->GetAppID() == 480; }, {"GetAppID", {}}, true},
        {"overlay", [] { return steam::SteamUtils()->IsOverlayEnabled(); }, {"IsOverlayEnabled", {}}, true},
        {"rich presence, uncut",
         [&] { return steam::SteamFriends()->SetRichPresence(longKey.c_str(), longValue.c_str()); },
         {"SetRichPresence", {longKey, longValue}}, true},
        {"overlay page", [] { steam::SteamFriends()->ActivateGameOverlay("Achievements"); return true; },
         {"ActivateGameOverlay", {"Achievements"}}, true},
        {"web page", [] { steam::SteamFriends()->ActivateGameOverlayToWebPage("https://example.com/"); return true; },
         {"ActivateGameOverlayToWebPage", {"https://example.com/"}}, true},
        {"language", [] { return std::string(steam::SteamApps()->GetCurrentGameLanguage()) == "english"; },
         {"GetCurrentGameLanguage", {}}, true},
        {"dump comment", [] { steam::SetMiniDumpComment("a - b - c"); return true; },
         {"SetMiniDumpComment", {"a - b - c"}}, true},
        {"dump", [] { steam::WriteMiniDump(11, 0x1234); return true; }, {"WriteMiniDump", {"11", "4660"}}, true},
    };
    Start();
    for (const CallCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each row, so the comparison below also catches a call that records more than
        // one entry.
        mFake.ClearCalls();
        EXPECT_EQ(c.call(), c.bResult);
        EXPECT_EQ(mFake.GetCalls(), (std::vector<SteamCall>{c.recorded}));
    }
    // ACH_ONE was set before the reset row and is still achieved, because that reset was asked to
    // spare achievements.
    EXPECT_EQ(mFake.IsAchieved("ACH_ONE"), true);
    EXPECT_EQ(mFake.GetStatIntValue("deaths"), -7);
    EXPECT_EQ(mFake.GetStatFloatValue("distance"), 0.1f);
    EXPECT_EQ(mFake.GetMiniDumpComment(), "a - b - c");
}

TEST_F(FakeSteam, ResetClearsStatisticsAndAchievementsWhenAsked) {
    struct ResetCase {
        const char* name;
        bool bAchievementsToo;
        bool bFails;
        bool bResult;
        int32_t deaths;
        bool bTwoAchieved;
    };
    // The failing row asks for achievements too, and yet nothing changes: deaths stays 3 and
    // ACH_TWO stays achieved, so a failed reset is not a partial one.
    const ResetCase cases[] = {
        {"statistics only", false, false, true, 0, true},
        {"with achievements", true, false, true, 0, false},
        {"failing", true, true, false, 3, true},
    };
    Start();
    for (const ResetCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Defining a name again overwrites its value, which undoes what the row before has
        // cleared.
        mFake.DefineStatInt("deaths", 3);
        mFake.DefineAchievement("ACH_TWO", true);
        mFake.SetResetFails(c.bFails);
        EXPECT_EQ(steam::SteamUserStats()->ResetAllStats(c.bAchievementsToo), c.bResult);
        EXPECT_EQ(mFake.GetStatIntValue("deaths"), c.deaths);
        EXPECT_EQ(mFake.IsAchieved("ACH_TWO"), c.bTwoAchieved);
    }
}

// The count goes down with each store: after 2, two calls fail and the third succeeds without any
// further setting.
TEST_F(FakeSteam, FailsTheStoresItIsToldTo) {
    Start();
    mFake.FailNextStores(2);
    EXPECT_FALSE(steam::SteamUserStats()->StoreStats());
    EXPECT_FALSE(steam::SteamUserStats()->StoreStats());
    EXPECT_TRUE(steam::SteamUserStats()->StoreStats());
}

TEST_F(FakeSteam, DeliversQueuedRecordsOnlyInsideRunCallbacks) {
    Start();
    RecordingCallback<steam::UserStatsReceived> received;
    RecordingCallback<steam::UserStatsStored> stored;
    RecordingCallback<steam::UserAchievementStored> achievement;
    steam::RegisterCallback(&received, steam::UserStatsReceived::kCallbackId);
    steam::RegisterCallback(&stored, steam::UserStatsStored::kCallbackId);
    steam::RegisterCallback(&achievement, steam::UserAchievementStored::kCallbackId);
    // The id needs more than 32 bits, so a record that narrowed it would fail the check below.
    mFake.SetUser(0x1100001DEADBEEFull, true);

    mFake.QueueUserStatsReceived(mFake.GetGameId(), steam::kResultOk);
    // This record names game 77 while the fake's own is 480. It is delivered all the same, so a
    // handler that cares about the game has to compare the id itself.
    mFake.QueueUserStatsStored(77, steam::kResultValuesReverted);
    mFake.QueueUserAchievementStored(mFake.GetGameId(), std::string(200, 'n'), 2, 5);
    EXPECT_EQ(mFake.GetQueuedCount(), 3u);
    // Queueing must not call the handler by itself.
    EXPECT_TRUE(received.mRecords.empty());

    steam::RunCallbacks();
    EXPECT_EQ(mFake.GetQueuedCount(), 0u);
    ASSERT_EQ(received.mRecords.size(), 1u);
    EXPECT_EQ(received.mRecords[0].mGameId, 480u);
    EXPECT_EQ(received.mRecords[0].mResult, steam::kResultOk);
    EXPECT_EQ(received.mRecords[0].mUserId, 0x1100001DEADBEEFull);
    ASSERT_EQ(stored.mRecords.size(), 1u);
    EXPECT_EQ(stored.mRecords[0].mGameId, 77u);
    EXPECT_EQ(stored.mRecords[0].mResult, steam::kResultValuesReverted);
    ASSERT_EQ(achievement.mRecords.size(), 1u);
    // The 200 characters are cut to 127, which leaves room for the terminator in a field of 128.
    EXPECT_EQ(std::string(achievement.mRecords[0].mAchievementName), std::string(127, 'n'));
    EXPECT_EQ(achievement.mRecords[0].mCurrentProgress, 2u);
    EXPECT_EQ(achievement.mRecords[0].mMaxProgress, 5u);

    // Nothing waits: a second run delivers nothing again.
    steam::RunCallbacks();
    EXPECT_EQ(received.mRecords.size(), 1u);
    // The callbacks are locals and go away before the fixture removes the fake, so they are
    // unregistered while their addresses are still valid.
    steam::UnregisterCallback(&received);
    steam::UnregisterCallback(&stored);
    steam::UnregisterCallback(&achievement);
}

TEST_F(FakeSteam, AHandlerMayUnregisterOrQueueDuringDelivery) {
    Start();
    RecordingCallback<steam::UserStatsStored> first;
    RecordingCallback<steam::UserStatsStored> second;
    steam::RegisterCallback(&first, steam::UserStatsStored::kCallbackId);
    steam::RegisterCallback(&second, steam::UserStatsStored::kCallbackId);
    // The second callback was due to get the same record. Removing it from inside the first one's
    // handler must keep it from being called, so delivery has to look at the registrations as they
    // are now and not as they were at the start.
    first.mOnRun = [&] {
        steam::UnregisterCallback(&second);
        mFake.QueueUserStatsStored(1, steam::kResultOk);
    };
    mFake.QueueUserStatsStored(1, steam::kResultOk);
    // If the record queued by the handler were delivered in this same run, the handler would queue
    // another each time and the run would never end.
    steam::RunCallbacks();
    EXPECT_EQ(first.mRecords.size(), 1u);
    EXPECT_TRUE(second.mRecords.empty());
    // The record queued by the handler waits for the next run.
    EXPECT_EQ(mFake.GetQueuedCount(), 1u);
    // Without the hook the next run only delivers the waiting record and queues nothing new.
    first.mOnRun = nullptr;
    steam::RunCallbacks();
    // One record from each run, so the waiting one was kept and not dropped.
    EXPECT_EQ(first.mRecords.size(), 2u);
    steam::UnregisterCallback(&first);
}

TEST_F(FakeSteam, RegistrationsAreCountedByIdAndGoWithTheLibrary) {
    Start();
    RecordingCallback<steam::UserStatsReceived> callback;
    RecordingCallback<steam::UserStatsStored> other;
    steam::RegisterCallback(&callback, steam::UserStatsReceived::kCallbackId);
    // Registering the same callback again under the same id does not add a second entry, so the
    // count stays 1 and a record would reach it once.
    steam::RegisterCallback(&callback, steam::UserStatsReceived::kCallbackId);
    steam::RegisterCallback(&other, steam::UserStatsStored::kCallbackId);
    EXPECT_EQ(mFake.GetRegisteredCount(steam::UserStatsReceived::kCallbackId), 1u);
    EXPECT_EQ(mFake.GetRegisteredCount(steam::UserStatsStored::kCallbackId), 1u);
    steam::UnregisterCallback(&other);
    EXPECT_EQ(mFake.GetRegisteredCount(steam::UserStatsStored::kCallbackId), 0u);
    // The log holds the id of the callback, 1102 for UserStatsStored, although UnregisterCallback
    // is given only the object.
    const std::vector<SteamCall> unregistered = {{"UnregisterCallback", {"1102"}}};
    EXPECT_EQ(mFake.GetCallsTo("UnregisterCallback"), unregistered);

    // Left in the queue on purpose, to show that unloading drops waiting records along with the
    // registrations.
    mFake.QueueUserStatsReceived(mFake.GetGameId(), steam::kResultOk);
    steam::UnloadLibrary();
    EXPECT_EQ(mFake.GetRegisteredCount(steam::UserStatsReceived::kCallbackId), 0u);
    EXPECT_EQ(mFake.GetQueuedCount(), 0u);
}

TEST_F(FakeSteam, ARecordOfAnotherSizeIsNotDelivered) {
    Start();
    // Registered under 1101 but expecting 1102's record.
    RecordingCallback<steam::UserStatsStored> mismatched;
    // Id and size disagree here. Run would copy as many bytes as a UserStatsStored has out of a
    // record of another type, so the fake must skip this callback.
    steam::RegisterCallback(&mismatched, steam::UserStatsReceived::kCallbackId);
    mFake.QueueUserStatsReceived(mFake.GetGameId(), steam::kResultOk);
    steam::RunCallbacks();
    EXPECT_TRUE(mismatched.mRecords.empty());
    steam::UnregisterCallback(&mismatched);
}

TEST(SteamStandIn, AFakeGoneTakesTheLibraryWithIt) {
    {
        // Lives only in this block and is never taken out with RemoveFake: its destruction alone
        // must uninstall it.
        steam::FakeSteamClient fake;
        steam::InstallFake(&fake);
        ASSERT_TRUE(steam::LoadLibrary());
        ASSERT_TRUE(steam::Init());
    }
    // No pointer to the destroyed fake may remain, and the loaded and initialised states must go
    // with it.
    EXPECT_EQ(steam::GetInstalledFake(), nullptr);
    EXPECT_FALSE(steam::IsLibraryLoaded());
    EXPECT_FALSE(steam::IsInitialized());
    // Loading fails again, just as when no fake was ever installed.
    EXPECT_FALSE(steam::LoadLibrary());
}

} // namespace
