#include "GameEngine/playback/PlaybackController.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Counts its deletions; the controller deletes it through its description.
struct ControllerDatum {
    static inline int sDeleted = 0;
    ~ControllerDatum() { ++sDeleted; }
};

}  // namespace

ENGINE_STRUCT_TYPE_NAME(ControllerDatum);

namespace {

// Every test starts and ends with no controller alive.
class PlaybackControllers : public testing::Test {
protected:
    void SetUp() override {
        PlaybackController::DestroyUnreferenced();
        ASSERT_EQ(PlaybackController::GetCount(), 0u);
    }
    void TearDown() override {
        mHeld.clear();
        PlaybackController::DestroyUnreferenced();
        EXPECT_EQ(PlaybackController::GetCount(), 0u);
    }

    PlaybackController* Make() {
        mHeld.push_back(PlaybackController::Create());
        return mHeld.back();
    }

    std::vector<Ptr<PlaybackController>> mHeld;
};

TEST_F(PlaybackControllers, UpdateAdvancesPlayingControllersByScaledTime) {
    constexpr uint32_t kFinished = PlaybackController::kFlagFinished;
    const struct Case {
        const char* name;
        bool bPlay;
        float scale, length, start;
        bool bLooping;
        float expected;
        bool bPlayingAfter;
        uint32_t finished;
    } cases[] = {
        {"stopped does not move", false, 1.0f, 0.0f, 0.0f, false, 0.0f, false, 0},
        {"no end", true, 1.0f, 0.0f, 1.0f, false, 1.25f, true, 0},
        {"time scale", true, 2.0f, 0.0f, 0.0f, false, 0.5f, true, 0},
        {"inside the length", true, 1.0f, 1.0f, 0.5f, false, 0.75f, true, 0},
        {"reaches the end: clamps and finishes", true, 1.0f, 1.0f, 0.875f, false, 1.0f, false, kFinished},
        {"looping wraps and keeps playing", true, 1.0f, 1.0f, 0.875f, true, 0.125f, true, 0},
    };
    std::vector<PlaybackController*> controllers;
    for (const Case& c : cases) {
        PlaybackController* const controller = Make();
        controller->SetLength(c.length);
        controller->SetLooping(c.bLooping);
        controller->SetTime(c.start);
        controller->SetTimeScale(c.scale);
        if (c.bPlay)
            controller->Play();
        controllers.push_back(controller);
    }
    PlaybackController::UpdateAll(0.25f, 0.5f);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_FLOAT_EQ(controllers[i]->GetTime(), cases[i].expected);
        EXPECT_EQ(controllers[i]->IsPlaying(), cases[i].bPlayingAfter);
        EXPECT_EQ(controllers[i]->GetFlags() & kFinished, cases[i].finished);
    }
}

TEST_F(PlaybackControllers, StopAllStopsAndFinishesEveryControllerWithoutMovingIt) {
    PlaybackController* const playing = Make();
    playing->SetTime(0.5f);
    playing->Play();
    PlaybackController* const paused = Make();
    paused->Play();
    paused->Pause();

    PlaybackController::StopAll();
    for (PlaybackController* controller : {playing, paused}) {
        EXPECT_FALSE(controller->IsPlaying());
        EXPECT_NE(controller->GetFlags() & PlaybackController::kFlagStopped, 0u);
        EXPECT_NE(controller->GetFlags() & PlaybackController::kFlagFinished, 0u);
    }
    EXPECT_FLOAT_EQ(playing->GetTime(), 0.5f);
    PlaybackController::UpdateAll(1.0f, 1.0f);
    EXPECT_FLOAT_EQ(playing->GetTime(), 0.5f) << "a stopped controller stays where it stopped";
}

TEST_F(PlaybackControllers, DestroyUnreferencedTakesChainsWhoseLastHolderGoes) {
    // A parent referenced only by its child, listed before the child: one
    // call must destroy both once the child's last Ptr is gone.
    Ptr<PlaybackController> parent = PlaybackController::Create();
    Ptr<PlaybackController> child = PlaybackController::Create();
    child->SetParent(parent);
    Ptr<PlaybackController> kept = PlaybackController::Create();
    parent = nullptr;

    PlaybackController::DestroyUnreferenced();
    EXPECT_EQ(PlaybackController::GetCount(), 3u) << "the child still holds its parent";

    child = nullptr;
    EXPECT_EQ(PlaybackController::GetCount(), 3u) << "dropping the last Ptr destroys nothing by itself";
    PlaybackController::DestroyUnreferenced();
    EXPECT_EQ(PlaybackController::GetCount(), 1u);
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
    EXPECT_EQ(root->GetFlags() & PlaybackController::kFlagResumeMark, 1u << 20);
    EXPECT_EQ(alone->GetFlags() & PlaybackController::kFlagResumeMark, 1u << 20);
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
    PlaybackController* const all[] = {root, middle, leaf, alone};

    const struct {
        PlaybackController* from;
        PlaybackController* expected;
    } cases[] = {{leaf, root}, {middle, root}, {root, root}, {alone, alone}};
    for (const auto& c : cases) {
        std::vector<int32_t> before;
        for (PlaybackController* p : all)
            before.push_back(p->GetRefCount());
        {
            const Ptr<PlaybackController> result = c.from->GetRootController();
            ASSERT_EQ(result.Get(), c.expected);
            for (size_t i = 0; i < std::size(all); ++i)
                EXPECT_EQ(all[i]->GetRefCount(), before[i] + (all[i] == c.expected ? 1 : 0)) << i;
        }
        for (size_t i = 0; i < std::size(all); ++i)
            EXPECT_EQ(all[i]->GetRefCount(), before[i]) << "released, " << i;
    }
}

// Records each finish it is told of; may remove itself when told.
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

TEST_F(PlaybackControllers, CompletionsAreToldWhenTheControllerFinishes) {
    PlaybackController* const controller = Make();
    controller->SetLength(1.0f);
    Waiter staying;
    Waiter leaving;
    Waiter removed;
    leaving.mbRemoveWhenTold = true;
    controller->AddCompletion(&staying);
    controller->AddCompletion(&staying);   // registered once
    controller->AddCompletion(&leaving);
    controller->AddCompletion(&removed);
    controller->RemoveCompletion(&removed);
    controller->Play();
    PlaybackController::UpdateAll(0.5f, 0.5f);
    EXPECT_TRUE(staying.mFinished.empty()) << "not finished yet";
    PlaybackController::UpdateAll(0.75f, 0.75f);
    EXPECT_EQ(staying.mFinished, std::vector<PlaybackController*>{controller});
    EXPECT_EQ(leaving.mFinished, std::vector<PlaybackController*>{controller});
    EXPECT_TRUE(removed.mFinished.empty());

    controller->SetTime(0.0f);
    controller->Play();
    PlaybackController::UpdateAll(2.0f, 2.0f);
    EXPECT_EQ(staying.mFinished.size(), 2u) << "told again on the next finish";
    EXPECT_EQ(leaving.mFinished.size(), 1u) << "removed itself when told";

    // A looping controller never finishes.
    controller->SetLooping(true);
    controller->Play();
    PlaybackController::UpdateAll(5.0f, 5.0f);
    EXPECT_EQ(staying.mFinished.size(), 2u);
}

// Records each stop it is told of; may remove itself when told.
class StopWatcher final : public PlaybackStopCallback {
public:
    void OnPlaybackStopped(PlaybackController* controller) override {
        mStopped.push_back(controller);
        if (mbRemoveWhenTold)
            controller->RemoveStopCallback(this);
    }
    std::vector<PlaybackController*> mStopped;
    bool mbRemoveWhenTold = false;
};

TEST_F(PlaybackControllers, StopCallbacksAreToldOfEveryStopAndKill) {
    PlaybackController* const controller = Make();
    StopWatcher staying;
    StopWatcher leaving;
    leaving.mbRemoveWhenTold = true;
    controller->AddStopCallback(&staying);
    controller->AddStopCallback(&staying);   // registered once
    controller->AddStopCallback(&leaving);
    controller->Play();
    PlaybackController::UpdateAll(0.5f, 0.5f);
    EXPECT_TRUE(staying.mStopped.empty()) << "playing is no stop";
    controller->Stop();
    EXPECT_EQ(staying.mStopped, std::vector<PlaybackController*>{controller});
    EXPECT_EQ(leaving.mStopped, std::vector<PlaybackController*>{controller});
    controller->Kill();
    EXPECT_EQ(staying.mStopped.size(), 2u) << "a kill stops";
    EXPECT_EQ(leaving.mStopped.size(), 1u) << "removed itself when told";
    controller->RemoveStopCallback(&staying);
    controller->Stop();
    EXPECT_EQ(staying.mStopped.size(), 2u);
}

TEST_F(PlaybackControllers, KillTellsTheWaitingOnceUnlessAlreadyFinished) {
    // Killed while playing, while stopped, and after it finished by itself.
    struct Case {
        const char* name;
        bool bPlay;
        float advance;
        size_t toldByKill;
    };
    const Case cases[] = {{"playing", true, 0.5f, 1}, {"stopped", false, 0.0f, 1}, {"finished", true, 2.0f, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlaybackController* const controller = Make();
        controller->SetLength(1.0f);
        Waiter waiter;
        controller->AddCompletion(&waiter);
        if (c.bPlay)
            controller->Play();
        PlaybackController::UpdateAll(c.advance, c.advance);
        const size_t before = waiter.mFinished.size();
        controller->Kill();
        controller->Kill();
        EXPECT_EQ(waiter.mFinished.size() - before, c.toldByKill);
        EXPECT_TRUE(controller->IsKilled());
        controller->RemoveCompletion(&waiter);
    }
}

// The values playing under a controller keep their per-controller data in
// it; the data goes with the controller.
TEST_F(PlaybackControllers, ObjectDataGoesWithTheController) {
    ControllerDatum::sDeleted = 0;
    PlaybackController* const controller = Make();
    const Symbol key("context");
    ControllerDatum* const datum = controller->GetObjData().GetOrCreateObjData<ControllerDatum>(key);
    ASSERT_NE(datum, nullptr);
    EXPECT_EQ(controller->GetObjData().GetObjData<ControllerDatum>(key), datum);
    EXPECT_EQ(controller->GetObjData().GetObjData<ControllerDatum>(), nullptr);
    mHeld.clear();
    PlaybackController::DestroyUnreferenced();
    EXPECT_EQ(ControllerDatum::sDeleted, 1);
}

TEST_F(PlaybackControllers, MirroredAndNoPoseAreFlagsOfTheirOwn) {
    PlaybackController* const controller = Make();
    controller->Play();
    controller->SetMirrored(true);
    controller->SetNoPose(true);
    EXPECT_EQ(controller->GetFlags() & (PlaybackController::kFlagMirrored | PlaybackController::kFlagNoPose),
              0x8000001u);
    EXPECT_TRUE(controller->IsPlaying());
    controller->SetMirrored(false);
    EXPECT_FALSE(controller->IsMirrored());
    EXPECT_TRUE(controller->IsNoPose());
    controller->Pause();
    EXPECT_TRUE(controller->IsNoPose()) << "pausing keeps the owners' flags";
}

// Each step changes one controller of a parent and child pair; the child's
// reported contribution is its own times its parent's while both are
// started and not stopped, and its mix listener hears each crossing of the
// threshold.
TEST_F(PlaybackControllers, ReportedContributionFollowsTheChainAndCrossingsAreHeard) {
    struct Listener final : PlaybackMixListener {
        int crossings = 0;
        int priorities = 0;
        void OnReportedContributionCrossed(PlaybackController*) override { ++crossings; }
        void OnPriorityChanged(PlaybackController*) override { ++priorities; }
    } listener;
    PlaybackController* const parent = Make();
    PlaybackController* const child = Make();
    child->SetParent(parent);
    child->AddMixListener(&listener);
    EXPECT_FALSE(child->IsEffectivelyActive());
    EXPECT_EQ(child->GetReportedContribution(), 0.0f);
    EXPECT_EQ(child->GetAdditiveMix(), 1.0f);

    struct Step {
        const char* name;
        void (*change)(PlaybackController& parent, PlaybackController& child);
        bool bActive;
        float reported;
        int crossings;
    } const steps[] = {
        {"child played under a stopped parent", [](auto&, auto& c) { c.Play(); }, false, 0.0f, 0},
        {"parent played, seen at the update",
         [](auto& p, auto&) {
             p.Play();
             PlaybackController::UpdateAll(0.0f, 0.0f);
         },
         true, 1.0f, 1},
        {"child at half", [](auto&, auto& c) { c.SetContribution(0.5f); }, true, 0.5f, 1},
        {"parent at half",
         [](auto& p, auto&) {
             p.SetContribution(0.5f);
             PlaybackController::UpdateAll(0.0f, 0.0f);
         },
         true, 0.25f, 1},
        {"child paused still contributes", [](auto&, auto& c) { c.Pause(); }, true, 0.25f, 1},
        {"child at nothing", [](auto&, auto& c) { c.SetContribution(0.0f); }, true, 0.0f, 2},
        {"child back", [](auto&, auto& c) { c.SetContribution(1.0f); }, true, 0.5f, 3},
        {"child stopped", [](auto&, auto& c) { c.Stop(); }, false, 0.0f, 4},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change(*parent, *child);
        EXPECT_EQ(child->IsEffectivelyActive(), step.bActive);
        EXPECT_FLOAT_EQ(child->GetReportedContribution(), step.reported);
        EXPECT_EQ(listener.crossings, step.crossings);
    }
    EXPECT_FALSE(child->IsPaused()) << "stopping ends the pause";

    child->SetPriority(3);
    child->SetPriority(3);
    EXPECT_EQ(listener.priorities, 1) << "only a change is heard";
    child->RemoveMixListener(&listener);
    child->SetPriority(4);
    EXPECT_EQ(listener.priorities, 1);
}

TEST_F(PlaybackControllers, TimePercentIsAFractionOfTheLength) {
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
        controller->SetTime(3.0f);
        controller->SetTimePercent(c.fraction);
        EXPECT_FLOAT_EQ(controller->GetTime(), c.expected);
    }
}

// Records the controllers whose activity flipped, and whether each was then active.
struct ActiveWatcher final : PlaybackActiveCallback {
    void OnPlaybackActiveChanged(PlaybackController* controller) override {
        mChanges.emplace_back(controller, controller->IsEffectivelyActive());
        if (mbRemoveWhenTold)
            controller->RemoveActiveCallback(this);
    }
    std::vector<std::pair<PlaybackController*, bool>> mChanges;
    bool mbRemoveWhenTold = false;
};
using ActiveChanges = std::vector<std::pair<PlaybackController*, bool>>;

TEST_F(PlaybackControllers, ActiveCallbacksHearOnlyFlipsOfTheActiveFlag) {
    PlaybackController* const controller = Make();
    ActiveWatcher staying;
    ActiveWatcher leaving;
    leaving.mbRemoveWhenTold = true;
    controller->AddActiveCallback(&staying);
    controller->AddActiveCallback(&staying);   // registered once
    controller->AddActiveCallback(&leaving);
    controller->Stop();
    EXPECT_TRUE(staying.mChanges.empty()) << "stopped already";
    controller->Play();
    controller->Play();
    controller->Pause();
    controller->SetContribution(0.0f);
    EXPECT_EQ(staying.mChanges, (ActiveChanges{{controller, true}})) << "pause and weight keep it active";
    controller->Kill();
    EXPECT_EQ(staying.mChanges, (ActiveChanges{{controller, true}, {controller, false}}));
    EXPECT_EQ(leaving.mChanges, (ActiveChanges{{controller, true}})) << "removed itself when told";
    controller->RemoveActiveCallback(&staying);
    controller->Play();
    EXPECT_EQ(staying.mChanges.size(), 2u);
}

TEST_F(PlaybackControllers, AFollowingChildStopsWithItsParentAndTakesItsActivity) {
    PlaybackController* const parent = Make();
    PlaybackController* const child = Make();
    StopWatcher childStops;
    ActiveWatcher childActivity;
    child->SetParent(parent);
    child->FollowParent();
    child->FollowParent();   // once on the parent's lists
    child->AddStopCallback(&childStops);
    child->AddActiveCallback(&childActivity);

    parent->Play();
    EXPECT_TRUE(child->IsPlaying()) << "the child was never played itself";
    EXPECT_TRUE(child->IsEffectivelyActive());
    EXPECT_FLOAT_EQ(child->GetReportedContribution(), 1.0f);

    parent->Stop();
    EXPECT_FALSE(child->IsEffectivelyActive()) << "at once, not at the next update";
    EXPECT_FLOAT_EQ(child->GetReportedContribution(), 0.0f);
    EXPECT_EQ(childStops.mStopped, std::vector<PlaybackController*>{child});
    EXPECT_TRUE(child->GetFlags() & PlaybackController::kFlagFinished);

    // The stop handler left the parent; the activity handler stays.
    parent->Play();
    parent->Stop();
    EXPECT_EQ(childStops.mStopped.size(), 1u);
    EXPECT_EQ(childActivity.mChanges, (ActiveChanges{{child, true}, {child, false}, {child, true}, {child, false}}));

    // Given another parent, it leaves the first one's lists.
    PlaybackController* const other = Make();
    child->SetParent(other);
    parent->Play();
    EXPECT_FALSE(child->IsPlaying());
}

TEST_F(PlaybackControllers, AFollowingChildLeavesItsParentsListsWhenDestroyed) {
    PlaybackController* const parent = Make();
    {
        Ptr<PlaybackController> child = PlaybackController::Create();
        child->SetParent(parent);
        child->FollowParent();
    }
    PlaybackController::DestroyUnreferenced();
    EXPECT_EQ(PlaybackController::GetCount(), 1u);
    // ASan: a handler left behind would be told through a freed controller.
    parent->Play();
    parent->Stop();
}

}  // namespace

namespace {

// Counts what a fading controller tells; may remove itself when told.
class FadeWatcher final : public PlaybackFadeCallback,
                          public PlaybackStopCallback,
                          public PlaybackCompletion,
                          public PlaybackMixListener {
public:
    void Watch(PlaybackController& controller) {
        controller.AddFadeCallback(this);
        controller.AddFadeCallback(this);   // registered once
        controller.AddStopCallback(this);
        controller.AddCompletion(this);
        controller.AddMixListener(this);
    }
    void Leave(PlaybackController& controller) {
        controller.RemoveFadeCallback(this);
        controller.RemoveStopCallback(this);
        controller.RemoveCompletion(this);
        controller.RemoveMixListener(this);
    }
    void OnPlaybackFadeFinished(PlaybackController* controller) override {
        ++mFades;
        mStoppedWhenFaded = (controller->GetFlags() & PlaybackController::kFlagStopped) != 0;
        if (mbRemoveWhenTold)
            controller->RemoveFadeCallback(this);
    }
    void OnPlaybackStopped(PlaybackController*) override { ++mStops; }
    void OnPlaybackFinished(PlaybackController*) override { ++mCompletions; }
    void OnReportedContributionCrossed(PlaybackController*) override { ++mCrossings; }
    void OnPriorityChanged(PlaybackController*) override {}

    int mFades = 0, mStops = 0, mCompletions = 0, mCrossings = 0;
    bool mStoppedWhenFaded = false;
    bool mbRemoveWhenTold = false;
};

}  // namespace

// Fades in and out over both curves: the contribution after each frame,
// the reported contribution with it, and what is told at the end. A fade
// out ends the controller after telling its fade callbacks; with no time
// or no contribution it does so at once.
TEST_F(PlaybackControllers, FadesRampTheContributionAndTellTheirEnd) {
    constexpr int32_t kLinear = PlaybackController::kFadeLinear;
    constexpr int32_t kEased = PlaybackController::kFadeEased;
    struct Frame {
        float seconds;
        float contribution;
    };
    const struct Case {
        const char* name;
        float level;
        bool bPlaying;
        bool bOut;
        float seconds;
        int32_t curve;
        float atStart;
        std::vector<Frame> frames;
        bool bEnded;      // stopped and finished
        int crossings;    // of the mix threshold, all told
    } cases[] = {
        {"in, linear, from stopped", 0.8f, false, false, 1.0f, kLinear, 0.0f,
         {{0.25f, 0.2f}, {0.5f, 0.6f}, {0.5f, 0.8f}, {1.0f, 0.8f}}, false, 1},
        // 3/2 x^2 - x^3 + x/2 at x = 1/4 and 3/4.
        {"in, eased", 1.0f, true, false, 2.0f, kEased, 0.0f,
         {{0.5f, 0.203125f}, {1.0f, 0.796875f}, {0.5f, 1.0f}}, false, 2},
        {"in, no time", 0.5f, false, false, 0.0f, kLinear, 0.5f, {{0.5f, 0.5f}}, false, 1},
        {"out, linear", 0.5f, true, true, 2.0f, kLinear, 0.5f,
         {{0.5f, 0.375f}, {1.0f, 0.125f}, {0.5f, 0.0f}}, true, 1},
        {"out, eased", 1.0f, true, true, 1.0f, kEased, 1.0f, {{0.25f, 0.796875f}, {1.0f, 0.0f}}, true, 1},
        {"out, no time", 0.5f, true, true, 0.0f, kEased, 0.0f, {}, true, 1},
        {"out, negative time", 0.5f, true, true, -1.0f, kLinear, 0.0f, {}, true, 1},
        {"out, no contribution", 0.0f, true, true, 1.0f, kLinear, 0.0f, {}, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlaybackController* const controller = Make();
        controller->SetContribution(c.level);
        if (c.bPlaying)
            controller->Play();
        FadeWatcher watcher;
        watcher.Watch(*controller);
        const int crossingsBefore = watcher.mCrossings;
        if (c.bOut)
            controller->FadeOut(c.seconds, c.curve);
        else
            controller->FadeIn(c.seconds, c.curve);
        EXPECT_FLOAT_EQ(controller->GetContribution(), c.atStart);
        EXPECT_TRUE(c.bOut || controller->IsPlaying()) << "a fade in plays the controller";
        for (const Frame& frame : c.frames) {
            PlaybackController::UpdateAll(frame.seconds, frame.seconds);
            EXPECT_NEAR(controller->GetContribution(), frame.contribution, 1e-6f);
            EXPECT_NEAR(controller->GetReportedContribution(), frame.contribution, 1e-6f);
        }
        EXPECT_FALSE(controller->IsFading());
        EXPECT_EQ(watcher.mFades, 1) << "told once, at the end";
        EXPECT_FALSE(watcher.mStoppedWhenFaded) << "told before the end";
        const bool bStopped = (controller->GetFlags() & PlaybackController::kFlagStopped) != 0;
        const bool bFinished = (controller->GetFlags() & PlaybackController::kFlagFinished) != 0;
        EXPECT_EQ(bStopped, c.bEnded);
        EXPECT_EQ(bFinished, c.bEnded);
        EXPECT_EQ(watcher.mStops, c.bEnded ? 1 : 0);
        EXPECT_EQ(watcher.mCompletions, c.bEnded ? 1 : 0);
        EXPECT_EQ(watcher.mCrossings - crossingsBefore, c.crossings);
        watcher.Leave(*controller);
    }
}

// A new fade replaces the running one and keeps its full level; a stop or a kill ends a fade untold; a callback may
// remove itself when told.
TEST_F(PlaybackControllers, FadesReplaceEachOtherAndStopsEndThemUntold) {
    const struct Case {
        const char* name;
        void (*interrupt)(PlaybackController& controller);
        float contributionAfter;   // one more second
        int fades;
        bool bStopped;
    } cases[] = {
        {"fade in turned into a fade out",
         [](PlaybackController& c) { c.FadeOut(1.0f, PlaybackController::kFadeLinear); }, 0.0f, 1, true},
        {"fade in restarted", [](PlaybackController& c) { c.FadeIn(2.0f, PlaybackController::kFadeLinear); },
         0.4f, 1, false},
        {"stopped", [](PlaybackController& c) { c.Stop(); }, 0.4f, 0, true},
        {"killed", [](PlaybackController& c) { c.Kill(); }, 0.4f, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlaybackController* const controller = Make();
        controller->SetContribution(0.8f);
        FadeWatcher watcher;
        watcher.mbRemoveWhenTold = true;
        watcher.Watch(*controller);
        controller->FadeIn(2.0f, PlaybackController::kFadeLinear);
        PlaybackController::UpdateAll(1.0f, 1.0f);
        EXPECT_FLOAT_EQ(controller->GetContribution(), 0.4f);
        c.interrupt(*controller);
        PlaybackController::UpdateAll(1.0f, 1.0f);
        EXPECT_NEAR(controller->GetContribution(), c.contributionAfter, 1e-6f);
        PlaybackController::UpdateAll(1.0f, 1.0f);
        EXPECT_EQ(watcher.mFades, c.fades);
        EXPECT_EQ((controller->GetFlags() & PlaybackController::kFlagStopped) != 0, c.bStopped);
        if (!c.bStopped) {
            EXPECT_FLOAT_EQ(controller->GetContribution(), 0.8f) << "the level before the first fade";
            EXPECT_EQ(watcher.mFades, 1);
            controller->FadeOut(1.0f, PlaybackController::kFadeLinear);
            PlaybackController::UpdateAll(1.0f, 1.0f);
            EXPECT_EQ(watcher.mFades, 1) << "removed itself when told";
        }
        watcher.Leave(*controller);
    }
}
