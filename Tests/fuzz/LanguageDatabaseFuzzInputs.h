#pragma once

// What the language database fuzzer does with one input, shared with the
// test that replays its saved inputs: the input is a "langdb" file. A read
// either fails or gives a database that writes and reads back to the same
// bytes, whose lines are named after their ids.

#include "StoredFile.h"

#include "GameEngine/language/LanguageDatabase.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace LanguageDatabaseFuzz {

using StoredFile::Bytes;

inline bool ReadLanguageDatabaseInput(const uint8_t* data, size_t size) {
    const Bytes file(data, data + size);
    LanguageDatabase database;
    if (MetaStreamTest::ReadObject(file, database) != eMetaOp_Succeed)
        return true;
    for (const auto& [id, line] : database.mLanguageResources)
        if (line.mName != Symbol((std::to_string(line.mId) + ".langres").c_str()))
            return false;
    return StoredFile::ReadsBackAsWritten(database);
}

// ---- Seeds, written from the stored layout -----------------------------------------

struct Line {
    int32_t id;
    const char* prefix;
    const char* text;
    const char* voice;   // null: none
    uint32_t flags;
};

// A line: id, prefix and text (blocked), no animation, the voice, the three
// switches as characters, the bare flag word.
inline void LineMembers(StoredFile::Writer& w, const Line& line) {
    w.I32(line.id).StringMember(line.prefix).StringMember(line.text).HandleMember(nullptr, nullptr);
    w.HandleMember(line.voice, "SoundData").Bool(false).Bool(true).Bool(false).U32(line.flags);
}

// The line map (blocked: count, then each key and line) and the name.
inline Bytes DatabaseFile(const char* name, const std::vector<Line>& lines, int32_t count) {
    StoredFile::Writer object;
    object.Block([&](StoredFile::Writer& map) {
        map.I32(count);
        for (const Line& line : lines) {
            map.I32(line.id);
            LineMembers(map, line);
        }
    });
    object.StringMember(name);
    return StoredFile::File(object);
}

// Empty; two lines, one voiced and one silent; the same cut short; a count
// far above what the bytes hold.
inline std::vector<Bytes> MakeSeeds() {
    const std::vector<Line> two = {{11, "KEEPER", "Mind the tide.", "keeper_tide.wav", 0x8},
                                   {20, "", "{s 3}", nullptr, 0x10}};
    const Bytes database = DatabaseFile("english.langdb", two, 2);
    return {DatabaseFile("empty.langdb", {}, 0), database, StoredFile::CutShort(database, 7),
            DatabaseFile("huge.langdb", two, 0x7FFFFFFF)};
}

} // namespace LanguageDatabaseFuzz
