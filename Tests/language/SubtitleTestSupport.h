#pragma once

// The text objects that subtitles hand their lines to, as a list of
// "<agent> shows" and "<agent> clears" (the scene layer stands above the
// language tests), and a callback node for the subtitles' callback lists.

#include "GameEngine/core/FunctionBase.h"
#include "GameEngine/language/SubtitleServices.h"
#include "GameEngine/scene/Agent.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace SubtitleSupport {

// A callback node that runs a C++ function with the subtitle id.
class IdCallback final : public FunctionBase {
public:
    explicit IdCallback(std::function<void(int32_t)> function) : mFunction(std::move(function)) {}
    bool Equals(const FunctionBase* other) const override { return other == this; }
    void Call(void* value, MetaClassDescription*) override { mFunction(*static_cast<int32_t*>(value)); }

private:
    std::function<void(int32_t)> mFunction;
};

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
