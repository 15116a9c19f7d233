#include "GameEngine/audio/HeartbeatWatch.h"

bool HeartbeatWatch::Check(double now) {
    // A clock that went backwards counts as no time passed.
    const double elapsed = now > mLastHeartbeat ? now - mLastHeartbeat : 0.0;
    const bool lost = elapsed > mPauseThreshold;
    if (lost == mbHeartbeatLost)
        return false;
    mbHeartbeatLost = lost;
    if (mChangeHook)
        mChangeHook(lost);
    return true;
}
