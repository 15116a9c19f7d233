/*
 * Starts and stops channels as a controller's time moves through a request's intervals. Update
 * compares the time with each interval and keeps a map from interval index to channel id, which
 * decides whether a channel has to be made, left alone or stopped. The request is held as shared
 * read-only channel data; once OnStop drops it, the other operations do nothing. Channels are
 * reached through PlaybackChannelTable, which SoundSystemChannels implements on the sound system's
 * channel holders.
 */
#include "GameEngine/audio/PlaybackScheduler.h"

#include "GameEngine/audio/SoundChoreService.h"
#include "GameEngine/audio/SoundSystem.h"
#include "GameEngine/audio/SoundSystemImplementation.h"
#include "GameEngine/core/Geometry.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/properties/PropertySet.h"

namespace {

// Bit 5 of the root's flag word: a channel is stopped as soon as the time
// leaves its interval.
constexpr uint32_t kStopOnLeaveFlag = 0x20;

} // namespace

PlaybackChannelRequest PlaybackChannelRequest::SingleChannelCopy() const {
    PlaybackChannelRequest copy(*this);
    // Not needed by the copy: Update's single-channel branch returns before it looks at intervals
    // or the second controller.
    copy.mIntervals.clear();
    copy.mbSingleChannel = true;
    return copy;
}

PlaybackChannelRequest PlaybackChannelRequest::ForChoreResource(ChoreResource* resource, Agent* agent,
                                                                const Ptr<PlaybackController>& controller,
                                                                const SoundReference& target) {
    PlaybackChannelRequest request;
    SoundChoreService* const service = Service<SoundChoreService>::Get();
    // The service itself is still used without a resource, to look up the agent's reference below.
    SoundChoreService* const chores = resource ? service : nullptr;
    if (chores)
        request.mhResourceProperties = chores->GetResourceProperties(*resource);
    request.mTarget = target;
    if (agent && service)
        request.mpAgent = service->GetAgentReference(*agent);
    request.mpController = controller;
    // Without a parent there is no second controller, and Update then makes channels only for a
    // single-channel request.
    request.mpSecondController = controller ? controller->GetParent() : nullptr;
    request.mpChoreResource = resource;
    if (chores) {
        std::vector<SoundChoreService::Block> blocks;
        chores->GetResourceBlocks(*resource, blocks);
        for (const SoundChoreService::Block& block : blocks)
            request.mIntervals.push_back({block.mStart, block.mEnd});
    }
    return request;
}

PlaybackScheduler::PlaybackScheduler(int32_t id, const PlaybackChannelRequest& request,
                                     PlaybackChannelTable& channels)
    : mId(id),
      mTable(channels),
      mpChannelData(std::make_shared<const PlaybackChannelRequest>(request)),
      mbSingleChannel(request.mbSingleChannel),
      mbStopAtIntervalEnd(request.mbStopAtIntervalEnd),
      mIntervals(request.mIntervals) {}

PlaybackScheduler::~PlaybackScheduler() {
    // Unregistered before Kill below, so nothing that Kill sets off can call back into an object
    // that is being destroyed.
    if (mpListenedTo)
        mpListenedTo->RemoveStopCallback(this);
    if (mpStopController) {
        mpStopController->Kill();
        mpStopController = nullptr;
    }
}

void PlaybackScheduler::ListenForStop() {
    PlaybackController* const controller = mpChannelData ? mpChannelData->mpController.Get() : nullptr;
    // A repeated call with the same controller ends here, so the callback is registered once.
    if (!controller || mpListenedTo == controller)
        return;
    if (mpListenedTo)
        mpListenedTo->RemoveStopCallback(this);
    controller->AddStopCallback(this);
    mpListenedTo = controller;
}

void PlaybackScheduler::AddChannel(int32_t interval) {
    const int32_t channel = mTable.CreateChannel(*mpChannelData);
    // A failed creation leaves no map entry, so the next Update tries again while the interval is
    // still current.
    if (channel >= 0)
        mChannels[interval] = channel;
}

void PlaybackScheduler::Update() {
    if (!mpChannelData)
        return;
    // The channel data may go while a channel is made; keep it for the pass.
    const std::shared_ptr<const PlaybackChannelRequest> data = mpChannelData;
    bool bStopOnLeave = false;
    if (PlaybackController* const controller = data->mpController) {
        // While the controller is inactive nothing is started and nothing is stopped.
        if (!controller->IsEffectivelyActive())
            return;
        const uint32_t flags =
            controller->GetParent() ? controller->GetRootController()->GetFlags() : controller->GetFlags();
        bStopOnLeave = (flags & kStopOnLeaveFlag) != 0;
    }
    if (mbSingleChannel) {
        // The map entry stays after the channel has ended, so a single-channel sound is not played
        // a second time.
        if (mChannels.empty())
            AddChannel(0);
        return;
    }
    PlaybackController* const second = data->mpSecondController;
    // At a time scale of 0.01 or less the channels are left as they are; a missing second
    // controller has the same effect.
    if (!second || second->GetSceneTimeScale() <= kFrozenTimeScale)
        return;
    const float time = second->GetTime();
    const float contribution = second->GetEffectiveContribution();
    for (int32_t i = 0; i < int32_t(mIntervals.size()); ++i) {
        const PlaybackChannelRequest::Interval& interval = mIntervals[size_t(i)];
        const auto found = mChannels.find(i);
        // The end is exclusive: with intervals 1 to 2 and 2 to 3, time 2.0 lies in the second one
        // alone. A contribution of 0 counts as outside.
        if (interval.mStart <= time && time < interval.mEnd && contribution > 0.0f) {
            if (found == mChannels.end())
                AddChannel(i);
            continue;
        }
        if (found == mChannels.end())
            continue;
        // The channel ended by itself; forgetting it lets the interval start a new one when the
        // time enters it again.
        if (!mTable.HoldsChannel(found->second)) {
            mChannels.erase(found);
            continue;
        }
        // For an interval from 1 to 2, a jump back to 0.5 stops the channel, while at 2.5 it plays
        // on unless the root's flag or mbStopAtIntervalEnd asks for a stop.
        if (time < interval.mStart || bStopOnLeave || (mbStopAtIntervalEnd && time > interval.mEnd)) {
            mTable.RequestChannelStop(found->second);
            mChannels.erase(found);
        }
    }
}

void PlaybackScheduler::OnStop(PlaybackController* controller) {
    for (const auto& [interval, channel] : mChannels)
        if (mTable.HoldsChannel(channel))
            mTable.ReleaseChannel(channel);
    mIntervals.clear();
    // The table is asked again because a channel may be gone after its release above.
    for (const auto& [interval, channel] : mChannels)
        if (mTable.HoldsChannel(channel))
            mTable.RequestChannelStop(channel);
    // After StopWithCoda the ids stay readable through GetChannels; a plain stop forgets them.
    if (!mpStopController)
        mChannels.clear();
    mpChannelData = nullptr;
    // The controller is no longer held through the channel data: stop
    // listening to it whichever way the stop came.
    (void)controller;
    if (mpListenedTo) {
        mpListenedTo->RemoveStopCallback(this);
        mpListenedTo = nullptr;
    }
}

void PlaybackScheduler::StopWithCoda() {
    if (!mpChannelData)
        return;
    // Set before OnStop, which tests it and drops the channel data it comes from. A request
    // without a controller ends as a plain stop.
    mpStopController = mpChannelData->mpController;
    OnStop(mpStopController);
}

void PlaybackScheduler::SetChannelVolume(float volume) {
    // A volume of no number is full, as a new channel's.
    volume = NaNOr(volume, 1.0f);
    // NaN is replaced first because it is unequal even to itself and would force a new copy on
    // every call.
    if (!mpChannelData || mpChannelData->mVolume == volume)
        return;
    // The channel data may be shared: change a copy.
    auto changed = std::make_shared<PlaybackChannelRequest>(*mpChannelData);
    changed->mVolume = volume;
    // Whoever still holds the old data keeps the old volume.
    mpChannelData = std::move(changed);
    for (const auto& [interval, channel] : mChannels)
        mTable.SetChannelBaseVolume(channel, volume);
}

int32_t SoundSystemChannels::CreateChannel(const PlaybackChannelRequest& request) {
    return mSounds.CreateChannel(request);
}

bool SoundSystemChannels::HoldsChannel(int32_t channelId) const {
    return mSounds.GetImplementation().FindHolder(channelId) != nullptr;
}

void SoundSystemChannels::RequestChannelStop(int32_t channelId) {
    if (SoundSystem::Implementation::ChannelHolder* const holder = mSounds.GetImplementation().FindHolder(channelId))
        holder->Stop();
}

void SoundSystemChannels::ReleaseChannel(int32_t channelId) {
    if (SoundSystem::Implementation::ChannelHolder* const holder = mSounds.GetImplementation().FindHolder(channelId))
        holder->Release(SoundSystem::Implementation::ChannelHolder::ReleaseForm::eContributions);
}

void SoundSystemChannels::SetChannelBaseVolume(int32_t channelId, float volume) {
    SoundSystem::Implementation::ChannelHolder* const holder = mSounds.GetImplementation().FindHolder(channelId);
    // The volume reaches only channels whose state has mbFixedVolume set; an id without a holder
    // is ignored.
    if (holder && holder->HasState() && holder->GetState().mbFixedVolume)
        holder->GetState().mBaseVolume = volume;
}
