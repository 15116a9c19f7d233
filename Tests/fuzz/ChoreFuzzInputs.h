#pragma once

// What the chore fuzzer does with one input, shared with the test that
// replays its saved inputs: the bytes are a "chore" file, read into a
// chore. A read either fails or gives a chore that writes and reads back
// to the same bytes.

#include "StoredFile.h"

#include "GameEngine/chores/Chore.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ChoreFuzz {

using StoredFile::Bytes;

inline bool ReadChoreInput(const uint8_t* data, size_t size) {
    Chore chore;
    if (MetaStreamTest::ReadObject(Bytes(data, data + size), chore) != eMetaOp_Succeed)
        return true;
    return StoredFile::ReadsBackAsWritten(chore);
}

// The name, the flag word and the length in seconds.
inline Bytes ChoreFile(const std::string& name, uint32_t flags, float length) {
    StoredFile::Writer w;
    w.StringMember(name).U32(flags).Float(length);
    return StoredFile::File(w);
}

// A background loop, a plain chore without a name, and one cut short.
inline std::vector<Bytes> MakeSeeds() {
    const Bytes harbour = ChoreFile("harbour_walk.chore", Chore::kFlag_BackgroundLoop, 2.5f);
    return {harbour, ChoreFile("", 0, 0.0f), StoredFile::CutShort(harbour, 3)};
}

} // namespace ChoreFuzz
