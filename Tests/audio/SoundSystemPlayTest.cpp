// Sounds played through the sound system end to end: the main side posts
// the play message and each frame's changes, the audio thread's context
// (ticked by the sound system's update) makes the channel on the
// middleware's stand-in, and the replies come back to the holders: played,
// then stopped and gone.

#include "SoundTestSupport.h"
#include "SoundTone.h"
#include "../handles/HandleTestSupport.h"
#include "StandInCallLog.h"
#include "FullQueue.h"
#include "MessagePayloadScript.h"

#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/animation/values/AnimationInstancing.h"
#include "GameEngine/animation/values/AnimationValue.h"
#include "GameEngine/audio/AudioThreadBuses.h"
#include "GameEngine/audio/AudioThreadContext.h"
#include "GameEngine/audio/AudioThreadMessages.h"
#include "GameEngine/audio/AudioThreadQueues.h"
#include "GameEngine/audio/MainThreadSoundMessages.h"
#include "GameEngine/audio/PlaybackScheduler.h"
#include "GameEngine/audio/SoundBankWaveMap.h"
#include "GameEngine/audio/SoundChoreService.h"
#include "GameEngine/audio/SoundData.h"
#include "GameEngine/audio/SoundEventData.h"
#include "GameEngine/audio/SoundKeys.h"
#include "GameEngine/audio/SoundPlayParameters.h"
#include "GameEngine/audio/SoundReference.h"
#include "GameEngine/audio/SoundResourceCache.h"
#include "GameEngine/audio/SoundSceneService.h"
#include "GameEngine/audio/SoundSystem.h"
#include "GameEngine/audio/SoundSystemImplementation.h"
#include "GameEngine/containers/ComputedValue.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/properties/PropertySet.h"
#include "Platform/audio/StandIn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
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

    // The channel a play made, after the update that posts its play message.
    int32_t ChannelOf(const SoundPlayResult& result) {
        mpSound->Update();
        return mpSound->GetPlayRequestChannel(result.mChannelId);
    }

    // One flush of the channel records into `queue`, outside the update: the
    // "PlaySoundEventData" payloads it wrote, as bytes.
    std::vector<std::vector<uint8_t>> FlushEventPlays(AudioCommandQueue& queue) {
        Side().CollectChannels();
        Side().FlushChannels(queue);
        Side().FinishChannels();
        std::vector<std::vector<uint8_t>> plays;
        const uint8_t* cursor = nullptr;
        AudioMessage message;
        while (queue.GetWriteBuffer().Next(cursor, message))
            if (message.mType == SoundKeys::kPlaySoundEventData)
                plays.emplace_back(message.mPayload.begin(), message.mPayload.end());
        return plays;
    }
    static AudioThreadMessages::PlaySoundEventDataPayload EventPlay(const std::vector<uint8_t>& bytes) {
        AudioThreadMessages::PlaySoundEventDataPayload payload;
        EXPECT_EQ(bytes.size(), sizeof(payload));
        std::memcpy(&payload, bytes.data(), std::min(bytes.size(), sizeof(payload)));
        return payload;
    }

    SoundSystem* mpSound = nullptr;
};

using SoundTest::Logged;
using SoundTest::MiddlewareName;

// A sound file plays to its end: the channel opens the file through the
// engine's location, reports that it started, takes a volume change of its
// controller, and once it ends the holder goes. Not measured yet, its
// controller has the length its file's header gives from the play on.
TEST_F(SoundSystemPlay, ASoundFilePlaysReportsAndEnds) {
    WriteFile("gulls.wav", Tone(0.3f));
    SoundPlayParameters parameters;
    parameters.mVolume = 0.5f;
    parameters.mbImmediateStop = true;
    const SoundPlayResult result = mpSound->Play(SoundReference(Handle<SoundData>(Symbol("gulls.wav"))), parameters);
    ASSERT_NE(result.mpController, nullptr);
    ASSERT_GE(result.mChannelId, 0);
    EXPECT_EQ(result.mpController->GetName(), Symbol("gulls.wav"));
    EXPECT_NEAR(result.mpController->GetLength(), 0.3f, 1e-3f);
    EXPECT_EQ(result.mpController->GetContribution(), 0.5f);
    EXPECT_TRUE(result.mpController->IsPlaying());

    const int32_t channel = ChannelOf(result);
    UpdateUntilReported(channel);
    EXPECT_NEAR(result.mpController->GetLength(), 0.3f, 1e-3f);
    const Implementation::ChannelHolder* const holder = Side().FindHolder(channel);
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->GetPlayReport(), Implementation::PlayReport::Played);
    EXPECT_TRUE(Logged("System::createSound", MiddlewareName("<HandleTest>/", "gulls.wav")));
    EXPECT_TRUE(Logged("Channel::setVolume", " 0.5"));

    // The holder takes the sound's volume from its controller each frame.
    result.mpController->SetContribution(0.25f);
    mpSound->Update();
    EXPECT_TRUE(Logged("Channel::setVolume", " 0.25"));

    EXPECT_GT(UpdateUntilGone(channel), 0);
    EXPECT_TRUE(Side().GetHolders().empty());
}

// A volume of no number (a module's key, a file's value) plays at full
// volume, whichever way the channel takes its volume; it never reaches the
// middleware.
TEST_F(SoundSystemPlay, AVolumeOfNoNumberPlaysAtFullVolume) {
    WriteFile("gulls.wav", Tone(0.3f));
    const Handle<SoundData> sound(Symbol("gulls.wav"));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* name;
        bool bControllerFree;
        bool bChangedLater;  // played at 0.5, then given the volume
    } rows[] = {
        {"under its controller", false, false},
        {"free of its controller", true, false},
        {"changed while it plays", true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Ptr<PlaybackController> controller = PlaybackController::Create();
        controller->SetLength(0.3f);
        controller->Play();
        PlaybackChannelRequest request;
        request.mTarget = SoundReference(sound);
        request.mpController = controller;
        request.mVolume = row.bChangedLater ? 0.5f : nan;
        request.mbControllerFree = row.bControllerFree;
        const int32_t id = mpSound->PlayChannelRequest(request);
        const int32_t channel = mpSound->GetPlayRequestChannel(id);
        ASSERT_GE(channel, 0);
        if (row.bChangedLater)
            mpSound->FindPlayRequest(id)->SetChannelVolume(nan);
        const Implementation::ChannelHolder& holder = *Side().FindHolder(channel);
        if (!row.bChangedLater)
            EXPECT_EQ(holder.GetParams().mVolume, 1.0f);
        EXPECT_EQ(holder.GetState().mBaseVolume, 1.0f);
        controller->StopAndFinish();
        mpSound->Update();
    }

    // The whole play, as a footstep module makes it.
    SoundPlayParameters parameters;
    parameters.mVolume = nan;
    parameters.mFadeInTime = nan;
    const SoundPlayResult result = mpSound->Play(SoundReference(sound), parameters);
    ASSERT_NE(result.mpController, nullptr);
    EXPECT_EQ(result.mpController->GetContribution(), 1.0f);
    UpdateUntilReported(ChannelOf(result));
    EXPECT_TRUE(Logged("Channel::setVolume", " 1"));
    EXPECT_FALSE(Logged("Channel::setVolume", "nan"));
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
    const int32_t channel = ChannelOf(result);
    UpdateUntilReported(channel);
    ASSERT_NE(Side().FindHolder(channel), nullptr);
    for (int frame = 0; frame < 5; ++frame)
        mpSound->Update();
    ASSERT_NE(Side().FindHolder(channel), nullptr) << "a looping sound plays on";

    AudioStandIn::ClearCallLog();
    Side().FindHolder(channel)->Stop();
    const int frames = UpdateUntilGone(channel);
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
    const int32_t channel = ChannelOf(result);
    UpdateUntilReported(channel);
    const Implementation::ChannelHolder* const holder = Side().FindHolder(channel);
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->GetPlayReport(), Implementation::PlayReport::Failed);
    EXPECT_GT(UpdateUntilGone(channel), 0);
    mpSound->Update();
    EXPECT_TRUE(Side().GetHolders().empty());
}

// An event played as a chore's resource (operation 3) registers a play
// request under the chore's controller (which the chore plays), as a voice
// inside a voice line's scope; without a controller it fails, and an event
// no handle record holds plays nothing.
TEST_F(SoundSystemPlay, AnEventPlaysUnderTheChoresController) {
    HandleTest::CacheForTest cache;
    const Handle<SoundEventData> event = GetSoundEventDataHandle(Symbol("{5d1e0c2b-dialog}"));
    SoundEventData* const data = event.Get();
    ASSERT_NE(data, nullptr);
    MetaClassDescription* const type = GetMetaClassDescription<SoundEventData>();
    for (const bool bVoiceLine : {false, true}) {
        SCOPED_TRACE(bVoiceLine ? "a voice line's" : "plain");
        const Ptr<PlaybackController> controller = PlaybackController::Create();
        controller->Play();
        AnimationInstancing record;
        record.mpController = controller.Get();
        const size_t before = mpSound->GetPlayRequestCount();
        std::optional<SoundVoiceLineScope> scope;
        if (bVoiceLine)
            scope.emplace(Symbol("keeper"));
        EXPECT_EQ(PerformMetaOperation(data, type, nullptr, eMetaOpChoreValue, nullptr, &record), eMetaOp_Succeed);
        EXPECT_EQ(mpSound->GetPlayRequestCount(), before + 1);
        EXPECT_EQ((controller->GetFlags() & PlaybackController::kFlagVoice) != 0, bVoiceLine);
    }
    AnimationInstancing none;
    EXPECT_EQ(PerformMetaOperation(data, type, nullptr, eMetaOpChoreValue, nullptr, &none), eMetaOp_Fail);
    SoundEventData loose;
    loose.mEventKey = Symbol("{loose}");
    const Ptr<PlaybackController> controller = PlaybackController::Create();
    AnimationInstancing record;
    record.mpController = controller.Get();
    const size_t before = mpSound->GetPlayRequestCount();
    EXPECT_EQ(PerformMetaOperation(&loose, type, nullptr, eMetaOpChoreValue, nullptr, &record), eMetaOp_Succeed);
    EXPECT_EQ(mpSound->GetPlayRequestCount(), before);
}

// A dialog event played in a voice line's scope carries the line's voice:
// its wave and the speaker to find it under; outside one, no voice.
TEST_F(SoundSystemPlay, AVoiceLinesEventCarriesTheLinesWave) {
    HandleTest::CacheForTest cache;
    const Handle<SoundEventData> event = GetSoundEventDataHandle(Symbol("{5d1e0c2b-dialog}"));
    ASSERT_NE(event.Get(), nullptr);
    const struct {
        const char* what;
        const char* speaker;
        const char* wave;
    } rows[] = {
        {"no voice line", nullptr, ""},
        {"a voice line without a wave", "keeper", ""},
        {"a voice line's wave", "keeper", "12.wav"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const Ptr<PlaybackController> controller = PlaybackController::Create();
        AnimationInstancing record;
        record.mpController = controller.Get();
        std::optional<SoundVoiceLineScope> scope;
        if (row.speaker)
            scope.emplace(Symbol(row.speaker), *row.wave ? Symbol(row.wave) : Symbol());
        EXPECT_EQ(SoundEventData::PlayOnController(*event.Get(), record), eMetaOp_Succeed);
        const PlaybackScheduler* const request =
            mpSound->FindPlayRequest(SoundSystem::FindControllerChannel(controller.Get()));
        ASSERT_NE(request, nullptr);
        EXPECT_EQ(request->GetRequest()->mFallbackOwner, row.speaker ? Symbol(row.speaker) : Symbol());
        EXPECT_EQ(request->GetRequest()->mVoiceFile, *row.wave ? Symbol(row.wave) : Symbol());
        EXPECT_EQ(request->GetRequest()->mVoiceNumber, 0u);
    }
}

// A snapshot played as a chore's resource starts a snapshot under the
// chore's playing controller; its length is half a second, asked of no one.
TEST_F(SoundSystemPlay, ASnapshotPlaysUnderTheChoresControllerAndLastsHalfASecond) {
    HandleTest::CacheForTest cache;
    const Handle<SoundEventSnapshotData> snapshot = GetSoundEventSnapshotDataHandle(Symbol("{7a2b-snapshot}"));
    SoundEventSnapshotData* const data = snapshot.Get();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->mEventKey, Symbol("{7a2b-snapshot}"));
    EXPECT_EQ(data->mEventName, Symbol("{7a2b-snapshot}"));
    MetaClassDescription* const type = GetMetaClassDescription<SoundEventSnapshotData>();

    const Ptr<PlaybackController> controller = PlaybackController::Create();
    controller->Play();
    AnimationInstancing record;
    record.mpController = controller.Get();
    EXPECT_EQ(PerformMetaOperation(data, type, nullptr, eMetaOpChoreValue, nullptr, &record), eMetaOp_Succeed);
    mpSound->Update();
    ASSERT_EQ(Side().GetHolders().size(), 1u);
    const Implementation::ChannelHolder& holder = *Side().GetHolders().begin()->second;
    EXPECT_EQ(holder.GetState().mSound.GetKind(), SoundReference::eKind_Snapshot);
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

// A sound played without a chore resource (a timed line's voice) has no
// intervals: it plays one channel. Inside a voice line's scope it is a
// language line on the voice bus with the Studio banks, else on the
// speaker's bus, and its controller is marked as a voice.
TEST_F(SoundSystemPlay, ASoundWithoutAChoreResourcePlaysOneChannel) {
    HandleTest::CacheForTest cache;
    MetaClassDescription* const type = GetMetaClassDescription<SoundData>();
    const Handle<SoundData> sound(
        cache.mpCache->AddCachedObject(ResourceAddress::ConstructFromSymbol(Symbol("line.wav")), type->New(), type));
    ASSERT_NE(sound.Get(), nullptr);
    sound.Get()->mName = Symbol("line.wav");
    if (!sound.Get()->mpHandleInfo)
        sound.Get()->mpHandleInfo = sound.GetHandleObjectInfo();
    const struct {
        const char* name;
        bool scoped;
        bool studio;
        const char* bus;
    } rows[] = {
        {"an effect", false, true, ""},
        {"a voice line, Studio banks", true, true, "/Voice"},
        {"a voice line, no Studio banks", true, false, "keeper"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const uint8_t start[3] = {0, 0, uint8_t(row.studio ? 1 : 0)};
        ASSERT_TRUE(Side().HandleReply(AudioMessage{Symbol("InitComplete"), std::span<const uint8_t>(start, 3)}));
        const Ptr<PlaybackController> controller = PlaybackController::Create();
        AnimationInstancing record;
        record.mpController = controller.Get();
        std::optional<SoundVoiceLineScope> scope;
        if (row.scoped)
            scope.emplace(Symbol("keeper"));
        EXPECT_EQ(SoundData::PlayOnController(*sound.Get(), record), 1);
        const PlaybackScheduler* const request =
            mpSound->FindPlayRequest(SoundSystem::FindControllerChannel(controller.Get()));
        ASSERT_NE(request, nullptr);
        EXPECT_TRUE(request->GetRequest()->mbSingleChannel);
        EXPECT_TRUE(request->GetIntervals().empty());
        EXPECT_EQ(request->GetRequest()->mBus, *row.bus ? Symbol(row.bus) : Symbol());
        EXPECT_EQ(request->GetRequest()->mbLanguage, row.scoped);
        EXPECT_EQ((controller->GetFlags() & PlaybackController::kFlagVoice) != 0, row.scoped);
        EXPECT_TRUE(request->GetChannels().empty()) << "its controller has not started";
        controller->Play();
        mpSound->Update();
        EXPECT_EQ(request->GetChannels().size(), 1u);
        controller->StopAndFinish();
        mpSound->Update();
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
    const int32_t channel = mpSound->GetPlayRequestChannel(result.mChannelId);
    ASSERT_NE(Side().FindHolder(channel), nullptr);
    Side().FindHolder(channel)->Stop();
    EXPECT_GT(UpdateUntilGone(channel), 0);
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

// A play message that does not fit the command queue's write buffer waits:
// its record keeps its not-started mark, and the next publish carries it.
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
        const SoundPlayResult played = c.play(*mpSound, ambience);
        ASSERT_GE(played.mChannelId, 0);
        EXPECT_EQ(queue.GetWriteBuffer().GetLength(), full) << "nothing of it went in";
        const int32_t channel = ChannelOf(played);
        const Implementation::ChannelHolder* const waiting = Side().FindHolder(channel);
        ASSERT_NE(waiting, nullptr);
        EXPECT_NE(waiting->GetParams().mDirtyMask & ChannelParams::kNotStartedBit, 0u);

        mpSound->Update();
        ASSERT_NE(Side().FindHolder(channel), nullptr);
        EXPECT_EQ(Side().FindHolder(channel)->GetParams().mDirtyMask & ChannelParams::kNotStartedBit, 0u);
        Side().FindHolder(channel)->Stop();
        EXPECT_GT(UpdateUntilGone(channel), 0) << "its channel came and reported its end";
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
    const int32_t channel = ChannelOf(result);
    UpdateUntilReported(channel);
    Implementation::ChannelHolder* const holder = Side().FindHolder(channel);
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


// --- the frame: requests, channels and their messages ---------------------------

// How many messages of the kind the buffer holds.
size_t CountOf(const AudioMessageBuffer& buffer, Symbol kind) {
    size_t count = 0;
    const uint8_t* cursor = nullptr;
    AudioMessage message;
    while (buffer.Next(cursor, message))
        count += message.mType == kind ? 1 : 0;
    return count;
}

// Channels started on the middleware since the log was cleared.
size_t SoundsMade() { return AudioStandIn::CallsOf("System::playSound").size(); }

// Stopping a sound in the frame it was requested posts nothing for it,
// whether its play request, its channel or its controller is stopped, and
// whether it came through Play or a channel request; the unplayed record
// goes. Unstopped, it plays.
TEST_F(SoundSystemPlay, AStopInTheRequestsFramePostsNothing) {
    WriteFile("gong.wav", Tone(2.0f));
    ASSERT_GT(Handle<SoundData>(Symbol("gong.wav"))->GetLengthSeconds(), 0.0f);
    enum class Stop { eNone, eRequest, eChannel, eController };
    const struct {
        const char* name;
        Stop stop;
        bool bPlay;  // through Play rather than a channel request
    } rows[] = {
        {"not stopped", Stop::eNone, false},
        {"played, not stopped", Stop::eNone, true},
        {"the play request", Stop::eRequest, false},
        {"the channel", Stop::eChannel, false},
        {"the controller", Stop::eController, false},
        {"the controller of a play", Stop::eController, true},
        {"the channel of a play", Stop::eChannel, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        AudioStandIn::ClearCallLog();
        const SoundReference gong(Handle<SoundData>(Symbol("gong.wav")));
        Ptr<PlaybackController> controller;
        int32_t id = -1;
        if (row.bPlay) {
            const SoundPlayResult result = mpSound->Play(gong, SoundPlayParameters());
            controller = result.mpController;
            id = result.mChannelId;
        } else {
            controller = PlaybackController::Create();
            controller->Play();
            PlaybackChannelRequest request;
            request.mTarget = gong;
            request.mpController = controller;
            id = mpSound->PlayChannelRequest(request);
        }
        ASSERT_GE(id, 0);
        const int32_t channel = mpSound->GetPlayRequestChannel(id);
        ASSERT_GE(channel, 0) << "an active controller's request makes its channel at once";
        EXPECT_NE(Side().FindHolder(channel)->GetParams().mDirtyMask & ChannelParams::kNotStartedBit, 0u);
        switch (row.stop) {
        case Stop::eNone:
            break;
        case Stop::eRequest:
            mpSound->FindPlayRequest(id)->StopWithCoda();
            break;
        case Stop::eChannel:
            Side().FindHolder(channel)->Stop();
            break;
        case Stop::eController:
            controller->StopAndFinish();
            break;
        }
        mpSound->Update();
        EXPECT_EQ(SoundsMade(), row.stop == Stop::eNone ? 1u : 0u);
        EXPECT_EQ(Side().FindHolder(channel) != nullptr, row.stop == Stop::eNone) << "an unplayed record goes";
        controller->StopAndFinish();
        for (int frame = 0; frame < 20 && Side().FindHolder(channel); ++frame)
            mpSound->Update();
    }
}

// A sound file whose length is not known takes the one its file's header
// gives. One whose header gives none (its bytes-per-second field is 0, which
// the middleware does not need) plays under a controller of 1000 s and asks
// the audio side once; the answer gives the controller the sound's length. A
// length known from the header or measured before, or a controller of the
// caller's, asks nothing.
TEST_F(SoundSystemPlay, AnUnmeasuredSoundRunsLongUntilItsLengthArrives) {
    std::vector<uint8_t> unmeasured = Tone(0.4f);
    constexpr size_t kByteRateAt = 28;
    ASSERT_GT(unmeasured.size(), kByteRateAt + 4);
    std::fill_n(unmeasured.begin() + kByteRateAt, 4, uint8_t(0));
    WriteFile("unmeasured.wav", unmeasured);
    WriteFile("headed.wav", Tone(0.5f));
    WriteFile("measured.wav", Tone(0.6f));
    ASSERT_NEAR(Handle<SoundData>(Symbol("measured.wav"))->GetLengthSeconds(), 0.6f, 1e-3f);
    const struct {
        const char* name;
        bool givenController;
        size_t queries;
        float lengthAtPlay;
        float lengthAfter;
    } rows[] = {
        {"unmeasured.wav", false, 1, 1000.0f, 0.4f},
        {"headed.wav", false, 0, 0.5f, 0.5f},
        {"measured.wav", false, 0, 0.6f, 0.6f},
        {"measured.wav", true, 0, 7.0f, 7.0f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SoundPlayParameters parameters;
        if (row.givenController) {
            parameters.mpController = PlaybackController::Create();
            parameters.mpController->SetLength(7.0f);
        }
        const SoundPlayResult result = mpSound->Play(SoundReference(Handle<SoundData>(Symbol(row.name))), parameters);
        ASSERT_GE(result.mChannelId, 0);
        EXPECT_EQ(CountOf(mpSound->GetAudioThreadContext().GetFrameQueue().GetWriteBuffer(), SoundKeys::kQueryAsyncSoundDataLength), row.queries);
        EXPECT_NEAR(result.mpController->GetLength(), row.lengthAtPlay, 1e-3f);
        EXPECT_EQ(CountOf(mpSound->GetAudioThreadContext().GetFrameQueue().GetWriteBuffer(), SoundKeys::kPlaySoundData), 0u) << "the update posts it";
        // The audio side answers once it has opened the sound.
        for (int frame = 0; frame < 50 && result.mpController->GetLength() != row.lengthAfter; ++frame)
            mpSound->Update();
        EXPECT_NEAR(result.mpController->GetLength(), row.lengthAfter, 1e-3f);
        result.mpController->StopAndFinish();
        for (int frame = 0; frame < 3; ++frame)
            mpSound->Update();
    }
}

// While the audio side has not taken the last batch the frame runs no pass:
// no channel is made, nothing but the heartbeat goes into the write buffer.
// The next frame catches up.
TEST_F(SoundSystemPlay, ALaggingAudioSideFrameRunsNoPass) {
    WriteFile("horn.wav", Tone(1.0f));
    ASSERT_GT(Handle<SoundData>(Symbol("horn.wav"))->GetLengthSeconds(), 0.0f);
    mpSound->Update();
    // Started only after its play: its channel waits for the play requests' pass.
    SoundPlayParameters parameters;
    parameters.mbStart = false;
    const SoundPlayResult result = mpSound->Play(SoundReference(Handle<SoundData>(Symbol("horn.wav"))), parameters);
    ASSERT_GE(result.mChannelId, 0);
    EXPECT_EQ(mpSound->GetPlayRequestChannel(result.mChannelId), -1);
    result.mpController->Play();
    AudioCommandQueue& queue = mpSound->GetAudioThreadContext().GetFrameQueue();
    ASSERT_TRUE(queue.Append(Symbol("Earlier")));
    ASSERT_TRUE(queue.Publish());
    ASSERT_FALSE(queue.IsFree());

    mpSound->Update();
    EXPECT_EQ(mpSound->GetPlayRequestChannel(result.mChannelId), -1) << "the play requests waited";
    EXPECT_EQ(CountOf(queue.GetWriteBuffer(), SoundKeys::kHeartbeat), 1u);
    EXPECT_EQ(CountOf(queue.GetWriteBuffer(), Symbol("Earlier")), 0u);
    EXPECT_EQ(SoundsMade(), 0u);

    mpSound->Update();
    const int32_t channel = mpSound->GetPlayRequestChannel(result.mChannelId);
    ASSERT_GE(channel, 0);
    EXPECT_EQ(SoundsMade(), 1u);
    result.mpController->StopAndFinish();
}

// A record's changes go out in their order: pause, looping, the numbered
// parameters, the other changes, the 3D position, then the changed event
// parameters. Its first flush is the play message alone.
TEST_F(SoundSystemPlay, ARecordsChangesFlushInTheirOrder) {
    HandleTest::CacheForTest cache;
    const Ptr<PlaybackController> controller = PlaybackController::Create();
    controller->Play();
    PlaybackChannelRequest request;
    request.mTarget = SoundReference(GetSoundEventDataHandle(Symbol("{2b7c-tide}")));
    request.mpController = controller;
    request.mbFixedPosition = true;
    const int32_t channel = mpSound->GetPlayRequestChannel(mpSound->PlayChannelRequest(request));
    ASSERT_GE(channel, 0);
    Implementation::ChannelHolder& holder = *Side().FindHolder(channel);
    const auto flush = [this]() {
        AudioCommandQueue queue;
        Side().CollectChannels();
        Side().FlushChannels(queue);
        Side().FinishChannels();
        std::vector<Symbol> kinds;
        const uint8_t* cursor = nullptr;
        AudioMessage message;
        while (queue.GetWriteBuffer().Next(cursor, message))
            kinds.push_back(message.mType);
        return kinds;
    };
    EXPECT_EQ(flush(), std::vector<Symbol>{SoundKeys::kPlaySoundEventData});

    holder.GetState().mEventParameters[Symbol("Tide")] = 0.3f;
    holder.GetState().mExplicitPosition = Vector3(1.0f, 2.0f, 3.0f);
    holder.GetParams().SetLooping(true);
    holder.GetParams().SetPitch(1.25f);
    FrameTimer::SetTimeScale(0.0f);
    const std::vector<Symbol> kinds = flush();
    FrameTimer::SetTimeScale(1.0f);
    // The numbered parameters and the pitch are both "ChangeChannelParameter".
    const Symbol order[] = {SoundKeys::kPauseChannel, SoundKeys::kSetChannelLooped, SoundKeys::kChangeChannelParameter,
                            SoundKeys::kChangeChannel3dPosition, SoundKeys::kChangeChannelEventParameter};
    std::vector<Symbol> seen;
    for (const Symbol kind : kinds)
        if (std::find(std::begin(order), std::end(order), kind) != std::end(order) &&
            (seen.empty() || seen.back() != kind))
            seen.push_back(kind);
    EXPECT_EQ(seen, std::vector<Symbol>(std::begin(order), std::end(order)));
    controller->StopAndFinish();
}

// An event by name plays with the request kind its name's kind word gives:
// an event, a snapshot or a dialog event; another word plays nothing and
// its record goes.
TEST_F(SoundSystemPlay, AnEventByNamePlaysAsItsKindWordSays) {
    const struct {
        int32_t word;
        bool played;
    } rows[] = {{0, true}, {1, true}, {2, true}, {3, false}, {-1, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.word);
        const Ptr<PlaybackController> controller = PlaybackController::Create();
        controller->Play();
        PlaybackChannelRequest request;
        request.mTarget = SoundReference(SoundEventName<0>(Symbol("{6f3a-named}"), row.word));
        request.mpController = controller;
        const int32_t channel = mpSound->GetPlayRequestChannel(mpSound->PlayChannelRequest(request));
        ASSERT_GE(channel, 0);
        AudioCommandQueue queue;
        const auto plays = FlushEventPlays(queue);
        ASSERT_EQ(plays.size(), row.played ? 1u : 0u);
        if (row.played) {
            const auto play = EventPlay(plays[0]);
            EXPECT_EQ(play.mOwnerId, channel);
            EXPECT_EQ(play.mEvent, Symbol("{6f3a-named}"));
            EXPECT_EQ(play.mRequestKind, row.word);
        }
        EXPECT_EQ(Side().FindHolder(channel) != nullptr, row.played);
        controller->StopAndFinish();
        mpSound->Update();
    }
}

// --- dialog voices -----------------------------------------------------------------

// The speaking agent as the sound code sees it: its name while it lives,
// none once it is gone.
class Speaker final : public SoundSceneService {
public:
    PropertySet* GetSceneAgentProperties(const Scene*) override { return nullptr; }
    HandleBase GetSceneSnapshotSuite(const Scene*) override { return HandleBase(); }
    PropertySet* GetAgentPropertySet(const WeakPtr<Agent>&) override { return nullptr; }
    bool GetAgentWorldPosition(const WeakPtr<Agent>&, Vector3&) override { return false; }
    Symbol GetAgentNameSymbol(const WeakPtr<Agent>&) override { return mName; }

    Symbol mName;
};

struct Wave {
    const char* mName;
    const char* mNameInBank;
    float mSeconds;
};

std::shared_ptr<const SoundBankWaveMap> WaveMap(std::initializer_list<Wave> waves) {
    auto map = std::make_shared<SoundBankWaveMap>();
    for (const Wave& wave : waves) {
        SoundBankWaveMapEntry& entry = map->mWaveMap[Symbol(wave.mName)];
        entry.fLengthSeconds = wave.mSeconds;
        entry.strFileName = String(wave.mNameInBank);
    }
    return map;
}

std::string Field(const std::string& line, const std::string& name) {
    const size_t at = (" " + line).find(" " + name + "=");
    if (at == std::string::npos)
        return "missing";
    const size_t start = at + name.size() + 1;
    return line.substr(start, line.find(' ', start) - start);
}

std::string SymbolField(const char* text) { return MessagePayloadScript::Hex(text ? Symbol(text).GetCRC() : 0); }

// A dialog event's voice line: its owner is the speaking agent while it
// lives, else the request's fallback owner; its wave is the voice file when
// one is set, else "<number>.wav". Found in a wave map (under the owner
// first, then under any owner), the play carries the owner, the wave and
// the entry's length, and the dialog channel asks the middleware for the
// wave's name in its bank; found only as a loose file, it carries the file
// and its location, and the channel opens that file; found nowhere,
// nothing is posted and the record goes. The payloads are read back by
// message_payloads.py from the message's layout.
TEST_F(SoundSystemPlay, ADialogEventPlaysItsVoiceFromAWaveMapOrALooseFileOrNotAtAll) {
    WriteFile("12.wav", Tone(0.2f));
    mpSound->AddDialogWaveMap(Symbol("keeper"), Symbol("keeper.bank"),
                              WaveMap({{"7.wav", "keeper_7", 2.5f}, {"gull.wav", "keeper_gull", 1.5f}}));
    mpSound->AddDialogWaveMap(Symbol("harbour"), Symbol("harbour.bank"),
                              WaveMap({{"7.wav", "harbour_7", 3.0f}, {"9.wav", "harbour_9", 4.0f}}));
    Speaker speaker;
    Service<SoundSceneService>::Install(speaker);
    const struct {
        const char* name;
        const char* speaker;  // null: the agent is gone
        const char* fallback;
        const char* file;
        uint32_t number;
        // Expected: no play when `posted` is false; the wave-map pair (key,
        // wave, length) or the loose pair (file, location), the other empty.
        bool posted;
        const char* mapKey;
        const char* wave;
        float seconds;
        const char* looseFile;
        const char* location;
        const char* nameInBank;  // what the channel asks the middleware for
    } rows[] = {
        {"in the speaker's own map", "keeper", "harbour", nullptr, 7, true, "keeper", "7.wav", 2.5f, nullptr, nullptr,
         "keeper_7"},
        {"speaker gone: the fallback owner's map", nullptr, "harbour", nullptr, 7, true, "harbour", "7.wav", 3.0f,
         nullptr, nullptr, "harbour_7"},
        {"only in another owner's map", "keeper", nullptr, nullptr, 9, true, "keeper", "9.wav", 4.0f, nullptr, nullptr,
         "harbour_9"},
        {"the voice file over the number", "keeper", nullptr, "gull.wav", 9, true, "keeper", "gull.wav", 1.5f, nullptr,
         nullptr, "keeper_gull"},
        {"a loose file by its number", "keeper", nullptr, nullptr, 12, true, nullptr, nullptr, 0.0f, "12.wav",
         "<HandleTest>/", nullptr},
        {"neither map nor file", "keeper", "harbour", nullptr, 13, false, nullptr, nullptr, 0.0f, nullptr, nullptr,
         nullptr},
        {"a voice file found nowhere, though its number is", "keeper", nullptr, "missing.wav", 12, false, nullptr,
         nullptr, 0.0f, nullptr, nullptr, nullptr},
    };
    std::vector<std::pair<std::string, MessagePayloadScript::Bytes>> payloads;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        speaker.mName = row.speaker ? Symbol(row.speaker) : Symbol();
        PlaybackChannelRequest request;
        request.mTarget = SoundReference(SoundEventName<0>(Symbol("{7b2c-line}"), 2));
        request.mFallbackOwner = row.fallback ? Symbol(row.fallback) : Symbol();
        request.mVoiceFile = row.file ? Symbol(row.file) : Symbol();
        request.mVoiceNumber = row.number;

        // The play message, flushed into a queue of this test's own.
        const Ptr<PlaybackController> controller = PlaybackController::Create();
        controller->Play();
        request.mpController = controller;
        const int32_t channel = mpSound->GetPlayRequestChannel(mpSound->PlayChannelRequest(request));
        ASSERT_GE(channel, 0);
        AudioCommandQueue queue;
        const auto plays = FlushEventPlays(queue);
        ASSERT_EQ(plays.size(), row.posted ? 1u : 0u);
        EXPECT_EQ(Side().FindHolder(channel) != nullptr, row.posted) << "an unplayed record goes";
        controller->StopAndFinish();
        mpSound->Update();
        if (!row.posted)
            continue;
        payloads.emplace_back("PlaySoundEventData", plays[0]);

        // The same line through the update: the audio side's dialog channel
        // opens its wave.
        AudioStandIn::ClearCallLog();
        const Ptr<PlaybackController> played = PlaybackController::Create();
        played->Play();
        request.mpController = played;
        ASSERT_GE(mpSound->PlayChannelRequest(request), 0);
        for (int frame = 0; frame < 5; ++frame)
            mpSound->Update();
        if (row.nameInBank)
            EXPECT_TRUE(Logged("Studio::System::getSoundInfo", row.nameInBank));
        else
            EXPECT_TRUE(Logged("System::createSound", MiddlewareName(row.location, row.looseFile)));
        played->StopAndFinish();
        mpSound->Update();
    }
    Service<SoundSceneService>::Remove(speaker);

    const std::vector<std::string> decoded = MessagePayloadScript::Decode(payloads);
    size_t at = 0;
    for (const auto& row : rows) {
        if (!row.posted)
            continue;
        SCOPED_TRACE(row.name);
        ASSERT_LT(at, decoded.size());
        const std::string& line = decoded[at++];
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.9g", double(row.seconds));
        EXPECT_EQ(Field(line, "event"), SymbolField("{7b2c-line}"));
        EXPECT_EQ(Field(line, "kind"), "2");
        EXPECT_EQ(Field(line, "tableKey0"), SymbolField(row.mapKey));
        EXPECT_EQ(Field(line, "tableKey1"), SymbolField(row.wave));
        EXPECT_EQ(Field(line, "expectedLength"), seconds);
        EXPECT_EQ(Field(line, "voiceKey0"), SymbolField(row.looseFile));
        EXPECT_EQ(Field(line, "voiceKey1"), SymbolField(row.location));
    }
}

// A dialog play that does not fit into the queue keeps its record, still
// to be started, and goes out whole with the next flush.
TEST_F(SoundSystemPlay, ADialogPlayThatDoesNotFitGoesWithTheNextFlush) {
    mpSound->AddDialogWaveMap(Symbol("keeper"), Symbol("keeper.bank"), WaveMap({{"7.wav", "keeper_7", 2.5f}}));
    const Ptr<PlaybackController> controller = PlaybackController::Create();
    controller->Play();
    PlaybackChannelRequest request;
    request.mTarget = SoundReference(SoundEventName<0>(Symbol("{7b2c-line}"), 2));
    request.mpController = controller;
    request.mFallbackOwner = Symbol("keeper");
    request.mVoiceNumber = 7;
    const int32_t channel = mpSound->GetPlayRequestChannel(mpSound->PlayChannelRequest(request));
    ASSERT_GE(channel, 0);
    AudioCommandQueue full;
    SoundTest::FillQueue(full);
    EXPECT_TRUE(FlushEventPlays(full).empty());
    const Implementation::ChannelHolder* const holder = Side().FindHolder(channel);
    ASSERT_NE(holder, nullptr) << "the record stays";
    EXPECT_NE(holder->GetParams().mDirtyMask & ChannelParams::kNotStartedBit, 0u);
    AudioCommandQueue queue;
    const auto plays = FlushEventPlays(queue);
    ASSERT_EQ(plays.size(), 1u);
    const auto play = EventPlay(plays[0]);
    EXPECT_EQ(play.mOwnerId, channel);
    EXPECT_EQ(play.mTableKey[0], Symbol("keeper"));
    EXPECT_EQ(play.mTableKey[1], Symbol("7.wav"));
    EXPECT_FLOAT_EQ(play.mExpectedLength, 2.5f);
    EXPECT_EQ(Side().FindHolder(channel)->GetParams().mDirtyMask & ChannelParams::kNotStartedBit, 0u);
    controller->StopAndFinish();
    mpSound->Update();
}

// --- chore values ------------------------------------------------------------------

// A float value that always computes the same.
class ConstantValue final : public AnimationValueInterfaceBase {
public:
    ConstantValue(Symbol name, float value) : AnimationValueInterfaceBase(name), mValue(value) {}
    MetaClassDescription* GetValueType() const override { return ::GetMetaClassDescription<float>(); }
    void ComputeValue(void* out, PlaybackController*, float, const float* contribution) override {
        auto& computed = *static_cast<ComputedValue<float>*>(out);
        computed.mValue = mValue;
        computed.mAdditiveValue = 0.0f;
        computed.mContribution = contribution ? *contribution : 1.0f;
    }
    int32_t GetSampleValues(float*, int32_t*, void*) override { return 1; }

private:
    float mValue;
};

// The chore layer as the sound code sees it: one resource animation for
// the issuing resource, and one chore agent's animation on the controller.
class ChoresStandIn final : public SoundChoreService {
public:
    Animation* GetResourceControlAnimation(ChoreResource&) override { return &mResource; }
    void GetChoreAgentAnimations(PlaybackController& controller, std::vector<ChoreAnimation>& out) override {
        out.push_back({&mAgent, &controller});
    }

    Animation mResource;
    Animation mAgent;
};

void Add(Animation& animation, const char* name, float value) {
    animation.AddAnimatedValue(std::make_unique<ConstantValue>(Symbol(name), value));
}

// The chore agent's "Chore Volume" scales every sound, with "Chore Sfx
// Volume" for an effect and "Chore Language Volume" for a voice line; the
// issuing resource's "contribution" becomes the contribution binding (also
// multiplied in) and not an event parameter, while its other values are.
TEST_F(SoundSystemPlay, ChoreValuesScaleTheSoundAndFeedTheEvent) {
    HandleTest::CacheForTest cache;
    ChoresStandIn chores;
    Add(chores.mAgent, "Chore Volume", 0.5f);
    Add(chores.mAgent, "Chore Sfx Volume", 0.4f);
    Add(chores.mAgent, "Chore Language Volume", 0.25f);
    Add(chores.mAgent, "Wind - Chore", 0.5f);
    Add(chores.mAgent, "Wind - Chore Sfx", 0.8f);
    Add(chores.mResource, "contribution", 0.5f);
    Add(chores.mResource, "Wind", 0.6f);
    Add(chores.mResource, "time", 3.0f);
    const ScopedService<SoundChoreService> installed(chores);
    // Any non-null resource: the stand-in answers for it.
    alignas(16) unsigned char resource[16] = {};

    const struct {
        const char* name;
        bool voice;
        float volume;
        float wind;
    } rows[] = {
        {"an effect", false, 0.5f * 0.4f * 0.5f, 0.6f * 0.5f * 0.8f},
        {"a voice line", true, 0.5f * 0.25f * 0.5f, 0.6f * 0.5f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Ptr<PlaybackController> controller = PlaybackController::Create();
        if (row.voice)
            controller->AddFlags(PlaybackController::kFlagVoice);
        controller->Play();
        PlaybackChannelRequest request;
        request.mTarget = SoundReference(GetSoundEventDataHandle(Symbol("{9e1f-wind}")));
        request.mpController = controller;
        request.mpChoreResource = reinterpret_cast<ChoreResource*>(resource);
        const int32_t channel = mpSound->GetPlayRequestChannel(mpSound->PlayChannelRequest(request));
        ASSERT_GE(channel, 0);
        const Implementation::ChannelHolder& holder = *Side().FindHolder(channel);
        EXPECT_NEAR(holder.GetParams().mVolume, row.volume, 1e-5f);
        const Implementation::SharedState& state = holder.GetState();
        ASSERT_NE(state.GetContributionSlot().GetSource(), nullptr);
        EXPECT_EQ(state.GetContributionSlot().GetSource()->GetName(), Symbol("contribution"));
        const std::map<Symbol, float>& parameters = holder.GetEventParameters().GetValues();
        EXPECT_EQ(parameters.count(Symbol("contribution")), 0u);
        EXPECT_EQ(parameters.count(Symbol("time")), 0u);
        ASSERT_EQ(parameters.count(Symbol("Wind")), 1u);
        EXPECT_NEAR(parameters.at(Symbol("Wind")), row.wind, 1e-5f);
        controller->StopAndFinish();
        mpSound->Update();
    }
}

} // namespace
