// What the sound system answers about sound data and events: their lengths,
// their preloads, and letting go of their data.

#include "GameEngine/audio/SoundSystem.h"

#include "GameEngine/audio/AudioThreadContext.h"
#include "GameEngine/audio/AudioThreadMessages.h"
#include "GameEngine/audio/MainThreadSoundMessages.h"
#include "GameEngine/audio/SoundData.h"
#include "GameEngine/audio/SoundKeys.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/resources/DataStream.h"
#include "Platform/audio/LowLevel.h"
#include "Platform/audio/Studio.h"

#include <algorithm>
#include <cstddef>

namespace {

// Ticks of the audio side a length query waits through before it gives up
// (with a 1 ms sleep between most of them: half a minute at least). Sounds
// open in far fewer; this only keeps a middleware that never answers from
// hanging the game.
constexpr uint32_t kLengthWaitTicks = 30000;
constexpr uint32_t kLengthTicksWithoutSleep = 64;
// Times a wait for the preloads asks, 1 ms apart.
constexpr uint32_t kPreloadWaitAttempts = 30000;

} // namespace

bool SoundSystem::CanAskAudioSide() const {
    // With its own thread the middleware's state is the thread's; its start's
    // report tells.
    if (mpAudioThread->HasThread())
        return IsAudioAvailable();
    return mpAudioThread->mpStudioSystem && !mpAudioThread->mbShutDownTemporarily;
}

void SoundSystem::DropAnsweredReplies() {
    std::erase_if(mAbandonedReplies,
                  [](const std::unique_ptr<FloatReply>& reply) { return reply->mCell.IsAnswered(); });
    std::erase_if(mAbandonedWordReplies,
                  [](const std::unique_ptr<WordReply>& reply) { return reply->mCell.IsAnswered(); });
}

bool SoundSystem::AskAudioSide(Symbol kind, const void* payload, uint32_t size, const ReplyCell* cell) {
    // With its own thread the asker backs off while the thread answers;
    // without, the audio side's ticks run here while the asker waits.
    const bool bOwnThread = mpAudioThread->HasThread();
    uint32_t tick = 0;
    AudioBackOff backOff;
    const auto step = [&] {
        if (bOwnThread)
            return backOff.Wait();
        if (tick >= kLengthWaitTicks)
            return false;
        if (tick > 0)
            Thread::Sleep(tick < kLengthTicksWithoutSleep ? 0 : 1);
        ++tick;
        mpAudioThread->Tick();
        // The context's own, which a restart replaces.
        if (FMOD::Studio::System* const studio = mpAudioThread->mpStudioSystem)
            studio->update();
        return true;
    };
    const bool bAnswered = PostAndWait(mpAudioThread->GetImmediateQueue(), kind, payload, size, cell, step,
                                       [this] { mpAudioThread->Wake(); });
    if (!bAnswered)
        ReportUnanswered(kind);
    return bAnswered;
}

float SoundSystem::GetSoundLength(const SoundData& sound, Symbol location, uint8_t flags) {
    DropAnsweredReplies();
    if (!CanAskAudioSide())
        return sound.ReadHeaderLength();

    auto reply = std::make_unique<FloatReply>();
    AudioThreadMessages::SoundLengthRequest request;
    request.mpReply = &reply->mCell;
    request.mKey = sound.mName;
    request.mKey2 = location;
    request.mStream = (flags & SoundData::kFlagStream) ? 1 : 0;
    if (!AskAudioSide(SoundKeys::kSoundLength, &request, uint32_t(sizeof(request)), &reply->mCell)) {
        // An answer may still come: the cell and its value stay alive.
        if (!reply->mCell.IsAnswered())
            mAbandonedReplies.push_back(std::move(reply));
        return 0.0f;
    }
    return reply->mValue;
}

float SoundSystem::GetSoundEventLength(Symbol eventKey) {
    DropAnsweredReplies();
    if (eventKey.IsEmpty() || !CanAskAudioSide())
        return 0.0f;
    auto reply = std::make_unique<FloatReply>();
    AudioThreadMessages::SymbolRequest request;
    request.mpReply = &reply->mCell;
    request.mSymbol = eventKey;
    if (!AskAudioSide(SoundKeys::kSoundEventLength, &request, uint32_t(sizeof(request)), &reply->mCell)) {
        if (!reply->mCell.IsAnswered())
            mAbandonedReplies.push_back(std::move(reply));
        return 0.0f;
    }
    return reply->mValue;
}

bool SoundSystem::QueueSoundDataForPreload(int32_t generation, Symbol soundName, Symbol location, float priority,
                                           float keepUntil) {
    if (soundName.IsEmpty() || !CanPostToAudioSide())
        return false;
    MainThreadSoundMessages::SoundDataPreloadPayload payload;
    payload.mKey = soundName;
    payload.mKey2 = location;
    payload.mPriority = priority;
    payload.mKeepUntil = keepUntil;
    payload.mGeneration = generation;
    return mpAudioThread->GetImmediateQueue().AppendRecord(SoundKeys::kQueueSoundDataForPreload, payload);
}

bool SoundSystem::QueueSoundEventDataForPreload(int32_t generation, Symbol eventKey, float priority,
                                                float keepUntil) {
    if (eventKey.IsEmpty() || !CanPostToAudioSide())
        return false;
    AudioThreadMessages::SoundEventPreloadPayload payload;
    payload.mEvent = eventKey;
    payload.mPriority = priority;
    payload.mKeepUntil = keepUntil;
    payload.mGeneration = generation;
    return mpAudioThread->GetImmediateQueue().AppendRecord(SoundKeys::kQueueSoundEventDataForPreload, payload);
}

bool SoundSystem::WaitForPreloads() {
    DropAnsweredReplies();
    if (!CanPostToAudioSide() || !CanAskAudioSide())
        return false;
    // Each answer says whether the queues are empty yet; a preload pass
    // takes a few of them per tick, so this ends long before the bound.
    for (uint32_t attempt = 0; attempt < kPreloadWaitAttempts; ++attempt) {
        if (attempt > 0)
            Thread::Sleep(1);
        auto reply = std::make_unique<WordReply>();
        AudioThreadMessages::ReplyOnlyRequest request;
        request.mpReply = &reply->mCell;
        if (!AskAudioSide(SoundKeys::kWaitForPreloads, &request, uint32_t(sizeof(request)), &reply->mCell)) {
            if (!reply->mCell.IsAnswered())
                mAbandonedWordReplies.push_back(std::move(reply));
            return false;
        }
        if (reply->mValue == 1)
            return true;
    }
    return false;
}

bool SoundSystem::UnloadSoundData(const SoundData& sound, Symbol location) {
    if (!CanAskAudioSide())
        return false;
    SendUnload(sound.mName, location);
    return true;
}

void SoundSystem::SendUnload(Symbol name, Symbol location) {
    mUnsentUnloads.push_back({name, location});
    PostUnsentUnloads();
}

void SoundSystem::PostUnsentUnloads() {
    size_t sent = 0;
    for (; sent < mUnsentUnloads.size(); ++sent) {
        AudioThreadMessages::UnloadSoundDataPayload payload;
        payload.mKey = mUnsentUnloads[sent].mName;
        payload.mKey2 = mUnsentUnloads[sent].mLocation;
        if (!mpAudioThread->GetFrameQueue().AppendRecord(SoundKeys::kUnloadSoundData, payload))
            break;
    }
    mUnsentUnloads.erase(mUnsentUnloads.begin(), mUnsentUnloads.begin() + std::ptrdiff_t(sent));
}
