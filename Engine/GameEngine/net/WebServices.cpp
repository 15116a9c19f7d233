#include "GameEngine/net/WebServices.h"

#include "GameEngine/services/EngineMounts.h"
#include "GameEngine/core/EngineHeap.h"

namespace {
bool gbEventLogStores = false;
bool gbCloudSyncSession = false;
NetworkCloudSyncFileManager* gpFileManager = nullptr;
}

void EventLogStores::Initialize() {
    gbEventLogStores = true;
}

void EventLogStores::Shutdown() {
    gbEventLogStores = false;
}

bool EventLogStores::IsInitialized() {
    return gbEventLogStores;
}

void EventLogStores::Update() {}

NetworkCloudSyncFileManager* NetworkCloudSyncFileManager::Get() {
    return gpFileManager;
}

void NetworkCloudSyncFileManager::Update() {}

void* NetworkCloudSyncFileManager::operator new(size_t size) noexcept {
    return EngineHeap::Alloc(uint32_t(size), 16);
}

void NetworkCloudSyncFileManager::operator delete(void* block) noexcept {
    EngineHeap::Free(block);
}

void NetworkCloudSync::StartUserSpaceServices() {
    gbCloudSyncSession = true;
    if (!gpFileManager)
        gpFileManager = new NetworkCloudSyncFileManager;
}

void NetworkCloudSync::ShutdownFileManager() {
    delete gpFileManager;
    gpFileManager = nullptr;
}

void NetworkCloudSync::ShutdownSession() {
    gbCloudSyncSession = false;
}

bool NetworkCloudSync::HasSession() {
    return gbCloudSyncSession;
}

namespace {

// What the application's services ask of the network layer.
class NetLayerServices final : public UserSpaceService {
public:
    void StartUserSpaceServices() override { NetworkCloudSync::StartUserSpaceServices(); }
};

NetLayerServices gNetLayerServices;

}  // namespace

void InstallNetServices() { Service<UserSpaceService>::Install(gNetLayerServices); }

void RemoveNetServices() { Service<UserSpaceService>::Remove(gNetLayerServices); }
