#pragma once

// What the phoneme-table fuzzer does with one input, shared with the test
// that replays its saved inputs: the bytes are a "ptable" file, read into
// a table. A read either fails or gives a table that writes and reads back
// to the same bytes.

#include "StoredFile.h"

#include "GameEngine/acting/PhonemeTable.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace PhonemeTableFuzz {

using StoredFile::Bytes;

inline bool ReadPhonemeTableInput(const uint8_t* data, size_t size) {
    PhonemeTable table;
    if (MetaStreamTest::ReadObject(Bytes(data, data + size), table) != eMetaOp_Succeed)
        return true;
    return StoredFile::ReadsBackAsWritten(table);
}

struct Entry {
    const char* phoneme;
    const char* animation;   // null: none
    const char* chore;       // null: none
    float contribution, time;
};

// The name, the contribution scaler and the map member: the count, then
// each phoneme's symbol and its entry (the animation-or-chore record of two
// handles, then the two scalars).
inline Bytes PhonemeTableFile(const std::string& name, float scaler, const std::vector<Entry>& entries) {
    StoredFile::Writer w;
    w.StringMember(name).Float(scaler);
    w.Block([&](StoredFile::Writer& map) {
        map.I32(int32_t(entries.size()));
        for (const Entry& entry : entries) {
            map.Sym(entry.phoneme);
            map.Block([&](StoredFile::Writer& both) {
                both.HandleMember(entry.animation, "Animation").HandleMember(entry.chore, "Chore");
            });
            map.Float(entry.contribution).Float(entry.time);
        }
    });
    return StoredFile::File(w);
}

// No entries; two mouth shapes, one by animation and one by chore; and the
// pair cut short.
inline std::vector<Bytes> MakeSeeds() {
    const Bytes pair = PhonemeTableFile("keeper_mouth", 0.8f,
                                        {{"AI", "keeper_ai.anm", nullptr, 1.0f, 1.0f},
                                         {"MBP", nullptr, "keeper_mbp.chore", 0.5f, 2.0f}});
    return {PhonemeTableFile("", 1.0f, {}), pair, StoredFile::CutShort(pair, 6)};
}

} // namespace PhonemeTableFuzz
