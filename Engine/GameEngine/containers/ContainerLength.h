#pragma once

// Length limits of the containers built on the standard ones: a container
// holds at most UINT32_MAX / sizeof(T) elements, as the 32-bit allocator
// interface they were made for allows.

#include <cstddef>
#include <cstdint>
#include <utility>

namespace ContainerLength {

constexpr size_t MaxElements(size_t elementSize) { return size_t(UINT32_MAX) / elementSize; }

// A list refuses the insertion that would make its count reach the maximum.
constexpr bool IsListFull(size_t count, size_t elementSize) { return count >= MaxElements(elementSize) - 1; }

// A deque refuses the append that would pass the maximum.
constexpr bool IsDequeFull(size_t count, size_t elementSize) { return count >= MaxElements(elementSize); }

// A set or map refuses a new element as a list does.
constexpr bool IsTreeFull(size_t count, size_t elementSize) { return IsListFull(count, elementSize); }

// Raise std::length_error with the container's text.
[[noreturn]] void ThrowListTooLong();
[[noreturn]] void ThrowDequeTooLong();
[[noreturn]] void ThrowTreeTooLong();
// Raises std::out_of_range: erasing the end position of a set or map.
[[noreturn]] void ThrowTreeIteratorInvalid();

} // namespace ContainerLength

// A standard sequence whose insertions check the length first and raise the
// container's length error instead of growing past it.
template <class Sequence, bool (*IsFull)(size_t count, size_t elementSize), void (*RaiseTooLong)()>
class LengthCheckedSequence : public Sequence {
public:
    using value_type = typename Sequence::value_type;
    using iterator = typename Sequence::iterator;
    using const_iterator = typename Sequence::const_iterator;

    using Sequence::Sequence;

    void push_back(const value_type& value) { CheckLength(); Sequence::push_back(value); }
    void push_back(value_type&& value) { CheckLength(); Sequence::push_back(std::move(value)); }
    void push_front(const value_type& value) { CheckLength(); Sequence::push_front(value); }
    void push_front(value_type&& value) { CheckLength(); Sequence::push_front(std::move(value)); }
    template <class... Args>
    value_type& emplace_back(Args&&... args) {
        CheckLength();
        return Sequence::emplace_back(std::forward<Args>(args)...);
    }
    template <class... Args>
    iterator emplace(const_iterator position, Args&&... args) {
        CheckLength();
        return Sequence::emplace(position, std::forward<Args>(args)...);
    }
    iterator insert(const_iterator position, const value_type& value) {
        CheckLength();
        return Sequence::insert(position, value);
    }
    iterator insert(const_iterator position, value_type&& value) {
        CheckLength();
        return Sequence::insert(position, std::move(value));
    }

    // Raises the length error when a sequence of `count` elements is full.
    static void CheckLength(size_t count) {
        if (IsFull(count, sizeof(value_type)))
            RaiseTooLong();
    }

protected:
    void CheckLength() const { CheckLength(Sequence::size()); }
};
