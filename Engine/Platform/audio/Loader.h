#pragma once

// Inside the stand-in: the thread that finishes non-blocking opens. update
// hands it a job and waits until the job ran, so the file callbacks and the
// open callbacks come from a thread of their own while a test that steps
// update still sees one fixed order.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace AudioStandIn {

class Loader {
public:
    Loader() = default;
    Loader(const Loader&) = delete;
    Loader& operator=(const Loader&) = delete;
    ~Loader() { Stop(); }

    void Start();
    void Stop();
    // Runs `job` on the loader thread and returns once it finished; runs it
    // here when the thread is not started.
    void Run(std::function<void()> job);

private:
    void Serve();

    std::mutex mMutex;
    std::condition_variable mWake;
    std::function<void()> mJob;
    bool mHasJob = false;
    bool mQuit = false;
    std::thread mThread;
};

} // namespace AudioStandIn
