#include "GameEngine/audio/SoundSystem.h"
#include "GameEngine/audio/SoundModuleKeys.h"

#include "GameEngine/audio/AudioFactors.h"
#include "GameEngine/audio/AudioThreadContext.h"

#include "GameEngine/content/ContentServices.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/resources/ResourceLogicalLocation.h"

#include <algorithm>

namespace {
SoundSystem* gSoundSystem = nullptr;
}

SoundSystem::SoundSystem(MirrorSource mirrors)
    : mpMirrors(mirrors), mpAudioThread(std::make_unique<AudioThreadContext>()) {
    TakeBusVolumes();
}

SoundSystem::~SoundSystem() = default;

void* SoundSystem::operator new(size_t size) noexcept {
    return EngineHeap::AllocTagged(eAudio, uint32_t(size), 16);
}

void SoundSystem::operator delete(void* block) noexcept {
    EngineHeap::Free(block);
}

bool SoundSystem::Initialize(MirrorSource mirrors) {
    // Scenes set the factors again as their keys bind.
    AudioFactors::Reset();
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
    TakeBusVolumes();
    static const Symbol heartbeat("Heartbeat");
    mpAudioThread->GetFrameQueue().Post(heartbeat);
    mpAudioThread->Tick();
    // Nothing on this side reads the audio thread's reports yet.
    std::vector<AudioMessage> replies;
    mpAudioThread->GetMainThreadQueue().TakeAll(replies);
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

void SoundSystem::ResetBuses() {
    mBuses = BusState();
    TakeBusVolumes();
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

namespace {

// What the content asks of the sound system. Without a device or an audio
// thread nothing is preloaded by the sound system, no command waits, and no
// bank holds resources that a change of the tree would touch.
class AudioLayerServices final : public ContentSoundService {
public:
    MetaClassDescription* GetSoundDataType() override { return nullptr; }
    MetaClassDescription* GetSoundEventType() override { return nullptr; }
    void QueueSoundDataForPreload(Symbol, Symbol, int32_t, float, float, int32_t) override {}
    void QueueSoundEventForPreload(Symbol, int32_t, float, float, int32_t) override {}
    void WaitForQueuedCommands() override {}
    void NoteResourceChange() override {}
    void NoteResourceRemoval() override {}
};

AudioLayerServices gAudioLayerServices;

}  // namespace

void InstallAudioServices() { Service<ContentSoundService>::Install(gAudioLayerServices); }

void RemoveAudioServices() { Service<ContentSoundService>::Remove(gAudioLayerServices); }

void SoundSystem::RegisterSceneEventBank(Symbol bank, Symbol scene) { mSceneEventBanks.emplace_back(bank, scene); }

void SoundSystem::UnregisterSceneEventBanks(Symbol scene) {
    std::erase_if(mSceneEventBanks, [scene](const std::pair<Symbol, Symbol>& entry) { return entry.second == scene; });
}

std::vector<Symbol> SoundSystem::GetSceneEventBanks(Symbol scene) const {
    std::vector<Symbol> banks;
    for (const auto& [bank, owner] : mSceneEventBanks)
        if (owner == scene)
            banks.push_back(bank);
    return banks;
}

bool SoundSystem::IsSoundPropertyKey(Symbol key) {
    return !SoundModuleKeys::IsReverbKey(key) && !SoundModuleKeys::IsListenerKey(key);
}

std::vector<String> SoundSystem::GetEventBanksFor(const String& name) const {
    std::vector<String> banks;
    const auto add = [&banks](const DCArray<String>& listed) {
        for (int32_t i = 0; i < listed.GetSize(); ++i)
            if (std::find(banks.begin(), banks.end(), listed[i]) == banks.end())
                banks.push_back(listed[i]);
    };
    if (mEventBankMap.mbLoadAllBanksGlobally) {
        for (const auto& [key, listed] : mEventBankMap.mBankMap)
            add(listed);
    } else if (const DCArray<String>* const listed = mEventBankMap.FindBanks(name)) {
        add(*listed);
    }
    return banks;
}

int32_t SoundSystem::ReadEventBankMaps() {
    mbEventBankMapsRead = true;
    ResourceNameSet names;
    const String pattern(SoundEventBankMap::kPattern);
    if (!GetAllResourceNames(names, &pattern))
        return 0;
    SoundEventBankMap merged;
    int32_t read = 0;
    for (const String& name : names) {
        const Handle<SoundEventBankMap> handle(Symbol(name.c_str()));
        const SoundEventBankMap* const map = handle.Get();
        if (!map)
            continue;
        ++read;
        merged.mbLoadAllBanksGlobally = merged.mbLoadAllBanksGlobally || map->mbLoadAllBanksGlobally;
        for (const auto& [key, banks] : map->mBankMap) {
            DCArray<String>& into = merged.mBankMap[key];
            for (int32_t i = 0; i < banks.GetSize(); ++i) {
                bool bListed = false;
                for (int32_t j = 0; j < into.GetSize() && !bListed; ++j)
                    bListed = into[j] == banks[i];
                if (!bListed)
                    into.PushBack(banks[i]);
            }
        }
    }
    mEventBankMap = merged;
    return read;
}
