#pragma once

// The messages between the main thread and the audio thread. A message is a
// kind (the Symbol of its name) and a copy of a fixed payload record, packed
// into a buffer behind a 16-byte header. A queue is three such buffers in
// rotation: the sender appends to the write buffer and publishes it, the
// receiver acquires it and reads it in order. Each queue has exactly one
// sending and one receiving thread; only the ready word is shared, and the
// spare buffer belongs to whichever side the ready word hands it to.
//
// Sending never allocates. An append that does not fit writes nothing and
// answers false; a publish while the last one is not yet taken answers false
// and leaves the batch in the write buffer for a later publish.
//
// A request that wants an answer carries the address of a ReplyCell. The
// cell holds the address of the asker's result; the receiver writes the
// result there and then exchanges the cell to 0, which the asker waits for,
// with AudioBackOff and a bound.

#include "GameEngine/meta/Symbol.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <span>
#include <type_traits>
#include <vector>

// Buffer sizes of the three queues, in bytes.
constexpr uint32_t kCommandQueueCapacity = 65536;
constexpr uint32_t kSystemQueueCapacity = 1024;
constexpr uint32_t kReportQueueCapacity = 65536;

// In front of every payload. Bytes 12 to 15 are neither written nor read.
struct AudioMessageHeader {
    uint64_t mKind;  // the kind's Symbol
    uint32_t mSize;  // payload bytes that follow
    uint32_t mUnused;
};
static_assert(sizeof(AudioMessageHeader) == 16);

// One message as the receiver sees it: the payload lies in the buffer it was
// read from and stays valid until the next acquire on that queue.
struct AudioMessage {
    Symbol mType;
    std::span<const uint8_t> mPayload;

    // The payload as a record of T; false when it is too short for one.
    template <class T>
    bool ReadPayload(T& out) const {
        static_assert(std::is_trivially_copyable_v<T>);
        if (mPayload.size() < sizeof(T))
            return false;
        std::memcpy(&out, mPayload.data(), sizeof(T));
        return true;
    }
};

class AudioMessageBuffer {
public:
    explicit AudioMessageBuffer(uint32_t capacity);
    ~AudioMessageBuffer();
    AudioMessageBuffer(const AudioMessageBuffer&) = delete;
    AudioMessageBuffer& operator=(const AudioMessageBuffer&) = delete;

    // False, with nothing written, when the header and payload do not fit.
    [[nodiscard]] bool Append(Symbol kind, const void* payload, uint32_t size);
    [[nodiscard]] bool Append(Symbol kind) { return Append(kind, nullptr, 0); }

    // Walks the messages in order: start with a null cursor, pass the last
    // message's payload back; false after the last one.
    bool Next(const uint8_t*& cursor, AudioMessage& message) const;

    void Clear() {
        mLength = 0;
        mServedSeconds = 0.0;
    }
    // Drops the messages appended after the buffer had `length` bytes, so
    // that messages which belong together go whole or not at all.
    void TruncateTo(uint32_t length) {
        if (length < mLength)
            mLength = length;
    }
    bool IsEmpty() const { return mLength == 0; }
    uint32_t GetLength() const { return mLength; }
    uint32_t GetCapacity() const { return mCapacity; }

    // The game time, in seconds since the sender began, that the batch's
    // frames have reached; the receiver's clock follows it. 0 until set.
    void SetServedSeconds(double seconds) { mServedSeconds = seconds; }
    double GetServedSeconds() const { return mServedSeconds; }

private:
    uint8_t* mpData;
    uint32_t mCapacity;
    uint32_t mLength = 0;
    double mServedSeconds = 0.0;
};

class AudioCommandQueue {
public:
    explicit AudioCommandQueue(uint32_t capacity = kCommandQueueCapacity);
    AudioCommandQueue(const AudioCommandQueue&) = delete;
    AudioCommandQueue& operator=(const AudioCommandQueue&) = delete;

    // --- sender's thread --------------------------------------------------
    AudioMessageBuffer& GetWriteBuffer() { return *mpWrite; }
    [[nodiscard]] bool Append(Symbol kind, const void* payload, uint32_t size) {
        return mpWrite->Append(kind, payload, size);
    }
    [[nodiscard]] bool Append(Symbol kind) { return mpWrite->Append(kind); }
    template <class T>
    [[nodiscard]] bool AppendRecord(Symbol kind, const T& record) {
        static_assert(std::is_trivially_copyable_v<T>);
        return mpWrite->Append(kind, &record, uint32_t(sizeof(T)));
    }
    // True when the receiver has taken the last published buffer.
    bool IsFree() const { return mReady.load(std::memory_order_acquire) == nullptr; }
    // Hands the write buffer over. False, changing nothing, while the last
    // one is not taken; true with nothing done when the write buffer is empty.
    bool Publish();

    // --- receiver's thread ------------------------------------------------
    // The published buffer, or null when none waits. It is not cleared: it
    // keeps its messages until it next becomes the write buffer.
    const AudioMessageBuffer* Acquire();
    // The acquired buffer's messages appended to `out`, oldest first; none
    // when nothing was published.
    void TakeAll(std::vector<AudioMessage>& out);

    uint32_t GetCapacity() const { return mBuffers[0].GetCapacity(); }
    // Nothing appended and nothing published.
    bool IsEmpty() const { return mpWrite->IsEmpty() && IsFree(); }

private:
    AudioMessageBuffer mBuffers[3];
    AudioMessageBuffer* mpWrite;
    AudioMessageBuffer* mpSpare;
    AudioMessageBuffer* mpRead;
    std::atomic<AudioMessageBuffer*> mReady{nullptr};
};

// The handlers of one receiver by message kind. A kind without a handler is
// skipped; a later registration of a kind replaces the earlier one.
template <class Receiver>
class AudioMessageDispatcher {
public:
    using Handler = void (*)(Receiver& receiver, const AudioMessage& message);

    explicit AudioMessageDispatcher(Receiver& receiver) : mReceiver(receiver) {}

    void Register(Symbol kind, Handler handler) { mHandlers[kind] = handler; }
    const std::map<Symbol, Handler>& GetHandlers() const { return mHandlers; }

    // Runs the handler of every message of the buffer, in order.
    void Dispatch(const AudioMessageBuffer& buffer) const {
        const uint8_t* cursor = nullptr;
        AudioMessage message;
        while (buffer.Next(cursor, message)) {
            const auto found = mHandlers.find(message.mType);
            if (found != mHandlers.end())
                found->second(mReceiver, message);
        }
    }
    // Acquires and dispatches; false when nothing was published.
    bool Drain(AudioCommandQueue& queue) const {
        const AudioMessageBuffer* const buffer = queue.Acquire();
        if (buffer)
            Dispatch(*buffer);
        return buffer != nullptr;
    }

private:
    Receiver& mReceiver;
    std::map<Symbol, Handler> mHandlers;
};

// Every wait of the protocol: a pause instruction for the first attempts,
// then giving up the time slice, then Sleep(0), then Sleep(1), up to a bound
// after which the waiter gives up and takes its default.
class AudioBackOff {
public:
    static constexpr uint32_t kPauseAttempts = 1000;
    static constexpr uint32_t kSwitchAttempts = 10;
    static constexpr uint32_t kSleepZeroAttempts = 10;
    // Sleep(1) attempts after the quick ones: a quarter of a second or so,
    // far beyond any answer the audio thread owes and within what a frame
    // may lose; past it the waiter takes its answer as unknown.
    static constexpr uint32_t kSleepAttempts = 250;
    static constexpr uint32_t kAttemptLimit = kPauseAttempts + kSwitchAttempts + kSleepZeroAttempts + kSleepAttempts;

    explicit AudioBackOff(uint32_t limit = kAttemptLimit) : mLimit(limit) {}
    // One step; false, without waiting, once the bound is reached.
    bool Wait();
    uint32_t GetAttempts() const { return mAttempt; }

private:
    uint32_t mAttempt = 0;
    uint32_t mLimit;
};

class ReplyCell {
public:
    template <class T>
    explicit ReplyCell(T* result) : mWord(reinterpret_cast<uintptr_t>(result)) {}
    ReplyCell(const ReplyCell&) = delete;
    ReplyCell& operator=(const ReplyCell&) = delete;

    // Receiver: writes the result through the cell, then clears it.
    template <class T>
    static void Answer(ReplyCell* cell, const T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        if (!cell)
            return;
        const uintptr_t target = cell->mWord.load(std::memory_order_acquire);
        if (target)
            std::memcpy(reinterpret_cast<void*>(target), &value, sizeof(T));
        // The asker may free the cell as soon as it reads 0: nothing
        // touches it after the exchange.
        cell->mWord.exchange(0, std::memory_order_acq_rel);
    }

    bool IsAnswered() const { return mWord.load(std::memory_order_acquire) == 0; }

    // The cell's address as it travels in a payload, and back.
    uint64_t AsPayloadWord() { return uint64_t(reinterpret_cast<uintptr_t>(this)); }
    static ReplyCell* FromPayloadWord(uint64_t word) { return reinterpret_cast<ReplyCell*>(uintptr_t(word)); }

private:
    std::atomic<uintptr_t> mWord;
};
static_assert(sizeof(ReplyCell) == sizeof(void*), "a reply cell is one pointer-sized word");

// A float answer with the cell that points at it, kept together so that an
// asker who stops waiting can keep both alive until the answer lands.
struct FloatReply {
    float mValue = 0.0f;
    ReplyCell mCell{&mValue};
};

// The same for a 32-bit word.
struct WordReply {
    int32_t mValue = 0;
    ReplyCell mCell{&mValue};
};

// The synchronous post of the system queue. `wait` is one step of waiting
// (bool(), false to give up): the back-off when the receiver has a thread of
// its own, a tick of the receiver when the sender runs it itself. `wake` is
// called after the publish.
//
// A message that does not fit first waits for the receiver to take what is
// in the write buffer, which makes room. Answers false, with the message not
// handled or (with a cell) not answered, when it can never fit or a wait
// gave up; the caller then takes its default, and keeps the cell and result
// alive while the receiver may still answer.
template <class Wait, class Wake>
bool PostAndWait(AudioCommandQueue& queue, Symbol kind, const void* payload, uint32_t size,
                 const ReplyCell* cell, Wait&& wait, Wake&& wake) {
    auto waitUntil = [&](auto done) {
        while (!done())
            if (!wait())
                return false;
        return true;
    };
    auto isFree = [&] { return queue.IsFree(); };
    auto handOver = [&] {
        // A batch published without a wake is taken only once the
        // receiver is woken.
        if (!queue.IsFree())
            wake();
        if (!waitUntil(isFree))
            return false;
        const bool published = queue.Publish();
        wake();
        return published && waitUntil(isFree);
    };
    if (!queue.Append(kind, payload, size)) {
        if (!handOver() || !queue.Append(kind, payload, size))
            return false;
    }
    if (!handOver())
        return false;
    return !cell || waitUntil([cell] { return cell->IsAnswered(); });
}
