#pragma once

// The messages between the main thread and the audio thread. A message is a
// type Symbol made from its name and a copy of its payload bytes. A queue is
// a locked list: any thread posts, one thread takes everything posted so far,
// in order.
//
// A request that wants an answer carries the address of a ReplySlot in its
// payload. The slot holds the address of the asker's result; the audio
// thread writes the result there and then exchanges the slot to 0, which is
// what the asker waits for.

#include "GameEngine/meta/Symbol.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <type_traits>
#include <vector>

struct AudioMessage {
    Symbol mType;
    std::vector<uint8_t> mPayload;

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

class AudioMessageQueue {
public:
    void Post(Symbol type, const void* payload, uint32_t size);
    void Post(Symbol type) { Post(type, nullptr, 0); }
    template <class T>
    void PostRecord(Symbol type, const T& record) {
        static_assert(std::is_trivially_copyable_v<T>);
        Post(type, &record, uint32_t(sizeof(T)));
    }
    // Moves every message posted so far to the end of `out`, oldest first.
    void TakeAll(std::vector<AudioMessage>& out);
    bool IsEmpty() const;

private:
    mutable std::mutex mLock;
    std::vector<AudioMessage> mMessages;
};

class ReplySlot {
public:
    template <class T>
    explicit ReplySlot(T* result) : mWord(reinterpret_cast<uintptr_t>(result)) {}
    ReplySlot(const ReplySlot&) = delete;
    ReplySlot& operator=(const ReplySlot&) = delete;

    // Audio thread: writes the result through the slot, then clears it.
    template <class T>
    static void Answer(ReplySlot* slot, const T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        if (!slot)
            return;
        const uintptr_t target = slot->mWord.load(std::memory_order_acquire);
        if (target)
            std::memcpy(reinterpret_cast<void*>(target), &value, sizeof(T));
        // The asker may free the slot as soon as it reads 0: nothing
        // touches it after the exchange.
        slot->mWord.exchange(0, std::memory_order_acq_rel);
    }

    bool IsAnswered() const { return mWord.load(std::memory_order_acquire) == 0; }
    // Asker: waits, yielding and then sleeping between looks, until the
    // answer is written.
    void Wait() const;

    // The slot's address as it travels in a payload, and back.
    uint64_t AsPayloadWord() { return uint64_t(reinterpret_cast<uintptr_t>(this)); }
    static ReplySlot* FromPayloadWord(uint64_t word) { return reinterpret_cast<ReplySlot*>(uintptr_t(word)); }

private:
    std::atomic<uintptr_t> mWord;
};
static_assert(sizeof(ReplySlot) == sizeof(void*), "a reply slot is one pointer-sized word");

// A float answer with the slot that points at it, kept together so that an
// asker who stops waiting can keep both alive until the answer lands.
struct FloatReply {
    float mValue = 0.0f;
    ReplySlot mSlot{&mValue};
};
