// What acting tells a voice line about its chore start: the agent and the
// resource's flags, the mumble from the agent's property, and the dialog
// event an agent with the voice-speaker module speaks through (its 3D
// event when the resource plays in 3D on its agent), and the mumble a
// "Style Idle" key picks from the agent's style guide.

#include "../chores/ChoresAgentFixture.h"

#include "GameEngine/acting/ActingPaletteClass.h"
#include "GameEngine/acting/ActingPaletteGroup.h"
#include "GameEngine/acting/ActingServices.h"
#include "GameEngine/acting/StyleGuide.h"
#include "GameEngine/animation/values/KeyframedValue.h"
#include "GameEngine/animation/values/AnimationInstancing.h"
#include "GameEngine/audio/SoundEventData.h"
#include "GameEngine/audio/SoundEventName.h"
#include "GameEngine/audio/SoundKeys.h"
#include "GameEngine/chores/AnimOrChore.h"
#include "GameEngine/chores/ChoreAgentInst.h"
#include "GameEngine/chores/ChoreInst.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/language/VoiceLinePlayback.h"

#include <gtest/gtest.h>

namespace {

// Checks what the voice line host answers about a line's start, using agents whose property sets
// and chore resources are built by hand. A case makes a speaker, fills an AnimationInstancing
// record only as far as its question needs, and compares the name of the handle that comes back.
// Set-up installs the acting services and holds the voice-speaker module's set before anything
// asks the host. Teardown lets go of agents, property sets, module handles and services in that
// order, so users go before what they use.
class VoiceLineHostFixture : public ChoresAgentFixture {
protected:
    void SetUp() override {
        ChoresAgentFixture::SetUp();
        InstallActingServices();
        // Held under the module's own file name before InitializeHandles runs, so that the handle
        // MakeSpeaker adds as a parent has a set behind it.
        mModule = Hold<PropertySet>(AgentModules::GetFileName(AgentModules::eVoiceSpeaker));
        AgentModules::InitializeHandles();
    }
    void TearDown() override {
        // Agents are destroyed while their property sets still exist, and those sets are dropped
        // before the module set some of them have as parent.
        for (Ptr<Agent>& agent : mAgents)
            Agent::DestroyAgent(agent);
        mAgents.clear();
        mProps.clear();
        AgentModules::ReleaseHandles();
        mModule = Handle<PropertySet>();
        RemoveActingServices();
        ChoresAgentFixture::TearDown();
    }
    // Dereferences the service without a null check, so call it only between InstallActingServices
    // and RemoveActingServices.
    static VoiceLineHost& Host() { return *Service<VoiceLineHost>::Get(); }

    Agent& MakeSpeaker(const char* name, bool bModule) {
        Agent& agent = MakeAgent(name);
        Handle<PropertySet> props = Agent::CreateAgentProperties(String(name));
        // The parent is the only difference between the two kinds of speaker, and it is added
        // before the agent receives the set.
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
    // The record keeps its defaults, with no target assigned, and ReadStart reports that by
    // returning false.
    AnimationInstancing record;
    VoiceLineStart start;
    EXPECT_FALSE(Host().ReadStart(record, start));
}

TEST_F(VoiceLineHostFixture, TheMumbleComesFromTheAgentsPropertyWhenItLoads) {
    Agent& agent = MakeSpeaker("keeper", false);
    AnimationInstancing record;
    // The record has no target or resource in either call, so the change from an empty handle to
    // "mumble.anm" can come only from the agent's property.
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
        // Agents of earlier rows live until TearDown, so the index gives each row its own name:
        // speaker0, speaker1 and so on.
        Agent& agent = MakeSpeaker(("speaker" + std::to_string(index++)).c_str(), c.bModule);
        PropertySet& props = *agent.GetAgentProperties();
        // Both keys are written even for the speaker without the module, so the first row shows
        // that a filled key is not enough without the parent.
        props.SetKeyValue(SoundKeys::kVoiceSpeakerDialogEvent, SoundEventName<2>(Symbol(c.plain)));
        props.SetKeyValue(SoundKeys::kVoiceSpeaker3dDialogEvent, SoundEventName<2>(Symbol(c.positioned)));
        ChoreResource resource;
        // The 3D flag sits on the line's resource, while the two event names sit on the agent.
        resource.mResourceProperties.SetKeyValue<bool>(SoundKeys::kSoundDataPlayIn3dOnChoreAgent, c.b3d);
        AnimationInstancing record;
        record.mpResource = &resource;
        const HandleBase event = Host().FindDialogEvent(record, agent);
        EXPECT_EQ(event.GetObjectName(), *c.event ? Symbol(c.event) : Symbol());
        // The properties store a SoundEventName, but the handle returned must be typed as
        // SoundEventData; an empty result is not checked for type.
        if (*c.event)
            EXPECT_EQ(event.GetTypeDescription(), GetMetaClassDescription<SoundEventData>());
    }
}

// A line without mumble keys takes the agent's "Mumble Mouth Animation",
// unless its agent's own resource has "Style Idle" keys: a line of one
// block then takes the mumble of the palette idle they name at the block's
// start (the class's named group, else its default group), when the agent's
// style guide has that class and the mumble loads.
TEST_F(VoiceLineHostFixture, AStyleIdleKeyPicksThePaletteMumbleAtTheLinesStart) {
    Agent& agent = MakeSpeaker("keeper", false);
    PropertySet& props = *agent.GetAgentProperties();
    AnimOrChore propertyMumble;
    propertyMumble.SetAnim(Hold<Animation>("own.anm"));
    props.SetKeyValue(Symbol("Mumble Mouth Animation"), propertyMumble);
    props.SetKeyValue<String>(Symbol("Style Guide"), String("moods"));

    const Handle<StyleGuide> guide = Hold<StyleGuide>("moods.style");
    ActingPaletteClass& happy = *guide.Get()->CreatePaletteClass(true);
    happy.mName = "Happy";
    happy.GetDefaultPaletteGroup()->mMumbleMouth.SetAnim(Hold<Animation>("happy.anm"));
    ActingPaletteClass& cross = *guide.Get()->CreatePaletteClass(false);
    cross.mName = "Cross";
    cross.GetDefaultPaletteGroup()->mMumbleMouth.SetAnim(Hold<Animation>("cross.anm"));
    cross.AddPaletteGroup(String("Arms"))->mMumbleMouth.SetAnim(Hold<Animation>("arms.anm"));
    guide.Get()->CreatePaletteClass(false)->mName = "Blank";   // its mumble is empty

    // Chores whose agent's own resource has the keys, or has none.
    Handle<Chore> chores[2];
    // Both chores get a resource for "keeper", so the plain one differs only in having no "Style
    // Idle" keys.
    for (int32_t n = 0; n < 2; ++n) {
        chores[n] = HoldChore(n ? "keyed.chore" : "plain.chore", {"keeper"}, 10.0f);
        Chore& chore = *chores[n].Get();
        ChoreResource& own = *chore.GetResource(chore.AddResource(Symbol("keeper"), nullptr, 0));
        if (n == 0)
            continue;
        auto keys = std::make_unique<KeyframedValue<String>>(Symbol("Style Idle"));
        // Stepped keys hold their value until the next one: 2.5 s reads "Cross (Arms)", 4.5 s
        // reads "Unknown", and 7.0 s still reads "Blank" from 6.0 s.
        keys->AddSample(0.5f, String("Happy"), eTangentStepped);
        keys->AddSample(2.0f, String("Cross (Arms)"), eTangentStepped);
        keys->AddSample(3.0f, String("Cross"), eTangentStepped);
        keys->AddSample(4.0f, String("Unknown"), eTangentStepped);
        keys->AddSample(6.0f, String("Blank"), eTangentStepped);
        own.GetControlAnimation().AddAnimatedValue(std::move(keys));
    }
    // "own.anm" is the agent's property, so it marks the rows where the style idle gives no
    // mumble. In the two-block row both starts, 1.0 and 3.0, name classes with a loadable mumble,
    // so the number of blocks alone causes the fallback.
    const struct {
        const char* what;
        bool bKeyed;
        std::vector<float> blockStarts;
        const char* mumble;
    } cases[] = {
        {"no keys: the property", false, {1.0f}, "own.anm"},
        {"the class at the start", true, {1.0f}, "happy.anm"},
        {"before every key: the first", true, {0.0f}, "happy.anm"},
        {"the class's named group", true, {2.5f}, "arms.anm"},
        {"the class's default group", true, {3.0f}, "cross.anm"},
        {"a class the guide lacks", true, {4.5f}, "own.anm"},
        {"a class whose mumble does not load", true, {7.0f}, "own.anm"},
        {"two blocks", true, {1.0f, 3.0f}, "own.anm"},
        {"no block", true, {}, "own.anm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Ptr<PlaybackController> controller = MakeController(100);
        Chore::InstanceParams params;
        params.mpController = controller.Get();
        // CreateInstance fills in params.mpChoreInst, which the next line reads, so a failure has
        // to stop the test here.
        ASSERT_TRUE(Chore::CreateInstance(chores[c.bKeyed ? 1 : 0], params));
        ChoreAgentInst* const agentInst = params.mpChoreInst->FindAgentInst(&agent);
        ASSERT_NE(agentInst, nullptr);
        // The line is a separate resource from the agent's own: its blocks give the time, while
        // the style keys are reached through the agent instance set as the record's target.
        ChoreResource line;
        for (const float start : c.blockStarts) {
            ChoreResource::Block block;
            block.mStartTime = start;
            // The block from 2.5 ends at 3.0, where the "Cross" key begins, yet "arms.anm" is
            // expected: the start picks the key, not the end.
            block.mEndTime = start + 0.5f;
            line.mBlocks.PushBack(block);
        }
        AnimationInstancing record;
        record.mpTarget = agentInst;
        record.mpResource = &line;
        record.mpController = controller.Get();
        EXPECT_EQ(Host().FindMumble(record, agent).GetObjectName(), Symbol(c.mumble));
        // Ends this row's playback before the next row creates another chore instance for the same
        // agent.
        controller->Kill();
    }
}

} // namespace
