// The play parameters' change bits, and the messages the main thread sends
// for them, read back byte by byte from their layouts.

#include "GameEngine/audio/AudioThreadQueues.h"
#include "GameEngine/audio/ChannelParams.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(AudioThreadChannelParams, FloatSettersRaiseTheirBitOnlyForRealChanges) {
    using Setter = void (ChannelParams::*)(float);
    const struct {
        const char* name;
        Setter set;
        float ChannelParams::*field;
        uint32_t bit;
    } rows[] = {
        {"startOffset", &ChannelParams::SetStartOffset, &ChannelParams::mStartOffset, 0x4},
        {"volume", &ChannelParams::SetVolume, &ChannelParams::mVolume, 0x8},
        {"pitch", &ChannelParams::SetPitch, &ChannelParams::mPitch, 0x10},
        {"pan", &ChannelParams::SetPan, &ChannelParams::mPan, 0x40},
        {"reverbLevel", &ChannelParams::SetReverbLevel, &ChannelParams::mReverbLevel, 0x80},
        {"minDistance", &ChannelParams::SetMinDistance, &ChannelParams::mMinDistance, 0x100},
        {"maxDistance", &ChannelParams::SetMaxDistance, &ChannelParams::mMaxDistance, 0x200},
        {"lowPassCutoff", &ChannelParams::SetLowPassCutoff, &ChannelParams::mLowPassCutoff, 0x8000},
        {"highPassCutoff", &ChannelParams::SetHighPassCutoff, &ChannelParams::mHighPassCutoff, 0x10000},
        {"surroundDirection", &ChannelParams::SetSurroundDirection, &ChannelParams::mSurroundDirection, 0x40000},
        {"surroundExtent", &ChannelParams::SetSurroundExtent, &ChannelParams::mSurroundExtent, 0x80000},
        {"lfeSend", &ChannelParams::SetLfeSend, &ChannelParams::mLfeSend, 0x100000},
        {"snapshotIntensity", &ChannelParams::SetSnapshotIntensity, &ChannelParams::mSnapshotIntensity, 0x400000},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ChannelParams params;
        const float start = params.*row.field;
        (params.*row.set)(start + 5e-7f);
        EXPECT_EQ(params.mDirtyMask, 0u) << "a change within 1e-6 is not one";
        EXPECT_EQ(params.*row.field, start);
        (params.*row.set)(start - 0.25f);
        EXPECT_EQ(params.mDirtyMask, row.bit);
        EXPECT_EQ(params.*row.field, start - 0.25f);
    }
}

TEST(AudioThreadChannelParams, FlagNameAndPositionSettersRaiseTheirBitOnChange) {
    const struct {
        const char* name;
        void (*setSame)(ChannelParams&);
        void (*setOther)(ChannelParams&);
        uint32_t bit;
    } rows[] = {
        {"stop", [](ChannelParams& p) { p.SetStopFlag(false); }, [](ChannelParams& p) { p.SetStopFlag(true); }, 0x2},
        {"paused", [](ChannelParams& p) { p.SetPaused(false); }, [](ChannelParams& p) { p.SetPaused(true); }, 0x800},
        {"looping", [](ChannelParams& p) { p.SetLooping(false); }, [](ChannelParams& p) { p.SetLooping(true); },
         0x1000},
        {"lowPassEnabled", [](ChannelParams& p) { p.SetLowPassEnabled(false); },
         [](ChannelParams& p) { p.SetLowPassEnabled(true); }, 0x2000},
        {"highPassEnabled", [](ChannelParams& p) { p.SetHighPassEnabled(false); },
         [](ChannelParams& p) { p.SetHighPassEnabled(true); }, 0x4000},
        {"surroundPanEnabled", [](ChannelParams& p) { p.SetSurroundPanEnabled(false); },
         [](ChannelParams& p) { p.SetSurroundPanEnabled(true); }, 0x20000},
        {"bus", [](ChannelParams& p) { p.SetBus(Symbol()); }, [](ChannelParams& p) { p.SetBus(Symbol("/music")); },
         0x400},
        {"snapshot", [](ChannelParams& p) { p.SetSnapshot(Symbol("")); },
         [](ChannelParams& p) { p.SetSnapshot(Symbol("quiet")); }, 0x200000},
        // The position moves when its squared distance exceeds 1e-6: 0.0009 does not, 0.0011 does.
        {"position", [](ChannelParams& p) { p.SetPosition(Vector3(0.0009f, 0, 0)); },
         [](ChannelParams& p) { p.SetPosition(Vector3(0.0011f, 0, 0)); }, 0x20},
        // The end window is sent only when it grows.
        {"endThreshold", [](ChannelParams& p) { p.SetEndThreshold(0.1f); },
         [](ChannelParams& p) { p.SetEndThreshold(0.75f); }, 0x800000},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ChannelParams params;
        row.setSame(params);
        EXPECT_EQ(params.mDirtyMask, 0u);
        row.setOther(params);
        EXPECT_EQ(params.mDirtyMask, row.bit);
        row.setSame(params);
        EXPECT_EQ(params.mDirtyMask, row.bit) << "changing back keeps the bit; clearing is the sender's";
    }
}

int32_t Int32At(std::span<const uint8_t> bytes, size_t at) {
    return int32_t(uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
                   uint32_t(bytes[at + 3]) << 24);
}

float FloatAt(std::span<const uint8_t> bytes, size_t at) {
    const uint32_t word = uint32_t(Int32At(bytes, at));
    float value;
    std::memcpy(&value, &word, 4);
    return value;
}

std::vector<AudioMessage> Take(AudioCommandQueue& queue) {
    std::vector<AudioMessage> messages;
    EXPECT_TRUE(queue.Publish());
    queue.TakeAll(messages);
    return messages;
}

TEST(AudioThreadChannelParams, ParameterChangeCarriesOwnerNumberAndValue) {
    using Setter = void (ChannelParams::*)(float);
    const struct {
        uint32_t bit;
        Setter set;
        int32_t number;
    } rows[] = {
        {0x4, &ChannelParams::SetStartOffset, 1},     {0x8, &ChannelParams::SetVolume, 2},
        {0x10, &ChannelParams::SetPitch, 3},          {0x800000, &ChannelParams::SetEndThreshold, 4},
        {0x40, &ChannelParams::SetPan, 5},            {0x40000, &ChannelParams::SetSurroundDirection, 6},
        {0x80000, &ChannelParams::SetSurroundExtent, 7}, {0x100000, &ChannelParams::SetLfeSend, 8},
        {0x80, &ChannelParams::SetReverbLevel, 9},    {0x100, &ChannelParams::SetMinDistance, 10},
        {0x200, &ChannelParams::SetMaxDistance, 11},  {0x8000, &ChannelParams::SetLowPassCutoff, 12},
        {0x10000, &ChannelParams::SetHighPassCutoff, 13}, {0x400000, &ChannelParams::SetSnapshotIntensity, 14},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.number);
        AudioCommandQueue queue;
        ChannelParams params;
        params.mOwnerId = 41;
        EXPECT_FALSE(params.SendParameterChange(queue, row.bit)) << "not raised: nothing sent";
        (params.*row.set)(3.5f + float(row.number));
        EXPECT_TRUE(params.SendParameterChange(queue, row.bit));
        EXPECT_EQ(params.mDirtyMask, row.bit) << "the mask is left to the caller";
        const std::vector<AudioMessage> messages = Take(queue);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].mType, Symbol("ChangeChannelParameter"));
        ASSERT_EQ(messages[0].mPayload.size(), 12u);
        EXPECT_EQ(Int32At(messages[0].mPayload, 0), 41);
        EXPECT_EQ(Int32At(messages[0].mPayload, 4), row.number);
        EXPECT_EQ(FloatAt(messages[0].mPayload, 8), 3.5f + float(row.number));
    }

    // Bits that travel in messages of their own send no parameter.
    AudioCommandQueue queue;
    ChannelParams params;
    params.mDirtyMask = 0xFFFFFFFFu;
    for (const uint32_t bit : {0x1u, 0x2u, 0x20u, 0x400u, 0x800u, 0x1000u, 0x2000u, 0x200000u})
        EXPECT_FALSE(params.SendParameterChange(queue, bit)) << bit;
    EXPECT_TRUE(Take(queue).empty());
}

TEST(AudioThreadChannelParams, StopPauseLoopAndPositionMessagesCarryTheRecord) {
    AudioCommandQueue queue;
    ChannelParams params;
    params.mOwnerId = 300;
    params.mPaused = 1;
    params.mLooping = 0;
    params.mPosition = Vector3(1.5f, -2.0f, 8.25f);
    EXPECT_TRUE(params.SendStop(queue));
    EXPECT_TRUE(params.SendPaused(queue));
    EXPECT_TRUE(params.SendLooping(queue));
    EXPECT_TRUE(params.SendPosition(queue));
    const std::vector<AudioMessage> messages = Take(queue);
    ASSERT_EQ(messages.size(), 4u);

    EXPECT_EQ(messages[0].mType, Symbol("StopChannel"));
    ASSERT_EQ(messages[0].mPayload.size(), 4u);
    EXPECT_EQ(Int32At(messages[0].mPayload, 0), 300);

    const struct {
        const AudioMessage& message;
        const char* type;
        uint8_t flag;
    } flags[] = {{messages[1], "PauseChannel", 1}, {messages[2], "SetChannelLooped", 0}};
    for (const auto& row : flags) {
        SCOPED_TRACE(row.type);
        EXPECT_EQ(row.message.mType, Symbol(row.type));
        ASSERT_EQ(row.message.mPayload.size(), 8u);
        EXPECT_EQ(Int32At(row.message.mPayload, 0), 300);
        EXPECT_EQ(row.message.mPayload[4], row.flag);
    }

    EXPECT_EQ(messages[3].mType, Symbol("ChangeChannel3dPostion"));
    ASSERT_EQ(messages[3].mPayload.size(), 16u);
    EXPECT_EQ(Int32At(messages[3].mPayload, 0), 300);
    EXPECT_EQ(FloatAt(messages[3].mPayload, 4), 1.5f);
    EXPECT_EQ(FloatAt(messages[3].mPayload, 8), -2.0f);
    EXPECT_EQ(FloatAt(messages[3].mPayload, 12), 8.25f);
}

} // namespace
