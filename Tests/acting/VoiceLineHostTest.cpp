// What acting tells a voice line about its chore start: the agent and the
// resource's flags, the mumble from the agent's property, and the dialog
// event an agent with the voice-speaker module speaks through (its 3D
// event when the resource plays in 3D on its agent).

#include "../chores/ChoresAgentFixture.h"

#include "GameEngine/acting/ActingServices.h"
#include "GameEngine/animation/values/AnimationInstancing.h"
#include "GameEngine/audio/SoundEventData.h"
#include "GameEngine/audio/SoundEventName.h"
#include "GameEngine/audio/SoundKeys.h"
#include "GameEngine/chores/AnimOrChore.h"
#include "GameEngine/chores/ChoreInst.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/language/VoiceLinePlayback.h"

#include <gtest/gtest.h>

namespace {

class VoiceLineHostFixture : public ChoresAgentFixture {
protected:
    void SetUp() override {
        ChoresAgentFixture::SetUp();
        InstallActingServices();
        mModule = Hold<PropertySet>(AgentModules::GetFileName(AgentModules::eVoiceSpeaker));
        AgentModules::InitializeHandles();
    }
    void TearDown() override {
        for (Ptr<Agent>& agent : mAgents)
            Agent::DestroyAgent(agent);
        mAgents.clear();
        mProps.clear();
        AgentModules::ReleaseHandles();
        mModule = Handle<PropertySet>();
        RemoveActingServices();
        ChoresAgentFixture::TearDown();
    }
    static VoiceLineHost& Host() { return *Service<VoiceLineHost>::Get(); }

    Agent& MakeSpeaker(const char* name, bool bModule) {
        Agent& agent = MakeAgent(name);
        Handle<PropertySet> props = Agent::CreateAgentProperties(String(name));
        if (bModule)
            props.Get()->AddParent(AgentModules::GetHandle(AgentModules::eVoiceSpeaker));
        agent.SetPropertySets(props, Handle<PropertySet>());
        mProps.push_back(props);
        return agent;
    }

    std::vector<Handle<PropertySet>> mProps;
    Handle<PropertySet> mModule;
};

TEST_F(VoiceLineHostFixture, ARecordWithoutChoreAgentInstanceStartsNothing) {
    AnimationInstancing record;
    VoiceLineStart start;
    EXPECT_FALSE(Host().ReadStart(record, start));
}

TEST_F(VoiceLineHostFixture, TheMumbleComesFromTheAgentsPropertyWhenItLoads) {
    Agent& agent = MakeSpeaker("keeper", false);
    AnimationInstancing record;
    EXPECT_TRUE(Host().FindMumble(record, agent).IsEmpty()) << "no property";
    const Handle<Animation> mumble = Hold<Animation>("mumble.anm");
    AnimOrChore value;
    value.SetAnim(mumble);
    agent.GetAgentProperties()->SetKeyValue(Symbol("Mumble Mouth Animation"), value);
    EXPECT_EQ(Host().FindMumble(record, agent).GetObjectName(), Symbol("mumble.anm"));
    EXPECT_EQ(Host().ReadAgentAnimOrChore(agent, Symbol("Phoneme Base Animation")).GetObjectName(), Symbol())
        << "no base animation";
}

TEST_F(VoiceLineHostFixture, TheDialogEventNeedsTheModuleAndTakesThe3DEventIn3D) {
    const struct {
        const char* what;
        bool bModule;
        const char* plain;
        const char* positioned;
        bool b3d;
        const char* event;   // empty: none
    } cases[] = {
        {"without the module", false, "{plain}", "", false, ""},
        {"the plain event", true, "{plain}", "{positioned}", false, "{plain}"},
        {"3D takes the 3D event", true, "{plain}", "{positioned}", true, "{positioned}"},
        {"3D without a 3D event", true, "{plain}", "", true, "{plain}"},
        {"no event", true, "", "", false, ""},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Agent& agent = MakeSpeaker(("speaker" + std::to_string(index++)).c_str(), c.bModule);
        PropertySet& props = *agent.GetAgentProperties();
        props.SetKeyValue(SoundKeys::kVoiceSpeakerDialogEvent, SoundEventName<2>(Symbol(c.plain)));
        props.SetKeyValue(SoundKeys::kVoiceSpeaker3dDialogEvent, SoundEventName<2>(Symbol(c.positioned)));
        ChoreResource resource;
        resource.mResourceProperties.SetKeyValue<bool>(SoundKeys::kSoundDataPlayIn3dOnChoreAgent, c.b3d);
        AnimationInstancing record;
        record.mpResource = &resource;
        const HandleBase event = Host().FindDialogEvent(record, agent);
        EXPECT_EQ(event.GetObjectName(), *c.event ? Symbol(c.event) : Symbol());
        if (*c.event)
            EXPECT_EQ(event.GetTypeDescription(), GetMetaClassDescription<SoundEventData>());
    }
}

} // namespace
