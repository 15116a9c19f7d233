// The Galaxy client stand-in: absent without a fake; with one, the library
// and the factory, the recorded calls, the injected failures, the kept
// statistics and achievements, and listener events delivered only inside
// ProcessData to the listeners of their type.

#include "Platform/galaxy/FakeGalaxyClient.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace galaxy;

// Writes every event it hears as text.
class RecordingListener final : public IAuthListener,
                                public IUserStatsAndAchievementsRetrieveListener,
                                public IStatsAndAchievementsStoreListener,
                                public IAchievementChangeListener {
public:
    // Each event becomes one string, with the reason or user after it where there is one, as in
    // "auth failed 3". Tests can then compare the whole sequence at once.
    void OnAuthSuccess() override { mHeard.push_back("auth ok"); }
    void OnAuthFailure(int32_t reason) override { mHeard.push_back("auth failed " + std::to_string(reason)); }
    void OnAuthLost() override { mHeard.push_back("auth lost"); }
    void OnUserStatsAndAchievementsRetrieveSuccess(GalaxyID user) override {
        mHeard.push_back("retrieved " + std::to_string(user));
    }
    void OnUserStatsAndAchievementsRetrieveFailure(GalaxyID user, int32_t reason) override {
        mHeard.push_back("retrieve failed " + std::to_string(user) + " " + std::to_string(reason));
    }
    void OnUserStatsAndAchievementsStoreSuccess() override { mHeard.push_back("stored"); }
    void OnUserStatsAndAchievementsStoreFailure(int32_t reason) override {
        mHeard.push_back("store failed " + std::to_string(reason));
        // The event is written down before the hook runs, so whatever the hook sets off comes
        // later in mHeard. The test for empty is needed because calling an empty std::function
        // throws.
        if (mOnStoreFailure)
            mOnStoreFailure();
    }
    void OnAchievementUnlocked(const char* name) override { mHeard.push_back(std::string("unlocked ") + name); }

    // Gives the pointer to register for a type. Each interface is a separate base of this class
    // and may sit at its own address, so the cast goes through the one that matches the type. The
    // same type must be used again to unregister, so that the pointers agree. A value outside the
    // four types answers null.
    IGalaxyListener* As(ListenerType type) {
        switch (type) {
        case ListenerType::Auth: return static_cast<IAuthListener*>(this);
        case ListenerType::UserStatsAndAchievementsRetrieve:
            return static_cast<IUserStatsAndAchievementsRetrieveListener*>(this);
        case ListenerType::StatsAndAchievementsStore: return static_cast<IStatsAndAchievementsStoreListener*>(this);
        case ListenerType::AchievementChange: return static_cast<IAchievementChangeListener*>(this);
        }
        return nullptr;
    }

    // Events in the order they arrived. Nothing here clears the list, so later checks see the
    // earlier entries too.
    std::vector<std::string> mHeard;
    // Runs on a store failure only, while the event is still being delivered.
    std::function<void()> mOnStoreFailure;
};

// Owns one fake but does not install it, so a test can also look at the state without a client.
// Most tests go through Start and assert that its result is not null.
class GalaxyStandIn : public ::testing::Test {
protected:
    // Runs before mFake is destroyed with the fixture, so no installed pointer outlives it and the
    // next test begins without a fake.
    void TearDown() override { RemoveFake(); }

    // Installs the fake, loads and makes the instance.
    IGalaxy* Start() {
        // The order matters: without a fake the library does not load, and without the library
        // CreateInstance answers null.
        InstallFake(&mFake);
        mpLibrary = LoadClientLibrary("Galaxy.dll");
        return mpLibrary ? GalaxyFactory::CreateInstance() : nullptr;
    }

    FakeGalaxyClient mFake;
    Library* mpLibrary = nullptr;
};

// The fixture's fake exists here but is never installed, which is the case of a machine without
// the client.
TEST_F(GalaxyStandIn, AbsentWithoutAFake) {
    EXPECT_EQ(LoadClientLibrary("Galaxy.dll"), nullptr);
    EXPECT_EQ(GalaxyFactory::CreateInstance(), nullptr);
    EXPECT_EQ(GalaxyFactory::GetInstance(), nullptr);
    EXPECT_EQ(GalaxyFactory::GetErrorManager(), nullptr);
    // Resetting and unloading with nothing there must simply return, so shutdown code can call
    // them without asking first.
    GalaxyFactory::ResetInstance();
    UnloadClientLibrary(nullptr);
    // A fake that was not installed must not hear of the calls made above.
    EXPECT_TRUE(mFake.GetCalls().empty());
}

TEST_F(GalaxyStandIn, TheInstanceLivesFromCreationToResetOrUnload) {
    InstallFake(&mFake);
    // An installed fake is not enough; the factory answers null until the library is loaded.
    EXPECT_EQ(GalaxyFactory::CreateInstance(), nullptr) << "nothing before the library loads";
    Library* const library = LoadClientLibrary("Galaxy.dll");
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(GalaxyFactory::GetInstance(), nullptr);
    IGalaxy* const instance = GalaxyFactory::CreateInstance();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(GalaxyFactory::GetInstance(), instance);
    GalaxyFactory::ResetInstance();
    EXPECT_EQ(GalaxyFactory::GetInstance(), nullptr);

    // A second creation after a reset gives the same address. An equal pointer therefore does not
    // prove that the instance lived on in between.
    ASSERT_EQ(GalaxyFactory::CreateInstance(), instance);
    // Unloading without a reset first must end the instance as well.
    UnloadClientLibrary(library);
    EXPECT_FALSE(mFake.IsLibraryLoaded());
    EXPECT_EQ(GalaxyFactory::GetInstance(), nullptr);
    EXPECT_EQ(mFake.GetCalls("LoadClientLibrary").at(0).mArgs, std::vector<std::string>{"Galaxy.dll"});
}

// Makes one call of each kind and then looks each up by name. Arguments are recorded as text, so
// the table also fixes how numbers and flags are written.
TEST_F(GalaxyStandIn, RecordsArgumentsAsPassed) {
    IGalaxy* const instance = Start();
    ASSERT_NE(instance, nullptr);
    // Drops the calls made by Start, leaving the log with only what follows.
    mFake.ClearCalls();
    instance->Init("01234567890123456", "secret", true);
    instance->Stats()->SetAchievement("ACH_ONE");
    instance->Stats()->SetStatInt("kills", -5);
    instance->Stats()->SetStatFloat("distance", 0.1f);
    // The largest 64-bit value shows that the user is not narrowed or turned negative on its way
    // to the log.
    instance->Stats()->RequestUserStatsAndAchievements(18446744073709551615ull);
    bool bUnlocked = false;
    uint32_t unlockTime = 0;
    instance->Stats()->GetAchievement("ACH.TWO", bUnlocked, unlockTime, 7);
    instance->Friends()->SetRichPresence("status", "In the lighthouse");
    instance->ListenerRegistrar()->Register(ListenerType::AchievementChange, nullptr);

    struct Row {
        const char* mName;
        std::vector<std::string> mArgs;
    };
    // A float is written with nine significant digits, enough to tell any two floats apart, so
    // 0.1f reads 0.100000001. GetAchievement records its name and user but not its two output
    // arguments, and Register records the number of the type, 14, but not the listener.
    const Row rows[] = {
        {"Init", {"01234567890123456", "secret", "true"}},
        {"SetAchievement", {"ACH_ONE"}},
        {"SetStatInt", {"kills", "-5"}},
        {"SetStatFloat", {"distance", "0.100000001"}},
        {"RequestUserStatsAndAchievements", {"18446744073709551615"}},
        {"GetAchievement", {"ACH.TWO", "7"}},
        {"SetRichPresence", {"status", "In the lighthouse"}},
        {"Register", {"14"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mName);
        const std::vector<GalaxyCall> calls = mFake.GetCalls(row.mName);
        // Exactly one entry is wanted, so a call that logged itself twice would fail here.
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].mArgs, row.mArgs);
    }
    EXPECT_TRUE(mFake.IsInitialized());
}

TEST_F(GalaxyStandIn, KeepsStatisticsAndAchievements) {
    IGalaxy* const instance = Start();
    ASSERT_NE(instance, nullptr);
    IStats& stats = *instance->Stats();
    // Put straight into the fake rather than through a client call; the reset further down must
    // clear it all the same.
    mFake.SetStoredAchievement("ACH_KEPT", true);
    stats.SetStatInt("kills", 3);
    stats.SetStatFloat("distance", 2.5f);
    stats.SetAchievement("ACH_ONE");
    bool bUnlocked = false;
    uint32_t unlockTime = 0;
    stats.GetAchievement("ACH_ONE", bUnlocked, unlockTime, 1);
    EXPECT_TRUE(bUnlocked);
    EXPECT_NE(unlockTime, 0u);
    // The name differs from ACH_ONE by one character. The outputs still hold true and a time from
    // the call before, so this also shows that an unknown name overwrites them with false and 0.
    stats.GetAchievement("ACH.ONE", bUnlocked, unlockTime, 1);
    EXPECT_FALSE(bUnlocked) << "names are kept as sent";
    EXPECT_EQ(unlockTime, 0u);
    EXPECT_EQ(stats.GetStatInt("kills", 1), 3);
    EXPECT_FLOAT_EQ(stats.GetStatFloat("distance", 1), 2.5f);
    // A statistic that was never set reads as 0.
    EXPECT_EQ(stats.GetStatInt("never", 1), 0);

    stats.ResetStatsAndAchievements();
    EXPECT_FALSE(mFake.IsAchievementUnlocked("ACH_ONE"));
    EXPECT_FALSE(mFake.IsAchievementUnlocked("ACH_KEPT"));
    EXPECT_EQ(mFake.GetStoredStatInt("kills"), 0);
}

// Each row makes one call fail; the call then leaves an error naming it,
// throws only when asked to, and changes nothing.
TEST_F(GalaxyStandIn, NamedCallsFailAsAsked) {
    // Holds the name under which the failure is injected, the call itself, and a probe that tells
    // whether the call left its mark on the fake.
    struct Row {
        const char* mCall;
        std::function<void(IGalaxy&)> mMake;
        std::function<bool(const FakeGalaxyClient&)> mbChanged;
    };
    // Each probe compares with the state of a new fake, so the values passed must differ from it:
    // SetStatInt sends 4, because 0 could not be told from a statistic never set.
    const Row rows[] = {
        {"SetAchievement", [](IGalaxy& g) { g.Stats()->SetAchievement("ACH_ONE"); },
         [](const FakeGalaxyClient& f) { return f.IsAchievementUnlocked("ACH_ONE"); }},
        {"StoreStatsAndAchievements", [](IGalaxy& g) { g.Stats()->StoreStatsAndAchievements(); },
         [](const FakeGalaxyClient& f) { return f.GetStoreCount() != 0; }},
        {"Init", [](IGalaxy& g) { g.Init("id", "secret", true); },
         [](const FakeGalaxyClient& f) { return f.IsInitialized(); }},
        {"SetStatInt", [](IGalaxy& g) { g.Stats()->SetStatInt("kills", 4); },
         [](const FakeGalaxyClient& f) { return f.GetStoredStatInt("kills") != 0; }},
        {"SetRichPresence", [](IGalaxy& g) { g.Friends()->SetRichPresence("status", "x"); },
         [](const FakeGalaxyClient& f) { return !f.GetRichPresence("status").empty(); }},
    };
    for (const Failure failure : {Failure::Error, Failure::Throw}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.mCall) + (failure == Failure::Throw ? " throwing" : " with an error"));
            // A new fake for each row keeps state left by one call from passing for the effect of
            // another.
            FakeGalaxyClient fake;
            InstallFake(&fake);
            ASSERT_NE(LoadClientLibrary("Galaxy.dll"), nullptr);
            IGalaxy* const instance = GalaxyFactory::CreateInstance();
            ASSERT_NE(instance, nullptr);
            fake.SetFailure(row.mCall, failure);
            // Both kinds of failure must leave the error behind; they differ only in whether the
            // caller sees an exception.
            if (failure == Failure::Throw)
                EXPECT_THROW(row.mMake(*instance), GalaxyError);
            else
                EXPECT_NO_THROW(row.mMake(*instance));
            const IError* const error = GalaxyFactory::GetErrorManager()->GetLastError();
            ASSERT_NE(error, nullptr);
            EXPECT_NE(std::string(error->GetMsg()).find(row.mCall), std::string::npos);
            EXPECT_FALSE(row.mbChanged(fake));

            // The same call is made again with the failure lifted. This shows that the injected
            // failure was what stopped it, and that the probe can answer true at all.
            fake.SetFailure(row.mCall, Failure::None);
            row.mMake(*instance);
            EXPECT_EQ(GalaxyFactory::GetErrorManager()->GetLastError(), nullptr) << "a success clears the error";
            EXPECT_TRUE(row.mbChanged(fake));
            // Needed in every round, because the fake is local to the loop body and is about to be
            // destroyed.
            RemoveFake();
        }
    }
}

// Code that makes a call and then asks for the error passes through accessors on the way. If
// GetInstance or Stats cleared the error as a successful call does, the failure would be lost
// before anyone read it.
TEST_F(GalaxyStandIn, AccessorsKeepTheErrorOfTheCallBefore) {
    IGalaxy* const instance = Start();
    ASSERT_NE(instance, nullptr);
    mFake.SetFailure("SetAchievement", Failure::Error);
    instance->Stats()->SetAchievement("ACH_ONE");
    EXPECT_NE(GalaxyFactory::GetInstance()->Stats(), nullptr);
    EXPECT_NE(GalaxyFactory::GetErrorManager()->GetLastError(), nullptr);
}

// Each listener implements all four interfaces but is registered for one type only, so an event
// sent to the wrong listener would show up as a string in the wrong list.
TEST_F(GalaxyStandIn, EventsGoOnlyToListenersOfTheirTypeInsideProcessData) {
    IGalaxy* const instance = Start();
    ASSERT_NE(instance, nullptr);
    const ListenerType types[] = {ListenerType::Auth, ListenerType::UserStatsAndAchievementsRetrieve,
                                  ListenerType::StatsAndAchievementsStore, ListenerType::AchievementChange};
    RecordingListener listeners[4];
    for (int i = 0; i < 4; ++i)
        instance->ListenerRegistrar()->Register(types[i], listeners[i].As(types[i]));
    // Set before the retrieve events are queued, since they take no user of their own and are
    // expected to carry 42.
    mFake.SetUserID(42);
    // The types are mixed on purpose: within each type the events must still arrive in the order
    // they were queued.
    mFake.QueueAchievementUnlocked("ACH_ONE");
    mFake.QueueAuthFailure(3);
    mFake.QueueRetrieveSuccess();
    mFake.QueueStoreFailure(1);
    mFake.QueueAuthSuccess();
    mFake.QueueRetrieveFailure(2);
    mFake.QueueStoreSuccess();
    mFake.QueueAuthLost();
    // Queueing alone must deliver nothing.
    for (const RecordingListener& listener : listeners)
        EXPECT_TRUE(listener.mHeard.empty());

    instance->ProcessData();
    // Entry i belongs to types[i], so the two arrays must keep the same order.
    const std::vector<std::string> expected[] = {
        {"auth failed 3", "auth ok", "auth lost"},
        {"retrieved 42", "retrieve failed 42 2"},
        {"store failed 1", "stored"},
        {"unlocked ACH_ONE"},
    };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(listeners[i].mHeard, expected[i]) << "listener type " << int(types[i]);
    EXPECT_EQ(mFake.GetQueuedEventCount(), 0u);
}

TEST_F(GalaxyStandIn, EventsQueuedDuringDeliveryWaitAndUnregisteredListenersHearNothing) {
    IGalaxy* const instance = Start();
    ASSERT_NE(instance, nullptr);
    RecordingListener store;
    RecordingListener auth;
    IListenerRegistrar& registrar = *instance->ListenerRegistrar();
    registrar.Register(ListenerType::StatsAndAchievementsStore, store.As(ListenerType::StatsAndAchievementsStore));
    registrar.Register(ListenerType::Auth, auth.As(ListenerType::Auth));
    // Queues a new event from inside a delivery to the same listener.
    store.mOnStoreFailure = [&] { mFake.QueueStoreSuccess(); };
    mFake.QueueStoreFailure(0);
    // Delivers only what was queued before it began. The success queued by the hook waits for the
    // next call, so a handler that always queues another event cannot keep ProcessData from
    // returning.
    instance->ProcessData();
    EXPECT_EQ(store.mHeard, std::vector<std::string>{"store failed 0"});
    instance->ProcessData();
    EXPECT_EQ(store.mHeard, (std::vector<std::string>{"store failed 0", "stored"}));

    // As gives the same pointer as at registration, which is how the registrar can find the entry.
    registrar.Unregister(ListenerType::Auth, auth.As(ListenerType::Auth));
    EXPECT_EQ(mFake.GetListenerCount(ListenerType::Auth), 0u);
    // An event whose type has no listener left is still processed, but nobody hears it.
    mFake.QueueAuthSuccess();
    instance->ProcessData();
    EXPECT_TRUE(auth.mHeard.empty());
}

TEST_F(GalaxyStandIn, AnswersRequestsWhenAsked) {
    IGalaxy* const instance = Start();
    ASSERT_NE(instance, nullptr);
    RecordingListener listener;
    // One listener takes all four types, so mHeard shows the order across types and not just
    // within each.
    for (const ListenerType type : {ListenerType::Auth, ListenerType::UserStatsAndAchievementsRetrieve,
                                    ListenerType::StatsAndAchievementsStore, ListenerType::AchievementChange})
        instance->ListenerRegistrar()->Register(type, listener.As(type));
    mFake.SetUserID(9);
    // From here the fake queues the matching event for each request by itself; the test queues
    // none.
    mFake.SetAnswersRequests(true);
    instance->User()->SignIn();
    instance->Stats()->RequestUserStatsAndAchievements(9);
    instance->Stats()->SetAchievement("ACH_ONE");
    instance->Stats()->StoreStatsAndAchievements();
    instance->ProcessData();
    // The unlock comes after "stored" although SetAchievement was called before the store: it is
    // the store that announces it.
    EXPECT_EQ(listener.mHeard,
              (std::vector<std::string>{"auth ok", "retrieved 9", "stored", "unlocked ACH_ONE"}));
    instance->Stats()->StoreStatsAndAchievements();
    instance->ProcessData();
    // The last entry would be "unlocked ACH_ONE" if the second store announced the achievement
    // again.
    EXPECT_EQ(listener.mHeard.back(), "stored") << "an achievement is announced once";
}

} // namespace
