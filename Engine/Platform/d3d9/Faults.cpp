/*
 * Keeps a queue of injected creation failures, searched in the order they were added, and clears
 * it together with the query settings.
 */
#include "Platform/d3d9/Faults.h"

#include <algorithm>

namespace d3d9 {

void Faults::FailCreate(CreateCall call, HRESULT result, uint32_t times, uint32_t skip)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mCreateFailures.push_back({call, result, times, skip});
}

HRESULT Faults::TakeCreateFailure(CreateCall call)
{
    std::lock_guard<std::mutex> lock(mMutex);
    // The first matching entry decides, even while it is skipping. With a skip of 1 and 2 times,
    // four calls give success, failure, failure, success.
    for (auto it = mCreateFailures.begin(); it != mCreateFailures.end(); ++it) {
        if (it->mCall != CreateCall::Any && it->mCall != call)
            continue;
        if (it->mSkip > 0) {
            --it->mSkip;
            return D3D_OK;
        }
        // Copied first, because the erase below destroys the entry.
        const HRESULT result = it->mResult;
        if (it->mTimes != kAlways && --it->mTimes == 0)
            mCreateFailures.erase(it);
        return result;
    }
    return D3D_OK;
}

void Faults::Clear()
{
    std::lock_guard<std::mutex> lock(mMutex);
    mCreateFailures.clear();
    mQueryDelay.store(0);
    mbHoldQueries.store(false);
}

} // namespace d3d9
