/*
 * Connects services that lower layers look up by interface with the process, platform and
 * preferences code that can answer them. Two file-local objects hold no state of their own and
 * forward each request when it arrives, so an answer reflects the moment of the call. The install
 * functions publish these objects and the remove functions withdraw the same ones.
 */
#include "GameEngine/services/ApplicationServices.h"

#include "GameEngine/services/EnginePreferences.h"
#include "GameEngine/services/EngineProcess.h"
#include "GameEngine/services/QBPlatform.h"
#include "GameEngine/content/ContentServices.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/script/ScriptServices.h"

namespace {

class ApplicationLayerServices final : public ScriptApplicationService,
                                       public FramePauseService,
                                       public PatchSetPreferencesService {
public:
    // Patch sets record which of them are enabled in the preferences.
    PropertySet* GetPreferences() override { return ::GetPreferences(); }
    // The platform's answer while one exists.
    bool IsPaused() override {
        // Without a platform object the game counts as not paused, so callers need no null check
        // of their own.
        QBPlatform* const platform = QBPlatform::Get();
        return platform && platform->IsPaused();
    }
    PropertySet* GetProjectProperties() override {
        // The handle is local to the call, so the caller gets a bare pointer that carries no
        // reference.
        const Handle<PropertySet> project(Symbol("project.prop"));
        return project.Get();
    }
    bool IsStartedWithCommandLine() override { return EngineProcess::IsRunningFromCommandLine(); }
    void OnMainScriptFailed(const String&) override { EngineProcess::SetGameFailed(true); }
};

ApplicationLayerServices gApplicationLayerServices;

class GameFolderFromProcess final : public GameFolderService {
public:
    String GetGameFolder() override { return String(EngineProcess::GetGameFolder()); }
};

GameFolderFromProcess gGameFolderFromProcess;

}  // namespace

void InstallGameFolderService() { Service<GameFolderService>::Install(gGameFolderFromProcess); }

void RemoveGameFolderService() { Service<GameFolderService>::Remove(gGameFolderFromProcess); }

void InstallApplicationServices() {
    // One object stands behind three interfaces, so each must be registered separately; an
    // interface added to the class also needs a line here and in RemoveApplicationServices.
    Service<ScriptApplicationService>::Install(gApplicationLayerServices);
    Service<FramePauseService>::Install(gApplicationLayerServices);
    Service<PatchSetPreferencesService>::Install(gApplicationLayerServices);
}

void RemoveApplicationServices() {
    Service<ScriptApplicationService>::Remove(gApplicationLayerServices);
    Service<FramePauseService>::Remove(gApplicationLayerServices);
    Service<PatchSetPreferencesService>::Remove(gApplicationLayerServices);
}
