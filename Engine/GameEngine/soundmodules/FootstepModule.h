#pragma once

// What both footstep modules are as objects: periodic updaters on the engine
// heap, which their type description may also build in place, each bound to
// one agent's keys and so never copied (a copy would be a second updater of
// the same feet that hears no keys). Main thread only.

#include "GameEngine/core/Periodic.h"

#include <cstddef>

class FootstepModule : public Periodic {
public:
    FootstepModule() = default;
    FootstepModule(const FootstepModule&) = delete;
    FootstepModule& operator=(const FootstepModule&) = delete;

    using Periodic::operator new;
    using Periodic::operator delete;
    static void* operator new(size_t, void* place) noexcept { return place; }
    static void operator delete(void*, void*) noexcept {}
};
