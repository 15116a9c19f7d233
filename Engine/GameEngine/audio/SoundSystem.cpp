#include "GameEngine/audio/SoundSystem.h"

#include "GameEngine/audio/AudioFactors.h"
#include "GameEngine/audio/AudioThreadBuses.h"
#include "GameEngine/audio/AudioThreadContext.h"
#include "GameEngine/audio/FmodFileBridge.h"
#include "GameEngine/audio/FmodMemoryBridge.h"
#include "GameEngine/audio/SoundKeys.h"
#include "Platform/audio/LowLevel.h"

#include "GameEngine/content/ContentServices.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/resources/ResourceLogicalLocation.h"

#include <algorithm>

namespace {
SoundSystem* gSoundSystem = nullptr;
// Channels the middleware's system mixes at once.
constexpr int kSoundSystemChannels = 128;
}

SoundSystem::SoundSystem(MirrorSource mirrors)
    : mpMirrors(mirrors), mpAudioThread(std::make_unique<AudioThreadContext>()) {
    TakeBusVolumes();
}

SoundSystem::~SoundSystem() {
    StopAudio();
}

bool SoundSystem::StartAudio() {
    // Without its pool the middleware allocates from the heap.
    InitFmodMemory();
    FMOD::System* system = nullptr;
    if (FMOD::System::create(&system) != FMOD_OK)
        return false;
    // Sounds and banks are read through the engine's resource locations.
    if (InstallFileSystem(system) != FMOD_OK) {
        system->release();
        return false;
    }
    system->setCallback(&AudioThreadContext::FmodSystemCallback,
                        FMOD_SYSTEM_CALLBACK_DEVICELISTCHANGED | FMOD_SYSTEM_CALLBACK_DEVICELOST |
                            FMOD_SYSTEM_CALLBACK_MEMORYALLOCATIONFAILED);
    if (system->init(kSoundSystemChannels, 0, nullptr) != FMOD_OK) {
        system->release();
        return false;
    }
    mpFmodSystem = system;
    mpAudioThread->mpLowLevelSystem = system;
    SoundSystemInternal::AudioThread::CreateBuses(*mpAudioThread);
    mpAudioThread->FlushReplies();
    TakeAudioReplies();
    return true;
}

void SoundSystem::StopAudio() {
    // Channels and buses free the system's objects, so they go before it.
    mpAudioThread.reset();
    if (mpFmodSystem) {
        mpFmodSystem->release();
        ShutdownFileSystem();
    }
    mpFmodSystem = nullptr;
    ShutdownFmodMemory();
    mBusRecords.clear();
    for (Symbol& slot : mStandardBuses)
        slot = Symbol();
}

void SoundSystem::TakeAudioReplies() {
    std::vector<AudioMessage> replies;
    mpAudioThread->GetMainThreadQueue().TakeAll(replies);
    for (const AudioMessage& reply : replies)
        if (reply.mType == SoundKeys::kCreateBus)
            OnCreateBus(reply);
}

void SoundSystem::OnCreateBus(const AudioMessage& message) {
    SoundSystemInternal::AudioThread::CreateBusMessage report;
    if (!message.ReadPayload(report))
        return;
    report.mName[sizeof(report.mName) - 1] = 0;
    BusRecord record;
    record.mName = report.mName;
    record.mKey = record.mName.empty() ? report.mKey : Symbol(record.mName);
    record.mParentKey = report.mParentKey;
    record.mIndex = report.mIndex;
    record.mbHasLowPass = report.mbHasLowPass != 0;
    record.mbHasHighPass = report.mbHasHighPass != 0;
    if (record.mIndex >= 0 && record.mIndex < 5)
        mStandardBuses[record.mIndex] = record.mKey;
    mBusRecords[record.mKey] = record;
}

void* SoundSystem::operator new(size_t size) noexcept {
    return EngineHeap::AllocTagged(eAudio, uint32_t(size), 16);
}

void SoundSystem::operator delete(void* block) noexcept {
    EngineHeap::Free(block);
}

bool SoundSystem::Initialize(MirrorSource mirrors) {
    // Scenes set the factors again as their keys bind.
    AudioFactors::Reset();
    if (!gSoundSystem) {
        gSoundSystem = new SoundSystem(mirrors);
        // Without the audio side the game still runs, silent.
        if (gSoundSystem)
            gSoundSystem->StartAudio();
    }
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
    mpAudioThread->GetFrameQueue().Post(SoundKeys::kHeartbeat);
    mpAudioThread->Tick();
    // The middleware mixes and finishes its work after the channels' pass,
    // as the audio thread's loop would.
    if (mpFmodSystem)
        mpFmodSystem->update();
    TakeAudioReplies();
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
    return !SoundKeys::IsReverbModuleKey(key) && !SoundKeys::IsListenerModuleKey(key);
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
