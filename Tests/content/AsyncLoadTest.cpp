// Asynchronous loading: objects are read on workers and installed on the main
// thread, a load waits for the resources its object refers to, repeated
// requests merge into one job whose priority rises, blocking waits move the
// load forward, ready loads are finished first-come then by wanted time, and
// shutdown with loads in flight frees everything and installs nothing.

#include "ContentServiceFakes.h"
#include "../handles/HandleTestSupport.h"
#include "../support/ConsoleCapture.h"

#include "GameEngine/content/AsyncLoadManager.h"
#include "GameEngine/core/AsyncCallQueue.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/handles/ObjectCacheServices.h"
#include "GameEngine/properties/PropertySet.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <thread>

namespace AsyncLoadTest {
// The type-name macros below stand outside the namespace and come before the structs are defined,
// so both names have to be declared first.
struct Crate;
struct PinnedCrate;
}
ENGINE_STRUCT_TYPE_NAME(AsyncLoadTest::Crate);
ENGINE_STRUCT_TYPE_NAME(AsyncLoadTest::PinnedCrate);

namespace AsyncLoadTest {

using namespace HandleTest;

// A resource stored as "*.tcrate": a number and the name of another crate it
// refers to (may be empty). Reading the reference asks for that crate's
// handle to be loaded, as every resource that refers to another does.
// Crates whose number is negative wait at the gate before reading on. While
// sFinishLooksUp is set, a crate's finishing step looks up the crate it
// refers to, as property sets look up their parents.
struct Crate {
    // A crate with this number makes its reader return 3 after both fields are read. The failure
    // test uses it for a load that may be asked for again, unlike one that failed for good.
    static constexpr int32_t kOutOfMemoryValue = 9999;

    // Constructions, copies included, minus destructions. Atomic because workers create crates
    // too. Reset() leaves it alone: the fixture compares it with the count taken at the start of
    // the test.
    static inline std::atomic<int> sAlive{0};
    // Polled by the held readers on workers and set from the main thread or from a test's helper
    // thread, hence atomic.
    static inline std::atomic<bool> sGateOpen{true};
    static inline std::atomic<int> sReadOffMain{0};
    static inline std::atomic<int> sAtGate{0};          // readers held at the gate now
    // Guards the three vectors while they are appended to. Tests read the two finishing lists
    // without it, because finishing steps run on the main thread, as the tests do.
    static inline std::mutex sOrderLock;
    static inline std::vector<int32_t> sReadOrder;       // serializer runs, in order
    static inline std::vector<int32_t> sFinishOrder;     // finishing runs (main thread), in order
    static inline bool sFinishLooksUp = false;
    // The value of the crate it refers to as each finishing step found it, in
    // the order of sFinishOrder; INT32_MIN when it found none.
    static inline std::vector<int32_t> sFoundOnFinish;

    int32_t mValue = 0;
    String mNext;
    // Not part of the stored data: filled in while reading, from mNext. Once set, it holds a
    // reference to the other crate's record for as long as this crate lives.
    HandleBase mNextHandle;

    Crate() { ++sAlive; }
    // Copies only the stored fields, so the copy holds no reference to the next crate's record. It
    // must count itself, since its destructor will count down.
    Crate(const Crate& other) : mValue(other.mValue), mNext(other.mNext) { ++sAlive; }
    ~Crate() { --sAlive; }

    // Called in SetUp before the scheduler starts, so no worker can be reading while the gate and
    // the lists are put back.
    static void Reset() {
        sGateOpen = true;
        sReadOffMain = 0;
        sAtGate = 0;
        std::lock_guard<std::mutex> lock(sOrderLock);
        sReadOrder.clear();
        sFinishOrder.clear();
        sFinishLooksUp = false;
        sFoundOnFinish.clear();
    }

    // Returns a copy made under the lock, so the caller can look through it while workers may
    // still be appending.
    static std::vector<int32_t> ReadOrder() {
        std::lock_guard<std::mutex> lock(sOrderLock);
        return sReadOrder;
    }

    // Serves both directions: the same two calls write a crate's file and read it back, so their
    // order is the file's layout. Everything after them applies to reading only.
    static int32_t Serialize(void* object, MetaClassDescription* description, MetaMemberDescription*, void* data) {
        Crate* const crate = static_cast<Crate*>(object);
        MetaStream* const stream = static_cast<MetaStream*>(data);
        stream->serialize_int32(&crate->mValue);
        stream->serialize_String(&crate->mNext);
        // Writing ends here. Going on would record a read that did not happen, and a test writing
        // a negative crate with the gate shut would hang on its own thread.
        if (!stream->IsReading())
            return eMetaOp_Succeed;
        // The count goes up before the wait, so a test that sees sAtGate reach 1 knows a worker is
        // occupied. The reference has not been asked for yet: a held crate's next one is requested
        // only after the gate opens.
        if (crate->mValue < 0) {
            ++sAtGate;
            while (!sGateOpen.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            --sAtGate;
        }
        {
            // Recorded after the gate, so the list gives the order in which readers got past it,
            // not the order in which they started.
            std::lock_guard<std::mutex> lock(sOrderLock);
            sReadOrder.push_back(crate->mValue);
        }
        if (!Thread::IsMainThread())
            ++sReadOffMain;
        // Returns before the reference is followed, so a crate that ends this way requests no
        // other load.
        if (crate->mValue == kOutOfMemoryValue)
            return 3;
        if (!crate->mNext.empty()) {
            // The crate's own type description is passed on, so the name is looked up as a
            // resource of the same type. This only finds the record; the load is asked for below.
            HandleObjectInfoRegistry::Get()->GetHandle(
                crate->mNextHandle, ResourceAddress::ConstructFromSymbol(Symbol(crate->mNext)), description);
            // Handing over the stream lets the request be tied to the load that is reading it. The
            // dependency test sees the result: the texture has one dependent and a wanted time
            // derived from the scene's.
            if (HandleObjectInfo* const info = crate->mNextHandle.GetHandleObjectInfo())
                info->RequestLoad(stream);
        }
        return stream->HasError() ? eMetaOp_Fail : eMetaOp_Succeed;
    }

    // Notes the crate's number and, if lookups are on, the number of the crate it refers to. Tests
    // compare the two lists entry by entry, so both are appended to together.
    static int32_t Finish(void* object, MetaClassDescription*, MetaMemberDescription*, void* stream) {
        if (!static_cast<MetaStream*>(stream)->IsReading())
            return eMetaOp_Succeed;
        EXPECT_TRUE(Thread::IsMainThread());
        const Crate* const crate = static_cast<Crate*>(object);
        // The lookup must come before the lock and before this crate is recorded. It can finish
        // the other crate inside this very call, and that crate's Finish takes the same
        // non-recursive mutex. It also means the inner crate is listed ahead of the outer one.
        const Crate* const next =
            sFinishLooksUp ? static_cast<const Crate*>(crate->mNextHandle.GetHandleObjectPointer()) : nullptr;
        std::lock_guard<std::mutex> lock(sOrderLock);
        sFinishOrder.push_back(crate->mValue);
        sFoundOnFinish.push_back(next ? next->mValue : INT32_MIN);
        return eMetaOp_Succeed;
    }

    // The operations are installed by address, so they are static and outlive this call.
    // PinnedCrate's description is built through this function as well and gets the same two
    // objects.
    static void BuildMetaClassDescription(MetaClassDescription& d) {
        static MetaOperationDescription serialize = {eMetaOpSerialize, Serialize, nullptr};
        static MetaOperationDescription finish = {eMetaOpSerializeFinish, Finish, nullptr};
        d.mpExt = "tcrate";
        d.InstallOperation(&serialize);
        d.InstallOperation(&finish);
    }
};

// The same resource, but of a type that is only ever loaded synchronously.
struct PinnedCrate : Crate {
    // The base call has to come first: it sets the extension to "tcrate", which is then replaced.
    // The flag is added with |= so that flags already set stay. Pinned crates share Crate's static
    // counters and lists.
    static void BuildMetaClassDescription(MetaClassDescription& d) {
        Crate::BuildMetaClassDescription(d);
        d.mpExt = "tpinned";
        d.mFlags |= kMetaFlagNeverPreloaded;
    }
};

inline MetaClassDescription* CrateType() { return GetMetaClassDescription<Crate>(); }

// Game time moves only when the timer is updated, and the tests here do not update it after SetUp.
// That is why they can compare a wanted time with Now() plus the delay long after the request was
// made.
float Now() { return FrameTimer::GetGameTime(); }

// Gives each test its own scheduler, call queue, content services and manager, started in that
// order and stopped in reverse. A test can therefore shut the manager down itself or leave the
// gate closed without affecting the next one.
class AsyncLoad : public HandleFixture {
protected:
    // Workers of the scheduler; one makes the order in which queued jobs run visible.
    virtual uint32_t Processors() const { return 2; }

    void SetUp() override {
        HandleFixture::SetUp();
        // Both type descriptions are asked for here on the main thread, before there are workers
        // that could be the first to need them.
        CrateType();
        GetMetaClassDescription<PinnedCrate>();
        Crate::Reset();
        // A baseline instead of zero, so the leak check counts only what this test creates.
        mCratesAtStart = Crate::sAlive.load();
        FrameTimer::Reset();
        FrameTimer::UpdateWithElapsed(0.05f);
        // The manager comes last because it queues its reads as jobs on the scheduler. A failed
        // assertion leaves SetUp at once, so later services are not started on top of a missing
        // one.
        ASSERT_TRUE(JobScheduler::Initialize(Processors()));
        ASSERT_TRUE(AsyncCallQueue::Initialize());
        InstallContentServices();
        ASSERT_TRUE(AsyncLoadManager::Initialize());
    }

    void TearDown() override {
        // Must come first: a reader still held at the gate would keep its load pending, and the
        // wait below would not end.
        Crate::sGateOpen = true;
        // A test may have shut the manager down already, in which case there is nothing left to
        // wait for.
        if (AsyncLoadManager* const manager = AsyncLoadManager::Get())
            manager->WaitForAll(AllRecords());
        AsyncLoadManager::Shutdown();
        RemoveContentServices();
        AsyncCallQueue::Shutdown();
        JobScheduler::Shutdown();
        mHandles.clear();
        HandleFixture::TearDown();
        // Checked last, because an installed crate belongs to its record and lives on until the
        // handles and the base fixture have let go of it.
        EXPECT_EQ(Crate::sAlive.load(), mCratesAtStart) << "crates leaked or destroyed twice";
    }

    AsyncLoadManager& Manager() { return *AsyncLoadManager::Get(); }

    // The local crate is gone when this returns, so writing leaves sAlive unchanged. With no next
    // name the file refers to nothing and loading it requests no other crate.
    void WriteCrate(const std::string& name, int32_t value, const std::string& next = "") const {
        Crate crate;
        crate.mValue = value;
        crate.mNext = next.c_str();
        WriteFile(name, WriteObject(crate));
    }

    // The record of a crate, kept alive by the fixture.
    HandleObjectInfo* Record(const std::string& name, MetaClassDescription* type = CrateType()) {
        HandleBase handle;
        Registry().GetHandle(handle, Locator(name.c_str()), type);
        // Every call adds a handle, even for a record that is already held. Tests that check a
        // reference count of 2 therefore ask for each name just once.
        mHandles.push_back(handle);
        return handle.GetHandleObjectInfo();
    }

    std::vector<HandleObjectInfo*> AllRecords() {
        std::vector<HandleObjectInfo*> records;
        for (const HandleBase& handle : mHandles)
            records.push_back(handle.GetHandleObjectInfo());
        return records;
    }

    // Takes the delay before the priority, the other way round from the manager's RequestLoad.
    // With the defaults the load is wanted now, at preload priority.
    bool Request(HandleObjectInfo* info, float delay = 0.0f, int32_t priority = AsyncLoadManager::kPreloadPriority) {
        return Manager().RequestLoad(info, priority, delay, AsyncLoadManager::kNoDueTime, 0);
    }

    // A record without an object gives INT32_MIN, a number no test crate uses, so a missing object
    // cannot pass for a loaded one.
    static int32_t ValueOf(HandleObjectInfo* info) {
        const Crate* const crate = static_cast<const Crate*>(info->GetObject());
        return crate ? crate->mValue : INT32_MIN;
    }

    // Only for a record whose load is outstanding; otherwise the expectation fails and the
    // returned state says nothing about a request.
    AsyncLoadRequestState StateOf(HandleObjectInfo* info) {
        AsyncLoadRequestState state;
        EXPECT_TRUE(Manager().GetRequestState(info, state));
        return state;
    }

    std::vector<HandleBase> mHandles;
    int mCratesAtStart = 0;
};

// Adds nothing to the fixture. The separate name makes these tests a suite of their own, which a
// test filter can pick out.
class AsyncLoadThreads : public AsyncLoad {};

// One worker: the order of queued jobs is the order they run in.
class AsyncLoadOrder : public AsyncLoad {
protected:
    // With a single worker, one crate held at the gate keeps every later job in the queue, where
    // its priority and deadline can be examined.
    uint32_t Processors() const override { return 1; }
};

TEST_F(AsyncLoad, ReadsOnAWorkerAndInstallsOnlyInTheMainThreadUpdate) {
    WriteCrate("a.tcrate", 7);
    HandleObjectInfo* const a = Record("a.tcrate");
    ASSERT_TRUE(Request(a));
    ASSERT_TRUE(a->HasPendingAsyncLoad());
    // One ready load means the worker is done with it. Since Update() has not been called yet, the
    // record must still be without its object.
    ASSERT_TRUE(WaitUntil([&] { return Manager().GetReadyCount() == 1; }));
    EXPECT_FALSE(a->IsLoaded()) << "installed before the main thread's update";
    EXPECT_EQ(Crate::sReadOffMain.load(), 1);

    Manager().Update();
    EXPECT_TRUE(a->IsLoaded());
    EXPECT_FALSE(a->HasPendingAsyncLoad());
    EXPECT_EQ(ValueOf(a), 7);
    EXPECT_EQ(Crate::sFinishOrder, std::vector<int32_t>{7});
    EXPECT_EQ(Manager().GetOutstandingCount(), 0);
    // A third reference would mean that the finished load had not given back its own.
    EXPECT_EQ(a->GetRefCount(), 2) << "the registry's and the fixture's references only";
}

TEST_F(AsyncLoad, RefusesRecordsThatCannotBeLoadedAsynchronously) {
    WriteCrate("loaded.tcrate", 1);
    WriteCrate("failed.tcrate", 2);
    WriteCrate("pinned.tpinned", 3);
    Crate cached;
    HandleBase cachedHandle;
    Registry().AddCachedObject(cachedHandle, Symbol("cached"), &cached, CrateType(), false);

    HandleObjectInfo* const loaded = Record("loaded.tcrate");
    ASSERT_TRUE(loaded->Load());
    HandleObjectInfo* const failed = Record("failed.tcrate");
    // The file exists and is valid, so only the failed mark can be the reason for refusing this
    // record.
    failed->SetLoadFailed();

    // The type rule belongs to the timed request; the others hold for every request.
    struct Case {
        const char* mWhat;
        HandleObjectInfo* mpInfo;
        // True if Enqueue() must refuse the record too. The pinned row has false and skips that
        // call, because the rule about its type is applied only by RequestLoad().
        bool mCoreRequestRefuses;
    };
    const Case cases[] = {
        {"no record", nullptr, true},
        {"the null record", HandleObjectInfoRegistry::GetNullRecord(), true},
        {"already loaded", loaded, true},
        {"failed before", failed, true},
        {"an in-memory cache object", cachedHandle.GetHandleObjectInfo(), true},
        {"a type loaded only synchronously", Record("pinned.tpinned", GetMetaClassDescription<PinnedCrate>()), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mWhat);
        EXPECT_FALSE(Request(c.mpInfo));
        // A refused request must leave nothing behind, or the manager would go on counting a load
        // that can never finish.
        EXPECT_EQ(Manager().GetOutstandingCount(), 0);
        if (c.mCoreRequestRefuses) {
            EXPECT_FALSE(Manager().Enqueue(nullptr, c.mpInfo, 0, Now(), AsyncLoadManager::kNoDueTime, 0, {}));
            EXPECT_FALSE(c.mpInfo && c.mpInfo->HasPendingAsyncLoad());
        }
    }
    // The record points at the local object above, so the handle is given up before that object is
    // destroyed.
    cachedHandle.Clear();
}

// Priority and time merge separately, each taking the more urgent value. In the third row (-3, 1
// s) joins (0, 5 s): the higher priority is 0 and the earlier time is 1 s, so the result comes
// half from each request.
TEST_F(AsyncLoadOrder, MergingARequestKeepsTheEarlierTimeAndTheHigherPriorityAndMovesItsJob) {
    struct Case {
        const char* mWhat;
        int32_t mPriority;
        float mDelay;
        int32_t mExpectedPriority;
        float mExpectedDelay;
    };
    // Every row merges into a request of priority 0 wanted in 5 seconds.
    const Case cases[] = {
        {"higher priority, same time", 4, 5.0f, 4, 5.0f},
        {"lower priority, later time", -3, 9.0f, 0, 5.0f},
        {"lower priority, earlier time", -3, 1.0f, 0, 1.0f},
        {"higher priority, earlier time", 2, 0.5f, 2, 0.5f},
    };
    // The single worker is held at the gate, so every row's job stays queued.
    WriteCrate("blocker.tcrate", -1);
    Crate::sGateOpen = false;
    ASSERT_TRUE(Request(Record("blocker.tcrate"), 0.0f, 10));
    // The rows may start only when the blocker really occupies the worker. Before that, a row's
    // job could run and would no longer be queued when its state is read.
    ASSERT_TRUE(WaitUntil([] { return Crate::sAtGate.load() == 1; }));
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mWhat);
        const std::string name = "merge" + std::to_string(row++) + ".tcrate";
        // row has already been raised, so merge0 holds 1 and merge3 holds 4. Being positive, none
        // of them would stop at the gate.
        WriteCrate(name, row);
        HandleObjectInfo* const info = Record(name);
        ASSERT_TRUE(Request(info, 5.0f, 0));
        ASSERT_TRUE(Request(info, c.mDelay, c.mPriority)) << "a merged request is taken";
        const AsyncLoadRequestState state = StateOf(info);
        EXPECT_EQ(state.mPriority, c.mExpectedPriority);
        EXPECT_FLOAT_EQ(state.mWantedTime, Now() + c.mExpectedDelay);
        ASSERT_TRUE(state.mbHasJob);
        // The request and its queued job keep separate copies of priority and time. A merge that
        // updated only the request would pass the checks above and still run too late.
        EXPECT_EQ(state.mJobPriority, c.mExpectedPriority) << "the queued job was not moved";
        EXPECT_FLOAT_EQ(state.mJobDeadline, Now() + c.mExpectedDelay);
    }
    // Four rows and the blocker make 5. The second request of each row joined the first, so it
    // adds nothing.
    EXPECT_EQ(Manager().GetOutstandingCount(), int32_t(std::size(cases)) + 1) << "one load per record";
}

// Threads race to request the same records with rising priorities and
// earlier times; a merge that lands while the first request is still
// submitting its job must still move that job.
TEST_F(AsyncLoadOrder, MergesRacingTheFirstRequestStillMoveItsJob) {
    constexpr int kRecords = 40;
    constexpr int kThreads = 4;
    WriteCrate("blocker.tcrate", -1);
    Crate::sGateOpen = false;
    ASSERT_TRUE(Request(Record("blocker.tcrate"), 0.0f, 10));
    ASSERT_TRUE(WaitUntil([] { return Crate::sAtGate.load() == 1; }));
    std::vector<HandleObjectInfo*> records;
    for (int i = 0; i < kRecords; ++i) {
        const std::string name = "race" + std::to_string(i) + ".tcrate";
        WriteCrate(name, i);
        records.push_back(Record(name));
    }
    // A starting line: each thread counts itself in and spins until all four have arrived. They
    // then walk the records in the same order, so their requests meet on the same record.
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            ++ready;
            while (ready.load() < kThreads) {
            }
            // Thread t asks with priority t and a delay of 4 - t seconds: thread 0 with 0 and 4 s,
            // thread 3 with 3 and 1 s. The last thread is the most urgent in both respects, so
            // every record must end at priority 3 whichever request came first.
            for (HandleObjectInfo* const info : records)
                Manager().RequestLoad(info, t, float(kThreads - t), AsyncLoadManager::kNoDueTime, 0);
        });
    for (std::thread& thread : threads)
        thread.join();
    for (HandleObjectInfo* const info : records) {
        const AsyncLoadRequestState state = StateOf(info);
        EXPECT_EQ(state.mPriority, kThreads - 1);
        ASSERT_TRUE(state.mbHasJob);
        EXPECT_EQ(state.mJobPriority, state.mPriority) << "the queued job was not moved";
        EXPECT_FLOAT_EQ(state.mJobDeadline, state.mWantedTime);
    }
    // Opened only after the states were checked: until then the jobs had to stay queued, or there
    // would be no job priority to compare.
    Crate::sGateOpen = true;
    Manager().WaitForAll(records);
    for (HandleObjectInfo* const info : records)
        EXPECT_TRUE(info->IsLoaded());
}

TEST_F(AsyncLoadOrder, WaitingForAPreloadRaisesItToTheFrontAndToNow) {
    WriteCrate("blocker.tcrate", -1);
    WriteCrate("waited.tcrate", 2);
    Crate::sGateOpen = false;
    ASSERT_TRUE(Request(Record("blocker.tcrate"), 0.0f, 10));
    ASSERT_TRUE(WaitUntil([] { return Crate::sAtGate.load() == 1; }));
    HandleObjectInfo* const waited = Record("waited.tcrate");
    // Wanted in 100 seconds at preload priority, so a changed time or priority seen later can only
    // come from the wait.
    ASSERT_TRUE(Request(waited, 100.0f));
    // The gate opens once the wait has raised the queued job.
    std::thread opener([&] {
        AsyncLoadRequestState state;
        // The main thread is blocked in WaitFor(), so a second thread has to watch the request. It
        // looks at the job's priority, not only the request's, because it is the queued job that
        // has to move ahead.
        while (!(Manager().GetRequestState(waited, state) && state.mJobPriority == AsyncLoadManager::kWaitPriority))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(state.mPriority, AsyncLoadManager::kWaitPriority);
        EXPECT_FLOAT_EQ(state.mWantedTime, Now());
        EXPECT_FLOAT_EQ(state.mJobDeadline, Now());
        Crate::sGateOpen = true;
    });
    Manager().WaitFor(waited);
    opener.join();
    EXPECT_TRUE(waited->IsLoaded());
    EXPECT_FALSE(waited->HasPendingAsyncLoad());
}

// Ready order is 1, 2, 3, 4 with delays of 10, 1, 5 and 0.5 s. Crate 1 goes first because it was
// ready first, although it is wanted last. The others follow by time: 4 (0.5 s), 2 (1 s), 3 (5 s).
TEST_F(AsyncLoad, TheFirstReadyLoadFinishesFirstAndTheRestByWantedTime) {
    const struct {
        const char* mName;
        int32_t mValue;
        float mDelay;
    } crates[] = {{"late.tcrate", 1, 10.0f},
                  {"mid.tcrate", 2, 1.0f},
                  {"later.tcrate", 3, 5.0f},
                  {"soon.tcrate", 4, 0.5f}};
    int ready = 0;
    for (const auto& p : crates) {
        WriteCrate(p.mName, p.mValue);
        ASSERT_TRUE(Request(Record(p.mName), p.mDelay));
        ++ready;
        // Each load must be ready before the next is requested. With two workers, reads started
        // together could become ready in either order.
        ASSERT_TRUE(WaitUntil([&] { return Manager().GetReadyCount() == ready; }));
    }
    Manager().Update();
    EXPECT_EQ(Crate::sFinishOrder, (std::vector<int32_t>{1, 4, 2, 3}));
    EXPECT_EQ(Manager().GetReadyCount(), 0);
}

TEST_F(AsyncLoadThreads, ALoadFinishesOnlyAfterTheResourceItRefersTo) {
    WriteCrate("scene.tcrate", 1, "texture.tcrate");
    WriteCrate("texture.tcrate", -2);
    Crate::sGateOpen = false;
    HandleObjectInfo* const scene = Record("scene.tcrate");
    ASSERT_TRUE(Request(scene, 2.0f));
    // This only fetches the record. The test does not request the texture; its load comes from the
    // scene's own reading step.
    HandleObjectInfo* const texture = Record("texture.tcrate");
    // The scene's own job ends while the texture is held at the gate.
    ASSERT_TRUE(WaitUntil([&] {
        AsyncLoadRequestState state;
        // A pending count of 1 means the scene's own read is over and only the texture is
        // outstanding. Checking the texture alone would be too early, since it is requested while
        // the scene is still being read.
        return texture->HasPendingAsyncLoad() && Manager().GetRequestState(scene, state) && state.mPendingCount == 1;
    }));
    const AsyncLoadRequestState textureState = StateOf(texture);
    // The texture inherits the scene's time, moved forward by the lead: it must be there shortly
    // before the scene, wanted in 2 seconds, can be finished.
    EXPECT_FLOAT_EQ(textureState.mWantedTime, Now() + 2.0f - AsyncLoadManager::kDependencyLead);
    EXPECT_EQ(textureState.mPriority, AsyncLoadManager::kPreloadPriority);
    EXPECT_EQ(textureState.mDependentCount, 1u);
    // Repeated updates must not finish the scene while it still waits. One update could miss a
    // load that slips through on a later frame.
    for (int frame = 0; frame < 5; ++frame)
        Manager().Update();
    EXPECT_FALSE(scene->IsLoaded()) << "finished before the resource it refers to";
    EXPECT_EQ(Manager().GetReadyCount(), 0);

    Crate::sGateOpen = true;
    Manager().WaitFor(scene);
    EXPECT_EQ(Crate::sFinishOrder, (std::vector<int32_t>{-2, 1}));
    ASSERT_TRUE(scene->IsLoaded());
    const Crate* const loaded = static_cast<const Crate*>(scene->GetObject());
    EXPECT_EQ(loaded->mNextHandle.GetHandleObjectInfo(), texture);
    EXPECT_TRUE(texture->IsLoaded());
}

TEST_F(AsyncLoadThreads, ResourcesThatReferToEachOtherBothLoad) {
    WriteCrate("left.tcrate", 1, "right.tcrate");
    WriteCrate("right.tcrate", 2, "left.tcrate");
    // The smallest cycle: the crate asks for its own load while it is being read. If that counted
    // as something to wait for, it would wait for itself for ever.
    WriteCrate("self.tcrate", 3, "self.tcrate");
    HandleObjectInfo* const left = Record("left.tcrate");
    HandleObjectInfo* const self = Record("self.tcrate");
    ASSERT_TRUE(Request(left));
    ASSERT_TRUE(Request(self));
    Manager().WaitFor(left);
    Manager().WaitFor(self);
    // The test never requested this one; it was loaded because the left crate refers to it. The
    // wait covers the case that it is not finished when the other two are.
    HandleObjectInfo* const right = Record("right.tcrate");
    Manager().WaitFor(right);
    EXPECT_TRUE(left->IsLoaded());
    EXPECT_TRUE(right->IsLoaded());
    EXPECT_TRUE(self->IsLoaded());
    EXPECT_EQ(Manager().GetOutstandingCount(), 0);
}

// The right crate is ready first (the left one waits for it, and it may not
// wait back); its finishing step looks up the left one, whose finishing step
// looks up the right one again. Nothing hangs: the left crate is finished at
// once without the right one, which is still finishing, and says so.
TEST_F(AsyncLoadThreads, FinishingStepsThatLookEachOtherUpNeverHang) {
    WriteCrate("left.tcrate", 1, "right.tcrate");
    WriteCrate("right.tcrate", 2, "left.tcrate");
    Crate::sFinishLooksUp = true;
    ConsoleCapture console;
    HandleObjectInfo* const left = Record("left.tcrate");
    HandleObjectInfo* const right = Record("right.tcrate");
    ASSERT_TRUE(Request(left));
    Manager().WaitFor(left);
    EXPECT_TRUE(left->IsLoaded());
    EXPECT_TRUE(right->IsLoaded());
    // The right crate starts finishing first but records itself only after its lookup returns.
    // During that lookup the left crate finishes and finds the right one not installed yet, so it
    // records 1 with INT32_MIN. Then the right crate records 2 and has found 1.
    EXPECT_EQ(Crate::sFinishOrder, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(Crate::sFoundOnFinish, (std::vector<int32_t>{INT32_MIN, 1}));
    EXPECT_NE(console.Text().find("finished before a resource it refers to"), std::string::npos) << console.Text();
    EXPECT_EQ(Manager().GetOutstandingCount(), 0);
    EXPECT_EQ(Manager().GetReadyCount(), 0);
    EXPECT_EQ(left->GetRefCount(), 3) << "the registry's, the fixture's and the right crate's handle only";
}

// Property sets look up their parents when they finish: two prop files that
// name each other as parents both load, and nothing waits for ever.
TEST_F(AsyncLoadThreads, PropFilesThatNameEachOtherAsParentsBothLoad) {
    MetaClassDescription* const setType = GetMetaClassDescription<PropertySet>();
    for (const auto& [name, parent] : {std::pair{"left.prop", "right.prop"}, {"right.prop", "left.prop"}}) {
        PropertySet set;
        // Each file holds one key made from its own name, so finding a key tells which of the two
        // sets it came from.
        set.SetKeyValue<int32_t>(Symbol((std::string(name) + " key").c_str()), 1);
        set.GetParentList().emplace_back().mhParent = Handle<PropertySet>(Symbol(parent));
        WriteFile(name, WriteObject(set));
    }
    // Writing looked the parents up: start again from the files alone.
    DropUnreferencedRecords();
    HandleObjectInfo* const left = Record("left.prop", setType);
    HandleObjectInfo* const right = Record("right.prop", setType);
    ASSERT_TRUE(Request(left));
    Manager().WaitFor(left);
    ASSERT_TRUE(left->IsLoaded());
    ASSERT_TRUE(right->IsLoaded());
    PropertySet* const leftSet = static_cast<PropertySet*>(left->GetObject());
    PropertySet* const rightSet = static_cast<PropertySet*>(right->GetObject());
    // The right set does not hold this key itself, so it can only be found through its parent. The
    // next line shows that the left set holds it directly, without searching parents.
    EXPECT_TRUE(rightSet->ExistKey(Symbol("left.prop key"), true));
    EXPECT_TRUE(leftSet->ExistKey(Symbol("left.prop key"), false));
    EXPECT_EQ(Manager().GetOutstandingCount(), 0);
}

TEST_F(AsyncLoad, FailedLoadsAreReportedAndOnlyOutOfMemoryMayBeRetried) {
    WriteCrate("oom.tcrate", Crate::kOutOfMemoryValue);
    WriteFile("corrupt.tcrate", {0x51, 0x42, 0x01});
    // With memory to spare, each pressure update of the object cache reads
    // its clock once and frees nothing.
    struct PressureUpdates final : EngineObjectCacheMeters {
        uint64_t GetHeapBudget() override { return uint64_t(1) << 40; }
        uint64_t GetHeapBytesInUse() override { return 0; }
        // Counting the clock reads counts the pressure updates, as each one reads the clock once.
        // The returned time keeps rising, too.
        double GetSeconds() override { return double(++mCount); }
        int mCount = 0;
    } updates;
    const ScopedService<ObjectCacheMeters> meters(updates);
    const CacheForTest cache;

    struct Case {
        const char* mName;
        bool mExpectFailed;
        // Only the load that ran out of memory should make the object cache check its memory,
        // once. A missing or corrupt file has nothing to do with memory.
        int mExpectedPressureUpdates;
    };
    const Case cases[] = {
        {"missing.tcrate", true, 0},
        {"corrupt.tcrate", true, 0},
        {"oom.tcrate", false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        updates.mCount = 0;
        ConsoleCapture console;
        HandleObjectInfo* const info = Record(c.mName);
        ASSERT_TRUE(Request(info));
        Manager().WaitFor(info);
        EXPECT_FALSE(info->IsLoaded());
        EXPECT_EQ(info->GetObject(), nullptr);
        EXPECT_EQ(info->HasFlags(eHandleFlag_LoadFailed), c.mExpectFailed);
        EXPECT_EQ(updates.mCount, c.mExpectedPressureUpdates);
        EXPECT_NE(console.Text().find("Asynchronous load of resource"), std::string::npos) << console.Text();
        // The second request shows what the flag means in use: a record marked as failed is
        // refused, the out-of-memory one is taken again.
        EXPECT_EQ(Request(info), !c.mExpectFailed) << "only a record that did not fail may be asked again";
        // The repeated load has to end within its row. Otherwise its pressure update and messages
        // would land in a later one.
        Manager().WaitFor(info);
    }
}

TEST_F(AsyncLoadThreads, AnObjectLoadedMeanwhileKeepsTheLoadedOneAndDropsTheLateCopy) {
    // The negative number holds the asynchronous read at the gate while the test installs another
    // object in the same record.
    WriteCrate("both.tcrate", -5);
    Crate::sGateOpen = false;
    HandleObjectInfo* const info = Record("both.tcrate");
    ASSERT_TRUE(Request(info));
    Crate* const meanwhile = static_cast<Crate*>(CrateType()->New());
    meanwhile->mValue = 42;
    // Stands for a load that got there first: it installs an object directly while the manager's
    // own load is still pending.
    ASSERT_TRUE(info->CompleteAsyncLoad(meanwhile, 0));
    Crate::sGateOpen = true;
    ConsoleCapture console;
    Manager().WaitFor(info);
    EXPECT_EQ(info->GetObject(), meanwhile);
    EXPECT_EQ(ValueOf(info), 42);
    // The one extra crate is the object installed by hand. The copy read by the worker must be
    // gone, and its finishing step must not have run, as the next check shows.
    EXPECT_EQ(Crate::sAlive.load(), mCratesAtStart + 1) << "the late copy is destroyed";
    EXPECT_TRUE(Crate::sFinishOrder.empty());
    EXPECT_NE(console.Text().find("loaded meanwhile"), std::string::npos) << console.Text();
}

// Crates a and d fill the two workers and wait at the gate. Crate b is requested only when a reads
// on, and c only when b does, so both requests arrive while the shutdown is already under way.
TEST_F(AsyncLoadThreads, ShutdownWithLoadsInFlightWaitsFreesAllAndInstallsNothing) {
    WriteCrate("a.tcrate", -1, "b.tcrate");
    WriteCrate("b.tcrate", -2, "c.tcrate");
    WriteCrate("c.tcrate", -3);
    WriteCrate("d.tcrate", -4);
    Crate::sGateOpen = false;
    std::vector<HandleObjectInfo*> infos = {Record("a.tcrate"), Record("d.tcrate")};
    for (HandleObjectInfo* const info : infos)
        ASSERT_TRUE(Request(info));
    // Shutdown() blocks this thread until the held readers are through, so another thread has to
    // open the gate. The pause lets the shutdown begin with the reads still in flight.
    std::thread opener([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
        Crate::sGateOpen = true;
    });
    AsyncLoadManager::Shutdown();
    opener.join();
    EXPECT_EQ(AsyncLoadManager::Get(), nullptr);
    infos.push_back(Record("b.tcrate"));
    infos.push_back(Record("c.tcrate"));
    for (HandleObjectInfo* const info : infos) {
        EXPECT_FALSE(info->IsLoaded());
        EXPECT_FALSE(info->HasPendingAsyncLoad());
        EXPECT_EQ(info->GetRefCount(), 2) << "the load's reference was given back";
    }
    // All four were read, b and c included, so the shutdown also waited for jobs that were added
    // while it was waiting.
    EXPECT_EQ(Crate::ReadOrder().size(), 4u) << "every job in flight ran to its end";
    EXPECT_TRUE(Crate::sFinishOrder.empty());
    EXPECT_EQ(Crate::sAlive.load(), mCratesAtStart);
}

// Chains 0, 2 and 4 share leaf 0, chains 1, 3 and 5 share leaf 1. Four threads requesting six
// chains make 24 requests, which must come down to 6 + 2 = 8 reads.
TEST_F(AsyncLoadThreads, RequestsFromManyThreadsShareOneLoadPerResource) {
    constexpr int kChains = 6;
    constexpr int kThreads = 4;
    for (int i = 0; i < kChains; ++i) {
        const std::string next = "leaf" + std::to_string(i % 2) + ".tcrate";
        WriteCrate("chain" + std::to_string(i) + ".tcrate", 10 + i, next);
    }
    WriteCrate("leaf0.tcrate", 100);
    WriteCrate("leaf1.tcrate", 101);
    std::vector<HandleObjectInfo*> chains;
    for (int i = 0; i < kChains; ++i)
        chains.push_back(Record("chain" + std::to_string(i) + ".tcrate"));

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Each thread starts at another chain: thread 1 begins with chain 1 and ends with
            // chain 0. So the threads differ in which record they request first, and in the time
            // and priority they give it.
            for (int i = 0; i < kChains; ++i)
                Manager().RequestLoad(chains[(i + t) % kChains], t, float(i), AsyncLoadManager::kNoDueTime, 0);
        });
    for (std::thread& thread : threads)
        thread.join();
    Manager().WaitForAll(chains);
    for (HandleObjectInfo* const chain : chains)
        EXPECT_TRUE(chain->IsLoaded());
    const std::vector<int32_t> reads = Crate::ReadOrder();
    EXPECT_EQ(reads.size(), size_t(kChains + 2)) << "each resource was read once";
    const std::vector<int32_t> finished = Crate::sFinishOrder;
    for (int leaf = 0; leaf < 2; ++leaf) {
        // A leaf must be finished before every chain that refers to it: 100 before 10, 12 and 14,
        // and 101 before 11, 13 and 15. The order among the chains is left open.
        const auto leafAt = std::find(finished.begin(), finished.end(), 100 + leaf);
        ASSERT_NE(leafAt, finished.end());
        for (int i = leaf; i < kChains; i += 2)
            EXPECT_LT(leafAt, std::find(finished.begin(), finished.end(), 10 + i)) << "chain " << i;
    }
    EXPECT_EQ(Manager().GetOutstandingCount(), 0);
}

TEST_F(AsyncLoad, HandleLoadsAndPreloadsGoThroughTheManager) {
    WriteCrate("pre.tcrate", 5);
    WriteCrate("sync.tcrate", -6);
    HandleObjectInfo* const pre = Record("pre.tcrate");
    ASSERT_TRUE(pre->RequestPreload(3.0f));
    // The request can still be looked up even if the worker has read the file by now, because
    // nothing has called for finishing it on the main thread.
    const AsyncLoadRequestState state = StateOf(pre);
    EXPECT_EQ(state.mPriority, AsyncLoadManager::kPreloadPriority);
    EXPECT_FLOAT_EQ(state.mWantedTime, Now() + 3.0f);

    // A synchronous load of a record in flight finishes the pending load first.
    Crate::sGateOpen = false;
    HandleObjectInfo* const sync = Record("sync.tcrate");
    ASSERT_TRUE(Request(sync, 50.0f));
    std::thread opener([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        Crate::sGateOpen = true;
    });
    // Load() has to wait for the held read and then finish that load itself. If it read the file
    // on its own, -6 would appear twice in the read order.
    EXPECT_TRUE(sync->Load());
    opener.join();
    EXPECT_FALSE(sync->HasPendingAsyncLoad());
    EXPECT_EQ(ValueOf(sync), -6);
    const std::vector<int32_t> reads = Crate::ReadOrder();
    EXPECT_EQ(std::count(reads.begin(), reads.end(), -6), 1) << "the resource was not read a second time";

    Manager().WaitFor(pre);
    AsyncLoadManager::Shutdown();
    // Unloaded first, so that the record has something to load again. The request below then
    // reports success but starts nothing, because there is no manager.
    pre->Unload();
    ASSERT_TRUE(pre->RequestPreload(1.0f)) << "without the manager the request is ignored";
    EXPECT_FALSE(pre->HasPendingAsyncLoad());
}

TEST_F(AsyncLoad, PreloadBatchesQueueResourcesAndHandSoundsToTheSoundSystem) {
    // Static because the member functions of a local struct cannot use the function's ordinary
    // locals. It outlives the test, so it is cleared before use.
    static std::vector<std::string> sSoundCalls;
    sSoundCalls.clear();
    // Pinned crates are its sound data; it records what it is asked to queue.
    struct RecordingSound final : ContentTest::NoSound {
        MetaClassDescription* GetSoundDataType() override { return GetMetaClassDescription<PinnedCrate>(); }
        void QueueSoundDataForPreload(Symbol location, Symbol name, int32_t, float, float, int32_t) override {
            sSoundCalls.push_back(std::string("data ") + location.AsCrcText() + " " + name.AsCrcText());
        }
        void QueueSoundEventForPreload(Symbol name, int32_t, float, float, int32_t) override {
            sSoundCalls.push_back(std::string("event ") + name.AsCrcText());
        }
    } sound;
    const ScopedService<ContentSoundService> installed(sound);
    WriteCrate("queued.tcrate", 1);
    WriteCrate("resident.tcrate", 2);
    HandleObjectInfo* const resident = Record("resident.tcrate");
    ASSERT_TRUE(resident->Load());

    AsyncPreloadBatch batch;
    batch.mTimeBase = 20.0f;
    // No file is written for this name: its rows are either skipped or handed to the sound system,
    // so it is never read.
    const ResourceAddress soundAddress = mLocation->GetAddress().CreateChild(Symbol("voice.tpinned"));
    struct Case {
        const char* mWhat;
        ResourceAddress mAddress;
        MetaClassDescription* mpType;
        bool mSkipSyncOnly;
        // The number of handles after the row, not the number it adds, since all rows share one
        // batch. It grows to 1, then 2, and stays there for rows that queue nothing.
        size_t mBatchSize;
        std::vector<std::string> mSoundCalls;
    };
    const std::string location = Symbol("<HandleTest>/").AsCrcText();
    const Case cases[] = {
        {"a resource is queued", Locator("queued.tcrate"), CrateType(), false, 1, {}},
        {"a loaded resource is refreshed", Locator("resident.tcrate"), CrateType(), false, 2, {}},
        {"synchronous types skipped on request", soundAddress, GetMetaClassDescription<PinnedCrate>(), true, 2, {}},
        {"sound data goes to the sound system", soundAddress, GetMetaClassDescription<PinnedCrate>(), false, 2,
         {"data " + location + " " + Symbol("voice.tpinned").AsCrcText()}},
        {"no type is ignored", Locator("queued.tcrate"), nullptr, false, 2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mWhat);
        sSoundCalls.clear();
        Manager().Preload(batch, c.mAddress, c.mpType, 3, 2.0f, 4.0f, 1, c.mSkipSyncOnly);
        EXPECT_EQ(batch.mHandles.size(), c.mBatchSize);
        EXPECT_EQ(sSoundCalls, c.mSoundCalls);
    }
    HandleObjectInfo* const queued = batch.mHandles[0].GetHandleObjectInfo();
    const AsyncLoadRequestState state = StateOf(queued);
    EXPECT_EQ(state.mPriority, 3);
    // Time base 20 plus the 2 seconds asked for. The game clock stands near zero here, so 22 shows
    // that the batch's time base was used instead of it.
    EXPECT_FLOAT_EQ(state.mWantedTime, 22.0f);
    // Time base 20 plus the 4 seconds passed as the second time. The resident crate is not loaded
    // again; its keep time and last-used frame are renewed.
    EXPECT_FLOAT_EQ(resident->mPreloadKeepUntil, 24.0f) << "the loaded record's request was updated";
    EXPECT_EQ(resident->GetFrameLastUsed(), FrameTimer::GetFrameCounter());
    Manager().WaitForAll({queued});
    EXPECT_TRUE(queued->IsLoaded());
    batch.mHandles.clear();
}

TEST_F(AsyncLoad, WaitingForAllReturnsWhenEveryListedLoadFinished) {
    // Counts its waits for the audio thread.
    struct WaitingSound final : ContentTest::NoSound {
        void WaitForQueuedCommands() override { ++mWaits; }
        int mWaits = 0;
    } sound;
    const ScopedService<ContentSoundService> installed(sound);
    std::vector<HandleObjectInfo*> infos;
    for (int i = 0; i < 8; ++i) {
        const std::string name = "all" + std::to_string(i) + ".tcrate";
        // Crates 0, 3 and 6 also refer to a shared one, so waiting for them includes a load that
        // is not in the list.
        WriteCrate(name, i, i % 3 == 0 ? "shared.tcrate" : "");
        infos.push_back(Record(name));
        // Delays run from 8 seconds down to 1, so the load requested last is wanted first and the
        // list is not in the order of wanted times.
        ASSERT_TRUE(Request(infos.back(), float(8 - i)));
    }
    WriteCrate("shared.tcrate", 50);
    // With no request there is nothing to wait for, and the call must return in spite of it. The
    // duplicate below must likewise not be waited for a second time.
    infos.push_back(Record("idle.tcrate"));   // never requested
    infos.push_back(infos.front());           // listed twice
    Manager().WaitForAll(infos);
    for (size_t i = 0; i < 8; ++i)
        EXPECT_TRUE(infos[i]->IsLoaded()) << i;
    // One wait for the audio thread serves the whole call, however many records are listed.
    EXPECT_EQ(sound.mWaits, 1);
    EXPECT_EQ(Manager().GetOutstandingCount(), 0);
    EXPECT_EQ(Manager().GetReadyCount(), 0);
}

} // namespace AsyncLoadTest
