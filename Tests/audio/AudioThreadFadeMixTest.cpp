// A low-level channel whose volume fades, heard through the stand-in's
// captured mix against fade_mix_model.py: the gain of every update is the one
// the channel's tick computed from all its fades, sample by sample within
// 2 LSB. Each row starts, restarts or stacks fades at chosen ticks.

#include "AudioThreadChannelTestKind.h"
#include "CapturedMixCheck.h"
#include "LowLevelChannelTestSupport.h"

#include <sstream>

namespace FadeMixTest {

using namespace LowLevelTest;


// One tick lasts as long as the audio that one update mixes, so the fades' clock and the captured
// sound stay in step. The first row's 0.06 s over six ticks makes that 10 ms.
constexpr double kTickSeconds = double(kStepFrames) / 48000.0;

struct FadeStart {
    int step;        // started before this tick
    // This is an index into the row's own list. The test uses it on the ids in the order the fades
    // were started, so a row has to list its fades by rising step.
    int restart;     // the row's earlier entry whose fade this restarts, -1 new
    float targetDb;
    float duration;  // seconds
};

struct FadeRow {
    const char* name;
    float volume;
    int steps;
    std::vector<FadeStart> fades;
};

std::string CaseJson(const FadeRow& row, const WavParts& sound) {
    std::ostringstream json;
    // Nine significant digits are enough to carry any float through text unchanged, so the model
    // works with the same volumes, targets and durations as the channel.
    json.precision(9);
    json << "{\"sound\":{\"rate\":" << sound.rate << ",\"channels\":1,\"samples\":[";
    for (size_t i = 0; i < sound.samples.size(); ++i)
        json << (i ? "," : "") << sound.samples[i];
    json << "],\"loop_start\":0,\"loop_end\":" << sound.samples.size() - 1 << ",\"sync\":[]},";
    // Everything but the volume is neutral here: no pitch change, pan, filter, loop or bus gain. A
    // difference in the mix then points to the fades.
    json << "\"voice\":{\"volume\":" << row.volume << ",\"pitch\":1,\"pan\":0,\"looping\":false,\"start_frame\":0,"
         << "\"is3d\":false,\"min\":1,\"max\":10,\"position\":[0,0,0],\"lowpass\":null,\"highpass\":null,"
         << "\"bus_gain\":1},";
    json << "\"steps\":" << row.steps << ",\"step_frames\":" << kStepFrames << ",\"gentle_stop_before\":-1,"
         << "\"tick_seconds\":" << kTickSeconds << ",\"fades\":[";
    for (size_t i = 0; i < row.fades.size(); ++i) {
        const FadeStart& fade = row.fades[i];
        json << (i ? "," : "") << "{\"step\":" << fade.step << ",\"restart\":" << fade.restart
             << ",\"target\":" << fade.targetDb << ",\"duration\":" << fade.duration << "}";
    }
    json << "]}";
    return json.str();
}

// One run of the model for every row; empty when it could not run.
std::vector<std::vector<int16_t>> ModelMixes(const std::vector<FadeRow>& rows, const WavParts& sound) {
    std::vector<std::string> cases;
    for (const FadeRow& row : rows)
        cases.push_back(CaseJson(row, sound));
    return MixCheck::RunModel(FADE_MIX_MODEL, "fade_mix", cases);
}

// Rows differ in how their fades overlap. In the restart row the fade begins before tick 1 and is
// restarted before tick 4, after three of its six ticks. In the row with two fades, one lasts
// three ticks and the other eight, so they run together for a while and the longer one goes on
// alone.
std::vector<FadeRow> FadeRows() {
    return {
        {"one fade down over six ticks, then held", 1.0f, 10, {{1, -1, -20.0f, 0.06f}}},
        {"two fades of different lengths both move each tick", 0.8f, 12,
         {{1, -1, -12.0f, 0.03f}, {2, -1, -6.0f, 0.08f}}},
        {"a fade restarted half way goes back up from where it was", 1.0f, 12,
         {{1, -1, -18.0f, 0.06f}, {4, 0, 0.0f, 0.04f}}},
        {"a fade made before the start: the voice starts at its start value", 0.5f, 8,
         {{0, -1, -9.0f, 0.05f}}},
        {"a zero-length fade jumps in one tick", 1.0f, 6, {{2, -1, -10.0f, 0.0f}}},
        {"a fade up above unity on a quiet voice", 0.25f, 8, {{1, -1, 6.0f, 0.04f}}},
    };
}

class AudioThreadFadeMix : public LowLevelChannelFixture {
protected:
    void Step() {
        // The order matters: time moves on, the tick computes the gain from it, and the update
        // then mixes with that gain. With the update first, each captured step would have the gain
        // of the tick before.
        ChannelTest::PassSeconds(kTickSeconds);
        EXPECT_TRUE(mContext->GetFrameQueue().Append(Symbol("Heartbeat")));
        mContext->Tick();
        ASSERT_EQ(mSystem->update(), FMOD_OK);
    }
};

TEST_F(AudioThreadFadeMix, EveryUpdateHasTheGainOfItsTicksFades) {
    WavParts sound;
    sound.rate = 48000;
    sound.channels = 1;
    // The clip lasts 14 ticks of 480 frames and the longest row runs 12, so the voice does not end
    // while its fades are checked.
    sound.samples = Noise(480 * 14, 31);
    const std::vector<FadeRow> rows = FadeRows();
    const std::vector<std::vector<int16_t>> models = ModelMixes(rows, sound);
    ASSERT_EQ(models.size(), rows.size()) << "the model did not run";
    for (size_t r = 0; r < rows.size(); ++r) {
        const FadeRow& row = rows[r];
        SCOPED_TRACE(row.name);
        Restart();
        // The counter goes back to the same value for each row, so fade times do not depend on how
        // many ticks earlier rows ran.
        ChannelTest::gCounterTicks = 1000;
        PerformanceTimer::SetCounterSource(&ChannelTest::SteppedCounter);
        const SoundCacheKey key = Serve("clip", sound);
        Warm(key);
        ChannelParams params;
        params.mVolume = row.volume;
        LowLevelChannel* channel = Play(RequestFor(key, params));
        ASSERT_NE(channel, nullptr);
        std::vector<int32_t> fadeIds;
        AudioStandIn::StartCapture(mSystem);
        // Fades are started before the tick of their step, as the model expects, so a fade at step
        // 0 exists before the voice has mixed anything.
        for (int step = 0; step < row.steps; ++step) {
            for (const FadeStart& fade : row.fades)
                if (fade.step == step)
                    fadeIds.push_back(channel->StartVolumeFade(fade.restart >= 0 ? fadeIds[size_t(fade.restart)] : -1,
                                                               fade.targetDb, fade.duration));
            Step();
            ASSERT_EQ(channel->GetState(), ChannelState::Playing) << "step " << step;
        }
        AudioStandIn::StopCapture(mSystem);
        // Adding the comparison counts the entries that are not restarts. The restart row has two
        // entries but one fade, so the channel must hold one.
        size_t distinctFades = 0;
        for (size_t i = 0; i < row.fades.size(); ++i)
            distinctFades += row.fades[i].restart < 0;
        EXPECT_EQ(channel->GetFades().size(), distinctFades) << "a restart reuses its fade";

        MixCheck::ExpectWithinTwoLsb(AudioStandIn::CapturedSamples(mSystem), models[r], kStepFrames);
    }
}

} // namespace FadeMixTest
