// What a script removes from the animations an agent plays, in a whole
// engine with the demo's harbour and lighthouse: a value the script computes
// that clears its own animation or kills the controller it is computed for,
// a property callback of the key it drives that clears the animation, and
// an animation cleared while a chore plays it. The
// mixers that held the removed values go on without them in the frames
// after (the test tree's sanitizer reports any use after free), and each
// case checks what the game sees of it.

#include "DemoContent.h"
#include "EngineTestSupport.h"

#include "../script/ScriptTestSupport.h"

#include "GameEngine/core/String.h"
#include "GameEngine/script/ScriptManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

struct RemovalCase {
    const char* mName;
    const char* mScene;
    // Run once the scene is open; `frames` frames follow, then `check`.
    const char* mSetUp;
    int mFrames;
    const char* mCheck;
};

// A computed "Text Scale" of the harbour master on an animation of no
// values of its own ("empty.anm"); `removal` runs on the value's second
// computation.
#define COMPUTED_SCALE(removal)                                                                   \
    "calls = 0 "                                                                                  \
    "base = Load('empty.anm') "                                                                   \
    "assert(base, 'the empty animation loads') "                                                  \
    "AnimationAddLuaEntry(base, {name = 'Text Scale', data_type = 'float', type = 5, "            \
    "  ComputeValue = function(self, c, t) calls = calls + 1 "                                    \
    "    if calls == 2 then " removal " end return 0.25 end}) "                                   \
    "played = PlayAnimation('harbour_master', base, 50) "                                         \
    "assert(played, 'the computed scale plays') "

constexpr RemovalCase kCases[] = {
    {"ComputedValueClearsItsAnimation", "harbour", COMPUTED_SCALE("AnimationClear(base)"), 6,
     "expect_eq(calls, 2, 'the value is not computed once cleared') "
     "expect_eq(ControllerIsPlaying(played), false, 'what played it is killed')"},
    {"ComputedValueKillsItsController", "harbour", COMPUTED_SCALE("ControllerKill(c)"), 6,
     "expect_eq(calls, 2, 'the value is not computed once its controller is killed') "
     "expect_eq(ControllerIsPlaying(played), false, 'the controller is killed')"},
    {"KeyCallbackClearsTheAnimation", "harbour",
     COMPUTED_SCALE("") "written = 0 "
                        "PropertyAddKeyCallback(AgentGetRuntimeProperties('harbour_master'), 'Text Scale', "
                        "  function() written = written + 1 AnimationClear(base) end)",
     6,
     "expect_eq(written, 1, 'the scale is written once') "
     "expect_eq(ControllerIsPlaying(played), false, 'what played it is killed')"},
    {"ClearingTheNodAChorePlays", "lighthouse",
     "nod = ChorePlay('keeper_nod.chore') assert(nod, 'the keeper nods')", 2,
     "assert(AnimationClear('keeper_nod.anm'), 'the nod is cleared') "
     "expect_eq(ControllerIsPlaying(nod), true, 'the chore plays on without it')"},
    {"ClearingTheTalkAChorePlays", "lighthouse",
     "talk = ChorePlay('keeper_talk.chore') assert(talk, 'the keeper talks')", 2,
     "assert(AnimationClear('keeper_talk.anm'), 'the talk is cleared') "
     "expect_eq(ControllerIsPlaying(talk), true, 'the chore plays on without it')"},
};

class AnimationRemoval : public EngineTest::EngineFixture, public testing::WithParamInterface<RemovalCase> {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        EngineTest::CopyDemoPlaces(GameFolder());
        // Written from the stored layout by the fixtures' own tool.
        std::filesystem::copy_file(ANIMATION_FIXTURES "/empty.anm", GameFolder() + "empty.anm",
                                   std::filesystem::copy_options::overwrite_existing);
    }
};

TEST_P(AnimationRemoval, TheFramesAfterGoOnWithoutIt) {
    const RemovalCase& removal = GetParam();
    ASSERT_TRUE(StartEngine());
    ASSERT_NE(OpenScene(removal.mScene, 2), nullptr);
    ScriptTest::InstallTestFunctions(ScriptManager::GetLuaState());
    ASSERT_TRUE(ScriptTest::RunLua(removal.mSetUp, std::string(removal.mName) + ".lua"));
    RunFrames(removal.mFrames);
    EXPECT_TRUE(ScriptTest::RunLua(removal.mCheck, std::string(removal.mName) + ".lua"));
    // The mixers that held what went are computed again.
    RunFrames(3);
}

INSTANTIATE_TEST_SUITE_P(Removals, AnimationRemoval, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<RemovalCase>& info) { return std::string(info.param.mName); });

} // namespace
