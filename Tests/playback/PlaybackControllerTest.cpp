/*
 * Runs PlaybackController through its public interface and checks clocks, fades, hierarchy,
 * callbacks, scene scaling, lifetime and the described members. Controllers live in one list
 * shared by the whole process, which UpdateAll walks, so the fixture empties it around every test
 * and keeps the test's references in mHeld. A typical test makes a controller, sets it up, runs
 * passes with a step and a raw step, then reads time, weight and flags back. Two delays shape most
 * expected numbers: Play makes the next pass with time stand still, and an end reached in one pass
 * is completed by the one after. Callback objects live on the test's stack while controllers last
 * until a later destroy pass, so they are unregistered before the test returns.
 */
#include "GameEngine/playback/PlaybackController.h"

#include "GameEngine/core/Service.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaValueTypes.h"

#include <gtest/gtest.h>

#include <iterator>
#include <limits>
#include <new>
#include <string>
#include <vector>

namespace {

// Counts its deletions; the controller deletes it through its description.
struct ControllerDatum {
    // Shared by the whole process, so a test that reads it sets it to 0 first.
    static inline int sDeleted = 0;
    ~ControllerDatum() { ++sDeleted; }
};

}  // namespace

ENGINE_STRUCT_TYPE_NAME(ControllerDatum);

namespace {

// Every test starts and ends with no controller alive.
class PlaybackControllers : public testing::Test {
protected:
    // The tests compare GetCount with absolute numbers, so a controller left over from elsewhere
    // would spoil them. The fatal ASSERT stops the test here instead of letting it fail later for
    // a confusing reason.
    void SetUp() override {
        PlaybackController::DestroyUnreferenced();
        ASSERT_EQ(PlaybackController::GetCount(), 0u);
    }
    void TearDown() override {
        // The references must go before the destroy call: DestroyUnreferenced leaves a held
        // controller alone, and the count below would then not be 0. Ptrs local to the test body
        // are already gone at this point.
        mHeld.clear();
        PlaybackController::DestroyUnreferenced();
        EXPECT_EQ(PlaybackController::GetCount(), 0u);
    }

    // The returned pointer stays good while mHeld grows, because growing moves the Ptrs and not
    // the controllers. It carries no reference of its own, so it must not be used once mHeld is
    // cleared and a destroy pass has run.
    PlaybackController* Make() {
        mHeld.push_back(PlaybackController::Create());
        return mHeld.back();
    }

    std::vector<Ptr<PlaybackController>> mHeld;
};

TEST_F(PlaybackControllers, DestroyUnreferencedTakesChainsWhoseLastHolderGoes) {
    // A parent referenced only by its child, listed before the child: one
    // call must destroy both once the child's last Ptr is gone.
    Ptr<PlaybackController> parent = PlaybackController::Create();
    Ptr<PlaybackController> child = PlaybackController::Create();
    // The child takes a reference on its parent here, which is what keeps the parent alive when
    // the local Ptr is cleared two lines down.
    child->SetParent(parent);
    Ptr<PlaybackController> kept = PlaybackController::Create();
    parent = nullptr;

    PlaybackController::DestroyUnreferenced();
    EXPECT_EQ(PlaybackController::GetCount(), 3u) << "the child still holds its parent";

    child = nullptr;
    EXPECT_EQ(PlaybackController::GetCount(), 3u) << "dropping the last Ptr destroys nothing by itself";
    // The parent's count reaches 0 only when the child is destroyed, after a single walk in list
    // order would already have passed it. The call therefore has to look again until nothing more
    // goes: 3 controllers become 1.
    PlaybackController::DestroyUnreferenced();
    EXPECT_EQ(PlaybackController::GetCount(), 1u);
    // The local Ptr is the one reference left, so the destroy calls must not leave a count behind
    // on the controllers they spare.
    EXPECT_EQ(kept->GetRefCount(), 1);
}

TEST_F(PlaybackControllers, ResumeMarkGoesOnTheRootsOnly) {
    PlaybackController* const root = Make();
    PlaybackController* const middle = Make();
    PlaybackController* const leaf = Make();
    middle->SetParent(root);
    leaf->SetParent(middle);
    PlaybackController* const alone = Make();

    EXPECT_EQ(leaf->GetRootController().Get(), root);
    PlaybackController::SetResumeMarkOnAll();
    // The expected side is written as bit 20 and not as the constant, so giving the flag another
    // bit fails here. The flag word is one of the described members, as the last test shows.
    EXPECT_EQ(root->GetFlags() & PlaybackController::kFlagResumeMark, 1u << 20);
    EXPECT_EQ(alone->GetFlags() & PlaybackController::kFlagResumeMark, 1u << 20);
    // Being held, or having children, is not what counts: the middle controller has both a parent
    // and a child and still gets no mark, because it has a parent.
    EXPECT_EQ(middle->GetFlags() & PlaybackController::kFlagResumeMark, 0u);
    EXPECT_EQ(leaf->GetFlags() & PlaybackController::kFlagResumeMark, 0u);
}

TEST_F(PlaybackControllers, RootControllerHoldsOneReferenceOnTheRootOnly) {
    // root <- middle <- leaf, and a controller without a parent.
    PlaybackController* const root = Make();
    PlaybackController* const middle = Make();
    PlaybackController* const leaf = Make();
    middle->SetParent(root);
    leaf->SetParent(middle);
    PlaybackController* const alone = Make();
    // Every controller of the scene is counted, so that a reference taken on the way up, say on
    // the middle one when starting from the leaf, shows as well as one on the root.
    PlaybackController* const all[] = {root, middle, leaf, alone};

    const struct {
        PlaybackController* from;
        PlaybackController* expected;
    } cases[] = {{leaf, root}, {middle, root}, {root, root}, {alone, alone}};
    for (const auto& c : cases) {
        // Counts are taken fresh for each case and compared as differences. The root starts with
        // more than its mHeld reference, since its child holds it too, and the test need not know
        // that number.
        std::vector<int32_t> before;
        for (PlaybackController* p : all)
            before.push_back(p->GetRefCount());
        {
            // The result is a counted Ptr. From the leaf, the root must read one more than before
            // while it lives, and the middle and leaf the same as before; a controller without a
            // parent is its own root and gains the one itself.
            const Ptr<PlaybackController> result = c.from->GetRootController();
            ASSERT_EQ(result.Get(), c.expected);
            for (size_t i = 0; i < std::size(all); ++i)
                EXPECT_EQ(all[i]->GetRefCount(), before[i] + (all[i] == c.expected ? 1 : 0)) << i;
        }
        // The result went out of scope with the block above, so each count must be back at its
        // earlier value; a difference here would keep the controller alive for good.
        for (size_t i = 0; i < std::size(all); ++i)
            EXPECT_EQ(all[i]->GetRefCount(), before[i]) << "released, " << i;
    }
}

// Records each end it is told of; may remove itself when told.
class Waiter final : public PlaybackCompletion {
public:
    void OnPlaybackFinished(PlaybackController* controller) override {
        mFinished.push_back(controller);
        if (mbRemoveWhenTold)
            controller->RemoveCompletion(this);
    }
    std::vector<PlaybackController*> mFinished;
    bool mbRemoveWhenTold = false;
};

TEST_F(PlaybackControllers, ObjectDataGoesWithTheController) {
    // The counter is static and keeps its value between tests and repeated runs, so the 1 expected
    // at the end holds only from a fresh start.
    ControllerDatum::sDeleted = 0;
    PlaybackController* const controller = Make();
    const Symbol key("context");
    ControllerDatum* const datum = controller->GetObjData().GetOrCreateObjData<ControllerDatum>(key);
    ASSERT_NE(datum, nullptr);
    EXPECT_EQ(controller->GetObjData().GetObjData<ControllerDatum>(key), datum);
    // The datum was stored under a key, and a lookup without one must not find it: keyed and
    // unkeyed data are told apart even when the type is the same.
    EXPECT_EQ(controller->GetObjData().GetObjData<ControllerDatum>(), nullptr);
    // Clearing mHeld drops the last reference but deletes nothing yet. The datum goes when the
    // destroy pass takes the controller, and exactly 1 means its destructor ran neither twice nor
    // not at all.
    mHeld.clear();
    PlaybackController::DestroyUnreferenced();
    EXPECT_EQ(ControllerDatum::sDeleted, 1);
}

TEST_F(PlaybackControllers, MirroredAndNoPoseAreFlagsOfTheirOwn) {
    PlaybackController* const controller = Make();
    controller->Play();
    controller->SetMirrored(true);
    controller->SetNoPose(true);
    // Bits 27 and 0 together. Comparing the masked word with the full value demands both bits,
    // where a test for non-zero would pass with one.
    EXPECT_EQ(controller->GetFlags() & (PlaybackController::kFlagMirrored | PlaybackController::kFlagNoPose),
              0x8000001u);
    // The two setters must touch their own bits alone; the request to play shares the same flag
    // word and has to survive them.
    EXPECT_TRUE(controller->IsPlaying());
    controller->SetMirrored(false);
    EXPECT_FALSE(controller->IsMirrored());
    EXPECT_TRUE(controller->IsNoPose());
    controller->Pause();
    EXPECT_TRUE(controller->IsNoPose()) << "pausing keeps the owners' flags";
}

TEST_F(PlaybackControllers, TimePercentIsAFractionOfTheLength) {
    // The fraction is multiplied by the length and then treated like a set time: 1.5 of 4 is 6,
    // which clamps to 4, while 1.25 of 4 is 5, which a looping controller wraps to 5 - 4 = 1.
    const struct Case {
        const char* name;
        float length;
        bool bLooping;
        float fraction, expected;
    } cases[] = {
        {"start", 4.0f, false, 0.0f, 0.0f},
        {"middle", 4.0f, false, 0.5f, 2.0f},
        {"end", 4.0f, false, 1.0f, 4.0f},
        {"past the end clamps", 4.0f, false, 1.5f, 4.0f},
        {"past the end loops", 4.0f, true, 1.25f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlaybackController* const controller = Make();
        controller->SetLength(c.length);
        controller->SetLooping(c.bLooping);
        // Moves the clock away from 0 first, so that the "start" row proves a change and not just
        // the value a new controller has.
        controller->SetTime(3.0f);
        controller->SetTimePercent(c.fraction);
        EXPECT_FLOAT_EQ(controller->GetTime(), c.expected);
    }
}

// What one controller shows after its frames: each row sets a controller
// up, runs the frames (step, raw step) and reads it back.
TEST_F(PlaybackControllers, OneTableOfSteps) {
    using PC = PlaybackController;
    struct Frame {
        float step, raw;
    };
    // Frames are run after setup and may be empty, which checks the setters alone. A negative time
    // asks only for a time within 0 and the length, and negative loops for a count above 0. Flags
    // are compared under the mask, so a mask of 0 checks none and a bit in the mask but not in
    // flags must be clear.
    const struct Case {
        const char* name;
        void (*setup)(PC& c);
        std::vector<Frame> frames;
        float time, length, contribution;
        int32_t loops;
        uint32_t mask, flags;
    } cases[] = {
        {"looping wraps and counts the loop",
         [](PC& c) {
             c.SetLength(1.0f);
             c.SetLooping(true);
             c.SetTime(0.9f);
             // SetActive and not Play: Play would make the first pass stand still and the single
             // frame would show nothing. Here 0.9 + 0.3 = 1.2 wraps to 0.2 with one loop counted,
             // and a lap is not an end, so the end flag stays clear.
             c.SetActive(true);
         },
         {{0.3f, 0.3f}}, 0.2f, 1.0f, 1.0f, 1, PC::kFlagEndReached, 0},
        {"backwards wraps from the start",
         [](PC& c) {
             c.SetLength(1.0f);
             c.SetLooping(true);
             // The negative scale turns the step round: 0.1 - 0.3 = -0.2, and one length added
             // gives 0.8. A lap backwards counts up like one forwards.
             c.SetTimeScale(-1.0f);
             c.SetTime(0.1f);
             c.SetActive(true);
         },
         {{0.3f, 0.3f}}, 0.8f, 1.0f, 1.0f, 1, 0, 0},
        {"past the end stops at the end, ended next frame",
         [](PC& c) {
             c.SetLength(2.0f);
             // 1.9 + 0.2 = 2.1 is cut to the length. This pass only notes that the end was
             // reached; finishing is left to the next one, so the finished and paused flags must
             // still be clear.
             c.SetTime(1.9f);
             c.SetActive(true);
         },
         {{0.2f, 0.2f}}, 2.0f, 2.0f, 1.0f, 0, PC::kFlagEndReached | PC::kFlagFinished | PC::kFlagPaused,
         PC::kFlagEndReached},
        {"end pause pauses at the end and stays active",
         [](PC& c) {
             c.SetLength(2.0f);
             c.SetTime(1.9f);
             // The first frame reaches the end and the second completes it. By then the
             // end-reached flag is used up and the controller is finished and paused, yet still
             // effectively active, so it keeps its weight at its last moment.
             c.SetEndPause(true);
             c.SetActive(true);
         },
         {{0.2f, 0.2f}, {0.2f, 0.2f}}, 2.0f, 2.0f, 1.0f, 0,
         PC::kFlagEndReached | PC::kFlagFinished | PC::kFlagPaused | PC::kFlagEffectivelyActive,
         PC::kFlagFinished | PC::kFlagPaused | PC::kFlagEffectivelyActive},
        {"set time before the start wraps from the end",
         [](PC& c) {
             c.SetLength(2.0f);
             // -0.5 + 2 = 1.5 although the controller does not loop: only times past the end
             // depend on looping. The loop count stays 0.
             c.SetTime(-0.5f);
         },
         {}, 1.5f, 2.0f, 1.0f, 0, 0, 0},
        {"set time past the end clamps", [](PC& c) {
             c.SetLength(2.0f);
             c.SetTime(5.0f);
         },
         {}, 2.0f, 2.0f, 1.0f, 0, 0, 0},
        {"set time past the end of a loop wraps",
         [](PC& c) {
             c.SetLength(2.0f);
             c.SetLooping(true);
             // Two lengths come off, 5 - 4 = 1, yet the loop count stays 0: laps are counted when
             // a pass steps the clock, not when the time is set.
             c.SetTime(5.0f);
         },
         {}, 1.0f, 2.0f, 1.0f, 0, 0, 0},
        {"no length takes the time as length", [](PC& c) { c.SetTime(3.0f); }, {}, 3.0f, 3.0f, 1.0f, 0, 0, 0},
        {"a time that is not finite becomes 0",
         [](PC& c) {
             c.SetLength(2.0f);
             // A time other than 0 has to be there first, or the row could not tell a reset to 0
             // from a bad value that was simply ignored.
             c.SetTime(1.0f);
             c.SetTime(std::numeric_limits<float>::quiet_NaN());
         },
         {}, 0.0f, 2.0f, 1.0f, 0, 0, 0},
        {"smooth fade in is halfway up at half its time",
         [](PC& c) {
             c.SetLength(10.0f);
             // The weight set here is what the fade climbs to. FadeIn also starts playback, so the
             // first frame is the skipped one; the second covers 0.25 of 0.5, the easing gives one
             // half at one half, and 0.6 * 0.5 = 0.3.
             c.SetContribution(0.6f);
             c.FadeIn(0.5f, PC::kFadeEased);
         },
         {{0.1f, 0.1f}, {0.25f, 0.25f}}, 0.25f, 10.0f, 0.3f, 0, PC::kFlagFadeRunning | PC::kFlagFadingIn,
         PC::kFlagFadeRunning | PC::kFlagFadingIn},
        {"linear fade out reaches 0 in ten steps and ends",
         [](PC& c) {
             c.SetLength(10.0f);
             c.Play();
             // Eleven frames for ten steps, because the first is used up by Play's skip. The time
             // stops at 1.0 of 10: a finished fade out counts as an end of its own, and its
             // running flags are cleared in the same pass.
             c.FadeOut(1.0f, PC::kFadeLinear);
         },
         {{0.1f, 0.1f}, {0.1f, 0.1f}, {0.1f, 0.1f}, {0.1f, 0.1f}, {0.1f, 0.1f}, {0.1f, 0.1f}, {0.1f, 0.1f},
          {0.1f, 0.1f}, {0.1f, 0.1f}, {0.1f, 0.1f}, {0.1f, 0.1f}},
         1.0f, 10.0f, 0.0f, 0, PC::kFlagEndReached | PC::kFlagFadeRunning | PC::kFlagFadingOut | PC::kFlagFinished,
         PC::kFlagEndReached},
        {"play skips one pass",
         [](PC& c) {
             c.SetLength(2.0f);
             // The skipped pass leaves the time at 0 even with a step of 0.5, but it does clear
             // the skip flag and the controller already counts as active.
             c.Play();
         },
         {{0.5f, 0.5f}}, 0.0f, 2.0f, 1.0f, 0, PC::kFlagSkipNextStep | PC::kFlagEffectivelyActive,
         PC::kFlagEffectivelyActive},
        {"a pass without time does not use up the skip",
         [](PC& c) {
             c.SetLength(2.0f);
             // The frame of 0 leaves the skip in place, the next frame of 0.5 uses it up, and only
             // the third moves the clock, hence 0.5 and not 1.0.
             c.Play();
         },
         {{0.0f, 0.0f}, {0.5f, 0.5f}, {0.5f, 0.5f}}, 0.5f, 2.0f, 1.0f, 0, PC::kFlagSkipNextStep, 0},
        {"time sync disabled keeps time 0 and fades on the raw step",
         [](PC& c) {
             c.SetLength(2.0f);
             c.SetTimeSyncDisabled(true);
             c.SetActive(true);
             // The scaled step is 0 and the raw one 0.5, so a fade that moves at all must be using
             // the raw step. Halfway from 1.0 to 0.5 is 0.75, and the fade is still running.
             c.FadeTo(1.0f, 1.0f, 0.5f, false, PC::kFadeEased);
         },
         {{0.0f, 0.5f}}, 0.0f, 2.0f, 0.75f, 0, PC::kFlagFadeRunning, PC::kFlagFadeRunning},
        {"paused does not move or fade",
         [](PC& c) {
             c.SetLength(2.0f);
             // The fade is asked for after the pause and starts at weight 1.0. Two frames would
             // take it all the way to 0 if it ran, so the expected 1.0 shows that a pause holds
             // the fade as well as the clock.
             c.Pause();
             c.FadeTo(1.0f, 1.0f, 0.0f, false, PC::kFadeLinear);
         },
         {{0.5f, 0.5f}, {0.5f, 0.5f}}, 0.0f, 2.0f, 1.0f, 0, PC::kFlagPaused, PC::kFlagPaused},
        {"held does not move",
         [](PC& c) {
             c.SetLength(2.0f);
             // Held and paused are different states: a held controller may be active and unpaused,
             // and the pass still leaves its clock alone.
             c.AddFlags(PC::kFlagHeld);
             c.SetActive(true);
         },
         {{0.5f, 0.5f}}, 0.0f, 2.0f, 1.0f, 0, 0, 0},
        {"too short to play is killed",
         [](PC& c) {
             // The one pass both notices the length and finishes the controller, without the extra
             // pass an ordinary end takes, and without moving the time from 0.
             c.SetLength(0.00005f);
             c.SetActive(true);
         },
         {{0.5f, 0.5f}}, 0.0f, 0.00005f, 1.0f, 0, PC::kFlagFinished | PC::kFlagEffectivelyActive, PC::kFlagFinished},
        {"a huge scale on a tiny loop ends its frame",
         [](PC& c) {
             c.SetLength(0.001f);
             c.SetLooping(true);
             // The step comes to 0.5 * 1e30 = 5e29, where taking off 0.001 does not change a float
             // at all, so a wrap by repeated subtraction would never return. The exact time and
             // lap count mean little at this size; the negative values ask only for sane ranges.
             c.SetTimeScale(1e30f);
             c.SetActive(true);
         },
         {{0.5f, 0.5f}}, -1.0f, 0.001f, 1.0f, -1, PC::kFlagEndReached, 0},
        {"fade to with pause when done pauses at the target",
         [](PC& c) {
             c.SetLength(10.0f);
             c.SetActive(true);
             // Duration, start weight, target, pause when done. Two steps of 0.25 bring the weight
             // to 0.8 and pause the controller; the third frame then adds nothing, which is why
             // the time stays at 0.5.
             c.FadeTo(0.5f, 0.0f, 0.8f, true, PC::kFadeLinear);
         },
         {{0.25f, 0.25f}, {0.25f, 0.25f}, {0.25f, 0.25f}}, 0.5f, 10.0f, 0.8f, 0,
         PC::kFlagPaused | PC::kFlagFadeRunning | PC::kFlagPauseWhenFaded, PC::kFlagPaused},
        {"fade to between equal weights pauses at once",
         [](PC& c) {
             c.SetLength(10.0f);
             // There is nothing to fade between 0.4 and 0.4, so the call itself sets the weight
             // and pauses, with no frame run. It also makes the controller active, which the setup
             // did not ask for.
             c.FadeTo(0.5f, 0.4f, 0.4f, true, PC::kFadeLinear);
         },
         {}, 0.0f, 10.0f, 0.4f, 0, PC::kFlagPaused | PC::kFlagEffectivelyActive | PC::kFlagFadeRunning,
         PC::kFlagPaused | PC::kFlagEffectivelyActive},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PC* const controller = Make();
        c.setup(*controller);
        for (const Frame& frame : c.frames)
            PC::UpdateAll(frame.step, frame.raw);
        // Either a known time or, for the negative marker, just the rule that a clock stays
        // between 0 and its length.
        if (c.time >= 0.0f) {
            EXPECT_NEAR(controller->GetTime(), c.time, 1e-5f);
        } else {
            EXPECT_GE(controller->GetTime(), 0.0f);
            EXPECT_LE(controller->GetTime(), controller->GetLength());
        }
        EXPECT_FLOAT_EQ(controller->GetLength(), c.length);
        EXPECT_NEAR(controller->GetEffectiveContribution(), c.contribution, 1e-5f);
        if (c.loops >= 0)
            EXPECT_EQ(controller->GetLoops(), c.loops);
        else
            EXPECT_GT(controller->GetLoops(), 0);
        // The masked bits must match exactly, so an unwanted flag fails the row as surely as a
        // missing one.
        EXPECT_EQ(controller->GetFlags() & c.mask, c.flags);
    }
}

// Records what it is told, in order, into one shared log.
struct Recorder final : PlaybackCompletion, PlaybackStopCallback, PlaybackActiveCallback, PlaybackFadeCallback {
    void OnPlaybackFinished(PlaybackController* c) override { Log("end", c); }
    void OnPlaybackStopped(PlaybackController* c) override { Log("stopped", c); }
    void OnPlaybackActiveChanged(PlaybackController* c) override {
        // The callback does not say which way the activity went; the state is read from the
        // controller, so it must already be updated when the callback runs.
        Log(c->IsEffectivelyActive() ? "active" : "inactive", c);
    }
    void OnPlaybackFadeFinished(PlaybackController* c) override { Log("faded", c); }
    void Log(const char* what, PlaybackController* c) {
        // The mark records the finished flag at the moment of the call. No row below expects one:
        // even where the controller ends up finished, the flag must still be clear in each of
        // these callbacks.
        mLog.push_back(std::string(what) + ((c->GetFlags() & PlaybackController::kFlagFinished) ? "+" : ""));
    }
    // Registers one object in four separate lists, so a single log shows their order against each
    // other. Each list needs its own removal later.
    void Watch(PlaybackController* c) {
        c->AddCompletion(this);
        c->AddStopCallback(this);
        c->AddActiveCallback(this);
        c->AddFadeCallback(this);
    }
    std::vector<std::string> mLog;
};
using Log = std::vector<std::string>;

// The callbacks a controller's life runs, in order ("+": already finished).
TEST_F(PlaybackControllers, CallbacksRunInTheOrderOfTheEnd) {
    using PC = PlaybackController;
    const struct Case {
        const char* name;
        void (*act)(PC& c);
        Log expected;
        uint32_t finished;
    } cases[] = {
        {"fade out: faded, end reached, then ended the next frame",
         [](PC& c) {
             c.SetLength(10.0f);
             c.Play();
             c.FadeOut(1.0f, PC::kFadeLinear);
             // One pass for Play's skip and ten of 0.1 for the fade of one second.
             for (int i = 0; i < 11; ++i)
                 PC::UpdateAll(0.1f, 0.1f);
             EXPECT_EQ(c.GetFlags() & (PC::kFlagEndReached | PC::kFlagFinished), PC::kFlagEndReached);
             // The pass after the fade is the one that runs the end callbacks and sets the
             // finished flag; "faded" was already logged by the pass before it.
             PC::UpdateAll(0.1f, 0.1f);
         },
         {"active", "faded", "end", "inactive", "stopped"}, PC::kFlagFinished},
        {"paused at its end: only the end callbacks",
         [](PC& c) {
             c.SetLength(1.0f);
             c.Play();
             c.SetEndPause(true);
             // This pass is the skip, the next goes past the length of 1.0, and the third
             // completes the end. With the end pause the controller stays active, so neither
             // "inactive" nor "stopped" is logged although it counts as finished.
             PC::UpdateAll(0.1f, 0.1f);
             PC::UpdateAll(2.0f, 2.0f);
             PC::UpdateAll(0.1f, 0.1f);
         },
         {"active", "end"}, PC::kFlagFinished},
        {"kill", [](PC& c) { c.Play(), c.Kill(); }, {"active", "end", "inactive", "stopped"}, PC::kFlagFinished},
        {"stop tells only the activity", [](PC& c) { c.Play(), c.Stop(); }, {"active", "inactive"}, 0},
        {"fade out without time stops for good",
         [](PC& c) { c.Play(), c.FadeOut(0.0f, PC::kFadeLinear); },
         {"active", "inactive", "stopped"}, PC::kFlagFinished},
        {"fade in from no weight only plays",
         [](PC& c) { c.SetContribution(0.0f), c.FadeIn(1.0f, PC::kFadeLinear); }, {"active"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PC* const controller = Make();
        Recorder recorder;
        recorder.Watch(controller);
        c.act(*controller);
        EXPECT_EQ(recorder.mLog, c.expected);
        EXPECT_EQ(controller->GetFlags() & PC::kFlagFinished, c.finished);
        // The recorder is destroyed at the end of this row, but mHeld keeps the controller in the
        // list until TearDown. A registration left behind would point at a dead object.
        controller->RemoveCompletion(&recorder);
        controller->RemoveStopCallback(&recorder);
        controller->RemoveActiveCallback(&recorder);
        controller->RemoveFadeCallback(&recorder);
    }
}

// A parent passes its weight, volume and activity down; the child keeps its
// own request and takes it back when it leaves.
TEST_F(PlaybackControllers, AHierarchyPassesWeightVolumeAndActivityDown) {
    using PC = PlaybackController;
    PC* const root = Make();
    PC* const child = Make();
    // Counts the times the child's reported weight goes between zero and something above it. A
    // change from one non-zero weight to another does not count.
    struct Listener final : PlaybackMixListener {
        int crossings = 0;
        void OnReportedContributionCrossed(PlaybackController*) override { ++crossings; }
        void OnPriorityChanged(PlaybackController*) override {}
    } listener;
    child->AddMixListener(&listener);
    child->SetContribution(0.5f);
    child->SetSoundVolume(0.5f);
    // Played before the first step, so that step's empty change already sees one crossing, from 0
    // to 0.5.
    child->Play();
    // Crossings are a running total. An inactive root takes the child's reported weight to 0 but
    // leaves its effective weight, and suppression takes both to 0 but not the volume. Killing the
    // root adds two, since the report drops to 0 and comes back as the child's own 0.5.
    const struct Step {
        const char* name;
        void (*change)(PC& root, PC& child);
        bool bActive;
        float effective, reported, volume;
        int crossings;
    } steps[] = {
        {"played alone", [](PC&, PC&) {}, true, 0.5f, 0.5f, 0.5f, 1},
        {"under an inactive root", [](PC& r, PC& c) { c.SetParent(&r); }, false, 0.5f, 0.0f, 0.5f, 2},
        {"the root weighs and sounds half",
         [](PC& r, PC&) {
             // The child's own 0.5 is multiplied by the root's: 0.5 * 0.5 = 0.25, for weight and
             // volume alike. The report stays at 0 because the root is still inactive, so nothing
             // crosses.
             r.SetContribution(0.5f);
             r.SetSoundVolume(0.5f);
         },
         false, 0.25f, 0.0f, 0.25f, 2},
        {"the root plays", [](PC& r, PC&) { r.Play(); }, true, 0.25f, 0.25f, 0.25f, 3},
        {"suppressed", [](PC&, PC& c) { c.SetContributionSuppressed(true); }, true, 0.0f, 0.0f, 0.25f, 4},
        {"let through again", [](PC&, PC& c) { c.SetContributionSuppressed(false); }, true, 0.25f, 0.25f, 0.25f, 5},
        {"the root is killed: the child leaves it", [](PC& r, PC&) { r.Kill(); }, true, 0.5f, 0.5f, 0.5f, 7},
        // A weight of no number (a file's key, a computed value) weighs nothing.
        {"a weight of no number weighs nothing",
         [](PC&, PC& c) { c.SetContribution(std::numeric_limits<float>::quiet_NaN()); }, true, 0.0f, 0.0f, 0.5f, 8},
    };
    // The steps build on one another with the same two controllers, so their order matters: each
    // row's numbers assume that the rows above it have run.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change(*root, *child);
        EXPECT_EQ(child->IsEffectivelyActive(), step.bActive);
        EXPECT_FLOAT_EQ(child->GetEffectiveContribution(), step.effective);
        EXPECT_FLOAT_EQ(child->GetReportedContribution(), step.reported);
        EXPECT_FLOAT_EQ(child->GetEffectiveSoundVolume(), step.volume);
        EXPECT_EQ(listener.crossings, step.crossings);
    }
    // Kill undoes the link from both sides; the child is neither left pointing at the finished
    // root nor listed as its child.
    EXPECT_EQ(child->GetParent(), nullptr);
    EXPECT_EQ(root->GetFirstChild(), nullptr);
    child->RemoveMixListener(&listener);
}

TEST_F(PlaybackControllers, ATimeSyncedChildShowsItsParentsTime) {
    PlaybackController* const parent = Make();
    PlaybackController* const child = Make();
    parent->SetLength(4.0f);
    child->SetLength(4.0f);
    child->SetParent(parent);
    child->SyncToParent();
    parent->SetTime(1.5f);
    // The synchronised time is read through the parent, while the child's own clock stays where it
    // was. Leaving the parent therefore brings back 0 and not 1.5.
    EXPECT_FLOAT_EQ(child->GetSynchronisedTime(), 1.5f);
    EXPECT_FLOAT_EQ(child->GetTime(), 0.0f);
    child->SetParent(nullptr);
    EXPECT_FLOAT_EQ(child->GetSynchronisedTime(), 0.0f) << "its own clock again";
}

// A held child never steps on its own: synced to its parent, the parent's
// time is its time too (within its length), what a text it reveals, a sound
// it plays or a subtitle's remaining time read.
TEST_F(PlaybackControllers, AHeldSyncedChildTakesItsParentsTimeAsItsOwn) {
    const struct {
        const char* what;
        bool bHeld;
        float length;
        float parentTime;
        float ownTime;
    } cases[] = {
        {"held", true, 4.0f, 1.5f, 1.5f},
        {"held, shorter than the parent's time", true, 1.0f, 1.5f, 1.0f},
        {"stepping on its own", false, 4.0f, 1.5f, 0.0f},
        {"held without a length", true, 0.0f, 1.5f, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PlaybackController* const parent = Make();
        PlaybackController* const child = Make();
        parent->SetLength(4.0f);
        child->SetLength(c.length);
        // Set before the sync and before the parent's time changes, because being held decides
        // whether that change also reaches the child's own clock.
        if (c.bHeld)
            child->AddFlags(PlaybackController::kFlagHeld);
        child->SetParent(parent);
        child->SyncToParent();
        parent->SetTime(c.parentTime);
        EXPECT_FLOAT_EQ(child->GetSynchronisedTime(), c.parentTime);
        // A held child takes the smaller of the parent's time and its own length: 1.5 within 4
        // stays 1.5, within 1 becomes 1, and without a length becomes 0. The synchronised time is
        // not cut.
        EXPECT_FLOAT_EQ(child->GetTime(), c.ownTime);
        // Setting a time on a controller without a length would make that time its length.
        // Following the parent must not do so, and the last row expects the length to stay 0.
        EXPECT_FLOAT_EQ(child->GetLength(), c.length);
        child->SetParent(nullptr);
    }
}

// A script letting go of a controller stops what would play on forever.
TEST_F(PlaybackControllers, AReleasedScriptControllerStopsUnlessItDrifts) {
    using PC = PlaybackController;
    // A looping or paused controller has no end of its own, so the release must finish it. One
    // that plays once or fades out ends by itself, one that never played has nothing to stop, even
    // if it is set to loop, and the drift flag exempts a controller that would otherwise be
    // stopped.
    const struct Case {
        const char* name;
        void (*setup)(PC& c);
        bool bStopped;
    } cases[] = {
        {"looping", [](PC& c) { c.SetLooping(true), c.Play(); }, true},
        {"paused", [](PC& c) { c.Pause(); }, true},
        {"drifting", [](PC& c) { c.SetLooping(true), c.Play(), c.AddFlags(PC::kFlagDrift); }, false},
        {"fading out", [](PC& c) { c.SetLength(1.0f), c.Play(), c.FadeOut(1.0f, PC::kFadeLinear); }, false},
        {"never played", [](PC&) {}, false},
        {"playing once", [](PC& c) { c.SetLength(1.0f), c.Play(); }, false},
        {"looping, never played", [](PC& c) { c.SetLooping(true); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PC* const controller = Make();
        c.setup(*controller);
        // The lock sets the flag that marks a script's hold, and the release clears it whether or
        // not the controller is stopped; both halves are checked so that a row cannot pass without
        // the hold having existed.
        controller->OnScriptLock();
        EXPECT_NE(controller->GetFlags() & PC::kFlagHasScriptObject, 0u);
        controller->OnScriptRelease();
        EXPECT_EQ(controller->GetFlags() & PC::kFlagHasScriptObject, 0u);
        EXPECT_EQ((controller->GetFlags() & PC::kFlagFinished) != 0, c.bStopped);
        if (c.bStopped)
            EXPECT_FALSE(controller->IsEffectivelyActive());
    }
}

// A stopped callback that frees the next controller of the list, and asks
// for a pass from inside the pass: the running pass scans again.
TEST_F(PlaybackControllers, ANestedPassOnlyAsksForAnotherScan) {
    struct Dropper final : PlaybackStopCallback {
        void OnPlaybackStopped(PlaybackController*) override {
            mpNext = nullptr;
            // Called while UpdateAll is still walking the list. Freeing the next controller at
            // once could pull it out from under that walk, so the call just leaves word and the
            // running pass does the freeing.
            PlaybackController::DestroyUnreferenced();
        }
        Ptr<PlaybackController> mpNext;
    } dropper;
    Ptr<PlaybackController> first = PlaybackController::Create();
    dropper.mpNext = PlaybackController::Create();
    first->SetLength(1.0f);
    first->Play();
    first->AddStopCallback(&dropper);
    // This pass is the skip and the next one goes past the end. Neither runs the stopped callback,
    // so both controllers are still counted afterwards.
    PlaybackController::UpdateAll(0.1f, 0.1f);
    PlaybackController::UpdateAll(2.0f, 2.0f);
    EXPECT_EQ(PlaybackController::GetCount(), 2u);
    // The first controller ends here, its callback drops the second, and the count must already be
    // down when the call returns, not one pass later.
    PlaybackController::UpdateAll(0.1f, 0.1f);
    EXPECT_EQ(PlaybackController::GetCount(), 1u) << "freed by the running pass";
    // Dropping the Ptr does not destroy the controller at once, so it would outlive the dropper on
    // this stack frame with the callback still registered.
    first->RemoveStopCallback(&dropper);
}

TEST_F(PlaybackControllers, FindGivesTheYoungestOfAName) {
    PlaybackController* const older = Make();
    PlaybackController* const younger = Make();
    older->SetName(Symbol("walk"));
    younger->SetName(Symbol("walk"));
    // Names need not be unique. The later controller hides the earlier one under the same name,
    // and a name nobody has gives null.
    EXPECT_EQ(PlaybackController::FindByName(Symbol("walk")), younger);
    EXPECT_EQ(PlaybackController::FindByName(Symbol("run")), nullptr);
}

TEST_F(PlaybackControllers, CrossFadeTakesTheOutgoingWeightForTheDefaultTarget) {
    PlaybackController* const outgoing = Make();
    PlaybackController* const incoming = Make();
    for (PlaybackController* c : {outgoing, incoming}) {
        c->SetLength(10.0f);
        // Activated directly so that no skipped pass shifts the count of fade steps below.
        c->SetActive(true);
    }
    outgoing->SetContribution(0.8f);
    incoming->SetContribution(0.0f);
    // A negative target asks for the default, which is the weight the outgoing controller has now.
    // The incoming one therefore climbs from 0 to 0.8 and not to 1.
    PlaybackController::CrossFade(outgoing, incoming, 1.0f, -1.0f, 0);
    // Four steps of a quarter, and one more when rounding leaves a crumb;
    // then the pass that ends the outgoing one.
    for (int i = 0; i < 6; ++i)
        PlaybackController::UpdateAll(0.25f, 0.25f);
    EXPECT_NEAR(incoming->GetEffectiveContribution(), 0.8f, 1e-5f);
    EXPECT_FLOAT_EQ(outgoing->GetEffectiveContribution(), 0.0f);
    EXPECT_NE(outgoing->GetFlags() & PlaybackController::kFlagFinished, 0u);
}

// The scene clock scales the steps of every controller whose root plays in
// the scene; a closed scene (or none) runs at 1.
TEST_F(PlaybackControllers, TheRootsSceneScalesTheSteps) {
    struct Clock final : PlaybackSceneClock {
        float GetSceneTimeScale(const Scene* scene) const override { return scene == mpOpen ? 2.0f : 1.0f; }
        WeakPointerID* GetSceneLife(const Scene*) const override { return &mLife; }
        const Scene* mpOpen = nullptr;
        mutable WeakPointerID mLife;
    } clock;
    // Declared after the clock, so it is taken down first and the service does not point at a
    // destroyed clock.
    const ScopedService<PlaybackSceneClock> installed(clock);
    // The address serves only as an identity here: the clock compares it and reads nothing through
    // it, so no real scene is needed.
    const Scene* const open = reinterpret_cast<const Scene*>(&clock);
    clock.mpOpen = open;
    const struct Case {
        const char* name;
        const Scene* scene;
        bool bChild;
        float time;
    } cases[] = {
        {"no scene", nullptr, false, 0.25f},
        {"an open scene", open, false, 0.5f},
        {"a child of a root in the scene", open, true, 0.5f},
        {"a closed scene", reinterpret_cast<const Scene*>(this), false, 0.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlaybackController* const root = Make();
        PlaybackController* controller = root;
        if (c.bChild) {
            controller = Make();
            controller->SetParent(root);
        }
        // For the child row the scene is given to the child but has to land on its root, because
        // the root's scene is the one that sets the scale.
        controller->SetScene(c.scene);
        EXPECT_EQ(root->GetScene(), c.scene) << "kept on the root";
        root->SetLength(2.0f);
        controller->SetLength(2.0f);
        controller->SetActive(true);
        root->SetActive(true);
        // One pass, so the time is the scaled step itself: 0.25 * 2 = 0.5 in the open scene and
        // 0.25 elsewhere. Controllers of earlier rows are still held and step too, but each row
        // reads only its own.
        PlaybackController::UpdateAll(0.25f, 0.25f);
        EXPECT_FLOAT_EQ(controller->GetTime(), c.time);
    }
}

// A scene destroyed while its controllers play is gone for them, even when a
// later scene is made at its address and is open: they hold no scene and
// step at 1, where the new scene's scale is 2.
TEST_F(PlaybackControllers, ASceneMadeWhereADestroyedOneWasIsNotTheControllersScene) {
    // Being a WeakPointerID, the fake scene takes its life with it when its destructor runs. The
    // raw storage then lets a second one be built at the very same address.
    struct FakeScene : WeakPointerID {};
    alignas(FakeScene) unsigned char storage[sizeof(FakeScene)];
    // The clock answers by address, as the open-scene list does.
    struct Clock final : PlaybackSceneClock {
        float GetSceneTimeScale(const Scene* scene) const override { return scene == mpOpen ? 2.0f : 1.0f; }
        WeakPointerID* GetSceneLife(const Scene* scene) const override {
            // The address given is that of a FakeScene, whose only base is the WeakPointerID, so
            // the pointer can be read as the scene's own life. Unlike the clock of the test
            // before, each scene has one of its own.
            return const_cast<WeakPointerID*>(reinterpret_cast<const WeakPointerID*>(scene));
        }
        const Scene* mpOpen = nullptr;
    } clock;
    const ScopedService<PlaybackSceneClock> installed(clock);
    FakeScene* first = new (storage) FakeScene;
    const Scene* const address = reinterpret_cast<const Scene*>(first);
    clock.mpOpen = address;

    PlaybackController* const root = Make();
    PlaybackController* const child = Make();
    child->SetParent(root);
    // Given to the root alone; the child gets the scene and its scale through its parent.
    root->SetScene(address);
    for (PlaybackController* controller : {root, child}) {
        controller->SetLength(10.0f);
        controller->SetActive(true);
    }
    PlaybackController::UpdateAll(0.25f, 0.25f);
    EXPECT_FLOAT_EQ(root->GetTime(), 0.5f) << "the scene's scale while it lives";
    EXPECT_FLOAT_EQ(root->GetEffectiveTimeScale(), 2.0f);

    // The destructor is called by hand because the object was placed in the buffer, which itself
    // stays. The clock still names this address as open, so from here on only the ended life tells
    // the two scenes apart.
    first->~FakeScene();
    FakeScene* const second = new (storage) FakeScene;
    // The premise of the test: at another address the checks below would pass even for a
    // controller that remembers nothing but the pointer.
    ASSERT_EQ(reinterpret_cast<const Scene*>(second), address);
    EXPECT_EQ(root->GetScene(), nullptr);
    EXPECT_EQ(child->GetScene(), nullptr);
    EXPECT_FLOAT_EQ(root->GetSceneTimeScale(), 1.0f);
    EXPECT_FLOAT_EQ(root->GetEffectiveTimeScale(), 1.0f);
    PlaybackController::UpdateAll(0.25f, 0.25f);
    // 0.5 from the first pass plus an unscaled 0.25. Taking the new scene for the old one would
    // give 0.5 + 0.5 = 1.0.
    EXPECT_FLOAT_EQ(root->GetTime(), 0.75f);
    EXPECT_FLOAT_EQ(child->GetTime(), 0.75f);

    root->SetScene(address);
    EXPECT_EQ(root->GetScene(), address) << "the new scene is taken when it is given";
    PlaybackController::UpdateAll(0.25f, 0.25f);
    // The scale of 2 applies again once the scene is given anew: 0.75 + 0.5 = 1.25.
    EXPECT_FLOAT_EQ(root->GetTime(), 1.25f);
    second->~FakeScene();
}

}  // namespace

namespace {

// Controllers that got work between frames are stepped by the next pass
// even when nothing was made or let go since the last one (a frame then
// visits only the controllers with work).
TEST_F(PlaybackControllers, WorkGivenBetweenFramesIsDoneByTheNextPass) {
    using PC = PlaybackController;
    // Frames of 0.1 are counted from after the work. Play loses one to the skip, so 3 frames give
    // 0.2, while the playing flag set directly loses none and 2 frames give the same 0.2.
    const struct Case {
        const char* name;
        void (*work)(PC& c);
        int frames;
        float time;
        uint32_t mask, flags;
    } cases[] = {
        {"played after quiet frames skips one pass, then steps", [](PC& c) { c.Play(); }, 3, 0.2f,
         PC::kFlagSkipNextStep, 0},
        {"active request through the flag word", [](PC& c) { c.AddFlags(PC::kFlagPlaying); }, 2, 0.2f, 0, 0},
        {"a fade out run by hand ends at the next pass",
         [](PC& c) {
             c.FadeOut(1.0f, PC::kFadeLinear);
             // Completes the whole fade outside a pass. The end it leaves pending has to be picked
             // up by the very next pass, which finishes the controller with the clock still at 0.
             c.UpdateFade(0.0f, 1.0f);
         },
         1, 0.0f, PC::kFlagFinished | PC::kFlagEndReached, PC::kFlagFinished},
        {"stopped, then played again", [](PC& c) {
             c.Play();
             PC::UpdateAll(0.1f, 0.1f);
             PC::UpdateAll(0.1f, 0.1f);
             // The time is 0.1 here, after one skipped pass and one step. Stopping keeps it, the
             // pass in between adds nothing, and playing again skips once more, so three frames
             // give 0.1 + 0.2 = 0.3.
             c.Stop();
             PC::UpdateAll(0.1f, 0.1f);
             c.Play();
         },
         3, 0.3f, PC::kFlagSkipNextStep, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PC* const controller = Make();
        controller->SetLength(10.0f);
        // Quiet frames: the one after the controller was made, and one more.
        PC::UpdateAll(0.1f, 0.1f);
        // After this pass the controller has been seen and found idle, so the work given next is
        // the only thing that can bring the following passes to it.
        PC::UpdateAll(0.1f, 0.1f);
        c.work(*controller);
        for (int i = 0; i < c.frames; ++i)
            PC::UpdateAll(0.1f, 0.1f);
        EXPECT_NEAR(controller->GetTime(), c.time, 1e-5f);
        EXPECT_EQ(controller->GetFlags() & c.mask, c.flags);
        // Emptied per row so that the next one starts its quiet frames with an empty list, not
        // with controllers that are still playing.
        mHeld.clear();
        PC::DestroyUnreferenced();
    }
}

// The pass steps controllers in order of creation, however they came to
// have work: a child synced to its parent and made before it steps from the
// parent's time of the frame before.
TEST_F(PlaybackControllers, ThePassKeepsTheOrderOfCreation) {
    using PC = PlaybackController;
    // The same scene is built both ways round, so that the position in the list is the only
    // difference between the two runs.
    for (const bool bChildFirst : {true, false}) {
        SCOPED_TRACE(bChildFirst ? "child made first" : "parent made first");
        PC* const first = Make();
        PC* const second = Make();
        PC* const child = bChildFirst ? first : second;
        PC* const parent = bChildFirst ? second : first;
        parent->SetLength(10.0f);
        child->SetLength(10.0f);
        child->SetParent(parent);
        child->SyncToParent();
        // Its own wish to play: playing a child its root keeps active sets none.
        child->SetActive(true);
        PC::UpdateAll(0.1f, 0.1f);
        // Played in the other order than made.
        second->Play();
        first->Play();
        PC::UpdateAll(0.1f, 0.1f);   // the skip
        PC::UpdateAll(0.1f, 0.1f);
        EXPECT_NEAR(parent->GetTime(), 0.1f, 1e-6f);
        // The child steps from the time its parent has at that moment. Made first, it sees the
        // parent at 0 and reaches 0.1; made second, it sees the parent already at 0.1 and reaches
        // 0.2.
        EXPECT_NEAR(child->GetTime(), bChildFirst ? 0.1f : 0.2f, 1e-6f);
        child->SetParent(nullptr);
        mHeld.clear();
        PC::DestroyUnreferenced();
    }
}

// A controller that loses its last reference during a quiet stretch is
// freed by the next pass with time, whether or not it had work.
TEST_F(PlaybackControllers, TheLastReferenceGoingIsNoticedByTheNextPass) {
    Ptr<PlaybackController> playing = PlaybackController::Create();
    Ptr<PlaybackController> idle = PlaybackController::Create();
    Ptr<PlaybackController> kept = PlaybackController::Create();
    playing->SetLength(5.0f);
    playing->Play();
    PlaybackController::UpdateAll(0.1f, 0.1f);
    // Two passes with nothing made or let go settle the list, so that the drop below is the only
    // news for the next pass.
    PlaybackController::UpdateAll(0.1f, 0.1f);
    EXPECT_EQ(PlaybackController::GetCount(), 3u);
    // This controller was never played, so a pass that visits just the controllers with work would
    // not come across it. The lost reference itself has to prompt the scan.
    idle = nullptr;
    PlaybackController::UpdateAll(0.1f, 0.1f);
    EXPECT_EQ(PlaybackController::GetCount(), 2u);
    playing = nullptr;
    PlaybackController::UpdateAll(0.1f, 0.1f);
    EXPECT_EQ(PlaybackController::GetCount(), 1u);
}

// A stopped callback drops the last reference to a playing controller later
// in the pass: that one still steps in this frame, is freed by the same
// pass, and the controller after it steps too.
TEST_F(PlaybackControllers, AControllerLetGoInThePassStillStepsThenGoes) {
    struct Dropper final : PlaybackStopCallback {
        // Only drops the reference, without asking for a destroy pass, so the running pass has to
        // notice the loss by itself.
        void OnPlaybackStopped(PlaybackController*) override { mpHeld = nullptr; }
        Ptr<PlaybackController> mpHeld;
    } dropper;
    Ptr<PlaybackController> first = PlaybackController::Create();
    dropper.mpHeld = PlaybackController::Create();
    Ptr<PlaybackController> third = PlaybackController::Create();
    first->SetLength(1.0f);
    // Long enough that neither this controller nor the third reaches its end in the 1.2 they play.
    dropper.mpHeld->SetLength(10.0f);
    third->SetLength(10.0f);
    for (PlaybackController* const c : {first.Get(), dropper.mpHeld.Get(), third.Get()})
        c->Play();
    first->AddStopCallback(&dropper);
    PlaybackController::UpdateAll(0.1f, 0.1f);   // the skip
    PlaybackController::UpdateAll(0.5f, 0.5f);
    // 0.5 + 0.6 = 1.1 goes past the length of 1.0. The stopped callback does not run yet, so the
    // count is still 3 afterwards.
    PlaybackController::UpdateAll(0.6f, 0.6f);   // the first reaches its end
    EXPECT_EQ(PlaybackController::GetCount(), 3u);
    PlaybackController::UpdateAll(0.1f, 0.1f);   // and ends here
    EXPECT_EQ(dropper.mpHeld.Get(), nullptr);
    EXPECT_EQ(PlaybackController::GetCount(), 2u);
    // 0.5 + 0.6 + 0.1 = 1.2, without the skipped first pass. A missing 0.1 would mean that the
    // walk lost its place when the controller before this one was let go.
    EXPECT_NEAR(third->GetTime(), 1.2f, 1e-5f);
    EXPECT_TRUE(first->GetFlags() & PlaybackController::kFlagFinished);
    first->RemoveStopCallback(&dropper);
}

// The stored members in their order, the object name, and controllers made
// through the description.
TEST_F(PlaybackControllers, TheDescriptionListsTheStoredMembers) {
    MetaClassDescription* const description = GetMetaClassDescription<PlaybackController>();
    // The order is part of what is checked, together with each member's type; swapping two fields
    // of the same type fails on the name.
    const struct {
        const char* name;
        MetaClassDescription* type;
    } expected[] = {
        {"mName", GetMetaClassDescription<Symbol>()},     {"mLength", GetMetaClassDescription<float>()},
        {"mTime", GetMetaClassDescription<float>()},      {"mTimeScale", GetMetaClassDescription<float>()},
        {"mContribution", GetMetaClassDescription<float>()}, {"mSoundVolume", GetMetaClassDescription<float>()},
        {"mAdditiveMix", GetMetaClassDescription<float>()}, {"mFlags", GetMetaClassDescription<Flags>()},
        {"mLoops", GetMetaClassDescription<int32_t>()},  {"mPriority", GetMetaClassDescription<int32_t>()},
    };
    PlaybackController* const controller = Make();
    controller->SetName(Symbol("walk"));
    controller->SetLength(4.0f);
    // The length has to be set first: without one, the time would become the length. 1.5 lies
    // within 4, so it is stored unchanged and can be compared below.
    controller->SetTime(1.5f);
    controller->SetPriority(-7);
    controller->SetLooping(true);
    size_t i = 0;
    for (MetaMemberDescription* member = description->mpFirstMember; member; member = member->mpNextMember, ++i) {
        // Fatal, because one member too many would read past the end of the expected table. One
        // too few is caught by the count after the loop.
        ASSERT_LT(i, std::size(expected));
        EXPECT_STREQ(member->mpName, expected[i].name);
        EXPECT_EQ(member->mpMemberDesc, expected[i].type) << member->mpName;
        EXPECT_EQ(member->mFlags, 0u) << member->mpName;
    }
    EXPECT_EQ(i, std::size(expected));
    // The members read the controller's own fields.
    const auto field = [&](const char* name) -> const char* {
        // Finds the field by its described name and adds the offset to the controller's address,
        // so a wrong offset shows up as a wrong value below. An unknown name gives null, which the
        // callers do not check, so they must use names from the table.
        for (MetaMemberDescription* member = description->mpFirstMember; member; member = member->mpNextMember)
            if (std::string(member->mpName) == name)
                return reinterpret_cast<const char*>(controller) + member->mOffset;
        return nullptr;
    };
    EXPECT_EQ(*reinterpret_cast<const Symbol*>(field("mName")), Symbol("walk"));
    EXPECT_FLOAT_EQ(*reinterpret_cast<const float*>(field("mLength")), 4.0f);
    EXPECT_FLOAT_EQ(*reinterpret_cast<const float*>(field("mTime")), 1.5f);
    EXPECT_EQ(reinterpret_cast<const Flags*>(field("mFlags"))->mFlags, controller->GetFlags());
    EXPECT_EQ(*reinterpret_cast<const int32_t*>(field("mPriority")), -7);

    String name;
    // The answer is a fixed name for the type and not the controller's own, which was set to
    // "walk" above.
    EXPECT_EQ(PerformMetaOperation(controller, description, nullptr, eMetaOpGetObjectName, nullptr, &name),
              eMetaOp_Succeed);
    EXPECT_EQ(name, String("Controller"));

    const uint32_t before = PlaybackController::GetCount();
    // Comes back as a bare pointer with no reference on it. Listing it right away is what lets the
    // destroy call below find it, and the controller from Make stays because mHeld still holds it.
    void* const made = description->New();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(PlaybackController::GetCount(), before + 1) << "listed like any other";
    PlaybackController::DestroyUnreferenced();
    EXPECT_EQ(PlaybackController::GetCount(), before) << "freed by the pass, unreferenced";
}

}  // namespace
