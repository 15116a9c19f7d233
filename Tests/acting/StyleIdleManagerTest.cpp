// Style idle slots: each row plays idles into one slot and advances the
// clock, and after each step the slot reads "act" (its idle, with priority
// and contribution), "fade" (the idles still on their way out, oldest
// first) and the controllers that have ended ("gone"), numbered in the
// order the plays made them.

#include "ControllerNumbers.h"
#include "../chores/ChoresAgentFixture.h"

#include "GameEngine/acting/Style.h"
#include "GameEngine/chores/AnimOrChore.h"
#include "GameEngine/chores/Chore.h"
#include "GameEngine/playback/PlaybackController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace StyleIdleManagerTest {

// Plays idles into this one slot with Style::PlayIdle and compares the slot, step by step, with a
// short text that Describe builds. The fixture supplies an agent and the chores to play, and
// mKnown gives the controllers the numbers that the expected texts use. In the table test each row
// has its own manager, runs one pass after each action, and ends by checking that the manager's
// destruction ended the controllers. The second test moves the clock directly to check where a
// synchronised idle starts.
const Symbol kSlot("Style Idle Props 1");

class StyleIdleSlots : public ChoresAgentFixture {
protected:
    void SetUp() override {
        ChoresAgentFixture::SetUp();
        MakeAgent("anna");
        // Steps refer to chores by position: 0 to 2 last two seconds each, and 3 lasts four, which
        // gives the phase sync test two different lengths.
        for (const char* name : {"one.chore", "two.chore", "three.chore"})
            mChores.push_back(HoldNamedChore(name, 2.0f));
        mChores.push_back(HoldNamedChore("long.chore", 4.0f));
    }
    void TearDown() override {
        // The controllers and chore handles held here are let go before the base fixture takes
        // down what they belong to.
        mKnown.Clear();
        mChores.clear();
        ChoresAgentFixture::TearDown();
    }

    static Handle<Chore> HoldNamedChore(const char* name, float length) {
        Handle<Chore> handle = HoldChore(name, {"default"}, length);
        handle.Get()->mName = String(name);
        return handle;
    }

    AnimOrChore Idle(size_t index) const {
        AnimOrChore idle;
        idle.SetChore(mChores[index]);
        return idle;
    }

    std::string Number(PlaybackController* controller) { return mKnown.Number(controller); }

    // Builds texts such as "act=2@-599~0.50 fade=1~1.00": controller 2 is active at priority -599
    // and half faded in, while controller 1 is on its way out but still at full contribution. A
    // slot without any of the parts reads "empty".
    std::string Describe(Style::StyleIdleManager& manager) {
        std::vector<std::string> parts;
        if (PlaybackController* const active = manager.GetIdle(kSlot))
            parts.push_back("act=" + Number(active) + "@" + std::to_string(active->GetPriority()) +
                            ControllerNumbers::Contribution(*active));
        std::vector<std::string> fading, gone;
        for (const Ptr<PlaybackController>& idle : manager.GetFadingIdles(kSlot))
            fading.push_back(Number(idle.Get()) + ControllerNumbers::Contribution(*idle));
        AddDescriptionPart(parts, "fade", fading);
        // Goes through all the numbered controllers and not just those in the slot, so a killed
        // one is listed again in each later step of its row. Numbers start at 1, hence the i + 1.
        for (size_t i = 0; i < mKnown.Known().size(); ++i)
            if (mKnown.Known()[i]->IsKilled())
                gone.push_back(std::to_string(i + 1));
        AddDescriptionPart(parts, "gone", gone);
        return JoinDescription(parts, "empty");
    }

    std::vector<Handle<Chore>> mChores;
    // Keeps the controllers reachable after the manager has dropped them, which is how the ended
    // ones can still be listed.
    ControllerNumbers mKnown;
};

TEST_F(StyleIdleSlots, NewIdlesFadeInAboveTheOldAndTakeTheirPlace) {
    enum Action { ePlay, ePlayMissing, eClear, eAdvance };
    struct Step {
        Action action;
        size_t idle;   // which chore a play starts
        float time;    // fade time of a play; seconds advanced
        const char* expected;
    };
    // The first idle plays at -600 and each new one goes one above the active one, so a third gets
    // -598. It drops back to -600 only when none is left fading. Contribution grows with time over
    // fade time: in the second row 0.25 s of 0.5 s gives 0.50, and 0.02 s more gives 0.54. An
    // older idle stays at full weight until its successor is in, and then drops out within the
    // next passes.
    const struct Row {
        const char* name;
        std::vector<Step> steps;
    } rows[] = {
        {"the second idle fades in one above the first, which leaves within a frame once it is in",
         {{ePlay, 0, 0.0f, "act=1@-600~1.00"},
          {ePlay, 1, 0.5f, "act=2@-599~0.00 fade=1~1.00"},
          {eAdvance, 0, 0.25f, "act=2@-599~0.50 fade=1~1.00"},
          {eAdvance, 0, 0.25f, "act=2@-599~1.00 fade=1~1.00"},
          {eAdvance, 0, 0.01f, "act=2@-599~1.00 fade=1~0.00"},
          {eAdvance, 0, 0.01f, "act=2@-600~1.00 gone=1"}}},
        {"a third idle before the second is in: each leaves when its own successor is in",
         {{ePlay, 0, 0.0f, "act=1@-600~1.00"},
          {ePlay, 1, 0.5f, "act=2@-599~0.00 fade=1~1.00"},
          {eAdvance, 0, 0.25f, "act=2@-599~0.50 fade=1~1.00"},
          {ePlay, 2, 0.5f, "act=3@-598~0.00 fade=1~1.00,2~0.50"},
          {eAdvance, 0, 0.25f, "act=3@-598~0.50 fade=1~1.00,2~1.00"},
          {eAdvance, 0, 0.02f, "act=3@-598~0.54 fade=1~0.00,2~1.00"},
          {eAdvance, 0, 0.23f, "act=3@-598~1.00 fade=2~1.00 gone=1"},
          {eAdvance, 0, 0.02f, "act=3@-598~1.00 fade=2~0.00 gone=1"},
          {eAdvance, 0, 0.02f, "act=3@-600~1.00 gone=1,2"}}},
        {"no fade time: the new idle is in at once and the old one stays underneath",
         {{ePlay, 0, 0.0f, "act=1@-600~1.00"},
          {ePlay, 1, 0.0f, "act=2@-599~1.00 fade=1~1.00"},
          {eAdvance, 0, 1.0f, "act=2@-599~1.00 fade=1~1.00"}}},
        {"asking again for the idle that plays changes nothing, even while it fades in",
         {{ePlay, 0, 0.0f, "act=1@-600~1.00"},
          {ePlay, 1, 0.5f, "act=2@-599~0.00 fade=1~1.00"},
          {ePlay, 1, 0.5f, "act=2@-599~0.00 fade=1~1.00"}}},
        {"an idle that does not load lets the slot's idle go within a frame",
         {{ePlay, 0, 0.0f, "act=1@-600~1.00"},
          {ePlayMissing, 0, 0.5f, "fade=1~0.99"},
          {eAdvance, 0, 0.01f, "fade=1~0.00"},
          {eAdvance, 0, 0.01f, "gone=1"},
          {ePlay, 1, 0.5f, "act=2@-600~0.00 gone=1"}}},
        {"clearing mid-transition kills the active idle and every fading one",
         {{ePlay, 0, 0.0f, "act=1@-600~1.00"},
          {ePlay, 1, 0.5f, "act=2@-599~0.00 fade=1~1.00"},
          {ePlay, 2, 0.5f, "act=3@-598~0.00 fade=1~1.00,2~0.00"},
          {eClear, 0, 0.0f, "gone=1,2,3"},
          {ePlay, 0, 0.0f, "act=4@-600~1.00 gone=1,2,3"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        {
            // Lives in an inner block, so that it is destroyed before the check below that every
            // controller has ended.
            Style::StyleIdleManager manager;
            for (size_t i = 0; i < row.steps.size(); ++i) {
                const Step& step = row.steps[i];
                SCOPED_TRACE("step " + std::to_string(i + 1));
                switch (step.action) {
                case ePlay:
                    Style::PlayIdle(Idle(step.idle), Style::kIdlePriority, String("anna"), step.time,
                                    PlaybackController::kFadeLinear, kSlot, false, manager);
                    break;
                case ePlayMissing: {
                    AnimOrChore missing;
                    missing.SetChore(Handle<Chore>(Symbol("missing.chore")));
                    // The call returns null but is not without effect: the idle that was active
                    // moves to the fading ones. It leaves within a frame, although the step asks
                    // for a fade of half a second.
                    EXPECT_EQ(Style::PlayIdle(missing, Style::kIdlePriority, String("anna"), step.time,
                                              PlaybackController::kFadeLinear, kSlot, false, manager),
                              nullptr);
                    break;
                }
                case eClear:
                    manager.ClearSlot(kSlot);
                    break;
                // Nothing to start here, since the clock moves in the pass below, which runs for
                // each action.
                case eAdvance:
                    break;
                }
                // Only an advance passes true. For a play the time is its fade time and not
                // seconds to move the clock by.
                RunStepPass(step.action == eAdvance, step.time);
                // Numbers a new idle as soon as it is active, so that the numbers follow the order
                // of the plays.
                if (PlaybackController* const active = manager.GetIdle(kSlot))
                    Number(active);
                EXPECT_EQ(Describe(manager), step.expected);
            }
        }
        // The manager ends what it still holds as it goes.
        mKnown.ExpectAllEndedAndForget();
    }
}

// Phase sync starts the new idle at the old one's fraction of its length:
// 3 s into 4 s becomes 1.5 s into 2 s.
TEST_F(StyleIdleSlots, PhaseSyncKeepsTheFraction) {
    Style::StyleIdleManager manager;
    // Chore 3 is the four second one. The true asks for phase sync, which the table test leaves
    // off.
    const Ptr<PlaybackController> first =
        Style::PlayIdle(Idle(3), Style::kIdlePriority, String("anna"), 0.0f, 0, kSlot, true, manager);
    ASSERT_NE(first, nullptr);
    PlaybackController::UpdateAll(0.0001f, 0.0001f);
    PlaybackController::UpdateAll(3.0f, 3.0f);
    // The tolerance covers the 0.0001 s of the short first update, which comes on top of the three
    // seconds.
    ASSERT_NEAR(first->GetSynchronisedTime(), 3.0f, 0.001f);
    const Ptr<PlaybackController> second =
        Style::PlayIdle(Idle(0), Style::kIdlePriority, String("anna"), 0.5f, 0, kSlot, true, manager);
    ASSERT_NE(second, nullptr);
    // The time is read before any further update, so it is the starting point itself and not a
    // later position.
    EXPECT_NEAR(second->GetTime(), 1.5f, 0.001f);
}

} // namespace StyleIdleManagerTest
