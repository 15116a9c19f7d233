#pragma once

// What the note fuzzer does with one input, shared with the test that
// replays its saved inputs: the bytes are read as a "note" file and as a
// stored note collection. A read either fails, or gives notes each stored
// under its own id, that write and read back to the same bytes, and a
// collection that adds a note beside them without losing one.

#include "../metastream/MetaStreamTestSupport.h"

#include "GameEngine/dialog/legacy/Note.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace NoteFuzz {

using MetaStreamTest::Bytes;

inline bool HoldsItsNotesUnderTheirIds(const NoteCollection& collection) {
    for (const auto& [id, note] : collection.GetNotes()) {
        if (!note || note->miUniqueID != id)
            return false;
    }
    return true;
}

// The added note takes an id none held.
inline bool AddsANoteBesideItsOwn(NoteCollection& collection) {
    const int32_t held = collection.GetNumNotes();
    const int32_t id = collection.AddNote();
    return collection.GetNumNotes() == held + 1 && collection.GetNote(id);
}

using MetaStreamTest::WritesBackTheSame;

// False when a read breaks the rules above.
inline bool ReadNoteInput(const uint8_t* data, size_t size) {
    const Bytes bytes(data, data + size);
    Note note;
    if (MetaStreamTest::ReadObject(bytes, note) == eMetaOp_Succeed && !WritesBackTheSame(note))
        return false;
    NoteCollection collection;
    if (MetaStreamTest::ReadObject(bytes, collection) != eMetaOp_Succeed)
        return true;
    return HoldsItsNotesUnderTheirIds(collection) && WritesBackTheSame(collection) &&
           AddsANoteBesideItsOwn(collection);
}

// Notes the engine wrote: an empty collection, a note with entries, and a
// collection holding it beside an empty one.
inline std::vector<Bytes> MakeSeeds() {
    std::vector<Bytes> seeds;
    NoteCollection collection;
    seeds.push_back(MetaStreamTest::WriteObject(collection));
    Note* harbour = nullptr;
    collection.AddNote(&harbour);
    harbour->mName = "harbour";
    for (const char* text : {"Too long a pause.", "Swell here."}) {
        if (Note::Entry* const entry = harbour->AddEntry()) {
            entry->mText = text;
            entry->mCategory = "Dialog";
        }
    }
    seeds.push_back(MetaStreamTest::WriteObject(*harbour));
    collection.AddNote();
    seeds.push_back(MetaStreamTest::WriteObject(collection));
    return seeds;
}

} // namespace NoteFuzz
