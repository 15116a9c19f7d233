// The engine's Galaxy layer over the client stand-in's fake: the
// once-per-process load, the sign-in with its retry delays, the achievement
// cache under the names the script uses while Galaxy hears its own, the
// pending store, the console messages, the credentials, and every client
// call failing in turn without an exception getting out.

#include "GameEngine/services/Galaxy.h"
#include "GameEngine/services/GalaxyTestSupport.h"

#include "GameEngine/script/ScriptCall.h"
#include "Platform/galaxy/FakeGalaxyClient.h"
#include "../support/ConsoleCapture.h"
#include "../support/ScopedEnvironment.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace GalaxyTest {

using galaxy::Failure;
using galaxy::FakeGalaxyClient;
using galaxy::ListenerType;

// Made-up credentials of the right shapes.
constexpr const char* kClientId = "01234567890123456";
constexpr const char* kClientSecret = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// The clock the layer reads through Now(). SetUp and FrameAt are what move it, so a delay of many
// seconds is tested without waiting and the time of a frame is exact.
double gNow = 0.0;
double Now() { return gNow; }

// One cached achievement as the script's table lists it.
struct Listed {
    std::string mId;
    bool mbAchieved = false;
    // Lets a whole map of entries be compared with one EXPECT_EQ.
    bool operator==(const Listed&) const = default;
};

// Galaxy::PushAchievements read back from Lua: key -> {id, achieved}.
std::map<std::string, Listed> ListAchievements() {
    // Each call uses a Lua state of its own, so nothing is left over between readings. When the
    // layer pushes no table the map stays empty, which the caller can't tell from an empty table.
    lua_State* const L = luaL_newstate();
    const ScriptCall call(L);
    Galaxy::PushAchievements(call);
    std::map<std::string, Listed> listed;
    if (lua_istable(L, -1)) {
        // A nil key makes lua_next start at the table's first entry.
        lua_pushnil(L);
        while (lua_next(L, -2)) {
            // The stack is now table, key, entry. This pushes the id on top, which is why the next
            // read finds the entry at -2 instead of -1.
            lua_getfield(L, -1, "id");
            lua_getfield(L, -2, "achieved");
            // With both fields pushed, the key is at -4, the id at -2 and the flag at -1. A
            // missing id becomes an empty string. lua_tostring converts a numeric key in place,
            // which would confuse lua_next, so this relies on string keys.
            listed[lua_tostring(L, -4)] = {lua_tostring(L, -2) ? lua_tostring(L, -2) : "", lua_toboolean(L, -1) != 0};
            // Drops the flag, the id and the entry but leaves the key, which the next lua_next
            // needs to go on from.
            lua_pop(L, 3);
        }
    }
    // Closing frees Lua's strings; the map holds copies made before this.
    lua_close(L);
    return listed;
}

// The layer's state is static, so this fixture resets it around each test. Tests that loop over
// rows call TearDown and SetUp themselves to give each row the same fresh start.
class GalaxyLayer : public ::testing::Test {
protected:
    // Only prepares the layer: the library is loaded by the first Update, not by CreateState. A
    // test can therefore still remove the fake, set a failure or change the credentials after this
    // and before its first frame.
    void SetUp() override {
        Galaxy::ResetForTests();
        Galaxy::SetTimerSource(&Now);
        Galaxy::SetClientCredentials(kClientId, kClientSecret);
        gNow = 0.0;
        mpFake = std::make_unique<FakeGalaxyClient>();
        galaxy::InstallFake(mpFake.get());
        Galaxy::CreateState();
    }
    // The layer is reset while the fake is still installed, so whatever it releases still has a
    // client to go to. mpFake itself stays alive until the next SetUp replaces it or the fixture
    // ends. The timer and credentials are cleared so that no later test inherits them.
    void TearDown() override {
        Galaxy::ResetForTests();
        galaxy::RemoveFake();
        Galaxy::SetTimerSource(nullptr);
        Galaxy::SetClientCredentials("", "");
    }

    // One frame at the given time.
    void FrameAt(double seconds) {
        // The time must be set first, because Update reads it through the installed timer.
        gNow = seconds;
        Galaxy::Update();
    }
    // Initialised, signed in and with the statistics retrieved.
    void StartSignedIn() {
        // Needs three frames, all at the current time: the first initialises and asks to sign in,
        // the second delivers the sign-in answer and requests the statistics, the third delivers
        // those. An answer queued before the first frame would come before its request.
        FrameAt(gNow);
        mpFake->QueueAuthSuccess();
        FrameAt(gNow);
        mpFake->QueueRetrieveSuccess();
        FrameAt(gNow);
        // A failed ASSERT leaves this helper only; the calling test goes on.
        ASSERT_TRUE(Galaxy::AreStatsRetrieved());
    }
    // Gives the arguments of the latest call of that name. The result is also empty when the call
    // was never made, so a comparison with a non-empty list proves the call as well.
    std::vector<std::string> ArgsOf(const char* call) const {
        const std::vector<galaxy::GalaxyCall> calls = mpFake->GetCalls(call);
        return calls.empty() ? std::vector<std::string>{} : calls.back().mArgs;
    }

    // Made afresh for every run (rows of a table run one after another).
    std::unique_ptr<FakeGalaxyClient> mpFake;
};

TEST_F(GalaxyLayer, NotPresentWithoutAFake) {
    // Uninstalls the fake without destroying it, so its call log can still be read at the end to
    // show that nothing reached it.
    galaxy::RemoveFake();
    FrameAt(0.0);
    // A second, later frame shows that time passing doesn't change the outcome.
    FrameAt(10.0);
    EXPECT_TRUE(Galaxy::HasState());
    EXPECT_FALSE(Galaxy::IsLibraryFound());
    EXPECT_FALSE(Galaxy::IsInitialized());
    EXPECT_FALSE(Galaxy::IsSignedIn());
    EXPECT_FALSE(Galaxy::UnlockAchievement("ACH.ONE"));
    // Starts at a value that isn't zero, so the check below shows that a failed read leaves the
    // caller's variable alone.
    int32_t value = 7;
    EXPECT_FALSE(Galaxy::GetStatInt("kills", value));
    EXPECT_EQ(value, 7);
    EXPECT_EQ(Galaxy::GetUserID(), 0u);
    EXPECT_TRUE(ListAchievements().empty());
    EXPECT_TRUE(mpFake->GetCalls().empty());
}

TEST_F(GalaxyLayer, NothingHappensWithoutTheState) {
    // An update without the state must not use up the single load attempt; the frame at 1.0 below
    // still initialises.
    Galaxy::DestroyState();
    FrameAt(0.0);
    EXPECT_FALSE(Galaxy::HasState());
    EXPECT_TRUE(mpFake->GetCalls().empty());
    Galaxy::CreateState();
    FrameAt(1.0);
    EXPECT_TRUE(Galaxy::IsInitialized()) << "the try waits for the state";
}

TEST_F(GalaxyLayer, TheInitialisingUpdateHandsOverTheCredentialsAndSignsInAtOnce) {
    FrameAt(0.0);
    EXPECT_TRUE(Galaxy::IsLibraryFound());
    EXPECT_TRUE(Galaxy::IsInitialized());
    EXPECT_EQ(ArgsOf("LoadClientLibrary"), std::vector<std::string>{"Galaxy.dll"});
    EXPECT_EQ(ArgsOf("Init"), (std::vector<std::string>{kClientId, kClientSecret, "true"}));
    // The request goes out in the same update that initialises, with no second frame needed.
    EXPECT_EQ(mpFake->CountCalls("SignIn"), 1u);
    EXPECT_EQ(mpFake->CountCalls("ProcessData"), 1u);
    for (const ListenerType type : {ListenerType::Auth, ListenerType::UserStatsAndAchievementsRetrieve,
                                    ListenerType::StatsAndAchievementsStore, ListenerType::AchievementChange})
        EXPECT_EQ(mpFake->GetListenerCount(type), 1u) << int(type);
    // Far beyond the retry delays, yet no second request follows: the delay starts with a failure
    // answer, and none has come.
    FrameAt(100.0);
    EXPECT_EQ(mpFake->CountCalls("SignIn"), 1u) << "one request until it is answered";
}

// Each row is a run of sign-in answers; after each, the seconds until the
// next sign-in is requested (counted from the answer), or none ever.
TEST_F(GalaxyLayer, SignInRetriesWaitTheirDelays) {
    // The two markers are negative so that they can't be mistaken for a failure reason, which the
    // rows give as 0 or more.
    constexpr int kSuccess = -1;
    constexpr int kLost = -2;
    struct Answer {
        int mReason;
        std::optional<double> mWait;
    };
    struct Row {
        const char* mName;
        std::vector<Answer> mAnswers;
    };
    // In the third row the waits go 2, 4, then a success, then 2 again: without the reset the last
    // would be 8. In the row with reason 9 the wait stays at 2 where reason 3 would have made it
    // 4.
    const Row rows[] = {
        {"reason 3 doubles", {{3, 2.0}, {3, 4.0}, {3, 8.0}}},
        {"reason 0 doubles", {{0, 2.0}, {0, 4.0}}},
        {"a success resets the delay", {{3, 2.0}, {3, 4.0}, {kSuccess, std::nullopt}, {3, 2.0}}},
        {"reason 1 stops", {{1, std::nullopt}}},
        {"reason 2 stops", {{2, std::nullopt}}},
        {"reason 4 stops", {{3, 2.0}, {4, std::nullopt}}},
        {"reason 5 stops", {{5, std::nullopt}}},
        {"another reason keeps retry and delay", {{3, 2.0}, {9, 2.0}}},
        {"lost signs in at once", {{kSuccess, std::nullopt}, {kLost, 0.0}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mName);
        // A delay grown in one row would carry over into the next, so each row gets a fresh layer
        // and a fresh fake.
        TearDown();
        SetUp();
        double at = 0.0;
        FrameAt(at);
        ASSERT_EQ(mpFake->CountCalls("SignIn"), 1u);
        for (const Answer& answer : row.mAnswers) {
            // Each answer comes half a second after the request before it. The first row runs like
            // this: answer at 0.5, request at 2.5, answer at 3.0, request at 7.0, answer at 7.5,
            // request at 15.5.
            at += 0.5;
            if (answer.mReason == kSuccess)
                mpFake->QueueAuthSuccess();
            else if (answer.mReason == kLost)
                mpFake->QueueAuthLost();
            else
                mpFake->QueueAuthFailure(answer.mReason);
            FrameAt(at);
            // Counted after the frame that delivered the answer, so the request must come in a
            // later frame. Even after a lost sign-in, with a wait of 0, it is the next frame that
            // asks, at the same time.
            const size_t before = mpFake->CountCalls("SignIn");
            if (!answer.mWait) {
                // Looks 1000 seconds ahead without moving `at`, so the next answer of the row
                // arrives at an earlier time than this frame. That works because the wait is
                // counted from the answer's own frame.
                FrameAt(at + 1000.0);
                EXPECT_EQ(mpFake->CountCalls("SignIn"), before) << "after answer " << answer.mReason;
                continue;
            }
            // A wait of zero has no moment before it that could be checked.
            if (*answer.mWait > 0.0) {
                FrameAt(at + *answer.mWait - 0.01);
                EXPECT_EQ(mpFake->CountCalls("SignIn"), before) << "early after answer " << answer.mReason;
            }
            at += *answer.mWait;
            FrameAt(at);
            EXPECT_EQ(mpFake->CountCalls("SignIn"), before + 1) << "after answer " << answer.mReason;
        }
    }
}

TEST_F(GalaxyLayer, ARefusedSignInIsAskedAgain) {
    for (const Failure failure : {Failure::Throw, Failure::Error}) {
        SCOPED_TRACE(failure == Failure::Throw ? "throwing" : "with an error");
        TearDown();
        SetUp();
        mpFake->SetFailure("SignIn", failure);
        FrameAt(0.0);
        // Only a tenth of a second later the layer asks again: a request that couldn't be made
        // isn't an answer and doesn't start the 2 second delay.
        FrameAt(0.1);
        // CountCalls includes calls that failed, so this is the first attempt and its repeat.
        EXPECT_EQ(mpFake->CountCalls("SignIn"), 2u);
        mpFake->SetFailure("SignIn", Failure::None);
        FrameAt(0.2);
        // The third request went through in the frame before, so the layer now waits for its
        // answer and the count stays at 3.
        FrameAt(0.3);
        EXPECT_EQ(mpFake->CountCalls("SignIn"), 3u) << "one request until it is answered";
    }
}

TEST_F(GalaxyLayer, SigningInRequestsTheStatistics) {
    FrameAt(0.0);
    // Set after the initialising frame, so the 77 expected below can't have been read during
    // initialisation.
    mpFake->SetUserID(77);
    mpFake->QueueAuthSuccess();
    // One frame both delivers the sign-in and sends the request for the statistics, with the
    // user's id as its argument.
    FrameAt(0.0);
    EXPECT_TRUE(Galaxy::IsSignedIn());
    EXPECT_FALSE(Galaxy::AreStatsRetrieved());
    EXPECT_EQ(ArgsOf("RequestUserStatsAndAchievements"), std::vector<std::string>{"77"});
    EXPECT_EQ(Galaxy::GetUserID(), 77u);
    mpFake->QueueRetrieveSuccess();
    FrameAt(0.0);
    EXPECT_TRUE(Galaxy::AreStatsRetrieved());
    // Losing the sign-in also drops the retrieved statistics, and the user id goes back to 0.
    mpFake->QueueAuthLost();
    FrameAt(0.0);
    EXPECT_FALSE(Galaxy::AreStatsRetrieved());
    EXPECT_EQ(Galaxy::GetUserID(), 0u);
}

TEST_F(GalaxyLayer, AnUnlockWaitsForTheStatisticsAndIsStoredOnTheNextFrame) {
    FrameAt(0.0);
    mpFake->QueueAuthSuccess();
    FrameAt(0.0);
    // Refused because the statistics aren't there yet. The refusal isn't remembered for the next
    // frame either, as the two zero counts show.
    EXPECT_FALSE(Galaxy::UnlockAchievement("ACH.ONE"));
    FrameAt(0.0);
    EXPECT_EQ(mpFake->CountCalls("SetAchievement"), 0u);
    EXPECT_EQ(mpFake->CountCalls("StoreStatsAndAchievements"), 0u);

    mpFake->QueueRetrieveSuccess();
    FrameAt(0.0);
    EXPECT_TRUE(Galaxy::UnlockAchievement("ACH.ONE"));
    // Unlocking only marks the store as pending; the call is left to the next Update.
    EXPECT_EQ(mpFake->CountCalls("StoreStatsAndAchievements"), 0u);
    FrameAt(0.0);
    EXPECT_EQ(mpFake->CountCalls("StoreStatsAndAchievements"), 1u);
    FrameAt(0.0);
    // The store call that went through ended the pending state. The test has queued no store
    // notice, so the layer doesn't wait for one before it stops asking.
    EXPECT_EQ(mpFake->CountCalls("StoreStatsAndAchievements"), 1u);
}

TEST_F(GalaxyLayer, AFailedStoreIsTriedAgainNextFrame) {
    for (const Failure failure : {Failure::Throw, Failure::Error}) {
        SCOPED_TRACE(failure == Failure::Throw ? "throwing" : "with an error");
        TearDown();
        SetUp();
        StartSignedIn();
        ASSERT_TRUE(Galaxy::UnlockAchievement("ACH.ONE"));
        mpFake->SetFailure("StoreStatsAndAchievements", failure);
        FrameAt(0.0);
        FrameAt(0.0);
        // Each of the two frames tried once. CountCalls counts the attempts while GetStoreCount
        // counts the stores that went through, hence 2 and 0.
        EXPECT_EQ(mpFake->CountCalls("StoreStatsAndAchievements"), 2u);
        EXPECT_EQ(mpFake->GetStoreCount(), 0u);
        mpFake->SetFailure("StoreStatsAndAchievements", Failure::None);
        FrameAt(0.0);
        FrameAt(0.0);
        // The third attempt succeeds and the frame after it adds none, so the pending mark went
        // only with the success.
        EXPECT_EQ(mpFake->CountCalls("StoreStatsAndAchievements"), 3u);
        EXPECT_EQ(mpFake->GetStoreCount(), 1u);
    }
}

TEST_F(GalaxyLayer, GalaxyHearsItsNamesAndNoticesFindTheScriptsEntries) {
    StartSignedIn();
    // Placed under the name Galaxy uses. It is found through ACH.KEPT below because the layer
    // turns the dot into an underscore before asking.
    mpFake->SetStoredAchievement("ACH_KEPT", true);
    Galaxy::FindOrAddAchievement("ACH.ONE");
    Galaxy::FindOrAddAchievement("ACH.KEPT");
    EXPECT_EQ(ArgsOf("GetAchievement"), (std::vector<std::string>{"ACH_KEPT", std::to_string(FakeGalaxyClient::kDefaultUserID)}));
    ASSERT_TRUE(Galaxy::UnlockAchievement("ACH.ONE"));
    EXPECT_EQ(ArgsOf("SetAchievement"), std::vector<std::string>{"ACH_ONE"});
    EXPECT_TRUE(mpFake->IsAchievementUnlocked("ACH_ONE"));

    // The first notice names an entry the script has already added, the second one it hasn't asked
    // for yet.
    mpFake->QueueAchievementUnlocked("ACH_ONE");
    mpFake->QueueAchievementUnlocked("ACH_NEW");
    FrameAt(0.0);
    // The script's other spelling of a cached achievement is the same entry.
    Galaxy::FindOrAddAchievement("ACH_ONE");
    // The script never unlocks this one, so its achieved flag in the table below can only stem
    // from the notice.
    Galaxy::FindOrAddAchievement("ACH.NEW");
    // The keys are Galaxy's names while each id keeps the script's spelling with the dot. ACH.ONE
    // stays so even though the notice and the last lookup both used ACH_ONE.
    const std::map<std::string, Listed> expected = {
        {"ACH_KEPT", {"ACH.KEPT", true}},
        {"ACH_NEW", {"ACH.NEW", true}},
        {"ACH_ONE", {"ACH.ONE", true}},
    };
    EXPECT_EQ(ListAchievements(), expected);
    // A failed store reads every entry back from Galaxy: once each.
    mpFake->ClearCalls();
    // The calls were cleared just before, so the reads collected below are those this failure sets
    // off.
    mpFake->QueueStoreFailure(0);
    FrameAt(0.0);
    std::vector<std::string> fetched;
    for (const galaxy::GalaxyCall& call : mpFake->GetCalls("GetAchievement"))
        fetched.push_back(call.mArgs.at(0));
    // The reads come in the order of Galaxy's names, not in the order of adding, which began with
    // ACH.ONE. A second entry for another spelling would show up here as an extra read.
    EXPECT_EQ(fetched, (std::vector<std::string>{"ACH_KEPT", "ACH_NEW", "ACH_ONE"}));
}

TEST_F(GalaxyLayer, TheTableWaitsForTheStatistics) {
    FrameAt(0.0);
    mpFake->QueueAuthSuccess();
    FrameAt(0.0);
    // The entry may be added this early; it is the listing that stays empty until the statistics
    // arrive.
    Galaxy::FindOrAddAchievement("ACH.ONE");
    EXPECT_TRUE(ListAchievements().empty());
    mpFake->QueueRetrieveSuccess();
    FrameAt(0.0);
    EXPECT_EQ(ListAchievements().size(), 1u);
}

TEST_F(GalaxyLayer, StatisticsAndPresenceActOnlyOnceRetrieved) {
    // mName is also the name of the client call, so the same rows serve to count the calls. mAct
    // tells whether the action worked, and for the getters also whether the value was right.
    struct Row {
        const char* mName;
        std::function<bool()> mAct;
    };
    const Row rows[] = {
        {"SetStatInt", [] { return Galaxy::SetStatInt("kills", 3); }},
        {"SetStatFloat", [] { return Galaxy::SetStatFloat("distance", 2.5f); }},
        {"GetStatInt",
         [] {
             int32_t out = 0;
             return Galaxy::GetStatInt("kills", out) && out == 3;
         }},
        {"GetStatFloat",
         [] {
             float out = 0.0f;
             return Galaxy::GetStatFloat("distance", out) && out == 2.5f;
         }},
        {"SetRichPresence",
         [] {
             // The layer drops the key it is given and writes under "status", which is read back
             // below. The call has no result to check, so the row just reports true.
             Galaxy::SetRichPresence("ignored", "In the lighthouse");
             return true;
         }},
    };
    FrameAt(0.0);
    mpFake->QueueAuthSuccess();
    FrameAt(0.0);
    // The values are in place before the statistics are retrieved, so the zero counts come from
    // the layer holding back and not from having nothing to read.
    mpFake->SetStoredStatInt("kills", 3);
    mpFake->SetStoredStatFloat("distance", 2.5f);
    for (const Row& row : rows)
        row.mAct();
    for (const Row& row : rows)
        EXPECT_EQ(mpFake->CountCalls(row.mName), 0u) << row.mName << " before the statistics";

    mpFake->QueueRetrieveSuccess();
    FrameAt(0.0);
    for (const Row& row : rows)
        EXPECT_TRUE(row.mAct()) << row.mName;
    EXPECT_EQ(mpFake->GetRichPresence("status"), "In the lighthouse");
    // The rows have run twice by now, but the first pass never got as far as the client.
    EXPECT_EQ(mpFake->CountCalls("GetStatInt"), 1u);
    EXPECT_EQ(ArgsOf("GetStatInt"), (std::vector<std::string>{"kills", std::to_string(FakeGalaxyClient::kDefaultUserID)}));

    // The two ways a client call can fail: it returns normally but leaves an error, or it throws.
    // Both have to come back as false.
    mpFake->SetFailure("SetStatInt", Failure::Error);
    EXPECT_FALSE(Galaxy::SetStatInt("kills", 4)) << "an error is a failure";
    mpFake->SetFailure("SetStatInt", Failure::Throw);
    EXPECT_FALSE(Galaxy::SetStatInt("kills", 4));
}

TEST_F(GalaxyLayer, ResetNeedsAchievementsTooAndClearsTheCache) {
    StartSignedIn();
    mpFake->SetStoredAchievement("ACH_ONE", true);
    Galaxy::FindOrAddAchievement("ACH.ONE");
    // Without the achievements flag the client isn't called at all, so the statistics aren't reset
    // either.
    Galaxy::ResetStatsAndAchievements(false);
    EXPECT_EQ(mpFake->CountCalls("ResetStatsAndAchievements"), 0u);
    // Indexing adds a default entry with a false flag when the key is missing, so this also proves
    // that the entry is listed.
    EXPECT_TRUE(ListAchievements()["ACH_ONE"].mbAchieved);

    mpFake->SetFailure("ResetStatsAndAchievements", Failure::Throw);
    Galaxy::ResetStatsAndAchievements(true);
    // The cached flags are cleared only after the client's reset went through.
    EXPECT_TRUE(ListAchievements()["ACH_ONE"].mbAchieved) << "a failed reset leaves the cache";
    mpFake->SetFailure("ResetStatsAndAchievements", Failure::None);
    Galaxy::ResetStatsAndAchievements(true);
    EXPECT_FALSE(ListAchievements()["ACH_ONE"].mbAchieved);
    EXPECT_FALSE(mpFake->IsAchievementUnlocked("ACH_ONE"));
}

// Each row: how initialisation fails. The library was found, so
// "IsRunningSteam" reports it, but Galaxy stays uninitialised and unloaded.
TEST_F(GalaxyLayer, FoundButFailingToInitialise) {
    // CreateInstance and GetInstance appear only as throwing, Init in both ways of failing.
    struct Row {
        const char* mCall;
        Failure mFailure;
    };
    const Row rows[] = {
        {"Init", Failure::Throw},
        {"Init", Failure::Error},
        {"CreateInstance", Failure::Throw},
        {"GetInstance", Failure::Throw},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mCall);
        TearDown();
        SetUp();
        // Takes effect in time because the library is loaded by the frame below, not by SetUp.
        mpFake->SetFailure(row.mCall, row.mFailure);
        FrameAt(0.0);
        EXPECT_TRUE(Galaxy::IsLibraryFound());
        EXPECT_FALSE(Galaxy::IsInitialized());
        // After a failed start the layer has let go of the instance and the library again, and no
        // sign-in was tried.
        EXPECT_FALSE(mpFake->IsLibraryLoaded());
        EXPECT_FALSE(mpFake->HasInstance());
        EXPECT_EQ(mpFake->CountCalls("SignIn"), 0u);
    }
}

TEST_F(GalaxyLayer, OneTryPerProcess) {
    FrameAt(0.0);
    ASSERT_TRUE(Galaxy::IsInitialized());
    // Gives up the library, but not the knowledge that it was found and that the one try has been
    // made.
    Galaxy::DestroyState();
    EXPECT_FALSE(Galaxy::IsInitialized());
    EXPECT_FALSE(mpFake->IsLibraryLoaded());
    Galaxy::CreateState();
    FrameAt(1.0);
    EXPECT_FALSE(Galaxy::IsInitialized());
    EXPECT_TRUE(Galaxy::IsLibraryFound()) << "kept across the restart";
    // The count is taken over both states: the second one never asked for the library.
    EXPECT_EQ(mpFake->CountCalls("LoadClientLibrary"), 1u);

    // Absent at the first try, a fake installed later is never loaded.
    TearDown();
    SetUp();
    galaxy::RemoveFake();
    FrameAt(0.0);
    // The try was spent in the frame above while no client was there, so this fake must see no
    // load call even after a new state.
    galaxy::InstallFake(mpFake.get());
    Galaxy::DestroyState();
    Galaxy::CreateState();
    FrameAt(1.0);
    EXPECT_FALSE(Galaxy::IsLibraryFound());
    EXPECT_EQ(mpFake->CountCalls("LoadClientLibrary"), 0u);
}

TEST_F(GalaxyLayer, DestroyingTheStateUnregistersTheListeners) {
    StartSignedIn();
    mpFake->ClearCalls();
    Galaxy::DestroyState();
    std::vector<std::string> types;
    for (const galaxy::GalaxyCall& call : mpFake->GetCalls("Unregister"))
        types.push_back(call.mArgs.at(0));
    // The order counts in this comparison: one Unregister for each listener, its type given as a
    // number.
    EXPECT_EQ(types, (std::vector<std::string>{"12", "13", "14", "7"}));
    for (const ListenerType type : {ListenerType::Auth, ListenerType::UserStatsAndAchievementsRetrieve,
                                    ListenerType::StatsAndAchievementsStore, ListenerType::AchievementChange})
        EXPECT_EQ(mpFake->GetListenerCount(type), 0u) << int(type);
    EXPECT_FALSE(mpFake->IsLibraryLoaded());
    // The library is unloaded and the listeners are gone, yet Shutdown isn't called on the way.
    EXPECT_EQ(mpFake->CountCalls("Shutdown"), 0u);
    // Events after the state went reach nobody.
    EXPECT_FALSE(Galaxy::IsSignedIn());
    EXPECT_TRUE(ListAchievements().empty());
}

// Each row: what the client reports, and the console line it gives.
TEST_F(GalaxyLayer, ConsoleMessages) {
    // The rows share one session and build on each other, so their order matters: the sign-in
    // comes first and the loss of it last.
    struct Row {
        std::function<void(FakeGalaxyClient&)> mQueue;
        const char* mLine;
    };
    const Row rows[] = {
        {[](FakeGalaxyClient& f) { f.QueueAuthSuccess(); }, "GOG GALAXY: Authentication completed"},
        {[](FakeGalaxyClient& f) { f.QueueRetrieveSuccess(); }, "GOG GALAXY: Stats retrieved!"},
        {[](FakeGalaxyClient& f) { f.QueueRetrieveFailure(1); }, "GOG GALAXY: Stats retrieve failed!"},
        {[](FakeGalaxyClient& f) { f.QueueStoreSuccess(); }, "GOG GALAXY: Stat stored!"},
        {[](FakeGalaxyClient& f) { f.QueueStoreFailure(1); }, "GOG GALAXY: Stats store failed!"},
        {[](FakeGalaxyClient& f) { f.QueueAchievementUnlocked("ACH_ONE"); }, "GOG GALAXY: Achievement ACH_ONE stored"},
        {[](FakeGalaxyClient& f) { f.QueueAuthFailure(3); }, "GOG GALAXY: Failed to authenticate because of 3"},
        {[](FakeGalaxyClient& f) { f.QueueAuthLost(); }, "GOG GALAXY: Lost authentication"},
    };
    // Starts before the first frame; whatever that frame prints is cleared at the top of the loop.
    ConsoleCapture console;
    FrameAt(0.0);
    for (const Row& row : rows) {
        console.Clear();
        row.mQueue(*mpFake);
        FrameAt(0.0);
        // Exactly one line for each event. It has to be an ASSERT, since the next check reads the
        // first line.
        ASSERT_EQ(console.Lines().size(), 1u) << row.mLine;
        EXPECT_EQ(console.Lines()[0].mText, row.mLine);
    }
}

TEST_F(GalaxyLayer, FailedPresenceAndResetAreReported) {
    ConsoleCapture console;
    StartSignedIn();
    // Drops the lines the sign-in printed, so the text below holds nothing but the two failures.
    console.Clear();
    mpFake->SetFailure("SetRichPresence", Failure::Throw);
    mpFake->SetFailure("ResetStatsAndAchievements", Failure::Throw);
    Galaxy::SetRichPresence("status", "x");
    Galaxy::ResetStatsAndAchievements(true);
    EXPECT_EQ(console.Text(), "error SetRichPresenceContext\nerror resetting stats\n");
}

TEST_F(GalaxyLayer, CredentialsComeFromTheSettingsAndAreNeverShown) {
    ScopedEnvironment environment;
    environment.Set(Galaxy::kClientIdVariable, kClientId);
    environment.Set(Galaxy::kClientSecretVariable, kClientSecret);
    // Blanks the credentials SetUp handed over, so that those reaching Init can only come from the
    // settings.
    Galaxy::SetClientCredentials("", "");
    Galaxy::LoadClientCredentials();
    ConsoleCapture console;
    // With the fake answering requests itself, the unlock and store below run as a complete
    // session while the console is captured.
    mpFake->SetAnswersRequests(true);
    StartSignedIn();
    ASSERT_TRUE(Galaxy::UnlockAchievement("ACH.ONE"));
    FrameAt(0.0);
    FrameAt(0.0);
    EXPECT_EQ(ArgsOf("Init"), (std::vector<std::string>{kClientId, kClientSecret, "true"}));
    // Without any output the two searches below would succeed without proving anything.
    EXPECT_FALSE(console.Text().empty());
    EXPECT_EQ(console.Text().find(kClientSecret), std::string::npos);
    EXPECT_EQ(console.Text().find(kClientId), std::string::npos);
}

TEST_F(GalaxyLayer, EmptyCredentialsAreHandedOverAsTheyAre) {
    ScopedEnvironment environment;
    // One variable gets a null value and the other an empty string; both must end as an empty
    // credential that replaces the one from SetUp.
    environment.Set(Galaxy::kClientIdVariable, nullptr);
    environment.Set(Galaxy::kClientSecretVariable, "");
    Galaxy::LoadClientCredentials();
    FrameAt(0.0);
    // The test tree is configured without built-in credentials.
    EXPECT_EQ(ArgsOf("Init"), (std::vector<std::string>{"", "", "true"}));
    EXPECT_TRUE(Galaxy::IsInitialized()) << "the client decides";
}

// Every client call in turn throws (and, in a second pass, leaves an error)
// through a whole session: nothing gets out of the layer.
TEST_F(GalaxyLayer, EveryClientCallMayFail) {
    // 26 calls in two ways of failing make 52 sessions, each on a fresh layer.
    const char* const calls[] = {
        "LoadClientLibrary", "UnloadClientLibrary", "CreateInstance", "GetInstance", "GetErrorManager",
        "ResetInstance", "Init", "User", "Friends", "Stats", "ListenerRegistrar", "ProcessData", "GetGalaxyID",
        "SignIn", "SetRichPresence", "RequestUserStatsAndAchievements", "GetStatInt", "GetStatFloat", "SetStatInt",
        "SetStatFloat", "GetAchievement", "SetAchievement", "StoreStatsAndAchievements",
        "ResetStatsAndAchievements", "Register", "Unregister",
    };
    for (const Failure failure : {Failure::Throw, Failure::Error}) {
        for (const char* const call : calls) {
            SCOPED_TRACE(std::string(call) + (failure == Failure::Throw ? " throwing" : " with an error"));
            TearDown();
            SetUp();
            mpFake->SetAnswersRequests(true);
            // The failure stays set for the whole session, so a call that is repeated each frame
            // fails each time.
            mpFake->SetFailure(call, failure);
            // DestroyState is part of the block because Unregister and UnloadClientLibrary belong
            // to the shutdown. The frames and actions run whatever the failure was, so the later
            // ones also meet a layer that never got initialised or signed in.
            EXPECT_NO_THROW({
                for (int frame = 0; frame < 4; ++frame)
                    FrameAt(double(frame));
                Galaxy::FindOrAddAchievement("ACH.ONE");
                Galaxy::UnlockAchievement("ACH.ONE");
                Galaxy::SetStatInt("kills", 1);
                Galaxy::SetStatFloat("distance", 1.0f);
                int32_t i = 0;
                float f = 0.0f;
                Galaxy::GetStatInt("kills", i);
                Galaxy::GetStatFloat("distance", f);
                Galaxy::SetRichPresence("status", "x");
                FrameAt(4.0);
                FrameAt(5.0);
                ListAchievements();
                Galaxy::GetUserID();
                Galaxy::ResetStatsAndAchievements(true);
                Galaxy::DestroyState();
            });
        }
    }
}

} // namespace GalaxyTest
