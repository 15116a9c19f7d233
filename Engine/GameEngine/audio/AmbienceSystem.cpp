/*
 * Keeps one looping ambience channel per scene in step with the open scenes. Requests are only
 * queued until Update, which adds the scenes' own default targets, hands each request to
 * SetAmbience and then refreshes pause, bus and volume of the running channels. Entries are found
 * by scene name and hold a channel id, not a pointer, so the channel is looked up anew at each use
 * and may have gone in the meantime. Without the scene service nothing is changed and the queued
 * requests wait.
 */
#include "GameEngine/audio/AmbienceSystem.h"

#include "GameEngine/audio/PlaybackScheduler.h"
#include "GameEngine/audio/SoundSceneService.h"
#include "GameEngine/audio/SoundSystem.h"
#include "GameEngine/audio/SoundSystemImplementation.h"
#include "GameEngine/audio/SoundSystemRequests.h"
#include "GameEngine/core/Service.h"

#include <algorithm>
#include <cmath>

using Implementation = SoundSystem::Implementation;

namespace {

// Negative ids mean no channel and are not looked up. Callers must expect null for other ids too.
Implementation::ChannelHolder* FindChannel(SoundSystem& sounds, int32_t channelId) {
    return channelId < 0 ? nullptr : sounds.GetImplementation().FindHolder(channelId);
}

// Takes the id by reference and sets it to -1 even when the channel is already gone, so the
// caller's entry cannot go on naming a stopped channel.
void StopChannel(SoundSystem& sounds, int32_t& channelId) {
    if (Implementation::ChannelHolder* const holder = FindChannel(sounds, channelId))
        SoundSystemRequests::StopChannelWithCoda(*holder);
    channelId = -1;
}

} // namespace

void AmbienceSystem::QueueRequest(Symbol scene, const SoundReference& target) { mRequests.Queue(scene, target); }

// Runs once when a channel is created and again at each Update, so changed scene settings reach a
// sounding channel. The bus is set even when the scene has no ambience settings; volume then stays
// as it is.
void AmbienceSystem::ApplySettings(SoundSystem& sounds, const Scene& scene, int32_t channelId) {
    static const Symbol kAmbienceBus("/Ambience");
    Implementation::ChannelHolder* const holder = FindChannel(sounds, channelId);
    if (!holder)
        return;
    holder->GetParams().SetBus(kAmbienceBus);
    if (holder->HasState())
        holder->GetState().mBus = kAmbienceBus;
    SoundSceneService* const service = Service<SoundSceneService>::Get();
    SoundSceneService::AmbienceSettings settings;
    if (!service || !service->GetAmbienceSettings(&scene, settings))
        return;
    // The record's volume changes only when it moved noticeably.
    if (std::fabs(holder->GetParams().mVolume - settings.mVolume) > 0.000001f)
        holder->GetParams().SetVolume(settings.mVolume);
    // The live state gets the record's volume even when the small difference above was skipped, so
    // the two agree.
    if (holder->HasState())
        holder->GetState().mBaseVolume = holder->GetParams().mVolume;
}

void AmbienceSystem::SetAmbience(SoundSystem& sounds, const Scene& scene, const SoundReference& target) {
    SoundSceneService* const service = Service<SoundSceneService>::Get();
    SoundSceneService::SceneInfo info;
    if (!service || !service->GetSceneInfo(&scene, info))
        return;
    auto found = std::find_if(mEntries.begin(), mEntries.end(),
                              [&](const Entry& entry) { return entry.mScene == info.mName; });
    if (found == mEntries.end()) {
        // Keeps entries in ascending order; a new one goes before its equals. With orders 10 and
        // 30 present, 20 lands between them and another 30 lands before the old 30.
        const auto at = std::find_if(mEntries.begin(), mEntries.end(),
                                     [&](const Entry& entry) { return entry.mOrder >= info.mOrder; });
        found = mEntries.insert(at, Entry());
        found->mScene = info.mName;
        found->mOrder = info.mOrder;
    }
    Entry& entry = *found;
    const bool bOldValid = IsValidSceneSoundTarget(entry.mTarget);
    const bool bNewValid = IsValidSceneSoundTarget(target);
    const bool bSame = entry.mTarget == target;
    // Must run before the target is overwritten below, as the comparison needs the old one. An
    // invalid target thus works as a request for silence.
    if (entry.mChannelId >= 0 && (!bSame || !bNewValid))
        StopChannel(sounds, entry.mChannelId);
    entry.mTarget = target;
    // Asking again for the target already set leaves its channel alone, so the loop does not start
    // over.
    if (!bNewValid || (bOldValid && bSame))
        return;

    PlaybackChannelRequest request;
    request.mTarget = target;
    request.mbControllerFree = true;
    request.mBus = Symbol("/Ambience");
    const int32_t channelId = sounds.CreateChannel(request);
    Implementation::ChannelHolder* const holder = FindChannel(sounds, channelId);
    if (!holder)
        return;
    holder->GetParams().SetLooping(true);
    ApplySettings(sounds, scene, channelId);
    holder->Synchronise();
    holder->GetParams().mDirtyMask |= ChannelParams::kNotStartedBit;
    // Stored only once the channel is set up; if creation failed, the entry keeps -1.
    entry.mChannelId = channelId;
}

void AmbienceSystem::Update(SoundSystem& sounds) {
    SoundSceneService* const service = Service<SoundSceneService>::Get();
    if (!service)
        return;
    SoundSceneService::SceneInfo topInfo;
    const Scene* const top = service->GetTopScene();
    const Symbol topName = top && service->GetSceneInfo(top, topInfo) ? topInfo.mName : Symbol();

    std::vector<const Scene*> scenes;
    service->GetOpenScenes(scenes);
    for (const Scene* scene : scenes) {
        SoundSceneService::SceneInfo info;
        // A queued request takes precedence over the scene's own default target.
        if (!service->GetSceneInfo(scene, info) || mRequests.Has(info.mName))
            continue;
        // An entry, even a silent one, blocks the default, so ambience that was switched off by
        // request stays off while the scene is open.
        if (std::any_of(mEntries.begin(), mEntries.end(), [&](const Entry& e) { return e.mScene == info.mName; }))
            continue;
        SoundSceneService::AmbienceSettings settings;
        if (service->GetAmbienceSettings(scene, settings) && IsValidSceneSoundTarget(settings.mTarget))
            mRequests.Queue(info.mName, settings.mTarget);
    }
    // Requests for scenes that are not open are passed over.
    for (const SceneSoundRequest& request : mRequests.Take())
        if (const Scene* const scene = service->FindOpenScene(request.mScene))
            SetAmbience(sounds, *scene, request.mTarget);

    for (Entry& entry : mEntries) {
        const Scene* const scene = service->FindOpenScene(entry.mScene);
        if (!scene) {
            StopChannel(sounds, entry.mChannelId);
            entry.mTarget = SoundReference();
            continue;
        }
        Implementation::ChannelHolder* const holder = FindChannel(sounds, entry.mChannelId);
        if (!holder)
            continue;
        SoundSceneService::SceneInfo info;
        service->GetSceneInfo(scene, info);
        // Only a time scale of exactly 0 counts as frozen; slow motion plays on.
        holder->GetParams().SetPaused(info.mTimeScale == 0.0f || entry.mScene != topName);
        ApplySettings(sounds, *scene, entry.mChannelId);
    }
    // Runs after the loop because erasing inside it would invalidate the iteration. Entries of
    // open scenes stay, with or without a channel.
    std::erase_if(mEntries, [&](const Entry& entry) {
        return !FindChannel(sounds, entry.mChannelId) && !service->FindOpenScene(entry.mScene);
    });
}
