// CameraSetNavChore from Lua: the camera agent's "NavCam - Animation" key
// holds the chore alone, whatever navigation camera the agent has.

#include "ChoresScriptFixture.h"

#include "GameEngine/chores/AnimOrChore.h"
#include "GameEngine/scene/RuntimeProperties.h"

#include <string>

namespace {

class CameraChoreScripts : public ChoresScriptFixture {
protected:
    void SetUp() override {
        ChoresScriptFixture::SetUp();
        mpEye = &MakeAgent("eye", Vector3());
    }

    Agent* mpEye = nullptr;
};

// The rows run in order on one agent; each names the chore the key holds
// after it ("" for an empty value), or null when the key must keep the
// last one.
TEST_F(CameraChoreScripts, TheKeyHoldsTheChoreAndNoAnimation) {
    const Symbol key("NavCam - Animation");
    const struct {
        const char* call;
        const char* chore;
        const char* report;
    } cases[] = {
        {"CameraSetNavChore('eye', 'walk.chore')", "walk.chore", nullptr},
        {"CameraSetNavChore(AgentFind('eye'), 'run.chore')", "run.chore", nullptr},
        {"CameraSetNavChore('eye', 'idle')", "idle.chore", nullptr},   // the type's extension added
        {"CameraSetNavChore('nobody', 'walk.chore')", nullptr, "CameraSetNavChore: no agent is named nobody"},
        {"CameraSetNavChore('eye', nil)", "", nullptr},
        {"CameraSetNavChore('eye')", "", nullptr},
    };
    std::string last;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        const std::string check = c.report ? std::string("expect_report('ScriptError', '") + c.report + "'"
                                           : std::string("expect_no_report('ScriptError'");
        ASSERT_TRUE(ScriptTest::RunLua(check + ", function() " + c.call + " end)"));
        if (c.chore)
            last = c.chore;
        AnimOrChore value;
        ASSERT_TRUE(mpEye->GetAgentProperties()->GetKeyValue(key, value));
        EXPECT_TRUE(value.mhAnim.IsEmpty());
        if (last.empty())
            EXPECT_TRUE(value.mhChore.IsEmpty());
        else
            EXPECT_EQ(value.mhChore.GetObjectName(), Symbol(last.c_str()));
    }
}

} // namespace
