// Events, semaphores, waits and critical sections.

#include "Platform/win32/KernelObject.h"

#include <climits>

namespace Win32 {
namespace {

class EventObject final : public KernelObject {
public:
    EventObject(bool manualReset, bool initialState) : mbManualReset(manualReset), mbSignalled(initialState) {}

    // Notified under the lock: a woken waiter may close the last handle as
    // soon as it returns, which must not happen inside the notify.
    void Set() {
        std::lock_guard<std::mutex> lock(mMutex);
        mbSignalled = true;
        mCondition.notify_all();
    }
    void Reset() {
        std::lock_guard<std::mutex> lock(mMutex);
        mbSignalled = false;
    }

protected:
    bool IsSignalledLocked() const override { return mbSignalled; }
    void OnWaitSatisfiedLocked() override {
        if (!mbManualReset)
            mbSignalled = false;
    }

private:
    const bool mbManualReset;
    bool mbSignalled;
};

class SemaphoreObject final : public KernelObject {
public:
    SemaphoreObject(int32_t initialCount, int32_t maximumCount) : mCount(initialCount), mMaximum(maximumCount) {}

    bool Release(int32_t count, int32_t* previous) {
        std::lock_guard<std::mutex> lock(mMutex);
        if (count <= 0 || count > mMaximum - mCount)
            return false;
        if (previous)
            *previous = mCount;
        mCount += count;
        mCondition.notify_all();
        return true;
    }

protected:
    bool IsSignalledLocked() const override { return mCount > 0; }
    void OnWaitSatisfiedLocked() override { --mCount; }

private:
    int32_t mCount;
    const int32_t mMaximum;
};

} // namespace

HANDLE CreateEvent(bool manualReset, bool initialState) {
    return static_cast<KernelObject*>(new EventObject(manualReset, initialState));
}

bool SetEvent(HANDLE event) {
    auto* object = dynamic_cast<EventObject*>(static_cast<KernelObject*>(event));
    if (!object)
        return false;
    object->Set();
    return true;
}

bool ResetEvent(HANDLE event) {
    auto* object = dynamic_cast<EventObject*>(static_cast<KernelObject*>(event));
    if (!object)
        return false;
    object->Reset();
    return true;
}

HANDLE CreateSemaphore(int32_t initialCount, int32_t maximumCount) {
    if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount)
        return nullptr;
    return static_cast<KernelObject*>(new SemaphoreObject(initialCount, maximumCount));
}

bool ReleaseSemaphore(HANDLE semaphore, int32_t count, int32_t* previousCount) {
    auto* object = dynamic_cast<SemaphoreObject*>(static_cast<KernelObject*>(semaphore));
    return object && object->Release(count, previousCount);
}

uint32_t WaitForSingleObject(HANDLE object, uint32_t milliseconds) {
    if (!object)
        return WAIT_FAILED;
    return static_cast<KernelObject*>(object)->Wait(milliseconds);
}

bool CloseHandle(HANDLE object) {
    if (!object)
        return false;
    static_cast<KernelObject*>(object)->Close();
    return true;
}

bool InitializeCriticalSectionAndSpinCount(CRITICAL_SECTION* section, uint32_t spinCount) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    const bool ok = pthread_mutex_init(&section->mutex, &attr) == 0;
    pthread_mutexattr_destroy(&attr);
    section->spinCount = spinCount;
    section->initialized = ok;
    return ok;
}

void InitializeCriticalSection(CRITICAL_SECTION* section) {
    InitializeCriticalSectionAndSpinCount(section, 0);
}

void EnterCriticalSection(CRITICAL_SECTION* section) {
    for (uint32_t spin = 0; spin < section->spinCount; ++spin) {
        if (pthread_mutex_trylock(&section->mutex) == 0)
            return;
        YieldProcessor();
    }
    pthread_mutex_lock(&section->mutex);
}

bool TryEnterCriticalSection(CRITICAL_SECTION* section) {
    return pthread_mutex_trylock(&section->mutex) == 0;
}

void LeaveCriticalSection(CRITICAL_SECTION* section) {
    pthread_mutex_unlock(&section->mutex);
}

void DeleteCriticalSection(CRITICAL_SECTION* section) {
    if (section->initialized)
        pthread_mutex_destroy(&section->mutex);
    section->initialized = false;
}

} // namespace Win32
