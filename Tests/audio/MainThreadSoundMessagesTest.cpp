// The main thread's side of the sound messages: the change bits of a
// sound's parameters turned into messages in their fixed order, the holder
// that sends only what changed, the bus records' level changes, the reverb
// change, the replies from the audio thread, the sound reference's kinds,
// and the "PlaySoundData" payload read back by message_payloads.py from the
// message's own field layout.

#include "MessagePayloadScript.h"
#include "StoredAudioMessage.h"
#include "../handles/HandleTestSupport.h"

#include "GameEngine/audio/AudioFactors.h"
#include "GameEngine/audio/AudioThreadAmbienceChannel.h"
#include "GameEngine/audio/AudioThreadBuses.h"
#include "GameEngine/audio/AudioThreadMessages.h"
#include "GameEngine/audio/AudioThreadQueues.h"
#include "GameEngine/audio/ChannelMessages.h"
#include "GameEngine/audio/MainThreadSoundMessages.h"
#include "GameEngine/audio/SnapshotMixer.h"
#include "GameEngine/audio/SoundData.h"
#include "GameEngine/audio/SoundEventData.h"
#include "GameEngine/audio/SoundReference.h"
#include "GameEngine/audio/SoundReverb.h"
#include "GameEngine/audio/SoundSystemImplementation.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace AudioThreadMessages;
using MessagePayloadScript::Bytes;
using Implementation = SoundSystem::Implementation;

// Every message posted so far, oldest first, as the receiver reads them.
std::vector<AudioMessage> Posted(AudioCommandQueue& queue) {
    std::vector<AudioMessage> messages;
    EXPECT_TRUE(queue.Publish());
    queue.TakeAll(messages);
    return messages;
}

Bytes CopyOf(const AudioMessage& message) {
    return Bytes(message.mPayload.begin(), message.mPayload.end());
}


template <class T>
T Payload(const AudioMessage& message) {
    T payload{};
    EXPECT_EQ(message.mPayload.size(), sizeof(T)) << "payload size";
    std::memcpy(&payload, message.mPayload.data(), std::min(sizeof(T), message.mPayload.size()));
    return payload;
}

// A message as one line: its name and what it carries.
std::string Describe(const AudioMessage& message) {
    const auto is = [&](const char* name) { return message.mType == Symbol(name); };
    char text[128];
    if (is("ChangeChannelParameter")) {
        const auto p = Payload<ChannelParameterPayload>(message);
        std::snprintf(text, sizeof text, "parameter %d = %g of %d", p.mNumber, p.mValue, p.mOwnerId);
    } else if (is("ChangeChannelEffectEnabled")) {
        const auto p = Payload<ChannelEffectPayload>(message);
        std::snprintf(text, sizeof text, "effect %d %s of %d", p.mEffect, p.mEnabled ? "on" : "off", p.mOwnerId);
    } else if (is("ChangeChannelBus")) {
        const auto p = Payload<ChannelBusPayload>(message);
        std::snprintf(text, sizeof text, "bus %s of %d", p.mBus == Symbol("music") ? "music" : "other", p.mOwnerId);
    } else if (is("ChangeChannelSnapshot")) {
        const auto p = Payload<ChannelSnapshotPayload>(message);
        std::snprintf(text, sizeof text, "snapshot %s at %g of %d", p.mpSnapshot ? "record" : "none", p.mIntensity,
                      p.mOwnerId);
        if (p.mpSnapshot)
            PtrModifyRefCount(p.mpSnapshot, -1);  // the reference the message carried
    } else if (is("StopChannel")) {
        std::snprintf(text, sizeof text, "stop %d", Payload<ChannelOwnerPayload>(message).mOwnerId);
    } else if (is("PauseChannel") || is("SetChannelLooped")) {
        const auto p = Payload<ChannelFlagPayload>(message);
        std::snprintf(text, sizeof text, "%s %d of %d", is("PauseChannel") ? "paused" : "looping", p.mFlag,
                      p.mOwnerId);
    } else if (is("ChangeChannel3dPostion")) {
        const auto p = Payload<ChannelPositionPayload>(message);
        std::snprintf(text, sizeof text, "position %g,%g,%g of %d", p.mPosition.x, p.mPosition.y, p.mPosition.z,
                      p.mOwnerId);
    } else if (is("ChangeBusParameter")) {
        const auto p = Payload<BusParameterPayload>(message);
        std::snprintf(text, sizeof text, "bus parameter %d = %g", p.mNumber, p.mValue);
    } else if (is("AdjustUserControlVolume")) {
        const auto p = Payload<UserVolumePayload>(message);
        std::snprintf(text, sizeof text, "user volume %d = %.7f", p.mSlot, p.mVolume);
    } else if (is("OverrideMuteUserControlBus")) {
        const auto p = Payload<UserMutePayload>(message);
        std::snprintf(text, sizeof text, "mute %d = %d", p.mSlot, p.mMute);
    } else {
        std::snprintf(text, sizeof text, "unexpected message");
    }
    return text;
}

std::vector<std::string> DescribeAll(AudioCommandQueue& queue) {
    std::vector<std::string> lines;
    for (const AudioMessage& message : Posted(queue))
        lines.push_back(Describe(message));
    return lines;
}

class MainThreadSoundResources : public HandleTest::HandleFixture {
protected:
    // A new object of the type in the cache under the name.
    template <class T>
    Handle<T> Cached(const char* name) {
        MetaClassDescription* const type = GetMetaClassDescription<T>();
        return Handle<T>(
            mCache.mpCache->AddCachedObject(ResourceAddress::ConstructFromSymbol(Symbol(name)), type->New(), type));
    }

    HandleTest::CacheForTest mCache;
};

// The change bits a channel carries this frame, their order and their gates:
// the surround panner's three values only with the panner on, the stereo pan
// only with it off, the snapshot intensity only with a snapshot named.
TEST_F(MainThreadSoundResources, ChannelChangesFollowTheirOrderAndGates) {
    using P = ChannelParams;
    struct Case {
        const char* name;
        bool surround;
        const char* snapshot;
        uint32_t mask;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"the panner on sends direction, not pan", true, "", P::kPanBit | P::kSurroundDirectionBit,
         {"parameter 6 = 0.25 of 4"}},
        {"the panner off sends pan, not its values", false, "",
         P::kPanBit | P::kSurroundDirectionBit | P::kSurroundExtentBit | P::kLfeSendBit, {"parameter 5 = -0.5 of 4"}},
        {"no snapshot named: no intensity", false, "", P::kSnapshotIntensityBit, {}},
        {"a snapshot that does not load clears the channel's", false, "no such snapshot",
         P::kSnapshotBit | P::kSnapshotIntensityBit, {"snapshot none at 0.75 of 4", "parameter 14 = 0.75 of 4"}},
        {"bits that travel elsewhere are not sent here", false, "",
         P::kStopBit | P::kStartOffsetBit | P::kVolumeBit | P::kPositionBit | P::kPausedBit | P::kLoopingBit |
             P::kEndThresholdBit,
         {}},
        {"every bit, in order", true, "",
         ~(P::kStopBit | P::kStartOffsetBit | P::kVolumeBit | P::kPositionBit | P::kPausedBit | P::kLoopingBit |
           P::kEndThresholdBit | P::kSnapshotBit),
         {"parameter 3 = 1.5 of 4", "parameter 9 = 0.3 of 4", "parameter 10 = 2 of 4", "parameter 11 = 20 of 4",
          "parameter 12 = 800 of 4", "parameter 13 = 90 of 4", "parameter 6 = 0.25 of 4", "parameter 7 = 0.4 of 4",
          "parameter 8 = 0.6 of 4", "bus music of 4", "effect 0 on of 4", "effect 1 on of 4",
          "effect 2 off of 4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChannelParams params;
        params.mOwnerId = 99;  // the owner passed in wins
        params.mPitch = 1.5f;
        params.mReverbLevel = 0.3f;
        params.mMinDistance = 2.0f;
        params.mMaxDistance = 20.0f;
        params.mLowPassCutoff = 800.0f;
        params.mHighPassCutoff = 90.0f;
        params.mSurroundDirection = 0.25f;
        params.mSurroundExtent = 0.4f;
        params.mLfeSend = 0.6f;
        params.mPan = -0.5f;
        params.mBus = Symbol("music");
        params.mSnapshot = *c.snapshot ? Symbol(c.snapshot) : Symbol();
        params.mSnapshotIntensity = 0.75f;
        params.mSurroundPanEnabled = c.surround ? 1 : 0;
        params.mLowPassEnabled = 1;
        params.mDirtyMask = c.mask;
        AudioCommandQueue queue;
        MainThreadSoundMessages::PostChannelChanges(queue, 4, params);
        EXPECT_EQ(DescribeAll(queue), c.expected);
        EXPECT_EQ(params.mDirtyMask, c.mask) << "the mask is the caller's to clear";
    }
}

// A holder sends what its setters changed, once: pause and looping, the
// values the parameter record numbers, the steering changes and the
// position; a stop goes alone; the next frame sends nothing.
TEST(MainThreadSoundMessages, AHolderSendsEachChangeOnceAndThenNothing) {
    Implementation side;
    Implementation::ChannelHolder& holder = side.AddHolder(12, ChannelParams(), nullptr);
    AudioCommandQueue queue;
    holder.Update(queue);
    EXPECT_TRUE(queue.IsEmpty()) << "a new holder has nothing to say";

    ChannelParams& params = holder.GetParams();
    params.SetVolume(0.5f);
    params.SetVolume(0.5000001f);  // within the change threshold
    params.SetPitch(2.0f);
    params.SetPaused(true);
    params.SetEndThreshold(0.25f);  // shrinking windows are not sent
    params.SetPosition(Vector3(1.0f, 2.0f, 3.0f));
    holder.Update(queue);
    EXPECT_EQ(DescribeAll(queue), (std::vector<std::string>{"paused 1 of 12", "parameter 2 = 0.5 of 12",
                                                             "parameter 3 = 2 of 12", "position 1,2,3 of 12"}));
    EXPECT_EQ(params.mDirtyMask, 0u);

    // Each kind in its place: the flags, the numbered parameters, the rest,
    // the position.
    params.SetPosition(Vector3(4.0f, 5.0f, 6.0f));
    params.SetPitch(0.5f);
    params.SetEndThreshold(0.75f);
    params.SetStartOffset(2.0f);
    params.SetLooping(true);
    params.SetPaused(false);
    holder.Update(queue);
    EXPECT_EQ(DescribeAll(queue),
              (std::vector<std::string>{"paused 0 of 12", "looping 1 of 12", "parameter 1 = 2 of 12",
                                        "parameter 4 = 0.75 of 12", "parameter 3 = 0.5 of 12",
                                        "position 4,5,6 of 12"}));
    EXPECT_EQ(params.mDirtyMask, 0u);

    params.SetVolume(0.75f);
    holder.Stop();
    holder.Update(queue);
    EXPECT_EQ(DescribeAll(queue), (std::vector<std::string>{"stop 12"})) << "a stop goes without the changes";
    EXPECT_EQ(params.mDirtyMask, 0u);

    holder.Stop();  // already stopped
    params.SetPaused(false);  // as it is
    holder.Update(queue);
    EXPECT_TRUE(queue.IsEmpty());

    params.SetLooping(false);
    side.PostChannelChanges(queue);
    EXPECT_EQ(DescribeAll(queue), (std::vector<std::string>{"looping 0 of 12"}));
}

// "ChangeBusParameter" for each raised bit of each record, in bit order,
// then the record's mask is clear; nothing in Studio mode, where the masks
// wait.
TEST(MainThreadSoundMessages, BusChangesSendTheirNumbersInOrderOutsideStudioMode) {
    Implementation side;
    SoundSystem::BusRecord& record = side.GetBusRecords()[Symbol("sfx")];
    record.mKey = Symbol("sfx");
    record.SetVolumeScale(0.5f);
    record.SetLowPassAmount(0.25f);
    record.SetReverbScale(1.0f);  // unchanged
    EXPECT_EQ(record.mChangeMask, 0x5u);
    AudioCommandQueue queue;
    side.PostBusChanges(queue);
    const std::vector<AudioMessage> sent = Posted(queue);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(Describe(sent[0]), "bus parameter 1 = 0.5");
    EXPECT_EQ(Describe(sent[1]), "bus parameter 3 = 0.25");
    EXPECT_EQ(Payload<BusParameterPayload>(sent[0]).mBus, Symbol("sfx"));
    EXPECT_EQ(record.mChangeMask, 0u);
    side.PostBusChanges(queue);
    EXPECT_TRUE(queue.IsEmpty());

    const StoredMessage init{Symbol("InitComplete"), {0, 1, 1}};
    ASSERT_TRUE(side.HandleReply(init));
    record.SetHighPassAmount(0.5f);
    side.PostBusChanges(queue);
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_EQ(record.mChangeMask, 0x8u);
}

StoredMessage CreateBusReport(const char* name, uint64_t key, int32_t index, bool lowPass) {
    SoundSystemInternal::AudioThread::CreateBusMessage report{};
    std::snprintf(report.mName, sizeof report.mName, "%s", name);
    report.mKey = Symbol::FromCrc(key);
    report.mParentKey = Symbol("master");
    report.mIndex = index;
    report.mbHasLowPass = lowPass ? 1 : 0;
    StoredMessage message;
    message.mType = Symbol("CreateBus");
    message.mPayload.resize(sizeof report);
    std::memcpy(message.mPayload.data(), &report, sizeof report);
    return message;
}

// A reported bus becomes a record with the default levels, keyed by its
// name (or the reported key when it has none); indices 0 to 4 fill their
// standard slot, and any other fills none.
TEST(MainThreadSoundMessages, CreateBusFillsOnlyTheStandardSlots) {
    Implementation side;
    ASSERT_TRUE(side.HandleReply(CreateBusReport("voice", 1, 2, true)));
    ASSERT_TRUE(side.HandleReply(CreateBusReport("crowd", 2, 7, false)));
    ASSERT_TRUE(side.HandleReply(CreateBusReport("", 0x77, -1, false)));
    ASSERT_EQ(side.GetBusRecords().size(), 3u);
    for (int32_t slot = 0; slot < 5; ++slot)
        EXPECT_EQ(side.GetStandardBus(slot), slot == 2 ? Symbol("voice") : Symbol()) << slot;
    const SoundSystem::BusRecord& crowd = side.GetBusRecords().at(Symbol("crowd"));
    EXPECT_EQ(crowd.mIndex, 7);
    EXPECT_EQ(crowd.mParentKey, Symbol("master"));
    EXPECT_EQ(crowd.mVolumeScale, 1.0f);
    EXPECT_EQ(crowd.mLowPassAmount, 1.0f);
    EXPECT_EQ(crowd.mChangeMask, 0u);
    EXPECT_TRUE(side.GetBusRecords().at(Symbol("voice")).mbHasLowPass);
    EXPECT_EQ(side.GetBusRecords().count(Symbol::FromCrc(0x77)), 1u);
}

StoredMessage Reply(const char* type, const void* payload, size_t size) {
    StoredMessage message;
    message.mType = Symbol(type);
    message.mPayload.resize(size);
    if (size)
        std::memcpy(message.mPayload.data(), payload, size);
    return message;
}

// Each setter ignores a value within 1e-6 of its level (a not-a-number is
// always a change); two changes of one level before the update send one
// message with the last value.
TEST(MainThreadSoundMessages, BusSettersIgnoreChangesWithinTheThreshold) {
    using BusRecord = SoundSystem::BusRecord;
    struct Setter {
        const char* mName;
        void (BusRecord::*mSet)(float);
        float BusRecord::*mLevel;
        uint32_t mBit;
    };
    const Setter setters[] = {
        {"volume", &BusRecord::SetVolumeScale, &BusRecord::mVolumeScale, 0x1},
        {"reverb", &BusRecord::SetReverbScale, &BusRecord::mReverbScale, 0x2},
        {"low pass", &BusRecord::SetLowPassAmount, &BusRecord::mLowPassAmount, 0x4},
        {"high pass", &BusRecord::SetHighPassAmount, &BusRecord::mHighPassAmount, 0x8},
    };
    struct Step {
        float mDelta;
        bool mbRaises;
    };
    const Step steps[] = {{1e-7f, false}, {-1e-7f, false}, {9e-7f, false}, {1e-5f, true}, {-1e-5f, true},
                          {0.5f, true}, {std::nanf(""), true}};
    for (const Setter& setter : setters) {
        for (const Step& step : steps) {
            SCOPED_TRACE(std::string(setter.mName) + " by " + std::to_string(step.mDelta));
            BusRecord record;
            const float before = record.*setter.mLevel;
            (record.*setter.mSet)(before + step.mDelta);
            EXPECT_EQ(record.mChangeMask, step.mbRaises ? setter.mBit : 0u);
            if (!step.mbRaises)
                EXPECT_EQ(record.*setter.mLevel, before) << "the level is kept";
        }
    }

    Implementation side;
    SoundSystem::BusRecord& record = side.GetBusRecords()[Symbol("sfx")];
    record.mKey = Symbol("sfx");
    record.SetVolumeScale(0.5f);
    record.SetVolumeScale(0.25f);
    AudioCommandQueue queue;
    side.PostBusChanges(queue);
    EXPECT_EQ(DescribeAll(queue), (std::vector<std::string>{"bus parameter 1 = 0.25"}));
}

// The user-volume pass over the five standard buses: what each round of
// preference changes posts. A volume is sent once it moved past 1e-6 from
// the last one sent; with a bus description or the studio banks only the
// master and music preference volumes count; the voice mute is sent when it
// differs from the last state sent.
TEST(MainThreadSoundMessages, UserVolumesSendOnlyWhatMovedPastTheThreshold) {
    using Change = void (*)(PreferenceMirrors&);
    struct Round {
        Change mChange;
        std::vector<std::string> mSent;
    };
    struct Case {
        const char* mName;
        uint8_t mBusDescription;
        uint8_t mStudioBanks;
        bool mbVoiceBus;
        std::vector<Round> mRounds;
    };
    const Change none = [](PreferenceMirrors&) {};
    const std::vector<Case> cases = {
        {"all at one", 0, 0, true, {{none, {}}, {none, {}}}},
        {"slow drift",
         0, 0, true,
         {{[](PreferenceMirrors& m) { m.mVolumeMusic = 0.9999994f; }, {}},
          {[](PreferenceMirrors& m) { m.mVolumeMusic = 0.9999988f; }, {"user volume 1 = 0.9999988"}},
          {[](PreferenceMirrors& m) { m.mVolumeMusic = 0.9999982f; }, {}},
          {[](PreferenceMirrors& m) { m.mVolumeMusic = 0.9999976f; }, {"user volume 1 = 0.9999976"}}}},
        {"volume times mix",
         0, 0, true,
         {{[](PreferenceMirrors& m) {
               m.mAudioMixVoice = 0.5f;
               m.mVolumeSound = 0.5f;
               m.mAudioMixSound = 0.5f;
               m.mVolumeAmbient = 0.25f;
           },
           {"user volume 2 = 0.5000000", "user volume 3 = 0.2500000", "user volume 4 = 0.2500000"}},
          {[](PreferenceMirrors& m) { m.mAudioMixMaster = 0.5f; }, {"user volume 0 = 0.5000000"}}}},
        {"bus description",
         1, 0, true,
         {{[](PreferenceMirrors& m) {
               m.mAudioMixVoice = 0.5f;
               m.mVolumeVoice = 0.5f;
               m.mAudioMixMusic = 0.5f;
           },
           {}},
          {[](PreferenceMirrors& m) { m.mVolumeMaster = 0.5f; }, {"user volume 0 = 0.5000000"}},
          {[](PreferenceMirrors& m) { m.mAudioMixMaster = 0.25f; }, {}}}},
        {"studio banks",
         0, 1, true,
         {{[](PreferenceMirrors& m) { m.mVolumeAmbient = 0.5f; }, {}},
          {[](PreferenceMirrors& m) { m.mVolumeMusic = 0.75f; }, {"user volume 1 = 0.7500000"}}}},
        {"mute toggled twice",
         0, 0, true,
         {{[](PreferenceMirrors& m) {
               m.mbMuteVoices = true;
               m.mbMuteVoices = false;
           },
           {}},
          {[](PreferenceMirrors& m) { m.mbMuteVoices = true; }, {"mute 2 = 1"}},
          {none, {}},
          {[](PreferenceMirrors& m) { m.mbMuteVoices = false; }, {"mute 2 = 0"}}}},
        {"no voice bus",
         0, 0, false,
         {{[](PreferenceMirrors& m) {
               m.mbMuteVoices = true;
               m.mVolumeVoice = 0.5f;
           },
           {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        Implementation side;
        const uint8_t flags[3] = {0, c.mBusDescription, c.mStudioBanks};
        ASSERT_TRUE(side.HandleReply(Reply("InitComplete", flags, sizeof flags)));
        const char* names[] = {"master", "music", "voice", "ambient", "sfx"};
        for (int32_t slot = 0; slot < 5; ++slot) {
            if (slot != 2 || c.mbVoiceBus)
                ASSERT_TRUE(side.HandleReply(CreateBusReport(names[slot], uint64_t(slot) + 1, slot, false)));
        }
        // A bus of no standard slot takes no part.
        ASSERT_TRUE(side.HandleReply(CreateBusReport("crowd", 9, 7, false)));
        PreferenceMirrors mirrors;
        AudioCommandQueue queue;
        for (size_t round = 0; round < c.mRounds.size(); ++round) {
            c.mRounds[round].mChange(mirrors);
            side.UpdateUserControlVolumes(queue, mirrors);
            EXPECT_EQ(DescribeAll(queue), c.mRounds[round].mSent) << "round " << round;
        }
    }
}

// Without a bus description the scene's master level scales bus 0.
TEST(MainThreadSoundMessages, TheSceneMasterLevelScalesTheMasterUserVolume) {
    Implementation side;
    ASSERT_TRUE(side.HandleReply(CreateBusReport("master", 1, 0, false)));
    ASSERT_TRUE(AudioFactors::Set(AudioFactors::eMaster, 0.5f));
    PreferenceMirrors mirrors;
    mirrors.mVolumeMaster = 0.5f;
    AudioCommandQueue queue;
    side.UpdateUserControlVolumes(queue, mirrors);
    AudioFactors::Reset();
    EXPECT_EQ(DescribeAll(queue), (std::vector<std::string>{"user volume 0 = 0.2500000"}));
    EXPECT_EQ(Implementation::GetUserControlVolume(7, mirrors), 1.0f);
}

// "ChannelPlayed" tells the holder whether its sound started;
// "ChannelStopped" removes it; "Synchronize" signals its record; short
// payloads and unknown owners change nothing.
TEST(MainThreadSoundMessages, RepliesReachTheirHoldersAndRecords) {
    Implementation side;
    side.AddHolder(3, ChannelParams(), nullptr);
    side.AddHolder(4, ChannelParams(), nullptr);
    const ChannelFlagPayload played3{3, 1, {}};
    const ChannelFlagPayload failed4{4, 0, {}};
    const ChannelFlagPayload unknown{9, 1, {}};
    EXPECT_TRUE(side.HandleReply(Reply("ChannelPlayed", &played3, sizeof played3)));
    EXPECT_TRUE(side.HandleReply(Reply("ChannelPlayed", &failed4, sizeof failed4)));
    EXPECT_TRUE(side.HandleReply(Reply("ChannelPlayed", &unknown, sizeof unknown)));
    EXPECT_EQ(side.FindHolder(3)->GetPlayReport(), Implementation::PlayReport::Played);
    EXPECT_EQ(side.FindHolder(4)->GetPlayReport(), Implementation::PlayReport::Failed);

    EXPECT_TRUE(side.HandleReply(Reply("ChannelStopped", &failed4, 3)));  // too short
    EXPECT_NE(side.FindHolder(4), nullptr);
    EXPECT_TRUE(side.HandleReply(Reply("ChannelStopped", &failed4, sizeof failed4)));
    EXPECT_EQ(side.FindHolder(4), nullptr);
    EXPECT_NE(side.FindHolder(3), nullptr);

    SoundSyncRecord record;
    SoundSyncRecord* const address = &record;
    EXPECT_TRUE(side.HandleReply(Reply("Synchronize", &address, sizeof address)));
    EXPECT_TRUE(record.IsSignalled());

    const uint8_t flags[3] = {1, 1, 0};
    EXPECT_FALSE(side.IsInitComplete());
    EXPECT_TRUE(side.HandleReply(Reply("InitComplete", flags, sizeof flags)));
    EXPECT_TRUE(side.IsInitComplete());
    EXPECT_TRUE(side.IsSoundUnavailable());
    EXPECT_TRUE(side.IsBusDescriptionInUse());
    EXPECT_FALSE(side.AreStudioBanksLoaded());

    EXPECT_FALSE(side.HandleReply(Reply("Heartbeat", nullptr, 0))) << "not a reply";
}

// The kind follows the handle's type; a handle of another type is dropped,
// and an event name without a handle plays by name. Each accessor answers
// only for its kind.
TEST_F(MainThreadSoundResources, TheReferenceKindFollowsTheHandleType) {
    const Handle<SoundData> sound = Cached<SoundData>("gulls.wav");
    const Handle<SoundEventData> event = GetSoundEventDataHandle(Symbol("{event guid}"));
    const Handle<SoundEventSnapshotData> snapshot = Cached<SoundEventSnapshotData>("{snapshot guid}");
    const Handle<SoundAmbience::AmbienceDefinition> ambience = Cached<SoundAmbience::AmbienceDefinition>("beach.amb");
    const Handle<SoundReverbDefinition> other = Cached<SoundReverbDefinition>("hall.reverb");
    const SoundEventName<0> name(Symbol("{named guid}"));
    struct Case {
        const char* name;
        SoundReference reference;
        SoundReference::Kind kind;
    };
    const Case cases[] = {
        {"nothing", SoundReference(), SoundReference::eKind_None},
        {"sound file", SoundReference(sound), SoundReference::eKind_SoundFile},
        {"event", SoundReference(event), SoundReference::eKind_Event},
        {"snapshot", SoundReference(snapshot), SoundReference::eKind_Snapshot},
        {"ambience", SoundReference(ambience), SoundReference::eKind_Ambience},
        {"another type", SoundReference(other), SoundReference::eKind_None},
        {"an event name", SoundReference(name), SoundReference::eKind_EventByName},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.reference.GetKind(), c.kind);
        EXPECT_EQ(c.reference.GetSoundData() != nullptr, c.kind == SoundReference::eKind_SoundFile);
        EXPECT_EQ(c.reference.GetSoundEventData() != nullptr, c.kind == SoundReference::eKind_Event);
        EXPECT_EQ(c.reference.GetSoundEventSnapshotData() != nullptr, c.kind == SoundReference::eKind_Snapshot);
        EXPECT_EQ(c.reference.GetAmbienceDefinition() != nullptr, c.kind == SoundReference::eKind_Ambience);
        EXPECT_EQ(c.reference.IsPlayable(), c.kind != SoundReference::eKind_None);
        if (c.kind == SoundReference::eKind_None)
            EXPECT_TRUE(c.reference.GetHandle().IsEmpty()) << "the handle is dropped";
    }
    // Equal by handle, or by name for events played by name.
    EXPECT_TRUE(SoundReference(sound) == SoundReference(Handle<SoundData>(sound)));
    EXPECT_FALSE(SoundReference(sound) == SoundReference(event));
    EXPECT_TRUE(SoundReference(name) == SoundReference(SoundEventName<0>(Symbol("{named guid}"))));
    EXPECT_FALSE(SoundReference(name) == SoundReference(SoundEventName<0>(Symbol("{other guid}"))));
}

// The event data of a GUID is made once, marked changed, and found again.
TEST_F(MainThreadSoundResources, EventDataByGuidIsMadeOnceAndKept) {
    const Handle<SoundEventData> first = GetSoundEventDataHandle(Symbol("{guid}"));
    ASSERT_NE(first.Get(), nullptr);
    EXPECT_EQ(first->mEventKey, Symbol("{guid}"));
    EXPECT_TRUE(first.GetHandleObjectInfo()->HasFlags(eHandleFlag_Dirty));
    const Handle<SoundEventData> again = GetSoundEventDataHandle(Symbol("{guid}"));
    EXPECT_EQ(again.Get(), first.Get());
    EXPECT_TRUE(GetSoundEventDataHandle(Symbol()).IsEmpty());
}

// With a bus description a new reverb handle is sent once (its values, or
// the default room when it has no object); without one the global default
// is sent when it differs from what was sent last.
TEST_F(MainThreadSoundResources, TheReverbIsSentOnlyWhenItChanges) {
    const Handle<SoundReverbDefinition> hallHandle = Cached<SoundReverbDefinition>("hall.reverb");
    hallHandle->mfDecayTime = 4.0f;
    AudioCommandQueue queue;
    const auto sentDecay = [&queue]() -> std::vector<float> {
        std::vector<float> decays;
        for (const AudioMessage& message : Posted(queue)) {
            EXPECT_EQ(message.mType, Symbol("ChangeReverb"));
            decays.push_back(Payload<SoundReverbDefinition>(message).mfDecayTime);
        }
        return decays;
    };

    Implementation withBuses;
    const uint8_t busDescription[3] = {0, 1, 0};
    withBuses.HandleReply(Reply("InitComplete", busDescription, 3));
    withBuses.PostReverbChange(queue, Handle<SoundReverbDefinition>());
    EXPECT_TRUE(sentDecay().empty()) << "no handle";
    withBuses.PostReverbChange(queue, hallHandle);
    withBuses.PostReverbChange(queue, hallHandle);
    EXPECT_EQ(sentDecay(), std::vector<float>{4.0f});
    withBuses.PostReverbChange(queue, Handle<SoundReverbDefinition>(Symbol("missing.reverb")));
    EXPECT_EQ(sentDecay(), std::vector<float>{1.49f}) << "the default room";

    Implementation withoutBuses;
    withoutBuses.PostReverbChange(queue, hallHandle);
    EXPECT_TRUE(sentDecay().empty()) << "the global default is already current";
    SoundReverbDefinition cave;
    cave.mfDecayTime = 7.0f;
    withoutBuses.SetGlobalDefaultReverb(cave);
    withoutBuses.PostReverbChange(queue, hallHandle);
    withoutBuses.PostReverbChange(queue, Handle<SoundReverbDefinition>());
    EXPECT_EQ(sentDecay(), std::vector<float>{7.0f});
}

// A sound length from the audio thread reaches a sound that is here, and
// raises the flag; one for a sound that is not here loads nothing.
TEST_F(MainThreadSoundResources, ASoundLengthReachesOnlyASoundThatIsHere) {
    const Handle<SoundData> sound = Cached<SoundData>("gulls.wav");
    Implementation side;
    AsyncSoundLengthResult result;
    result.mKey = Symbol("elsewhere.wav");
    result.mLength = 3.0f;
    side.HandleReply(Reply("AsyncSoundDataLengthResult", &result, sizeof result));
    EXPECT_FALSE(side.HasSoundLengthArrived());
    result.mKey = Symbol("gulls.wav");
    side.HandleReply(Reply("AsyncSoundDataLengthResult", &result, sizeof result));
    EXPECT_TRUE(side.HasSoundLengthArrived());
    EXPECT_EQ(sound->mLength, 3.0f);
}

using MessagePayloadScript::Hex;

// "PlaySoundData" as message_payloads.py reads it from the message's own
// layout: the sound's name and location, the stream flag, the owner in both
// places, and the parameters field by field. A snapshot that loads follows
// as "ChangeChannelSnapshot" with a record of its levels.
TEST_F(MainThreadSoundResources, PlaySoundDataMatchesTheMessageLayout) {
    WriteFile("gulls.wav", {'R', 'I', 'F', 'F'});
    const Handle<SoundData> sound(Symbol("gulls.wav"));
    ASSERT_NE(sound.Get(), nullptr);
    sound->SetStream(true);
    const Handle<SoundBusSnapshot::Snapshot> snapshot = Cached<SoundBusSnapshot::Snapshot>("quiet.bussnapshot");
    snapshot->mBusVolumes[Symbol("music")] = -6.0f;

    ChannelParams params;
    params.mTimelineStamp = 123456789;
    params.mDirtyMask = 0x8;
    params.mStartOffset = 1.25f;
    params.mVolume = 0.5f;
    params.mLooping = 1;
    params.mIs3D = 1;
    params.mPosition = Vector3(1.0f, -2.0f, 3.5f);
    params.mBus = Symbol("sfx");
    params.mSnapshot = Symbol("quiet.bussnapshot");
    params.mLowPassEnabled = 1;
    params.mSnapshotIntensity = 0.75f;
    params.mLfeSend = 0.125f;
    params.mHighPassCutoff = 440.0f;
    AudioCommandQueue queue;
    ASSERT_TRUE(MainThreadSoundMessages::PostPlaySoundData(queue, 7, params, sound));
    const std::vector<AudioMessage> sent = Posted(queue);
    ASSERT_EQ(sent.size(), 2u);
    ASSERT_EQ(sent[0].mType, Symbol("PlaySoundData"));
    ASSERT_EQ(sent[1].mType, Symbol("ChangeChannelSnapshot"));

    const std::vector<std::string> decoded = MessagePayloadScript::Decode({{"PlaySoundData", CopyOf(sent[0])}});
    ASSERT_EQ(decoded.size(), 1u);
    const std::string expected =
        "ownerId=7 key=" + Hex(Symbol("gulls.wav").GetCRC()) + " key2=" +
        Hex(Symbol("<HandleTest>/").GetCRC()) +
        " unloadWhenUnused=0 stream=1 params.ownerId=7 params.dirtyMask=8 params.requestTime=123456789"
        " params.startOffset=1.25 params.reserved=0 params.volume=0.5 params.pitch=1 params.endThreshold=0.5"
        " params.stopFlag=0 params.paused=0 params.looping=1 params.immediateStop=0 params.is3D=1"
        " params.position=1,-2,3.5 params.bus=" +
        Hex(Symbol("sfx").GetCRC()) + " params.snapshot=" + Hex(Symbol("quiet.bussnapshot").GetCRC()) +
        " params.surroundPanEnabled=0 params.lowPassEnabled=1 params.highPassEnabled=0"
        " params.snapshotIntensity=0.75 params.pan=0 params.surroundDirection=0 params.surroundExtent=0"
        " params.lfeSend=0.125 params.reverbLevel=1 params.minDistance=-1 params.maxDistance=-1"
        " params.lowPassCutoff=-1 params.highPassCutoff=440";
    EXPECT_EQ(decoded[0], expected);

    const auto change = Payload<ChannelSnapshotPayload>(sent[1]);
    EXPECT_EQ(change.mOwnerId, 7);
    EXPECT_EQ(change.mIntensity, 0.75f);
    ASSERT_NE(change.mpSnapshot, nullptr);
    EXPECT_EQ(change.mpSnapshot->mBusVolumes[Symbol("music")], -6.0f);
    PtrModifyRefCount(change.mpSnapshot, -1);  // the message's reference: the last one

    // A sound that is not here plays nothing.
    EXPECT_FALSE(MainThreadSoundMessages::PostPlaySoundData(queue, 8, params, Handle<SoundData>()));
    EXPECT_TRUE(queue.IsEmpty());
}

// The event and ambience plays as the script reads them: the event's Symbol,
// the request kind and the expected length; the ambience's key and a
// definition that carries the events, handed over with one reference.
TEST(MainThreadSoundMessages, EventAndAmbiencePlaysMatchTheirLayouts) {
    ChannelParams params;
    params.mTimelineStamp = 5;
    params.mVolume = 0.25f;
    AudioCommandQueue queue;
    MainThreadSoundMessages::PostPlaySoundEventData(queue, 3, params, Symbol("{event}"), 1, 2.5f);
    SoundAmbience::AmbienceDefinition definition;
    definition.mEvents.PushBack(SoundAmbience::EventContext());
    definition.mEvents.PushBack(SoundAmbience::EventContext());
    MainThreadSoundMessages::PostPlayAmbience(queue, 4, params, definition, Symbol("beach"));
    const std::vector<AudioMessage> sent = Posted(queue);
    ASSERT_EQ(sent.size(), 2u);
    ASSERT_EQ(sent[0].mType, Symbol("PlaySoundEventData"));
    ASSERT_EQ(sent[1].mType, Symbol("PlayAmbience"));
    const auto ambience = Payload<PlayAmbiencePayload>(sent[1]);
    ASSERT_NE(ambience.mpDefinition, nullptr);
    EXPECT_EQ(ambience.mpDefinition->GetEvents().GetSize(), 2);
    const Ptr<SoundSystemInternal::AudioThread::AmbienceDefinitionHolder> adopted(ambience.mpDefinition);
    PtrModifyRefCount(ambience.mpDefinition, -1);  // the message's reference, now this holder's

    const std::vector<std::string> decoded =
        MessagePayloadScript::Decode({{"PlaySoundEventData", CopyOf(sent[0])}, {"PlayAmbience", CopyOf(sent[1])}});
    ASSERT_EQ(decoded.size(), 2u);
    const auto field = [](const std::string& line, const std::string& name) {
        const size_t at = line.find(" " + name + "=");
        if (at == std::string::npos)
            return std::string("missing");
        const size_t start = at + name.size() + 2;
        return line.substr(start, line.find(' ', start) - start);
    };
    EXPECT_EQ(field(" " + decoded[0], "ownerId"), "3");
    EXPECT_EQ(field(decoded[0], "event"), Hex(Symbol("{event}").GetCRC()));
    EXPECT_EQ(field(decoded[0], "kind"), "1");
    EXPECT_EQ(field(decoded[0], "expectedLength"), "2.5");
    EXPECT_EQ(field(decoded[0], "params.ownerId"), "3");
    EXPECT_EQ(field(decoded[0], "params.requestTime"), "5");
    EXPECT_EQ(field(decoded[0], "params.volume"), "0.25");
    EXPECT_EQ(field(decoded[0], "voiceKey0"), "0x0");
    EXPECT_EQ(field(" " + decoded[1], "ownerId"), "4");
    EXPECT_EQ(field(decoded[1], "params.ownerId"), "4");
    EXPECT_EQ(field(decoded[1], "definition"), Hex(uint64_t(uintptr_t(ambience.mpDefinition))));
    EXPECT_EQ(field(decoded[1], "key"), Hex(Symbol("beach").GetCRC()));
}

} // namespace
