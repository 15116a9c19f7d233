// The play parameters' change bits, and the messages the main thread sends
// for them, read back byte by byte from their layouts.

#include "GameEngine/audio/AudioThreadQueues.h"
#include "GameEngine/audio/ChannelParams.h"
#include "GameEngine/audio/SoundSystemImplementation.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/core/PerformanceTimer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(AudioThreadChannelParams, FloatSettersRaiseTheirBitOnlyForRealChanges) {
    using Setter = void (ChannelParams::*)(float);
    // Pointers to the setter and to the field let one loop check every row in the same way.
    const struct {
        const char* name;
        Setter set;
        float ChannelParams::*field;
        uint32_t bit;
    } rows[] = {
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
        // New parameters for each row, so comparing the whole mask also proves that no setter
        // raises a neighbour's bit.
        ChannelParams params;
        // Both steps are taken from the default, whatever it is. For a default of 16 or more,
        // floats lie about 1.9e-6 apart and the small step rounds back to the default itself.
        const float start = params.*row.field;
        (params.*row.set)(start + 5e-7f);
        EXPECT_EQ(params.mDirtyMask, 0u) << "a change within 1e-6 is not one";
        // An ignored value is not stored either, so later changes are still measured from the old
        // one and slow drift is noticed once it adds up.
        EXPECT_EQ(params.*row.field, start);
        (params.*row.set)(start - 0.25f);
        EXPECT_EQ(params.mDirtyMask, row.bit);
        EXPECT_EQ(params.*row.field, start - 0.25f);
    }
}

TEST(AudioThreadChannelParams, FlagNameAndPositionSettersRaiseTheirBitOnChange) {
    // In each row setSame gives a value that must count as no change to new parameters, and
    // setOther one that must. The lambdas capture nothing, which lets them convert to plain
    // function pointers.
    const struct {
        const char* name;
        void (*setSame)(ChannelParams&);
        void (*setOther)(ChannelParams&);
        uint32_t bit;
    } rows[] = {
        {"paused", [](ChannelParams& p) { p.SetPaused(false); }, [](ChannelParams& p) { p.SetPaused(true); }, 0x800},
        {"looping", [](ChannelParams& p) { p.SetLooping(false); }, [](ChannelParams& p) { p.SetLooping(true); },
         0x1000},
        {"lowPassEnabled", [](ChannelParams& p) { p.SetLowPassEnabled(false); },
         [](ChannelParams& p) { p.SetLowPassEnabled(true); }, 0x2000},
        {"highPassEnabled", [](ChannelParams& p) { p.SetHighPassEnabled(false); },
         [](ChannelParams& p) { p.SetHighPassEnabled(true); }, 0x4000},
        {"surroundPanEnabled", [](ChannelParams& p) { p.SetSurroundPanEnabled(false); },
         [](ChannelParams& p) { p.SetSurroundPanEnabled(true); }, 0x1E0040},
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
        // With the squared distance, 0.0009 gives 8.1e-7, under the limit of 1e-6, while 0.0011
        // gives 1.21e-6 and counts as a move.
        row.setSame(params);
        EXPECT_EQ(params.mDirtyMask, 0u);
        row.setOther(params);
        EXPECT_EQ(params.mDirtyMask, row.bit);
        // For the position and the end window this second call is itself ignored: 0.0011 back to
        // 0.0009 is a move of 0.0002, and 0.1 is smaller than the 0.75 now held.
        row.setSame(params);
        EXPECT_EQ(params.mDirtyMask, row.bit) << "changing back keeps the bit; clearing is the sender's";
    }
}

TEST(AudioThreadChannelParams, StopIsRequestedOnce) {
    // {requests, bit raised after the last, bit raised after clearing and asking again}
    const struct {
        int requests;
        uint32_t first;
        uint32_t again;
    } rows[] = {{0, 0u, 0u}, {1, 0x2u, 0u}, {3, 0x2u, 0u}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.requests);
        ChannelParams params;
        // Three requests leave the same state as one.
        for (int i = 0; i < row.requests; ++i)
            params.RequestStop();
        EXPECT_EQ(params.mDirtyMask, row.first);
        // The flag outlives the mask: it records that a stop was asked for, and is what tells a
        // repeated request from a first one after the mask has been cleared.
        EXPECT_EQ(params.mStopFlag, row.requests > 0 ? 1 : 0);
        // Without a request there is nothing sent that could be sent twice.
        if (row.requests == 0)
            continue;
        params.mDirtyMask = 0;  // sent
        params.RequestStop();
        EXPECT_EQ(params.mDirtyMask, row.again) << "a stop already sent is not sent again";
    }
}

// The default is 0.5. A value has to exceed it by more than 1e-6 to be stored and marked, so
// smaller and negative values leave both the field and the mask as they were.
TEST(AudioThreadChannelParams, ToleranceOnlyGrows) {
    const struct {
        float set;
        float kept;
        uint32_t bits;
    } rows[] = {
        {0.3f, 0.5f, 0u},              // smaller: ignored
        {0.5f + 5e-7f, 0.5f, 0u},      // within 1e-6
        {2.0f, 2.0f, 0x800000u},
        {-1.0f, 0.5f, 0u},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.set);
        ChannelParams params;
        params.SetEndThreshold(row.set);
        EXPECT_EQ(params.mEndThreshold, row.kept);
        EXPECT_EQ(params.mDirtyMask, row.bits);
    }
}

TEST(AudioThreadChannelParams, SurroundPanToggleResendsPanAndSurroundValues) {
    ChannelParams params;
    params.SetSurroundPanEnabled(true);
    // The mask is made up of 0x40 for the pan, 0x40000 for the direction, 0x80000 for the extent,
    // 0x100000 for the LFE send and 0x20000, which none of those setters raises.
    EXPECT_EQ(params.mDirtyMask, 0x1E0040u);
    // Each of the four values has a parameter number other than 0, so SendParameterChange can
    // carry it.
    for (const uint32_t bit : {0x40u, 0x40000u, 0x80000u, 0x100000u})
        EXPECT_EQ(ChannelParams::ParameterNumberOf(bit) != 0, true) << bit;
    params.mDirtyMask = 0;
    params.SetSurroundPanEnabled(true);
    EXPECT_EQ(params.mDirtyMask, 0u) << "no change, nothing raised";
    params.SetSurroundPanEnabled(false);
    // The same set goes up in both directions, since the receiver needs the values again whenever
    // the way of panning changes.
    EXPECT_EQ(params.mDirtyMask, 0x1E0040u) << "turning it off sends the plain pan again";
    EXPECT_EQ(params.mSurroundPanEnabled, 0);
}

// The performance counter stepped by the test, in seconds.
double gTimelineSeconds = 0.0;
// Turns seconds back into counter ticks, so code that reads the counter and multiplies by the tick
// length gets gTimelineSeconds back, to within one tick.
int64_t TimelineCounter() { return int64_t(gTimelineSeconds / GetSecondsPerCounterTick()); }

// Puts the test's counter in place for its own lifetime. It has to be constructed before the
// parameters, whose time estimate runs from their making, and its destructor takes the counter out
// again for later tests.
struct TimelineClock {
    TimelineClock() {
        gTimelineSeconds = 100.0;
        PerformanceTimer::SetCounterSource(&TimelineCounter);
    }
    ~TimelineClock() { PerformanceTimer::SetCounterSource(nullptr); }
};

// The parameters estimate where the sound should be by adding real time, and a new position counts
// as a seek when it is off by the tolerance or more. After 0.5 s and 0.1 s the estimate is 0.6, so
// 1.6 is off by 1.0 and is sent; 0.49 after 0.1 s is off by 0.39 and is not.
TEST(AudioThreadChannelParams, TimelineIsSentOnlyOnSeekOrDrift) {
    TimelineClock clock;
    // Each call: real seconds passed before it, the controller's time, send
    // now, and whether the position bit is raised by it.
    struct Call {
        double elapsed;
        float time;
        bool sendNow;
        bool raised;
    };
    // In the stall row the controller stays at 0: after 0.3 s it is off by 0.3, after 0.6 s by
    // 0.6, so a call that sends nothing must not reset the estimate. In the second row, send now
    // compares 1.0 with the 0.5 given before, not with the estimate, which is at 1.0 too.
    const struct {
        const char* name;
        std::vector<Call> calls;
        float tolerance;
    } rows[] = {
        {"in step with real time", {{0.5, 0.5f, false, false}, {0.5, 1.0f, false, false}, {1.0, 2.0f, false, false}}, 0.5f},
        {"send now in step", {{0.5, 0.5f, false, false}, {0.5, 1.0f, true, true}}, 0.5f},
        {"send now to where it already is", {{0.0, 0.0f, true, false}}, 0.5f},
        {"send now within 1e-6", {{0.0, 5e-7f, true, false}}, 0.5f},
        {"a jump of a second", {{0.5, 0.5f, false, false}, {0.1, 1.6f, false, true}}, 0.5f},
        {"a drift just under the tolerance", {{0.1, 0.49f, false, false}}, 0.5f},
        {"a drift of the tolerance", {{0.1, 0.6f, false, true}}, 0.5f},
        {"a raised tolerance swallows the jump", {{0.1, 1.1f, false, false}}, 2.0f},
        {"the controller stalls", {{0.3, 0.0f, false, false}, {0.3, 0.0f, false, true}}, 0.5f},
        {"negative times are ignored", {{0.1, -1.0f, true, false}}, 0.5f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ChannelParams params;
        params.SetEndThreshold(row.tolerance);
        // A tolerance of 2.0 raises a bit of its own, which would spoil the exact comparison of
        // the mask below.
        params.mDirtyMask = 0;
        for (size_t i = 0; i < row.calls.size(); ++i) {
            SCOPED_TRACE(i);
            const Call& call = row.calls[i];
            // The counter moves first, so the call sees the elapsed time as already passed.
            gTimelineSeconds += call.elapsed;
            params.SetTimelinePosition(call.time, call.sendNow);
            EXPECT_EQ(params.mDirtyMask, call.raised ? 0x4u : 0u);
            // Two cases are left out because the value is not stored there: a negative time, and a
            // send now that lies within 1e-6 of what is held.
            if (call.time >= 0.0f && (!call.sendNow || call.raised))
                EXPECT_EQ(params.mStartOffset, call.time) << "the value is kept even when not sent";
            // Stands in for the sender, who clears the mask once the message is out.
            params.mDirtyMask = 0;
        }
    }

    // A sent position resets the estimate: the same drift again is not a new one.
    ChannelParams params;
    gTimelineSeconds += 0.1;
    // The estimate is 0.1 and the position 1.6, a drift of 1.5 against the default tolerance of
    // 0.5.
    params.SetTimelinePosition(1.6f, false);
    EXPECT_EQ(params.mDirtyMask, 0x4u);
    EXPECT_NEAR(params.mTimelineEstimate, 1.6f, 1e-6f);
    params.mDirtyMask = 0;
    gTimelineSeconds += 0.25;
    // The estimate went on from 1.6 by 0.25 and agrees. Had it not been reset by the send, it
    // would be at 0.35 and the drift would be 1.5 once more.
    params.SetTimelinePosition(1.85f, false);
    EXPECT_EQ(params.mDirtyMask, 0u);
    EXPECT_NEAR(params.mTimelineEstimate, 1.85f, 1e-5f);
}

// Declared ahead because the next test uses it before its definition further down.
std::vector<AudioMessage> Take(AudioCommandQueue& queue);

// What is compared is which names are posted and in what order, not their values. Setting b, a and
// b again posts b and then a: the second b changes a value already pending and keeps its place.
// After a post, a value equal to the one posted makes nothing pending.
TEST(AudioThreadChannelParams, EventParametersArePendingOnceUntilPosted) {
    using Set = SoundSystem::Implementation::EventParameterSet;
    // Each step sets {name, value}; a name of "post" posts instead. The
    // names posted by each post, in order.
    const struct {
        const char* name;
        std::vector<std::pair<const char*, float>> steps;
        std::vector<std::vector<const char*>> posts;
    } rows[] = {
        {"the same value twice", {{"Intensity", 0.5f}, {"Intensity", 0.5f}, {"post", 0}}, {{"Intensity"}}},
        {"a change while pending", {{"Intensity", 0.5f}, {"Intensity", 0.75f}, {"post", 0}}, {{"Intensity"}}},
        {"the same value after the post", {{"Intensity", 0.5f}, {"post", 0}, {"Intensity", 0.5f}, {"post", 0}},
         {{"Intensity"}, {}}},
        {"a new value after the post", {{"Intensity", 0.5f}, {"post", 0}, {"Intensity", 0.25f}, {"post", 0}},
         {{"Intensity"}, {"Intensity"}}},
        {"names keep the order they became pending", {{"b", 1}, {"a", 2}, {"b", 3}, {"post", 0}}, {{"b", "a"}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Set set;
        AudioCommandQueue queue;
        std::vector<std::vector<const char*>> posts;
        for (const auto& [name, value] : row.steps) {
            // Made a string so that the text is compared; two const char pointers would be
            // compared by address.
            if (std::string(name) != "post") {
                set.Set(Symbol(name), value);
                continue;
            }
            EXPECT_TRUE(set.Post(queue, 5));
            // Added even if the post sends nothing, because an empty post must show up as an empty
            // list in the comparison.
            posts.push_back({});
            EXPECT_FALSE(set.HasPending());
            for (const AudioMessage& message : Take(queue)) {
                // The name's CRC is read from bytes 8 to 15, so the size has to be checked before
                // the copy.
                ASSERT_GE(message.mPayload.size(), 20u);
                uint64_t crc = 0;
                std::memcpy(&crc, message.mPayload.data() + 8, 8);
                // Messages carry the CRC and not the text, so the name is found again by hashing
                // the names of the steps. A name can occur in several steps; the break keeps it to
                // one entry per message.
                for (const auto& [known, unused] : row.steps)
                    if (Symbol(known).GetCRC() == crc) {
                        posts.back().push_back(known);
                        break;
                    }
            }
        }
        // The sizes are asserted first, as the loops below index both lists together.
        ASSERT_EQ(posts.size(), row.posts.size());
        for (size_t i = 0; i < posts.size(); ++i) {
            ASSERT_EQ(posts[i].size(), row.posts[i].size()) << i;
            for (size_t j = 0; j < posts[i].size(); ++j)
                EXPECT_STREQ(posts[i][j], row.posts[i][j]);
        }
    }
}

// Reads four bytes, lowest first: 0x2C, 0x01, 0, 0 give 300. Each byte is widened to unsigned
// before the shift, since a byte of 128 or more shifted by 24 would not fit a signed int. The
// caller checks that at + 4 bytes exist.
int32_t Int32At(std::span<const uint8_t> bytes, size_t at) {
    return int32_t(uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
                   uint32_t(bytes[at + 3]) << 24);
}

// Copies the bits of the word instead of converting its number: the word 0x3FC00000 becomes 1.5.
float FloatAt(std::span<const uint8_t> bytes, size_t at) {
    const uint32_t word = uint32_t(Int32At(bytes, at));
    float value;
    std::memcpy(&value, &word, 4);
    return value;
}

// Publishes what was appended and takes it on the same thread, so each call returns the messages
// sent since the previous one.
std::vector<AudioMessage> Take(AudioCommandQueue& queue) {
    std::vector<AudioMessage> messages;
    EXPECT_TRUE(queue.Publish());
    queue.TakeAll(messages);
    return messages;
}

TEST(AudioThreadChannelParams, ParameterChangeCarriesOwnerNumberAndValue) {
    using Setter = void (ChannelParams::*)(float);
    // The numbers do not follow the order of the bits: 0x800000 is number 4, while 0x40 is number
    // 5. They are what the receiver reads, so changing one here means changing the message format.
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
    // The value set is 3.5 plus the number, so each row sends a different one. For the end window,
    // number 4, it is 7.5, which is above the default and therefore accepted.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.number);
        AudioCommandQueue queue;
        ChannelParams params;
        params.mOwnerId = 41;
        EXPECT_FALSE(params.SendParameterChange(queue, row.bit)) << "not raised: nothing sent";
        (params.*row.set)(3.5f + float(row.number));
        EXPECT_TRUE(params.SendParameterChange(queue, row.bit));
        // Sending does not clear the bit, so a caller that leaves the mask alone would send the
        // same value again.
        EXPECT_EQ(params.mDirtyMask, row.bit) << "the mask is left to the caller";
        const std::vector<AudioMessage> messages = Take(queue);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].mType, Symbol("ChangeChannelParameter"));
        // Three fields of four bytes: the owner at 0, the parameter number at 4 and the value at
        // 8.
        ASSERT_EQ(messages[0].mPayload.size(), 12u);
        EXPECT_EQ(Int32At(messages[0].mPayload, 0), 41);
        EXPECT_EQ(Int32At(messages[0].mPayload, 4), row.number);
        EXPECT_EQ(FloatAt(messages[0].mPayload, 8), 3.5f + float(row.number));
    }

    // Bits that travel in messages of their own send no parameter.
    AudioCommandQueue queue;
    ChannelParams params;
    // With every bit raised, a false result can come only from the bit having no parameter number,
    // not from its being unset.
    params.mDirtyMask = 0xFFFFFFFFu;
    for (const uint32_t bit : {0x1u, 0x2u, 0x20u, 0x400u, 0x800u, 0x1000u, 0x2000u, 0x200000u})
        EXPECT_FALSE(params.SendParameterChange(queue, bit)) << bit;
    EXPECT_TRUE(Take(queue).empty());
}

// The fields are written directly and the mask stays 0, yet each send succeeds: unlike
// SendParameterChange, these four do not ask whether a bit is raised.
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
    // An owner above 255 fills more than one byte, so the check also covers the byte order.
    EXPECT_EQ(Int32At(messages[0].mPayload, 0), 300);

    // The rows refer to elements of `messages`, which is const and outlives them.
    const struct {
        const AudioMessage& message;
        const char* type;
        uint8_t flag;
    } flags[] = {{messages[1], "PauseChannel", 1}, {messages[2], "SetChannelLooped", 0}};
    for (const auto& row : flags) {
        SCOPED_TRACE(row.type);
        EXPECT_EQ(row.message.mType, Symbol(row.type));
        // The owner takes bytes 0 to 3 and the flag byte 4; the remaining three bytes are not
        // looked at.
        ASSERT_EQ(row.message.mPayload.size(), 8u);
        EXPECT_EQ(Int32At(row.message.mPayload, 0), 300);
        EXPECT_EQ(row.message.mPayload[4], row.flag);
    }

    // The type is matched as a symbol, so this exact spelling is part of the message.
    EXPECT_EQ(messages[3].mType, Symbol("ChangeChannel3dPostion"));
    // Four bytes for the owner and four for each of the three coordinates.
    ASSERT_EQ(messages[3].mPayload.size(), 16u);
    EXPECT_EQ(Int32At(messages[3].mPayload, 0), 300);
    EXPECT_EQ(FloatAt(messages[3].mPayload, 4), 1.5f);
    EXPECT_EQ(FloatAt(messages[3].mPayload, 8), -2.0f);
    EXPECT_EQ(FloatAt(messages[3].mPayload, 12), 8.25f);
}

} // namespace
