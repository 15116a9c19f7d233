// One update of the audio stand-in's mixer (960 frames, 32 looping mono
// channels at other rates and pitches, in two groups, one with a filter)
// against the floor: the same samples summed into a stereo buffer with
// fixed gains.

#include "Platform/audio/LowLevel.h"
#include "Platform/audio/SoundSamples.h"
#include "Platform/audio/StandIn.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int kChannels = 32;
constexpr uint32_t kFrames = 960;
// Not a multiple of kFrames (20000 / 960 is about 20.8), so the wrap to the start falls inside an
// update.
constexpr uint32_t kSoundFrames = 20000;

// A linear congruential generator with a fixed seed, so both benchmarks mix the same noise on
// every run.
std::vector<int16_t> Samples()
{
    std::vector<int16_t> samples(kSoundFrames);
    uint32_t x = 1;
    for (int16_t& sample : samples) {
        x = x * 1103515245u + 12345u;
        // Keeps the high half of the state, since the low bits of such a generator repeat soonest;
        // the first state, 1103527590, gives 16838.
        sample = int16_t(x >> 16);
    }
    return samples;
}

void BM_MixFloor(benchmark::State& state)
{
    const std::vector<int16_t> samples = Samples();
    std::vector<float> out(2 * kFrames);
    size_t at = 0;
    for (auto _ : state) {
        std::fill(out.begin(), out.end(), 0.0f);
        for (int channel = 0; channel < kChannels; ++channel)
            for (uint32_t i = 0; i < kFrames; ++i) {
                // Scales to [-1, 1) and wraps per sample: with at = 19200, i = 800 reads sample 0
                // again.
                const float value = samples[(at + i) % kSoundFrames] / 32768.0f;
                out[2 * i] += value * 0.5f;
                out[2 * i + 1] += value * 0.25f;
            }
        at = (at + kFrames) % kSoundFrames;
        benchmark::DoNotOptimize(out.data());
    }
    // An item is one frame of one channel, counted alike in both benchmarks so that their rates
    // compare directly.
    state.SetItemsProcessed(state.iterations() * kChannels * kFrames);
}

void BM_MixUpdate(benchmark::State& state)
{
    FMOD::System* system = nullptr;
    if (FMOD::System::create(&system) != FMOD_OK || system->init(kChannels, 0, nullptr) != FMOD_OK) {
        state.SkipWithError("no system");
        return;
    }
    AudioStandIn::SetUpdateStep(system, kFrames);
    FMOD::ChannelGroup* music = nullptr;
    FMOD::ChannelGroup* sfx = nullptr;
    FMOD::DSP* lowPass = nullptr;
    system->createChannelGroup("music", &music);
    system->createChannelGroup("sfx", &sfx);
    system->createDSPByType(FMOD_DSP_TYPE_LOWPASS_SIMPLE, &lowPass);
    sfx->addDSP(0, lowPass);
    AudioStandIn::SoundSamples samples;
    samples.rate = 22050;
    samples.channels = 1;
    samples.samples = Samples();
    FMOD::Sound* sound = nullptr;
    // Looping matters because the channels are started once, before timing, and must last through
    // all iterations.
    AudioStandIn::CreateSoundFromSamples(system, "noise", FMOD_LOOP_NORMAL, samples, &sound);
    for (int i = 0; i < kChannels; ++i) {
        FMOD::Channel* channel = nullptr;
        // Even channels go to sfx, behind the low-pass filter, and odd ones to music, 16 in each.
        system->playSound(sound, i % 2 ? music : sfx, false, &channel);
        // Pitches run from 0.5 to 2.05, so the channels step through the shared sound at different
        // rates.
        channel->setPitch(0.5f + 0.05f * float(i));
        channel->setPan(-1.0f + 2.0f * float(i) / kChannels);
    }
    for (auto _ : state)
        system->update();
    state.SetItemsProcessed(state.iterations() * kChannels * kFrames);
    system->release();
}

BENCHMARK(BM_MixFloor);
BENCHMARK(BM_MixUpdate);

} // namespace
