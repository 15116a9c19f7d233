// One frame's update of 256 channel state records, each of whose level,
// pitch, pan and position move and whose timeline follows its sound, with
// the raised change bits turned into messages, against the floor: a plain
// loop over 256 records that compares and stores the same values and
// writes one small record per change. The "ratio" counter is the update's
// time over the floor's, both measured in this run; "update_ms" is one
// update's best time.

#include "RefTiming.h"

#include "GameEngine/audio/AudioThreadQueues.h"
#include "GameEngine/audio/ChannelParams.h"
#include "GameEngine/audio/MainThreadSoundMessages.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr int kRecords = 256;

// The frame's values of record i.
struct Values {
    float level, pitch, pan, x, y, z, time;
};

Values ValuesAt(int frame, int i) {
    const float phase = float(frame) * 0.016f + float(i) * 0.1f;
    return {0.5f + 0.25f * std::sin(phase), 1.0f + 0.01f * float(frame % 7), std::sin(phase * 0.5f),
            float(i), 0.1f * float(frame % 11), 0.0f, float(frame) * 0.016f};
}

void UpdateRecords(std::vector<ChannelParams>& records, AudioCommandQueue& queue, std::vector<AudioMessage>& taken,
                   int frame) {
    for (int i = 0; i < kRecords; ++i) {
        ChannelParams& record = records[size_t(i)];
        const Values v = ValuesAt(frame, i);
        record.SetVolume(v.level);
        record.SetPitch(v.pitch);
        record.SetPan(v.pan);
        record.SetPosition(Vector3(v.x, v.y, v.z));
        record.SetTimelinePosition(v.time, false);
        MainThreadSoundMessages::PostChannelChanges(queue, record.mOwnerId, record);
        record.mDirtyMask = 0;
    }
    taken.clear();
    queue.Publish();
    queue.TakeAll(taken);
    benchmark::DoNotOptimize(taken.data());
}

struct PlainRecord {
    float level = 1.0f, pitch = 1.0f, pan = 0.0f, x = 0.0f, y = 0.0f, z = 0.0f, time = 0.0f;
};

void Change(float& field, float value, int32_t id, int32_t number, std::vector<uint8_t>& out) {
    if (!(std::fabs(value - field) > 1e-6f))
        return;
    field = value;
    uint8_t bytes[12];
    std::memcpy(bytes, &id, 4);
    std::memcpy(bytes + 4, &number, 4);
    std::memcpy(bytes + 8, &value, 4);
    out.insert(out.end(), bytes, bytes + 12);
}

void FloorPass(std::vector<PlainRecord>& records, std::vector<uint8_t>& out, int frame) {
    out.clear();
    for (int i = 0; i < kRecords; ++i) {
        PlainRecord& record = records[size_t(i)];
        const Values v = ValuesAt(frame, i);
        Change(record.level, v.level, i, 2, out);
        Change(record.pitch, v.pitch, i, 3, out);
        Change(record.pan, v.pan, i, 5, out);
        Change(record.x, v.x, i, 20, out);
        Change(record.y, v.y, i, 21, out);
        Change(record.z, v.z, i, 22, out);
        record.time = v.time;
    }
    benchmark::DoNotOptimize(out.data());
}

void BM_ChannelStateUpdate(benchmark::State& state) {
    std::vector<ChannelParams> records(kRecords);
    for (int i = 0; i < kRecords; ++i)
        records[size_t(i)].mOwnerId = i + 1;
    AudioCommandQueue queue(kCommandQueueCapacity);
    std::vector<AudioMessage> taken;
    taken.reserve(kRecords * 8);

    std::vector<PlainRecord> plain(kRecords);
    std::vector<uint8_t> out;
    out.reserve(kRecords * 6 * 12);
    int floorFrame = 0;
    const double floorSeconds = AudioBench::BestSeconds(2000, [&] { FloorPass(plain, out, ++floorFrame); });

    int frame = 0;
    double updateSeconds = 1e30;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        UpdateRecords(records, queue, taken, ++frame);
        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
        updateSeconds = std::min(updateSeconds, spent.count());
    }
    if (taken.empty())
        state.SkipWithError("the records changed but sent nothing");
    state.SetItemsProcessed(state.iterations() * kRecords);
    state.counters["ratio"] = updateSeconds / floorSeconds;
    state.counters["update_ms"] = updateSeconds * 1e3;
}
BENCHMARK(BM_ChannelStateUpdate);

} // namespace
