/*
 * Passes one job at a time to a worker thread and holds the caller until it has run. Both
 * directions share one condition variable, so every wait tests its own flag.
 */
#include "Platform/audio/Loader.h"

namespace AudioStandIn {

void Loader::Start()
{
    if (mThread.joinable())
        return;
    mQuit = false;
    mThread = std::thread([this] { Serve(); });
}

void Loader::Stop()
{
    if (!mThread.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mQuit = true;
    }
    mWake.notify_all();
    mThread.join();
}

void Loader::Run(std::function<void()> job)
{
    if (!mThread.joinable()) {
        job();
        return;
    }
    std::unique_lock<std::mutex> lock(mMutex);
    mJob = std::move(job);
    mHasJob = true;
    mWake.notify_all();
    mWake.wait(lock, [this] { return !mHasJob; });
}

void Loader::Serve()
{
    std::unique_lock<std::mutex> lock(mMutex);
    for (;;) {
        mWake.wait(lock, [this] { return mHasJob || mQuit; });
        if (mHasJob) {
            std::function<void()> job = std::move(mJob);
            // The job runs unlocked, and mHasJob stays true until it returns, which keeps Run
            // waiting for the finish, not just the pickup.
            lock.unlock();
            job();
            lock.lock();
            mHasJob = false;
            mWake.notify_all();
            continue;
        }
        return;
    }
}

} // namespace AudioStandIn
