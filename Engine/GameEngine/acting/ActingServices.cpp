#include "GameEngine/acting/ActingServices.h"

#include "GameEngine/chores/AgentStyleService.h"
#include "GameEngine/core/Service.h"

namespace {

// Style idles are not built yet: no agent carries a style object, so the
// manager's style keys have nowhere to go.
class AgentStyles final : public AgentStyleService {
public:
    Style* FindStyle(const Agent&) override { return nullptr; }
    void OnStyleKeyAnimated(Style&, PlaybackController&, AnimationValueInterfaceBase&) override {}
    void OnStyleKeyControllerStopped(Style&, PlaybackController&) override {}
};

AgentStyles gAgentStyles;

} // namespace

void InstallActingServices() { Service<AgentStyleService>::Install(gAgentStyles); }

void RemoveActingServices() { Service<AgentStyleService>::Remove(gAgentStyles); }
