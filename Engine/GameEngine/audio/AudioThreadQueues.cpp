#include "GameEngine/audio/AudioThreadQueues.h"

#include "GameEngine/core/Thread.h"

#include <iterator>

void AudioMessageQueue::Post(Symbol type, const void* payload, uint32_t size) {
    AudioMessage message;
    message.mType = type;
    if (payload && size)
        message.mPayload.assign(static_cast<const uint8_t*>(payload), static_cast<const uint8_t*>(payload) + size);
    const std::lock_guard<std::mutex> lock(mLock);
    mMessages.push_back(std::move(message));
}

void AudioMessageQueue::TakeAll(std::vector<AudioMessage>& out) {
    std::vector<AudioMessage> taken;
    {
        const std::lock_guard<std::mutex> lock(mLock);
        taken.swap(mMessages);
    }
    out.insert(out.end(), std::make_move_iterator(taken.begin()), std::make_move_iterator(taken.end()));
}

bool AudioMessageQueue::IsEmpty() const {
    const std::lock_guard<std::mutex> lock(mLock);
    return mMessages.empty();
}

void ReplySlot::Wait() const {
    for (uint32_t attempt = 0; !IsAnswered(); ++attempt) {
        Thread::Sleep(attempt < 64 ? 0 : 1);
    }
}
