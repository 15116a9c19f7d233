/*
 * Owns the cursors through one array of pointers, in which a cursor's index equals its position,
 * because cursors are only appended and are destroyed all together.
 */
#include "GameEngine/properties/Cursor.h"

#include "GameEngine/containers/StdAllocator.h"
#include "GameEngine/core/EngineHeap.h"

#include <vector>

namespace {

std::vector<Cursor*, StdAllocator<Cursor*>>& Cursors() {
    static std::vector<Cursor*, StdAllocator<Cursor*>> cursors;
    return cursors;
}

}

Cursor* Cursor::EnsureOne() { return Cursors().empty() ? Create() : Cursors().front(); }

Cursor* Cursor::Create() {
    std::vector<Cursor*, StdAllocator<Cursor*>>& cursors = Cursors();
    // The class's operator new is noexcept, so a failed allocation gives null without running the
    // constructor, and the array and the next index stay as they were.
    Cursor* const cursor = new Cursor(int32_t(cursors.size()));
    if (cursor)
        cursors.push_back(cursor);
    return cursor;
}

void Cursor::DestroyAll() {
    std::vector<Cursor*, StdAllocator<Cursor*>>& cursors = Cursors();
    for (Cursor* cursor : cursors)
        delete cursor;
    cursors.clear();
    // clear() keeps the capacity; this asks for the array's memory back before its static
    // destruction.
    cursors.shrink_to_fit();
}

int32_t Cursor::GetCount() { return int32_t(Cursors().size()); }

Cursor* Cursor::Get(int32_t index) {
    const std::vector<Cursor*, StdAllocator<Cursor*>>& cursors = Cursors();
    return index >= 0 && size_t(index) < cursors.size() ? cursors[size_t(index)] : nullptr;
}

void* Cursor::operator new(size_t size) noexcept { return EngineHeap::AllocTagged(eInputMapperAlloc, uint32_t(size)); }

void Cursor::operator delete(void* block) noexcept { EngineHeap::Free(block); }
