#include "GameEngine/acting/ActingServices.h"

#include "GameEngine/acting/Style.h"
#include "GameEngine/chores/AgentStyleService.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/scene/AgentModules.h"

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

AgentStyles gAgentStyles;

} // namespace

void InstallActingServices() {
    Service<AgentStyleService>::Install(gAgentStyles);
    AgentModules::SetAttachOperation(AgentModules::eAttachStyle, &Style::SetupAgent);
}

void RemoveActingServices() {
    AgentModules::SetAttachOperation(AgentModules::eAttachStyle, nullptr);
    Service<AgentStyleService>::Remove(gAgentStyles);
}
