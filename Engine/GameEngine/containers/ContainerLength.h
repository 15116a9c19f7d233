#pragma once

// Length limits of the containers built on the standard ones: a container
// holds at most UINT32_MAX / sizeof(T) elements, as the 32-bit allocator
// interface they were made for allows.

#include <cstddef>
#include <cstdint>

namespace ContainerLength {

constexpr size_t MaxElements(size_t elementSize) { return size_t(UINT32_MAX) / elementSize; }

// A list refuses the insertion that would make its count reach the maximum.
constexpr bool IsListFull(size_t count, size_t elementSize) { return count >= MaxElements(elementSize) - 1; }

// A deque refuses the append that would pass the maximum.
constexpr bool IsDequeFull(size_t count, size_t elementSize) { return count >= MaxElements(elementSize); }

// Raise std::length_error with the container's text.
[[noreturn]] void ThrowListTooLong();
[[noreturn]] void ThrowDequeTooLong();

} // namespace ContainerLength
