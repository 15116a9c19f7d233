#include "GameEngine/containers/ContainerLength.h"

#include <stdexcept>

namespace ContainerLength {

void ThrowListTooLong() { throw std::length_error("list<T> too long"); }

void ThrowDequeTooLong() { throw std::length_error("deque<T> too long"); }

} // namespace ContainerLength
