#include "GameEngine/acting/ActingServices.h"

#include "GameEngine/acting/ActingPalette.h"
#include "GameEngine/acting/LipSync.h"
#include "GameEngine/acting/Style.h"
#include "GameEngine/chores/AgentStyleService.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/scene/AgentModules.h"
#include "GameEngine/scene/SceneServices.h"

namespace {

// The animation manager's way to the agent's style object.
class AgentStyles final : public AgentStyleService {
public:
    Style* FindStyle(const Agent& agent) override { return Style::Find(agent); }
    void OnStyleKeyAnimated(Style& style, PlaybackController& controller,
                            AnimationValueInterfaceBase& value) override {
        style.OnStyleKeyAnimated(Ptr<PlaybackController>(&controller), value);
    }
    void OnStyleKeyControllerStopped(Style& style, PlaybackController& controller) override {
        style.OnStyleKeyControllerStopped(&controller);
    }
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
    AgentModules::SetAttachOperation(AgentModules::eAttachStyle, &Style::SetupAgent);
    AgentModules::SetAttachOperation(AgentModules::eAttachLipSync, &LipSync::AttachToAgent);
}

void RemoveActingServices() {
    AgentModules::SetAttachOperation(AgentModules::eAttachLipSync, nullptr);
    AgentModules::SetAttachOperation(AgentModules::eAttachStyle, nullptr);
    Service<SceneActingService>::Remove(gSceneActing);
    Service<AgentStyleService>::Remove(gAgentStyles);
}
