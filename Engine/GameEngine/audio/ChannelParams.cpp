/*
 * Records changes to one sound's parameters and turns them into messages for the audio thread. The
 * setters compare a new value with the kept one, store it and raise a bit in mDirtyMask; the Send
 * methods read the record and append one message each to a queue. They are const and leave the
 * mask alone, so a caller can retry a failed append and must clear a bit itself once its message
 * is in. Float parameters share one message kind and are told apart by a number from a table.
 */
#include "GameEngine/audio/ChannelParams.h"

#include "GameEngine/audio/AudioThreadQueues.h"
#include "GameEngine/audio/ChannelMessages.h"
#include "GameEngine/audio/SoundKeys.h"

#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/core/PerformanceTimer.h"

#include <cmath>

// Without this stamp the first SetTimelinePosition would add all the ticks since counter value 0
// to the estimate.
ChannelParams::ChannelParams() { StampTimeline(); }

void ChannelParams::StampTimeline() { mTimelineStamp = int64_t(PerformanceTimer::ReadCounter()); }

// mStopFlag outlasts the change bit: after the caller has cleared the mask, a second request does
// not raise kStopBit again.
void ChannelParams::RequestStop() {
    if (mStopFlag)
        return;
    mStopFlag = 1;
    mDirtyMask |= kStopBit;
}

void ChannelParams::SetTimelinePosition(float seconds, bool sendNow) {
    // This return leaves the stamp alone, so the time passed so far still counts at the next call.
    if (seconds < 0.0f)
        return;
    const int64_t now = int64_t(PerformanceTimer::ReadCounter());
    mTimelineEstimate += float(double(now - mTimelineStamp) * GetSecondsPerCounterTick());
    if (sendNow) {
        ChangeFloat(mStartOffset, seconds, kStartOffsetBit);
        // Example with the default tolerance of 0.5: an estimate of 2.0 stamped one second ago is
        // now 3.0. A value of 3.2 is off by 0.2 and is only kept, while 3.6 is off by 0.6 and is
        // sent.
        mTimelineEstimate = seconds;
    } else if (std::fabs(mTimelineEstimate - seconds) >= mEndThreshold) {
        // The audio side has drifted: the kept value may never have been
        // sent, so the position goes out even when it equals it.
        mStartOffset = seconds;
        mDirtyMask |= kStartOffsetBit;
        mTimelineEstimate = seconds;
    } else {
        // The estimate is not pulled to the value here, so small differences can add up from call
        // to call until they reach the tolerance.
        mStartOffset = seconds;
    }
    mTimelineStamp = now;
}

void ChannelParams::ChangeFloat(float& field, float value, uint32_t bit) {
    // A step too small to count is not stored either, so a slow fade is measured from the last
    // kept value and gets through once the sum exceeds 1e-6. The negated test also turns away a
    // NaN value.
    if (!(std::fabs(value - field) > kChangeEpsilon))
        return;
    field = value;
    mDirtyMask |= bit;
}

void ChannelParams::ChangeFlag(uint8_t& field, bool value, uint32_t bit) {
    if ((field != 0) == value)
        return;
    field = value ? 1 : 0;
    mDirtyMask |= bit;
}

void ChannelParams::ChangeSymbol(Symbol& field, Symbol value, uint32_t bit) {
    if (field == value)
        return;
    field = value;
    mDirtyMask |= bit;
}

void ChannelParams::SetVolume(float volume) { ChangeFloat(mVolume, volume, kVolumeBit); }
void ChannelParams::SetPitch(float pitch) { ChangeFloat(mPitch, pitch, kPitchBit); }
void ChannelParams::SetPan(float pan) { ChangeFloat(mPan, pan, kPanBit); }
void ChannelParams::SetReverbLevel(float level) { ChangeFloat(mReverbLevel, level, kReverbLevelBit); }
void ChannelParams::SetMinDistance(float distance) { ChangeFloat(mMinDistance, distance, kMinDistanceBit); }
void ChannelParams::SetMaxDistance(float distance) { ChangeFloat(mMaxDistance, distance, kMaxDistanceBit); }
void ChannelParams::SetBus(Symbol bus) { ChangeSymbol(mBus, bus, kBusBit); }
void ChannelParams::SetPaused(bool paused) { ChangeFlag(mPaused, paused, kPausedBit); }
void ChannelParams::SetLooping(bool looping) { ChangeFlag(mLooping, looping, kLoopingBit); }
void ChannelParams::SetLowPassEnabled(bool enabled) { ChangeFlag(mLowPassEnabled, enabled, kLowPassEnabledBit); }
void ChannelParams::SetHighPassEnabled(bool enabled) { ChangeFlag(mHighPassEnabled, enabled, kHighPassEnabledBit); }
void ChannelParams::SetLowPassCutoff(float hertz) { ChangeFloat(mLowPassCutoff, hertz, kLowPassCutoffBit); }
void ChannelParams::SetHighPassCutoff(float hertz) { ChangeFloat(mHighPassCutoff, hertz, kHighPassCutoffBit); }
void ChannelParams::SetSurroundDirection(float direction) {
    ChangeFloat(mSurroundDirection, direction, kSurroundDirectionBit);
}
void ChannelParams::SetSurroundExtent(float extent) { ChangeFloat(mSurroundExtent, extent, kSurroundExtentBit); }
void ChannelParams::SetLfeSend(float level) { ChangeFloat(mLfeSend, level, kLfeSendBit); }
void ChannelParams::SetSnapshot(Symbol snapshot) { ChangeSymbol(mSnapshot, snapshot, kSnapshotBit); }
void ChannelParams::SetSnapshotIntensity(float intensity) {
    ChangeFloat(mSnapshotIntensity, intensity, kSnapshotIntensityBit);
}
void ChannelParams::SetSurroundPanEnabled(bool enabled) {
    // ChangeFlag ors in the whole group, 0x1E0040, so one flip marks the pan and the three
    // surround values as pending even though they did not change.
    ChangeFlag(mSurroundPanEnabled, enabled, kSurroundPanGroupBits);
}

void ChannelParams::SetPosition(const Vector3& position) {
    // The epsilon is compared with a squared length, so it stands for a distance of 0.001: a move
    // of 0.0005 gives 2.5e-7 and is dropped, one of 0.002 gives 4e-6 and counts.
    if (!((position - mPosition).LengthSquared() > kChangeEpsilon))
        return;
    mPosition = position;
    mDirtyMask |= kPositionBit;
}

void ChannelParams::SetEndThreshold(float seconds) {
    // From the default 0.5, a call with 0.3 changes nothing and one with 0.8 is stored;
    // SetTimelinePosition then lets the estimate drift further before it sends.
    if (!(seconds > mEndThreshold + kChangeEpsilon))
        return;
    mEndThreshold = seconds;
    mDirtyMask |= kEndThresholdBit;
}

namespace {

struct ParameterField {
    uint32_t bit;
    int32_t number;
    float ChannelParams::*field;
};

// The numbers travel in the payload, so the receiver has to read them the same way. They follow
// neither the bit values nor the field order, and start at 1 because ParameterNumberOf answers 0
// for no parameter.
constexpr ParameterField kParameterFields[] = {
    {ChannelParams::kStartOffsetBit, 1, &ChannelParams::mStartOffset},
    {ChannelParams::kVolumeBit, 2, &ChannelParams::mVolume},
    {ChannelParams::kPitchBit, 3, &ChannelParams::mPitch},
    {ChannelParams::kEndThresholdBit, 4, &ChannelParams::mEndThreshold},
    {ChannelParams::kPanBit, 5, &ChannelParams::mPan},
    {ChannelParams::kSurroundDirectionBit, 6, &ChannelParams::mSurroundDirection},
    {ChannelParams::kSurroundExtentBit, 7, &ChannelParams::mSurroundExtent},
    {ChannelParams::kLfeSendBit, 8, &ChannelParams::mLfeSend},
    {ChannelParams::kReverbLevelBit, 9, &ChannelParams::mReverbLevel},
    {ChannelParams::kMinDistanceBit, 10, &ChannelParams::mMinDistance},
    {ChannelParams::kMaxDistanceBit, 11, &ChannelParams::mMaxDistance},
    {ChannelParams::kLowPassCutoffBit, 12, &ChannelParams::mLowPassCutoff},
    {ChannelParams::kHighPassCutoffBit, 13, &ChannelParams::mHighPassCutoff},
    {ChannelParams::kSnapshotIntensityBit, 14, &ChannelParams::mSnapshotIntensity},
};

// The match is exact, so pass one bit at a time: a combined mask such as kSurroundPanGroupBits
// finds no entry.
const ParameterField* FindParameterField(uint32_t bit) {
    for (const ParameterField& entry : kParameterFields)
        if (entry.bit == bit)
            return &entry;
    return nullptr;
}

} // namespace

int32_t ChannelParams::ParameterNumberOf(uint32_t bit) {
    const ParameterField* entry = FindParameterField(bit);
    return entry ? entry->number : 0;
}

bool ChannelParams::SendParameterChange(AudioCommandQueue& queue, uint32_t bit) const {
    const ParameterField* entry = FindParameterField(bit);
    if (!entry || !(mDirtyMask & bit))
        return false;
    ChannelParameterPayload payload;
    payload.mOwnerId = mOwnerId;
    payload.mNumber = entry->number;
    // The value is read at the time of sending, so several changes since the last send go out as
    // one message with the latest value.
    payload.mValue = this->*entry->field;
    return queue.AppendRecord(SoundKeys::kChangeChannelParameter, payload);
}

bool ChannelParams::SendStop(AudioCommandQueue& queue) const {
    ChannelOwnerPayload payload;
    payload.mOwnerId = mOwnerId;
    return queue.AppendRecord(SoundKeys::kStopChannel, payload);
}

bool ChannelParams::SendPaused(AudioCommandQueue& queue) const {
    ChannelFlagPayload payload;
    payload.mOwnerId = mOwnerId;
    // The padding bytes keep their zero initialisers, so all 8 bytes copied into the queue are
    // defined.
    payload.mFlag = mPaused ? 1 : 0;
    return queue.AppendRecord(SoundKeys::kPauseChannel, payload);
}

bool ChannelParams::SendLooping(AudioCommandQueue& queue) const {
    ChannelFlagPayload payload;
    payload.mOwnerId = mOwnerId;
    payload.mFlag = mLooping ? 1 : 0;
    return queue.AppendRecord(SoundKeys::kSetChannelLooped, payload);
}

bool ChannelParams::SendPosition(AudioCommandQueue& queue) const {
    ChannelPositionPayload payload;
    payload.mOwnerId = mOwnerId;
    payload.mPosition = mPosition;
    // The message takes 32 bytes of the write buffer, 16 of header and 16 of payload.
    return queue.AppendRecord(SoundKeys::kChangeChannel3dPosition, payload);
}
