// Play requests: registered from channel requests, updated once a frame, and
// the holders of their ids that their controllers carry.

#include "GameEngine/audio/SoundSystem.h"

#include "GameEngine/audio/PlaybackScheduler.h"
#include "GameEngine/audio/SoundData.h"
#include "GameEngine/audio/SoundSystemImplementation.h"
#include "GameEngine/core/Geometry.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/ObjOwner.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/properties/PropertySet.h"

#include <vector>

// Registers play requests by id in mPlayRequests, one PlaybackScheduler each, and builds the
// channel holders that sounds play through. Registering updates the scheduler once and then leaves
// its id on the controller, where FindControllerChannel reads it back. UpdatePlayRequests updates
// the registered schedulers and drops those with nothing left to play. Because requests and
// channels share one id counter, ChannelExists can look an id up in both places without a clash.
int32_t SoundSystem::PlayChannelRequest(const PlaybackChannelRequest& request) {
    return RegisterPlayRequest(request.SingleChannelCopy());
}

int32_t SoundSystem::PlayChannelRequestDirect(const PlaybackChannelRequest& request) {
    return RegisterPlayRequest(request);
}

int32_t SoundSystem::RegisterPlayRequest(const PlaybackChannelRequest& request) {
    if (!CanPostToAudioSide())
        return -1;
    if (!mpChannels)
        mpChannels = std::make_unique<SoundSystemChannels>(*this);
    // Play requests and channels draw their ids from one counter.
    const int32_t id = mpImplementation->NewOwnerId();
    PlaybackChannelRequest data(request);
    if (!data.mpSecondController)
        data.mpSecondController = data.mpController;
    // The map owns the scheduler through a pointer, so this reference holds even if the update
    // below registers more requests and the map grows.
    PlaybackScheduler& scheduler =
        *mPlayRequests.emplace(id, std::make_unique<PlaybackScheduler>(id, data, *mpChannels)).first->second;
    scheduler.ListenForStop();
    scheduler.Update();
    // Tests the caller's request, not the copy. A controller-free sound gets no holder, so
    // FindControllerChannel cannot find it through its controller.
    if (!request.mbControllerFree && request.mpController)
        AttachChannelHolder(*request.mpController, id);
    return id;
}

// Adds a record and leaves earlier ones in place: after ids 7 and 9 are attached to one
// controller, FindControllerChannel returns 7.
void SoundSystem::AttachChannelHolder(PlaybackController& controller, int32_t id) {
    // Made through its type, which deletes it with the controller.
    MetaClassDescription* const type = GetMetaClassDescription<ControllerChannelHolder>();
    auto* const holder = static_cast<ControllerChannelHolder*>(type->New());
    if (!holder)
        return;
    holder->mId = id;
    controller.GetObjData().AddObjData(holder, Symbol(), type);
}

// Returns -1 for a null controller or one without a holder. The id may outlive its request, since
// dropping a request leaves the holder alone; ChannelExists tells whether it is still live.
int32_t SoundSystem::FindControllerChannel(const PlaybackController* controller) {
    if (!controller)
        return -1;
    // The first record of the type is the earliest added.
    const ControllerChannelHolder* const holder =
        const_cast<PlaybackController*>(controller)->GetObjData().GetObjData<ControllerChannelHolder>();
    return holder ? holder->mId : -1;
}

bool SoundSystem::ChannelExists(int32_t id) const {
    return mPlayRequests.count(id) != 0 || mpImplementation->FindHolder(id) != nullptr;
}

PlaybackScheduler* SoundSystem::FindPlayRequest(int32_t id) const {
    const auto found = mPlayRequests.find(id);
    return found != mPlayRequests.end() ? found->second.get() : nullptr;
}

void SoundSystem::UpdatePlayRequests() {
    // An update may register further requests: walk the ids present now.
    std::vector<int32_t> ids;
    ids.reserve(mPlayRequests.size());
    for (const auto& [id, scheduler] : mPlayRequests)
        ids.push_back(id);
    // Each id is looked up again, so one removed by an earlier update is skipped. If updating 4
    // registers 6, then 6 had its first update while registering and joins this walk on the next
    // call.
    for (const int32_t id : ids)
        if (PlaybackScheduler* const scheduler = FindPlayRequest(id))
            scheduler->Update();
    // A request stays while it has channel data or at least one of its channels exists; erasing it
    // destroys its scheduler.
    std::erase_if(mPlayRequests, [this](const auto& entry) {
        const PlaybackScheduler& scheduler = *entry.second;
        if (scheduler.HasChannelData())
            return false;
        for (const auto& [interval, channel] : scheduler.GetChannels())
            if (ChannelExists(channel))
                return false;
        return true;
    });
}

int32_t SoundSystem::CreateChannel(const PlaybackChannelRequest& request) {
    PlaybackController* const controller = request.mpController;
    // A volume of no number (a module's key, a file's value) is full.
    const float volume = NaNOr(request.mVolume, 1.0f);
    const Ptr<Implementation::SharedState> state(new Implementation::SharedState);
    state->mSound = request.mTarget;
    state->mpController = request.mpController;
    state->mBus = request.mBus;
    state->mpAgent = request.mpAgent;
    state->mbPlayIn3D = request.mbPositional;
    state->mbExplicitPosition = request.mbFixedPosition;
    state->mExplicitPosition = request.mPosition;
    // The voice modules mark their controllers rather than the request.
    state->mbLanguage =
        request.mbLanguage || (controller && (controller->GetFlags() & PlaybackController::kFlagVoice) != 0);
    state->mbWaitingForLength = request.mbWaitingForLength;
    state->mFallbackOwner = request.mFallbackOwner;
    state->mVoiceFile = request.mVoiceFile;
    state->mVoiceNumber = request.mVoiceNumber;
    state->mbFixedVolume = request.mbControllerFree;
    // With a requested volume of 0.5, a controller-free sound gets base volume 0.5 and any other
    // gets 1.0; the channel parameters below start at 0.5 either way.
    state->mBaseVolume = request.mbControllerFree ? volume : 1.0f;
    state->mResource.mhProperties = request.mhResourceProperties;
    // A sound file plays by its own settings; other sounds by their chore
    // resource's.
    state->mhSoundProperties = request.mTarget.GetKind() == SoundReference::eKind_SoundFile
                                   ? GetSoundDataPropertySet(request.mTarget.GetHandle().GetObjectName())
                                   : request.mhResourceProperties;
    state->BindToChoreAnimation();
    state->BindChoreValues(request.mpChoreResource);
    ChannelParams params;
    params.mVolume = volume;
    // Looping comes from the controller's flags alone, so a request without a controller gets 0.
    params.mLooping = controller && (controller->GetFlags() & PlaybackController::kFlagLooping) ? 1 : 0;
    params.mImmediateStop = request.mbImmediateStop ? 1 : 0;
    params.mIs3D = request.mbPositional ? 1 : 0;
    params.mPosition = request.mPosition;
    params.mBus = request.mBus;
    const int32_t id = mpImplementation->NewOwnerId();
    Implementation::ChannelHolder& holder = mpImplementation->AddHolder(id, params, state);
    holder.Synchronise();
    // Or'ed in after Synchronise, so bits already in the mask are kept.
    holder.GetParams().mDirtyMask |= ChannelParams::kNotStartedBit;
    return id;
}

// Searches play requests only, so a channel's own id gives -1, as does a request with no channels
// yet. With several channels, the first in the container's order is returned.
int32_t SoundSystem::GetPlayRequestChannel(int32_t id) const {
    const PlaybackScheduler* const request = FindPlayRequest(id);
    if (!request || request->GetChannels().empty())
        return -1;
    return request->GetChannels().begin()->second;
}
