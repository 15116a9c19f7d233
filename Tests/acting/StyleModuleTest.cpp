// The style module on an agent: the keys of its module set, the mood idles
// chosen from the agent's style idle set (the project's agent map names
// "Anna-IDLES.prop" for anna), direct idle names, shared slots and the base
// idle. Every slot is persistent unless a case says otherwise; key changes
// reach the style when the sets deliver their callbacks.

#include "../chores/ChoresAgentFixture.h"

#include "GameEngine/acting/ActingServices.h"
#include "GameEngine/acting/ActingPaletteClass.h"
#include "GameEngine/acting/ActingPaletteGroup.h"
#include "GameEngine/acting/AgentMap.h"
#include "GameEngine/acting/PaletteClassStatus.h"
#include "GameEngine/acting/Style.h"
#include "GameEngine/acting/StyleGuide.h"
#include "GameEngine/animation/values/AnimationValue.h"
#include "GameEngine/chores/AgentStyleService.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/chores/AnimOrChore.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/scene/AgentModules.h"
#include "GameEngine/services/EnginePreferences.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace StyleModuleTest {

constexpr float kSkipPass = 0.0001f;

AnimOrChore ChoreIdle(const char* name) {
    AnimOrChore idle;
    idle.SetChore(Handle<Chore>(Symbol(name)));
    return idle;
}

class StyleModule : public ChoresAgentFixture {
protected:
    void SetUp() override {
        ChoresAgentFixture::SetUp();
        InstallActingServices();
        CreatePreferences();
        Style::ResetModuleState();
        Style::SetPersistentBehavior(true, -1);
        for (const char* name : {"happy.chore", "calm.chore", "talk.chore", "base.chore", "other.chore"}) {
            Handle<Chore> chore = HoldChore(name, {"default"}, 2.0f);
            chore.Get()->mName = String(name);
            mChores.push_back(chore);
        }
        mWave = Hold<Animation>("wave.anm");
        mWave.Get()->mLength = 3.0f;
        mModule = Agent::CreateAgentProperties(String("style module"));
        ASSERT_TRUE(mModule.IsLoaded());
        Style::BuildModuleProperties(*mModule.Get());

        // Moods: Happy fades over 2 s with a talking idle, Calm over the
        // project's time, Sulky has no idle.
        PropertySet happy, calm, sulky;
        happy.SetKeyValue(Symbol("Style Idle- Mood Idle"), ChoreIdle("happy.chore"));
        happy.SetKeyValue(Symbol("Style Idle- Talking Idle"), ChoreIdle("talk.chore"));
        happy.SetKeyValue(Symbol("Style Idle- Transition Time Override"), 2.0f);
        calm.SetKeyValue(Symbol("Style Idle- Mood Idle"), ChoreIdle("calm.chore"));
        calm.SetKeyValue(Symbol("Style Idle- Transition Time Override"), -1.0f);
        sulky.SetKeyValue(Symbol("Style Idle- Talking Idle"), ChoreIdle("talk.chore"));
        mMoods = Hold<PropertySet>("Anna-IDLES.prop");
        mMoods.Get()->SetKeyValue(Symbol("Happy"), happy);
        mMoods.Get()->SetKeyValue(Symbol("Calm"), calm);
        mMoods.Get()->SetKeyValue(Symbol("Sulky"), sulky);

        mMap = Hold<AgentMap>("cast.amap");
        mMap.Get()->AddStyleIdle(String("Anna-IDLES.prop"), String("anna"));
        GetPreferences()->SetKeyValue(Symbol(AgentMap::kPreferenceKey), String("cast.amap"));
        GetPreferences()->SetKeyValue(Symbol("Use New Style Idles"), true);
    }
    void TearDown() override {
        for (Ptr<Agent>& agent : mAgents)
            Agent::DestroyAgent(agent);
        mAgents.clear();
        PlaybackController::KillAll();
        Style::ResetModuleState();
        mChores.clear();
        mWave = Handle<Animation>();
        mMoods = Handle<PropertySet>();
        mMap = Handle<AgentMap>();
        ReleasePreferences();
        RemoveActingServices();
        ChoresAgentFixture::TearDown();
    }

    // An agent named anna whose properties inherit the module (or not).
    Agent& MakeStyledAgent(bool bModule = true) {
        return MakeModuleAgent("anna", mModule, bModule, mProps, &Style::SetupAgent);
    }

    template <class T>
    void SetKey(const char* key, const T& value) {
        mProps.Get()->SetKeyValue(Symbol(key), value);
        PropertySet::ProcessPendingCallbacks();
        PlaybackController::UpdateAll(kSkipPass, kSkipPass);
    }

    // The idle a slot of the style plays: its name, priority and weight.
    std::string Describe(const PlaybackController* idle) const {
        if (!idle)
            return "none";
        char weight[16];
        std::snprintf(weight, sizeof weight, "~%.2f", double(idle->GetContribution()));
        // Controllers are named by Symbols: the chores' own names give the
        // text; anything else is the animation.
        std::string name = "anim";
        for (const Handle<Chore>& chore : mChores)
            if (const Chore* const loaded = chore.Get())
                if (Symbol(loaded->mName) == idle->GetName())
                    name = loaded->mName.c_str();
        return name + "@" + std::to_string(idle->GetPriority()) + weight;
    }

    std::vector<Handle<Chore>> mChores;
    Handle<Animation> mWave;
    Handle<PropertySet> mModule, mMoods, mProps;
    Handle<AgentMap> mMap;
};

const Symbol kSlot1("Style Idle Props 1");

// A String value that animates a style key.
class StyleKeyValue final : public AnimationValueInterfaceBase {
public:
    explicit StyleKeyValue(const char* key) : AnimationValueInterfaceBase(Symbol(key)) {}
    MetaClassDescription* GetValueType() const override { return ::GetMetaClassDescription<String>(); }
    void ComputeValue(void*, PlaybackController*, float, const float*) override {}
};

TEST_F(StyleModule, ModuleSetHoldsEveryKeyAtItsDefault) {
    PropertySet& set = *mModule.Get();
    bool bOn = true;
    EXPECT_TRUE(set.GetKeyValue(Symbol("Style Idles On"), bOn, 0));
    EXPECT_FALSE(bOn);
    for (const char* key : {"Style Idle", "Style Idle2", "Style Idle5", "Style Guide", "Style Guide3", "User Idle 1",
                            "User Idle 5"}) {
        String text("x");
        EXPECT_TRUE(set.GetKeyValue(Symbol(key), text, 0)) << key;
        EXPECT_TRUE(text.empty()) << key;
    }
    AnimOrChore base;
    EXPECT_TRUE(set.GetKeyValue(Symbol("Style Base Idle"), base, 0));
    PropertySet props;
    EXPECT_TRUE(set.GetKeyValue(Symbol("Style Idle Props 5"), props, 0));
    EXPECT_EQ(set.GetNumKeys(false), 22);
}

TEST_F(StyleModule, OnlyAgentsInheritingTheModuleGetAStyle) {
    EXPECT_EQ(Style::Find(MakeStyledAgent(false)), nullptr);
    Agent::DestroyAgent(mAgents.back());
    mAgents.clear();
    Style* const style = Style::Find(MakeStyledAgent(true));
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(style->GetAgent()->GetName(), String("anna"));
    // The agent-module step is acting's.
    const AgentModules::AttachOperation installed = AgentModules::SetAttachOperation(AgentModules::eAttachStyle, nullptr);
    EXPECT_EQ(installed, &Style::SetupAgent);
    AgentModules::SetAttachOperation(AgentModules::eAttachStyle, installed);
}

// Slot 1's idle after the keys are set and 0.1 s has passed: the weight
// shows the fade time (2 s gives 0.05, 0.8 s 0.125, 0.5 s 0.2).
TEST_F(StyleModule, MoodIdlesComeFromTheAgentsStyleIdleSet) {
    const struct Row {
        const char* name;
        const char* guide;
        bool bIdlesOn;
        const char* idle;
        std::optional<float> projectTime;
        const char* userIdle2;
        const char* expected;
        const char* talkingIdle;
    } rows[] = {
        {"a mood with its own time", "anna", true, "Happy", {}, "", "happy.chore@-600~0.05", "talk.chore"},
        {"a mood of the project's time", "anna", true, "Calm", 0.8f, "", "calm.chore@-600~0.12", ""},
        {"no project time: the negative override starts it at full weight", "anna", true, "Calm", {}, "",
         "calm.chore@-600~1.00", ""},
        {"a mood without an idle plays nothing", "anna", true, "Sulky", {}, "", "none", ""},
        {"a mood the set lacks plays nothing", "anna", true, "Gloomy", {}, "", "none", ""},
        {"a chore named directly fades over half a second", "anna", true, "other.chore", {}, "",
         "other.chore@-600~0.20", ""},
        {"an animation named directly", "anna", true, "wave.anm", {}, "", "anim@-600~0.20", ""},
        {"a key's name plays the key's value", "anna", true, "User Idle 2", {}, "Happy", "happy.chore@-600~0.05",
         "talk.chore"},
        {"no style guide: nothing", "", true, "Happy", {}, "", "none", ""},
        {"style idles off: nothing", "anna", false, "Happy", {}, "", "none", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.projectTime)
            GetPreferences()->SetKeyValue(Symbol("Style Idle Transition Time"), *row.projectTime);
        else
            GetPreferences()->RemoveKey(Symbol("Style Idle Transition Time"));
        Style* const style = Style::Find(MakeStyledAgent());
        ASSERT_NE(style, nullptr);
        SetKey("User Idle 2", String(row.userIdle2));
        SetKey("Style Guide", String(row.guide));
        SetKey("Style Idles On", row.bIdlesOn);
        SetKey("Style Idle", String(row.idle));
        PlaybackController::UpdateAll(0.1f, 0.1f);
        EXPECT_EQ(Describe(style->GetIdleManager().GetIdle(kSlot1)), row.expected);
        AnimOrChore talking;
        mProps.Get()->GetKeyValue(Symbol("Talking Idle"), talking);
        EXPECT_EQ(talking.GetName(), Symbol(row.talkingIdle));
        Agent::DestroyAgent(mAgents.back());
        mAgents.clear();
        PlaybackController::KillAll();
        PlaybackController::DestroyUnreferenced();
    }
}

TEST_F(StyleModule, IdlesFollowTheirKeys) {
    Style* const style = Style::Find(MakeStyledAgent());
    ASSERT_NE(style, nullptr);
    Style::StyleIdleManager& idles = style->GetIdleManager();
    SetKey("Style Guide", String("anna"));
    SetKey("Style Idles On", true);
    SetKey("Style Idle", String("Happy"));
    const Ptr<PlaybackController> happy(idles.GetIdle(kSlot1));
    ASSERT_NE(happy, nullptr);
    // Replaying the slots leaves an unchanged idle alone.
    SetKey("User Idle 1", String("anything"));
    EXPECT_EQ(idles.GetIdle(kSlot1), happy.Get());
    SetKey("Style Idle", String("wave.anm"));
    const Ptr<PlaybackController> wave(idles.GetIdle(kSlot1));
    ASSERT_NE(wave, nullptr);
    SetKey("User Idle 1", String("anything else"));
    EXPECT_EQ(idles.GetIdle(kSlot1), wave.Get()) << "an animation idle is not restarted either";
    // A user idle named by the slot replays it with the new value.
    SetKey("Style Idle", String("User Idle 2"));
    SetKey("User Idle 2", String("Calm"));
    EXPECT_EQ(Describe(idles.GetIdle(kSlot1)).substr(0, 10), "calm.chore");
    // An empty user idle clears the slot.
    SetKey("User Idle 2", String(""));
    EXPECT_EQ(idles.GetIdle(kSlot1), nullptr);
    // Slots 3 to 5 share one slot: slot 4's idle replaces slot 3's.
    SetKey("Style Guide3", String("anna"));
    SetKey("Style Guide4", String("anna"));
    SetKey("Style Idle3", String("calm.chore"));
    SetKey("Style Idle4", String("other.chore"));
    EXPECT_EQ(Describe(idles.GetIdle(Symbol())).substr(0, 11), "other.chore");
    ASSERT_EQ(idles.GetFadingIdles(Symbol()).size(), 1u);
    EXPECT_EQ(idles.GetFadingIdles(Symbol())[0]->GetName(), Symbol("calm.chore"));
}

TEST_F(StyleModule, SlotsNotPersistentAtSetUpIgnoreTheirKeys) {
    Style::ResetModuleState();
    Style* const style = Style::Find(MakeStyledAgent());
    ASSERT_NE(style, nullptr);
    SetKey("Style Guide", String("anna"));
    SetKey("Style Idles On", true);
    SetKey("Style Idle", String("Happy"));
    EXPECT_EQ(style->GetIdleManager().GetIdle(kSlot1), nullptr);
    // Persistence reaches agents set up afterwards; this one keeps its
    // registrations.
    Style::SetPersistentBehavior(true, -1);
    SetKey("Style Idle", String("Calm"));
    EXPECT_EQ(style->GetIdleManager().GetIdle(kSlot1), nullptr);
}

// A chore animating a slot's keys takes them over: "Style Idles On" goes on
// (unless scripts have manual control) and the slot hears its keys while
// the chore plays; when it stops the keys are reset and the idles go off.
// The idle it started keeps playing.
TEST_F(StyleModule, AnimatedKeysBelongToTheirControllerWhileItPlays) {
    const struct Row {
        const char* name;
        bool bManual;
        const char* onWhilePlaying;
        const char* idleKeyAfter;
        const char* guideKeyAfter;
        const char* onAfter;
    } rows[] = {
        {"script control", false, "on", " ", "", "off"},
        {"manual control: the switch is the script's and every slot is persistent", true, "off", "Happy", "anna",
         "off"},
    };
    AgentStyleService* const styles = Service<AgentStyleService>::Get();
    ASSERT_NE(styles, nullptr);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Style::ResetModuleState();
        Style::SetManualControl(row.bManual);
        Style* const style = styles->FindStyle(MakeStyledAgent());
        ASSERT_NE(style, nullptr);
        const Ptr<PlaybackController> chore = MakeController(0);
        const Ptr<PlaybackController> other = MakeController(0);
        StyleKeyValue idleValue("Style Idle"), guideValue("Style Guide");
        styles->OnStyleKeyAnimated(*style, *chore, idleValue);
        styles->OnStyleKeyAnimated(*style, *chore, guideValue);
        // A second animation of a held key is refused.
        EXPECT_FALSE(style->OnStyleKeyAnimated(other, idleValue));
        EXPECT_TRUE(style->OnStyleKeyAnimated(other, StyleKeyValue("Style Idle Speed")));
        PropertySet::ProcessPendingCallbacks();
        bool bOn = false;
        mProps.Get()->GetKeyValue(Symbol("Style Idles On"), bOn);
        EXPECT_EQ(bOn ? "on" : "off", std::string(row.onWhilePlaying));
        if (row.bManual)
            SetKey("Style Idles On", true);
        SetKey("Style Guide", String("anna"));
        SetKey("Style Idle", String("Happy"));
        const Ptr<PlaybackController> happy(style->GetIdleManager().GetIdle(kSlot1));
        ASSERT_NE(happy, nullptr);
        if (row.bManual)
            SetKey("Style Idles On", false);

        styles->OnStyleKeyControllerStopped(*style, *chore);
        PropertySet::ProcessPendingCallbacks();
        String idleKey, guideKey;
        mProps.Get()->GetKeyValue(Symbol("Style Idle"), idleKey);
        mProps.Get()->GetKeyValue(Symbol("Style Guide"), guideKey);
        mProps.Get()->GetKeyValue(Symbol("Style Idles On"), bOn);
        EXPECT_EQ(idleKey, String(row.idleKeyAfter));
        EXPECT_EQ(guideKey, String(row.guideKeyAfter));
        EXPECT_EQ(bOn ? "on" : "off", std::string(row.onAfter));
        if (!row.bManual) {
            EXPECT_EQ(style->GetIdleManager().GetIdle(kSlot1), happy.Get()) << "the idle plays on";
            // The slot no longer hears its key, and the other animation may take it now.
            SetKey("Style Idle", String("Calm"));
            EXPECT_EQ(style->GetIdleManager().GetIdle(kSlot1), happy.Get());
            EXPECT_TRUE(style->OnStyleKeyAnimated(other, idleValue));
        }
        Agent::DestroyAgent(mAgents.back());
        mAgents.clear();
        PlaybackController::KillAll();
        PlaybackController::DestroyUnreferenced();
    }
}

// Palette idle names: the group between the first '(' and the first ')',
// the class what is left once every parenthesised span is gone, its ends
// trimmed.
TEST_F(StyleModule, PaletteIdleNamesSplitIntoClassAndGroup) {
    const struct {
        const char* idle;
        const char* className;
        const char* groupName;
    } cases[] = {
        {"Happy (Arms)", "Happy", "Arms"},
        {"Happy (Arms) now", "Happy  now", "Arms"},
        {"Happy", "Happy", ""},
        {" (Arms)(Legs) Happy\t", "Happy", "Arms"},
        {"Happy (Arms", "Happy (Arms", ""},
        {"Sad) (Arms", "Sad) (Arms", ""},
        {"Sad) x (Arms)", "Sad) x", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.idle);
        String className, groupName;
        Style::SplitPaletteIdleName(String(c.idle), className, groupName);
        EXPECT_EQ(className, String(c.className));
        EXPECT_EQ(groupName, String(c.groupName));
    }
}

// The palette scheme plays the slot through the palette idles: a direct
// idle name as itself, "Happy (Arms)" as that group of the guide's class,
// and a class the guide lacks empties the slot; the base idle does not
// depend on the scheme.
TEST_F(StyleModule, PaletteSchemePlaysThroughThePaletteIdles) {
    using Status = ActingPaletteClass::PaletteClassStatus;
    GetPreferences()->SetKeyValue(Symbol("Use New Style Idles"), false);
    const Handle<StyleGuide> guide = Hold<StyleGuide>("anna.style");
    ActingPaletteClass* const happy = guide.Get()->CreatePaletteClass(true);
    happy->mName = "Happy";
    ActingPaletteGroup* const arms = happy->AddPaletteGroup(String("Arms"));
    arms->mIdle.SetChore(Handle<Chore>(Symbol("happy.chore")));
    Style* const style = Style::Find(MakeStyledAgent());
    ASSERT_NE(style, nullptr);
    SetKey("Style Base Idle", ChoreIdle("base.chore"));
    SetKey("Style Guide", String("anna"));
    SetKey("Style Idles On", true);

    SetKey("Style Idle", String("other.chore"));
    const Status* direct = Status::FindSlotStatus(1, String("anna"));
    ASSERT_NE(direct, nullptr);
    EXPECT_EQ(direct->GetMode(), Status::eModeDirectIdle);
    EXPECT_EQ(direct->GetOwnerDialogID(), -1);
    const Ptr<PlaybackController> directIdle(direct->GetController());
    ASSERT_NE(directIdle, nullptr);

    SetKey("Style Idle", String("Happy (Arms)"));
    const Status* grouped = Status::FindSlotStatus(1, String("anna"));
    ASSERT_NE(grouped, nullptr);
    EXPECT_EQ(grouped->GetGroup(), arms);
    EXPECT_EQ(grouped->GetPrevious(), direct);

    // Emptied in the frame after the class came: the class's idle, not yet
    // faded in, ends at once, and the direct idle it replaced fades out.
    SetKey("Style Idle", String("Gloomy"));
    const Status* emptied = Status::FindSlotStatus(1, String("anna"));
    ASSERT_EQ(emptied, grouped);
    EXPECT_EQ(emptied->GetState(), Status::eStateEnded);
    EXPECT_EQ(emptied->GetController(), nullptr);
    EXPECT_NE(directIdle->GetFlags() & PlaybackController::kFlagFadingOut, 0u);

    EXPECT_EQ(style->GetIdleManager().GetIdle(kSlot1), nullptr) << "the mood-set manager plays nothing";
    EXPECT_NE(style->GetBaseIdleController(), nullptr);
    SetKey("Style Idles On", false);
    EXPECT_EQ(style->GetBaseIdleController(), nullptr);
    Status::DestroyAll();
}

// The base idle fades in over 0.5 s at -999 and out over 1.5 s, unless the
// project sets its time.
TEST_F(StyleModule, BaseIdleFollowsStyleIdlesOn) {
    const struct Row {
        std::optional<float> projectTime;
        const char* in;    // after 0.1 s
        const char* out;   // 0.15 s after switching off
    } rows[] = {
        {{}, "base.chore@-999~0.20", "~0.90"},
        {1.0f, "base.chore@-999~0.10", "~0.85"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.in);
        if (row.projectTime)
            GetPreferences()->SetKeyValue(Symbol("Style Base Idle Transition Time"), *row.projectTime);
        Style* const style = Style::Find(MakeStyledAgent());
        ASSERT_NE(style, nullptr);
        SetKey("Style Base Idle", ChoreIdle("base.chore"));
        SetKey("Style Idles On", true);
        const Ptr<PlaybackController> base(style->GetBaseIdleController());
        PlaybackController::UpdateAll(0.1f, 0.1f);
        EXPECT_EQ(Describe(base.Get()), row.in);
        PlaybackController::UpdateAll(1.0f, 1.0f);
        SetKey("Style Idles On", false);
        EXPECT_EQ(style->GetBaseIdleController(), nullptr);
        PlaybackController::UpdateAll(0.15f, 0.15f);
        EXPECT_EQ(Describe(base.Get()).substr(Describe(base.Get()).size() - 5), row.out);
        Agent::DestroyAgent(mAgents.back());
        mAgents.clear();
        PlaybackController::KillAll();
        PlaybackController::DestroyUnreferenced();
    }
}

} // namespace StyleModuleTest
