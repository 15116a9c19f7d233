// A thousand frames of 64 channel holders whose sounds stay put, against
// the floor: a plain loop that reads the same keys of the same property set
// for each sound and multiplies them out as the evaluation does. Nothing
// may reach the queue. The "ratio" counter is the holders' time over the
// floor's, both measured in this run.

#include "RefTiming.h"

#include "GameEngine/audio/AudioThreadQueues.h"
#include "GameEngine/audio/SoundData.h"
#include "GameEngine/audio/SoundKeys.h"
#include "GameEngine/audio/SoundReference.h"
#include "GameEngine/audio/SoundSystemImplementation.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/properties/PropertySet.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using Implementation = SoundSystem::Implementation;

constexpr int kHolders = 64;
constexpr int kFrames = 1000;

void FillSoundSet(PropertySet& set) {
    set.SetKeyValue<float>(SoundKeys::kSoundDataVolumeDb, -3.0f);
    set.SetKeyValue<int32_t>(SoundKeys::kSoundDataPitchCents, 100);
    set.SetKeyValue<bool>(SoundKeys::kSoundDataPlayIn3dOnChoreAgent, true);
    set.SetKeyValue<float>(SoundKeys::kSound3dMinDistance, 1.0f);
    set.SetKeyValue<float>(SoundKeys::kSound3dMaxDistance, 20.0f);
    set.SetKeyValue<bool>(SoundKeys::kSoundDataEnableLowPass, true);
    set.SetKeyValue<bool>(SoundKeys::kSoundDataEnableHighPass, false);
    set.SetKeyValue<float>(SoundKeys::kSoundDataLowPassCutoff, 8000.0f);
    set.SetKeyValue<float>(SoundKeys::kSoundDataHighPassCutoff, 100.0f);
}

// The same reads and arithmetic, straight from the set.
float FloorFrame(PropertySet& set) {
    float sum = 0.0f;
    for (int i = 0; i < kHolders; ++i) {
        float decibels = 0.0f, minimum = -1.0f, maximum = -1.0f, lowPass = 22000.0f, highPass = 0.0f;
        int32_t cents = 0;
        bool b3D = false, bLowPass = false, bHighPass = false;
        set.GetKeyValue(SoundKeys::kSoundDataVolumeDb, decibels);
        set.GetKeyValue(SoundKeys::kSoundDataPitchCents, cents);
        set.GetKeyValue(SoundKeys::kSoundDataPlayIn3dOnChoreAgent, b3D);
        set.GetKeyValue(SoundKeys::kSound3dMinDistance, minimum);
        set.GetKeyValue(SoundKeys::kSound3dMaxDistance, maximum);
        set.GetKeyValue(SoundKeys::kSoundDataEnableLowPass, bLowPass);
        set.GetKeyValue(SoundKeys::kSoundDataEnableHighPass, bHighPass);
        set.GetKeyValue(SoundKeys::kSoundDataLowPassCutoff, lowPass);
        set.GetKeyValue(SoundKeys::kSoundDataHighPassCutoff, highPass);
        const float volume = std::pow(10.0f, 0.05f * decibels);
        const float pitch = std::pow(10.0f, float(cents) * 0.30103f * 0.00083333335f);
        sum += volume + pitch + minimum + maximum + lowPass + highPass + float(b3D + bLowPass + bHighPass);
    }
    benchmark::DoNotOptimize(sum);
    return sum;
}

void BM_UnchangedHolderFrames(benchmark::State& state) {
    Thread::Initialize();
    HandleObjectInfoRegistry::Initialize();
    InstallHandleServices();
    HandleObjectInfoRegistry::CreateNullRecord();
    {
        const auto cache = std::make_unique<ObjectCacheManager>();
        MetaClassDescription* const type = GetMetaClassDescription<SoundData>();
        const Handle<SoundData> sound(
            cache->AddCachedObject(ResourceAddress::ConstructFromSymbol(Symbol("bench.wav")), type->New(), type));
        const auto set = std::make_unique<PropertySet>();
        FillSoundSet(*set);

        Implementation side;
        for (int i = 0; i < kHolders; ++i) {
            const Ptr<Implementation::SharedState> shared(new Implementation::SharedState);
            shared->mSound = SoundReference(sound);
            shared->mhSoundProperties = set->GetHandle();
            shared->mpController = PlaybackController::Create();
            // Held still: nothing advances its clock here, so a playing
            // controller would drift from the channel's estimate and be
            // sent again.
            shared->mpController->Play();
            shared->mpController->Pause();
            side.AddHolder(side.NewOwnerId(), ChannelParams(), shared);
        }
        AudioCommandQueue queue;
        side.PostChannelChanges(queue);  // the first frame sends the sounds' values
        std::vector<AudioMessage> first;
        if (!queue.Publish())
            state.SkipWithError("the first frame was not handed over");
        queue.TakeAll(first);

        const double floorSeconds = AudioBench::BestSeconds(5, [&] {
            for (int frame = 0; frame < kFrames; ++frame)
                FloorFrame(*set);
        });
        double holderSeconds = 1e30;
        for (auto _ : state) {
            const auto start = std::chrono::steady_clock::now();
            for (int frame = 0; frame < kFrames; ++frame)
                side.PostChannelChanges(queue);
            const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
            holderSeconds = std::min(holderSeconds, spent.count());
        }
        if (first.empty() || !queue.IsEmpty())
            state.SkipWithError("the unchanged holders sent messages");
        state.SetItemsProcessed(state.iterations() * kHolders * kFrames);
        // Best against best, so a stray slow pass on either side does not count.
        state.counters["ratio"] = holderSeconds / floorSeconds;
        for (const auto& [id, holder] : side.GetHolders())
            holder->GetState().mhSoundProperties = Handle<PropertySet>();
    }
    PlaybackController::DestroyUnreferenced();
    HandleObjectInfoRegistry::DestroyNullRecord();
    HandleObjectInfoRegistry::Shutdown();
    RemoveHandleServices();
}
BENCHMARK(BM_UnchangedHolderFrames)->Unit(benchmark::kMillisecond);

} // namespace
