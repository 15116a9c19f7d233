// Event-log stores and their upload, against the web stand-in: which events
// a store keeps, what removing, replacing and shutting down do to its
// storage, the page files an export writes and hands over, and the uploader
// that offers each stored page once, keeps the active log's current page,
// and puts what went up on the file budget's delete list.

#include "UserFolderWebFixture.h"

#include "../handles/HandleTestSupport.h"
#include "../support/CommandOutput.h"
#include "../support/WaitUntil.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/core/ThreadPool.h"
#include "GameEngine/meta/EventLog.h"
#include "GameEngine/meta/EventLogger.h"
#include "GameEngine/net/EventLogFileBudget.h"
#include "GameEngine/net/EventLogStore.h"
#include "GameEngine/net/EventLogUploader.h"
#include "GameEngine/net/EventStorage.h"
#include "GameEngine/net/Http.h"
#include "GameEngine/net/NetworkResourceManager.h"
#include "GameEngine/net/WebHeaders.h"
#include "GameEngine/net/WebServices.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/script/ScriptServices.h"
#include "GameEngine/services/EnginePreferences.h"
#include "GameEngine/services/QBPlatform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace HandleTest;
using Names = std::vector<std::string>;

// The stand-in's bulk-resource service: one that stores what it gets, one
// whose answer is no document.
const char* const kRoutes = R"({"routes": {
    "/svc/1/bulkresource/": {"headers": [["X-QBN-itemKey", "K_"]],
                             "body": "{\"K_manifest\":{\"doclist\":[]}}"},
    "/broken/1/bulkresource/": {"body": "not a document"}
}})";

// A platform whose connection the test decides.
class TestPlatform final : public QBPlatform {
public:
    bool IsConnectedToInternet() override { return mbConnected; }
    bool mbConnected = true;
};

// Registered after the store, so it sees each event after the store did:
// whether the storage still holds an id reserved for it.
class ReservationProbe final : public EventLog {
public:
    explicit ReservationProbe(EventStorage* storage) : mpStorage(storage) { Register(); }
    ~ReservationProbe() override { Unregister(); }
    int OnEvent(EventLoggerEvent* event) override {
        const uint32_t last = mpStorage->mLastEventID;
        const uint32_t id = mpStorage->LocalIDFor(*event);   // an id not reserved is the next one
        mbStillReserved.push_back(id <= last);
        return 1;
    }
    EventStorage* mpStorage;
    std::vector<bool> mbStillReserved;
};

// One finished event with an int value of severity 10 under each key.
void LogEvent(const std::vector<const char*>& keys) {
    EventLogger::BeginEvent(__FILE__, __LINE__);
    for (const char* key : keys)
        EventLogger::AddIntValue(Symbol(key), int64_t(7), 10, 0);
    EventLogger::EndEvent();
}

Names Sorted(Names names) {
    std::sort(names.begin(), names.end());
    return names;
}

class EventLogStoreTest : public UserFolderWebTest<TestPlatform> {
protected:
    EventLogStoreTest() : UserFolderWebTest(EventLogFileBudget::kUserFolder) {}

    static void SetUpTestSuite() {
        ConsoleBase::Initialize();
        ASSERT_NO_FATAL_FAILURE(StartWeb("event_log_store_web", "web", kRoutes));
        ThreadPool::InitializeHttpPool();
    }
    static void TearDownTestSuite() {
        ThreadPool::ShutdownPools();
        StopWeb();
        ConsoleBase::Shutdown();
    }

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(UserFolderWebTest::SetUp());
        SetService("/svc");
        Web().ClearLog();
        EventLogger::Initialize();
        EventLogFileBudget::Initialize();
        ASSERT_TRUE(EventLogFileBudget::Get()->Configure(mUser, 1 << 24, Set<String>{"trail"}, "trail_1"));
        Http::Initialize();
        NetworkResourceManager::Initialize();
        EventLogStoreMap::Initialize();
        EventLogUploader::Initialize();
    }

    void TearDown() override {
        WaitForUploads();
        EventLogUploader::Shutdown();
        EventLogStoreMap::Shutdown();
        Http::Shutdown();
        NetworkResourceManager::Shutdown();
        EventLogFileBudget::Shutdown();
        EventLogger::Shutdown();
        mStorages.clear();
        // Storages stay resident once loaded; let the fixture's check unload them.
        HandleObjectInfoRegistry::Get()->ForEach(
            [](HandleObjectInfo* info, void*) -> int32_t {
                info->SetKeepResident(false);
                info->SetDirty(false);
                return HandleObjectInfoRegistry::eVisit_Continue;
            },
            nullptr);
        UserFolderWebTest::TearDown();
    }

    static void SetService(const char* path) {
        GetPreferences()->SetKeyValue(Symbol(WebHeaders::kBaseAddressKey), String(Web().Url(path).c_str()));
    }

    // A new empty storage file in "<User>/", loaded through its handle.
    Handle<EventStorage> MakeStorage(const char* fileName) {
        {
            EventStorage empty;
            empty.mName = fileName;
            EXPECT_TRUE(empty.SaveAs(mUser, fileName));
        }
        ResourceDirectory::RefreshAll();
        Handle<EventStorage> handle(mUser->GetAddress().CreateChild(Symbol(fileName)));
        EXPECT_NE(nullptr, handle.Get());
        mStorages.push_back(handle);
        return handle;
    }

    // A storage whose store logs `flushed` pages of one event each, then, with
    // `current`, one more event in the current page.
    Handle<EventStorage> MakeLoggedStorage(const char* fileName, int flushed, bool current) {
        Handle<EventStorage> handle = MakeStorage(fileName);
        String name(fileName);
        name.RemoveExtension();
        EXPECT_TRUE(EventLogStoreMap::Create(name, handle, {Symbol("Scene Open")}, {Symbol("Scene Open")}));
        for (int page = 0; page < flushed; ++page) {
            LogEvent({"Scene Open"});
            handle->FlushPage();
        }
        if (current)
            LogEvent({"Scene Open"});
        return handle;
    }

    // An earlier run's storage: logged and saved, its store gone.
    void MakeEarlierRunStorage(const char* fileName, int flushed, bool current) {
        Handle<EventStorage> handle = MakeLoggedStorage(fileName, flushed, current);
        ASSERT_TRUE(handle->SaveWhereLoaded());
        String name(fileName);
        name.RemoveExtension();
        EventLogStoreMap::Remove(name);
    }

    Names FilesIn(const char* folder) const {
        Names names;
        for (const auto& entry : std::filesystem::directory_iterator(mFolder + folder))
            names.push_back(entry.path().filename().string());
        return Sorted(names);
    }

    // Waits until no upload is being sent any more.
    static void WaitForUploads() {
        NetworkResourceManager* const manager = NetworkResourceManager::Get();
        if (manager)
            EXPECT_TRUE(WaitUntil([manager] { return manager->GetRequestsInFlight() == 0; }));
    }

    // The documents of each request to the service, by name.
    static std::vector<Names> SentDocuments() {
        std::vector<Names> requests;
        for (const WebFakeRequest& request : Web().ReadLog()) {
            if (request.mMethod != "POST")
                continue;
            requests.push_back(Sorted(request.DocumentNames()));
        }
        return requests;
    }

    static Names DeleteList() {
        Names names;
        for (const String& name : EventLogFileBudget::Get()->GetDeleteList())
            names.push_back(name.ToStdString());
        return names;
    }

    std::string Stem(const Handle<EventStorage>& handle) const {
        return EventLogStoreMap::ExportStem(handle).ToStdString();
    }

    std::vector<Handle<EventStorage>> mStorages;
};

// ---- The store ----------------------------------------------------------------

// A store keeps an event when one of its keys passes the event filter and,
// of it, only the values whose keys pass the value filter; an event none of
// whose values would be kept is not kept at all.
TEST_F(EventLogStoreTest, StoreKeepsTheEventsItsFilterPasses) {
    struct Case {
        const char* mName;
        std::set<Symbol> mEventKeys;
        std::set<Symbol> mValueKeys;
        std::vector<const char*> mLogged;
        Names mKeptKeys;   // empty: not kept
    };
    const Case cases[] = {
        {"included key", {Symbol("Scene Open")}, {Symbol("Scene Open")}, {"Scene Open", "Frame Time"}, {"Scene Open"}},
        {"no included key", {Symbol("Scene Open")}, {Symbol("Scene Open")}, {"Frame Time"}, {}},
        {"every key when none is named", {}, {}, {"Frame Time", "Scene Open"}, {"Frame Time", "Scene Open"}},
        {"no value kept", {Symbol("Frame Time")}, {Symbol("Scene Open")}, {"Frame Time"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        Handle<EventStorage> handle = MakeStorage((std::string("trail_") + std::to_string(&c - cases) + ".estore").c_str());
        ASSERT_TRUE(EventLogStoreMap::Create("keeper", handle, c.mEventKeys, c.mValueKeys));
        LogEvent(c.mLogged);
        EventLogStoreMap::Remove("keeper");
        EventStoragePage* const page = handle->GetCurrentPage();
        const EventLoggerEvent* const event = page ? page->GetFirstEvent() : nullptr;
        ASSERT_EQ(!c.mKeptKeys.empty(), event != nullptr);
        if (!event)
            continue;
        for (const char* key : {"Frame Time", "Scene Open"}) {
            const bool kept = std::find(c.mKeptKeys.begin(), c.mKeptKeys.end(), key) != c.mKeptKeys.end();
            EXPECT_EQ(kept, event->FindGroup(Symbol(key)) != nullptr) << key;
        }
    }
}

// A child that is kept names its parent by an id reserved for it; when the
// parent itself is not kept, the reservation goes with it.
TEST_F(EventLogStoreTest, AParentThatIsNotKeptLeavesNoReservation) {
    Handle<EventStorage> handle = MakeStorage("trail_1.estore");
    ASSERT_TRUE(EventLogStoreMap::Create("trail_1", handle, {Symbol("Scene Open")}, {Symbol("Scene Open")}));
    ReservationProbe probe(handle.Get());
    EventLogger::BeginEvent(__FILE__, __LINE__);
    EventLogger::AddIntValue(Symbol("Frame Time"), int64_t(1), 10, 0);
    LogEvent({"Scene Open"});
    EventLogger::EndEvent();
    ASSERT_TRUE(handle->GetCurrentPage());
    EXPECT_EQ(1u, handle->GetCurrentPage()->GetEventCount());
    EXPECT_EQ((std::vector<bool>{false, false}), probe.mbStillReserved);
}

// Removing a store writes nothing; shutting the map down saves every store's
// storage. Either way the store hears no more events.
TEST_F(EventLogStoreTest, RemovingDiscardsAndShutdownSaves) {
    struct Case {
        const char* mName;
        bool mShutdown;
        bool mSaved;
    };
    for (const Case& c : {Case{"remove", false, false}, Case{"shutdown", true, true}}) {
        SCOPED_TRACE(c.mName);
        const std::string file = std::string("trail_") + c.mName + ".estore";
        Handle<EventStorage> handle = MakeStorage(file.c_str());
        ASSERT_TRUE(EventLogStoreMap::Create("trail", handle, {}, {}));
        LogEvent({"Scene Open"});
        if (c.mShutdown) {
            EventLogStoreMap::Shutdown();
            EXPECT_FALSE(EventLogStoreMap::IsInitialized());
            EXPECT_FALSE(EventLogStoreMap::Create("trail", handle, {}, {}));
            EventLogStoreMap::Initialize();
        } else {
            EXPECT_TRUE(EventLogStoreMap::Remove("trail"));
        }
        EXPECT_EQ(nullptr, EventLogStoreMap::Find("trail"));
        LogEvent({"Scene Open"});
        EXPECT_EQ(1u, handle->GetCurrentPage()->GetEventCount());
        // The file still holds what it held when made, or what was logged.
        EventStorage read;
        ASSERT_EQ(eMetaOp_Succeed, MetaStreamTest::ReadObject(ReadFile("user/" + file), read));
        EXPECT_EQ(c.mSaved ? 1u : 0u, read.GetCurrentPage() ? read.GetCurrentPage()->GetEventCount() : 0u);
    }
    EXPECT_TRUE(EventLogStoreMap::Remove("never made"));
    EXPECT_FALSE(EventLogStoreMap::Upload("never made"));
}

// A store made again under a name in use replaces the old one, which stops
// logging: nothing is kept twice.
TEST_F(EventLogStoreTest, CreatingUnderANameInUseReplacesTheOldStore) {
    Handle<EventStorage> first = MakeStorage("trail_a.estore");
    Handle<EventStorage> second = MakeStorage("trail_b.estore");
    ASSERT_TRUE(EventLogStoreMap::Create("trail", first, {}, {}));
    ASSERT_TRUE(EventLogStoreMap::Create("trail", second, {}, {}));
    ASSERT_EQ(1u, EventLogStoreMap::GetStores()->size());
    EXPECT_TRUE(EventLogStoreMap::Find("trail")->GetStorage() == second);
    LogEvent({"Scene Open"});
    EXPECT_EQ(nullptr, first->GetCurrentPage() ? first->GetCurrentPage()->GetFirstEvent() : nullptr);
    ASSERT_TRUE(second->GetCurrentPage());
    EXPECT_EQ(1u, second->GetCurrentPage()->GetEventCount());
    // The old store's lock on its storage went with it.
    EXPECT_EQ(0, first.GetHandleObjectInfo()->GetLockCount());
    EXPECT_EQ(1, second.GetHandleObjectInfo()->GetLockCount());
}

// Other threads log while the main thread moves the store to another
// storage: every event lands in one of the two, none is lost or kept twice.
TEST_F(EventLogStoreTest, EventsFromOtherThreadsReachTheStoreWhileItsStorageChanges) {
    Handle<EventStorage> first = MakeStorage("trail_a.estore");
    Handle<EventStorage> second = MakeStorage("trail_b.estore");
    ASSERT_TRUE(EventLogStoreMap::Create("trail", first, {}, {}));
    EventLog_Store* const store = EventLogStoreMap::Find("trail").Get();
    constexpr int kThreads = 4;
    constexpr int kEvents = 50;
    std::atomic<int> started{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&started] {
            ++started;
            for (int i = 0; i < kEvents; ++i)
                LogEvent({"Scene Open"});
        });
    }
    ASSERT_TRUE(WaitUntil([&started] { return started.load() == kThreads; }));
    store->SetStorage(second);
    for (std::thread& thread : threads)
        thread.join();
    uint32_t kept = 0;
    for (const Handle<EventStorage>& handle : {first, second})
        kept += handle->GetCurrentPage() ? handle->GetCurrentPage()->GetEventCount() : 0;
    EXPECT_EQ(uint32_t(kThreads * kEvents), kept);
    EXPECT_EQ(0, first.GetHandleObjectInfo()->GetLockCount());
    EXPECT_EQ(1, second.GetHandleObjectInfo()->GetLockCount());
}

// ---- Export -------------------------------------------------------------------

// Three flushed pages and a current page: four JSON files in "<Temp>/" under
// one upload name, listed and not sent with skip-send; a later send takes
// them all in one request, and the files go once it has completed.
TEST_F(EventLogStoreTest, ExportWritesEachPageAsAJsonFileForUpload) {
    struct Case {
        const char* mName;
        bool mSkipCurrentPage;
        Names mFiles;   // after the stem
    };
    const Case cases[] = {
        {"with the current page", false, {".tmp", "_0.tmp", "_1.tmp", "_2.tmp"}},
        {"flushed pages only", true, {"_0.tmp", "_1.tmp", "_2.tmp"}},
    };
    Handle<EventStorage> handle = MakeLoggedStorage("trail_1.estore", 3, true);
    ASSERT_EQ(3, handle->mPages.GetSize());
    const std::string stem = Stem(handle);
    EXPECT_EQ(Symbol("trail_1.estore").AsCrcText(), stem);
    EXPECT_EQ("elog_trail", EventLogStoreMap::UploadName("TRAIL").ToStdString());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        Web().ClearLog();
        ASSERT_TRUE(EventLogStoreMap::Export("Trail", handle, c.mSkipCurrentPage, true));
        Names expected;
        for (const std::string& tail : c.mFiles)
            expected.push_back(stem + tail);
        ASSERT_EQ(Sorted(expected), FilesIn("temp/"));
        EXPECT_TRUE(NetworkResourceManager::Get()->HasResource("elog_trail", true));
        EXPECT_TRUE(Web().ReadLog().empty());

        // Each file is one JSON document for another reader too.
        std::string command = DEBIAN_PYTHON " -c 'import json, sys\nfor p in sys.argv[1:]: json.load(open(p))\nprint(\"parsed\")'";
        for (const std::string& file : expected)
            command += " '" + mFolder + "temp/" + file + "'";
        std::string output;
        ASSERT_TRUE(CommandOutput::Read(command, output));
        EXPECT_EQ("parsed", output.substr(0, 6)) << output;

        ASSERT_TRUE(NetworkResourceManager::Get()->UploadPending(nullptr, nullptr));
        WaitForUploads();
        Names sent;
        for (size_t i = 0; i < expected.size(); ++i)
            sent.push_back("elog_trail:" + std::to_string(i));
        EXPECT_EQ((std::vector<Names>{sent}), SentDocuments());
        EXPECT_FALSE(NetworkResourceManager::Get()->HasResource("elog_trail", true));
        ResourceDirectory::RefreshAll();
        EXPECT_EQ(Names{}, FilesIn("temp/"));
    }
}

// Upload of a store sends its pages, the current one included, at once.
TEST_F(EventLogStoreTest, UploadOfAStoreSendsItsPagesAtOnce) {
    MakeLoggedStorage("trail_1.estore", 1, true);
    ASSERT_TRUE(EventLogStoreMap::Upload("trail_1"));
    WaitForUploads();
    EXPECT_EQ((std::vector<Names>{{"elog_trail_1:0", "elog_trail_1:1"}}), SentDocuments());
}

// Nothing to hand over, or no storage: false, nothing listed or sent.
TEST_F(EventLogStoreTest, ExportWithNothingToHandOverFails) {
    Handle<EventStorage> empty = MakeStorage("trail_empty.estore");
    EXPECT_FALSE(EventLogStoreMap::Export("trail", empty, false, false));
    EXPECT_FALSE(EventLogStoreMap::Export("trail", Handle<EventStorage>(), false, false));
    Handle<EventStorage> logged = MakeLoggedStorage("trail_1.estore", 0, true);
    EXPECT_FALSE(EventLogStoreMap::Export("trail", logged, true, false));
    EXPECT_FALSE(NetworkResourceManager::Get()->HasResource("elog_trail", true));
    EXPECT_TRUE(Web().ReadLog().empty());
}

// ---- The uploader -------------------------------------------------------------

class EventLogUploaderTest : public EventLogStoreTest {
protected:
    void SetUp() override {
        EventLogStoreTest::SetUp();
        Uploader().mbEnabled = true;
        Uploader().RegisterLog("trail");
    }
    static EventLogUploader& Uploader() { return *EventLogUploader::Get(); }

    static std::vector<std::string> PageFiles(const Handle<EventStorage>& handle) {
        std::vector<std::string> names;
        for (const EventStorage::PageEntry& entry : handle->mPages)
            names.push_back(entry.mhPage->mFlushedNameOnDisk.ToStdString());
        return names;
    }
};

// Not enabled, offline, or no log registered: nothing is offered or sent.
TEST_F(EventLogUploaderTest, NothingHappensUnlessEnabledOnlineAndRegistered) {
    MakeEarlierRunStorage("trail_0.estore", 1, true);
    struct Case {
        const char* mName;
        bool mEnabled;
        bool mConnected;
        bool mRegistered;
    };
    const Case cases[] = {
        {"not enabled", false, true, true},
        {"offline", true, false, true},
        {"nothing registered", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        Uploader().mbEnabled = c.mEnabled;
        mpPlatform->mbConnected = c.mConnected;
        Uploader().mRegisteredLogs.clear();
        if (c.mRegistered)
            Uploader().RegisterLog("trail");
        EXPECT_FALSE(Uploader().ProcessUploads(false));
        WaitForUploads();
        EXPECT_TRUE(Web().ReadLog().empty());
        EXPECT_FALSE(NetworkResourceManager::Get()->HasResource("elog_trail", true));
        EXPECT_EQ(0, Uploader().GetStatus("trail_0.estore"));
    }
}

// This run's log and an earlier run's: the flushed pages of both go up in
// one request, the active log's current page stays, the earlier storage
// without a current page is done at once. Everything that went up is on the
// delete list, and a second pass offers nothing again.
TEST_F(EventLogUploaderTest, EachPageGoesUpOnceAndThenOnTheDeleteList) {
    MakeEarlierRunStorage("trail_0.estore", 2, false);
    Handle<EventStorage> active = MakeLoggedStorage("trail_1.estore", 2, true);
    ASSERT_TRUE(active->SaveWhereLoaded());
    ResourceDirectory::RefreshAll();
    const Names earlierPages = {"trail_0_Page1.epage", "trail_0_Page2.epage"};
    const Names activePages = {"trail_1_Page1.epage", "trail_1_Page2.epage"};
    ASSERT_EQ(activePages, PageFiles(active));

    ASSERT_TRUE(Uploader().ProcessUploads(false));
    // The earlier storage had nothing of its own to send.
    EXPECT_EQ(2, Uploader().GetStatus("trail_0.estore"));
    EXPECT_EQ(Names{"trail_0.estore"}, DeleteList());
    WaitForUploads();
    EXPECT_EQ((std::vector<Names>{{"elog_trail:0", "elog_trail:1", "elog_trail:2", "elog_trail:3"}}),
              SentDocuments());
    for (const Names& pages : {earlierPages, activePages}) {
        for (const std::string& page : pages)
            EXPECT_EQ(2, Uploader().GetStatus(page.c_str())) << page;
    }
    EXPECT_EQ(0, Uploader().GetStatus("trail_1.estore"));
    EXPECT_EQ(Sorted({"trail_0.estore", "trail_0_Page1.epage", "trail_0_Page2.epage", "trail_1_Page1.epage",
                      "trail_1_Page2.epage"}),
              DeleteList());

    Web().ClearLog();
    EXPECT_FALSE(Uploader().ProcessUploads(false));
    WaitForUploads();
    EXPECT_TRUE(Web().ReadLog().empty());

    EventLogFileBudget::Get()->SaveDeleteList(true);
    EventLogFileBudget::Get()->ProcessDeleteList();
    ResourceDirectory::RefreshAll();
    EXPECT_EQ((Names{"elfdl.prop", "trail_1.estore"}), FilesIn("user/"));
}

// An earlier run's storage with a current page sends it, and once that went
// up its own file is on the delete list: the file in "<User>/" itself.
TEST_F(EventLogUploaderTest, AnEarlierStorageGoesOnceItsCurrentPageWentUp) {
    MakeEarlierRunStorage("trail_0.estore", 1, true);
    ASSERT_TRUE(Uploader().ProcessUploads(false));
    EXPECT_EQ(1, Uploader().GetStatus("trail_0.estore"));
    WaitForUploads();
    EXPECT_EQ((std::vector<Names>{{"elog_trail:0", "elog_trail:1"}}), SentDocuments());
    EXPECT_EQ(2, Uploader().GetStatus("trail_0.estore"));
    EXPECT_EQ((Names{"trail_0.estore", "trail_0_Page1.epage"}), DeleteList());
    EventLogFileBudget::Get()->SaveDeleteList(true);
    EventLogFileBudget::Get()->ProcessDeleteList();
    ResourceDirectory::RefreshAll();
    EXPECT_EQ(Names{"elfdl.prop"}, FilesIn("user/"));
}

// With skip-send the pages are listed and nothing goes; a later send takes
// them all together. A send that fails keeps them from being offered again
// and puts nothing on the delete list.
TEST_F(EventLogUploaderTest, SkipSendListsAndAFailedSendIsNotRetried) {
    struct Case {
        const char* mName;
        const char* mService;
        int32_t mStatusAfter;
        size_t mDeleted;
    };
    const Case cases[] = {
        {"sent", "/svc", 2, 2},
        {"refused", "/broken", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        const std::string file = std::string("trail_") + c.mName + ".estore";
        const std::string log = std::string("trail_") + c.mName;
        SetService(c.mService);
        Web().ClearLog();
        Handle<EventStorage> active = MakeLoggedStorage(file.c_str(), 2, true);
        ASSERT_TRUE(active->SaveWhereLoaded());
        ResourceDirectory::RefreshAll();
        const size_t deletedBefore = DeleteList().size();

        ASSERT_TRUE(Uploader().UploadLogsOf(String(log.c_str()), true));
        EXPECT_TRUE(NetworkResourceManager::Get()->HasResource(String(("elog_" + log).c_str()), true));
        EXPECT_TRUE(Web().ReadLog().empty());
        for (const std::string& page : PageFiles(active))
            EXPECT_EQ(1, Uploader().GetStatus(page.c_str())) << page;

        ASSERT_TRUE(NetworkResourceManager::Get()->UploadPending(nullptr, nullptr));
        WaitForUploads();
        ASSERT_EQ(1u, SentDocuments().size());
        EXPECT_EQ((Names{"elog_" + log + ":0", "elog_" + log + ":1"}), SentDocuments()[0]);
        for (const std::string& page : PageFiles(active))
            EXPECT_EQ(c.mStatusAfter, Uploader().GetStatus(page.c_str())) << page;
        EXPECT_EQ(deletedBefore + c.mDeleted, DeleteList().size());

        Web().ClearLog();
        EXPECT_FALSE(Uploader().UploadLogsOf(String(log.c_str()), false));
        EXPECT_TRUE(Web().ReadLog().empty());
        EventLogStoreMap::Remove(String(log.c_str()));
    }
}

// An unreadable storage file is done at once and goes on the delete list.
TEST_F(EventLogUploaderTest, AnUnreadableStorageIsDeletedWithoutUpload) {
    {
        std::ofstream damaged(mFolder + "user/trail_9.estore", std::ios::binary);
        damaged << "not a storage";
    }
    ResourceDirectory::RefreshAll();
    EXPECT_FALSE(Uploader().ProcessUploads(false));
    EXPECT_EQ(2, Uploader().GetStatus("trail_9.estore"));
    EXPECT_EQ(Names{"trail_9.estore"}, DeleteList());
    EXPECT_TRUE(Web().ReadLog().empty());
}

// A page goes by the file it was read from: the name it stores for itself
// counts only when it is that file's, so a page cannot name another file
// for the delete list. Files handed over and never sent leave nothing
// behind when the engine stops.
TEST_F(EventLogUploaderTest, APageGoesByItsOwnFile) {
    MakeEarlierRunStorage("trail_0.estore", 2, false);
    {
        std::ofstream precious(mFolder + "user/precious.prop", std::ios::binary);
        precious << "kept";
    }
    ResourceDirectory::RefreshAll();
    Handle<EventStorage> earlier = mStorages.back();
    earlier->mPages[0].mhPage->mFlushedNameOnDisk = "precious.prop";
    ASSERT_TRUE(Uploader().ProcessUploads(true));
    EXPECT_EQ(1, Uploader().GetStatus("trail_0_Page1.epage"));
    EXPECT_EQ(1, Uploader().GetStatus("trail_0_Page2.epage"));
    EXPECT_EQ(0, Uploader().GetStatus("precious.prop"));
    EXPECT_TRUE(Web().ReadLog().empty());
    EXPECT_TRUE(NetworkResourceManager::Get()->HasResource("elog_trail", true));
}

// The network layer sends the waiting logs before the scripts reload.
TEST_F(EventLogUploaderTest, ScriptReloadSendsTheWaitingLogs) {
    MakeEarlierRunStorage("trail_0.estore", 1, false);
    InstallNetServices();
    ScriptReloadService* const reload = Service<ScriptReloadService>::Get();
    ASSERT_NE(nullptr, reload);
    reload->BeforeScriptReload();
    RemoveNetServices();
    EXPECT_EQ(nullptr, Service<ScriptReloadService>::Get());
    WaitForUploads();
    EXPECT_EQ((std::vector<Names>{{"elog_trail"}}), SentDocuments());
}

} // namespace
