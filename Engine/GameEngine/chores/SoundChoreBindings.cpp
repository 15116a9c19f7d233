// The chore layer's answers to the sound code: the control animations that
// drive a chore-issued sound, and what the issuing resource holds.

#include "GameEngine/audio/SoundChoreService.h"
#include "GameEngine/chores/Chore.h"
#include "GameEngine/chores/ChoreInst.h"
#include "GameEngine/chores/ChoreResource.h"
#include "GameEngine/chores/ChoresServices.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/scene/Agent.h"

namespace {

// Holds no data: each answer is worked out from the arguments, and the lists are appended to,
// never cleared first.
class SoundChoreBindings final : public SoundChoreService {
public:
    Animation* GetResourceControlAnimation(ChoreResource& resource) override { return &resource.GetControlAnimation(); }

    // Walks from the given controller up through its parents, so entries nearest the sound come
    // first. Each chore found adds at most one entry, its control animation paired with the
    // controller of that level.
    void GetChoreAgentAnimations(PlaybackController& controller, std::vector<ChoreAnimation>& out) override {
        for (PlaybackController* at = &controller; at; at = at->GetParent()) {
            const ChoreInst* const inst = at->FindChoreInst();
            Chore* const chore = inst ? inst->GetChore() : nullptr;
            // A level without a chore is skipped, but the walk goes on to its parent.
            if (!chore)
                continue;
            for (int32_t i = 0; i < chore->GetNumAgents(); ++i) {
                const ChoreAgent* const agent = chore->GetAgent(i);
                // Agents without the own-agent flag are passed over until the first that has it.
                if (!agent || !(agent->mFlags.mFlags & ChoreAgent::eFlag_OwnAgent))
                    continue;
                if (ChoreResource* const resource = agent->GetAgentResource())
                    out.push_back({&resource->GetControlAnimation(), at});
                // Ends the agent search at the first flagged agent even when it has no resource; a
                // later flagged agent is not tried.
                break;
            }
        }
    }

    Handle<PropertySet> GetResourceProperties(ChoreResource& resource) override {
        return resource.mResourceProperties.GetHandle();
    }

    void GetResourceBlocks(ChoreResource& resource, std::vector<Block>& out) override {
        for (int32_t i = 0; i < resource.mBlocks.GetSize(); ++i)
            out.push_back({resource.mBlocks[i].mStartTime, resource.mBlocks[i].mEndTime});
    }

    MetaClassDescription* GetResourceObjectType(ChoreResource& resource) override {
        return resource.mhObject.GetTypeDescription();
    }

    Symbol GetAgentName(const Agent& agent) override { return Symbol(agent.GetName()); }

    WeakPtr<Agent> GetAgentReference(Agent& agent) override { return WeakPtr<Agent>(&agent); }
};

// Both functions below name this one object, so removal refers to the same service that was
// installed.
SoundChoreBindings gSoundChoreBindings;

} // namespace

void InstallSoundChoreService() { Service<SoundChoreService>::Install(gSoundChoreBindings); }

void RemoveSoundChoreService() { Service<SoundChoreService>::Remove(gSoundChoreBindings); }
