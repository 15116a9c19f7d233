#pragma once

// What the chore fuzzer does with one input, shared with the test that
// replays its saved inputs: the bytes are a "chore" file, read into a
// chore. A read either fails or gives a chore that writes and, once the
// first chore is gone (its cuts hold their names), reads back to the same
// bytes. More inputs come from chores/fixtures/make_chores.py.

#include "StoredFile.h"

#include "GameEngine/chores/Chore.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ChoreFuzz {

using StoredFile::Bytes;

inline bool ReadChoreInput(const uint8_t* data, size_t size) {
    Bytes written;
    {
        Chore chore;
        if (MetaStreamTest::ReadObject(Bytes(data, data + size), chore) != eMetaOp_Succeed)
            return true;
        written = MetaStreamTest::WriteObject(chore);
    }
    Chore again;
    if (written.empty() || MetaStreamTest::ReadObject(written, again) != eMetaOp_Succeed)
        return false;
    return MetaStreamTest::WriteObject(again) == written;
}

// The name, the flag word and the length in seconds, no resources and no
// agents, empty editor properties, scene file, render delay, localisation
// flags, dependencies, tool properties and walk paths.
inline Bytes ChoreFile(const std::string& name, uint32_t flags, float length) {
    StoredFile::Writer w;
    w.StringMember(name).U32(flags).Float(length).I32(0).I32(0);
    w.Block([](StoredFile::Writer& set) { set.U32(2).U32(0).Block([](StoredFile::Writer& b) { b.U32(0).U32(0); }); });
    w.StringMember("").I32(0);
    w.Block([](StoredFile::Writer& b) { b.U32(0); });
    w.Block([](StoredFile::Writer& b) { b.Bool(false); });
    w.Bool(false);
    w.Block([](StoredFile::Writer& b) { b.U32(0); });
    return StoredFile::File(w);
}

// A background loop, a plain chore without a name, and one cut short.
inline std::vector<Bytes> MakeSeeds() {
    const Bytes harbour = ChoreFile("harbour_walk.chore", Chore::kFlag_BackgroundLoop, 2.5f);
    return {harbour, ChoreFile("", 0, 0.0f), StoredFile::CutShort(harbour, 3)};
}

} // namespace ChoreFuzz
