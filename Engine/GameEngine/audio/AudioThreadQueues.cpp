/*
 * Passes messages from one thread to another through three rotating buffers, so a whole batch
 * changes hands by swapping pointers. Append packs messages into the write buffer, Publish trades
 * it for the spare and puts its address in mReady, and Acquire trades the spare for the read
 * buffer and clears mReady. Next then walks the batch by the sizes in its headers.
 */
#include "GameEngine/audio/AudioThreadQueues.h"

#include "GameEngine/core/EngineHeap.h"
#include "Platform/win32/Win32.h"

#include <new>
#include <utility>

namespace {
constexpr uint32_t kHeaderSize = uint32_t(sizeof(AudioMessageHeader));
constexpr uint32_t kBufferAlignment = 16;
} // namespace

// A null allocation leaves the capacity at 0, so Append fails its size check and Next finds
// nothing.
AudioMessageBuffer::AudioMessageBuffer(uint32_t capacity)
    : mpData(static_cast<uint8_t*>(EngineHeap::AllocTagged(eAudio, capacity, kBufferAlignment))),
      mCapacity(mpData ? capacity : 0) {}

AudioMessageBuffer::~AudioMessageBuffer() {
    if (mpData)
        EngineHeap::Free(mpData);
}

bool AudioMessageBuffer::Append(Symbol kind, const void* payload, uint32_t size) {
    // In 64 bits, so that no size wraps past the capacity.
    if (uint64_t(mLength) + kHeaderSize + size > mCapacity || (size && !payload))
        return false;
    AudioMessageHeader header;
    header.mKind = kind.GetCRC();
    header.mSize = size;
    // Messages are packed without padding: a 4-byte payload in an empty buffer ends at 16 + 4 =
    // 20, where the next header starts. That offset does not suit a uint64_t, hence memcpy.
    std::memcpy(mpData + mLength, &header, offsetof(AudioMessageHeader, mUnused));
    if (size)
        std::memcpy(mpData + mLength + kHeaderSize, payload, size);
    mLength += kHeaderSize + size;
    return true;
}

bool AudioMessageBuffer::Next(const uint8_t*& cursor, AudioMessage& message) const {
    const uint8_t* const end = mpData + mLength;
    const uint8_t* position = mpData;
    if (cursor) {
        AudioMessageHeader header;
        std::memcpy(&header, cursor - kHeaderSize, offsetof(AudioMessageHeader, mUnused));
        position = cursor + header.mSize;
    }
    if (position >= end || uint32_t(end - position) < kHeaderSize)
        return false;
    AudioMessageHeader header;
    std::memcpy(&header, position, offsetof(AudioMessageHeader, mUnused));
    const uint8_t* const payload = position + kHeaderSize;
    // Only Append writes headers, so a size always fits; checked all the same.
    if (header.mSize > uint32_t(end - payload))
        return false;
    message.mType = Symbol::FromCrc(header.mKind);
    message.mPayload = std::span<const uint8_t>(payload, header.mSize);
    cursor = payload;
    return true;
}

AudioCommandQueue::AudioCommandQueue(uint32_t capacity)
    : mBuffers{AudioMessageBuffer(capacity), AudioMessageBuffer(capacity), AudioMessageBuffer(capacity)},
      mpWrite(&mBuffers[0]),
      mpSpare(&mBuffers[1]),
      mpRead(&mBuffers[2]) {}

bool AudioCommandQueue::Publish() {
    if (!IsFree())
        return false;
    if (mpWrite->IsEmpty())
        return true;
    // The spare is the sender's until the exchange below hands it over.
    std::swap(mpWrite, mpSpare);
    // With buffers 0, 1 and 2 as write, spare and read, the first publish offers 0 and writes to
    // 1; Acquire then reads 0 and leaves 2 as the spare.
    mReady.exchange(mpSpare, std::memory_order_acq_rel);
    mpWrite->Clear();
    return true;
}

const AudioMessageBuffer* AudioCommandQueue::Acquire() {
    if (IsFree())
        return nullptr;
    // Seeing ready set gives the spare to the receiver until it clears ready.
    std::swap(mpSpare, mpRead);
    // The release order lets a sender that sees null also see the swapped spare.
    mReady.exchange(nullptr, std::memory_order_acq_rel);
    return mpRead;
}

void AudioCommandQueue::TakeAll(std::vector<AudioMessage>& out) {
    const AudioMessageBuffer* const buffer = Acquire();
    if (!buffer)
        return;
    const uint8_t* cursor = nullptr;
    AudioMessage message;
    while (buffer->Next(cursor, message))
        out.push_back(message);
}

bool AudioBackOff::Wait() {
    // With the default limit, attempts 0 to 999 pause, 1000 to 1009 switch, 1010 to 1019 sleep 0
    // and 1020 to 1269 sleep 1.
    if (mAttempt >= mLimit)
        return false;
    const uint32_t attempt = mAttempt++;
    if (attempt < kPauseAttempts)
        Win32::YieldProcessor();
    else if (attempt < kPauseAttempts + kSwitchAttempts)
        Win32::SwitchToThread();
    else if (attempt < kPauseAttempts + kSwitchAttempts + kSleepZeroAttempts)
        Win32::Sleep(0);
    else
        Win32::Sleep(1);
    return true;
}
