/*
 * Gives tests a channel with no real sound behind it and a clock moved by hand. A test passes a
 * Script and a vector of Call to a RecordingChannel, lets the code under test drive it, then
 * compares the recorded values through ValuesOf and ExpectNear. The script is also live state: its
 * counters run down as calls arrive. Messages meant for the main thread are read separately by
 * TakeReports and compared with Played and Stopped.
 */
#pragma once

// A kind of audio-thread channel for tests: it answers what its script says
// and records every call it receives, and the clock the channels read steps
// only when a test says so.

#include "GameEngine/audio/AudioThreadChannel.h"
#include "StoredAudioMessage.h"
#include "GameEngine/audio/AudioThreadContext.h"
#include "GameEngine/audio/ChannelMessages.h"
#include "GameEngine/audio/SoundKeys.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/core/PerformanceTimer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace ChannelTest {

using SoundSystemInternal::AudioThread::Channel;
using SoundSystemInternal::AudioThread::ChannelKind;
using SoundSystemInternal::AudioThread::ChannelState;

inline int64_t gCounterTicks = 0;
inline int64_t SteppedCounter() { return gCounterTicks; }
// Rounds to the nearest tick, since a quotient just below a whole number would otherwise lose a
// tick. At 0.001 seconds per tick, 0.5 seconds adds 500.
inline void PassSeconds(double seconds) { gCounterTicks += std::llround(seconds / GetSecondsPerCounterTick()); }

// Installs the stepped counter for the life of a test.
struct SteppedClock {
    SteppedClock() {
        // The count is a global that outlives this object, so it is set back here, before the
        // source is installed.
        gCounterTicks = 1000;
        PerformanceTimer::SetCounterSource(&SteppedCounter);
    }
    ~SteppedClock() { PerformanceTimer::SetCounterSource(nullptr); }
};

// The channel id lets several channels share one vector. Flags are stored as 1 or 0, and calls
// without an argument as 0.
struct Call {
    int32_t channel;
    std::string name;
    float value;
};

// What the kind answers.
struct Script {
    bool failed = false;
    bool loadFailsWhilePending = false;
    int notLoadedTicks = 0; // BeginLoad calls answered "not loaded"
    int pendingPolls = 0;   // PollLoad calls still pending
    int refusedStarts = 0;  // Start calls answered false
    bool looping = false;
    bool canStartAtOffset = true;
    bool stoppedFlag = false;
    bool ignoresPlayerOrigin = false;
    float length = 0.0f;
    float position = 0.0f;  // while the voice exists
    bool playsOn = true;    // the voice keeps playing until stopped
    std::function<void(Channel&)> onUpdate;
};

class RecordingChannel : public Channel {
public:
    RecordingChannel(AudioThreadContext& context, int32_t id, const ChannelParams& params, Script script,
                     std::vector<Call>* calls)
        : Channel(context, id, ChannelKind::eChannelKind_LowLevel, params, Symbol("test sound")),
          mScript(std::move(script)), mpCalls(calls) {}

    Script& GetScript() { return mScript; }
    bool HasVoice() const { return mbVoice; }

    float GetAudibility() const override { return mbVoice ? 1.0f : 0.0f; }
    // The clone copies the script as it stands, with counters already run down, but starts
    // unloaded and without a voice. It records into the same vector under its own id.
    Ptr<Channel> Clone() const override {
        return new RecordingChannel(mContext, mContext.NewChannelId(), mParams, mScript, mpCalls);
    }
    void Stop(bool immediate) override {
        Record("Stop", immediate);
        mbVoice = false;
    }
    float GetPosition() const override { return mbVoice ? mScript.position : 0.0f; }
    float GetLength() const override { return mScript.length; }
    bool IsLooping() const override { return mScript.looping; }
    bool CanStartAtOffset() const override { return mScript.canStartAtOffset; }
    bool GetStoppedFlag() const override { return mScript.stoppedFlag; }
    void Resume() override {
        Record("Resume", 0);
        Channel::Resume();
    }
    bool HasFailed() const override { return mScript.failed; }
    void BeginLoad() override {
        Record("BeginLoad", 0);
        // The counter is read before it drops: from 2, the first two calls leave the channel
        // unloaded and the third, reading 0, loads it. Later calls read negative values, so it
        // stays loaded.
        mbLoaded = mScript.notLoadedTicks-- <= 0;
    }
    bool IsLoaded() const override { return mbLoaded; }
    bool Start(float offset) override {
        Record("Start", offset);
        // A refused start is already recorded at this point. With refusedStarts at 1, the first
        // call makes no voice and the second does.
        if (mScript.refusedStarts-- > 0)
            return false;
        mbVoice = true;
        return true;
    }
    void PollLoad() override {
        Record("PollLoad", 0);
        // With pendingPolls at 2, the script keeps IsPending true until the second poll. A
        // scripted failure shows in HasFailed after the first.
        --mScript.pendingPolls;
        if (mScript.loadFailsWhilePending)
            mScript.failed = true;
    }
    bool IsPending() const override { return IsSuspended() || mScript.pendingPolls > 0; }
    void Finish() override {
        Record("Finish", 0);
        mbVoice = false;
    }
    bool IgnoresPlayerOrigin() const override { return mScript.ignoresPlayerOrigin; }
    void Update(float dt) override {
        Record("Update", dt);
        // The hook runs after the call is recorded and may change the script or call the channel
        // in the middle of an update.
        if (mScript.onUpdate)
            mScript.onUpdate(*this);
    }
    void Set3DPosition(const Vector3& position) override { Record("Set3DPosition", position.x); }
    void ApplyVolume(float volume) override { Record("ApplyVolume", volume); }
    void ApplyPaused(bool paused) override { Record("ApplyPaused", paused); }
    // With playsOn false the voice has ended but still exists, so HasVoice stays true until Stop,
    // Finish or a suspend.
    bool IsPlaying() const override { return mbVoice && mScript.playsOn; }

protected:
    void ReleaseForSuspend() override {
        Record("ReleaseForSuspend", 0);
        mbVoice = false;
    }

private:
    void Record(const char* name, float value) const {
        if (mpCalls)
            mpCalls->push_back({GetId(), name, value});
    }

    Script mScript;
    // Not owned: the vector must outlive the channel and its clones. Null turns recording off.
    std::vector<Call>* mpCalls;
    bool mbLoaded = false;
    bool mbVoice = false;
};

// The values of every recorded call of that name, in order.
inline std::vector<float> ValuesOf(const std::vector<Call>& calls, const std::string& name) {
    std::vector<float> values;
    for (const Call& call : calls)
        if (call.name == name)
            values.push_back(call.value);
    return values;
}

inline void ExpectNear(const std::vector<float>& actual, const std::vector<float>& expected) {
    // Keeps the loop within both vectors. A mismatch returns from this helper only; the calling
    // test goes on.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-5f) << "value " << i;
}

// The reports the context handed to the main thread, as {type, owner, flag}.
struct Report {
    Symbol type;
    int32_t owner;
    uint8_t flag;
    size_t size;
    bool operator==(const Report&) const = default;
};

inline std::vector<Report> TakeReports(AudioThreadContext& context) {
    const std::vector<StoredMessage> messages = TakeAllReports(context);
    std::vector<Report> reports;
    for (const StoredMessage& message : messages) {
        // The owner -2 and flag 0xFF remain when the payload is shorter than five bytes, which
        // marks a message too short to read.
        Report report{message.mType, -2, 0xFF, message.mPayload.size()};
        // The owner's little-endian int32 at 0, the flag byte at 4.
        if (message.mPayload.size() >= 5) {
            const uint8_t* bytes = message.mPayload.data();
            // Widening each byte to unsigned first keeps the top shift out of a sign bit; FF FF FF
            // FF comes out as -1.
            report.owner = int32_t(uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                                   uint32_t(bytes[3]) << 24);
            report.flag = bytes[4];
        }
        reports.push_back(report);
    }
    return reports;
}

// The size is part of the comparison, so a payload that is not eight bytes long fails even when
// owner and flag match.
inline Report Played(int32_t owner, bool played) { return {SoundKeys::kChannelPlayed, owner, played, 8}; }
inline Report Stopped(int32_t owner, bool flag) { return {SoundKeys::kChannelStopped, owner, flag, 8}; }

} // namespace ChannelTest
