/*
 * Gives dialog code a note collection that is empty: the count is 0, each index yields null and
 * clearing changes nothing.
 */
#pragma once
// TEMPORARY STUB
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/TypeName.h"
#include <cstdint>
class Note {};
class NoteCollection {
public:
    Note* GetNote(int32_t) const { return nullptr; }
    int32_t GetNumNotes() const { return 0; }
    void Clear() {}
};
ENGINE_CLASS_TYPE_NAME(NoteCollection);
template <> struct MetaClassBuilder<NoteCollection> { static void Build(MetaClassDescription&) {} };
