#include "GameEngine/app/GameEngine.h"

#include "GameEngine/content/AsyncLoadManager.h"
#include "GameEngine/content/ResourceFramer.h"
#include "GameEngine/content/ResourcePatchSet.h"
#include "GameEngine/core/AsyncCallQueue.h"
#include "GameEngine/core/AsyncHeap.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/core/EventPool.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/core/MTQueuedAction.h"
#include "GameEngine/core/Memory.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/core/ThreadPool.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/metastream/VersionInfoFiles.h"
#include "GameEngine/resources/Blowfish.h"
#include "GameEngine/resources/DataStreamContainerCache.h"
#include "GameEngine/resources/DataStreamMemory.h"
#include "GameEngine/resources/DiskCache.h"
#include "GameEngine/resources/ResourceDirectory.h"
#include "GameEngine/resources/ResourceLogicalLocation.h"


namespace {
bool gbInitialized = false;
}

bool GameEngine::Initialize() {
    if (gbInitialized)
        return false;

    // A restart finds the thread system still up.
    Thread::Shutdown();
    MemoryInitialize();
    EventPool::Initialize();
    Thread::Initialize();
    FrameTimer::InitializeStartTime();
    FrameTimer::Initialize();
    ConsoleBase::Initialize();
    if (!AsyncHeap::Initialize()) {
        ConsoleReportFailure("AsyncHeap");
        return false;
    }
    if (!JobScheduler::Initialize()) {
        ConsoleReportFailure("JobScheduler");
        return false;
    }
    CachePageAllocator::Initialize();
    // Finds its folder "<DiskCache>/" by name once the user space is made.
    DiskCache::Initialize();
    // Keyed here, on the main thread, before any job deciphers.
    Blowfish::InitSharedKey();
    if (!DataStreamContainerCache::Initialize()) {
        ConsoleReportFailure("DataStreamContainerCache");
        return false;
    }
    if (!AsyncCallQueue::Initialize()) {
        ConsoleReportFailure("AsyncCallQueue");
        return false;
    }
    MTQueuedActionQueue::Initialize();
    ThreadPool::InitializeHttpPool();
    CreateMasterLocation();
    ResourceFramer::Initialize();
    // Older layouts are read from record files found through the master location.
    InstallVersionInfoFileReader();
    if (!HandleObjectInfoRegistry::Initialize()) {
        ConsoleReportFailure("HandleObjectInfoRegistry");
        return false;
    }
    // Its operator new answers null when the heap cannot supply it.
    if (!new ObjectCacheManager()) {
        ConsoleReportFailure("ObjectCacheManager");
        return false;
    }
    if (!AsyncLoadManager::Initialize()) {
        ConsoleReportFailure("AsyncLoadManager");
        return false;
    }
    gbInitialized = true;
    return true;
}

void GameEngine::Shutdown() {
    if (!gbInitialized)
        return;
    // Loads in flight end before the objects and records they fill.
    AsyncLoadManager::Shutdown();
    // Loaded objects go before the locations they came from.
    delete ObjectCacheManager::Get();
    HandleObjectInfoRegistry::Shutdown();
    ResourceFramer::Shutdown();
    // Holds "<DiskCache>/" and waits for its copy jobs.
    DiskCache::Shutdown();
    ResourcePatchSet::DestroyAll();
    DestroyAllLocations();
    ResourceDirectory::ClearRegistry();
    ClearMasterLocation();
    ThreadPool::ShutdownPools();
    // Completion calls arrive from jobs: the scheduler goes first.
    JobScheduler::Shutdown();
    // After the jobs: the last decoded chunks give their pages back to it.
    DataStreamContainerCache::Shutdown();
    Blowfish::ReleaseShared();
    CachePageAllocator::Shutdown();
    AsyncCallQueue::Shutdown();
    MTQueuedActionQueue::ClearAll();
    AsyncHeap::Shutdown();
    ConsoleBase::Shutdown();
    Thread::Shutdown();
    EventPool::Shutdown();
    MemoryShutdown();
    gbInitialized = false;
}

void GameEngine::RunFrameServices() {
    if (DiskCache* cache = DiskCache::Get())
        cache->Update();
    // The frame's last step: loads finished by the jobs reach their handles.
    if (AsyncLoadManager* loads = AsyncLoadManager::Get())
        loads->Update();
}

bool GameEngine::IsInitialized() {
    return gbInitialized;
}
