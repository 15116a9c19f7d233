#pragma once

// The play parameters of one sound: its channel state. The main thread keeps
// a copy per playing sound, changes it through the setters below (each
// raises its change bit only when the value really changes) and turns the
// raised bits into messages for the audio thread; the record itself travels
// by value inside the play messages, and every audio-thread channel keeps
// its own copy. Channels never read the change bits.
//
// The timeline position is extrapolated: between calls the record advances
// its estimate by the real time passed, and only a seek or a drift of at
// least the tolerance sends the new position; otherwise the audio side's
// own clock is trusted.
//
// The record is copied byte for byte into message payloads: it stays
// trivially copyable, and its size and field offsets are part of the
// message layouts (checked below).

#include "GameEngine/core/Vector.h"
#include "GameEngine/meta/Symbol.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

class AudioCommandQueue;

struct ChannelParams {
    // Change bits of mDirtyMask. The first marks a record whose channel
    // has not been started yet: its play message goes first.
    static constexpr uint32_t kNotStartedBit = 0x1;
    static constexpr uint32_t kStopBit = 0x2;
    static constexpr uint32_t kStartOffsetBit = 0x4;
    static constexpr uint32_t kVolumeBit = 0x8;
    static constexpr uint32_t kPitchBit = 0x10;
    static constexpr uint32_t kPositionBit = 0x20;
    static constexpr uint32_t kPanBit = 0x40;
    static constexpr uint32_t kReverbLevelBit = 0x80;
    static constexpr uint32_t kMinDistanceBit = 0x100;
    static constexpr uint32_t kMaxDistanceBit = 0x200;
    static constexpr uint32_t kBusBit = 0x400;
    static constexpr uint32_t kPausedBit = 0x800;
    static constexpr uint32_t kLoopingBit = 0x1000;
    static constexpr uint32_t kLowPassEnabledBit = 0x2000;
    static constexpr uint32_t kHighPassEnabledBit = 0x4000;
    static constexpr uint32_t kLowPassCutoffBit = 0x8000;
    static constexpr uint32_t kHighPassCutoffBit = 0x10000;
    static constexpr uint32_t kSurroundPanEnabledBit = 0x20000;
    static constexpr uint32_t kSurroundDirectionBit = 0x40000;
    static constexpr uint32_t kSurroundExtentBit = 0x80000;
    static constexpr uint32_t kLfeSendBit = 0x100000;
    static constexpr uint32_t kSnapshotBit = 0x200000;
    static constexpr uint32_t kSnapshotIntensityBit = 0x400000;
    static constexpr uint32_t kEndThresholdBit = 0x800000;
    // Turning surround panning on or off resends the pan and the three
    // surround values with it: the audio side reads one or the other.
    static constexpr uint32_t kSurroundPanGroupBits =
        kSurroundPanEnabledBit | kPanBit | kSurroundDirectionBit | kSurroundExtentBit | kLfeSendBit;

    // A float counts as changed when it moves by more than this; the
    // position when it moves by more than this squared distance.
    static constexpr float kChangeEpsilon = 1e-6f;

    // The defaults, with the timeline stamped from the performance counter.
    ChannelParams();
    ChannelParams(const ChannelParams&) = default;
    ChannelParams& operator=(const ChannelParams&) = default;

    // Main thread: each stores the value and raises its bit when it changed.
    // Once only: a stopped record stays stopped.
    void RequestStop();
    // The controller's time for the sound (a negative one is ignored). The
    // estimate first advances by the real time since the last stamp. With
    // `sendNow` the position is sent when it moved by more than 1e-6; when
    // the estimate has drifted from the value by at least the tolerance it
    // is sent in any case; either way the estimate becomes the value.
    // Otherwise the value is kept without being sent. The timeline is
    // stamped in every case.
    void SetTimelinePosition(float seconds, bool sendNow);
    // A seek: sent whatever the estimate says.
    void SetStartOffset(float seconds) { SetTimelinePosition(seconds, true); }
    // Restarts the extrapolation from now, the estimate where it is.
    void StampTimeline();
    void SetVolume(float volume);
    void SetPitch(float pitch);
    void SetPosition(const Vector3& position);
    void SetPan(float pan);
    void SetReverbLevel(float level);
    void SetMinDistance(float distance);
    void SetMaxDistance(float distance);
    void SetBus(Symbol bus);
    void SetPaused(bool paused);
    void SetLooping(bool looping);
    void SetLowPassEnabled(bool enabled);
    void SetHighPassEnabled(bool enabled);
    void SetLowPassCutoff(float hertz);
    void SetHighPassCutoff(float hertz);
    void SetSurroundPanEnabled(bool enabled);
    void SetSurroundDirection(float direction);
    void SetSurroundExtent(float extent);
    void SetLfeSend(float level);
    void SetSnapshot(Symbol snapshot);
    void SetSnapshotIntensity(float intensity);
    // The timeline tolerance, which also bounds the sound's end window.
    // Raised only when it grows: a shrinking tolerance is ignored.
    void SetEndThreshold(float seconds);

    // The parameter number "ChangeChannelParameter" carries for a change
    // bit, 0 for bits that travel in other messages.
    static int32_t ParameterNumberOf(uint32_t bit);
    // Posts one "ChangeChannelParameter" {owner, number, value} for the bit
    // when it is raised in mDirtyMask and names a parameter; true when sent,
    // false when not pending or when the message did not fit. Clearing the
    // mask is the caller's.
    bool SendParameterChange(AudioCommandQueue& queue, uint32_t bit) const;
    // The bit is raised and names a parameter: SendParameterChange owes it.
    bool IsParameterPending(uint32_t bit) const { return (mDirtyMask & bit) && ParameterNumberOf(bit) != 0; }
    // These post whatever the record holds; the caller decides by the bits.
    // False when the message did not fit.
    [[nodiscard]] bool SendStop(AudioCommandQueue& queue) const;
    [[nodiscard]] bool SendPaused(AudioCommandQueue& queue) const;
    [[nodiscard]] bool SendLooping(AudioCommandQueue& queue) const;
    [[nodiscard]] bool SendPosition(AudioCommandQueue& queue) const;

    int32_t mOwnerId = -1;  // the main thread's id of the sound; -1 none
    uint32_t mDirtyMask = 0;
    int64_t mTimelineStamp = 0;    // performance counter ticks
    float mStartOffset = 0.0f;     // the timeline position, seconds
    float mTimelineEstimate = 0.0f; // seconds
    float mVolume = 1.0f;       // linear
    float mPitch = 1.0f;
    float mEndThreshold = 0.5f; // the timeline tolerance, seconds
    uint8_t mStopFlag = 0;
    uint8_t mPaused = 0;
    uint8_t mLooping = 0;
    // Copied only; the channel classes read them.
    uint8_t mImmediateStop = 0; // also asks for "ChannelPlayed"
    uint8_t mIs3D = 0;
    Vector3 mPosition;
    Symbol mBus;
    Symbol mSnapshot;
    uint8_t mSurroundPanEnabled = 0;
    uint8_t mLowPassEnabled = 0;
    uint8_t mHighPassEnabled = 0;
    // Full intensity until set: a named snapshot applies whole. Sent only
    // while a snapshot is named.
    float mSnapshotIntensity = 1.0f;
    float mPan = 0.0f;
    float mSurroundDirection = 0.0f;
    float mSurroundExtent = 0.0f;
    float mLfeSend = 0.0f;
    float mReverbLevel = 1.0f;
    float mMinDistance = -1.0f;
    float mMaxDistance = -1.0f;
    float mLowPassCutoff = -1.0f;  // Hz
    float mHighPassCutoff = -1.0f; // Hz

private:
    void ChangeFloat(float& field, float value, uint32_t bit);
    void ChangeFlag(uint8_t& field, bool value, uint32_t bit);
    void ChangeSymbol(Symbol& field, Symbol value, uint32_t bit);
};

static_assert(std::is_trivially_copyable_v<ChannelParams>);
static_assert(sizeof(ChannelParams) == 120, "the record's size is part of the play messages");
static_assert(offsetof(ChannelParams, mStartOffset) == 16 && offsetof(ChannelParams, mStopFlag) == 36 && offsetof(ChannelParams, mPosition) == 44 &&
              offsetof(ChannelParams, mBus) == 56 && offsetof(ChannelParams, mSnapshotIntensity) == 76 &&
              offsetof(ChannelParams, mHighPassCutoff) == 112);
