/*
 * Throws the containers' length and iterator errors out of line, so that the header's templates
 * compile without <stdexcept>.
 */
#include "GameEngine/containers/ContainerLength.h"

#include <stdexcept>

namespace ContainerLength {

void ThrowListTooLong() { throw std::length_error("list<T> too long"); }

void ThrowDequeTooLong() { throw std::length_error("deque<T> too long"); }

void ThrowTreeTooLong() { throw std::length_error("map/set<T> too long"); }

void ThrowTreeIteratorInvalid() { throw std::out_of_range("invalid map/set<T> iterator"); }

} // namespace ContainerLength
