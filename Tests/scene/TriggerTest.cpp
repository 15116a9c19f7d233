// Trigger volumes: which agents get one, entry and exit on the frames they
// happen, the callbacks by name or by the composed default name with their
// arguments, hiding, disabling, clean-up, and callbacks that close scenes or
// destroy agents while the triggers are walked.
//
// The yard: the trigger Door at the origin with the box (-1, 0, -1)..(1, 2, 1);
// the selectables Guard and Cat (boxes (-0.5, 0, -0.5)..(0.5, 1, 0.5)) wait
// at x = 5 and x = -5. Bell (x = -20) calls OnEnter / OnExit by key; Gate
// (x = 20) watches only Guard and calls OnTarget. Lantern (x = 40) is a
// trigger and stands inside Pond, another trigger at the same place, from
// the start. The attic holds Ghost at the origin, in another scene.

#include "SceneTestSupport.h"

#include "../app/EngineTestSupport.h"
#include "../script/ScriptTestSupport.h"

#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/LocationInfo.h"
#include "GameEngine/scene/SceneKeys.h"
#include "GameEngine/scene/Selectable.h"
#include "GameEngine/scene/Trigger.h"
#include "GameEngine/script/ScriptManager.h"

#include <lua.hpp>

#include <cmath>
#include <string>
#include <vector>

namespace {

using SceneTest::AgentLayout;
using SceneTest::SceneLayout;

const Symbol kBoxMin("Extents Min");
const Symbol kBoxMax("Extents Max");

void StandAt(PropertySet& props, const Vector3& position) {
    Transform local;
    local.mTrans = position;
    props.SetKeyValue(SceneKeys::LocationInfo(), LocationInfo(String(), Symbol(), local));
}

// Every callback notes its name and what it was given.
const char* const kCallbacks = R"lua(
    trigger_log = {}
    local function note(name, ...)
        local given = {}
        for i = 1, select("#", ...) do
            given[i] = AgentGetName(select(i, ...))
        end
        trigger_log[#trigger_log + 1] = name .. "(" .. table.concat(given, ",") .. ")"
    end
    for _, name in ipairs({"GuardEnteredDoor", "GuardExitedDoor", "CatEnteredDoor", "CatExitedDoor",
                           "GhostEnteredDoor", "DoorEnteredDoor", "LanternEnteredPond", "LanternExitedPond",
                           "OnEnter", "OnExit", "OnTarget", "OnTargetExit"}) do
        _G[name] = function(...) note(name, ...) end
    end
    function TakeLog()
        local text = table.concat(trigger_log, " ")
        trigger_log = {}
        return text
    end
)lua";

class Triggers : public EngineTest::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        ASSERT_TRUE(StartEngine());
        RunFrames(1);
        const std::string& folder = GameFolder();
        ASSERT_TRUE(SceneTest::WritePropFile(folder, Selectable::kModuleSetName, [](PropertySet& set) {
            set.SetKeyValue(kBoxMin, Vector3(-0.5f, 0, -0.5f));
            set.SetKeyValue(kBoxMax, Vector3(0.5f, 1, 0.5f));
            // Listed oldest first: Guard is tested before Cat.
            set.SetKeyBool(Symbol("Game Selectable"), false);
        }));
        ASSERT_TRUE(SceneTest::WritePropFile(folder, Trigger::kModuleSetName, &Trigger::BuildModuleProperties));
        const auto door = [](const Vector3& at, const char* entered, const char* exited, const char* target) {
            return [=](PropertySet& p) {
                StandAt(p, at);
                p.SetKeyValue(kBoxMin, Vector3(-1, 0, -1));
                p.SetKeyValue(kBoxMax, Vector3(1, 2, 1));
                p.SetKeyValue(Symbol("Trigger Entered Callback"), String(entered));
                p.SetKeyValue(Symbol("Trigger Exited Callback"), String(exited));
                p.SetKeyValue(Symbol("Trigger Target Name"), String(target));
            };
        };
        const auto at = [](const Vector3& position) { return [=](PropertySet& p) { StandAt(p, position); }; };
        SceneLayout yard;
        yard.mName = "yard.scene";
        yard.mAgents = {
            {"Door", {Trigger::kModuleSetName}, {}, {}, door(Vector3(0, 0, 0), "", "", "")},
            {"Bell", {Trigger::kModuleSetName}, {}, {}, door(Vector3(-20, 0, 0), "OnEnter", "OnExit", "")},
            {"Gate", {Trigger::kModuleSetName}, {}, {}, door(Vector3(20, 0, 0), "OnTarget", "OnTargetExit", "Guard")},
            {"Pond", {Trigger::kModuleSetName}, {}, {}, door(Vector3(40, 0, 0), "", "", "")},
            {"Lantern", {Trigger::kModuleSetName}, {}, {}, at(Vector3(40, 0, 0))},
            {"Guard", {Selectable::kModuleSetName}, {}, {}, at(Vector3(5, 0, 0))},
            {"Cat", {Selectable::kModuleSetName}, {}, {}, at(Vector3(-5, 0, 0))},
        };
        ASSERT_TRUE(SceneTest::WriteSceneFile(folder, yard));
        SceneLayout attic;
        attic.mName = "attic.scene";
        attic.mAgents = {{"Ghost", {Selectable::kModuleSetName}, {}, {}, at(Vector3(0, 0, 0))}};
        ASSERT_TRUE(SceneTest::WriteSceneFile(folder, attic));

        lua_State* const L = ScriptManager::GetLuaState();
        ScriptTest::InstallTestFunctions(L);
        // test_turn(name, degrees): the agent turned about Y, as AgentSetPos
        // places it.
        lua_register(L, "test_turn", [](lua_State* state) {
            const float half = float(lua_tonumber(state, 2)) * 3.14159265f / 360.0f;
            Agent* const agent = Agent::FindAgent(Symbol(lua_tostring(state, 1))).Get();
            PropertySet* const runtime = agent->GetRuntimeProperties();
            LocationInfo info;
            runtime->GetKeyValue(SceneKeys::LocationInfo(), info, 1);
            info.SetInitialLocalRotation(Quaternion(0, std::sin(half), 0, std::cos(half)));
            runtime->SetKeyValue(SceneKeys::LocationInfo(), info);
            agent->OnLocationInfoChanged(info);
            return 0;
        });
        ASSERT_TRUE(Lua(kCallbacks));
        ASSERT_TRUE(Lua("SceneOpen('yard', nil) SceneAdd('attic')"));
        RunFrames(2);
        ASSERT_NE(Agent::FindAgent(Symbol("Ghost")), nullptr);
    }

    static bool Lua(const std::string& code) { return ScriptTest::RunLua(code, "trigger_test.lua"); }

    static std::string TakeLog() {
        const std::vector<String> log = ScriptManager::ExecuteText(String("return TakeLog()"));
        return log.size() == 1 ? std::string(log[0].c_str()) : std::string("?");
    }

    static Trigger* TriggerOf(const char* name) { return Trigger::FindForAgent(Agent::FindAgent(Symbol(name)).Get()); }
    static Selectable* SelectableOf(const char* name) {
        return Selectable::FindForAgent(Agent::FindAgent(Symbol(name)).Get());
    }

    // One frame per step: the step's Lua runs, then a frame, then the log
    // of that frame is checked.
    struct FrameStep {
        const char* mLua;
        const char* mLog;
    };
    template <size_t N>
    void RunSteps(const FrameStep (&steps)[N]) {
        TakeLog();
        for (size_t i = 0; i < N; ++i) {
            ASSERT_TRUE(Lua(steps[i].mLua)) << steps[i].mLua;
            RunFrames(1);
            EXPECT_EQ(TakeLog(), steps[i].mLog) << "step " << i + 1 << ": " << steps[i].mLua;
        }
    }
};

TEST_F(Triggers, TheModuleMakesATriggerWithItsOwnBox) {
    PropertySet module;
    Trigger::BuildModuleProperties(module);
    EXPECT_TRUE(module.IsMyParent(Handle<PropertySet>(Symbol(Selectable::kModuleSetName)), false));
    Vector3 low;
    Vector3 high;
    ASSERT_TRUE(module.GetKeyValue(kBoxMin, low));
    ASSERT_TRUE(module.GetKeyValue(kBoxMax, high));
    EXPECT_EQ(low, Vector3(-0.5f, 0, -0.5f));
    EXPECT_EQ(high, Vector3(0.5f, 0.25f, 0.5f));
    bool bEnabled = false;
    ASSERT_TRUE(module.GetKeyValue(Symbol("Trigger Enabled"), bEnabled));
    EXPECT_TRUE(bEnabled);

    // Lantern takes the module's keys as they are.
    const Trigger* const lantern = TriggerOf("Lantern");
    ASSERT_NE(lantern, nullptr);
    EXPECT_TRUE(lantern->IsEnabled());
    EXPECT_EQ(lantern->GetEnteredCallback(), String());
    const Selectable* const box = SelectableOf("Lantern");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->mBoundingBox.mMax, Vector3(0.5f, 0.25f, 0.5f));
    EXPECT_FALSE(box->mbGameSelectable);
    // The agent's keys reach the fields.
    const Trigger* const gate = TriggerOf("Gate");
    ASSERT_NE(gate, nullptr);
    EXPECT_EQ(gate->GetTargetName(), String("Guard"));
    EXPECT_EQ(gate->GetEnteredCallback(), String("OnTarget"));
    EXPECT_EQ(TriggerOf("Guard"), nullptr);
    EXPECT_EQ(TriggerOf("Ghost"), nullptr);
}

TEST_F(Triggers, AnAgentStandingInsideAtCreationEntersOnTheFirstFrame) {
    // Lantern's box stands inside Pond's from the start; its own box is
    // never tested against its own volume.
    EXPECT_TRUE(TriggerOf("Pond")->IsInside(SelectableOf("Lantern")));
    EXPECT_FALSE(TriggerOf("Lantern")->IsInside(SelectableOf("Lantern")));
    EXPECT_EQ(TakeLog(), "LanternEnteredPond()") << "once, on the first frame";
}

// Default names, called without arguments, on the frames of entry and exit.
TEST_F(Triggers, DefaultNamesOnTheFramesOfEntryAndExit) {
    const FrameStep steps[] = {
        {"", ""},
        {"AgentSetPos('Guard', Vector(1.4, 0, 0))", "GuardEnteredDoor()"},
        {"AgentSetPos('Guard', Vector(-1.2, 0, 0))", ""},
        // One frame, one trigger: calls in the order of the selectables' list.
        {"AgentSetPos('Guard', Vector(5, 0, 0)) AgentSetPos('Cat', Vector(0, 0, 0))",
         "GuardExitedDoor() CatEnteredDoor()"},
        {"AgentSetPos('Guard', Vector(0, 0, 0)) AgentSetPos('Cat', Vector(-5, 0, 0))",
         "GuardEnteredDoor() CatExitedDoor()"},
        {"AgentSetPos('Cat', Vector(0, 1.5, 0.9))", "CatEnteredDoor()"},
        {"AgentSetPos('Guard', Vector(-1.6, 0, 0))", "GuardExitedDoor()"},
        // A box turned 45 degrees reaches 0.707 along X: in at 1.6, out at 1.8.
        {"AgentSetPos('Guard', Vector(1.6, 0, 0)) test_turn('Guard', 45)", "GuardEnteredDoor()"},
        {"AgentSetPos('Guard', Vector(1.8, 0, 0))", "GuardExitedDoor()"},
        {"AgentSetPos('Cat', Vector(0, 2.1, 0))", "CatExitedDoor()"},
    };
    RunSteps(steps);
}

// By key: (other, trigger) without a target name, only the trigger with one;
// a trigger with a target watches no one else.
TEST_F(Triggers, NamedCallbacksGetTheirArguments) {
    const FrameStep steps[] = {
        {"AgentSetPos('Cat', Vector(-20, 0, 0))", "OnEnter(Cat,Bell)"},
        {"AgentSetPos('Cat', Vector(20, 0, 0))", "OnExit(Cat,Bell)"},
        {"AgentSetPos('Guard', Vector(20.5, 0, 0))", "OnTarget(Gate)"},
        {"AgentSetPos('Cat', Vector(-5, 0, 0))", ""},
        // Triggers are walked in order of creation.
        {"AgentSetPos('Guard', Vector(-20, 0, 0))", "OnEnter(Guard,Bell) OnTargetExit(Gate)"},
        // A key change renames the call; an unknown name is skipped silently.
        {"PropertySet(AgentGetProperties('Bell'), 'Trigger Exited Callback', 'Nobody')", ""},
        {"AgentSetPos('Guard', Vector(5, 0, 0))", ""},
        {"PropertySet(AgentGetProperties('Bell'), 'Trigger Exited Callback', '')", ""},
        {"AgentSetPos('Guard', Vector(-20, 0, 0))", "OnEnter(Guard,Bell)"},
        {"AgentSetPos('Guard', Vector(5, 0, 0))", ""},
    };
    RunSteps(steps);
}

// Hiding inside is an exit on the next frame; showing again inside an entry.
// A disabled trigger reports nothing and keeps what is inside; what left
// meanwhile exits on the first enabled frame.
TEST_F(Triggers, HidingAndDisabling) {
    const FrameStep steps[] = {
        {"AgentSetPos('Guard', Vector(0, 0, 0))", "GuardEnteredDoor()"},
        {"AgentHide('Guard', true)", "GuardExitedDoor()"},
        {"", ""},
        {"AgentHide('Guard', false)", "GuardEnteredDoor()"},
        {"AgentSetPos('Cat', Vector(0, 0, 0))", "CatEnteredDoor()"},
        {"PropertySet(AgentGetProperties('Door'), 'Trigger Enabled', false)", ""},
        {"AgentSetPos('Guard', Vector(5, 0, 0)) AgentHide('Cat', true)", ""},
        {"AgentHide('Cat', false)", ""},
        {"PropertySet(AgentGetProperties('Door'), 'Trigger Enabled', true)", "GuardExitedDoor()"},
        {"", ""},
    };
    RunSteps(steps);
    EXPECT_TRUE(TriggerOf("Door")->IsInside(SelectableOf("Cat"))) << "Cat stayed inside all along";
}

TEST_F(Triggers, SettingTheEnabledKeyActsOnTheField) {
    Trigger* const door = TriggerOf("Door");
    ASSERT_TRUE(door->IsEnabled());
    Agent::FindAgent(Symbol("Door"))->GetAgentProperties()->SetKeyBool(Symbol("Trigger Enabled"), false);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_FALSE(door->IsEnabled());
}

// Closing every scene forgets without calls; destroying an agent takes its
// selectable out of the other triggers only.
TEST_F(Triggers, CleanUpForgetsWithoutCallbacks) {
    // Door joins Pond: Lantern stands inside both, and holds both boxes.
    ASSERT_TRUE(Lua("AgentSetPos('Door', Vector(40, 0, 0))"));
    RunFrames(1);
    TakeLog();
    Trigger* const door = TriggerOf("Door");
    Trigger* const pond = TriggerOf("Pond");
    Trigger* const lantern = TriggerOf("Lantern");
    Selectable* const lanternBox = SelectableOf("Lantern");
    ASSERT_TRUE(door->IsInside(lanternBox) && pond->IsInside(lanternBox));
    ASSERT_TRUE(lantern->IsInside(SelectableOf("Pond")) && lantern->IsInside(SelectableOf("Door")));

    Trigger::ForgetAgent(Agent::FindAgent(Symbol("Lantern")).Get());
    EXPECT_FALSE(door->IsInside(lanternBox));
    EXPECT_FALSE(pond->IsInside(lanternBox));
    EXPECT_TRUE(lantern->IsInside(SelectableOf("Pond"))) << "the agent's own trigger keeps its contents";
    RunFrames(1);
    EXPECT_EQ(TakeLog(), "LanternEnteredPond()") << "forgotten without an exit, so it enters again";

    ASSERT_TRUE(Lua("SceneDeleteAgent('yard', 'Lantern')"));
    RunFrames(1);
    EXPECT_EQ(TakeLog(), "") << "a destroyed agent exits nowhere";

    ASSERT_TRUE(Lua("AgentSetPos('Cat', Vector(40, 0, 0))"));
    RunFrames(1);
    EXPECT_EQ(TakeLog(), "CatEnteredDoor()");
    Trigger::ClearAllInside();
    EXPECT_FALSE(door->IsInside(SelectableOf("Cat")));
    EXPECT_FALSE(pond->IsInside(SelectableOf("Door")));
    RunFrames(1);
    EXPECT_EQ(TakeLog(), "CatEnteredDoor()") << "forgotten without an exit; the bindings stay";

    ASSERT_TRUE(Lua("SceneRemoveAll()"));
    EXPECT_TRUE(Trigger::GetList().IsEmpty()) << "the triggers went with their agents";
    RunFrames(1);
    EXPECT_EQ(TakeLog(), "");
}

// Callbacks that destroy agents, the trigger's own included, close every
// scene, stop movements or run the pass again while the walk is under way.
// Guard and Cat enter Door in the same frame, Guard first; Cat's movement
// comes to rest in the same frame, after the triggers, unless it went. The
// sanitizer build checks that nothing is touched after it went.
TEST_F(Triggers, CallbacksMayDestroyWhatTheWalkHolds) {
    lua_register(ScriptManager::GetLuaState(), "test_trigger_pass", [](lua_State*) {
        Trigger::UpdateAll();
        return 0;
    });
    ASSERT_TRUE(Lua("PhysicsSetDoneMovingCallback(function(name) note('done:' .. name) end)"));
    const struct {
        const char* what;
        const char* guardEntered;
        const char* log;
    } cases[] = {
        {"the first callback destroys the other agent", "SceneDeleteAgent(AgentGetScene('Cat'), 'Cat')", "g"},
        {"the first callback destroys the trigger agent", "SceneDeleteAgent(AgentGetScene('Door'), 'Door')",
         "g done:Cat"},
        {"the first callback destroys its own agent", "SceneDeleteAgent(AgentGetScene('Guard'), 'Guard')",
         "g c done:Cat"},
        {"the first callback closes every scene", "SceneRemoveAll()", "g"},
        {"the first callback stops every movement", "PhysicsStopAllMovingAgents(true)", "g done:Cat c"},
        {"the first callback runs the pass again", "test_trigger_pass()", "g c done:Cat"},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A scene of its own each time: deleting an agent takes its record.
        const std::string hall = "hall" + std::to_string(++number);
        SceneLayout layout;
        layout.mName = hall + ".scene";
        layout.mAgents = {
            {"Door", {Trigger::kModuleSetName}, {}, {}, {}},
            {"Guard", {Selectable::kModuleSetName}, {}, {}, [](PropertySet& p) { StandAt(p, Vector3(5, 0, 0)); }},
            {"Cat", {Selectable::kModuleSetName}, {}, {}, [](PropertySet& p) { StandAt(p, Vector3(-5, 0, 0)); }},
        };
        ASSERT_TRUE(SceneTest::WriteSceneFile(GameFolder(), layout));
        ASSERT_TRUE(Lua("SceneRemoveAll() SceneOpen('" + hall + "', nil)"));
        RunFrames(2);
        ASSERT_NE(TriggerOf("Door"), nullptr);
        ASSERT_NE(SelectableOf("Cat"), nullptr);
        ASSERT_TRUE(Lua(std::string("trigger_log = {} "
                                    "function note(text) trigger_log[#trigger_log + 1] = text end "
                                    "function CatEnteredDoor() note('c') end "
                                    "function GuardEnteredDoor() note('g') ") +
                        c.guardEntered + " end"));
        ASSERT_TRUE(Lua("AgentSetPos('Guard', Vector(0, 0, 0)) AgentSetPos('Cat', Vector(0, 0, 0)) "
                        "PhysicsMoveAgent('Cat', Vector(0, 0, 0), Vector(0, 0, 0), false, 'stopped', 0)"));
        RunFrames(1);
        EXPECT_EQ(TakeLog(), c.log);
        RunFrames(1);
        ASSERT_TRUE(Lua("PhysicsStopAllMovingAgents()"));
    }
}

}  // namespace
