/*
 * Wraps kernel handles that live exactly as long as their objects, so no thread may still be
 * waiting on one when it is destroyed. The bool waits report true only for WAIT_OBJECT_0, so a
 * timeout and a failed wait both read as false.
 */
#include "GameEngine/core/Event.h"

#include "Platform/win32/Win32.h"

Semaphore::Semaphore(int32_t initialCount)
    : mhSemaphore(Win32::CreateSemaphore(initialCount, kMaximumCount)) {}

Semaphore::~Semaphore() {
    Win32::CloseHandle(mhSemaphore);
}

void Semaphore::Wait() {
    Win32::WaitForSingleObject(mhSemaphore, Win32::INFINITE);
}

// A zero timeout polls without blocking, yet success still consumes a unit.
bool Semaphore::TryWait() {
    return Win32::WaitForSingleObject(mhSemaphore, 0) == Win32::WAIT_OBJECT_0;
}

bool Semaphore::TimedWait(uint32_t milliseconds) {
    return Win32::WaitForSingleObject(mhSemaphore, milliseconds) == Win32::WAIT_OBJECT_0;
}

void Semaphore::Release(int32_t count) {
    Win32::ReleaseSemaphore(mhSemaphore, count, nullptr);
}

Event::Event(bool initiallySignalled)
    : mhEvent(Win32::CreateEvent(true, initiallySignalled)) {}

Event::~Event() {
    Win32::CloseHandle(mhEvent);
}

void Event::Set() {
    Win32::SetEvent(mhEvent);
}

void Event::Reset() {
    Win32::ResetEvent(mhEvent);
}

void Event::Wait() {
    Win32::WaitForSingleObject(mhEvent, Win32::INFINITE);
}

bool Event::TimedWait(uint32_t milliseconds) {
    return Win32::WaitForSingleObject(mhEvent, milliseconds) == Win32::WAIT_OBJECT_0;
}

// Polling leaves the event signalled, because a manual-reset event is not consumed by a wait.
bool Event::IsSignalled() {
    return Win32::WaitForSingleObject(mhEvent, 0) == Win32::WAIT_OBJECT_0;
}
