#include "GameEngine/net/Http.h"
#include "GameEngine/net/WebServices.h"

#include <gtest/gtest.h>

namespace {

// The user-space services may start again (a second real user location, a
// restart): the objects that exist are kept, and only what is missing is
// made.
TEST(NetworkCloudSync, StartingAgainMakesOnlyWhatIsMissing) {
    EXPECT_EQ(nullptr, NetworkCloudSyncFileManager::Get());
    NetworkCloudSync::StartUserSpaceServices();
    NetworkCloudSyncFileManager* const manager = NetworkCloudSyncFileManager::Get();
    ASSERT_NE(nullptr, manager);
    EXPECT_TRUE(NetworkCloudSync::HasSession());
    manager->Update();
    manager->Update();

    NetworkCloudSync::StartUserSpaceServices();
    EXPECT_EQ(manager, NetworkCloudSyncFileManager::Get());
    EXPECT_TRUE(NetworkCloudSync::HasSession());

    // Shutdown takes the file manager first, then the session; a start in
    // between makes a fresh manager and keeps the session.
    NetworkCloudSync::ShutdownFileManager();
    EXPECT_EQ(nullptr, NetworkCloudSyncFileManager::Get());
    EXPECT_TRUE(NetworkCloudSync::HasSession());
    NetworkCloudSync::StartUserSpaceServices();
    ASSERT_NE(nullptr, NetworkCloudSyncFileManager::Get());
    EXPECT_TRUE(NetworkCloudSync::HasSession());

    NetworkCloudSync::ShutdownFileManager();
    NetworkCloudSync::ShutdownSession();
    EXPECT_FALSE(NetworkCloudSync::HasSession());
    NetworkCloudSync::ShutdownFileManager();   // twice: nothing
    EXPECT_EQ(nullptr, NetworkCloudSyncFileManager::Get());
}

// The frame flushes the stores whether they run or not (its place in the
// frame is the frame's test); a flush neither starts stopped stores nor
// stops running ones, and the stores start again after a shutdown.
TEST(EventLogStores, FlushingNeitherStartsNorStopsTheStores) {
    EventLogStores::Update();
    EXPECT_FALSE(EventLogStores::IsInitialized());
    EventLogStores::Initialize();
    EventLogStores::Update();
    EventLogStores::Update();
    EXPECT_TRUE(EventLogStores::IsInitialized());
    EventLogStores::Shutdown();
    EventLogStores::Update();
    EXPECT_FALSE(EventLogStores::IsInitialized());
    EventLogStores::Initialize();
    EXPECT_TRUE(EventLogStores::IsInitialized());
    EventLogStores::Shutdown();
}

// Engine start-up brings the services up in one order and shutdown takes
// them down in another; each is independent of the others.
TEST(WebServices, EachServiceStartsAndStopsOnItsOwn) {
    struct Service {
        const char* mName;
        void (*mInitialize)();
        void (*mShutdown)();
        bool (*mIsInitialized)();
    };
    const Service services[] = {
        {"Http", &Http::Initialize, &Http::Shutdown, &Http::IsInitialized},
        {"WebIdentity", &WebIdentity::Initialize, &WebIdentity::Shutdown, &WebIdentity::IsInitialized},
        {"NetworkDownloads", &NetworkDownloads::Initialize, &NetworkDownloads::Shutdown,
         &NetworkDownloads::IsInitialized},
        {"EventStoreUploader", &EventStoreUploader::Initialize, &EventStoreUploader::Shutdown,
         &EventStoreUploader::IsInitialized},
        {"EventLogStores", &EventLogStores::Initialize, &EventLogStores::Shutdown, &EventLogStores::IsInitialized},
    };
    for (const Service& service : services) {
        SCOPED_TRACE(service.mName);
        EXPECT_FALSE(service.mIsInitialized());
        service.mInitialize();
        for (const Service& other : services)
            EXPECT_EQ(&other == &service, other.mIsInitialized()) << other.mName;
        service.mShutdown();
        EXPECT_FALSE(service.mIsInitialized());
    }
    Http::Initialize();
    EXPECT_EQ(0u, Http::GetInFlightCount());
    Http::Shutdown();
}

} // namespace
