#pragma once

// The text objects that subtitles hand their lines to, as a list of
// "<agent> shows" and "<agent> clears" (the scene layer stands above the
// language tests).

#include "GameEngine/language/SubtitleServices.h"
#include "GameEngine/scene/Agent.h"

#include <string>
#include <vector>

namespace SubtitleSupport {

class RecordingDisplay final : public SubtitleDisplayService {
public:
    WeakPointerID* GetWeakTarget(Agent& agent) override { return &agent; }
    Agent* GetAgent(WeakPointerID& target) override { return static_cast<Agent*>(&target); }
    const Scene* GetAgentScene(Agent&) override { return nullptr; }
    void SetTextController(Agent& agent, PlaybackController* controller) override {
        mShown.push_back(std::string(agent.GetName().c_str()) + (controller ? " shows" : " clears"));
    }
    std::vector<std::string> mShown;
};

} // namespace SubtitleSupport
