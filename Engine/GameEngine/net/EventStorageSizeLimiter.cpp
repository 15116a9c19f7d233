/*
 * Keeps a running total equal to the sum of the sizes in the map, both under one lock; asking for
 * room reserves nothing.
 */
#include "GameEngine/net/EventStorageSizeLimiter.h"

bool EventStorageSizeLimiter::RequestRoom(Symbol name, uint64_t bytes) {
    Win32::ScopedLock lock(mLock);
    const auto held = mSizes.find(name);
    const uint64_t others = mUsedBytes - (held == mSizes.end() ? 0 : held->second);
    // Subtracting avoids a sum that could wrap. With budget 100, used 90 and 30 held by this name,
    // 40 fits and 41 doesn't.
    return bytes <= mBudgetBytes && others <= mBudgetBytes - bytes;
}

void EventStorageSizeLimiter::ReportSaved(Symbol name, uint64_t bytes) {
    Win32::ScopedLock lock(mLock);
    uint64_t& held = mSizes[name];
    mUsedBytes = mUsedBytes - held + bytes;
    held = bytes;
}

void EventStorageSizeLimiter::ReportDeleted(Symbol name) {
    Win32::ScopedLock lock(mLock);
    const auto held = mSizes.find(name);
    if (held == mSizes.end())
        return;
    mUsedBytes -= held->second;
    mSizes.erase(held);
}

uint64_t EventStorageSizeLimiter::GetUsedBytes() {
    Win32::ScopedLock lock(mLock);
    return mUsedBytes;
}
