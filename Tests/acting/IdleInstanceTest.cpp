// Idle slots: plays and stops of one slot's idles, each row a sequence of
// steps and the slot's controllers after each step, numbered in the order
// the plays made them: "cur" the current one, "in" those fading in, "out"
// those fading out (with priority and contribution), "dead" the killed and
// "ended" the faded-out ones. Slot 2 has defaults in the preferences (in
// 0.5 s linear, out 0.5 s linear, transition unset, base priority 10);
// slot 5 has none (0.25 s eased, base priority 100).

#include "ControllerNumbers.h"
#include "../chores/ChoresAgentFixture.h"
#include "../core/ExhaustedPool.h"

#include "GameEngine/acting/IdleGroup.h"
#include "GameEngine/acting/IdleInstance.h"
#include "GameEngine/acting/IdleSlotDefaults.h"
#include "GameEngine/chores/Chore.h"
#include "GameEngine/chores/ChoreInst.h"
#include "GameEngine/core/BlockPool.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/services/EnginePreferences.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int32_t kPreferredSlot = 2;
// No preferences are stored for this slot, so its rows show the built-in behaviour: idles start at
// priority 100, and a fading one that joins a current idle gets 101.
constexpr int32_t kPlainSlot = 5;

// Gives each test an agent, one chore to play as the idle and preferences for one slot, and turns
// an instance's controllers into a short string that a table row can be compared with.
class IdleSlots : public ChoresAgentFixture {
protected:
    // The base fixture is set up first, and the preferences have to exist before a key can be
    // stored in them. A failed ASSERT here ends the set-up early, so the chore would not be made.
    void SetUp() override {
        ChoresAgentFixture::SetUp();
        CreatePreferences();
        IdleSlotDefaults preferred;
        // Everything starts out unset and only three fields are then filled in. The transition
        // default is left unset on purpose: the third row relies on it to reach 0.25 s.
        preferred.SetUnset();
        preferred.mTransitionInDefault = {0.5f, IdleInstance::kStyleLinear, 0};
        preferred.mTransitionOutDefault = {0.5f, IdleInstance::kStyleLinear, 0};
        preferred.mBasePriority = 10;
        ASSERT_NE(GetPreferences(), nullptr);
        // The key says slot 1, yet it is slot 2 that picks these values up, as the "@10"
        // priorities in its rows show. Changing either number alone would leave the slot with the
        // plain defaults.
        ASSERT_TRUE(GetPreferences()->SetKeyValue(Symbol("Idle Defaults: Idle Slot 1"), preferred));
        MakeAgent("idler");
        mhChore = HoldChore("fidget.chore", {"idler"}, 2.0f);
    }
    // Drops the references to controllers and to the chore while the preferences and the base
    // fixture are still there, then undoes the set-up in reverse.
    void TearDown() override {
        mKnown.Clear();
        mhChore = Handle<Chore>();
        ReleasePreferences();
        ChoresAgentFixture::TearDown();
    }

    // The slot's controllers, numbered by the order they were first seen.
    std::string Describe(const IdleInstance& idle) {
        // An entry reads number, priority, contribution: "2@101~0.50" is the second controller
        // seen, at priority 101 and half faded in. Fading-out ones leave the priority out, as in
        // "1~0.50".
        const auto entry = [this](PlaybackController* controller, bool bPriority) {
            return mKnown.Number(controller) +
                   (bPriority ? "@" + std::to_string(controller->GetPriority()) : "") +
                   ControllerNumbers::Contribution(*controller);
        };
        std::vector<std::string> current, incoming, outgoing, dead, ended;
        // The order of these three visits matters when several controllers are new in one call,
        // since numbers are handed out on first sight: current first, then incoming, then
        // outgoing.
        if (idle.GetCurrentController())
            current.push_back(entry(idle.GetCurrentController(), true));
        for (PlaybackController* controller : idle.GetIncomingControllers())
            incoming.push_back(entry(controller, true));
        for (PlaybackController* controller : idle.GetOutgoingControllers())
            outgoing.push_back(entry(controller, false));
        // Read only after the entries above have numbered this step's new controllers. The list
        // holds references, so a killed controller can still be asked for its state and stays
        // under "dead" for the rest of the row.
        const std::vector<Ptr<PlaybackController>>& known = mKnown.Known();
        for (size_t i = 0; i < known.size(); ++i) {
            // Killed is tested first, so a controller that is both killed and inactive is listed
            // once, as dead. One that is still active appears in neither list.
            if (known[i]->IsKilled())
                dead.push_back(std::to_string(i + 1));
            else if (!known[i]->IsEffectivelyActive())
                ended.push_back(std::to_string(i + 1));
        }
        std::vector<std::string> parts;
        AddDescriptionPart(parts, "cur", current);
        AddDescriptionPart(parts, "in", incoming);
        AddDescriptionPart(parts, "out", outgoing);
        AddDescriptionPart(parts, "dead", dead);
        AddDescriptionPart(parts, "ended", ended);
        // "silent" stands for no entry in any list. It can occur with a known controller: a
        // finished fade-out leaves the outgoing list one pass before it shows as dead, so a row
        // reads "out=1~0.50", "silent", "dead=1".
        return JoinDescription(parts, "silent");
    }

    Handle<Chore> mhChore;
    // Holds a reference to each controller it has numbered. It is emptied after every row, so
    // numbering starts again at 1.
    ControllerNumbers mKnown;
};

TEST_F(IdleSlots, PlaysAndStopsHandOverTheSlotsIdles) {
    enum Action { ePlay, ePlayUnloaded, ePlayWithoutControllers, eStop, eAdvance };
    // A negative time asks for the slot's default. For slot 2 while silent that is the 0.5 s
    // linear fade in, so 0.125 s gives 0.125 / 0.5 = 0.25; while playing it is 0.25 s, so the same
    // advance gives 0.50. Style 2 cuts whatever the time, as the play with 5.0 shows.
    struct Step {
        Action action;
        int32_t style;
        float time;   // of the play or stop; seconds advanced
        const char* expected;
    };
    // In the row of stacked fades, idle 2 reaches 1.00 but does not become current, because idle 3
    // is fading in above it at 102. When 3 finishes it takes the slot at the base priority 100,
    // idles 1 and 2 are killed together, and the next fade starts at 101 again.
    const struct Row {
        const char* name;
        int32_t slot;
        std::vector<Step> steps;
    } rows[] = {
        {"no time cuts even when a fade is asked, and kills the old idle", kPlainSlot,
         {{ePlay, 4, 0.0f, "cur=1@100~1.00"},
          {ePlay, 4, 0.0f, "cur=2@100~1.00 dead=1"}}},
        {"the default time of a silent slot is its in time; its preference wins", kPreferredSlot,
         {{ePlay, 1, -1.0f, "in=1@10~0.00"},
          {eAdvance, 0, 0.125f, "in=1@10~0.25"},
          {eAdvance, 0, 0.375f, "cur=1@10~1.00"}}},
        {"the default time of a playing slot is its transition time; an unset preference gives 0.25",
         kPreferredSlot,
         {{ePlay, 2, 5.0f, "cur=1@10~1.00"},
          {ePlay, 1, -1.0f, "cur=1@10~1.00 in=2@11~0.00"},
          {eAdvance, 0, 0.125f, "cur=1@10~1.00 in=2@11~0.50"},
          {eAdvance, 0, 0.125f, "cur=2@10~1.00 dead=1"}}},
        {"fades in a row climb in priority; only the last finishes into the slot", kPlainSlot,
         {{ePlay, 2, 0.0f, "cur=1@100~1.00"},
          {ePlay, 4, 0.5f, "cur=1@100~1.00 in=2@101~0.00"},
          {eAdvance, 0, 0.25f, "cur=1@100~1.00 in=2@101~0.50"},
          {ePlay, 3, 0.5f, "cur=1@100~1.00 in=2@101~0.50,3@102~0.00"},
          {eAdvance, 0, 0.25f, "cur=1@100~1.00 in=2@101~1.00,3@102~0.50"},
          {eAdvance, 0, 0.25f, "cur=3@100~1.00 dead=1,2"},
          {ePlay, 4, 1.0f, "cur=3@100~1.00 in=4@101~0.00 dead=1,2"}}},
        {"a stop with no time leaves the fading-out idles to finish", kPlainSlot,
         {{ePlay, 2, 0.0f, "cur=1@100~1.00"},
          {eStop, 4, 0.5f, "out=1~1.00"},
          {ePlay, 4, 0.5f, "in=2@101~0.00 out=1~1.00"},
          {eStop, 4, 0.0f, "out=1~1.00 dead=2"},
          {eAdvance, 0, 0.25f, "out=1~0.50 dead=2"},
          {eAdvance, 0, 0.25f, "dead=2"},
          {eAdvance, 0, 0.25f, "dead=1,2"}}},
        {"a chore that does not load stops the slot", kPreferredSlot,
         {{ePlay, 2, 0.0f, "cur=1@10~1.00"},
          {ePlayUnloaded, 1, -1.0f, "out=1~1.00"},
          {eAdvance, 0, 0.25f, "out=1~0.50"},
          {ePlayUnloaded, 2, 0.5f, "out=1~0.50"},
          {eAdvance, 0, 0.25f, "silent"},
          {eAdvance, 0, 0.25f, "dead=1"}}},
        {"no controller to play on stops the slot", kPlainSlot,
         {{ePlay, 2, 0.0f, "cur=1@100~1.00"},
          {ePlayWithoutControllers, 4, 0.0f, "dead=1"},
          {ePlay, 3, 0.25f, "in=2@101~0.00 dead=1"},
          {ePlayWithoutControllers, 3, 0.25f, "dead=1,2"}}},
        {"a style outside 1 to 4 plays nothing", kPlainSlot,
         {{ePlay, 7, 0.5f, "silent"},
          {eStop, 7, 0.5f, "silent"}}},
    };
    // The pool is looked up by name so that a step can use it up and make a play find no
    // controller.
    BlockPool* const pool = BlockPool::FindByName("PlaybackController");
    ASSERT_NE(pool, nullptr);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        {
            // The inner block destroys the instance before the check that follows it, which needs
            // the instance's idles to have ended already.
            Ptr<IdleInstance> idle(new IdleInstance(row.slot));
            for (size_t i = 0; i < row.steps.size(); ++i) {
                const Step& step = row.steps[i];
                SCOPED_TRACE("step " + std::to_string(i + 1));
                // No chore is made under this name, so the handle has nothing to load.
                const Handle<Chore> unloaded(Symbol("missing.chore"));
                switch (step.action) {
                case ePlay:
                    idle->Play(&mhChore, step.style, step.time);
                    break;
                case ePlayUnloaded:
                    idle->Play(&unloaded, step.style, step.time);
                    break;
                case ePlayWithoutControllers: {
                    // The braces of this case limit the exhaustion to one play. A later step in
                    // the same row plays again and does get a controller.
                    const ExhaustedPool exhausted(*pool);
                    // Without this check the row could pass or fail for reasons unrelated to an
                    // empty pool.
                    ASSERT_TRUE(exhausted.IsExhausted());
                    idle->Play(&mhChore, step.style, step.time);
                    break;
                }
                case eStop:
                    idle->Stop(step.style, step.time);
                    break;
                case eAdvance:
                    break;
                }
                // A pass runs after plays and stops too, but only an advance moves time on: a fade
                // reads 0.00 right after its play. For the other actions the time belongs to the
                // play or stop.
                RunStepPass(step.action == eAdvance, step.time);
                // Describing after every step is what keeps the numbers in play order.
                EXPECT_EQ(Describe(*idle), step.expected);
            }
        }
        // The instance ends its idles as it goes.
        mKnown.ExpectAllEndedAndForget();
    }
}

// A group makes a slot's instance on request, counts the slots with
// something playing, stops them all and ends a removed slot's idles.
TEST_F(IdleSlots, AGroupKeepsOneInstancePerSlot) {
    Ptr<IdleGroup> group(new IdleGroup());
    group->SetName(Symbol("idler"));
    // With false the group only looks the slot up, so an unused slot gives null and nothing is
    // made.
    EXPECT_EQ(group->GetIdleInstance(kPlainSlot, false), nullptr);
    IdleInstance* const plain = group->GetIdleInstance(kPlainSlot, true);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(group->GetIdleInstance(kPlainSlot, true), plain);
    IdleInstance* const preferred = group->GetIdleInstance(kPreferredSlot, true);
    ASSERT_NE(preferred, nullptr);
    EXPECT_EQ(preferred->GetSlot(), kPreferredSlot);
    // Two instances exist by now, but neither has played, so neither counts as active.
    EXPECT_EQ(group->GetNumActiveInstances(), 0);

    plain->Play(&mhChore, 2, 0.0f);
    preferred->Play(&mhChore, 2, 0.0f);
    EXPECT_EQ(group->GetNumActiveInstances(), 2);
    // Keeps the controller alive past its fade, so its state can still be read at the end of the
    // test.
    const Ptr<PlaybackController> held(preferred->GetCurrentController());
    group->StopAll(3, 0.5f);
    EXPECT_EQ(group->GetNumActiveInstances(), 2) << "fading out";
    // The pass after their Play, the fade, the end.
    for (int pass = 0; pass < 3; ++pass)
        PlaybackController::UpdateAll(0.5f, 0.5f);
    EXPECT_EQ(group->GetNumActiveInstances(), 0);

    // The instance made earlier is still in the group after StopAll and can be played again.
    plain->Play(&mhChore, 2, 0.0f);
    // The reference is taken before the removal, since the slot's instance can no longer be asked
    // for it afterwards.
    const Ptr<PlaybackController> playing(plain->GetCurrentController());
    EXPECT_TRUE(group->RemoveIdleInstance(kPlainSlot));
    // The slot is already gone, so a second removal reports false.
    EXPECT_FALSE(group->RemoveIdleInstance(kPlainSlot));
    EXPECT_TRUE(playing->IsKilled());
    EXPECT_EQ(group->GetIdleInstance(kPlainSlot, false), nullptr);
    EXPECT_TRUE(!held->IsEffectivelyActive());
}

} // namespace
