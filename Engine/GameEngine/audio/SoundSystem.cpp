#include "GameEngine/audio/SoundSystem.h"

#include "GameEngine/audio/AudioFactors.h"
#include "GameEngine/audio/AudioThreadBuses.h"
#include "GameEngine/audio/AudioThreadContext.h"
#include "GameEngine/audio/FmodFileBridge.h"
#include "GameEngine/audio/FmodMemoryBridge.h"
#include "GameEngine/audio/MainThreadSoundMessages.h"
#include "GameEngine/audio/PlaybackScheduler.h"
#include "GameEngine/audio/SoundBankWaveMap.h"
#include "GameEngine/audio/SoundBusKeyBindings.h"
#include "GameEngine/audio/SoundBusSystem.h"
#include "GameEngine/audio/SoundEventHelpers.h"
#include "GameEngine/audio/SoundData.h"
#include "GameEngine/audio/SoundEventData.h"
#include "GameEngine/audio/SoundKeys.h"
#include "GameEngine/audio/SoundMixCapture.h"
#include "GameEngine/audio/SoundPlayParameters.h"
#include "GameEngine/audio/SoundReference.h"
#include "GameEngine/audio/SoundResourceCache.h"
#include "GameEngine/audio/SoundSceneService.h"
#include "GameEngine/audio/SoundSystemImplementation.h"
#include "GameEngine/audio/AudioThreadMessages.h"
#include "Platform/audio/LowLevel.h"
#include "Platform/audio/Studio.h"

#include "GameEngine/content/ContentServices.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/core/Thread.h"
#include "Platform/win32/Win32.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/SymbolTexts.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "GameEngine/resources/ResourceLogicalLocation.h"

#include <algorithm>
#include <new>
#include <string>

namespace {
SoundSystem* gSoundSystem = nullptr;
bool gbRunAudioThread = false;
bool gbEngineRunsAudioThread = true;
// The start-up waits for "InitComplete" this many times, 16 ms apart.
uint32_t gInitCompleteWaits = SoundSystem::kInitCompleteWaits;
constexpr uint32_t kInitCompleteWaitMilliseconds = 16;
constexpr uint32_t kSynchronizeSpinCount = 4000;

// A snapshot event's controller runs this long.
constexpr float kSnapshotControllerLength = 0.5f;
// A sound file's controller until the audio side has measured the sound.
constexpr float kUnmeasuredSoundLength = 1000.0f;
}

SoundSystem::SoundSystem(MirrorSource mirrors)
    : mpMirrors(mirrors),
      mpImplementation(std::make_unique<Implementation>()),
      mpAudioThread(std::make_unique<AudioThreadContext>()) {
    mpImplementation->SetDialogWaveMaps(&mDialogWaveMaps);
    mpAudioThread->SetDialogWaveMaps(&mDialogWaveMaps);
    TakeBusVolumes();
}

SoundSystem::~SoundSystem() {
    // The requests stop listening to their controllers before the channels go.
    mPlayRequests.clear();
    StopAudio();
}

namespace {

// The locations holding "Master Bank.bank" and, only when it is found, its
// strings bank; empty keys for what is not found.
void FindMasterBankLocations(Symbol& master, Symbol& strings) {
    master = Symbol();
    strings = Symbol();
    Ptr<ResourceConcreteLocation> location;
    FindResourceLocation(location, Symbol(AudioThreadMessages::kMasterBank));
    if (!location)
        return;
    master = location->GetName();
    location = nullptr;
    FindResourceLocation(location, Symbol(AudioThreadMessages::kMasterStringsBank));
    if (location)
        strings = location->GetName();
}

} // namespace

bool SoundSystem::StartAudio() {
    TakePendingEventBankMapScan();
    AudioThreadContext& context = *mpAudioThread;
    Symbol master;
    Symbol strings;
    FindMasterBankLocations(master, strings);
    context.mLoadedBusDescription = SoundBusSystem::LoadMasterBusDescription();
    if (!gbRunAudioThread) {
        const bool bStarted = context.StartUp(master, strings);
        TakeAudioReplies();
        return bStarted;
    }
    // A thread that cannot be made, or that never reports, leaves sound
    // unavailable once the bound has passed instead of waiting for ever.
    if (context.Start(master, strings)) {
        for (uint32_t wait = 0; wait < gInitCompleteWaits && !mpImplementation->IsInitComplete(); ++wait) {
            Thread::Sleep(kInitCompleteWaitMilliseconds);
            TakeAudioReplies();
        }
    }
    if (!mpImplementation->IsInitComplete())
        mpImplementation->MarkSoundUnavailable();
    return !mpImplementation->IsSoundUnavailable();
}

void SoundSystem::StopAudio() {
    if (mpAudioThread) {
        if (mpAudioThread->HasThread()) {
            // The thread lets go of channels, buses, cached sounds and the
            // middleware on its way out.
            mpAudioThread->Stop();
        } else {
            // Channels, buses and cached sounds free the middleware's
            // objects, so they go before it. The context's system, which a
            // restart may have made anew.
            SoundMixCapture::Detach(mpAudioThread->mpLowLevelSystem);
            mpAudioThread->StopAndReleaseSystem();
            DestroyFileSystemLock();
        }
    }
    mpAudioThread.reset();
    // No set's key reaches a bus of this system from here on.
    SoundBusKeyBindings::RemoveBusCallbacks();
    mpImplementation->ClearBuses();
}

void SoundSystem::SetRunsAudioThread(bool bRun) { gbRunAudioThread = bRun; }

void SoundSystem::SetEngineRunsAudioThread(bool bRun) { gbEngineRunsAudioThread = bRun; }

bool SoundSystem::InitializeForEngine() {
    const bool bOthers = gbRunAudioThread;
    gbRunAudioThread = gbEngineRunsAudioThread;
    const bool bMade = Initialize();
    gbRunAudioThread = bOthers;
    return bMade;
}

void SoundSystem::SetInitCompleteWaits(uint32_t waits) { gInitCompleteWaits = waits; }

bool SoundSystem::HasAudioThread() const { return mpAudioThread->HasThread(); }

bool SoundSystem::IsAudioAvailable() const {
    return mpImplementation->IsInitComplete() && !mpImplementation->IsSoundUnavailable();
}

void SoundSystem::PublishToAudioThread() {
    // A batch the thread has not taken yet stays in the write buffer.
    mpAudioThread->GetImmediateQueue().Publish();
    AudioCommandQueue& frames = mpAudioThread->GetFrameQueue();
    frames.GetWriteBuffer().SetServedSeconds(mServedSeconds);
    frames.Publish();
    mpAudioThread->Wake();
}

bool SoundSystem::Synchronize(const std::function<void()>& work) {
    if (!mpAudioThread->HasThread()) {
        // Without a thread nothing runs beside the caller.
        work();
        return true;
    }
    if (!IsAudioAvailable())
        return false;
    // The thread frees the section once it has passed through it.
    void* const block = EngineHeap::AllocTagged(eAudio, uint32_t(sizeof(Win32::CriticalSection)), 16);
    if (!block)
        return false;
    Win32::CriticalSection* const section = new (block) Win32::CriticalSection(kSynchronizeSpinCount);
    section->Enter();
    uint8_t answer = 0;
    ReplyCell cell(&answer);
    AudioThreadMessages::SynchronizeRequest request;
    request.mpReply = &cell;
    request.mpSection = section;
    AudioBackOff backOff;
    AudioThreadContext& context = *mpAudioThread;
    const bool bParked = PostAndWait(
        context.GetImmediateQueue(), SoundKeys::kSynchronize, &request, uint32_t(sizeof(request)), &cell,
        [&backOff] { return backOff.Wait(); }, [&context] { context.Wake(); });
    if (bParked)
        work();
    else
        ReportUnanswered(SoundKeys::kSynchronize);
    // Without an answer the request may still be handled: the section is
    // the thread's to free, so it stays (left open).
    section->Leave();
    return bParked;
}

void SoundSystem::ReportUnanswered(Symbol kind) {
    if (std::find(mUnansweredKinds.begin(), mUnansweredKinds.end(), kind) != mUnansweredKinds.end())
        return;
    mUnansweredKinds.push_back(kind);
    const char* text = kind.AsCrcText();
    for (const SoundKeys::Name& name : SoundKeys::GetNames(SoundKeys::Group::eMessagesToAudio))
        if (*name.mpKey == kind)
            text = name.mpText;
    ConsolePrintf("Sound: the audio thread left a question (\"%s\") unanswered; taken as unknown\n", text);
}

bool SoundSystem::ReloadMasterBanks() {
    Symbol master;
    Symbol strings;
    FindMasterBankLocations(master, strings);
    bool bLoaded = false;
    AudioThreadContext& context = *mpAudioThread;
    const bool bParked = Synchronize([&] {
        context.UnloadMasterBanks();
        bLoaded = context.LoadMasterBanks(master, strings);
        context.BuildGuidRegistry();
    });
    return bParked && bLoaded;
}

void SoundSystem::RequestSoundCacheRefresh() { mpImplementation->SetSoundCacheRefreshRequested(true); }

void SoundSystem::RefreshSoundCacheIfRequested() {
    if (!mpImplementation->IsSoundCacheRefreshRequested())
        return;
    SoundResourceCache& cache = mpAudioThread->GetSoundCache();
    const bool bChecked = Synchronize([&cache] {
        cache.CheckLocations([](Symbol name) {
            Ptr<ResourceConcreteLocation> location;
            FindResourceLocation(location, name);
            return location ? location->GetName() : Symbol();
        });
    });
    // A thread that did not answer is asked again next frame; unavailable
    // sound has nothing cached to check.
    if (bChecked || !IsAudioAvailable())
        mpImplementation->SetSoundCacheRefreshRequested(false);
}

void SoundSystem::TakeOutputFormat() {
    Implementation& side = *mpImplementation;
    if (side.mbOutputFormatKnown)
        return;
    AudioThreadContext& context = *mpAudioThread;
    int rate = 0;
    int speakers = 0;
    bool bAnswered = false;
    Synchronize([&] {
        FMOD::System* const system = context.mpLowLevelSystem;
        bAnswered = system && system->getSoftwareFormat(&rate, nullptr, &speakers) == FMOD_OK;
    });
    // A middleware that could not say is asked again next time.
    if (!bAnswered)
        return;
    side.mOutputSampleRate = rate;
    side.mOutputRawSpeakerCount = speakers;
    side.mbOutputFormatKnown = true;
}

int32_t SoundSystem::GetOutputSampleRate() {
    TakeOutputFormat();
    return mpImplementation->mOutputSampleRate;
}

int32_t SoundSystem::GetOutputRawSpeakerCount() {
    TakeOutputFormat();
    return mpImplementation->mOutputRawSpeakerCount;
}

bool SoundSystem::IsStudioBankSystemOn() const { return mpImplementation->AreStudioBanksLoaded(); }

void SoundSystem::TakeAudioReplies() {
    std::vector<AudioMessage> replies;
    mpAudioThread->GetMainThreadQueue().TakeAll(replies);
    for (const AudioMessage& reply : replies)
        mpImplementation->HandleReply(reply);
}

const std::map<Symbol, SoundSystem::BusRecord>& SoundSystem::GetBusRecords() const {
    return mpImplementation->GetBusRecords();
}

Symbol SoundSystem::GetStandardBus(int32_t slot) const {
    return mpImplementation->GetStandardBus(slot);
}

SoundSystem::BusRecord* SoundSystem::FindBusRecord(Symbol key) {
    std::map<Symbol, BusRecord>& records = mpImplementation->GetBusRecords();
    const auto found = records.find(key);
    return found != records.end() ? &found->second : nullptr;
}

namespace {

// The sound's name as its location spells it; its Symbol's known text, or
// number, when it has no location.
String SoundName(const HandleBase& handle) {
    const Symbol name = handle.GetObjectName();
    String text;
    if (const Ptr<ResourceConcreteLocation> location = handle.GetLocation())
        location->GetResourceName(text, name);
    return text.empty() ? SymbolTexts::Describe(name) : text;
}

// The controller a new sound plays under: the given one, or a new one
// named after the sound and as long as it.
Ptr<PlaybackController> ControllerFor(const SoundPlayParameters& parameters, const SoundReference& sound,
                                      float length) {
    Ptr<PlaybackController> controller = parameters.mpController;
    if (!controller) {
        controller = PlaybackController::Create();
        if (!controller)
            return nullptr;
        controller->SetName(Symbol(SoundName(sound.GetHandle())));
        controller->SetLength(length);
    }
    if (parameters.mVolume < 1.0f)
        controller->SetContribution(parameters.mVolume);
    controller->AddFlags(parameters.mControllerFlags);
    if (parameters.mbLoop)
        controller->AddFlags(PlaybackController::kFlagLooping);
    if (parameters.mpScene)
        controller->SetScene(parameters.mpScene);
    return controller;
}

void StartController(PlaybackController& controller, const SoundPlayParameters& parameters) {
    if (!parameters.mbStart)
        return;
    if (parameters.mFadeInTime > 0.0f)
        controller.FadeIn(parameters.mFadeInTime, PlaybackController::kFadeLinear);
    else
        controller.Play();
}

} // namespace

PlaybackChannelRequest SoundSystem::MakeChannelRequest(const SoundReference& sound,
                                                       const SoundPlayParameters& parameters,
                                                       const Ptr<PlaybackController>& controller) {
    PlaybackChannelRequest request;
    request.mTarget = sound;
    request.mpController = controller;
    request.mpAgent = parameters.mpAgent;
    request.mBus = parameters.mBus;
    request.mVolume = parameters.mVolume;
    request.mPosition = parameters.mPosition;
    request.mbPositional = parameters.mbPositional;
    request.mbFixedPosition = parameters.mbPositional;
    request.mbImmediateStop = parameters.mbImmediateStop;
    return request;
}

SoundPlayResult SoundSystem::PlayRequest(const PlaybackChannelRequest& request, const SoundPlayParameters& parameters) {
    SoundPlayResult result;
    const int32_t id = PlayChannelRequest(request);
    if (id < 0)
        return result;
    StartController(*request.mpController, parameters);
    // Started, the controller lets its request make the channel now, so
    // that what is set on the sound in this frame reaches the channel's
    // record; its play message still waits for the update's flush.
    if (PlaybackScheduler* const scheduler = FindPlayRequest(id))
        scheduler->Update();
    result.mpController = request.mpController;
    result.mChannelId = id;
    return result;
}

SoundPlayResult SoundSystem::Play(const SoundReference& sound, const SoundPlayParameters& parameters) {
    if (!CanPostToAudioSide())
        return SoundPlayResult();
    Ptr<PlaybackController> controller;
    bool bWaitForLength = false;
    switch (sound.GetKind()) {
    case SoundReference::eKind_SoundFile: {
        SoundData* const data = sound.GetSoundData();
        if (!data)
            return SoundPlayResult();
        // A sound its file's header does not measure plays under a long
        // controller while the audio side measures it; the answer sets the
        // length (RefreshControllerLengths).
        float known = data->mLength;
        if (!(known > 0.0f)) {
            known = data->ReadHeaderLength();
            if (known > 0.0f)
                data->SetLengthSeconds(known);
        }
        if (!(controller = ControllerFor(parameters, sound, known > 0.0f ? known : kUnmeasuredSoundLength)))
            return SoundPlayResult();
        if (!parameters.mpController && !(known > 0.0f)) {
            AudioThreadMessages::AsyncSoundLengthRequest query;
            query.mKey = sound.GetHandle().GetObjectName();
            query.mKey2 = data->GetLocationName();
            query.mStream = data->IsStream() ? 1 : 0;
            bWaitForLength = mpAudioThread->GetFrameQueue().AppendRecord(SoundKeys::kQueryAsyncSoundDataLength, query);
        }
        break;
    }
    case SoundReference::eKind_Event: {
        // An event not measured yet is measured now: a controller without a
        // length would end at its first step.
        SoundEventData* const data = sound.GetSoundEventData();
        if (!data || !(controller = ControllerFor(parameters, sound, data->GetLength(false))))
            return SoundPlayResult();
        break;
    }
    case SoundReference::eKind_Snapshot:
        if (!sound.GetSoundEventSnapshotData() ||
            !(controller = ControllerFor(parameters, sound, kSnapshotControllerLength)))
            return SoundPlayResult();
        break;
    default:
        return SoundPlayResult();
    }
    PlaybackChannelRequest request = MakeChannelRequest(sound, parameters, controller);
    request.mbWaitingForLength = bWaitForLength;
    return PlayRequest(request, parameters);
}

SoundPlayResult SoundSystem::PlayAmbience(const SoundReference& ambience, const SoundPlayParameters& parameters) {
    if (!CanPostToAudioSide() || !ambience.GetAmbienceDefinition())
        return SoundPlayResult();
    const Ptr<PlaybackController> controller = ControllerFor(parameters, ambience, 0.0f);
    if (!controller)
        return SoundPlayResult();
    return PlayRequest(MakeChannelRequest(ambience, parameters, controller), parameters);
}

bool SoundSystem::CanPostToAudioSide() const {
    return mpImplementation->IsInitComplete() && !mpImplementation->IsSoundUnavailable();
}

bool SoundSystem::QueueSoundDataForPreload(const Handle<SoundData>& sound) {
    return CanPostToAudioSide() &&
           MainThreadSoundMessages::PostQueueSoundDataForPreload(mpAudioThread->GetImmediateQueue(), sound);
}

bool SoundSystem::UnloadSoundData(const Handle<SoundData>& sound) {
    const SoundData* const object = sound.Get();
    if (!CanPostToAudioSide() || !object)
        return false;
    const Ptr<ResourceConcreteLocation> location = sound.GetLocation();
    SendUnload(object->mName, location ? location->GetName() : Symbol());
    return true;
}

void SoundSystem::ChangeReverb(const Handle<SoundReverbDefinition>& reverb) {
    mpImplementation->PostReverbChange(mpAudioThread->GetFrameQueue(), reverb);
}

bool SoundSystem::PostSynchronize(SoundSyncRecord& record) {
    SoundSyncRecord* const address = &record;
    return mpAudioThread->GetImmediateQueue().AppendRecord(SoundKeys::kSynchronize, address);
}

void SoundSystem::PostFrameChanges() {
    PostUnsentUnloads();
    AudioCommandQueue& queue = mpAudioThread->GetFrameQueue();
    mpImplementation->PostChannelChanges(queue);
    mpImplementation->PostBusChanges(queue);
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
    if (!CanPostToAudioSide())
        return;
    mServedSeconds += double(FrameTimer::GetFrameTime());
    TakeAudioReplies();
    AudioCommandQueue& queue = mpAudioThread->GetFrameQueue();
    // A heartbeat that does not fit is not owed: the next frame sends one.
    static_cast<void>(queue.Append(SoundKeys::kHeartbeat));
    mpImplementation->FlushEventBankRequests(*mpAudioThread);
    // The audio thread takes a batch only once woken: a question asked
    // later in this update must not find it waiting.
    if (!mpAudioThread->GetImmediateQueue().GetWriteBuffer().IsEmpty() && mpAudioThread->GetImmediateQueue().Publish())
        mpAudioThread->Wake();
    // While the audio side has not taken the last batch no pass runs; the
    // heartbeats wait in the write buffer.
    if (queue.IsFree()) {
        Implementation& side = *mpImplementation;
        PostUnsentUnloads();
        SendUnsentDialogBanks();
        side.RefreshControllerLengths();
        UpdatePlaybackModules();
        side.UpdateEventBankMaps();
        UpdateSceneSounds();
        UpdatePlayRequests();
        side.CollectChannels();
        const Scene* const scene = GetSoundTopScene();
        side.UpdateListener(scene, queue);
        if (side.AreStudioBanksLoaded())
            side.UpdateReverbSnapshot(scene, *this);
        else if (scene)
            side.PostReverbChange(queue, Handle<SoundReverbDefinition>(GetSoundSceneReverb(scene)));
        mpAudioThread->GetSoundCache().SetSceneGeneration(int32_t(GetSoundSceneGeneration()));
        side.PostBusChanges(queue);
        TakeBusVolumes();
        if (mpMirrors)
            side.UpdateUserControlVolumes(queue, mpMirrors());
        side.FlushChannels(queue);
        PublishToAudioThread();
        RefreshSoundCacheIfRequested();
        side.FinishChannels();
    }
    if (mpAudioThread->HasThread())
        return;
    mpAudioThread->Tick();
    // The middleware mixes and finishes its work after the channels' pass,
    // as the audio thread's loop would.
    if (mpAudioThread->mpStudioSystem)
        mpAudioThread->mpStudioSystem->update();
    TakeAudioReplies();
}

void SoundSystem::UpdateSceneSounds() {
    mpImplementation->GetAmbienceSystem().Update(*this);
    mpImplementation->GetMusicSystem().Update(*this);
}

void SoundSystem::QueueMusicRequest(Symbol scene, const SoundReference& target) {
    if (mpImplementation)
        mpImplementation->GetMusicSystem().QueueRequest(scene, target);
}

void SoundSystem::QueueAmbienceRequest(Symbol scene, const SoundReference& target) {
    if (mpImplementation)
        mpImplementation->GetAmbienceSystem().QueueRequest(scene, target);
}

void SoundSystem::StartMusicDriftForSceneChange(Symbol scene) {
    if (mpImplementation)
        mpImplementation->GetMusicSystem().StartDrift(scene);
}

void SoundSystem::SendPauseSystem(bool bPaused) {
    mbPaused = bPaused;
    PostSystemFlag(SoundKeys::kPauseSystem, bPaused);
}

void SoundSystem::SendMuteSystem(bool bMuted) {
    mbMuted = bMuted;
    PostSystemFlag(SoundKeys::kMuteSystem, bMuted);
}

void SoundSystem::PostSystemFlag(Symbol kind, bool bOn) {
    if (!CanPostToAudioSide() || !CanAskAudioSide())
        return;
    AudioThreadMessages::SystemFlagPayload payload;
    payload.mFlag = bOn ? 1 : 0;
    // A post that gave up is reported; the next change is sent anyway.
    static_cast<void>(AskAudioSide(kind, &payload, uint32_t(sizeof(payload)), nullptr));
}

void SoundSystem::RestartClock() {
    ++mClockRestartCount;
}

int SoundSystem::CreateBuses(PropertySet& runtime, PropertySet& properties) {
    return SoundBusKeyBindings::CreateBuses(*this, runtime, properties);
}

void SoundSystem::ResetBusParameters() {
    SoundSceneService* const scenes = Service<SoundSceneService>::Get();
    PropertySet* const runtime =
        scenes ? scenes->GetNamedAgentRuntimeProperties(Symbol(SoundBusKeyBindings::kBusAgentName)) : nullptr;
    if (runtime)
        SoundBusKeyBindings::ResetBusParameters(*this, *runtime);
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

// What the content asks of the sound system: sound files and events are
// preloaded by the audio side, not as resources. Everything does nothing
// without a sound system, and the sound system itself does nothing while
// sound is unavailable, so the game runs on silent.
class AudioLayerServices final : public ContentSoundService {
public:
    MetaClassDescription* GetSoundDataType() override { return GetMetaClassDescription<SoundData>(); }
    MetaClassDescription* GetSoundEventType() override { return GetMetaClassDescription<SoundEventData>(); }
    // The preloader's batch number is the generation; the wanted time
    // orders the preloads and the due time (-1: none) ends them.
    void QueueSoundDataForPreload(Symbol locationName, Symbol resourceName, int32_t, float wantedTime,
                                  float dueTime, int32_t frameCount) override {
        if (SoundSystem* const sound = SoundSystem::Get())
            sound->QueueSoundDataForPreload(frameCount, resourceName, locationName, wantedTime, dueTime);
    }
    void QueueSoundEventForPreload(Symbol eventName, int32_t, float wantedTime, float dueTime,
                                   int32_t frameCount) override {
        if (SoundSystem* const sound = SoundSystem::Get())
            sound->QueueSoundEventDataForPreload(frameCount, eventName, wantedTime, dueTime);
    }
    // Bounded: a silent audio side does not hold the loader up.
    void WaitForQueuedCommands() override {
        if (SoundSystem* const sound = SoundSystem::Get())
            sound->WaitForPreloads();
    }
    // Locations came or went: the bank maps are read again and the cache
    // checks where its sounds are.
    void NoteResourceChange() override {
        SoundSystem::RescanEventBankMaps();
        if (SoundSystem* const sound = SoundSystem::Get())
            sound->RequestSoundCacheRefresh();
    }
    void NoteResourceRemoval() override {
        if (SoundSystem* const sound = SoundSystem::Get())
            sound->RequestSoundCacheRefresh();
    }
    void ReloadMasterBanks() override {
        if (SoundSystem* const sound = SoundSystem::Get())
            sound->ReloadMasterBanks();
    }
};

AudioLayerServices gAudioLayerServices;

}  // namespace

void InstallAudioServices() { Service<ContentSoundService>::Install(gAudioLayerServices); }

void RemoveAudioServices() { Service<ContentSoundService>::Remove(gAudioLayerServices); }

bool SoundSystem::IsSoundPropertyKey(Symbol key) {
    return !SoundKeys::IsReverbModuleKey(key) && !SoundKeys::IsListenerModuleKey(key);
}

void SoundSystem::AddDialogWaveMap(Symbol owner, Symbol bank, std::shared_ptr<const SoundBankWaveMap> waves) {
    // The audio thread reads the maps: they change only while it is held.
    if (waves)
        Synchronize([&] { mDialogWaveMaps[owner][bank] = std::move(waves); });
}

float SoundSystem::GetDialogWaveLength(uint32_t waveNumber) const {
    return GetDialogWaveLength(SoundEventHelpers::DialogWaveName(waveNumber));
}

float SoundSystem::GetDialogWaveLength(Symbol wave) const {
    const SoundBankWaveMapEntry* const entry = SoundEventHelpers::FindDialogWave(mDialogWaveMaps, Symbol(), wave);
    return entry ? entry->fLengthSeconds : 0.0f;
}
