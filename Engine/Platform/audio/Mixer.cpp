// The mix of one update step; LowLevel.h states every formula used here.

#include "Platform/audio/Mixer.h"
#include "Platform/audio/Objects.h"

#include <algorithm>
#include <cmath>

namespace AudioStandIn {
namespace {

// Used for the pan angle in SetPanGains and the filter decay in DspState::Process.
constexpr double kPi = 3.14159265358979323846;
// More frames than any sound holds.
constexpr double kMostFramesAStep = double(uint64_t(1) << 32);

using Buffer = std::vector<float>; // stereo, interleaved

// Runs the chain over the buffer in place, from the last entry to index 0. Index 0 is the head, so
// it hears what the others made of the signal and has the last word.
void RunChain(const std::vector<DspState*>& chain, float* stereo, uint32_t frames)
{
    for (auto dsp = chain.rbegin(); dsp != chain.rend(); ++dsp)
        (*dsp)->Process(stereo, frames);
}

// Multiplies the pitches from `group` up through its parents. A null group gives 1, so a group at
// 0.5 under a master at 2 leaves a channel at its own speed.
float GroupPitch(const GroupState* group)
{
    float pitch = 1.0f;
    for (; group; group = group->mParent)
        pitch *= group->mControl.pitch;
    return pitch;
}

// Plays one channel for one step: walks its position through the sound, fires the sync points it
// passes, wraps loops and ends the channel at its last frame. Made afresh for each channel and
// step, so what must last lives in ChannelState.
class ChannelRender {
public:
    ChannelRender(SystemState& system, ChannelState& channel) : mSystem(system), mChannel(channel) {}

    // Renders up to `frames` frames into `out` (not yet scaled by the gain).
    void Run(float* out, uint32_t frames)
    {
        const SoundState& sound = *mChannel.mSound;
        // Pitches are any number from 0 up: a step past the longest a sound
        // can be reads as that, and 0 times infinity as a stop.
        double step = double(mChannel.mControl.pitch) * GroupPitch(mChannel.mGroup) * sound.mRate / kMixRate;
        // Written as a negated test so that NaN, which fails every comparison, also lands here and
        // becomes a stop.
        if (!(step >= 0.0))
            step = 0.0;
        // Keeps an infinite step finite, so the position stays a number that floor and fmod can
        // work on. An ordinary step is small: a 44100 Hz sound at pitch 1 moves 44100 / 48000 =
        // 0.91875 source frames per output frame.
        step = std::min(step, kMostFramesAStep);
        // The pan is read once here, so a callback that changes it during the step is heard from
        // the next step on.
        SetPanGains();
        uint32_t i = 0;
        while (i < frames && mChannel.mLive) {
            // A callback that moves the channel has this frame read again
            // at the new position (where no point fires).
            if (!FirePassed(int64_t(std::floor(mChannel.mPosition))))
                continue;
            // The one place where `i` advances: each `continue` in this loop retries the same
            // output frame, and no output frame is skipped or written twice.
            Sample(out + 2 * size_t(i++));
            mChannel.mPosition += step;
            // The loop end is the last frame played, so the wrap comes one frame after it.
            if (Looping() && mChannel.mPosition >= double(sound.mLoopEnd) + 1.0) {
                // A step above 1 can jump over frames, so points up to the loop end fire before
                // the position wraps. If a callback moved the channel, its new position stands and
                // the wrap is dropped.
                if (!FirePassed(sound.mLoopEnd))
                    continue;
                // A step longer than the loop goes round it more than once.
                const double loopLength = double(sound.mLoopEnd) + 1.0 - double(sound.mLoopStart);
                // Keeps the overshoot, so the loop does not drift. With a loop of 100 to 199
                // (length 100), position 203.5 becomes 100 + fmod(103.5, 100) = 103.5, and
                // position 450 becomes 150.
                mChannel.mPosition = double(sound.mLoopStart) +
                                     std::fmod(mChannel.mPosition - double(sound.mLoopStart), loopLength);
                // A negative count is left alone and loops without end. At 0 Looping() turns false
                // and the sound plays on past the loop end, so a count of 1 plays the loop twice.
                if (mChannel.mLoopCount > 0)
                    --mChannel.mLoopCount;
                // Lets the points inside the loop fire again on the new round, including one on
                // the loop start itself and those between it and the frame landed on.
                mChannel.mLastFrame = int64_t(sound.mLoopStart) - 1;
            } else if (!Looping() && mChannel.mPosition >= double(sound.mFrames)) {
                // Points in the last frames that the step jumped over still fire before the
                // channel ends.
                if (!FirePassed(int64_t(sound.mFrames) - 1))
                    continue;
                mSystem.EndChannel(&mChannel);
            }
        }
    }

private:
    // Needs both the mode bit and a count that is not used up.
    bool Looping() const
    {
        return (mChannel.mControl.mode & FMOD_LOOP_NORMAL) && mChannel.mLoopCount != 0;
    }

    // Fires the sync points after the last fired frame up to `frame`, in
    // frame order. False when a callback stopped or moved the channel.
    bool FirePassed(int64_t frame)
    {
        // With a step below 1 several output frames read the same source frame; its points fire
        // for the first of them.
        if (frame <= mChannel.mLastFrame)
            return true;
        const std::vector<SyncPoint>& points = mChannel.mSound->mSyncPoints;
        std::vector<int> due;
        for (size_t i = 0; i < points.size(); ++i)
            if (int64_t(points[i].frame) > mChannel.mLastFrame && int64_t(points[i].frame) <= frame)
                due.push_back(int(i));
        // The points need not be stored in frame order. The stable sort keeps points on the same
        // frame in list order, and sorting indices keeps the number the callback receives equal to
        // the one getSyncPointInfo takes.
        std::stable_sort(due.begin(), due.end(), [&points](int a, int b) { return points[a].frame < points[b].frame; });
        // Set before the callbacks run, so that anything they write to it is not overwritten
        // afterwards.
        mChannel.mLastFrame = frame;
        // Comparing the count rather than the position also catches a seek back to the same place.
        const uint64_t seeks = mChannel.mSeeks;
        for (const int index : due) {
            // Read again for each point, so a callback that replaces or clears itself takes effect
            // from the next point.
            const FMOD_CHANNELCONTROL_CALLBACK callback = mChannel.mControl.callback;
            if (callback)
                callback(&mChannel, FMOD_CHANNELCONTROL_CHANNEL, FMOD_CHANNELCONTROL_CALLBACK_SYNCPOINT,
                         reinterpret_cast<void*>(intptr_t(index)), nullptr);
            // The points still due belonged to the old position, so they are dropped.
            if (!mChannel.mLive || mChannel.mSeeks != seeks)
                return false;
        }
        return true;
    }

    void SetPanGains()
    {
        // A 3D channel ignores its pan and is heard in the centre.
        const bool is3D = (mChannel.mControl.mode & FMOD_3D) != 0;
        const double pan = is3D ? 0.0 : mChannel.mControl.pan;
        // Mono is spread at constant power: pan 0 gives cos and sin of pi/4, about 0.707 on both
        // sides, and pan -1 gives 1 and 0. Stereo is balanced instead: the near side stays at 1
        // and the far one drops, so pan 0.5 gives 0.5 left and 1 right.
        if (mChannel.mSound->mChannels == 1) {
            const double angle = (pan + 1.0) * kPi / 4.0;
            mLeftGain = std::cos(angle);
            mRightGain = std::sin(angle);
        } else {
            mLeftGain = std::min(1.0, 1.0 - pan);
            mRightGain = std::min(1.0, 1.0 + pan);
        }
    }

    // The linear read at the position, panned to the two sides.
    void Sample(float* out) const
    {
        SoundState& sound = *mChannel.mSound;
        const int64_t frame = int64_t(std::floor(mChannel.mPosition));
        const double fraction = mChannel.mPosition - double(frame);
        // At the loop end the neighbour is the loop start, so the seam is blended like any other
        // pair of frames. Position 10.25 reads 0.75 of frame 10 plus 0.25 of frame 11.
        int64_t next = frame + 1;
        if (Looping() && frame == int64_t(sound.mLoopEnd))
            next = sound.mLoopStart;
        // Frames outside the sound read as silence, which covers the neighbour of the last frame
        // and keeps SampleAt within its precondition.
        const auto at = [&](int64_t f, uint32_t side) {
            return f >= 0 && f < int64_t(sound.mFrames) ? sound.SampleAt(uint32_t(f), side) / 32768.0 : 0.0;
        };
        const double left = at(frame, 0) * (1.0 - fraction) + at(next, 0) * fraction;
        const double right =
            sound.mChannels == 1 ? left : at(frame, 1) * (1.0 - fraction) + at(next, 1) * fraction;
        out[0] = float(left * mLeftGain);
        out[1] = float(right * mRightGain);
    }

    SystemState& mSystem;
    ChannelState& mChannel;
    double mLeftGain = 1.0;
    double mRightGain = 1.0;
};

// Mixes a group and everything below it, then adds the result to `out`, so siblings pile up in
// their parent's buffer. Pause is handed down; the groups below a paused one are still visited, so
// their chains run on over silence.
void MixGroup(SystemState& system, GroupState& group, float* out, uint32_t frames, bool pausedAbove)
{
    const bool paused = pausedAbove || group.mControl.paused;
    Buffer sum(size_t(frames) * 2, 0.0f);
    Buffer voice(size_t(frames) * 2);
    // Walks a copy, because callbacks fired by Run can change the group's list. The checks below
    // then skip a channel that has stopped or moved to another group since the copy was made.
    for (ChannelState* channel : std::vector<ChannelState*>(group.mChannels)) {
        if (!channel->mLive || channel->mGroup != &group || paused || channel->mControl.paused)
            continue;
        // A channel that ends part way leaves the rest of the buffer untouched, which must then be
        // silence and not the previous channel's sound.
        std::fill(voice.begin(), voice.end(), 0.0f);
        // A channel that ends in this step leaves its chain; the frames it
        // played still go through it.
        const std::vector<DspState*> chain = channel->mControl.dsps;
        ChannelRender(system, *channel).Run(voice.data(), frames);
        RunChain(chain, voice.data(), frames);
        // Read after Run, so a volume set by a callback applies to the whole step. A muted channel
        // has still been run: its position moves on and its points fire.
        const ControlState& control = channel->mControl;
        const float gain = control.mute ? 0.0f : control.volume * DistanceGain(system, control);
        for (size_t i = 0; i < sum.size(); ++i)
            sum[i] += voice[i] * gain;
    }
    for (GroupState* child : std::vector<GroupState*>(group.mGroups))
        if (child->mParent == &group)
            MixGroup(system, *child, sum.data(), frames, paused);
    // The chain runs before the group's volume is applied, so a volume change does not alter what
    // the filters hear.
    RunChain(group.mControl.dsps, sum.data(), frames);
    const float gain = group.mControl.mute ? 0.0f : group.mControl.volume;
    for (size_t i = 0; i < sum.size(); ++i)
        out[i] += sum[i] * gain;
}

// Rounds and clamps: 0.5 gives 16384, and 1.5 is held at 32767 where a bare cast would wrap.
int16_t ToPcm(float value)
{
    const long scaled = std::lround(double(value) * 32767.0);
    return int16_t(std::clamp<long>(scaled, -32768, 32767));
}

} // namespace

// `frame` must be below mFrames, or the window length below would wrap round. A stream's window
// starts empty, so its first read fills it.
int16_t SoundState::SampleAt(uint32_t frame, uint32_t side)
{
    int16_t* const data = static_cast<int16_t*>(mData.Get());
    if (!mStream)
        return data[size_t(frame) * mChannels + side];
    if (frame < mWindowStart || frame - mWindowStart >= mWindowFrames) {
        mWindowStart = frame;
        // Shorter near the end: frame 10000 of 12000 gives a window of 2000 frames.
        mWindowFrames = std::min(kStreamFrames, mFrames - frame);
        // The file's bytes are read into the sample buffer itself. Each sample is built from the
        // two bytes in its own place, so the forward loop overwrites nothing it still has to read.
        uint8_t* const bytes = static_cast<uint8_t*>(mData.Get());
        const size_t count = size_t(mWindowFrames) * mChannels;
        if (mStream->Read(mDataOffset + uint64_t(frame) * mChannels * 2, count * 2, bytes)) {
            for (size_t i = 0; i < count; ++i) // little-endian in the file
                data[i] = int16_t(uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8));
        } else {
            // The silent window counts as loaded, so a failed read is not tried again for every
            // sample in it.
            std::fill(data, data + count, int16_t(0));
        }
    }
    return data[size_t(frame - mWindowStart) * mChannels + side];
}

// Types other than the two simple filters leave the signal as it is. The filter memory carries
// over between calls, so step boundaries are not heard.
void DspState::Process(float* stereo, uint32_t frames)
{
    if (mBypass || (mType != FMOD_DSP_TYPE_LOWPASS_SIMPLE && mType != FMOD_DSP_TYPE_HIGHPASS_SIMPLE))
        return;
    const double cutoff = mFloats[0];
    // The share of the old state kept per sample: a cutoff of 1000 Hz gives exp(-0.131), about
    // 0.877. Low pass then moves about 0.123 of the way to each input, while high pass lets a
    // constant input of 1 die away as 0.877, 0.770 and so on.
    const double decay = std::exp(-2.0 * kPi * cutoff / kMixRate);
    for (uint32_t i = 0; i < frames; ++i) {
        for (int side = 0; side < 2; ++side) {
            const double x = stereo[2 * size_t(i) + size_t(side)];
            double y = 0.0;
            if (mType == FMOD_DSP_TYPE_LOWPASS_SIMPLE)
                y = mLastOut[side] + (1.0 - decay) * (x - mLastOut[side]);
            else
                y = decay * (mLastOut[side] + x - mLastIn[side]);
            mLastIn[side] = x;
            mLastOut[side] = y;
            stereo[2 * size_t(i) + size_t(side)] = float(y);
        }
    }
}

float DistanceGain(const SystemState& system, const ControlState& control)
{
    if (!(control.mode & FMOD_3D))
        return 1.0f;
    const FMOD_VECTOR& a = control.position;
    const FMOD_VECTOR& b = system.mListener.position;
    const double d = std::sqrt(double(a.x - b.x) * (a.x - b.x) + double(a.y - b.y) * (a.y - b.y) +
                               double(a.z - b.z) * (a.z - b.z));
    const double nearest = control.minDistance;
    const double farthest = control.maxDistance;
    // Between the two distances the gain is the square of the remaining share: with 1 and 11, a
    // distance of 6 gives 0.5 squared, 0.25. The two early returns also keep the divisor above 0.
    if (control.mode & FMOD_3D_LINEARSQUAREROLLOFF) {
        if (d <= nearest)
            return 1.0f;
        if (d >= farthest)
            return 0.0f;
        const double t = (farthest - d) / (farthest - nearest);
        return float(t * t);
    }
    // Inverse rolloff: with a minimum of 1, a distance of 4 gives 0.25. The maximum distance plays
    // no part here.
    return d > nearest ? float(nearest / d) : 1.0f;
}

// Follows the path from the control up to the master without touching a sample. Pause and filters
// are not considered, so a paused channel reports the gain it would play at.
float Audibility(FMOD::ChannelControl* control)
{
    float gain = 1.0f;
    const GroupState* group = nullptr;
    if (FMOD::IsChannelGroup(control)) {
        group = StateOf(static_cast<FMOD::ChannelGroup*>(control));
    } else {
        const ChannelState* channel = StateOf(static_cast<FMOD::Channel*>(control));
        if (!channel->mLive || channel->mControl.mute)
            return 0.0f;
        gain = channel->mControl.volume * DistanceGain(*channel->mSystem, channel->mControl);
        group = channel->mGroup;
    }
    for (; group; group = group->mParent) {
        if (group->mControl.mute)
            return 0.0f;
        gain *= group->mControl.volume;
    }
    return gain;
}

// Mixes one step from the master down; channels move on and callbacks fire whether or not the
// result is captured. The caller holds the lock.
void SystemState::Mix(uint32_t frames)
{
    Buffer out(size_t(frames) * 2, 0.0f);
    // While this is set FreeWhenSafe queues its work, so a sound released by a callback outlives
    // the render loop that still reads it.
    mMixing = true;
    MixGroup(*this, *mMaster, out.data(), frames, false);
    mMixing = false;
    if (mCapturing)
        for (const float value : out)
            mCapture.push_back(ToPcm(value));
    std::vector<std::function<void()>> frees;
    // Emptied by the swap before anything runs, so the loop walks a list that no free can add to.
    frees.swap(mAfterMix);
    for (const std::function<void()>& free : frees)
        free();
}

} // namespace AudioStandIn
