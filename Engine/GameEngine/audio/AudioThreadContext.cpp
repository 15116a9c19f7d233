#include "GameEngine/audio/AudioThreadContext.h"

#include "GameEngine/audio/AudioThreadChannel.h"
#include "GameEngine/audio/ChannelMessages.h"
#include "GameEngine/audio/SoundKeys.h"

#include "GameEngine/audio/AudioThreadBuses.h"
#include "GameEngine/audio/AudioThreadMessages.h"
#include "GameEngine/audio/FmodMemoryBridge.h"
#include "Platform/audio/LowLevel.h"

#include <cmath>
#include <iterator>

AudioThreadContext::AudioThreadContext() {
    mClock.Start();
    mHeartbeat.Beat(0.0);
    mHeartbeat.SetChangeHook([this](bool) { RefreshPausedChannels(); });
    AudioThreadMessages::RegisterHandlers(*this);
}

AudioThreadContext::~AudioThreadContext() = default;

void AudioThreadContext::Dispatch(AudioCommandQueue& queue, const Dispatcher& handlers) {
    // A failed publish leaves the batch for the next drain.
    queue.Publish();
    handlers.Drain(queue);
}

void AudioThreadContext::DrainQueues() {
    Dispatch(mImmediateQueue, mImmediateHandlers);
    Dispatch(mFrameQueue, mFrameHandlers);
}

void AudioThreadContext::PostToMainThread(Symbol type, const void* payload, uint32_t size) {
    // Behind a waiting report a new one waits too, so that order holds.
    if (mWaitingReports.empty() && mMainThreadQueue.Append(type, payload, size))
        return;
    WaitingReport& report = mWaitingReports.emplace_back();
    report.mType = type;
    if (payload && size)
        report.mPayload.assign(static_cast<const uint8_t*>(payload), static_cast<const uint8_t*>(payload) + size);
}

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

FMOD_RESULT AudioThreadContext::FmodSystemCallback(FMOD::System* system, FMOD_SYSTEM_CALLBACK_TYPE type, void*) {
    if (type & FMOD_SYSTEM_CALLBACK_MEMORYALLOCATIONFAILED)
        SetFmodOutOfMemory();
    if ((type & (FMOD_SYSTEM_CALLBACK_DEVICELISTCHANGED | FMOD_SYSTEM_CALLBACK_DEVICELOST)) && system) {
        int drivers = 0;
        if (system->getNumDrivers(&drivers) == FMOD_OK && drivers > 0)
            system->setDriver(0);
    }
    return FMOD_OK;
}

double AudioThreadContext::Now() {
    mClockSeconds += mClock.Lap();
    return mClockSeconds;
}

Vector3 AudioThreadContext::TransformPosition(const Vector3& position, bool ignorePlayerOrigin) const {
    if (!mListener.mbUsePlayerOrigin || ignorePlayerOrigin)
        return position;
    const Vector3 fromListener = position - mListener.mPosition;
    const Vector3 fromPlayer = position - mListener.mPlayerPosition;
    // A sound at the listener keeps its offset as it is.
    const float squared = fromListener.LengthSquared();
    const float length = squared < 1e-20f ? 1.0f : std::sqrt(squared);
    return mListener.mPosition + fromListener * (fromPlayer.Length() / length);
}

// --- channels ----------------------------------------------------------------

int32_t AudioThreadContext::PlayChannel(const ChannelMaker& make) {
    const int32_t audioId = NewChannelId();
    Ptr<Channel> channel = make(audioId);
    if (!channel)
        return -1;
    const int32_t ownerId = channel->GetOwnerId();
    if (ownerId >= 0)
        mChannelsByOwner[ownerId] = channel;
    (mbDeferringChannels ? mPendingChannels : mActiveChannels)[audioId] = std::move(channel);
    return audioId;
}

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

void AudioThreadContext::Tick() {
    Dispatch(mImmediateQueue, mImmediateHandlers);
    RunCacheHousekeeping();
    RunPendingQueries();
    Dispatch(mFrameQueue, mFrameHandlers);
    if (mSoundCache.RunBankPass())
        AudioThreadMessages::RefillGuidTables(*this);
    CheckHeartbeat();

    if (!mbSystemPaused) {
        // Channels that play others (ambiences) or clone themselves during
        // the pass put them in the pending map, so the map walked here
        // never changes under the walk.
        mbDeferringChannels = true;
        // One counter read serves every channel of the pass.
        const uint64_t now = PerformanceTimer::ReadCounter();
        // Channels reach Stopped only in their own tick.
        bool anyStopped = false;
        for (const auto& [audioId, channel] : mActiveChannels) {
            channel->Tick(now);
            anyStopped |= channel->GetState() == SoundSystemInternal::AudioThread::ChannelState::Stopped;
        }
        mbDeferringChannels = false;
        if (anyStopped)
            RemoveStoppedChannels();
    }
    MergePendingChannels();
    mbReverbChanged = false;
    if (!mbStudioMode) {
        AdvanceBusFades();
        MixSnapshots();
    }
    FlushReplies();
}

void AudioThreadContext::RemoveStoppedChannels() {
    for (auto it = mActiveChannels.begin(); it != mActiveChannels.end();) {
        Channel& channel = *it->second;
        if (channel.GetState() != SoundSystemInternal::AudioThread::ChannelState::Stopped) {
            ++it;
            continue;
        }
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
}

void AudioThreadContext::MergePendingChannels() {
    mActiveChannels.merge(mPendingChannels);
    mPendingChannels.clear();
}

void AudioThreadContext::RefreshPausedChannels() {
    for (const auto& [audioId, channel] : mActiveChannels)
        channel->RefreshPaused();
}

void AudioThreadContext::TemporaryShutdown() {
    for (const auto& [audioId, channel] : mActiveChannels)
        channel->Suspend();
    mbShutDownTemporarily = true;
}

void AudioThreadContext::RestartFromTemporaryShutdown() {
    mbShutDownTemporarily = false;
    for (const auto& [audioId, channel] : mActiveChannels)
        channel->Resume();
}

void AudioThreadContext::RunCacheHousekeeping() {
    mSoundCache.Housekeeping();
}

void AudioThreadContext::RunPendingQueries() {
    // A query may queue another while it runs.
    std::vector<std::function<bool()>> queries;
    queries.swap(mPendingQueries);
    for (std::function<bool()>& query : queries)
        if (!query())
            mPendingQueries.push_back(std::move(query));
}

// The snapshot mixing comes with its own piece; the tick already calls it in
// its place.
void AudioThreadContext::AdvanceBusFades() {
    for (const auto& [key, bus] : mBuses)
        bus->AdvanceFade();
}

void AudioThreadContext::MixSnapshots() {
    if (!mSnapshotMixer.IsDirty())
        return;
    mSnapshotMixer.DropRemoved();
    mSnapshotMixer.ClearDirty();
}
