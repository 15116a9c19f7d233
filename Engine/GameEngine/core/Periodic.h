#pragma once

// Per-frame updaters. A Periodic object joins the process-wide periodic list
// (at the head) when it is constructed and leaves it when it is destroyed; the
// game frame calls UpdateAll, which updates every member once, newest first.
// Everything here runs on the main thread; the list has no lock.

#include "GameEngine/core/LinkedList.h"

#include <cstddef>
#include <cstdint>

class Periodic : public ListNode<Periodic, 0> {
public:
    Periodic();
    // A copy is a new member of the list.
    Periodic(const Periodic& other);
    Periodic& operator=(const Periodic&) { return *this; }
    virtual ~Periodic();

    virtual void Update() = 0;

    // The frame step: with a step above 0, calls Update on every member from
    // the newest to the oldest. An update may destroy any periodic object,
    // itself included; a destroyed member is not updated afterwards. Members
    // made during the walk join at the head and are first updated next frame.
    static void UpdateAll(float step);

    static uint32_t GetCount();
    static const LinkedList<Periodic, 0>& GetList();

    // Periodic objects live in the engine heap.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;
};
