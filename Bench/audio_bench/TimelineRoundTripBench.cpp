// Ten thousand blocking "ChannelTimelinePosition" questions from the main
// side to the sound system's running audio thread: post on the immediate
// queue, publish, wake the thread, the thread's answer in the reply cell,
// and the main side's back-off wait for it. The reference is the plainest
// blocking round trip between two threads: a condition-variable ping-pong,
// measured in the same run. "median_us" is the median question, "ratio" its
// time over the ping-pong's median; "ref_median_us" the ping-pong's.

#include "../support/HandleRuntime.h"

#include "GameEngine/audio/AudioThreadContext.h"
#include "GameEngine/audio/SoundSystem.h"
#include "GameEngine/audio/SoundSystemRequests.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int32_t kRoundTrips = 10000;

double Median(std::vector<double>& samples) {
    std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
    return samples[samples.size() / 2];
}

// One side flips the turn to the other and waits for it back.
std::vector<double> PingPong() {
    std::mutex mutex;
    std::condition_variable changed;
    bool ping = false;
    bool done = false;
    std::thread other([&] {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return ping || done; });
            if (done)
                return;
            ping = false;
            changed.notify_all();
        }
    });
    std::vector<double> samples;
    samples.reserve(kRoundTrips);
    for (int32_t i = 0; i < kRoundTrips; ++i) {
        const auto start = std::chrono::steady_clock::now();
        {
            std::unique_lock<std::mutex> lock(mutex);
            ping = true;
            changed.notify_all();
            changed.wait(lock, [&] { return !ping; });
        }
        samples.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    changed.notify_all();
    other.join();
    return samples;
}

std::vector<double> TimelineQuestions(SoundSystem& sound, bool& answered) {
    std::vector<double> samples;
    samples.reserve(kRoundTrips);
    answered = true;
    for (int32_t i = 0; i < kRoundTrips; ++i) {
        const auto start = std::chrono::steady_clock::now();
        // No channel has this owner: the thread answers 0 at once.
        const float seconds = SoundSystemRequests::GetChannelTime(sound, 12345);
        samples.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        answered &= seconds == 0.0f;
    }
    return samples;
}

void BM_TimelinePositionRoundTrip(benchmark::State& state) {
    BenchSupport::SetUpHandleRuntime();
    SoundSystem::SetRunsAudioThread(true);
    if (!SoundSystem::Initialize(nullptr) || !SoundSystem::Get()->GetAudioThreadContext().HasThread()) {
        state.SkipWithError("the audio thread did not start");
        SoundSystem::Shutdown();
        return;
    }
    SoundSystem& sound = *SoundSystem::Get();
    double median = 0.0;
    double reference = 0.0;
    double worst = 0.0;
    bool answered = true;
    for (auto _ : state) {
        std::vector<double> questions = TimelineQuestions(sound, answered);
        std::vector<double> pings = PingPong();
        worst = *std::max_element(questions.begin(), questions.end());
        median = Median(questions);
        reference = Median(pings);
    }
    SoundSystem::Shutdown();
    SoundSystem::SetRunsAudioThread(false);
    if (!answered)
        state.SkipWithError("a question went unanswered");
    state.SetItemsProcessed(state.iterations() * kRoundTrips);
    state.counters["median_us"] = median * 1e6;
    state.counters["worst_us"] = worst * 1e6;
    state.counters["ref_median_us"] = reference * 1e6;
    state.counters["ratio"] = median / reference;
}
BENCHMARK(BM_TimelinePositionRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
