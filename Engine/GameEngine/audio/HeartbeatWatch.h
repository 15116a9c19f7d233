#pragma once

// Pauses sound while the main thread is silent. The main thread sends a
// "Heartbeat" every frame; the audio thread stamps it, and each tick asks
// whether more than the pause threshold has passed since. The heartbeat-lost
// flag follows that answer, and the change hook runs only when it flips
// (channels then re-apply their pause state). Audio thread only; times are
// seconds of one monotonic clock chosen by the owner.

#include <functional>

class HeartbeatWatch {
public:
    static constexpr double kDefaultPauseThreshold = 1.0;

    using ChangeHook = std::function<void(bool heartbeatLost)>;

    explicit HeartbeatWatch(double now = 0.0) : mLastHeartbeat(now) {}

    void SetChangeHook(ChangeHook hook) { mChangeHook = std::move(hook); }
    void SetPauseThreshold(double seconds) { mPauseThreshold = seconds; }
    double GetPauseThreshold() const { return mPauseThreshold; }

    void Beat(double now) { mLastHeartbeat = now; }
    double GetLastHeartbeat() const { return mLastHeartbeat; }

    // Sets or clears the flag for the time now; true (after running the
    // hook) when it changed.
    bool Check(double now);
    bool IsHeartbeatLost() const { return mbHeartbeatLost; }

private:
    double mLastHeartbeat;
    double mPauseThreshold = kDefaultPauseThreshold;
    bool mbHeartbeatLost = false;
    ChangeHook mChangeHook;
};
