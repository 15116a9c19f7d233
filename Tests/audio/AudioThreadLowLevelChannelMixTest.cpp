// What a low-level channel sounds like: the stand-in's captured mix of one
// channel against a plain Python model of the same voice
// (lowlevel_mix_model.py), sample by sample within 2 LSB. Each row plays a
// short clip with one thing set: volume, pitch and pan; a start offset; the
// loop tail after a gentle stop; the filters; the bus it is routed to; the
// 3D roll-off.

#include "CapturedMixCheck.h"
#include "LowLevelChannelTestSupport.h"

#include <sstream>

namespace LowLevelTest {
namespace {

using SoundSystemInternal::AudioThread::LowLevelBus;

// The routing result is given twice: the two scales set up the buses, and busGain is what the
// model multiplies by. A row that changes a scale on its voice's route must set busGain to match.
struct MixRow {
    const char* name;
    WavParts sound;
    ChannelParams params;
    uint32_t startFrame = 0;      // where the offset lands, in the sound's frames
    float musicScale = 1.0f;      // volume scales of two buses
    float sfxScale = 1.0f;
    float busGain = 1.0f;         // the routed groups' volume product
    int steps = 10;
    int gentleStopBefore = -1;
};

template <class T>
std::string Join(const std::vector<T>& values) {
    std::ostringstream text;
    for (size_t i = 0; i < values.size(); ++i)
        text << (i ? "," : "") << values[i];
    return text.str();
}

std::string CaseJson(const MixRow& row) {
    const WavParts& s = row.sound;
    const ChannelParams& p = row.params;
    // Samples are interleaved, so a frame is one sample per channel: a stereo clip of 28800
    // samples has 14400 frames. Without a loop of its own a clip is described as 0 to frames - 1,
    // the last frame included.
    const uint32_t frames = uint32_t(s.samples.size() / s.channels);
    std::ostringstream json;
    json.precision(9);
    json << "{\"sound\":{\"rate\":" << s.rate << ",\"channels\":" << s.channels << ",\"samples\":["
         << Join(s.samples) << "],\"loop_start\":" << (s.withLoop ? s.loopStart : 0)
         << ",\"loop_end\":" << (s.withLoop ? s.loopEnd : frames - 1) << ",\"sync\":[" << Join(s.cues) << "]},";
    // A filter that is off is written as null rather than as its cutoff, so the model can tell no
    // filter from one with an unimportant value.
    const auto filter = [](bool on, float cutoff) {
        std::ostringstream text;
        text.precision(9);
        if (on)
            text << cutoff;
        else
            text << "null";
        return text.str();
    };
    json << "\"voice\":{\"volume\":" << p.mVolume << ",\"pitch\":" << p.mPitch << ",\"pan\":" << p.mPan
         << ",\"looping\":" << (p.mLooping ? "true" : "false") << ",\"start_frame\":" << row.startFrame
         << ",\"is3d\":" << (p.mIs3D ? "true" : "false") << ",\"min\":" << p.mMinDistance
         << ",\"max\":" << p.mMaxDistance << ",\"position\":[" << p.mPosition.x << "," << p.mPosition.y << ","
         << p.mPosition.z << "],\"lowpass\":" << filter(p.mLowPassEnabled, p.mLowPassCutoff)
         << ",\"highpass\":" << filter(p.mHighPassEnabled, p.mHighPassCutoff) << ",\"bus_gain\":" << row.busGain
         << "},";
    json << "\"steps\":" << row.steps << ",\"step_frames\":" << kStepFrames
         << ",\"gentle_stop_before\":" << row.gentleStopBefore << "}";
    return json.str();
}

// The model's samples for each row (one run of the model for all, since
// starting Python is slow); empty when it could not run.
std::vector<std::vector<int16_t>> ModelMixes(const std::vector<MixRow>& rows) {
    // All cases go to the model in one list, and the caller pairs the results with the rows by
    // index, so the order here must stay that of the rows.
    std::vector<std::string> cases;
    for (const MixRow& row : rows)
        cases.push_back(CaseJson(row));
    return MixCheck::RunModel(LOWLEVEL_MIX_MODEL, "lowlevel_mix", cases);
}

WavParts Clip(uint32_t rate, uint16_t channels, size_t frames, uint32_t seed) {
    WavParts parts;
    parts.rate = rate;
    parts.channels = channels;
    parts.samples = Noise(frames * channels, seed);
    return parts;
}

// The seeds differ from row to row, so a mix left over from another row would not match. Steps are
// chosen so that each clip ends within them, which the test checks.
std::vector<MixRow> Rows() {
    std::vector<MixRow> rows;
    {
        MixRow row{"volume, pitch and pan", Clip(24000, 1, 2400, 11), {}};
        row.params.mVolume = 0.5f;
        row.params.mPitch = 1.5f;
        row.params.mPan = -0.4f;
        rows.push_back(row);
    }
    {
        MixRow row{"a stereo clip from 150 ms in, balanced right", Clip(48000, 2, 14400, 12), {}};
        // The offset in seconds and startFrame state the same place for channel and model: 0.15 s
        // at 48000 Hz is frame 7200. The other 7200 frames last 15 steps of 480, so 20 steps are
        // enough.
        row.params.mStartOffset = 0.15f;
        row.params.mEndThreshold = 0.05f;
        row.params.mPan = 0.6f;
        row.startFrame = 7200;
        row.steps = 20;
        rows.push_back(row);
    }
    {
        MixRow row{"a loop left at its sync point for the tail", Clip(48000, 1, 4800, 13), {}};
        row.sound.withLoop = true;
        row.sound.loopStart = 1000;
        row.sound.loopEnd = 2999;
        row.sound.cues = {2000};
        row.params.mLooping = 1;
        row.steps = 16;
        // Before step 8 the voice has mixed 8 * 480 = 3840 frames: 3000 up to the loop's end, then
        // 840 from frame 1000 on. It stands at frame 1840, so the sync point at 2000 is still
        // ahead when the gentle stop is asked for.
        row.gentleStopBefore = 8;
        rows.push_back(row);
    }
    {
        MixRow row{"low-pass and high-pass", Clip(48000, 1, 4800, 14), {}};
        row.params.mLowPassEnabled = 1;
        row.params.mLowPassCutoff = 2000.0f;
        row.params.mHighPassEnabled = 1;
        row.params.mHighPassCutoff = 300.0f;
        rows.push_back(row);
    }
    {
        MixRow row{"routed to a bus by name", Clip(48000, 1, 2400, 15), {}};
        row.params.mBus = Symbol("music");
        row.musicScale = 0.5f;
        row.busGain = 0.5f;
        row.steps = 6;
        rows.push_back(row);
    }
    {
        MixRow row{"an unknown bus plays on the SFX bus", Clip(48000, 1, 2400, 16), {}};
        row.params.mBus = Symbol("nowhere");
        // The two scales differ on purpose. A voice sent to the music bus would come out at 0.5,
        // while the expected gain of 0.25 shows that it fell back to the SFX bus.
        row.musicScale = 0.5f;
        row.sfxScale = 0.25f;
        row.busGain = 0.25f;
        row.steps = 6;
        rows.push_back(row);
    }
    {
        MixRow row{"3D: pan ignored, linear-square roll-off", Clip(48000, 1, 2400, 17), {}};
        row.params.mIs3D = 1;
        row.params.mPan = 0.7f;
        row.params.mMinDistance = 1.0f;
        row.params.mMaxDistance = 11.0f;
        // At 6 from a listener at the origin, with a range from 1 to 11, the linear part is (11 -
        // 6) / (11 - 1) = 0.5. Squared, that gives a gain of 0.25.
        row.params.mPosition = Vector3(0.0f, 6.0f, 0.0f);
        row.steps = 6;
        rows.push_back(row);
    }
    return rows;
}

class LowLevelChannelMixTest : public LowLevelChannelFixture {};

TEST_F(LowLevelChannelMixTest, CapturedMixMatchesTheModel) {
    const std::vector<MixRow> rows = Rows();
    const std::vector<std::vector<int16_t>> models = ModelMixes(rows);
    ASSERT_EQ(models.size(), rows.size()) << "the model did not run";
    for (size_t r = 0; r < rows.size(); ++r) {
        const MixRow& row = rows[r];
        SCOPED_TRACE(row.name);
        Restart();
        // Both scales are set for each row, also where they are 1, so no row depends on the level
        // another one left.
        dynamic_cast<LowLevelBus*>(BusNamed("music"))->SetVolumeScale(row.musicScale);
        dynamic_cast<LowLevelBus*>(BusNamed("sfx"))->SetVolumeScale(row.sfxScale);
        const SoundCacheKey key = Serve("clip", row.sound);
        Warm(key);
        LowLevelChannel* channel = Play(RequestFor(key, row.params));
        // No update runs between Play and this line, so the capture holds the voice from its first
        // mixed frame, as the model's samples do.
        AudioStandIn::StartCapture(mSystem);
        for (int step = 0; step < row.steps; ++step) {
            // Rows without a gentle stop keep -1, which no step equals. In the loop row both calls
            // come before the tick of that step, and the voice goes on sounding through its tail.
            if (step == row.gentleStopBefore) {
                channel->Stop(false);
                channel->RequestStop();
            }
            Step();
        }
        AudioStandIn::StopCapture(mSystem);
        // These ticks run after the capture has ended and without an update. They add no sound and
        // give the context time to notice the finished voice and drop its channel.
        mContext->Tick();
        mContext->Tick();
        EXPECT_EQ(mContext->FindChannel(0), nullptr) << "every clip ends within its steps";

        MixCheck::ExpectWithinTwoLsb(AudioStandIn::CapturedSamples(mSystem), models[r], kStepFrames);
    }
}

} // namespace
} // namespace LowLevelTest
