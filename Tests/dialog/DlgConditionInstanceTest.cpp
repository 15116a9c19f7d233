// Condition instances of running dialogs, on a performance counter the test
// steps: time conditions count game time (the global time scale and the top
// scene's) only while active and not paused, input conditions hold once
// their id is selected, instances of deleted conditions stop holding (an
// input still answers), and a set holds when all of its instances do.

#include "../scene/SceneTestSupport.h"

#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/core/PerformanceTimer.h"
#include "GameEngine/dialog/DlgCondition.h"
#include "GameEngine/dialog/DlgConditionInstance.h"
#include "GameEngine/dialog/DlgConditionSet.h"
#include "GameEngine/scene/Agent.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace {

using namespace SceneTest;

// Global because the counter source is a plain function pointer and can carry no state of its own.
// SetUp puts it back to 1000, so no test inherits the ticks another one passed.
int64_t gCounterTicks = 0;

int64_t SteppedCounter() { return gCounterTicks; }

// Moves the counter only; a condition notices at its next evaluation, pause or query. Rounding to
// the nearest tick keeps a quotient that lands just under a whole number from losing a tick, which
// matters where a test expects a condition to hold at exactly its limit.
void PassSeconds(double seconds) { gCounterTicks += std::llround(seconds / GetSecondsPerCounterTick()); }

template <class T>
T* NewCondition() {
    // The cast is sound because the description asked is that of T itself. The caller owns the
    // result until a set takes it through AddCondition; otherwise it has to go back through the
    // description's Delete.
    return static_cast<T*>(GetMetaClassDescription<T>()->New());
}

DlgConditionTime* NewTime(float seconds, int32_t durationClass = DlgConditionTime::eTimed) {
    DlgConditionTime* const condition = NewCondition<DlgConditionTime>();
    condition->mSeconds = seconds;
    condition->mDurationClass = durationClass;
    return condition;
}

class DlgConditionInstances : public SceneFixture {
protected:
    // The stepped counter is installed before a test makes its first instance, so every lap starts
    // and ends on the same clock. The time scale is saved because it is global and outlives the
    // test.
    void SetUp() override {
        SceneFixture::SetUp();
        gCounterTicks = 1000;
        PerformanceTimer::SetCounterSource(&SteppedCounter);
        mSavedTimeScale = FrameTimer::GetTimeScale();
    }
    void TearDown() override {
        FrameTimer::SetTimeScale(mSavedTimeScale);
        PerformanceTimer::SetCounterSource(nullptr);
        // The scale test closes its scene and clears the handle itself, so a scene is still held
        // here only if that test ended early. It is closed while the base fixture is still up.
        if (mScene) {
            Scene::CloseAll();
            PropertySet::ProcessPendingCallbacks();
            mScene.Clear();
        }
        SceneFixture::TearDown();
    }

    // An open scene with the time scale, on top of the open scenes.
    void OpenTopScene(float timeScale) {
        SceneLayout layout;
        layout.mName = "harbour.scene";
        mScene = MakeScene(layout);
        // A failed ASSERT leaves this helper only; the test that called it goes on.
        ASSERT_NE(mScene.Get(), nullptr);
        mScene->Open();
        Agent::ProcessPendingAgents();
        PropertySet::ProcessPendingCallbacks();
        mScene->SetTimeScale(timeScale);
        // Only the top scene's scale counts, so a scene that opened without coming out on top
        // would make the expected times wrong.
        ASSERT_EQ(Scene::GetTopScene().Get(), mScene.Get());
    }

    float mSavedTimeScale = 1.0f;
    Handle<Scene> mScene;
};

TEST_F(DlgConditionInstances, TimeCountsGameTimeUnderBothScales) {
    // Game time is real time multiplied by both scales. With the global scale at 0.5, 3.5 s give
    // 1.75 s of game time and 4.0 s give 2.0; a top scene at 2.0 cancels that scale out, so 2.0 s
    // are enough again; a top scene at 0.25 turns 7.0 s into 1.75 and 8.0 into 2.0.
    const struct {
        const char* name;
        float globalScale;
        std::optional<float> sceneScale;
        double notYet;     // real seconds at which 2 s of game time have not passed
        double holds;      // real seconds at which they have
    } cases[] = {
        {"unscaled", 1.0f, std::nullopt, 1.5, 2.0},
        {"global 0.5", 0.5f, std::nullopt, 3.5, 4.0},
        {"global 0.5, top scene 2.0", 0.5f, 2.0f, 1.5, 2.0},
        {"top scene 0.25", 1.0f, 0.25f, 7.0, 8.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrameTimer::SetTimeScale(c.globalScale);
        if (c.sceneScale)
            OpenTopScene(*c.sceneScale);
        DlgConditionSet conditions;
        conditions.AddCondition(NewTime(2.0f));
        // Made after the scales are set, and counting from here on: unlike a single instance, a
        // set's instances need no SetActive call from the test.
        DlgConditionSetInstance instance(&conditions);
        PassSeconds(c.notYet);
        EXPECT_FALSE(instance.Evaluate(nullptr));
        // Passes only the difference, so the two laps have to add up: 1.5 s and then 0.5 s reach
        // 2.0, and reaching the limit exactly is enough to hold.
        PassSeconds(c.holds - c.notYet);
        EXPECT_TRUE(instance.Evaluate(nullptr));
        // Without this the next case would still run under this case's top scene.
        if (mScene) {
            Scene::CloseAll();
            PropertySet::ProcessPendingCallbacks();
            mScene.Clear();
        }
    }
}

// A lap covers all the time since the previous evaluation, however long.
TEST_F(DlgConditionInstances, TimeCountsBetweenRareEvaluationsAndOnlyFromActivation) {
    DlgConditionTime* const condition = NewTime(2.0f);
    const std::unique_ptr<DlgConditionInstance> instance = condition->CreateInstance();
    PassSeconds(5.0);
    EXPECT_FALSE(instance->Evaluate(nullptr)) << "inactive until activated";
    instance->SetActive(true);
    PassSeconds(1.0);
    EXPECT_FALSE(instance->Evaluate(nullptr)) << "the time before activation does not count";
    PassSeconds(1.0);
    EXPECT_TRUE(instance->Evaluate(nullptr));
    // No set took this condition, so the test deletes it through the description that made it. The
    // instance outlives it until the end of the scope.
    GetMetaClassDescription<DlgConditionTime>()->Delete(condition);
}

TEST_F(DlgConditionInstances, PausedTimeIsLeftOut) {
    DlgConditionSet conditions;
    conditions.AddCondition(NewTime(2.0f));
    DlgConditionSetInstance instance(&conditions);
    int32_t id = 0;
    float remaining = 0.0f;
    float total = 0.0f;

    PassSeconds(1.5);
    // Nothing has been evaluated yet, so the pause itself has to bank the 1.5 s passed so far. The
    // 10 s that follow are dropped, which leaves 2.0 - 1.5 = 0.5 s.
    instance.PauseAll();
    PassSeconds(10.0);
    EXPECT_FALSE(instance.Evaluate(nullptr)) << "paused";
    instance.ResumeAll();
    ASSERT_TRUE(instance.GetTimeCondition(id, remaining, total));
    // A time condition has no input id and answers -1; id started at 0, so the call did write it.
    EXPECT_EQ(id, -1);
    EXPECT_FLOAT_EQ(remaining, 0.5f) << "at 1.5 s after the pause";
    EXPECT_FLOAT_EQ(total, 2.0f);
    EXPECT_FALSE(instance.Evaluate(nullptr));

    // Resuming what is not paused keeps the time since the last evaluation.
    PassSeconds(0.25);
    instance.ResumeAll();
    PassSeconds(0.25);
    // 1.5 + 0.25 + 0.25 s reach the limit of 2.0. Had the needless resume restarted the lap, the
    // count would stand at 1.75 and the set would not hold.
    EXPECT_TRUE(instance.Evaluate(nullptr));
}

TEST_F(DlgConditionInstances, IndefiniteTimeNeverHolds) {
    DlgConditionSet conditions;
    conditions.AddCondition(NewTime(1.0f, DlgConditionTime::eIndefinitely));
    DlgConditionSetInstance instance(&conditions);
    PassSeconds(100000.0);
    EXPECT_FALSE(instance.Evaluate(nullptr));
    int32_t id = 0;
    float remaining = 0.0f;
    float total = 0.0f;
    ASSERT_TRUE(instance.GetTimeCondition(id, remaining, total));
    // An indefinite time answers with fixed figures, 10000 remaining of -1 in total, and its own
    // mSeconds of 1.0 plays no part.
    EXPECT_EQ(remaining, 10000.0f);
    EXPECT_EQ(total, -1.0f);
    int32_t inputID = 0;
    EXPECT_FALSE(instance.GetInputConditionID(inputID));
    EXPECT_EQ(inputID, -1);
}

TEST_F(DlgConditionInstances, TheLastInputNamesTheSet) {
    DlgConditionSet conditions;
    conditions.AddCondition(NewCondition<DlgConditionInput>());
    conditions.AddCondition(NewCondition<DlgConditionInput>());
    // Ids come from one generator in the order instances are made.
    const DlgConditionInstanceInput probe(nullptr);
    // The set makes its instances in the order of its conditions, so the first input has the
    // probe's id plus 1 and the second the probe's id plus 2.
    DlgConditionSetInstance instance(&conditions);
    int32_t id = 0;
    ASSERT_TRUE(instance.GetInputConditionID(id));
    EXPECT_EQ(id, probe.miUniqueID + 2);
    float remaining = 0.0f;
    float total = 0.0f;
    EXPECT_FALSE(instance.GetTimeCondition(id, remaining, total));

    DlgConditionInstanceInput::SetInputSelected(probe.miUniqueID + 2, true);
    EXPECT_FALSE(instance.Evaluate(nullptr)) << "the first input is not selected";
    DlgConditionInstanceInput::SetInputSelected(probe.miUniqueID + 1, true);
    EXPECT_TRUE(instance.Evaluate(nullptr));
    // Selection is not latched: withdrawing it from one input makes the set stop holding at the
    // next evaluation.
    DlgConditionInstanceInput::SetInputSelected(probe.miUniqueID + 1, false);
    EXPECT_FALSE(instance.Evaluate(nullptr));
}

TEST_F(DlgConditionInstances, InputAndTimeBothHaveToHold) {
    // In the first case the input is ready at 1.0 s and the set waits for the time to reach 3.0.
    // In the second the time has passed at 3.0 s, but the set waits for the selection at 4.0 and
    // still holds at 4.5.
    const struct {
        const char* name;
        double selectAt;   // seconds
        double checks[3];  // seconds, each checked in turn
        bool holds[3];
    } cases[] = {
        {"selected early", 1.0, {1.0, 2.5, 3.0}, {false, false, true}},
        {"selected late", 4.0, {3.0, 4.0, 4.5}, {false, true, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DlgConditionSet conditions;
        conditions.AddCondition(NewCondition<DlgConditionInput>());
        conditions.AddCondition(NewTime(3.0f));
        DlgConditionSetInstance instance(&conditions);
        int32_t id = 0;
        ASSERT_TRUE(instance.GetInputConditionID(id));
        double now = 0.0;
        bool selected = false;
        for (int i = 0; i < 3; ++i) {
            PassSeconds(c.checks[i] - now);
            now = c.checks[i];
            // The selection comes before the evaluation of the same moment, so a check at exactly
            // selectAt already sees it.
            if (!selected && now >= c.selectAt) {
                DlgConditionInstanceInput::SetInputSelected(id, true);
                selected = true;
            }
            EXPECT_EQ(instance.Evaluate(nullptr), c.holds[i]) << "at " << now << " s";
        }
    }
}

TEST_F(DlgConditionInstances, SelectingAGoneInputChangesNothing) {
    int32_t gone = 0;
    {
        const DlgConditionInstanceInput input(nullptr);
        gone = input.miUniqueID;
    }
    DlgConditionInstanceInput::SetInputSelected(gone, true);
    EXPECT_FALSE(DlgConditionInstanceInput::IsInputSelected(gone));
    DlgConditionInstanceInput next(nullptr);
    // Ids are not handed out again at once, so a late selection meant for a gone input cannot land
    // on the next one.
    EXPECT_NE(next.miUniqueID, gone);
    EXPECT_FALSE(next.Evaluate(nullptr));
}

TEST_F(DlgConditionInstances, DeletedConditionsStopHoldingButInputsAnswer) {
    const Handle<PropertySet> logic = MakePropFile("game_logic.prop");
    const struct {
        const char* name;
        // A plain function pointer, which a lambda converts to only without captures; that is why
        // the logic is passed as an argument.
        DlgCondition* (*make)(const Handle<PropertySet>& logic);
        bool holdsAfterDeletion;
    } cases[] = {
        {"rule",
         [](const Handle<PropertySet>& logic) -> DlgCondition* {
             DlgConditionRule* const rule = NewCondition<DlgConditionRule>();
             rule->mRule.AttachToGameLogic(logic);
             return rule;
         },
         false},
        {"time", [](const Handle<PropertySet>&) -> DlgCondition* { return NewTime(1.0f); }, false},
        {"input", [](const Handle<PropertySet>&) -> DlgCondition* { return NewCondition<DlgConditionInput>(); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DlgConditionSet conditions;
        ASSERT_TRUE(conditions.AddCondition(c.make(logic)));
        DlgConditionSetInstance instance(&conditions);
        int32_t id = 0;
        if (instance.GetInputConditionID(id))
            DlgConditionInstanceInput::SetInputSelected(id, true);
        PassSeconds(1.0);
        ASSERT_TRUE(instance.Evaluate(nullptr));

        // Deletes the conditions while their instances live on. The time had already passed and
        // another second follows, yet its instance must no longer hold.
        conditions.Clear();
        PassSeconds(1.0);
        EXPECT_EQ(instance.Evaluate(nullptr), c.holdsAfterDeletion);
        float remaining = 0.0f;
        float total = 0.0f;
        if (instance.GetTimeCondition(id, remaining, total)) {
            EXPECT_EQ(remaining, 10000.0f) << "answers as a time that never passes";
            EXPECT_EQ(total, -1.0f);
        }
    }
}

TEST_F(DlgConditionInstances, EmptySetsHold) {
    const DlgConditionSet empty;
    DlgConditionSetInstance fromEmpty(&empty);
    // With no set there are no instances: nothing can fail to hold, so Evaluate answers true,
    // while both queries find nothing and answer false.
    DlgConditionSetInstance withoutSet(nullptr);
    EXPECT_TRUE(fromEmpty.Evaluate(nullptr));
    EXPECT_TRUE(withoutSet.Evaluate(nullptr));
    int32_t id = 0;
    float remaining = 0.0f;
    float total = 0.0f;
    EXPECT_FALSE(withoutSet.GetInputConditionID(id));
    EXPECT_FALSE(withoutSet.GetTimeCondition(id, remaining, total));
}

} // namespace
