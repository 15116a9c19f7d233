#include "GameEngine/net/WebServices.h"

#include "GameEngine/services/EngineMounts.h"

namespace {
bool gbEventLogStores = false;
bool gbCloudSyncSession = false;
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

void NetworkCloudSync::StartUserSpaceServices() {
    gbCloudSyncSession = true;
    // Keeps a manager that exists; its root is looked up again.
    NetworkCloudSyncFileManager::Initialize();
}

void NetworkCloudSync::ShutdownFileManager() {
    NetworkCloudSyncFileManager::Shutdown();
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
