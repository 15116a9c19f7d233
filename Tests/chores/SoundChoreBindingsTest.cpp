// The control animations the chore layer gives a chore-issued sound: the
// issuing resource's own, and up the controller chain the resource of each
// playing chore's first own agent.

#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/audio/SoundChoreService.h"
#include "GameEngine/chores/Chore.h"
#include "GameEngine/chores/ChoreInst.h"
#include "GameEngine/chores/ChoreResource.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/playback/PlaybackController.h"

#include "ChoresAgentFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Asks the SoundChoreService which control animations apply to a sound, by building the controller
// chain a chore-issued sound would sit under. PlayChore makes a chore with one resource per agent,
// plays it on a new controller and keeps the handle in mChores; the test then parents a sound's
// controller, or another chore's, to it and queries the service from the bottom of the chain.
// AgentAnimation gives the expected pointer, taking the chore by its place in mChores, so the
// order of the PlayChore calls matters.
class SoundChoreBindings : public ChoresAgentFixture {
protected:
    // A chore whose agents are their own as asked, each with a resource
    // of its name; played on a new controller.
    Ptr<PlaybackController> PlayChore(const char* name, const std::vector<std::pair<const char*, bool>>& agents) {
        const Handle<Chore> handle = Hold<Chore>(name);
        Chore& chore = *handle.Get();
        for (const auto& [agent, bOwn] : agents) {
            // AddAgent and AddResource return indices into the chore, and the agent is given its
            // resource by index. Each agent here gets just one, so a found animation points to a
            // single agent.
            const int32_t index = chore.AddAgent(String(agent));
            chore.GetAgent(index)->SetOwnAgent(bOwn);
            const int32_t resource = chore.AddResource(Symbol(agent), nullptr, 0);
            chore.GetAgent(index)->AddResource(resource);
        }
        Ptr<PlaybackController> controller = MakeController(0);
        EXPECT_NE(ChoreInst::CreateOnController(handle, *controller), nullptr);
        mChores.push_back(handle);
        return controller;
    }
    // Null when the chore has no agent of that name. Results are compared by address, so an equal
    // animation from another agent's resource does not pass.
    Animation* AgentAnimation(size_t chore, const char* agent) {
        Chore& played = *mChores[chore].Get();
        for (int32_t i = 0; i < played.GetNumAgents(); ++i)
            if (played.GetAgent(i)->GetAgentName() == agent)
                return &played.GetAgent(i)->GetAgentResource()->GetControlAnimation();
        return nullptr;
    }

    std::vector<Handle<Chore>> mChores;
};

TEST_F(SoundChoreBindings, TheFirstOwnAgentOfEachChoreUpTheChain) {
    SoundChoreService* const service = Service<SoundChoreService>::Get();
    ASSERT_NE(service, nullptr) << "the chores install it";
    const struct {
        const char* name;
        std::vector<std::pair<const char*, bool>> agents;
        const char* found;  // null: none
    } rows[] = {
        {"its own agent", {{"narrator", true}}, "narrator"},
        {"an agent not its own is passed over", {{"extra", false}, {"narrator", true}}, "narrator"},
        {"only the first own agent", {{"first", true}, {"second", true}}, "first"},
        {"no own agent", {{"extra", false}}, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Starts the list again so that this row's chore is at index 0, where AgentAnimation looks
        // for it below.
        mChores.clear();
        const Ptr<PlaybackController> chore = PlayChore((std::string(row.name) + ".chore").c_str(), row.agents);
        const Ptr<PlaybackController> sound = MakeController(0);
        // The sound's controller plays no chore itself; the parent link is the only way from it to
        // the chore.
        sound->SetParent(chore);
        std::vector<SoundChoreService::ChoreAnimation> found;
        service->GetChoreAgentAnimations(*sound, found);
        if (!row.found) {
            EXPECT_TRUE(found.empty());
            continue;
        }
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].mpAnimation, AgentAnimation(0, row.found));
        EXPECT_EQ(found[0].mpController, chore.Get()) << "read at the chore's controller";
        sound->StopAndFinish();
        chore->StopAndFinish();
    }

    // Chores nested: the nearest first.
    mChores.clear();
    const Ptr<PlaybackController> outer = PlayChore("outer.chore", {{"host", true}});
    const Ptr<PlaybackController> inner = PlayChore("inner.chore", {{"guest", true}});
    // The query starts at the inner controller, which plays a chore itself, so the start of the
    // chain counts along with its parents.
    inner->SetParent(outer);
    std::vector<SoundChoreService::ChoreAnimation> found;
    service->GetChoreAgentAnimations(*inner, found);
    ASSERT_EQ(found.size(), 2u);
    // The result runs opposite to the order of playing: the outer chore was played first and is at
    // index 0 of mChores, yet its animation comes second.
    EXPECT_EQ(found[0].mpAnimation, AgentAnimation(1, "guest"));
    EXPECT_EQ(found[1].mpAnimation, AgentAnimation(0, "host"));

    Chore& chore = *mChores[0].Get();
    ChoreResource& resource = *chore.GetResource(0);
    EXPECT_EQ(service->GetResourceControlAnimation(resource), &resource.GetControlAnimation());
    inner->StopAndFinish();
    outer->StopAndFinish();
}

} // namespace
