// What the sound system answers about sound data: its length, and letting
// go of its data.

#include "GameEngine/audio/SoundSystem.h"

#include "GameEngine/audio/AudioThreadContext.h"
#include "GameEngine/audio/AudioThreadMessages.h"
#include "GameEngine/audio/SoundData.h"
#include "GameEngine/audio/SoundKeys.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/resources/DataStream.h"
#include "Platform/audio/LowLevel.h"
#include "Platform/audio/Studio.h"

#include <algorithm>

namespace {

// Ticks of the audio side a length query waits through before it gives up
// (with a 1 ms sleep between most of them: half a minute at least). Sounds
// open in far fewer; this only keeps a middleware that never answers from
// hanging the game.
constexpr uint32_t kLengthWaitTicks = 30000;
constexpr uint32_t kLengthTicksWithoutSleep = 64;

float ReadHeaderLength(const SoundData& sound) {
    if (!sound.mpLocation)
        return 0.0f;
    Ptr<DataStream> stream;
    sound.mpLocation->OpenResource(stream, sound.mName, kResourceOpenRead, 0);
    return stream ? ReadWaveLength(*stream) : 0.0f;
}

} // namespace

float SoundSystem::GetSoundLength(const SoundData& sound, Symbol location, uint8_t flags) {
    std::erase_if(mAbandonedReplies,
                  [](const std::unique_ptr<FloatReply>& reply) { return reply->mCell.IsAnswered(); });
    const bool bOwnThread = mpAudioThread->HasThread();
    // The middleware's state is the audio thread's; its start's report tells.
    if (bOwnThread ? !IsAudioAvailable() : (!mpAudioThread->mpStudioSystem || mpAudioThread->mbShutDownTemporarily))
        return ReadHeaderLength(sound);

    auto reply = std::make_unique<FloatReply>();
    AudioThreadMessages::SoundLengthRequest request;
    request.mpReply = &reply->mCell;
    request.mKey = sound.mName;
    request.mKey2 = location;
    request.mStream = (flags & SoundData::kFlagStream) ? 1 : 0;
    // The audio side's ticks run here while the asker waits.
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
    if (!PostAndWait(mpAudioThread->GetImmediateQueue(), SoundKeys::kSoundLength, &request,
                     uint32_t(sizeof(request)), &reply->mCell, step, [this] { mpAudioThread->Wake(); })) {
        // An answer may still come: the cell and its value stay alive.
        if (!reply->mCell.IsAnswered())
            mAbandonedReplies.push_back(std::move(reply));
        return 0.0f;
    }
    return reply->mValue;
}

bool SoundSystem::UnloadSoundData(const SoundData& sound, Symbol location) {
    if (mpAudioThread->HasThread() ? !IsAudioAvailable()
                                   : (!mpAudioThread->mpStudioSystem || mpAudioThread->mbShutDownTemporarily))
        return false;
    AudioThreadMessages::UnloadSoundDataPayload payload;
    payload.mKey = sound.mName;
    payload.mKey2 = location;
    return mpAudioThread->GetFrameQueue().AppendRecord(SoundKeys::kUnloadSoundData, payload);
}
