#pragma once

// The game cursors: one record per cursor in a process-wide array, cursor 0
// made at engine start-up and every cursor destroyed at shutdown. A cursor's
// window position is window-relative, (0, 0) top left to (1, 1) bottom right;
// the input pass moves it once input devices feed the cursors. Main thread only.

#include "GameEngine/core/Vector.h"

#include <cstddef>
#include <cstdint>

class Cursor {
public:
    // Makes cursor 0 when the array is empty; returns cursor 0 (null when the
    // heap could not supply it).
    static Cursor* EnsureOne();
    // Appends a cursor whose index is the old count; null when the heap failed.
    static Cursor* Create();
    static void DestroyAll();
    static int32_t GetCount();
    // Null outside the array.
    static Cursor* Get(int32_t index);

    int32_t GetIndex() const { return mIndex; }
    Vector2 GetWindowPosition() const { return mWindowPosition; }
    void SetWindowPosition(const Vector2& position) { mWindowPosition = position; }
    bool IsShown() const { return mbShown; }
    void SetShown(bool bShown) { mbShown = bShown; }
    bool IsEnabled() const { return mbEnabled; }
    void SetEnabled(bool bEnabled) { mbEnabled = bEnabled; }

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

private:
    explicit Cursor(int32_t index) : mIndex(index) {}
    ~Cursor() = default;
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;

    int32_t mIndex;
    Vector2 mWindowPosition;
    bool mbShown = false;
    bool mbEnabled = true;
};
