#include "GameEngine/net/WebServices.h"

#include "GameEngine/net/EventLogUploader.h"
#include "GameEngine/script/ScriptServices.h"
#include "GameEngine/services/EngineMounts.h"

namespace {

// What the application's services ask of the network layer.
class NetLayerServices final : public UserSpaceService {
public:
    void StartUserSpaceServices() override { NetworkCloudSync::StartUserSpaceServices(); }
};

NetLayerServices gNetLayerServices;

// The logs the old scripts wrote go up before the new scripts start.
class UploadBeforeScriptReload final : public ScriptReloadService {
public:
    void BeforeScriptReload() override {
        if (EventLogUploader* const uploader = EventLogUploader::Get())
            uploader->ProcessUploads(false);
    }
};

UploadBeforeScriptReload gUploadBeforeScriptReload;

}  // namespace

void InstallNetServices() {
    Service<UserSpaceService>::Install(gNetLayerServices);
    Service<ScriptReloadService>::Install(gUploadBeforeScriptReload);
}

void RemoveNetServices() {
    Service<UserSpaceService>::Remove(gNetLayerServices);
    Service<ScriptReloadService>::Remove(gUploadBeforeScriptReload);
}
