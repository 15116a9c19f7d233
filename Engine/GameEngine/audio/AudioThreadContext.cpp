/*
 * Holds the audio thread's queues, middleware system, banks, channels and buses, and moves them on
 * once per tick. A tick takes in messages, runs cache work and waiting queries, ticks the
 * channels, then steps reverb and bus levels and publishes the reports for the main thread.
 * Channels live in a map by audio id, mirrored by a flat list for the walk; those made during the
 * walk wait in a second map until it ends. Start-up goes from system to banks to GUID table to
 * buses to channels, and shutdown runs the other way, because each layer uses the ones before it.
 */
#include "GameEngine/audio/AudioThreadContext.h"

#include "GameEngine/audio/AudioThreadChannel.h"
#include "GameEngine/audio/ChannelMessages.h"
#include "GameEngine/audio/SoundKeys.h"

#include "GameEngine/audio/AudioThreadBuses.h"
#include "GameEngine/audio/AudioThreadMessages.h"
#include "GameEngine/audio/FmodFileBridge.h"
#include "GameEngine/audio/FmodMemoryBridge.h"
#include "GameEngine/audio/MainThreadSoundMessages.h"
#include "Platform/audio/LowLevel.h"
#include "Platform/audio/StandIn.h"
#include "Platform/audio/Studio.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

namespace {

// Low-level init flag: 3D coordinates are right-handed.
constexpr unsigned int kInitRightHanded3D = 0x4;
// The events DeviceCallback handles; a type missing from this mask is not delivered to it.
constexpr FMOD_SYSTEM_CALLBACK_TYPE kDeviceCallbackMask = FMOD_SYSTEM_CALLBACK_DEVICELISTCHANGED |
                                                          FMOD_SYSTEM_CALLBACK_DEVICELOST |
                                                          FMOD_SYSTEM_CALLBACK_MEMORYALLOCATIONFAILED;
// An override fade is never shorter.
constexpr float kShortestOverrideFade = 0.001f;

} // namespace

AudioThreadContext::AudioThreadContext() {
    mClock.Start();
    mHeartbeat.Beat(0.0);
    // One-shots are paused while the heartbeat is lost, so a change of its state has to be applied
    // to the active channels again. The hook holds this context's address.
    mHeartbeat.SetChangeHook([this](bool) { RefreshPausedChannels(); });
    AudioThreadMessages::RegisterHandlers(*this);
}

AudioThreadContext::~AudioThreadContext() {
    Stop();
    // A middleware made here goes with the context, after what uses it.
    if (mbOwnsSystem)
        StopAndReleaseSystem();
}

// Without a thread of its own, the context publishes the sender's batch itself before taking it.
// The batch is returned after its handlers ran, so that DrainFrameQueue can still read its served
// time; null means nothing was waiting.
const AudioMessageBuffer* AudioThreadContext::Dispatch(AudioCommandQueue& queue, const Dispatcher& handlers) {
    // A failed publish leaves the batch for the next drain.
    if (!mbOwnThread)
        queue.Publish();
    const AudioMessageBuffer* const buffer = queue.Acquire();
    if (buffer)
        handlers.Dispatch(*buffer);
    return buffer;
}

// The maximum keeps the served time from running backwards when a batch carries a smaller value.
void AudioThreadContext::DrainFrameQueue() {
    if (const AudioMessageBuffer* const batch = Dispatch(mFrameQueue, mFrameHandlers))
        mServedSeconds = std::max(mServedSeconds, batch->GetServedSeconds());
}

// Does nothing when the context has no thread of its own or no system exists yet.
void AudioThreadContext::LeadMixClock() {
    if (mbOwnThread && mpLowLevelSystem)
        AudioStandIn::LeadClock(mpLowLevelSystem, mServedSeconds);
}

void AudioThreadContext::DrainQueues() {
    Dispatch(mImmediateQueue, mImmediateHandlers);
    DrainFrameQueue();
}

// A report the queue refuses is kept with a copy of its payload, so callers may pass a local
// struct. A null or empty payload is kept as an empty one.
void AudioThreadContext::PostToMainThread(Symbol type, const void* payload, uint32_t size) {
    // Behind a waiting report a new one waits too, so that order holds.
    if (mWaitingReports.empty() && mMainThreadQueue.Append(type, payload, size))
        return;
    WaitingReport& report = mWaitingReports.emplace_back();
    report.mType = type;
    if (payload && size)
        report.mPayload.assign(static_cast<const uint8_t*>(payload), static_cast<const uint8_t*>(payload) + size);
}

void AudioThreadContext::ReportBankRefused(Symbol bank, Symbol location, int32_t result) {
    BankLoadFailedPayload payload;
    payload.mBank = bank;
    payload.mLocation = location;
    payload.mResult = result;
    PostToMainThread(SoundKeys::kBankLoadFailed, &payload, sizeof(payload));
}

// Moves waiting reports in order and stops at the first the queue refuses. If three of five fit,
// those three are erased and the other two come first next time. While the queue is not free,
// everything stays as it is.
void AudioThreadContext::FlushReplies() {
    if (!mMainThreadQueue.IsFree())
        return;
    size_t moved = 0;
    for (const WaitingReport& report : mWaitingReports) {
        if (!mMainThreadQueue.Append(report.mType, report.mPayload.data(), uint32_t(report.mPayload.size())))
            break;
        ++moved;
    }
    mWaitingReports.erase(mWaitingReports.begin(), mWaitingReports.begin() + ptrdiff_t(moved));
    mMainThreadQueue.Publish();
}

// Static and without access to the context's state, since the middleware decides when it is
// called. The type is tested as bits.
FMOD_RESULT AudioThreadContext::DeviceCallback(FMOD::System* system, FMOD_SYSTEM_CALLBACK_TYPE type, void*) {
    if (type & FMOD_SYSTEM_CALLBACK_MEMORYALLOCATIONFAILED)
        SetFmodOutOfMemory();
    // Driver 0 is the system's default output, selected again after a device was lost or the list
    // changed. With no driver left, the setting stays as it is.
    if ((type & (FMOD_SYSTEM_CALLBACK_DEVICELISTCHANGED | FMOD_SYSTEM_CALLBACK_DEVICELOST)) && system) {
        int drivers = 0;
        if (system->getNumDrivers(&drivers) == FMOD_OK && drivers > 0)
            system->setDriver(0);
    }
    return FMOD_OK;
}

// --- middleware ----------------------------------------------------------------

bool AudioThreadContext::CreateSystem() {
    // The order below is fixed by the middleware: it takes a memory pool only before its first
    // object is made, and a software format only before initialize.
    if (mpStudioSystem)
        return true;
    // The pool is offered whatever the middleware answers: without it the
    // system's own start fails and says so.
    InitFmodMemory();
    FMOD::Studio::System* studio = nullptr;
    FMOD::System* lowLevel = nullptr;
    bool made = FMOD::Studio::System::create(&studio, FMOD_VERSION) == FMOD_OK && studio;
    made = made && studio->getLowLevelSystem(&lowLevel) == FMOD_OK && lowLevel;
    if (made) {
        // These may fail without harm: the defaults then stand.
        InstallFileSystem(lowLevel);
        lowLevel->setCallback(&DeviceCallback, kDeviceCallbackMask);
        int rate = 0;
        int rawSpeakers = 0;
        // The rate and raw speaker count just read are handed back, so that only the speaker mode
        // changes.
        if (lowLevel->getSoftwareFormat(&rate, nullptr, &rawSpeakers) == FMOD_OK)
            lowLevel->setSoftwareFormat(rate, FMOD_SPEAKERMODE_STEREO, rawSpeakers);
        made = studio->initialize(kMaxChannels, FMOD_STUDIO_INIT_NORMAL, kInitRightHanded3D, nullptr) == FMOD_OK;
    }
    if (!made) {
        // Nothing of a failed start stays behind.
        if (studio)
            studio->release();
        // Files and memory go after the release, because the system may use both until it is gone.
        ShutdownFileSystem();
        ShutdownFmodMemory();
        return false;
    }
    // Stored only after every step succeeded, so a pointer set here means a started system, which
    // the check at the top relies on.
    mpStudioSystem = studio;
    mpLowLevelSystem = lowLevel;
    mbOwnsSystem = true;
    // Nothing is mixed before the game serves time.
    LeadMixClock();
    return true;
}

// Releasing the Studio system also releases the low-level system it made, so that pointer is only
// cleared. mbOwnsSystem stays set: RestartFromTemporaryShutdown needs it to know that this context
// has to make the system again.
void AudioThreadContext::ReleaseSystem() {
    if (mpStudioSystem)
        mpStudioSystem->release();
    mpStudioSystem = nullptr;
    mpLowLevelSystem = nullptr;
    ShutdownFileSystem();
    ShutdownFmodMemory();
}

// Loads both banks or neither: the strings bank holds the names that LookupPath asks for. The
// locations are kept only on success, for the restart after a temporary shutdown. A refused file
// is reported to the main thread.
bool AudioThreadContext::LoadMasterBanks(Symbol masterKey, Symbol stringsKey) {
    if (masterKey.IsEmpty() || stringsKey.IsEmpty() || !mpStudioSystem)
        return false;
    const auto load = [this](Symbol location, const char* name) -> FMOD::Studio::Bank* {
        const String file = FormatSoundFileName(location, Symbol(name));
        FMOD::Studio::Bank* bank = nullptr;
        const FMOD_RESULT result = mpStudioSystem->loadBankFile(file.c_str(), FMOD_STUDIO_LOAD_BANK_NORMAL, &bank);
        if (result != FMOD_OK) {
            ReportBankRefused(Symbol(name), location, int32_t(result));
            return nullptr;
        }
        return bank;
    };
    FMOD::Studio::Bank* const master = load(masterKey, AudioThreadMessages::kMasterBank);
    if (!master)
        return false;
    FMOD::Studio::Bank* const strings = load(stringsKey, AudioThreadMessages::kMasterStringsBank);
    if (!strings) {
        master->unload();
        return false;
    }
    mpMasterBanks[0] = master;
    mpMasterBanks[1] = strings;
    mMasterBankLocation = masterKey;
    mStringsBankLocation = stringsKey;
    return true;
}

void AudioThreadContext::UnloadMasterBanks() {
    // The strings first, then the master bank.
    for (int i = 1; i >= 0; --i) {
        FMOD::Studio::Bank*& bank = mpMasterBanks[i];
        // A handle can outlast its bank, so it is checked before use. Clearing it makes a second
        // call do nothing.
        if (bank && bank->isValid())
            bank->unload();
        bank = nullptr;
    }
}

// Asks twice: first without a buffer for the length, then for the text. The buffer is zero-filled
// and one byte longer than reported, so a length of 11 gives 12 bytes and the text always ends.
// Any failure gives an empty String.
String AudioThreadContext::LookupPath(const FMOD_GUID& guid) const {
    int length = 0;
    if (!mpStudioSystem || mpStudioSystem->lookupPath(&guid, nullptr, 0, &length) != FMOD_OK || length <= 0)
        return String();
    // Room for the terminator as well, whether the length counts it or not.
    std::vector<char> path(size_t(length) + 1, '\0');
    if (mpStudioSystem->lookupPath(&guid, path.data(), length + 1, &length) != FMOD_OK)
        return String();
    return String(path.data());
}

// Rebuilt from nothing each time, so entries of unloaded banks disappear. If the system or its
// bank list is not available, the table stays empty.
void AudioThreadContext::BuildGuidRegistry() {
    mGuidTables.Clear();
    FMOD::Studio::System* const studio = mpStudioSystem;
    if (!studio)
        return;
    // Studio calls are queued; flushing first makes the count below include loads and unloads
    // still under way.
    studio->flushCommands();
    int bankCount = 0;
    if (studio->getBankCount(&bankCount) != FMOD_OK || bankCount <= 0)
        return;
    std::vector<FMOD::Studio::Bank*> banks(size_t(bankCount), nullptr);
    if (studio->getBankList(banks.data(), bankCount, &bankCount) != FMOD_OK)
        return;
    for (int b = 0; b < bankCount && b < int(banks.size()); ++b) {
        if (const FMOD::Studio::Bank* const bank = banks[size_t(b)]) {
            AddBankItems(*bank, &FMOD::Studio::Bank::getEventCount, &FMOD::Studio::Bank::getEventList);
            AddBankItems(*bank, &FMOD::Studio::Bank::getBusCount, &FMOD::Studio::Bank::getBusList);
        }
    }
}

// Files the GUID and path of each event or bus in one bank; the two member functions choose which.
// An item without a readable GUID is skipped, while one whose path cannot be found is added with
// an empty path.
template <class Item>
void AudioThreadContext::AddBankItems(const FMOD::Studio::Bank& bank,
                                      FMOD_RESULT (FMOD::Studio::Bank::*countOf)(int*) const,
                                      FMOD_RESULT (FMOD::Studio::Bank::*listOf)(Item**, int, int*) const) {
    int count = 0;
    if ((bank.*countOf)(&count) != FMOD_OK || count <= 0)
        return;
    std::vector<Item*> items(size_t(count), nullptr);
    if ((bank.*listOf)(items.data(), count, &count) != FMOD_OK)
        return;
    // The list may answer fewer than it was asked for, never more.
    for (int i = 0; i < count && i < int(items.size()); ++i) {
        FMOD_GUID guid{};
        if (items[size_t(i)] && items[size_t(i)]->getID(&guid) == FMOD_OK)
            mGuidTables.Add(guid, LookupPath(guid));
    }
}

// The final shutdown: channels stop before the cached sounds, buses and master banks they use go,
// and the system goes last. A system this context did not make is left running.
void AudioThreadContext::StopAndReleaseSystem() {
    for (ChannelMap* map : {&mActiveChannels, &mPendingChannels}) {
        for (const auto& [audioId, channel] : *map)
            channel->Stop(true);
        map->clear();
    }
    // The list holds plain pointers to channels the maps have just dropped.
    RefreshActiveList();
    mChannelsByOwner.clear();
    mSoundCache.Purge();
    mSoundCache.UnloadAllBanks();
    SoundSystemInternal::AudioThread::ReleaseBuses(*this);
    // After ReleaseBuses the Studio buses are still in the map, ready for a restart. Here none
    // will follow, so the map and the slots are emptied as well.
    mBuses.clear();
    for (auto& slot : mBusSlots)
        slot = nullptr;
    UnloadMasterBanks();
    if (mbOwnsSystem)
        ReleaseSystem();
    // Cleared only here, so that no later restart makes the system again.
    mbOwnsSystem = false;
}

// Adds up the laps, so the result grows steadily however often it is called.
double AudioThreadContext::Now() {
    mClockSeconds += mClock.Lap();
    return mClockSeconds;
}

// Keeps the direction from the listener but takes the distance from the player. With the listener
// at the origin, the player at (6,0,0) and a sound at (10,0,0), the player is 4 away, so the sound
// is placed at (4,0,0).
Vector3 AudioThreadContext::AdjustForDistanceListener(const Vector3& position, bool skip) const {
    if (!mListener.mbUseDistancePosition || skip)
        return position;
    const Vector3 fromListener = position - mListener.mPosition;
    const Vector3 fromPlayer = position - mListener.mDistancePosition;
    // A sound at the listener keeps its offset as it is.
    const float squared = fromListener.LengthSquared();
    const float length = squared < 1e-20f ? 1.0f : std::sqrt(squared);
    return mListener.mPosition + fromListener * (fromPlayer.Length() / length);
}

// --- channels ----------------------------------------------------------------

int32_t AudioThreadContext::PlayChannel(const ChannelMaker& make) {
    // The id comes first because the channel is made with it. When the maker returns null, the id
    // is used up and the caller gets -1.
    const int32_t audioId = NewChannelId();
    Ptr<Channel> channel = make(audioId);
    if (!channel)
        return -1;
    const int32_t ownerId = channel->GetOwnerId();
    // A newer sound takes over the owner's entry; the earlier one plays on but is no longer found
    // by owner. A negative id means no owner.
    if (ownerId >= 0)
        mChannelsByOwner[ownerId] = channel;
    if (mbDeferringChannels) {
        mPendingChannels[audioId] = std::move(channel);
        return audioId;
    }
    // Appending is right only if the map grew by exactly one and the new channel sits last, for
    // instance a list of 4 beside a map of 5. In other cases the list is rebuilt to match the
    // map's order.
    Channel* const made = channel.Get();
    mActiveChannels[audioId] = std::move(channel);
    // Ids only grow: a new channel goes last, unless its id was taken.
    if (mActiveList.size() + 1 == mActiveChannels.size() && mActiveChannels.rbegin()->second.Get() == made)
        mActiveList.push_back(made);
    else
        RefreshActiveList();
    return audioId;
}

int32_t AudioThreadContext::PlayEvent(const SoundSystemInternal::AudioThread::EventPlayRequest& request) {
    return PlayChannel([&](int32_t audioId) {
        return SoundSystemInternal::AudioThread::CreateChannelFromRequest(*this, audioId, request);
    });
}

int32_t AudioThreadContext::PlayAmbience(const SoundSystemInternal::AudioThread::AmbiencePlayRequest& request) {
    return PlayChannel([&](int32_t audioId) {
        return SoundSystemInternal::AudioThread::CreateChannelFromRequest(*this, audioId, request);
    });
}

int32_t AudioThreadContext::PlaySound(const SoundSystemInternal::AudioThread::LowLevelSoundRequest& request) {
    return PlayChannel([&](int32_t audioId) {
        return SoundSystemInternal::AudioThread::CreateChannelFromRequest(*this, audioId, request);
    });
}

// Looks in the pending map too, so a channel made during the current pass can be found before it
// is merged.
AudioThreadContext::Channel* AudioThreadContext::FindChannel(int32_t audioId) const {
    for (const ChannelMap* map : {&mActiveChannels, &mPendingChannels}) {
        const auto found = map->find(audioId);
        if (found != map->end())
            return found->second;
    }
    return nullptr;
}

AudioThreadContext::Channel* AudioThreadContext::FindChannelByOwner(int32_t ownerId) const {
    const auto found = mChannelsByOwner.find(ownerId);
    return found != mChannelsByOwner.end() ? found->second.Get() : nullptr;
}

// With drainQueues false, both queues and the bank pass are left out; everything else runs as
// usual.
void AudioThreadContext::Tick(bool drainQueues) {
    if (drainQueues)
        Dispatch(mImmediateQueue, mImmediateHandlers);
    RunCacheHousekeeping();
    RunPendingQueries();
    if (drainQueues) {
        DrainFrameQueue();
        // The GUID table mirrors the loaded banks, so it is rebuilt when the pass answers true,
        // before the channels tick.
        if (mSoundCache.RunBankPass())
            BuildGuidRegistry();
    }
    CheckHeartbeat();

    // A paused system holds back only the channel ticks; messages, bus fades and reports go on.
    if (!mbSystemPaused) {
        // Channels that play others (ambiences) or clone themselves during
        // the pass put them in the pending map, so the map walked here
        // never changes under the walk.
        mbDeferringChannels = true;
        // One counter read and one step serve every channel of the pass.
        mPassClock.Advance(PerformanceTimer::ReadCounter());
        // Channels reach Stopped only in their own tick.
        bool anyStopped = false;
        // Nothing is erased during the walk, so the plain pointers in the list stay valid until
        // RemoveStoppedChannels.
        for (Channel* const channel : mActiveList) {
            channel->Tick(mPassClock);
            anyStopped |= channel->GetState() == SoundSystemInternal::AudioThread::ChannelState::Stopped;
        }
        mbDeferringChannels = false;
        if (anyStopped)
            RemoveStoppedChannels();
    }
    MergePendingChannels();
    // Cleared after the pass, so that the channels ticked above could still see a change.
    mbReverbChanged = false;
    if (!mbStudioMode) {
        // Only the low-level tree is mixed here. The bus fades move before the overrides, so an
        // override fade started this tick begins at the bus's up-to-date level.
        AdvanceReverbFade();
        AdvanceBusFades();
        MixBusOverrides();
    }
    // Comes last so that reports made during this tick are in the batch it publishes.
    FlushReplies();
}

void AudioThreadContext::RemoveStoppedChannels() {
    for (auto it = mActiveChannels.begin(); it != mActiveChannels.end();) {
        Channel& channel = *it->second;
        if (channel.GetState() != SoundSystemInternal::AudioThread::ChannelState::Stopped) {
            ++it;
            continue;
        }
        // The report and the owner lookup need the channel, so the erase comes after them. A
        // channel without an owner is dropped without a report.
        const int32_t ownerId = channel.GetOwnerId();
        if (ownerId >= 0) {
            ChannelFlagPayload payload;
            payload.mOwnerId = ownerId;
            payload.mFlag = channel.GetStoppedFlag() ? 1 : 0;
            PostToMainThread(SoundKeys::kChannelStopped, &payload, sizeof(payload));
            // A later sound of the same owner keeps its entry.
            const auto owner = mChannelsByOwner.find(ownerId);
            if (owner != mChannelsByOwner.end() && owner->second.Get() == &channel)
                mChannelsByOwner.erase(owner);
        }
        it = mActiveChannels.erase(it);
    }
    RefreshActiveList();
}

void AudioThreadContext::MergePendingChannels() {
    if (mPendingChannels.empty())
        return;
    // merge leaves behind an entry whose id the active map already holds; the clear drops it.
    mActiveChannels.merge(mPendingChannels);
    mPendingChannels.clear();
    RefreshActiveList();
}

// Has to follow a change to the active map, or the next pass walks pointers to channels that are
// gone. The map's order makes the list ascend by audio id.
void AudioThreadContext::RefreshActiveList() {
    mActiveList.clear();
    for (const auto& [audioId, channel] : mActiveChannels)
        mActiveList.push_back(channel.Get());
}

void AudioThreadContext::RefreshPausedChannels() {
    for (const auto& [audioId, channel] : mActiveChannels)
        channel->RefreshPaused();
}

void AudioThreadContext::SuspendChannels() {
    for (const auto& [audioId, channel] : mActiveChannels)
        channel->Suspend();
    // The flag covers sounds begun during the shutdown, which Suspend never reached: a looping one
    // is held when it tries to start, a one-shot ends.
    mbShutDownTemporarily = true;
}

void AudioThreadContext::ResumeChannels() {
    // IsHeld looks at this flag and at each channel's own, so both must be cleared before a
    // looping sound can start again.
    mbShutDownTemporarily = false;
    for (const auto& [audioId, channel] : mActiveChannels)
        channel->Resume();
}

// Channels let go of their voices first, then the cached sounds, buses, master banks and system go
// in turn. Channels stay in their maps for the restart, and a second call does nothing.
void AudioThreadContext::ShutdownTemporarily() {
    if (mbShutDownTemporarily)
        return;
    SuspendChannels();
    mSoundCache.Purge();
    mSoundCache.UnloadAllBanks();
    SoundSystemInternal::AudioThread::ReleaseBuses(*this);
    if (mpMiddlewareHost) {
        UnloadMasterBanks();
        mpMiddlewareHost->ReleaseSystem(*this);
        // The host has released its system, so these pointers are only forgotten.
        // RestartFromTemporaryShutdown takes a null low-level system as the sign to make a new
        // one; if neither the host nor this context made it, the system stays up.
        mpStudioSystem = nullptr;
        mpLowLevelSystem = nullptr;
    } else if (mbOwnsSystem) {
        UnloadMasterBanks();
        ReleaseSystem();
    }
}

// True also when there was no shutdown to undo. On false the shutdown flag is still set and the
// channels stay suspended, so the call can be repeated.
bool AudioThreadContext::RestartFromTemporaryShutdown() {
    if (!mbShutDownTemporarily)
        return true;
    if (!mpLowLevelSystem && (mpMiddlewareHost || mbOwnsSystem)) {
        // Every later step needs the middleware: without it all stays down.
        const bool made = mpMiddlewareHost ? mpMiddlewareHost->CreateSystem(*this) && mpLowLevelSystem
                                           : CreateSystem();
        if (!made)
            return false;
        // A master bank that fails to load again is no failure of the restart.
        if (mpMiddlewareHost) {
            if (mpStudioSystem && mbStudioMode)
                for (int i = 0; i < 2; ++i) {
                    const char* const name = i == 0 ? AudioThreadMessages::kMasterBank
                                                    : AudioThreadMessages::kMasterStringsBank;
                    const String file = mpMiddlewareHost->BankFileName(name);
                    // Cleared first, so that a refused load leaves a null that UnloadMasterBanks
                    // skips.
                    mpMasterBanks[i] = nullptr;
                    mpStudioSystem->loadBankFile(file.c_str(), FMOD_STUDIO_LOAD_BANK_NORMAL, &mpMasterBanks[i]);
                }
        } else {
            LoadMasterBanks(mMasterBankLocation, mStringsBankLocation);
        }
    }
    // The order matters: the GUID table is read from the loaded banks, and Studio buses find their
    // middleware buses through filed GUIDs.
    mSoundCache.ReloadAllBanks();
    BuildGuidRegistry();
    SoundSystemInternal::AudioThread::RebuildBuses(*this);
    // The new middleware starts with its own reverb: the faded one again.
    if (!mbStudioMode)
        ApplyReverb();
    // Comes last, because a resumed channel needs its banks and buses in place.
    ResumeChannels();
    return true;
}

void AudioThreadContext::RunCacheHousekeeping() {
    mSoundCache.Housekeeping();
}

void AudioThreadContext::RunPendingQueries() {
    // A query may queue another while it runs.
    std::vector<std::function<bool()>> queries;
    // Swapped out so that a query adding another does not change the vector being walked. A query
    // that answers false is kept for the next tick, behind any added before it.
    queries.swap(mPendingQueries);
    for (std::function<bool()>& query : queries)
        if (!query())
            mPendingQueries.push_back(std::move(query));
}

void AudioThreadContext::AdvanceBusFades() {
    for (const auto& [key, bus] : mBuses)
        bus->AdvanceFade();
}

void AudioThreadContext::AdvanceReverbFade() {
    const double now = Now();
    // Ticks closer together than kMinStep add up: mLastReverbStep stays put until enough time has
    // passed, then one step covers it all.
    if (!mReverbTarget.IsFading() || !(now - mLastReverbStep > ReverbTarget::kMinStep))
        return;
    const double step = now - mLastReverbStep;
    mLastReverbStep = now;
    if (mReverbTarget.Advance(step))
        ApplyReverb();
}

void AudioThreadContext::ApplyReverb() {
    // Skipping is harmless to the fade, since mReverbTarget keeps the level and the restart
    // applies it again.
    if (!mpLowLevelSystem)
        return;
    const FMOD_REVERB_PROPERTIES properties = mReverbTarget.GetCurrent().ToAppliedReverb();
    mpLowLevelSystem->setReverbProperties(0, &properties);
}

namespace {

using SoundSystemInternal::AudioThread::LowLevelBus;
using SoundSystemInternal::AudioThread::VolumeFade;

// A bus's override fade from where it stands now towards `target`.
void StartOverrideFade(LowLevelBus& bus, float target, float fadeTime, int32_t number) {
    VolumeFade fade;
    fade.mStartDb = bus.GetFade().GetCurrentDb();
    fade.mTargetDb = target;
    // A duration of 0 would make the fade count as finished from the start.
    fade.mDuration = fadeTime <= kShortestOverrideFade ? kShortestOverrideFade : fadeTime;
    fade.mElapsed = 0.0f;
    bus.SetFade(fade, number);
}

float FadeTimeOf(const SnapshotMixer::Entry& entry) {
    return entry.mpRecord ? entry.mpRecord->mfFadeTime : 0.0f;
}

} // namespace

// Runs only after the snapshots changed. Each bus goes to the snapshot asking for the lowest
// level; buses whose snapshot was removed and that nobody else claims return to 0 dB.
void AudioThreadContext::MixBusOverrides() {
    if (!mSnapshotMixer.IsDirty())
        return;
    mSnapshotMixer.ClearDirty();
    const std::map<int32_t, SnapshotMixer::Entry>& overrides = mSnapshotMixer.GetEntries();
    struct Winner {
        int32_t mNumber;
        float mLevel;
    };
    std::map<Symbol, Winner> winners;
    for (const auto& [number, entry] : overrides) {
        if (entry.mbRemoved || !entry.mpRecord)
            continue;
        for (const auto& [busKey, level] : entry.mpRecord->mBusVolumes) {
            // The intensity scales the dB value: -24 dB at 0.5 gives -12 and beats -10 dB at 1. On
            // a tie the lower number stays, because the map is walked upwards and the comparison
            // is strict.
            const float product = level * entry.mIntensity;
            const auto [found, first] = winners.try_emplace(busKey, Winner{number, product});
            if (!first && product < found->second.mLevel)
                found->second = Winner{number, product};
        }
    }
    for (const auto& [busKey, winner] : winners) {
        // A key that names no low-level bus is skipped.
        auto* const bus = dynamic_cast<LowLevelBus*>(FindBus(busKey));
        if (!bus)
            continue;
        // The same winner at a new weight moves the bus to its new level.
        if (bus->GetSnapshotId() == winner.mNumber) {
            // An unchanged target leaves a running fade alone, where a restart would cut it short.
            if (bus->GetFade().mTargetDb != winner.mLevel)
                StartOverrideFade(*bus, winner.mLevel, 0.0f, winner.mNumber);
            continue;
        }
        // The winner's number came from this same map, so at() always finds it.
        const SnapshotMixer::Entry& won = overrides.at(winner.mNumber);
        // A changed winner brings its own fade time. An unchanged one that inherits the bus from a
        // removed snapshot uses that snapshot's time: if 7 leaves with 2 s and 3 takes over, the
        // fade lasts 2 s. Otherwise the change is almost immediate.
        float fadeTime = 0.0f;
        if (won.mbChanged) {
            fadeTime = FadeTimeOf(won);
        } else {
            const auto applied = overrides.find(bus->GetSnapshotId());
            if (applied != overrides.end() && applied->second.mbRemoved)
                fadeTime = FadeTimeOf(applied->second);
        }
        StartOverrideFade(*bus, winner.mLevel, fadeTime, winner.mNumber);
    }
    // Has to run after the loop above, which has already given the claimed buses their new number.
    // A bus still carrying a removed number therefore has no winner, and -1 marks it as free.
    for (const auto& [busKey, held] : mBuses) {
        auto* const bus = dynamic_cast<LowLevelBus*>(held.Get());
        if (!bus)
            continue;
        const auto applied = overrides.find(bus->GetSnapshotId());
        if (applied != overrides.end() && applied->second.mbRemoved)
            StartOverrideFade(*bus, 0.0f, FadeTimeOf(applied->second), -1);
    }
    // Removed entries are kept until here because both loops read their fade times.
    mSnapshotMixer.DropRemoved();
}
