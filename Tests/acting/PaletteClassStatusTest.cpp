// Palette idles of style idle slots: each row plays groups of palette
// classes (or direct idles) on the agent "ada" and steps frames as the game
// does (controllers, then the periodic list with the monitor last), and
// after each step reads the slot's chain of statuses from the latest back:
// "<group>@<priority> <state> <contribution>", with the states "pend",
// "in", "est", "out" and "end"; "empty" when the slot has no status.
// Groups: A and B plain (no time of their own, 0.5 s by default), Slow
// with 2.0 s, Quick with 0.0 s, Set with 1.0 s; class Snap changes
// instantly.

#include "../chores/ChoresAgentFixture.h"

#include "GameEngine/acting/ActingPalette.h"
#include "GameEngine/acting/ActingPaletteClass.h"
#include "GameEngine/acting/ActingPaletteGroup.h"
#include "GameEngine/acting/ActingServices.h"
#include "GameEngine/acting/ActorAgentService.h"
#include "GameEngine/acting/PaletteClassMonitor.h"
#include "GameEngine/acting/PaletteClassStatus.h"
#include "GameEngine/chores/AnimationManager.h"
#include "GameEngine/chores/ChoreInst.h"
#include "GameEngine/core/Periodic.h"
#include "GameEngine/meta/SymbolTexts.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/services/EnginePreferences.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using Status = ActingPaletteClass::PaletteClassStatus;
using Monitor = ActingPaletteClass::PaletteClassMonitor;

// Dialog id for plays that no dialog owns. The tests of a dialog's end pass 7 and 8 instead, so
// stopping dialog 7 can be checked against a status that has another owner.
constexpr int32_t kNoDialog = -1;
// The pass a just-played controller skips, too short to show.
constexpr float kSkipPass = 0.0001f;

// The order of setup and teardown matters here. Plays need the preferences, the monitor and the
// actors in place, and the statuses point into groups owned by the two classes, so they have to go
// before the classes do.
class PaletteIdles : public ChoresAgentFixture {
protected:
    // The actors are made in this order because later tests index the agents by position:
    // mAgents[0] is "ada" and mAgents[1] is "bob".
    void SetUp() override {
        ChoresAgentFixture::SetUp();
        CreatePreferences();
        Monitor::Create();
        MakeActor("ada");
        MakeActor("bob");
        // The lengths count in the phase test: 1.0 s into the 2 s idle is half its length, which
        // is then carried over to an idle of another length.
        mhIdle = HoldChore("palette_idle.chore", {"default"}, 2.0f);
        mhOtherIdle = HoldChore("palette_other.chore", {"default"}, 2.0f);
        mhTalk = HoldChore("palette_talk.chore", {"default"}, 1.0f);
        mhMumble = HoldChore("palette_mumble.chore", {"default"}, 1.0f);

        // A new class already holds one group, so that one is renamed to A instead of being added.
        // Its transition time is left at its default, while the groups added below get theirs set.
        mpClass = std::make_unique<ActingPaletteClass>();
        mpClass->mPaletteGroupPtrs.front()->mName = "A";
        AddGroup(*mpClass, "B", -1.0f);
        AddGroup(*mpClass, "Slow", 2.0f);
        AddGroup(*mpClass, "Quick", 0.0f);
        AddGroup(*mpClass, "Set", 1.0f);
        // Every group of this class shares one idle chore, so the groups differ in their
        // transition times and not in what they play.
        for (const std::unique_ptr<ActingPaletteGroup>& group : mpClass->mPaletteGroupPtrs)
            group->mIdle.SetChore(mhIdle);
        // B is the one group with a talking idle and a mumble mouth; the tests that read those
        // agent keys play it for that reason.
        ActingPaletteGroup& talker = *mpClass->FindPaletteGroupByName(String("B"));
        talker.mTalkingIdle.SetChore(mhTalk);
        talker.mMumbleMouth.SetChore(mhMumble);

        mpSnap = std::make_unique<ActingPaletteClass>();
        mpSnap->mPaletteGroupPtrs.front()->mName = "Snap";
        mpSnap->mPaletteGroupPtrs.front()->mIdle.SetChore(mhOtherIdle);
        // The instant change belongs to the class, not to the group: the Snap group's own time is
        // left at its default.
        mpSnap->mInstantChange = true;
    }

    // Statuses go first, while their groups and the monitor still exist. One test gets here with
    // mpSnap already reset and the monitor already shut down, so each step has to cope with having
    // nothing left to do.
    void TearDown() override {
        Status::DestroyAll();
        Monitor::Destroy();
        mpClass.reset();
        mpSnap.reset();
        mhIdle = mhOtherIdle = mhTalk = mhMumble = Handle<Chore>();
        ReleasePreferences();
        ChoresAgentFixture::TearDown();
    }

    // A time of -1 marks a group without a time of its own, whereas 0 is a real time, the shortest
    // change. The class owns the new group; the pointer is used here just to set the time.
    static void AddGroup(ActingPaletteClass& paletteClass, const char* name, float time) {
        ActingPaletteGroup* const group = paletteClass.AddPaletteGroup(String(name));
        group->mIdleTransitionTimeOverride = time;
    }

    // The property set is created under the agent's own name. Plays write the talking idle and
    // mumble keys into it, and a dialog's end clears the style keys there.
    Agent& MakeActor(const char* name) {
        Agent& agent = MakeAgent(name);
        agent.SetPropertySets(Agent::CreateAgentProperties(String(name)), Handle<PropertySet>());
        return agent;
    }

    // Searches the main class before Snap and skips a class that a test has already reset. The
    // answer for an unknown name is -2, which stays distinct from the -1 that Play passes to empty
    // a slot.
    int32_t GroupID(const char* name) const {
        for (const ActingPaletteClass* paletteClass : {mpClass.get(), mpSnap.get()})
            if (const ActingPaletteGroup* group =
                    paletteClass ? paletteClass->FindPaletteGroupByName(String(name)) : nullptr)
                return group->miUniqueID;
        return -2;
    }

    // A name that Snap does not have falls through to the main class, even when no group there has
    // it either. The null check lets plays go on after a test has deleted Snap.
    ActingPaletteClass* ClassOf(const char* group) const {
        return mpSnap && mpSnap->FindPaletteGroupByName(String(group)) ? mpSnap.get() : mpClass.get();
    }

    // A null group means emptying the slot: it sends a null class with group id -1. The result is
    // the runtime's own answer, false for a refused request, so callers can check it.
    bool Play(int32_t slot, const char* group, int32_t dialog = kNoDialog, const char* agent = "ada") {
        if (!group)
            return Status::SetPaletteClass(slot, String(agent), Handle<StyleGuide>(), nullptr, true, -1, dialog);
        return Status::SetPaletteClass(slot, String(agent), Handle<StyleGuide>(), ClassOf(group), true,
                                       GroupID(group), dialog);
    }

    // One game frame: the controllers, then the periodic list.
    static void Frame(float seconds) {
        // Contributions have to move before the statuses look at them. A 0.5 s fade stepped by
        // 0.25 s twice then reads 1.00 and "est" in the same frame; the other way round the state
        // would lag a frame behind.
        PlaybackController::UpdateAll(seconds, seconds);
        Periodic::UpdateAll(seconds);
    }

    // Starts at the latest status of the slot and follows GetPrevious, so the newest idle is on
    // the left and the one it replaced stands after " < ". An agent or slot without a status gives
    // "empty".
    static std::string Describe(int32_t slot, const char* agent = "ada") {
        // Indexed by the state's number, 1 to 5. Index 0 catches a value outside that range, so a
        // bad state shows up as "?" in the failure text instead of reading past the array.
        static const char* const kStates[] = {"?", "pend", "in", "est", "out", "end"};
        std::string text;
        for (const Status* status = Status::FindSlotStatus(slot, String(agent)); status;
             status = status->GetPrevious()) {
            const ActingPaletteGroup* const group = status->GetGroup();
            // A status without a group is either a direct idle or has nothing to name, and its
            // mode tells the two apart.
            const std::string name = group ? group->mName.c_str()
                                     : status->GetMode() == Status::eModeDirectIdle ? "direct"
                                                                                    : "none";
            char line[96];
            const PlaybackController* const controller = status->GetController();
            // A status without a controller prints -1.00, which no real contribution in these
            // tests equals, so it can't be taken for an idle that is playing at 0.00.
            std::snprintf(line, sizeof line, "%s@%d %s %.2f", name.c_str(), status->GetPriority(),
                          kStates[status->GetState() >= 1 && status->GetState() <= 5 ? status->GetState() : 0],
                          controller ? double(controller->GetEffectiveContribution()) : -1.0);
            text += (text.empty() ? "" : " < ") + std::string(line);
        }
        return text.empty() ? "empty" : text;
    }

    Handle<Chore> mhIdle, mhOtherIdle, mhTalk, mhMumble;
    // Held by pointer so that a test can delete a class in the middle and watch its statuses go
    // with it.
    std::unique_ptr<ActingPaletteClass> mpClass;
    std::unique_ptr<ActingPaletteClass> mpSnap;
};

// All rows share one fixture, so each has to leave the slots, the preferences and the controllers
// as it found them. A step acts, then compares the whole chain as text, which checks order,
// priority, state and contribution at once.
TEST_F(PaletteIdles, ChangesFadeOverTheRightTimeAtTheRightPriorities) {
    enum Action { ePlay, eEmpty, eFrame };
    struct Step {
        Action action;
        const char* group;   // of a play; seconds of a frame in `seconds`
        float seconds;
        const char* expected;
        // Read for plays alone; false marks a request that must be refused and leave the chain as
        // it was.
        bool bResult = true;
    };
    struct Row {
        const char* name;
        int32_t slot;
        // Keys present for this row alone. Leaving a key out tests the built-in behaviour, which
        // is a different case from setting it to -1.
        std::map<std::string, float> timePreferences;
        bool bFixPopIn;
        std::vector<Step> steps;
    };
    // Contributions are elapsed time over fade time: from Slow to A, 1.0 s of 2.0 s gives 0.50,
    // and emptying with an override of 1.5 s gives 0.50 after 0.75 s. A replaced idle stays at
    // full contribution until its successor is established, then goes out quickly, so a 0.02 s
    // frame removes it. When it is gone, the survivor drops from -599 back to -600, so priorities
    // don't climb with each change.
    const std::vector<Row> rows = {
        {"a first idle fades in over the default time; its successor plays one above it until it ends",
         1, {}, false,
         {{ePlay, "A", 0, "A@-600 in 0.00"},
          {eFrame, nullptr, 0.25f, "A@-600 in 0.50"},
          {eFrame, nullptr, 0.25f, "A@-600 est 1.00"},
          {ePlay, "B", 0, "B@-599 in 0.00 < A@-600 est 1.00"},
          {eFrame, nullptr, 0.5f, "B@-599 est 1.00 < A@-600 out 1.00"},
          {eFrame, nullptr, 0.02f, "B@-600 est 1.00"}}},
        {"the default time comes from the preference", 1, {{"Style Idle Transition Time", 2.0f}}, false,
         {{ePlay, "A", 0, "A@-600 in 0.00"},
          {eFrame, nullptr, 1.0f, "A@-600 in 0.50"}}},
        {"the first idle takes the in-time override", 1, {{"Style Idle Transition In Time Override", 3.0f}}, false,
         {{ePlay, "Set", 0, "Set@-600 in 0.00"},
          {eFrame, nullptr, 1.5f, "Set@-600 in 0.50"},
          {eFrame, nullptr, 1.5f, "Set@-600 est 1.00"},
          {ePlay, "A", 0, "A@-599 in 0.00 < Set@-600 est 1.00"},
          {eFrame, nullptr, 0.5f, "A@-599 in 0.50 < Set@-600 est 1.00"}}},
        {"an in-time override of -1 leaves the group's own time", 1,
         {{"Style Idle Transition In Time Override", -1.0f}}, false,
         {{ePlay, "Set", 0, "Set@-600 in 0.00"},
          {eFrame, nullptr, 0.5f, "Set@-600 in 0.50"}}},
        {"from a group of 2.0 s to one without a time takes 2.0 s", 1, {}, false,
         {{ePlay, "Slow", 0, "Slow@-600 in 0.00"},
          {eFrame, nullptr, 2.0f, "Slow@-600 est 1.00"},
          {ePlay, "A", 0, "A@-599 in 0.00 < Slow@-600 est 1.00"},
          {eFrame, nullptr, 1.0f, "A@-599 in 0.50 < Slow@-600 est 1.00"}}},
        {"an incoming time of 0 is the shortest change, not the outgoing group's time", 1, {}, false,
         {{ePlay, "Slow", 0, "Slow@-600 in 0.00"},
          {eFrame, nullptr, 2.0f, "Slow@-600 est 1.00"},
          {ePlay, "Quick", 0, "Quick@-599 in 0.00 < Slow@-600 est 1.00"},
          {eFrame, nullptr, 0.001f, "Quick@-599 est 1.00 < Slow@-600 out 1.00"}}},
        {"a class that changes instantly does so over the shortest time", 1, {}, false,
         {{ePlay, "Slow", 0, "Slow@-600 in 0.00"},
          {eFrame, nullptr, 2.0f, "Slow@-600 est 1.00"},
          {ePlay, "Snap", 0, "Snap@-599 in 0.00 < Slow@-600 est 1.00"},
          {eFrame, nullptr, 0.001f, "Snap@-599 est 1.00 < Slow@-600 out 1.00"}}},
        {"slot 2 without the pop-in fix chains priorities like slot 1", 2, {}, false,
         {{ePlay, "A", 0, "A@-600 in 0.00"},
          {eFrame, nullptr, 0.5f, "A@-600 est 1.00"},
          {ePlay, "B", 0, "B@-599 in 0.00 < A@-600 est 1.00"}}},
        {"slot 2 with the pop-in fix plays the new idle at -600 over the old one lowered to -601", 2, {}, true,
         {{ePlay, "A", 0, "A@-600 in 0.00"},
          {eFrame, nullptr, 0.5f, "A@-600 est 1.00"},
          {ePlay, "B", 0, "B@-600 in 0.00 < A@-601 est 1.00"},
          {eFrame, nullptr, 0.5f, "B@-600 est 1.00 < A@-601 out 1.00"},
          {eFrame, nullptr, 0.02f, "B@-600 est 1.00"}}},
        {"slot 1 chains priorities whatever the fix", 1, {}, true,
         {{ePlay, "A", 0, "A@-600 in 0.00"},
          {ePlay, "B", 0, "B@-599 in 0.00 < A@-600 in 0.00"}}},
        {"emptying the slot fades the latest idle out over the out-time override", 3,
         {{"Style Idle Transition Out Time Override", 1.5f}}, false,
         {{ePlay, "A", 0, "A@-600 in 0.00"},
          {eFrame, nullptr, 0.5f, "A@-600 est 1.00"},
          {eEmpty, nullptr, 0, "A@-600 out 1.00"},
          {eFrame, nullptr, 0.75f, "A@-600 out 0.50"},
          {eFrame, nullptr, 0.75f, "empty"}}},
        {"emptying the slot without an override takes the group's time", 4, {}, false,
         {{ePlay, "Set", 0, "Set@-600 in 0.00"},
          {eFrame, nullptr, 1.0f, "Set@-600 est 1.00"},
          {eEmpty, nullptr, 0, "Set@-600 out 1.00"},
          {eFrame, nullptr, 0.5f, "Set@-600 out 0.50"}}},
        {"emptied in the frame after a new class, the slot lets both the new idle and the one it replaced go", 1,
         {}, false,
         {{ePlay, "A", 0, "A@-600 in 0.00"},
          {eFrame, nullptr, 0.5f, "A@-600 est 1.00"},
          {ePlay, "B", 0, "B@-599 in 0.00 < A@-600 est 1.00"},
          {eEmpty, nullptr, 0, "A@-600 out 0.99"},
          {eFrame, nullptr, 0.02f, "empty"},
          {ePlay, "Set", 0, "Set@-600 in 0.00"}}},
        {"the same class and group twice is refused while it fades in or plays; fading out it starts again", 1,
         {}, false,
         {{ePlay, "A", 0, "A@-600 in 0.00"},
          {ePlay, "A", 0, "A@-600 in 0.00", false},
          {eFrame, nullptr, 0.5f, "A@-600 est 1.00"},
          {ePlay, "A", 0, "A@-600 est 1.00", false},
          {eEmpty, nullptr, 0, "A@-600 out 1.00"},
          {ePlay, "A", 0, "A@-599 in 0.00 < A@-600 in 0.00"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PropertySet& preferences = *GetPreferences();
        for (const auto& [key, value] : row.timePreferences)
            preferences.SetKeyValue<float>(Symbol(key.c_str()), value);
        // Written for every row, true or false, because the property set outlives the row and a
        // value left from an earlier one would change how slot 2 chains its priorities.
        preferences.SetKeyValue<bool>(Symbol("Fix Pop In Additive Idle Transitions"), row.bFixPopIn);
        for (size_t i = 0; i < row.steps.size(); ++i) {
            const Step& step = row.steps[i];
            // Steps are counted from 1 in the failure text, so "step 1" is the first entry of the
            // row's list.
            SCOPED_TRACE("step " + std::to_string(i + 1));
            switch (step.action) {
            case ePlay:
                EXPECT_EQ(Play(row.slot, step.group), step.bResult);
                break;
            case eEmpty:
                // Emptying is expected to succeed in every row, so steps of this kind don't use
                // bResult.
                EXPECT_TRUE(Play(row.slot, nullptr));
                break;
            case eFrame:
                Frame(step.seconds);
                break;
            }
            // Uses up the pass that a new controller skips. Without it the first timed frame would
            // be lost: A would still read 0.00 after 0.25 s instead of 0.50. Timed frames don't
            // need it, as nothing new starts in them.
            if (step.action != eFrame)
                Frame(kSkipPass);
            EXPECT_EQ(Describe(row.slot), step.expected);
        }
        // Statuses left over from this row would become the predecessors of the next row's first
        // play, which would then start at -599 rather than -600.
        Status::DestroyAll();
        // The keys are removed, not set to some default, so that the next row sees them as absent.
        for (const auto& [key, value] : row.timePreferences)
            preferences.RemoveKey(Symbol(key.c_str()));
        // Comes after the statuses are destroyed, since controllers still referred to are not
        // collected.
        PlaybackController::DestroyUnreferenced();
    }
}

// Requests the runtime cannot play change nothing and answer false.
TEST_F(PaletteIdles, RefusesSlotsWithoutRegistryAndGroupsTheClassLacks) {
    // Gives the refused requests something to disturb: the chain of slot 1 is recorded here and
    // compared again at the end.
    ASSERT_TRUE(Play(1, "A"));
    const std::string before = Describe(1);
    AnimOrChore idle;
    idle.SetChore(mhOtherIdle);
    // The result is stored when the array is built, so all the requests have already run, in the
    // order listed, before the loop looks at the first of them.
    struct Case {
        const char* name;
        bool bResult;
    };
    // Slots 1 to 4 are used elsewhere in these tests; here 0, 5 and -1 are refused, for a class
    // and for a direct idle alike. Even emptying slot 5 answers false, although emptying a valid
    // slot answers true.
    const Case cases[] = {
        {"a group id the class does not have",
         Status::SetPaletteClass(1, String("ada"), Handle<StyleGuide>(), mpClass.get(), true, 999, kNoDialog)},
        {"slot 5 with a class", Play(5, "A")},
        {"slot 0 with a class", Play(0, "B")},
        {"slot 5 emptied", Play(5, nullptr)},
        {"slot 5 with a direct idle", Status::SetDirectIdle(5, String("ada"), idle, true, kNoDialog)},
        {"slot -1 with a direct idle", Status::SetDirectIdle(-1, String("ada"), idle, true, kNoDialog)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.bResult);
    }
    // One comparison after all the requests is enough, because any of them that reached slot 1
    // would have changed its text.
    EXPECT_EQ(Describe(1), before);
    EXPECT_EQ(Status::FindSlotStatus(5, String("ada")), nullptr);
    // Looking up an agent that has had no play is allowed and finds nothing.
    EXPECT_EQ(Status::FindSlotStatus(1, String("nobody")), nullptr);
}

// A group sets the agent's talking idle and, when it loads, its mumble
// mouth; a direct idle empties the talking idle and keeps the mumble.
TEST_F(PaletteIdles, TheGroupGivesTheAgentItsTalkingIdleAndMumble) {
    PropertySet& properties = *mAgents.front()->GetAgentProperties();
    // The result of GetKeyValue is ignored, so a missing key leaves the default value and reads
    // the same as a key holding an empty chore.
    const auto read = [&properties](const char* key) {
        AnimOrChore value;
        properties.GetKeyValue<AnimOrChore>(Symbol(key), value);
        return value.mhChore;
    };
    // No frame is run before the keys are read: the play itself has to write them, not the monitor
    // later on.
    ASSERT_TRUE(Play(1, "B"));
    EXPECT_EQ(read("Talking Idle"), mhTalk);
    EXPECT_EQ(read("Mumble Mouth Animation"), mhMumble);

    AnimOrChore idle;
    idle.SetChore(mhOtherIdle);
    ASSERT_TRUE(Status::SetDirectIdle(1, String("ada"), idle, true, kNoDialog));
    EXPECT_EQ(read("Talking Idle"), Handle<Chore>());
    EXPECT_EQ(read("Mumble Mouth Animation"), mhMumble);
    EXPECT_FALSE(Status::SetDirectIdle(1, String("ada"), idle, true, kNoDialog)) << "the same idle again";
    // Both contributions are 0.00 because no frame has passed. The refused second request has
    // added no third status to the chain.
    EXPECT_EQ(Describe(1), "direct@-599 in 0.00 < B@-600 in 0.00");
}

// An idle that loads neither way gives no controller: the status is
// established at once and ends the one before it; the group's keys are set
// all the same. A controller that stops for good ends its status.
TEST_F(PaletteIdles, StatusesWithoutAPlayingIdleEnd) {
    // The skipped pass and then 0.5 s bring A to "est 1.00", so there is an established idle for B
    // to replace.
    ASSERT_TRUE(Play(1, "A"));
    Frame(kSkipPass);
    Frame(0.5f);
    ActingPaletteGroup& b = *mpClass->FindPaletteGroupByName(String("B"));
    // No chore of this name was made, so the handle names something that can't be loaded.
    b.mIdle.SetChore(Handle<Chore>(Symbol("missing_idle.chore")));
    ASSERT_TRUE(Play(1, "B"));
    // Read without a frame in between: B is established by the play itself, and A is already going
    // out although no time has passed. The -1.00 shows that B has no controller.
    EXPECT_EQ(Describe(1), "B@-599 est -1.00 < A@-600 out 1.00");
    AnimOrChore talking;
    ASSERT_TRUE(mAgents.front()->GetAgentProperties()->GetKeyValue<AnimOrChore>(Symbol("Talking Idle"), talking));
    EXPECT_EQ(talking.mhChore, mhTalk);
    // Long enough for A's short fade to finish; B then takes over the base priority.
    Frame(0.02f);
    EXPECT_EQ(Describe(1), "B@-600 est -1.00");

    ASSERT_TRUE(Play(2, "A"));
    // The reference keeps the controller alive for the checks after its status has gone.
    const Ptr<PlaybackController> controller(Status::FindSlotStatus(2, String("ada"))->GetController());
    controller->Kill();
    // The status ends inside Kill, before any pass of the monitor. The frame that follows is what
    // takes the ended status out of the slot.
    EXPECT_EQ(Status::FindSlotStatus(2, String("ada"))->GetState(), Status::eStateEnded);
    Frame(kSkipPass);
    EXPECT_EQ(Describe(2), "empty");
}

// The new idle starts in the phase of the one it replaces: halfway
// through a 2 s idle, a 4 s idle starts at 2 s. Stepping by hand moves
// every status's controller and updates the status.
TEST_F(PaletteIdles, ANewIdleStartsInThePhaseOfTheOldOne) {
    // Twice the length of A's idle, so copying the time instead of the phase would give 1.0 s and
    // fail the check below.
    const Handle<Chore> hLong = HoldChore("palette_long.chore", {"default"}, 4.0f);
    mpClass->FindPaletteGroupByName(String("B"))->mIdle.SetChore(hLong);
    ASSERT_TRUE(Play(1, "A"));
    Frame(kSkipPass);
    Frame(0.5f);
    Frame(0.5f);
    // Fetched before B is played, because afterwards the same lookup returns B's status.
    const PlaybackController* const old = Status::FindSlotStatus(1, String("ada"))->GetController();
    ASSERT_NEAR(old->GetSynchronisedTime(), 1.0f, 0.001f);
    ASSERT_TRUE(Play(1, "B"));
    const PlaybackController* const fresh = Status::FindSlotStatus(1, String("ada"))->GetController();
    // 1.0 s of 2.0 s is a phase of 0.5, and 0.5 of 4.0 s is 2.0 s. It holds right after the play,
    // before any frame.
    EXPECT_NEAR(fresh->GetTime(), 2.0f, 0.001f);
    EXPECT_FLOAT_EQ(fresh->GetLength(), 4.0f);
    EXPECT_TRUE(fresh->GetFlags() & PlaybackController::kFlagLooping);

    // B's controller is new and would skip the first pass, so it is spent here; then 0.25 s of the
    // 0.5 s fade gives 0.50.
    Frame(kSkipPass);
    Status::AdvanceAll(0.25f);
    EXPECT_EQ(Describe(1), "B@-599 in 0.50 < A@-600 est 1.00");
    // The second step completes B's fade, and the same call already marks A as going out. No
    // periodic update is needed for that.
    Status::AdvanceAll(0.25f);
    EXPECT_EQ(Describe(1), "B@-599 est 1.00 < A@-600 out 1.00");
}

// An animation idle plays through the agent's animation manager, named
// after the animation; a chore idle plays its "default" agent on the agent.
TEST_F(PaletteIdles, IdlesPlayOnTheAgentTheyAreFor) {
    // Built by hand and put straight into the registry, so no animation file is needed. Its length
    // and name are what the controller has to report further down.
    auto* const animation = static_cast<Animation*>(GetMetaClassDescription<Animation>()->New());
    animation->mLength = 3.0f;
    animation->mName = Symbol("palette_wave.anm");
    SymbolTexts::Remember(animation->mName, "palette_wave.anm");
    Handle<Animation> hWave;
    HandleObjectInfoRegistry::Get()->SetObject(hWave,
                                               ResourceAddress(eResourceAddress_QbCache, Symbol("palette_wave.anm")),
                                               animation, GetMetaClassDescription<Animation>());
    // Marks the record as loaded, since its object was placed there directly and not read from a
    // resource.
    hWave.GetHandleObjectInfo()->SetFlags(eHandleFlag_Loaded);
    AnimOrChore wave;
    wave.SetAnim(hWave);
    ASSERT_TRUE(Status::SetDirectIdle(2, String("ada"), wave, true, kNoDialog));
    PlaybackController* const waving = Status::FindSlotStatus(2, String("ada"))->GetController();
    ASSERT_NE(waving, nullptr);
    EXPECT_FLOAT_EQ(waving->GetLength(), 3.0f);
    // The first idle of an empty slot plays at the base priority, which Describe prints as -600.
    EXPECT_EQ(waving->GetPriority(), Status::kBasePriority);
    EXPECT_EQ(waving->GetName(), Symbol("palette_wave.anm"));
    EXPECT_NE(AnimationManager::Find(mAgents.front().Get()), nullptr);

    // Slot 2 is occupied already, yet this idle gets the base priority too: each slot has its own
    // chain.
    ASSERT_TRUE(Play(1, "A"));
    PlaybackController* const idling = Status::FindSlotStatus(1, String("ada"))->GetController();
    ASSERT_NE(idling, nullptr);
    // A chore instance on the controller shows that this idle runs as a chore.
    ASSERT_NE(idling->FindChoreInst<ChoreInst>(), nullptr);
    EXPECT_EQ(idling->GetPriority(), Status::kBasePriority);
}

// A legacy dialog's end stops the statuses it owns, turns its agents'
// style idles off and clears their style keys; other dialogs' statuses and
// agents stay.
TEST_F(PaletteIdles, ADialogsEndStopsItsStatusesAndClearsStyleKeys) {
    PropertySet& ada = *mAgents[0]->GetAgentProperties();
    PropertySet& bob = *mAgents[1]->GetAgentProperties();
    // Both agents get the same keys, so bob serves as the control: his must survive the end of a
    // dialog that owns nothing of his.
    for (PropertySet* properties : {&ada, &bob}) {
        properties->SetKeyValue<bool>(Symbol("Style Idles On"), true);
        properties->SetKeyValue<String>(Symbol("Style Idle3"), String("A"));
        properties->SetKeyValue<String>(Symbol("Style Guide"), String("ada.style"));
    }
    // Dialog 7 owns two slots of ada and dialog 8 one slot of bob, which shows that ending a
    // dialog spans slots but stops at its owner id.
    ASSERT_TRUE(Play(1, "A", 7));
    ASSERT_TRUE(Play(3, "Set", 7));
    ASSERT_TRUE(Play(1, "B", 8, "bob"));
    Frame(kSkipPass);
    // Half of B's default 0.5 s, hence the 0.50 expected for bob below. Ada's Set is a quarter
    // into its 1.0 s.
    Frame(0.25f);
    // Has to be taken before the stop, because the status that leads to this controller is gone
    // afterwards.
    const Ptr<PlaybackController> fading(Status::FindSlotStatus(3, String("ada"))->GetController());

    Status::StopStatusesOfDialog(7);
    // The slots are empty at once, without a frame, even though the idle itself still fades. The
    // controller outlives its status here.
    EXPECT_EQ(Describe(1), "empty");
    EXPECT_EQ(Describe(3), "empty");
    EXPECT_EQ(Describe(1, "bob"), "B@-600 in 0.50");
    EXPECT_TRUE(fading->IsFading()) << "the idle fades out over its group's time";

    // Starts as true, so the check below passes only if the stored value really is false.
    bool bOn = true;
    EXPECT_TRUE(ada.GetKeyValue<bool>(Symbol("Style Idles On"), bOn));
    EXPECT_FALSE(bOn);
    // Each key must exist and hold an empty text. The test wrote just "Style Idle3" and "Style
    // Guide" itself, so the end of the dialog writes the keys and doesn't merely clear those it
    // finds.
    for (const char* key : {"Style Idle", "Style Guide", "Style Idle2", "Style Guide2", "Style Idle3",
                            "Style Guide3", "Style Idle4", "Style Guide4", "Style Idle5", "Style Guide5"}) {
        // A text that differs from the expected empty one, so a value that was not read can't
        // pass.
        String value("unset");
        EXPECT_TRUE(ada.GetKeyValue<String>(Symbol(key), value)) << key;
        EXPECT_EQ(value, String()) << key;
    }
    String kept;
    EXPECT_TRUE(bob.GetKeyValue<String>(Symbol("Style Idle3"), kept));
    EXPECT_EQ(kept, String("A"));
}

// Statuses are filed under agent names, but a dialog's end first reads the
// name as an actor's: the agent that plays it has its keys cleared.
TEST_F(PaletteIdles, ADialogsEndClearsTheKeysOfTheAgentPlayingTheActor) {
    // Casts bob as the actor "ada". Other names are no actors and map to an empty agent name.
    class Casting final : public ActorAgentService {
    public:
        String ActorToAgentName(const String& actor) override {
            return actor == String("ada") ? String("bob") : String();
        }
        bool IsActorName(const String& name) override { return name == String("ada"); }
    } casting;
    // Declared after the service object, so it is destroyed first and the service is uninstalled
    // before the object goes.
    const ScopedService<ActorAgentService> installed(casting);
    // Both agents start with the same value, so the result shows which of them was cleared.
    for (const Ptr<Agent>& agent : mAgents)
        agent->GetAgentProperties()->SetKeyValue<String>(Symbol("Style Idle"), String("A"));
    ASSERT_TRUE(Play(1, "A", 7));
    Status::StopStatusesOfDialog(7);
    // The status was filed under "ada", but agent 0, who has that name, keeps "A", while agent 1,
    // bob, ends up with an empty text.
    for (const auto& [index, expected] : {std::pair(0, "A"), std::pair(1, "")}) {
        String value;
        EXPECT_TRUE(mAgents[index]->GetAgentProperties()->GetKeyValue<String>(Symbol("Style Idle"), value));
        EXPECT_EQ(value, String(expected)) << mAgents[index]->GetName().c_str();
    }
}

// Shutdown, all scenes closing and a class going: the statuses are deleted
// and their idles end.
TEST_F(PaletteIdles, StatusesGoWithTheirClassWithTheScenesAndAtShutdown) {
    ASSERT_TRUE(Play(1, "A"));
    ASSERT_TRUE(Play(2, "Snap"));
    // References taken now, because the statuses are deleted below and the controllers are still
    // to be examined.
    const Ptr<PlaybackController> classIdle(Status::FindSlotStatus(1, String("ada"))->GetController());
    const Ptr<PlaybackController> snapIdle(Status::FindSlotStatus(2, String("ada"))->GetController());

    mpSnap.reset();
    EXPECT_EQ(Describe(2), "empty");
    // Killed outright, unlike the end of a dialog, where the idle fades. The slot of the other
    // class stays untouched.
    EXPECT_TRUE(snapIdle->IsKilled());
    EXPECT_EQ(Describe(1), "A@-600 in 0.00");

    // The acting services are in place just while the scenes close.
    InstallActingServices();
    Scene::CloseAll();
    RemoveActingServices();
    EXPECT_EQ(Describe(1), "empty");
    EXPECT_TRUE(classIdle->IsKilled());

    // Closing the scenes leaves the slots usable: a new play is accepted, and shutdown then has a
    // status to delete.
    ASSERT_TRUE(Play(1, "B"));
    ActingPalette::ShutdownMonitors();
    EXPECT_EQ(Describe(1), "empty");
    // Shutdown removes the monitor as well as the statuses, so a later play would need it created
    // again.
    EXPECT_FALSE(Monitor::Exists());
}

} // namespace
