/*
 * Computes a stream's MD5 on the caller's thread at first, then on a worker fed through a queue.
 * Add either updates the context directly or queues a copy of the bytes, which Run digests in
 * order. Restart and Finish wait until the queue is empty and no block is busy before they touch
 * the context, since it has no lock of its own during an update.
 */
#include "GameEngine/net/HttpDigestPipe.h"

#include "GameEngine/core/Thread.h"

HttpDigestPipe::HttpDigestPipe() {
    MD5Init(&mContext);
}

HttpDigestPipe::~HttpDigestPipe() {
    if (!mpThread)
        return;
    {
        const std::lock_guard lock(mLock);
        mbStop = true;
    }
    mChanged.notify_all();
    mpThread->Join();
    delete mpThread;
}

void HttpDigestPipe::Run(void* self) {
    HttpDigestPipe& pipe = *static_cast<HttpDigestPipe*>(self);
    std::unique_lock lock(pipe.mLock);
    for (;;) {
        pipe.mChanged.wait(lock, [&pipe] { return pipe.mbStop || !pipe.mQueue.empty(); });
        // Stop is obeyed only once the queue is empty, so blocks still queued at destruction are
        // digested first.
        if (pipe.mQueue.empty())
            return;
        std::vector<uint8_t> block = std::move(pipe.mQueue.front());
        pipe.mQueue.pop_front();
        pipe.mbBusy = true;
        // The lock is dropped while digesting so that Add can go on queueing; mbBusy keeps
        // WaitUntilIdle from taking the context meanwhile.
        lock.unlock();
        MD5Update(&pipe.mContext, block.data(), block.size());
        lock.lock();
        pipe.mbBusy = false;
        pipe.mQueuedBytes -= block.size();
        pipe.mSpare.push_back(std::move(block));
        pipe.mChanged.notify_all();
    }
}

void HttpDigestPipe::Add(const uint8_t* bytes, size_t count) {
    if (count == 0)
        return;
    // The block that crosses the limit goes to the thread whole. Once started, the thread stays,
    // so after a Restart even small blocks are queued.
    if (!mpThread && mAdded + count > kInlineBytes) {
        ThreadParams params;
        params.name = "HttpDigest";
        params.entry = &Run;
        params.userData = this;
        params.scratchSize = 0;
        mpThread = Thread::Create(params);
    }
    mAdded += count;
    if (!mpThread) {
        MD5Update(&mContext, bytes, count);
        return;
    }
    std::unique_lock lock(mLock);
    // The test comes before the new block is counted, so one block may overshoot: 15 MiB queued
    // plus a 4 MiB block makes 19 MiB.
    mChanged.wait(lock, [this] { return mQueuedBytes < kMaxQueuedBytes; });
    std::vector<uint8_t> block;
    if (!mSpare.empty()) {
        block = std::move(mSpare.back());
        mSpare.pop_back();
    }
    block.assign(bytes, bytes + count);
    mQueuedBytes += count;
    mQueue.push_back(std::move(block));
    lock.unlock();
    mChanged.notify_all();
}

void HttpDigestPipe::WaitUntilIdle(std::unique_lock<std::mutex>& lock) {
    mChanged.wait(lock, [this] { return mQueue.empty() && !mbBusy; });
}

void HttpDigestPipe::Restart() {
    std::unique_lock lock(mLock);
    WaitUntilIdle(lock);
    MD5Init(&mContext);
    mAdded = 0;
}

String HttpDigestPipe::Finish() {
    std::unique_lock lock(mLock);
    WaitUntilIdle(lock);
    uint8_t digest[kMd5DigestSize];
    MD5Final(digest, &mContext);
    MD5Init(&mContext);
    mAdded = 0;
    return BytesToHexString(digest, uint32_t(kMd5DigestSize));
}
