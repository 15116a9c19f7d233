/*
 * Runs scene music as a per-frame pass over a list of entries. Update first settles the entries it
 * has (pause, drift, scene closed), then queues requests for open scenes that have neither an
 * entry nor a request, applies the requests through SetMusic, and finally erases entries with
 * neither a held channel nor an open scene. SetMusic stops what the entry played, then adopts a
 * drifting channel or has StartChannel make one. ApplySettings copies the music agent's values
 * into entry, controller and channel. Reports about a channel find their entry again by
 * mChannelId.
 */
#include "GameEngine/audio/MusicSystem.h"

#include "GameEngine/audio/PlaybackScheduler.h"
#include "GameEngine/audio/SoundData.h"
#include "GameEngine/audio/SoundKeys.h"
#include "GameEngine/audio/SoundSceneService.h"
#include "GameEngine/audio/SoundSystem.h"
#include "GameEngine/audio/SoundSystemImplementation.h"
#include "GameEngine/audio/SoundSystemRequests.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/properties/PropertySet.h"

#include <algorithm>
#include <iterator>

using Implementation = SoundSystem::Implementation;

namespace {

// The keys of the scene's sound agents that never reach an event as its
// parameters.
bool IsSceneSoundKey(Symbol key) {
    // Searched linearly. A new setting key of the scene's sound agents belongs in this table too,
    // or ApplySettings would let it through as an event parameter.
    static const Symbol kKeys[] = {
        SoundKeys::kMusicEventName,      SoundKeys::kMusicWavFilename,
        SoundKeys::kMusicVolume,         SoundKeys::kMusicPlay,
        SoundKeys::kMusicEventIsLooping, SoundKeys::kMusicFadeTime,
        SoundKeys::kMusicNoDriftAcrossSceneLoads,
        SoundKeys::kAmbienceDefinition,  SoundKeys::kAmbienceVolume,
        SoundKeys::kAmbiencePlay,        SoundKeys::kReverbSnapshot,
        SoundKeys::kReverbIntensity,     SoundKeys::kListenerAgent,
        SoundKeys::kListenerPlayerOrigin, SoundKeys::kListenerMaxMoveDistance,
        SoundKeys::kPreloadCommonFolders, SoundKeys::kPreloadSceneFolders,
    };
    return std::find(std::begin(kKeys), std::end(kKeys), key) != std::end(kKeys);
}

SoundSceneService* Scenes() { return Service<SoundSceneService>::Get(); }

// Null covers both an unset id (-1) and an id the implementation no longer holds, so callers use
// the result as the test for a channel that still exists.
Implementation::ChannelHolder* FindChannel(SoundSystem& sounds, int32_t channelId) {
    return channelId < 0 ? nullptr : sounds.GetImplementation().FindHolder(channelId);
}

} // namespace

bool IsValidSceneSoundTarget(const SoundReference& target) {
    if (target.GetKind() == SoundReference::eKind_EventByName)
        return !target.GetEventName().IsEmpty();
    return target.GetKind() != SoundReference::eKind_None && target.IsPlayable();
}

// ---- Requests ----

void SceneSoundRequests::Queue(Symbol scene, const SoundReference& target) {
    for (SceneSoundRequest& request : mRequests)
        if (request.mScene == scene) {
            // The replaced request keeps its place: queuing A with x, B with y, then A with z
            // leaves A with z first and B with y second.
            request.mTarget = target;
            return;
        }
    mRequests.push_back({scene, target});
}

// Update asks this before it polls a scene, because queuing the agent's own target would replace
// the request already pending.
bool SceneSoundRequests::Has(Symbol scene) const {
    return std::any_of(mRequests.begin(), mRequests.end(),
                       [&](const SceneSoundRequest& request) { return request.mScene == scene; });
}

std::vector<SceneSoundRequest> SceneSoundRequests::Take() {
    std::vector<SceneSoundRequest> taken;
    // The swap empties the member before the caller acts on the result, so a request queued
    // meanwhile waits for the next Take and does not disturb the caller's loop.
    taken.swap(mRequests);
    return taken;
}

// ---- Entries ----

MusicSystem::Entry& MusicSystem::GetOrAddEntry(Symbol scene) {
    // An empty name would match the first ownerless entry, so the caller needs a real scene name.
    // The returned reference holds until an entry is added or erased.
    for (Entry& entry : mEntries)
        if (entry.mScene == scene)
            return entry;
    Entry& added = mEntries.emplace_back();
    added.mScene = scene;
    return added;
}

MusicSystem::Entry& MusicSystem::AddEntry(Symbol scene, int32_t order) {
    // Goes before the first entry of equal or higher order: with orders 0 and 2, a new 1 lands
    // between them and a new 2 lands before the old 2. The insertion invalidates pointers and
    // references to entries.
    const auto at = std::find_if(mEntries.begin(), mEntries.end(),
                                 [&](const Entry& entry) { return entry.mOrder >= order; });
    Entry& added = *mEntries.insert(at, Entry());
    added.mScene = scene;
    added.mOrder = order;
    return added;
}

const MusicSystem::Entry* MusicSystem::FindEntry(Symbol scene) const {
    for (const Entry& entry : mEntries)
        if (entry.mScene == scene)
            return &entry;
    return nullptr;
}

void MusicSystem::StartDrift(Symbol scene) {
    for (Entry& entry : mEntries)
        if (entry.mScene == scene)
            entry.mbDriftRequested = true;
}

void MusicSystem::QueueRequest(Symbol scene, const SoundReference& target) { mRequests.Queue(scene, target); }

void MusicSystem::StopEntry(SoundSystem& sounds, Entry& entry) {
    // With a fade time of 1.5 the controller fades out over 1.5; with 0, or without a controller,
    // the channel itself is stopped with its coda.
    if (entry.mFadeTime > 0.0f && entry.mpController)
        entry.mpController->FadeOut(entry.mFadeTime, PlaybackController::kFadeLinear);
    else if (Implementation::ChannelHolder* const holder = FindChannel(sounds, entry.mChannelId))
        SoundSystemRequests::StopChannelWithCoda(*holder);
    // Cleared on both paths, so the entry counts as having no channel even while a fade-out is
    // still running.
    entry.mChannelId = -1;
}

void MusicSystem::ApplySettings(SoundSystem& sounds, const Scene& scene, Entry& entry, int32_t channelId) {
    static const Symbol kMusicBus("/Music");
    Implementation::ChannelHolder* const holder = FindChannel(sounds, channelId);
    // The bus is set ahead of the early returns below, so it holds even for a scene without music
    // agent properties.
    if (holder) {
        holder->GetParams().SetBus(kMusicBus);
        if (holder->HasState())
            holder->GetState().mBus = kMusicBus;
    }
    SoundSceneService* const service = Scenes();
    PropertySet* const properties = service ? service->GetMusicAgentProperties(&scene) : nullptr;
    if (!properties)
        return;
    if (holder && holder->HasState()) {
        entry.mParameterKeys.Refresh(*properties, &IsSceneSoundKey);
        entry.mParameterKeys.WriteValues(*properties, holder->GetState().mEventParameters);
    }
    SoundSceneService::MusicSettings settings;
    if (!service->GetMusicSettings(&scene, settings))
        return;
    if (holder) {
        if (holder->HasState())
            holder->GetState().mBaseVolume = settings.mVolume;
        holder->GetParams().SetLooping(settings.mbLooping);
    }
    // Kept in the entry because StopEntry and Update still need both values after the scene has
    // closed, when its agent can no longer be asked.
    entry.mFadeTime = settings.mFadeTime;
    entry.mbDontDrift = settings.mbDontDrift;
    if (PlaybackController* const controller = entry.mpController) {
        uint32_t flags = controller->GetFlags();
        if (settings.mbLooping)
            flags |= PlaybackController::kFlagLooping | PlaybackController::kFlagTimeSyncDisabled;
        else {
            flags &= ~PlaybackController::kFlagLooping;
            // A stale entry keeps the time-sync flag as it is, so a piece that drifted with time
            // sync disabled stays that way even when it does not loop.
            if (!entry.mbStale)
                flags &= ~PlaybackController::kFlagTimeSyncDisabled;
        }
        controller->SetLooping((flags & PlaybackController::kFlagLooping) != 0);
        controller->SetTimeSyncDisabled((flags & PlaybackController::kFlagTimeSyncDisabled) != 0);
    }
}

void MusicSystem::StartChannel(SoundSystem& sounds, const Scene& scene, Entry& entry) {
    SoundSceneService* const service = Scenes();
    SoundSceneService::SceneInfo info;
    if (!service || !service->GetSceneInfo(&scene, info))
        return;
    // Id -1 means no channel yet. The call is needed this early because the fade time it loads
    // decides between FadeIn and Play below.
    ApplySettings(sounds, scene, entry, -1);
    const Ptr<PlaybackController> controller = PlaybackController::Create();
    if (!controller)
        return;
    entry.mpController = controller;
    float length = 0.0f;
    bool bStream = false;
    const SoundEventName<0>& eventName = entry.mTarget.GetEventName();
    if (!eventName.IsEmpty())
        length = sounds.GetSoundEventLength(eventName.GetResolvedKey());
    else if (SoundData* const data = entry.mTarget.GetSoundData()) {
        length = data->GetLengthSeconds();
        bStream = data->IsStream();
    }
    // A length of 0 means none was found; the controller then keeps the length it was created
    // with.
    if (length > 0.0f)
        controller->SetLength(length);
    controller->SetName(Symbol(info.mNameText + " - Music"));
    controller->SetFlag(PlaybackController::kFlagDrift, true);

    // Playing before the record is made: a record of an inactive
    // controller is stopped at once.
    if (entry.mFadeTime > 0.0f)
        controller->FadeIn(entry.mFadeTime, PlaybackController::kFadeLinear);
    else
        controller->Play();

    PlaybackChannelRequest request;
    request.mTarget = entry.mTarget;
    request.mpController = controller;
    request.mBus = Symbol("/Music");
    request.mbWaitingForLength = false;
    const int32_t channelId = sounds.CreateChannel(request);
    Implementation::ChannelHolder* const holder = FindChannel(sounds, channelId);
    if (!holder)
        return;
    // The channel reports whether it started.
    holder->GetParams().mImmediateStop = 1;
    if (bStream && holder->HasState())
        holder->GetState().mbWaitingForLength = false;
    SoundSystem::AttachChannelHolder(*controller, channelId);
    // The second call has a holder to write to, so volume, looping, bus and event parameters reach
    // the channel before it is synchronised.
    ApplySettings(sounds, scene, entry, channelId);
    holder->Synchronise();
    holder->GetParams().mDirtyMask |= ChannelParams::kNotStartedBit;
    entry.mChannelId = channelId;
    // Keeps the new music out of the sweep over stale entries that SetMusic runs right after this
    // call.
    entry.mbStale = false;
}

void MusicSystem::SetMusic(SoundSystem& sounds, const Scene& scene, const SoundReference& target) {
    SoundSceneService* const service = Scenes();
    SoundSceneService::SceneInfo info;
    if (!service || !service->GetSceneInfo(&scene, info))
        return;
    auto found = std::find_if(mEntries.begin(), mEntries.end(),
                              [&](const Entry& entry) { return entry.mScene == info.mName; });
    // The pointer stays valid for the rest of the method, as nothing below adds or erases entries.
    Entry* entry = found != mEntries.end() ? &*found : &AddEntry(info.mName, info.mOrder);
    const bool bOldValid = IsValidSceneSoundTarget(entry->mTarget);
    const bool bNewValid = IsValidSceneSoundTarget(target);
    const bool bSame = entry->mTarget == target;
    if (entry->mChannelId >= 0 && (!bSame || !bNewValid)) {
        // Reads the agent's current fade time into the entry first, since StopEntry chooses
        // between fade and coda by it.
        ApplySettings(sounds, scene, *entry, -1);
        StopEntry(sounds, *entry);
    }
    // Stored even when invalid: the entry then stands for silence, and Update does not poll a
    // scene that has an entry.
    entry->mTarget = target;
    if (!bNewValid || (bOldValid && bSame))
        return;

    // Drift take-over: an ownerless entry still playing the same target.
    for (Entry& other : mEntries) {
        if (&other == entry || !other.mScene.IsEmpty() || !other.mpController || !(other.mTarget == target))
            continue;
        entry->mTarget = other.mTarget;
        entry->mChannelId = other.mChannelId;
        entry->mpController = other.mpController;
        entry->mbStale = other.mbStale;
        entry->mFadeTime = other.mFadeTime;
        entry->mbDontDrift = other.mbDontDrift;
        // Travels with the channel, so the scene the piece first drifted from still holds back its
        // own music while the new owner plays it.
        entry->mDriftedFrom = other.mDriftedFrom;
        entry->mbDriftRequested = false;
        entry->mOrder = info.mOrder;
        // Emptied so that one entry alone owns the channel; with neither scene nor channel left,
        // the old entry is erased at the end of Update.
        other.mTarget = SoundReference();
        other.mChannelId = -1;
        other.mpController = nullptr;
        if (FindChannel(sounds, entry->mChannelId)) {
            ApplySettings(sounds, scene, *entry, entry->mChannelId);
            return;
        }
        // The drifting channel had already ended, so the piece is started afresh below.
        entry->mChannelId = -1;
        break;
    }

    StartChannel(sounds, scene, *entry);
    // New music ends whatever was still drifting. A take-over that succeeded has returned above
    // and does not get here.
    for (Entry& stale : mEntries)
        if (stale.mbStale) {
            StopEntry(sounds, stale);
            stale.mbStale = false;
        }
}

void MusicSystem::Update(SoundSystem& sounds) {
    SoundSceneService* const service = Scenes();
    if (!service)
        return;
    SoundSceneService::SceneInfo topInfo;
    const Scene* const top = service->GetTopScene();
    const Symbol topName = top && service->GetSceneInfo(top, topInfo) ? topInfo.mName : Symbol();

    // The entries first: music whose scene closed or lost the top while
    // drifting is ownerless before this frame's requests look for it.
    for (Entry& entry : mEntries) {
        const Scene* const scene = entry.mScene.IsEmpty() ? nullptr : service->FindOpenScene(entry.mScene);
        if (scene) {
            Implementation::ChannelHolder* const holder = FindChannel(sounds, entry.mChannelId);
            // An open scene keeps its entry without a channel, so music that has ended is not
            // polled and started again.
            if (!holder)
                continue;
            SoundSceneService::SceneInfo info;
            service->GetSceneInfo(scene, info);
            const bool bTop = entry.mScene == topName;
            // Exactly 0 counts as frozen; a scene slowed to 0.25 keeps its music running.
            const bool bFrozen = info.mTimeScale == 0.0f;
            PlaybackController* const controller = entry.mpController;
            if (!controller)
                holder->GetParams().SetPaused(bFrozen || !bTop);
            else if (bTop) {
                if (bFrozen)
                    controller->Pause();
                else if (controller->GetFlags() & PlaybackController::kFlagPaused)
                    controller->Play();
            } else if (entry.mbDriftRequested) {
                controller->SetFlag(PlaybackController::kFlagTimeSyncDisabled, true);
                entry.mDriftedFrom = entry.mScene;
                entry.mScene = Symbol();
                entry.mOrder = -1;
                // Must be set before ApplySettings below, which would otherwise clear the
                // time-sync flag of a piece that does not loop.
                entry.mbStale = true;
            } else
                controller->Pause();
            ApplySettings(sounds, *scene, entry, entry.mChannelId);
        } else if (entry.mScene.IsEmpty()) {
            continue;
        } else if (entry.mbDontDrift) {
            StopEntry(sounds, entry);
            // The entry now has no channel and its scene is not open, so the erase at the end of
            // this pass removes it.
            entry.mTarget = SoundReference();
        } else {
            entry.mScene = Symbol();
            entry.mOrder = -1;
            entry.mbStale = true;
        }
    }
    std::vector<const Scene*> scenes;
    service->GetOpenScenes(scenes);
    for (const Scene* scene : scenes) {
        SoundSceneService::SceneInfo info;
        if (!service->GetSceneInfo(scene, info) || mRequests.Has(info.mName) || FindEntry(info.mName))
            continue;
        // A scene under the top whose music drifted away does not start it
        // again (which would stop the drifted music) while that plays.
        if (info.mName != topName && std::any_of(mEntries.begin(), mEntries.end(), [&](const Entry& entry) {
                return entry.mDriftedFrom == info.mName && FindChannel(sounds, entry.mChannelId);
            }))
            continue;
        SoundSceneService::MusicSettings settings;
        // A scene without a valid target gets no entry and is polled again next frame, so music
        // set on its agent later is picked up.
        if (service->GetMusicSettings(scene, settings) && IsValidSceneSoundTarget(settings.mTarget))
            mRequests.Queue(info.mName, settings.mTarget);
    }
    // A request whose scene is not open is dropped here, not kept for later.
    for (const SceneSoundRequest& request : mRequests.Take())
        if (const Scene* const scene = service->FindOpenScene(request.mScene))
            SetMusic(sounds, *scene, request.mTarget);

    // An ownerless entry lives as long as its channel, and an open scene's entry stays even
    // without one.
    std::erase_if(mEntries, [&](const Entry& entry) {
        return !FindChannel(sounds, entry.mChannelId) &&
               (entry.mScene.IsEmpty() || !service->FindOpenScene(entry.mScene));
    });
}

void MusicSystem::OnChannelPlayed(SoundSystem& sounds, int32_t channelId, bool bStarted) {
    if (bStarted)
        return;
    for (Entry& entry : mEntries)
        if (entry.mChannelId == channelId) {
            // Runs before the controller is let go, because a fade-out needs it. With its scene
            // cleared as well, the entry goes in the next Update and the scene can be polled
            // again.
            StopEntry(sounds, entry);
            entry.mpController = nullptr;
            entry.mScene = Symbol();
        }
}

void MusicSystem::OnChannelMissing(int32_t channelId) {
    // The id must be a real one: -1 would match the entries that have no channel.
    std::erase_if(mEntries, [&](const Entry& entry) { return entry.mChannelId == channelId; });
}
