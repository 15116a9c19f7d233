#include "GameEngine/audio/AudioThreadContext.h"

#include "GameEngine/audio/FmodMemoryBridge.h"
#include "Platform/audio/LowLevel.h"

#include <cmath>
#include <iterator>

AudioThreadContext::AudioThreadContext() {
    mClock.Start();
    mHeartbeat.Beat(0.0);
    RegisterFrameHandler(Symbol("Heartbeat"), HandleHeartbeat);
    RegisterFrameHandler(Symbol("ChangeReverb"), HandleChangeReverb);
}

void AudioThreadContext::Dispatch(AudioThreadContext& context, AudioMessageQueue& queue,
                                  const std::map<Symbol, Handler>& handlers) {
    std::vector<AudioMessage> messages;
    queue.TakeAll(messages);
    for (const AudioMessage& message : messages) {
        const auto found = handlers.find(message.mType);
        if (found != handlers.end())
            found->second(context, message);
    }
}

void AudioThreadContext::DrainQueues() {
    Dispatch(*this, mImmediateQueue, mImmediateHandlers);
    Dispatch(*this, mFrameQueue, mFrameHandlers);
}

void AudioThreadContext::PostToMainThread(Symbol type, const void* payload, uint32_t size) {
    AudioMessage& message = mPendingReplies.emplace_back();
    message.mType = type;
    if (payload && size)
        message.mPayload.assign(static_cast<const uint8_t*>(payload), static_cast<const uint8_t*>(payload) + size);
}

void AudioThreadContext::FlushReplies() {
    for (AudioMessage& message : mPendingReplies)
        mMainThreadQueue.Post(message.mType, message.mPayload.data(), uint32_t(message.mPayload.size()));
    mPendingReplies.clear();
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

void AudioThreadContext::HandleHeartbeat(AudioThreadContext& context, const AudioMessage&) {
    context.mHeartbeat.Beat(context.Now());
}

void AudioThreadContext::HandleChangeReverb(AudioThreadContext& context, const AudioMessage& message) {
    SoundReverbDefinition target;
    if (!message.ReadPayload(target))
        return;
    target.mbEnabled = message.mPayload[0] != 0;  // any byte, not only 0 or 1
    context.mReverbTarget.SetTarget(target);
}
