#include "GameEngine/audio/SoundSystem.h"

#include "GameEngine/core/EngineHeap.h"

namespace {
SoundSystem* gSoundSystem = nullptr;
}

SoundSystem::SoundSystem(MirrorSource mirrors) : mpMirrors(mirrors) {
    TakeBusVolumes();
}

void* SoundSystem::operator new(size_t size) noexcept {
    return EngineHeap::AllocTagged(eAudio, uint32_t(size), 16);
}

void SoundSystem::operator delete(void* block) noexcept {
    EngineHeap::Free(block);
}

bool SoundSystem::Initialize(MirrorSource mirrors) {
    if (!gSoundSystem)
        gSoundSystem = new SoundSystem(mirrors);
    return gSoundSystem != nullptr;
}

void SoundSystem::Shutdown() {
    delete gSoundSystem;
    gSoundSystem = nullptr;
}

SoundSystem* SoundSystem::Get() {
    return gSoundSystem;
}

bool SoundSystem::Exists() {
    return gSoundSystem != nullptr;
}

void SoundSystem::Update() {
    ++mUpdateCount;
    TakeBusVolumes();
}

void SoundSystem::SendPauseSystem(bool bPaused) {
    mbPaused = bPaused;
}

void SoundSystem::SendMuteSystem(bool bMuted) {
    mbMuted = bMuted;
}

void SoundSystem::RestartClock() {
    ++mClockRestartCount;
}

void SoundSystem::TakeBusVolumes() {
    if (!mpMirrors)
        return;
    const PreferenceMirrors& mirrors = mpMirrors();
    mBuses.mMaster = mirrors.mVolumeMaster * mirrors.mAudioMixMaster;
    mBuses.mVoice = mirrors.mVolumeVoice * mirrors.mAudioMixVoice;
    mBuses.mSound = mirrors.mVolumeSound * mirrors.mAudioMixSound;
    mBuses.mMusic = mirrors.mVolumeMusic * mirrors.mAudioMixMusic;
    mBuses.mAmbient = mirrors.mVolumeAmbient * mirrors.mAudioMixAmbient;
    mBuses.mbVoicesMuted = mirrors.mbMuteVoices;
}
