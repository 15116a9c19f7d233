#pragma once

// A budget of disk bytes for the event-log stores and pages. A store or page
// with a limiter attached asks it for room before it saves and tells it the
// size once the save succeeded; a refusal fails the save before anything is
// written. The limiter keeps the last size of each resource name, so saving
// the same page again replaces its share instead of adding to it. Any thread.

#include "GameEngine/meta/Symbol.h"
#include "Platform/win32/Win32.h"

#include <cstdint>
#include <map>

class EventStorageSizeLimiter {
public:
    explicit EventStorageSizeLimiter(uint64_t budgetBytes) : mBudgetBytes(budgetBytes) {}
    EventStorageSizeLimiter(const EventStorageSizeLimiter&) = delete;
    EventStorageSizeLimiter& operator=(const EventStorageSizeLimiter&) = delete;

    // True when `bytes` for `name` fit the budget with everything else held.
    bool RequestRoom(Symbol name, uint64_t bytes);
    // The size `name` now takes on disk.
    void ReportSaved(Symbol name, uint64_t bytes);
    // `name` takes no room any more.
    void ReportDeleted(Symbol name);

    uint64_t GetUsedBytes();
    uint64_t GetBudgetBytes() const { return mBudgetBytes; }

private:
    const uint64_t mBudgetBytes;
    uint64_t mUsedBytes = 0;
    std::map<Symbol, uint64_t> mSizes;
    Win32::CriticalSection mLock;
};
