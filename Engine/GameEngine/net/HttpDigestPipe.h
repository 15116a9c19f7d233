#pragma once

// The MD5 of a byte stream, computed on a thread of its own once the stream
// is large, so that a big download's digest runs beside the transfer rather
// than between its blocks. Bytes are digested exactly in the order given.
// The first kInlineBytes are digested on the caller's thread; the thread
// starts only past them (and digesting stays inline if it cannot start).
// One caller thread at a time.

#include "GameEngine/core/Md5.h"
#include "GameEngine/core/String.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

class Thread;

class HttpDigestPipe {
public:
    static constexpr size_t kInlineBytes = 1u << 20;
    // Add waits while this much is queued, so memory stays bounded.
    static constexpr size_t kMaxQueuedBytes = 16u << 20;

    HttpDigestPipe();
    ~HttpDigestPipe();
    HttpDigestPipe(const HttpDigestPipe&) = delete;
    HttpDigestPipe& operator=(const HttpDigestPipe&) = delete;

    void Add(const uint8_t* bytes, size_t count);
    // Forgets every byte given so far.
    void Restart();
    // The digest of every byte given since the last restart, as 32
    // lower-case hexadecimal digits; the pipe then starts afresh.
    String Finish();

private:
    static void Run(void* self);
    void WaitUntilIdle(std::unique_lock<std::mutex>& lock);

    MD5Context mContext;   // the caller's while no block is queued or busy
    size_t mAdded = 0;
    Thread* mpThread = nullptr;

    std::mutex mLock;
    std::condition_variable mChanged;
    std::deque<std::vector<uint8_t>> mQueue;
    std::vector<std::vector<uint8_t>> mSpare;
    size_t mQueuedBytes = 0;
    bool mbBusy = false;
    bool mbStop = false;
};
