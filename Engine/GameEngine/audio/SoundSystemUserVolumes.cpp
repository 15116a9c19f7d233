/*
 * Works out a volume for each of five user control buses and queues it for the audio thread when
 * it has moved far enough from the last value sent. UpdateUserControlVolumes walks the slots,
 * takes each target from GetUserControlVolume or straight from a preference, and then handles the
 * voice mute. Each bus record remembers what was last queued, so an unchanged setting queues
 * nothing.
 */
#include "GameEngine/audio/AudioFactors.h"
#include "GameEngine/audio/AudioThreadMessages.h"
#include "GameEngine/audio/AudioThreadQueues.h"
#include "GameEngine/audio/SoundKeys.h"
#include "GameEngine/audio/SoundSystemImplementation.h"
#include "GameEngine/services/EnginePreferences.h"

using Implementation = SoundSystem::Implementation;
using BusRecord = SoundSystem::BusRecord;

namespace {

constexpr int32_t kUserControlBusCount = 5;
constexpr int32_t kVoiceSlot = 2;

} // namespace

// The slot numbers must follow the order of mStandardBuses, since the caller uses one index for
// both.
float Implementation::GetUserControlVolume(int32_t slot, const PreferenceMirrors& mirrors) {
    switch (slot) {
    case 0: return (mirrors.mAudioMixMaster * mirrors.mVolumeMaster) * AudioFactors::Get(AudioFactors::eMaster);
    case 1: return GetSceneAudioMusic() * (mirrors.mVolumeMusic * mirrors.mAudioMixMusic);
    case 2: return GetSceneAudioVoice() * (mirrors.mVolumeVoice * mirrors.mAudioMixVoice);
    case 3: return GetSceneAudioAmbient() * (mirrors.mVolumeAmbient * mirrors.mAudioMixAmbient);
    case 4: return GetSceneAudioSfx() * (mirrors.mVolumeSound * mirrors.mAudioMixSound);
    default: return 1.0f;
    }
}

void Implementation::UpdateUserControlVolumes(AudioCommandQueue& queue, const PreferenceMirrors& mirrors) {
    // With either flag set, master and music follow their plain preference volumes, slots 2 to 4
    // get 1.0, and the scene and mix factors are left out.
    const bool bPreferenceOnly = mbBusDescriptionInUse || mbStudioBanksLoaded;
    BusRecord* slots[kUserControlBusCount] = {};
    for (int32_t slot = 0; slot < kUserControlBusCount; ++slot) {
        if (mStandardBuses[slot].IsEmpty())
            continue;
        const auto found = mBusRecords.find(mStandardBuses[slot]);
        if (found == mBusRecords.end())
            continue;
        BusRecord& bus = found->second;
        // Recorded before the threshold test, so the mute step still finds the voice bus when its
        // volume has not changed.
        slots[slot] = &bus;
        float target = 1.0f;
        if (!bPreferenceOnly)
            target = GetUserControlVolume(slot, mirrors);
        else if (slot == 0)
            target = mirrors.mVolumeMaster;
        else if (slot == 1)
            target = mirrors.mVolumeMusic;
        // Compared with the last value sent, so small steps add up: of two steps of 0.6 thresholds
        // each, the second one sends.
        const float last = bus.mLastUserVolumeSent;
        if (target >= last - BusRecord::kChangeThreshold && target <= last + BusRecord::kChangeThreshold)
            continue;
        AudioThreadMessages::UserVolumePayload payload;
        payload.mSlot = slot;
        payload.mVolume = target;
        // Remembered only once the record is queued, so a failed append is tried again on the next
        // call.
        if (queue.AppendRecord(SoundKeys::kAdjustUserControlVolume, payload))
            bus.mLastUserVolumeSent = target;
    }
    BusRecord* const voice = slots[kVoiceSlot];
    if (!voice || voice->mbLastMuteSent == mirrors.mbMuteVoices)
        return;
    AudioThreadMessages::UserMutePayload payload;
    payload.mSlot = kVoiceSlot;
    payload.mMute = mirrors.mbMuteVoices ? 1 : 0;
    if (queue.AppendRecord(SoundKeys::kOverrideMuteUserControlBus, payload))
        voice->mbLastMuteSent = mirrors.mbMuteVoices;
}
