// Play requests on a controller's timeline: channels made as the time
// enters an interval and stopped as it leaves, through the sound system's
// own channel holders.

#include "../handles/HandleTestSupport.h"

#include "GameEngine/audio/PlaybackScheduler.h"
#include "GameEngine/audio/SoundEventData.h"
#include "GameEngine/audio/SoundSystem.h"
#include "GameEngine/audio/SoundSystemImplementation.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/core/WeakPtr.h"
#include "Platform/audio/StandIn.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Implementation = SoundSystem::Implementation;

// The object has static storage because SchedulerMirrors hands out a reference to it, and
// SoundSystem::Initialize is given that function's address, not the object.
PreferenceMirrors gSchedulerMirrors;
const PreferenceMirrors& SchedulerMirrors() { return gSchedulerMirrors; }

// Scales time by mScale for any non-null scene and reports 1 for null, so a controller without a
// scene is never slowed. The scene pointer is only compared with null, which lets a test pass an
// address that is no real Scene.
struct SceneClock final : PlaybackSceneClock {
    float GetSceneTimeScale(const Scene* scene) const override { return scene ? mScale : 1.0f; }
    WeakPointerID* GetSceneLife(const Scene*) const override { return &mLife; }
    float mScale = 1.0f;
    // Mutable because GetSceneLife is const but has to return a pointer through which the ID can
    // be changed.
    mutable WeakPointerID mLife;
};

// Sets up a fresh sound system and two playing controllers, mpController beneath mpParent. The
// tests move time on mpParent, while the requests name the child as first controller and the
// parent as second. A scheduler reacts only when a test calls its Update, or when a stop reaches
// it, so each check follows an explicit step.
class PlaybackSchedulerTest : public HandleTest::HandleFixture {
protected:
    void SetUp() override {
        HandleFixture::SetUp();
        // Leftover injected results have to go before Initialize, since an injected failure there
        // leaves the system up but without sound, as the last test shows.
        AudioStandIn::ClearInjections();
        AudioStandIn::ResetMemory();
        ASSERT_TRUE(SoundSystem::Initialize(&SchedulerMirrors));
        mpSound = SoundSystem::Get();
        mpChannels = std::make_unique<SoundSystemChannels>(*mpSound);
        mpCache = std::make_unique<HandleTest::CacheForTest>();
        mpParent = PlaybackController::Create();
        mpController = PlaybackController::Create();
        mpController->SetParent(mpParent);
        // The intervals used below all end by 6, inside this length. Only the single-channel test
        // sets a time beyond it.
        mpParent->SetLength(10.0f);
        mpParent->Play();
        mpController->Play();
    }
    // The order matters: the controller references go first so that DestroyUnreferenced can
    // collect them at the end, and mpChannels goes before Shutdown because it was built over the
    // running sound system.
    void TearDown() override {
        mpController = nullptr;
        mpParent = nullptr;
        mpChannels = nullptr;
        SoundSystem::Shutdown();
        mpCache = nullptr;
        AudioStandIn::ResetMemory();
        PlaybackController::DestroyUnreferenced();
        HandleFixture::TearDown();
    }

    // Builds a request with both fixture controllers filled in. Tests that stop a controller or
    // register several requests replace mpController in the result, so that one row's stop or
    // holder does not carry over into the next.
    PlaybackChannelRequest Request(std::vector<PlaybackChannelRequest::Interval> intervals) {
        PlaybackChannelRequest request;
        request.mTarget = SoundReference(GetSoundEventDataHandle(Symbol("{beacon}")));
        request.mpController = mpController;
        request.mpSecondController = mpParent;
        request.mIntervals = std::move(intervals);
        return request;
    }
    Implementation::ChannelHolder* Holder(int32_t id) { return mpSound->GetImplementation().FindHolder(id); }
    // False means either that no stop was asked or that the holder is gone from the table. A true
    // result therefore also proves the holder still exists, while a false one alone does not.
    bool StopRequested(int32_t id) {
        Implementation::ChannelHolder* const holder = Holder(id);
        return holder && holder->GetParams().mStopFlag != 0;
    }

    // Not owned: it comes from SoundSystem::Get and has to be fetched again after a Shutdown and
    // Initialize.
    SoundSystem* mpSound = nullptr;
    std::unique_ptr<SoundSystemChannels> mpChannels;
    std::unique_ptr<HandleTest::CacheForTest> mpCache;
    Ptr<PlaybackController> mpParent;
    Ptr<PlaybackController> mpController;
};

// Intervals [0, 2) and [5, 6) asked at 1, 3 and 5.5.
TEST_F(PlaybackSchedulerTest, ChannelsFollowTheIntervals) {
    const struct {
        const char* name;
        bool stopOnLeave;
        bool stopAtEnd;
        bool firstStoppedAt3;
    } rows[] = {
        {"plays on past its interval", false, false, false},
        {"stop on leave", true, false, true},
        {"stop at the interval's end", false, true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PlaybackChannelRequest request = Request({{0.0f, 2.0f}, {5.0f, 6.0f}});
        request.mbStopAtIntervalEnd = row.stopAtEnd;
        if (row.stopOnLeave)
            mpParent->Pause();  // the root's bit 5
        // The paused row must still have an active child controller; otherwise inactivity, not
        // leaving the interval, could explain what the row sees.
        ASSERT_TRUE(mpController->IsEffectivelyActive());
        PlaybackScheduler scheduler(1, request, *mpChannels);

        mpParent->SetTime(1.0f);
        scheduler.Update();
        ASSERT_EQ(scheduler.GetChannels().size(), 1u);
        // GetChannels maps an interval's index to the id of its channel's holder, so key 0 is [0,
        // 2) and key 1 is [5, 6).
        const int32_t first = scheduler.GetChannels().at(0);
        EXPECT_NE(Holder(first), nullptr);
        scheduler.Update();
        EXPECT_EQ(scheduler.GetChannels().size(), 1u) << "one channel per interval";

        // Time 3 lies in neither interval. In the first row the channel keeps its entry and plays
        // on; in the other two it is flagged to stop and its entry is removed in the same update.
        mpParent->SetTime(3.0f);
        scheduler.Update();
        EXPECT_EQ(StopRequested(first), row.firstStoppedAt3);
        EXPECT_EQ(scheduler.GetChannels().count(0), row.firstStoppedAt3 ? 0u : 1u);

        mpParent->SetTime(5.5f);
        scheduler.Update();
        // Looks up key 1 instead of checking the size, because the first row still lists channel 0
        // here and so holds two entries.
        ASSERT_EQ(scheduler.GetChannels().count(1), 1u);
        EXPECT_NE(scheduler.GetChannels().at(1), first);
        EXPECT_FALSE(StopRequested(scheduler.GetChannels().at(1)));
        // Undoes the pause of the second row and rewinds, so the next row starts from a playing
        // parent at time 0.
        mpParent->Play();
        mpParent->SetTime(0.0f);
    }
}

// Moving back inside the interval keeps the channel; before its start
// stops it.
TEST_F(PlaybackSchedulerTest, MovingBeforeTheStartStops) {
    // The start is inclusive. With [0.5, 2) entered at 1.5, going back to 0.5 or 1 keeps the
    // channel, while 0.25 stops it. The parent is not paused and mbStopAtIntervalEnd is not set
    // here, so moving before the start is enough by itself.
    const struct {
        float back;
        bool stopped;
    } rows[] = {{0.5f, false}, {1.0f, false}, {0.25f, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.back);
        PlaybackScheduler scheduler(1, Request({{0.5f, 2.0f}}), *mpChannels);
        mpParent->SetTime(1.5f);
        scheduler.Update();
        ASSERT_EQ(scheduler.GetChannels().size(), 1u);
        const int32_t channel = scheduler.GetChannels().at(0);
        mpParent->SetTime(row.back);
        scheduler.Update();
        EXPECT_EQ(StopRequested(channel), row.stopped);
        EXPECT_EQ(scheduler.GetChannels().empty(), row.stopped);
    }
}

// Neither a single-channel request nor a frozen scene, nor a silent
// controller, makes channels the intervals would.
TEST_F(PlaybackSchedulerTest, SingleChannelFrozenSceneAndSilence) {
    // Declared before the ScopedService so that it is destroyed after it, and the installed
    // service never refers to a dead clock.
    SceneClock clock;
    const ScopedService<PlaybackSceneClock> installed(clock);
    const Scene* const scene = reinterpret_cast<const Scene*>(&clock);

    // A single channel however time moves.
    PlaybackScheduler single(1, Request({{0.0f, 1.0f}}).SingleChannelCopy(), *mpChannels);
    EXPECT_TRUE(single.GetIntervals().empty());
    // With the interval [0, 1) dropped, the times 5 and 100 neither stop the channel nor add
    // another. It sits under key 0 although there is no interval of that index.
    for (const float time : {5.0f, 0.5f, 100.0f}) {
        mpParent->SetTime(time);
        single.Update();
        EXPECT_EQ(single.GetChannels().size(), 1u) << time;
    }
    const int32_t only = single.GetChannels().at(0);
    EXPECT_FALSE(StopRequested(only));

    // A scale of 0.01 already counts as frozen and 0.02 does not, so the limit is at least 0.01
    // and below 0.02.
    const struct {
        const char* name;
        float scale;
        size_t made;
    } rows[] = {{"frozen", 0.01f, 0u}, {"nearly frozen", 0.005f, 0u}, {"slow", 0.02f, 1u}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        mpParent->SetScene(scene);
        clock.mScale = row.scale;
        PlaybackScheduler scheduler(2, Request({{1.0f, 2.0f}}), *mpChannels);
        mpParent->SetTime(1.5f);
        scheduler.Update();
        EXPECT_EQ(scheduler.GetChannels().size(), row.made);
        if (row.made == 0) {
            // Nor does it stop what it made before.
            clock.mScale = 1.0f;
            // Time is still 1.5, inside [1, 2), so normal speed is all that was lacking for the
            // channel to be made.
            scheduler.Update();
            ASSERT_EQ(scheduler.GetChannels().size(), 1u);
            const int32_t channel = scheduler.GetChannels().at(0);
            clock.mScale = row.scale;
            // Going from 1.5 to 0.5 passes back over the start at 1, which would stop the channel
            // at normal speed. Frozen again, the scheduler leaves it alone.
            mpParent->SetTime(0.5f);
            scheduler.Update();
            EXPECT_FALSE(StopRequested(channel));
        }
        clock.mScale = 1.0f;
    }
    // The parent outlives this test body, so it must let go of the scene pointer before the clock
    // behind it is destroyed.
    mpParent->SetScene(nullptr);
}

TEST_F(PlaybackSchedulerTest, ContributionAndVanishedChannels) {
    // No channel while the contribution is 0; one made before stays.
    mpParent->SetContribution(0.0f);
    // UpdateAll follows each SetContribution before the scheduler runs. The assertion further down
    // reads the effective contribution, not the value that was set.
    PlaybackController::UpdateAll(0.0f, 0.0f);
    PlaybackScheduler silent(1, Request({{0.0f, 2.0f}}), *mpChannels);
    // Time 1 is inside [0, 2), so only the zero contribution can be holding the channel back.
    mpParent->SetTime(1.0f);
    silent.Update();
    EXPECT_TRUE(silent.GetChannels().empty());

    mpParent->SetContribution(1.0f);
    PlaybackController::UpdateAll(0.0f, 0.0f);
    ASSERT_GT(mpParent->GetEffectiveContribution(), 0.0f);
    silent.Update();
    ASSERT_EQ(silent.GetChannels().size(), 1u);
    const int32_t channel = silent.GetChannels().at(0);
    mpParent->SetContribution(0.0f);
    PlaybackController::UpdateAll(0.0f, 0.0f);
    silent.Update();
    EXPECT_EQ(silent.GetChannels().size(), 1u);
    EXPECT_FALSE(StopRequested(channel));

    // A channel the table no longer holds loses its entry, unstopped.
    mpSound->GetImplementation().RemoveHolder(channel);
    // The contribution is still 0 here, so although time 1 lies inside the interval, the update
    // drops the stale entry without making a replacement.
    silent.Update();
    EXPECT_TRUE(silent.GetChannels().empty());
}

// The stop handler stops every channel once and lets go of the channel
// data; the stop with coda holds the controller and ends it with the
// request.
TEST_F(PlaybackSchedulerTest, StopHandlerAndCoda) {
    const struct {
        const char* name;
        bool coda;
    } rows[] = {{"the controller stops", false}, {"stop with coda", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row needs its own controller because the row ends with it stopped.
        const Ptr<PlaybackController> controller = PlaybackController::Create();
        controller->SetParent(mpParent);
        controller->Play();
        // The two intervals overlap at time 1, so one update makes two channels and the stop has
        // more than one to reach.
        PlaybackChannelRequest request = Request({{0.0f, 2.0f}, {0.5f, 3.0f}});
        request.mpController = controller;
        // Held by pointer so that the test can destroy the scheduler first and look at the
        // controller afterwards.
        auto scheduler = std::make_unique<PlaybackScheduler>(1, request, *mpChannels);
        // Has to come before the controller stops, as this is what lets the stop reach the
        // scheduler without another Update.
        scheduler->ListenForStop();
        mpParent->SetTime(1.0f);
        scheduler->Update();
        ASSERT_EQ(scheduler->GetChannels().size(), 2u);
        // The ids are copied out because the plain stop empties the scheduler's map, and the
        // holders are checked after that.
        std::vector<int32_t> channels;
        for (const auto& [interval, channel] : scheduler->GetChannels())
            channels.push_back(channel);

        if (row.coda)
            scheduler->StopWithCoda();
        else
            controller->StopAndFinish();
        EXPECT_FALSE(scheduler->HasChannelData());
        EXPECT_TRUE(scheduler->GetIntervals().empty());
        EXPECT_EQ(scheduler->GetChannels().empty(), !row.coda) << "the coda keeps its channels listed";
        for (const int32_t channel : channels) {
            EXPECT_TRUE(StopRequested(channel));
            EXPECT_FALSE(Holder(channel)->HasState()) << "the channel let go of its shared state";
        }
        scheduler->Update();  // nothing without channel data
        // A further stop must change nothing, in the row that already used the coda as well as in
        // the one whose controller stopped.
        scheduler->StopWithCoda();
        EXPECT_FALSE(scheduler->HasChannelData());

        // In the coda row the test itself never stops the controller, so its end has to come from
        // the scheduler.
        scheduler = nullptr;
        if (row.coda)
            EXPECT_FALSE(controller->IsPlaying()) << "the held controller ends with the request";
    }
}

// Copies share what they refer to; a single-channel copy drops the
// intervals.
TEST_F(PlaybackSchedulerTest, RequestCopiesShareControllers) {
    const PlaybackChannelRequest request = Request({{0.0f, 1.0f}, {2.0f, 3.0f}});
    const PlaybackChannelRequest copy = request;
    EXPECT_EQ(copy.mpController.Get(), mpController.Get());
    EXPECT_EQ(copy.mpSecondController.Get(), mpParent.Get());
    EXPECT_EQ(copy.mIntervals.size(), 2u);
    // The copy leaves the original untouched, so one request can serve both the direct and the
    // single-channel form.
    const PlaybackChannelRequest single = request.SingleChannelCopy();
    EXPECT_TRUE(single.mbSingleChannel);
    EXPECT_TRUE(single.mIntervals.empty());
    EXPECT_FALSE(request.mbSingleChannel);
    EXPECT_EQ(single.mpController.Get(), mpController.Get());
}

// Registered through the sound system: the direct form keeps the
// intervals, the other plays one channel at once; the controller carries a
// holder of the request's id unless the request is controller-free, and a
// target of no kind gets a channel that the next flush drops unplayed.
TEST_F(PlaybackSchedulerTest, RegisteredRequestsMakeTheirChannelsAndHolders) {
    // Time 1 decides the direct rows: it is inside [0, 2), which gives a channel, and before [5,
    // 6), which gives none. The same [5, 6) in the single-channel form still gets its channel,
    // because the interval is dropped.
    mpParent->SetTime(1.0f);
    const struct {
        const char* name;
        bool direct;
        std::vector<PlaybackChannelRequest::Interval> intervals;
        bool controllerFree;
        bool noTarget;
        bool channelMade;
    } rows[] = {
        {"direct, inside its interval", true, {{0.0f, 2.0f}}, false, false, true},
        {"direct, before its interval", true, {{5.0f, 6.0f}}, false, false, false},
        {"single channel, intervals dropped", false, {{5.0f, 6.0f}}, false, false, true},
        {"controller-free", false, {}, true, false, true},
        {"no target", false, {}, false, true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A shared controller would gather a holder from each row, and FindControllerChannel would
        // keep answering with the oldest id.
        const Ptr<PlaybackController> controller = PlaybackController::Create();
        controller->SetParent(mpParent);
        controller->Play();
        PlaybackChannelRequest request = Request(row.intervals);
        request.mpController = controller;
        request.mbControllerFree = row.controllerFree;
        if (row.noTarget)
            request.mTarget = SoundReference();
        const int32_t id = row.direct ? mpSound->PlayChannelRequestDirect(request) : mpSound->PlayChannelRequest(request);
        ASSERT_GE(id, 0);
        EXPECT_TRUE(mpSound->ChannelExists(id));
        const PlaybackScheduler* const scheduler = mpSound->FindPlayRequest(id);
        ASSERT_NE(scheduler, nullptr);
        EXPECT_EQ(scheduler->GetIntervals().size(), row.direct ? row.intervals.size() : 0u);
        // No Update has run since the request was registered, so any channel found here was made
        // by the registration call itself.
        EXPECT_EQ(scheduler->GetChannels().size(), row.channelMade ? 1u : 0u);
        for (const auto& [interval, channel] : scheduler->GetChannels()) {
            EXPECT_NE(channel, id) << "one counter for requests and channels";
            EXPECT_NE(Holder(channel), nullptr);
            EXPECT_TRUE(mpSound->ChannelExists(channel));
        }
        EXPECT_EQ(SoundSystem::FindControllerChannel(controller.Get()), row.controllerFree ? -1 : id);
        // The controller is still playing, so the request outlives this update and the scheduler
        // pointer stays usable below. Only the channel without a target loses its holder.
        mpSound->Update();
        for (const auto& [interval, channel] : scheduler->GetChannels())
            EXPECT_EQ(Holder(channel) != nullptr, !row.noTarget) << "a channel with nothing to play goes";
        controller->StopAndFinish();
    }
    EXPECT_FALSE(mpSound->ChannelExists(-5));
}

// A controller given to a second request gains a second holder; the
// earliest one answers. Once its controller has stopped and its channels
// are gone, the frame's pass drops a request.
TEST_F(PlaybackSchedulerTest, ASecondRequestOnAControllerKeepsTheOlderIdFound) {
    // Both a controller without a holder and a null controller answer -1, which cannot be confused
    // with a request's id, as those start no lower than 0.
    EXPECT_EQ(SoundSystem::FindControllerChannel(mpController.Get()), -1);
    EXPECT_EQ(SoundSystem::FindControllerChannel(nullptr), -1);
    const PlaybackChannelRequest request = Request({});
    const int32_t first = mpSound->PlayChannelRequest(request);
    const int32_t second = mpSound->PlayChannelRequest(request);
    ASSERT_GE(first, 0);
    ASSERT_GT(second, first);
    EXPECT_EQ(SoundSystem::FindControllerChannel(mpController.Get()), first);
    const uint32_t before = mpController->GetObjData().GetObjDataCount();
    // Attaching always adds an entry instead of replacing one: the controller already carries the
    // holders of both requests, and the count still rises by one. The lookup goes on returning the
    // first.
    SoundSystem::AttachChannelHolder(*mpController, 99);
    EXPECT_EQ(mpController->GetObjData().GetObjDataCount(), before + 1);
    EXPECT_EQ(SoundSystem::FindControllerChannel(mpController.Get()), first);

    const size_t requests = mpSound->GetPlayRequestCount();
    mpSound->UpdatePlayRequests();
    EXPECT_EQ(mpSound->GetPlayRequestCount(), requests) << "still playing";
    mpController->StopAndFinish();
    // Stopped channels may need several frames to go, so updates repeat until the first request is
    // dropped, with 50 as a bound against an endless loop. The second must be gone by that same
    // frame.
    for (int frame = 0; frame < 50 && mpSound->FindPlayRequest(first); ++frame)
        mpSound->Update();
    EXPECT_EQ(mpSound->FindPlayRequest(first), nullptr);
    EXPECT_EQ(mpSound->FindPlayRequest(second), nullptr);
    EXPECT_FALSE(mpSound->ChannelExists(first));
}

// While the audio side is not running nothing is registered.
TEST_F(PlaybackSchedulerTest, NothingIsRegisteredWithoutTheAudioSide) {
    SoundSystem::Shutdown();
    // Makes creation of the audio system fail once Initialize runs again. Initialize still returns
    // true in that case, and the failure shows only through IsSoundUnavailable.
    AudioStandIn::InjectResult("Studio::System::create", FMOD_ERR_MEMORY);
    ASSERT_TRUE(SoundSystem::Initialize(&SchedulerMirrors));
    AudioStandIn::ClearInjections();
    mpSound = SoundSystem::Get();
    ASSERT_TRUE(mpSound->GetImplementation().IsSoundUnavailable());
    // The earlier channels object was built over the sound system that was shut down, so it is
    // rebuilt over the new one.
    mpChannels = std::make_unique<SoundSystemChannels>(*mpSound);
    EXPECT_EQ(mpSound->PlayChannelRequest(Request({})), -1);
    EXPECT_EQ(mpSound->PlayChannelRequestDirect(Request({})), -1);
    // The refused requests named this controller, so -1 shows that they were turned away before a
    // holder was attached to it.
    EXPECT_EQ(SoundSystem::FindControllerChannel(mpController.Get()), -1);
    EXPECT_EQ(mpSound->GetPlayRequestCount(), 0u);
}

} // namespace
