#include "GameEngine/acting/ActingServices.h"

#include "GameEngine/acting/ActingPalette.h"
#include "GameEngine/chores/AgentStyleService.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/scene/SceneServices.h"

namespace {

// Style idles are not built yet: no agent carries a style object, so the
// manager's style keys have nowhere to go.
class AgentStyles final : public AgentStyleService {
public:
    Style* FindStyle(const Agent&) override { return nullptr; }
    void OnStyleKeyAnimated(Style&, PlaybackController&, AnimationValueInterfaceBase&) override {}
    void OnStyleKeyControllerStopped(Style&, PlaybackController&) override {}
};

class SceneActing final : public SceneActingService {
public:
    void DestroyAllInstances() override { ActingPalette::DestroyAllInstances(); }
};

AgentStyles gAgentStyles;
SceneActing gSceneActing;

} // namespace

void InstallActingServices() {
    Service<AgentStyleService>::Install(gAgentStyles);
    Service<SceneActingService>::Install(gSceneActing);
}

void RemoveActingServices() {
    Service<SceneActingService>::Remove(gSceneActing);
    Service<AgentStyleService>::Remove(gAgentStyles);
}
