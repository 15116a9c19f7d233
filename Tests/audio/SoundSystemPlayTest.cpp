// Sounds played through the sound system end to end: the main side posts
// the play message and each frame's changes, the audio thread's context
// (ticked by the sound system's update) makes the channel on the
// middleware's stand-in, and the replies come back to the holders: played,
// then stopped and gone.

#include "SoundTestSupport.h"
#include "SoundTone.h"
#include "../handles/HandleTestSupport.h"
#include "StandInCallLog.h"

#include "GameEngine/animation/values/AnimationInstancing.h"
#include "GameEngine/audio/AudioThreadBuses.h"
#include "GameEngine/audio/AudioThreadContext.h"
#include "GameEngine/audio/MainThreadSoundMessages.h"
#include "GameEngine/audio/SoundData.h"
#include "GameEngine/audio/SoundKeys.h"
#include "GameEngine/audio/SoundEventData.h"
#include "GameEngine/audio/SoundPlayParameters.h"
#include "GameEngine/audio/SoundReference.h"
#include "GameEngine/audio/SoundResourceCache.h"
#include "GameEngine/audio/SoundSystem.h"
#include "GameEngine/audio/SoundSystemImplementation.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/properties/PropertySet.h"
#include "Platform/audio/StandIn.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

using Implementation = SoundSystem::Implementation;
using SoundTest::Tone;

PreferenceMirrors gPlayMirrors;
const PreferenceMirrors& PlayMirrors() { return gPlayMirrors; }

class SoundSystemPlay : public HandleTest::HandleFixture {
protected:
    void SetUp() override {
        HandleFixture::SetUp();
        AudioStandIn::ClearInjections();
        AudioStandIn::ResetMemory();
        ASSERT_TRUE(SoundSystem::Initialize(&PlayMirrors));
        mpSound = SoundSystem::Get();
        ASSERT_TRUE(Side().IsInitComplete());
        ASSERT_FALSE(Side().IsSoundUnavailable());
        AudioStandIn::ClearCallLog();
    }
    void TearDown() override {
        SoundSystem::Shutdown();
        AudioStandIn::ResetMemory();
        PlaybackController::DestroyUnreferenced();
        HandleFixture::TearDown();
    }

    Implementation& Side() { return mpSound->GetImplementation(); }

    // Frames until the holder's sound has reported how its start went.
    void UpdateUntilReported(int32_t ownerId) {
        for (int frame = 0; frame < 50; ++frame) {
            const Implementation::ChannelHolder* holder = Side().FindHolder(ownerId);
            if (!holder || holder->GetPlayReport() != Implementation::PlayReport::Waiting)
                return;
            mpSound->Update();
        }
        ADD_FAILURE() << "no report for " << ownerId;
    }
    // Frames until the holder is gone; how many it took.
    int UpdateUntilGone(int32_t ownerId) {
        for (int frame = 0; frame < 400; ++frame) {
            if (!Side().FindHolder(ownerId))
                return frame;
            mpSound->Update();
        }
        ADD_FAILURE() << ownerId << " never stopped";
        return -1;
    }

    SoundSystem* mpSound = nullptr;
};

using SoundTest::Logged;
using SoundTest::MiddlewareName;

// A sound file plays to its end: the channel opens the file through the
// engine's location, reports that it started, takes a volume change of its
// controller, and once it ends the holder goes.
TEST_F(SoundSystemPlay, ASoundFilePlaysReportsAndEnds) {
    WriteFile("gulls.wav", Tone(0.3f));
    SoundPlayParameters parameters;
    parameters.mVolume = 0.5f;
    parameters.mbImmediateStop = true;
    const SoundPlayResult result = mpSound->Play(SoundReference(Handle<SoundData>(Symbol("gulls.wav"))), parameters);
    ASSERT_NE(result.mpController, nullptr);
    ASSERT_GE(result.mChannelId, 0);
    EXPECT_EQ(result.mpController->GetName(), "gulls.wav");
    EXPECT_NEAR(result.mpController->GetLength(), 0.3f, 1e-3f);
    EXPECT_EQ(result.mpController->GetContribution(), 0.5f);
    EXPECT_TRUE(result.mpController->IsPlaying());

    UpdateUntilReported(result.mChannelId);
    const Implementation::ChannelHolder* const holder = Side().FindHolder(result.mChannelId);
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->GetPlayReport(), Implementation::PlayReport::Played);
    EXPECT_TRUE(Logged("System::createSound", MiddlewareName("<HandleTest>/", "gulls.wav")));
    EXPECT_TRUE(Logged("Channel::setVolume", " 0.5"));

    // The holder takes the sound's volume from its controller each frame.
    result.mpController->SetContribution(0.25f);
    mpSound->Update();
    EXPECT_TRUE(Logged("Channel::setVolume", " 0.25"));

    EXPECT_GT(UpdateUntilGone(result.mChannelId), 0);
    EXPECT_TRUE(Side().GetHolders().empty());
}

// A stop raised on this side reaches the channel; the channel's stop report
// then removes the holder.
TEST_F(SoundSystemPlay, AStopFromThisSideEndsTheChannelAndItsHolder) {
    WriteFile("surf.wav", Tone(3.0f));
    SoundPlayParameters parameters;
    parameters.mbImmediateStop = true;
    parameters.mbLoop = true;
    const SoundPlayResult result = mpSound->Play(SoundReference(Handle<SoundData>(Symbol("surf.wav"))), parameters);
    ASSERT_GE(result.mChannelId, 0);
    EXPECT_TRUE(result.mpController->GetFlags() & PlaybackController::kFlagLooping);
    UpdateUntilReported(result.mChannelId);
    ASSERT_NE(Side().FindHolder(result.mChannelId), nullptr);
    for (int frame = 0; frame < 5; ++frame)
        mpSound->Update();
    ASSERT_NE(Side().FindHolder(result.mChannelId), nullptr) << "a looping sound plays on";

    AudioStandIn::ClearCallLog();
    Side().FindHolder(result.mChannelId)->Stop();
    const int frames = UpdateUntilGone(result.mChannelId);
    EXPECT_GT(frames, 0);
    EXPECT_LT(frames, 10);
    EXPECT_FALSE(AudioStandIn::CallsOf("Channel::stop").empty());
}

// An event found by its GUID is played as an event channel; without the
// middleware's Studio half it cannot start, says so, and is removed.
TEST_F(SoundSystemPlay, AnEventThatCannotStartReportsFailureAndIsRemoved) {
    HandleTest::CacheForTest cache;
    SoundPlayParameters parameters;
    parameters.mbImmediateStop = true;
    const SoundPlayResult result =
        mpSound->Play(SoundReference(GetSoundEventDataHandle(Symbol("{4c7e0d9a-event}"))), parameters);
    ASSERT_GE(result.mChannelId, 0);
    UpdateUntilReported(result.mChannelId);
    const Implementation::ChannelHolder* const holder = Side().FindHolder(result.mChannelId);
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->GetPlayReport(), Implementation::PlayReport::Failed);
    EXPECT_GT(UpdateUntilGone(result.mChannelId), 0);
    mpSound->Update();
    EXPECT_TRUE(Side().GetHolders().empty());
}

// An event played as a chore's resource (operation 3) starts under the
// chore's controller, as a voice inside a voice line's scope; without a
// controller it fails, and an event no handle record holds plays nothing.
TEST_F(SoundSystemPlay, AnEventPlaysUnderTheChoresController) {
    HandleTest::CacheForTest cache;
    const Handle<SoundEventData> event = GetSoundEventDataHandle(Symbol("{5d1e0c2b-dialog}"));
    SoundEventData* const data = event.Get();
    ASSERT_NE(data, nullptr);
    MetaClassDescription* const type = GetMetaClassDescription<SoundEventData>();
    for (const bool bVoiceLine : {false, true}) {
        SCOPED_TRACE(bVoiceLine ? "a voice line's" : "plain");
        const Ptr<PlaybackController> controller = PlaybackController::Create();
        AnimationInstancing record;
        record.mpController = controller.Get();
        const size_t before = Side().GetHolders().size();
        std::optional<SoundVoiceLineScope> scope;
        if (bVoiceLine)
            scope.emplace(Symbol("keeper"));
        EXPECT_EQ(PerformMetaOperation(data, type, nullptr, eMetaOpChoreValue, nullptr, &record), eMetaOp_Succeed);
        EXPECT_EQ(Side().GetHolders().size(), before + 1);
        EXPECT_TRUE(controller->IsPlaying());
        EXPECT_EQ((controller->GetFlags() & PlaybackController::kFlagVoice) != 0, bVoiceLine);
    }
    AnimationInstancing none;
    EXPECT_EQ(PerformMetaOperation(data, type, nullptr, eMetaOpChoreValue, nullptr, &none), eMetaOp_Fail);
    SoundEventData loose;
    loose.mEventKey = Symbol("{loose}");
    const Ptr<PlaybackController> controller = PlaybackController::Create();
    AnimationInstancing record;
    record.mpController = controller.Get();
    const size_t before = Side().GetHolders().size();
    EXPECT_EQ(PerformMetaOperation(&loose, type, nullptr, eMetaOpChoreValue, nullptr, &record), eMetaOp_Succeed);
    EXPECT_EQ(Side().GetHolders().size(), before);
}

// A snapshot played as a chore's resource starts a snapshot under the
// chore's controller; its length is half a second, asked of no one.
TEST_F(SoundSystemPlay, ASnapshotPlaysUnderTheChoresControllerAndLastsHalfASecond) {
    HandleTest::CacheForTest cache;
    const Handle<SoundEventSnapshotData> snapshot = GetSoundEventSnapshotDataHandle(Symbol("{7a2b-snapshot}"));
    SoundEventSnapshotData* const data = snapshot.Get();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->mEventKey, Symbol("{7a2b-snapshot}"));
    EXPECT_EQ(data->mEventName, Symbol("{7a2b-snapshot}"));
    MetaClassDescription* const type = GetMetaClassDescription<SoundEventSnapshotData>();

    const Ptr<PlaybackController> controller = PlaybackController::Create();
    AnimationInstancing record;
    record.mpController = controller.Get();
    EXPECT_EQ(PerformMetaOperation(data, type, nullptr, eMetaOpChoreValue, nullptr, &record), eMetaOp_Succeed);
    ASSERT_EQ(Side().GetHolders().size(), 1u);
    const Implementation::ChannelHolder& holder = *Side().GetHolders().begin()->second;
    EXPECT_EQ(holder.GetState().mSound.GetKind(), SoundReference::eKind_Snapshot);
    EXPECT_TRUE(controller->IsPlaying());
    AnimationInstancing none;
    EXPECT_EQ(PerformMetaOperation(data, type, nullptr, eMetaOpChoreValue, nullptr, &none), eMetaOp_Fail);

    // Any snapshot, even one no handle holds.
    SoundEventSnapshotData loose;
    for (SoundEventSnapshotData* const each : {data, &loose}) {
        AudioStandIn::ClearCallLog();
        float length = -1.0f;
        EXPECT_EQ(PerformMetaOperation(each, type, nullptr, eMetaOpChoreFloatQuery, nullptr, &length),
                  eMetaOp_Succeed);
        EXPECT_EQ(length, 0.5f);
        EXPECT_TRUE(AudioStandIn::CallLog().empty()) << "nothing asked of the audio side";
    }
}

// The handle for an event or snapshot key: made once, then found; none for
// an empty key or a key that the other kind holds.
TEST_F(SoundSystemPlay, EventAndSnapshotHandlesByKey) {
    HandleTest::CacheForTest cache;
    const Handle<SoundEventSnapshotData> first = GetSoundEventSnapshotDataHandle(Symbol("{quiet}"));
    ASSERT_FALSE(first.IsEmpty());
    const struct {
        const char* name;
        bool empty;
        bool same;
    } rows[] = {
        {"{quiet}", false, true},
        {"{loud}", false, false},
        {"", true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Handle<SoundEventSnapshotData> again = GetSoundEventSnapshotDataHandle(*row.name ? Symbol(row.name) : Symbol());
        EXPECT_EQ(again.IsEmpty(), row.empty);
        EXPECT_EQ(!again.IsEmpty() && again.Get() == first.Get(), row.same);
    }
    EXPECT_TRUE(GetSoundEventDataHandle(Symbol("{quiet}")).IsEmpty()) << "a snapshot's key is no event's";
    EXPECT_FALSE(GetSoundEventDataHandle(Symbol("{bell}")).IsEmpty());
    EXPECT_TRUE(GetSoundEventSnapshotDataHandle(Symbol("{bell}")).IsEmpty()) << "an event's key is no snapshot's";
}

// An ambience plays until this side stops it, and its events travel with
// the play message.
TEST_F(SoundSystemPlay, AnAmbiencePlaysUntilStopped) {
    HandleTest::CacheForTest cache;
    MetaClassDescription* const type = GetMetaClassDescription<SoundAmbience::AmbienceDefinition>();
    const Handle<SoundAmbience::AmbienceDefinition> ambience(
        cache.mpCache->AddCachedObject(ResourceAddress::ConstructFromSymbol(Symbol("beach")), type->New(), type));
    ambience->mEvents.PushBack(SoundAmbience::EventContext());
    const SoundPlayResult result = mpSound->PlayAmbience(SoundReference(ambience), SoundPlayParameters());
    ASSERT_GE(result.mChannelId, 0);
    EXPECT_EQ(mpSound->Play(SoundReference(ambience), SoundPlayParameters()).mChannelId, -1) << "not through Play";
    for (int frame = 0; frame < 10; ++frame)
        mpSound->Update();
    ASSERT_NE(Side().FindHolder(result.mChannelId), nullptr);
    Side().FindHolder(result.mChannelId)->Stop();
    EXPECT_GT(UpdateUntilGone(result.mChannelId), 0);
}

// A bus level set on this side reaches the audio thread's bus in the next
// frame, and a synchronisation comes back signalled.
TEST_F(SoundSystemPlay, BusLevelsAndSynchronisationGoAndComeBack) {
    const Symbol master = mpSound->GetStandardBus(0);
    ASSERT_FALSE(master.IsEmpty());
    SoundSystem::BusRecord* const record = mpSound->FindBusRecord(master);
    ASSERT_NE(record, nullptr);
    record->SetVolumeScale(0.4f);
    SoundSyncRecord sync;
    mpSound->PostSynchronize(sync);
    EXPECT_FALSE(sync.IsSignalled());
    mpSound->Update();
    EXPECT_TRUE(sync.IsSignalled());
    const auto* const bus = mpSound->GetAudioThreadContext().FindBus(master);
    ASSERT_NE(bus, nullptr);
    EXPECT_EQ(bus->GetVolumeScale(), 0.4f);
    EXPECT_EQ(record->mChangeMask, 0u);
}

// What cannot play gives no controller, no id and no holder.
TEST_F(SoundSystemPlay, WhatCannotPlayGivesNothing) {
    HandleTest::CacheForTest cache;
    const SoundReference cases[] = {
        SoundReference(),
        SoundReference(Handle<SoundData>(Symbol("missing.wav"))),
        SoundReference(SoundEventName<0>(Symbol("{by name}"))),
    };
    for (const SoundReference& sound : cases) {
        const SoundPlayResult result = mpSound->Play(sound, SoundPlayParameters());
        EXPECT_EQ(result.mpController, nullptr) << sound.GetKind();
        EXPECT_EQ(result.mChannelId, -1) << sound.GetKind();
    }
    EXPECT_TRUE(Side().GetHolders().empty());
    EXPECT_TRUE(mpSound->GetAudioThreadContext().GetFrameQueue().IsEmpty());
}

// A play message that does not fit the command queue's write buffer plays
// nothing: no controller, no id, no holder left waiting for a channel that
// never comes. Once the buffer has gone over, the same request plays.
TEST_F(SoundSystemPlay, APlayThatDoesNotFitGivesNothingAndLeavesNoHolder) {
    WriteFile("gulls.wav", Tone(0.3f));
    HandleTest::CacheForTest cache;
    MetaClassDescription* const type = GetMetaClassDescription<SoundAmbience::AmbienceDefinition>();
    const Handle<SoundAmbience::AmbienceDefinition> ambience(
        cache.mpCache->AddCachedObject(ResourceAddress::ConstructFromSymbol(Symbol("beach")), type->New(), type));
    ambience->mEvents.PushBack(SoundAmbience::EventContext());
    // Its length is asked of the audio side once, before the buffer fills.
    const Handle<SoundData> gulls(Symbol("gulls.wav"));
    ASSERT_NE(gulls.Get(), nullptr);
    EXPECT_NEAR(gulls->GetLengthSeconds(), 0.3f, 1e-3f);
    const struct {
        const char* name;
        SoundPlayResult (*play)(SoundSystem&, const Handle<SoundAmbience::AmbienceDefinition>&);
    } cases[] = {
        {"sound file",
         [](SoundSystem& sound, const Handle<SoundAmbience::AmbienceDefinition>&) {
             return sound.Play(SoundReference(Handle<SoundData>(Symbol("gulls.wav"))), SoundPlayParameters());
         }},
        {"ambience",
         [](SoundSystem& sound, const Handle<SoundAmbience::AmbienceDefinition>& definition) {
             return sound.PlayAmbience(SoundReference(definition), SoundPlayParameters());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AudioCommandQueue& queue = mpSound->GetAudioThreadContext().GetFrameQueue();
        const std::vector<uint8_t> filler(256, 0);
        for (uint32_t size = 256; size > 0; size /= 2)
            while (queue.Append(Symbol("Filler"), filler.data(), size)) {
            }
        ASSERT_FALSE(queue.Append(Symbol("Filler")));
        const uint32_t full = queue.GetWriteBuffer().GetLength();
        const SoundPlayResult refused = c.play(*mpSound, ambience);
        EXPECT_EQ(refused.mpController, nullptr);
        EXPECT_EQ(refused.mChannelId, -1);
        EXPECT_TRUE(Side().GetHolders().empty());
        EXPECT_EQ(queue.GetWriteBuffer().GetLength(), full) << "nothing of it went in";

        mpSound->Update();
        const SoundPlayResult played = c.play(*mpSound, ambience);
        ASSERT_GE(played.mChannelId, 0);
        ASSERT_NE(Side().FindHolder(played.mChannelId), nullptr);
        Side().FindHolder(played.mChannelId)->Stop();
        EXPECT_GT(UpdateUntilGone(played.mChannelId), 0) << "its channel came and reported its end";
    }
}

// The frame's values reach the middleware's channel through the update: a
// sound file's own pitch cents set its pitch, a stopped clock pauses it and
// a running one resumes it, a level under 1 % is sent as silence, and a
// sound whose values stay put makes no channel call.
TEST_F(SoundSystemPlay, TheFramesValuesSteerTheChannel) {
    WriteFile("bell.wav", Tone(3.0f));
    SoundPlayParameters parameters;
    parameters.mbImmediateStop = true;
    parameters.mbLoop = true;
    const SoundPlayResult result = mpSound->Play(SoundReference(Handle<SoundData>(Symbol("bell.wav"))), parameters);
    ASSERT_GE(result.mChannelId, 0);
    UpdateUntilReported(result.mChannelId);
    Implementation::ChannelHolder* const holder = Side().FindHolder(result.mChannelId);
    ASSERT_NE(holder, nullptr);
    PropertySet* const set = new PropertySet();
    set->SetKeyValue<int32_t>(SoundKeys::kSoundDataPitchCents, 1200);
    const Ptr<Implementation::SharedState> state(&holder->GetState());
    state->mhSoundProperties = set->GetHandle();

    AudioStandIn::ClearCallLog();
    mpSound->Update();
    EXPECT_TRUE(Logged("Channel::setPitch", " 2"));
    AudioStandIn::ClearCallLog();
    mpSound->Update();
    for (const char* call : {"Channel::setPitch", "Channel::setVolume", "Channel::setPaused", "Channel::setPosition"})
        EXPECT_TRUE(AudioStandIn::CallsOf(call).empty()) << call << " with nothing changed";

    FrameTimer::SetTimeScale(0.0f);
    mpSound->Update();
    EXPECT_EQ(AudioStandIn::CallsOf("Channel::setPaused").size(), 1u);
    FrameTimer::SetTimeScale(1.0f);
    mpSound->Update();
    EXPECT_EQ(AudioStandIn::CallsOf("Channel::setPaused").size(), 2u);

    result.mpController->SetContribution(0.005f);
    mpSound->Update();
    EXPECT_TRUE(Logged("Channel::setVolume", " 0"));
    EXPECT_FALSE(Logged("Channel::setVolume", "0.005"));

    state->mhSoundProperties = Handle<PropertySet>();
    delete set;
}

// --- preloads and lengths asked of the audio side ---------------------------------

// Preloads sent from this side arrive in the cache with what the caller
// gave; the wait returns once both queues are empty. Without a name or with
// the audio side down nothing is sent and nothing waits.
TEST_F(SoundSystemPlay, PreloadsGoToTheCacheAndTheWaitEndsWhenTheyAreDone) {
    WriteFile("waves.wav", Tone(0.2f));
    WriteFile("bells.wav", Tone(0.1f));
    HandleTest::CacheForTest cache;
    const Symbol location = Handle<SoundData>(Symbol("waves.wav")).Get()->GetLocationName();
    ASSERT_FALSE(location.IsEmpty());
    SoundResourceCache& sounds = mpSound->GetAudioThreadContext().GetSoundCache();
    struct Case {
        const char* name;
        int32_t generation;
        float priority;
        float keepUntil;
        int copies;
    };
    const Case cases[] = {
        {"waves.wav", 5, 1.5f, 20.0f, 1},
        {"bells.wav", 2, 0.0f, -1.0f, 2},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const SoundCacheKey key{Symbol(test.name), location, false};
        for (int copy = 0; copy < test.copies; ++copy)
            EXPECT_TRUE(mpSound->QueueSoundDataForPreload(test.generation, key.mName, location, test.priority,
                                                          test.keepUntil));
        EXPECT_TRUE(mpSound->WaitForPreloads());
        EXPECT_TRUE(sounds.ArePreloadsDone());
        const std::optional<SoundResourceCache::Tracking> tracking = sounds.GetTracking(key);
        ASSERT_TRUE(tracking.has_value());
        EXPECT_EQ(tracking->mGeneration, test.generation);
        EXPECT_EQ(tracking->mPriority, test.priority);
        EXPECT_EQ(tracking->mKeepUntil, test.keepUntil);
        EXPECT_EQ(sounds.GetReferences(key), 1) << "one hold however often it was queued";
    }
    EXPECT_TRUE(mpSound->QueueSoundEventDataForPreload(1, Symbol("{an event}"), 0.5f, -1.0f));
    EXPECT_TRUE(mpSound->WaitForPreloads());
    EXPECT_TRUE(sounds.ArePreloadsDone());

    EXPECT_FALSE(mpSound->QueueSoundDataForPreload(1, Symbol(), location, 0.0f, -1.0f));
    EXPECT_FALSE(mpSound->QueueSoundEventDataForPreload(1, Symbol(), 0.0f, -1.0f));
    mpSound->GetAudioThreadContext().mbShutDownTemporarily = true;
    EXPECT_FALSE(mpSound->WaitForPreloads()) << "nobody to ask";
    mpSound->GetAudioThreadContext().mbShutDownTemporarily = false;
}

// An event's length comes from the banks the audio side loaded, and the
// event's length operation stores it; an event the banks do not hold, or no
// event at all, is 0 long, and so is any event while the audio side is down.
TEST_F(SoundSystemPlay, AnEventsLengthComesFromTheAudioSide) {
    WriteFile("Master Bank.bank", SoundTest::StandInBankBytes("Master Bank.bank"));
    WriteFile("Master Bank.strings.bank", SoundTest::StandInBankBytes("Master Bank.strings.bank"));
    HandleTest::CacheForTest cache;
    AudioThreadContext& context = mpSound->GetAudioThreadContext();
    const Symbol location = mLocation->GetName();
    ASSERT_TRUE(context.LoadMasterBanks(location, location));
    context.BuildGuidRegistry();
    const Symbol chime = context.GetGuidTables().FindGuidKeyByPath(Symbol("/Sfx/Chime"));
    ASSERT_FALSE(chime.IsEmpty());
    const struct {
        Symbol key;
        float seconds;
    } cases[] = {{chime, 0.1f}, {Symbol("{not in any bank}"), 0.0f}, {Symbol(), 0.0f}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.key.GetCRC());
        EXPECT_FLOAT_EQ(mpSound->GetSoundEventLength(test.key), test.seconds);
    }
    context.mbShutDownTemporarily = true;
    EXPECT_EQ(mpSound->GetSoundEventLength(chime), 0.0f) << "nobody to ask";
    context.mbShutDownTemporarily = false;

    const Handle<SoundEventData> event = GetSoundEventDataHandle(chime);
    SoundEventData* const data = event.Get();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->mLength, 0.0f);
    float answered = -1.0f;
    EXPECT_EQ(PerformMetaOperation(data, GetMetaClassDescription<SoundEventData>(), nullptr, eMetaOpChoreFloatQuery,
                                   nullptr, &answered),
              eMetaOp_Succeed);
    EXPECT_FLOAT_EQ(answered, 0.1f);
    EXPECT_FLOAT_EQ(data->mLength, 0.1f) << "stored";
    // Kept once measured, unless a refresh is asked.
    data->mLength = 4.0f;
    EXPECT_EQ(data->GetLength(), 4.0f);
    EXPECT_FLOAT_EQ(data->GetLength(true), 0.1f);
}


} // namespace
