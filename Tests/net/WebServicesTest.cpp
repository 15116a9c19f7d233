#include "GameEngine/net/EventLogStore.h"
#include "GameEngine/net/EventLogUploader.h"
#include "GameEngine/net/Http.h"
#include "GameEngine/net/WebCredentials.h"
#include "GameEngine/net/WebServices.h"
#include "GameEngine/net/NetworkResourceManager.h"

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

// The store map starts once (a second start keeps it) and starts again after
// a shutdown; the uploader likewise.
TEST(EventLogStores, StartingTwiceKeepsAndShutdownEnds) {
    EXPECT_FALSE(EventLogStoreMap::IsInitialized());
    EventLogStoreMap::Initialize();
    std::map<String, Ptr<EventLog_Store>>* const stores = EventLogStoreMap::GetStores();
    EventLogStoreMap::Initialize();
    EXPECT_EQ(stores, EventLogStoreMap::GetStores());
    EventLogStoreMap::Shutdown();
    EXPECT_FALSE(EventLogStoreMap::IsInitialized());
    EventLogStoreMap::Shutdown();   // twice: nothing
    EventLogStoreMap::Initialize();
    EXPECT_TRUE(EventLogStoreMap::IsInitialized());
    EventLogStoreMap::Shutdown();

    EventLogUploader::Initialize();
    EventLogUploader* const uploader = EventLogUploader::Get();
    EventLogUploader::Initialize();
    EXPECT_EQ(uploader, EventLogUploader::Get());
    EXPECT_FALSE(uploader->mbEnabled);
    EventLogUploader::Shutdown();
    EXPECT_EQ(nullptr, EventLogUploader::Get());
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
        {"WebIdentity", &WebCredentials::Initialize, &WebCredentials::Shutdown, &WebCredentials::IsInitialized},
        {"NetworkResourceManager", &NetworkResourceManager::Initialize, &NetworkResourceManager::Shutdown,
         [] { return NetworkResourceManager::Get() != nullptr; }},
        {"EventStoreUploader", &EventLogUploader::Initialize, &EventLogUploader::Shutdown,
         [] { return EventLogUploader::Get() != nullptr; }},
        {"EventLogStores", &EventLogStoreMap::Initialize, &EventLogStoreMap::Shutdown,
         &EventLogStoreMap::IsInitialized},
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
