// One tick of the audio thread's context over 256 channels, each with one
// unfinished volume fade, against the floor: a plain loop that moves 256
// fades on and turns each one's dB into a gain. The "ratio" counter is the
// tick's time over the floor's, both measured in this run.

#include "RefTiming.h"

#include "GameEngine/audio/AudioThreadChannel.h"
#include "GameEngine/audio/AudioThreadContext.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

namespace {

using SoundSystemInternal::AudioThread::Channel;
using SoundSystemInternal::AudioThread::ChannelKind;

constexpr int kChannels = 256;
// Long enough that no fade ends while the benchmark runs.
constexpr float kFadeSeconds = 1.0e6f;

// A channel that loads and starts at once and plays until stopped; the gain
// it is handed is kept where the middleware would take it.
class SilentChannel final : public Channel {
public:
    SilentChannel(AudioThreadContext& context, int32_t id, const ChannelParams& params)
        : Channel(context, id, ChannelKind::eChannelKind_LowLevel, params, Symbol("bench sound")) {}

    float GetAudibility() const override { return mGain; }
    Ptr<Channel> Clone() const override { return nullptr; }
    bool HasFailed() const override { return false; }
    bool IsLoaded() const override { return true; }
    bool Start(float) override { return true; }
    bool IsPending() const override { return false; }
    bool IsLooping() const override { return true; }
    bool IsPlaying() const override { return true; }
    void ApplyVolume(float volume) override { mGain = volume; }

private:
    float mGain = 1.0f;
};

struct Floor {
    std::vector<float> start, target, elapsed, gain;
};

Floor MakeFloor() {
    Floor floor;
    for (int i = 0; i < kChannels; ++i) {
        floor.start.push_back(0.0f);
        floor.target.push_back(-6.0f - float(i % 40));
        floor.elapsed.push_back(0.0f);
        floor.gain.push_back(1.0f);
    }
    return floor;
}

// The same gains as the channels compute: the fade's straight line in dB,
// then 10^(dB/20).
void FloorPass(Floor& floor, float dt) {
    for (int i = 0; i < kChannels; ++i) {
        floor.elapsed[i] = std::min(floor.elapsed[i] + dt, kFadeSeconds);
        const float db = floor.start[i] + (floor.target[i] - floor.start[i]) * floor.elapsed[i] / kFadeSeconds;
        floor.gain[i] = std::pow(10.0f, db / 20.0f);
    }
    benchmark::DoNotOptimize(floor.gain.data());
}

void BM_FadeFloor(benchmark::State& state) {
    Floor floor = MakeFloor();
    for (auto _ : state)
        FloorPass(floor, 1.0e-3f);
    state.SetItemsProcessed(state.iterations() * kChannels);
}
BENCHMARK(BM_FadeFloor);

void BM_ContextTickWithFades(benchmark::State& state) {
    AudioThreadContext context;
    for (int i = 0; i < kChannels; ++i) {
        const int32_t id = context.PlayChannel([&](int32_t audioId) {
            return Ptr<Channel>(new SilentChannel(context, audioId, ChannelParams{}));
        });
        context.FindChannel(id)->StartVolumeFade(-1, -6.0f - float(i % 40), kFadeSeconds);
    }
    context.Tick(); // every channel starts playing
    for (const auto& [id, channel] : context.GetActiveChannels()) {
        if (channel->GetState() != SoundSystemInternal::AudioThread::ChannelState::Playing) {
            state.SkipWithError("a channel did not start");
            return;
        }
    }

    Floor floor = MakeFloor();
    const double floorSeconds = AudioBench::BestSeconds(2000, [&] { FloorPass(floor, 1.0e-3f); });
    double tickSeconds = 1e30;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        context.Tick();
        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
        tickSeconds = std::min(tickSeconds, spent.count());
    }
    if (context.GetActiveChannels().size() != size_t(kChannels) ||
        context.GetActiveChannels().begin()->second->GetFades().begin()->IsFinished())
        state.SkipWithError("the fades did not stay");
    state.SetItemsProcessed(state.iterations() * kChannels);
    // Best against best, so a stray slow pass on either side does not count.
    state.counters["ratio"] = tickSeconds / floorSeconds;
}
BENCHMARK(BM_ContextTickWithFades);

} // namespace
