#pragma once

// The id lists through which legacy dialog elements name their children and
// the resource its top-level elements: ordered int32 ids.

#include "GameEngine/containers/DArray.h"

#include <cstdint>

namespace DialogIDList {

// The first index of the id, -1 when absent.
inline int32_t IndexOf(const DArray<int32_t>& list, int32_t id) {
    for (int32_t i = 0; i < list.GetSize(); ++i) {
        if (list[i] == id)
            return i;
    }
    return -1;
}

inline bool Contains(const DArray<int32_t>& list, int32_t id) { return IndexOf(list, id) >= 0; }

// Later ids move down one place; an index outside the list changes nothing.
inline void RemoveAt(DArray<int32_t>& list, int32_t index) {
    if (index < 0 || index >= list.GetSize())
        return;
    DArray<int32_t> kept;
    for (int32_t i = 0; i < list.GetSize(); ++i) {
        if (i != index)
            kept.Append(list[i]);
    }
    list = kept;
}

// Every occurrence, keeping the order of the others.
inline void RemoveAll(DArray<int32_t>& list, int32_t id) {
    DArray<int32_t> kept;
    for (const int32_t each : list) {
        if (each != id)
            kept.Append(each);
    }
    if (kept.GetSize() != list.GetSize())
        list = kept;
}

// Swaps the id at `index` with its neighbour `step` places on (-1 or +1);
// false when either index lies outside the list.
inline bool SwapWithNeighbour(DArray<int32_t>& list, int32_t index, int32_t step) {
    const int32_t other = index + step;
    if (index < 0 || index >= list.GetSize() || other < 0 || other >= list.GetSize())
        return false;
    const int32_t id = list[index];
    list[index] = list[other];
    list[other] = id;
    return true;
}

} // namespace DialogIDList
