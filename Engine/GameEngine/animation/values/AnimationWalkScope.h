#pragma once

// Walks over animated values call out to scripts (values a script computes,
// key callbacks of the properties they write), and a script may clear an
// animation or kill a controller whose values and mixer entries a walk
// holds. While a walk is open on a thread, what is released there is only
// taken out of its lists: destroying it waits until the outermost walk of
// the thread closes, and then runs in the order it was asked for. Walks
// nest; each one that holds entries across a call out opens a scope.

#include <cstdint>

class AnimationWalkScope {
public:
    // Opening and closing are inline: the mixers open a scope per value.
    AnimationWalkScope() { ++tDepth; }
    // The outermost scope runs the releases that waited for it.
    ~AnimationWalkScope() {
        if (--tDepth == 0 && tbPending)
            RunPending();
    }
    AnimationWalkScope(const AnimationWalkScope&) = delete;
    AnimationWalkScope& operator=(const AnimationWalkScope&) = delete;

    // Whether a walk is open on this thread.
    static bool IsOpen() { return tDepth > 0; }
    // Runs release(object) at once when no walk is open on this thread,
    // else once the outermost closes.
    static void Release(void (*release)(void*), void* object);
    // Deletes the object at once or once the outermost walk closes.
    template <class T>
    static void Delete(T* object) {
        Release([](void* doomed) { delete static_cast<T*>(doomed); }, object);
    }

private:
    static void RunPending();

    static inline thread_local int32_t tDepth = 0;
    // Whether releases wait for the outermost scope.
    static inline thread_local bool tbPending = false;
};
